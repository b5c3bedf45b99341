// Expanding @FILE arguments: the file read whole and split into arguments as the JDK tools split them.
#include "commands/argument_file.h"

#include "io/byte_order.h"
#include "io/failure.h"
#include "io/files.h"

namespace quorvel {

namespace {

// Blanks separate arguments; line ends also end comments and open quotes.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\f'; }
bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// What a backslash followed by `c` stands for inside quotes.
char Escaped(char c) {
    static const struct { char letter, value; } kEscapes[] = {{'n', '\n'}, {'r', '\r'}, {'t', '\t'}, {'f', '\f'}};
    for (const auto& e : kEscapes)
        if (e.letter == c) return e.value;
    return c;
}

}  // namespace

std::vector<std::string> SplitArgumentFileText(const std::string& text) {
    std::vector<std::string> out;
    size_t i = 0, n = text.size();
    while (i < n) {
        char c = text[i];
        if (IsBlank(c) || IsLineEnd(c)) {
            ++i;
            continue;
        }
        if (c == '#') {
            while (i < n && !IsLineEnd(text[i])) ++i;
            continue;
        }
        std::string arg;
        while (i < n && !IsBlank(text[i]) && !IsLineEnd(text[i])) {
            char quote = text[i];
            if (quote != '"' && quote != '\'') {
                arg += text[i++];
                continue;
            }
            ++i;
            while (i < n && text[i] != quote && !IsLineEnd(text[i])) {
                if (text[i] != '\\') {
                    arg += text[i++];
                    continue;
                }
                if (++i >= n) break;
                if (IsLineEnd(text[i])) {
                    // The line goes on: drop its end (CR LF counts once) and the next line's leading blanks.
                    if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
                    ++i;
                    while (i < n && IsBlank(text[i])) ++i;
                    continue;
                }
                arg += Escaped(text[i++]);
            }
            if (i < n && text[i] == quote) {
                ++i;
            } else {
                break;  // a quote left open ends with its line
            }
        }
        out.push_back(arg);
    }
    return out;
}

std::vector<std::string> ExpandArgumentFiles(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (const std::string& a : args) {
        if (a.size() < 2 || a[0] != '@') {
            out.push_back(a);
            continue;
        }
        std::string name = a.substr(1);
        Bytes bytes;
        try {
            bytes = ReadFile(std::filesystem::u8path(name));
        } catch (const Failure& f) {
            Fail(std::string("argument file ") + a + ": " + f.what());
        }
        std::string text(bytes.begin(), bytes.end());
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
        for (std::string& part : SplitArgumentFileText(text)) out.push_back(std::move(part));
    }
    return out;
}

}  // namespace quorvel
