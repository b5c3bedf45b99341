// The EXTFLAGS words: split, checked and put in the form the launcher reads.
#include "application/launch_flags.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "io/failure.h"
#include "launcher/format.h"

namespace quorvel {

namespace {

#define QUORVEL_FLAG_WORD(word) word,
const char* const kKnownFlags[] = {QV_FLAG_WORDS(QUORVEL_FLAG_WORD)};
#undef QUORVEL_FLAG_WORD

bool IsSeparator(char c) { return c == ',' || c == ' ' || c == ';' || c == '|'; }

}  // namespace

std::vector<std::string> FlagWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text + ",") {
        if (!IsSeparator(c)) {
            word.push_back(c);
        } else if (!word.empty()) {
            words.push_back(word);
            word.clear();
        }
    }
    return words;
}

std::string KnownFlagList() {
    std::string list;
    for (const char* known : kKnownFlags) list += (list.empty() ? "" : ", ") + std::string(known);
    return list;
}

std::string NormaliseFlags(const std::string& words) {
    std::string out;
    for (std::string word : FlagWords(words)) {
        for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (std::find(std::begin(kKnownFlags), std::end(kKnownFlags), word) == std::end(kKnownFlags))
            FailUsage("--flags: unknown flag \"" + word + "\" (known: " + KnownFlagList() + ")");
        if (("," + out + ",").find("," + word + ",") == std::string::npos) out += (out.empty() ? "" : ",") + word;
    }
    return out;
}

}  // namespace quorvel
