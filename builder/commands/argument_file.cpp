// Expanding @FILE arguments: the file read whole, checked to be UTF-8 and split into arguments as
// the JDK tools split them.
#include "commands/argument_file.h"

#include <cstdio>

#include "formats/zip_reader.h"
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

// The line (from 1) on which the byte at `at` stands.
size_t LineOf(std::string_view text, size_t at) {
    size_t line = 1;
    for (size_t i = 0; i < at; ++i) line += text[i] == '\n';
    return line;
}

std::string LimitText() { return std::to_string(kMaxArguments); }

[[noreturn]] void FailTooLarge(uint64_t size) {
    Fail("it is " + std::to_string(size) + " bytes long, more than the " + std::to_string(kMaxArgumentFileSize >> 20) +
         " MiB an argument file may hold");
}

}  // namespace

std::vector<std::string> SplitArgumentFileText(std::string_view text, size_t most) {
    std::vector<std::string> out;
    size_t i = 0, n = text.size();
    while (i < n && out.size() <= most) {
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

std::vector<std::string> ArgumentFileArguments(std::string_view bytes, size_t most) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF")
        Fail("it is UTF-16 text; save it as UTF-8");
    size_t zero = bytes.find('\0');
    if (zero != std::string_view::npos)
        Fail("it holds a zero byte on line " + std::to_string(LineOf(bytes, zero)) +
             ", as UTF-16 text does; save it as UTF-8");
    size_t good = Utf8Length(bytes);
    if (good < bytes.size()) {
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", static_cast<unsigned char>(bytes[good]));
        Fail(std::string("it is not UTF-8 text (byte ") + byte + " on line " + std::to_string(LineOf(bytes, good)) +
             "); save it as UTF-8");
    }
    std::vector<std::string> args = SplitArgumentFileText(bytes, most);
    if (args.size() > most) Fail("it brings the arguments past " + LimitText() + ", more than any build takes");
    return args;
}

std::vector<std::string> ExpandArgumentFiles(const std::vector<std::string>& args) {
    std::vector<std::string> out;
    for (const std::string& a : args) {
        if (out.size() >= kMaxArguments)
            Fail("the command line and its argument files hold more than " + LimitText() +
                 " arguments, more than any build takes");
        if (a.size() < 2 || a[0] != '@') {
            out.push_back(a);
            continue;
        }
        std::filesystem::path path = std::filesystem::u8path(a.substr(1));
        try {
            // A missing file or one that is not plain has no size here: ReadFile says why it cannot be read.
            std::error_code ec;
            uint64_t size = std::filesystem::file_size(path, ec);
            if (!ec && size > kMaxArgumentFileSize) FailTooLarge(size);
            Bytes bytes = ReadFile(path);
            if (bytes.size() > kMaxArgumentFileSize) FailTooLarge(bytes.size());  // it grew meanwhile
            std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            for (std::string& part : ArgumentFileArguments(text, kMaxArguments - out.size()))
                out.push_back(std::move(part));
        } catch (const Failure& f) {
            Fail("argument file " + a + ": " + f.what());
        }
    }
    return out;
}

}  // namespace quorvel
