// The EXTFLAGS words: checked and put in the form the launcher reads.
#include "application/launch_flags.h"

#include <algorithm>
#include <cctype>
#include <iterator>

#include "io/failure.h"
#include "launcher/format.h"

namespace quorvel {

std::string NormaliseFlags(const std::string& words) {
    static const char* const known[] = {QV_FLAG_SERVER, QV_FLAG_SHARE, QV_FLAG_SINGLE, QV_FLAG_NOLOG};
    std::string out, word;
    auto finish = [&]() {
        if (word.empty()) return;
        if (std::find(std::begin(known), std::end(known), word) == std::end(known))
            FailUsage("--flags: unknown flag \"" + word +
                      "\" (known: " QV_FLAG_SERVER ", " QV_FLAG_SHARE ", " QV_FLAG_SINGLE ", " QV_FLAG_NOLOG ")");
        if (!out.empty()) out += ",";
        out += word;
        word.clear();
    };
    for (char c : words) {
        if (c == ',' || c == ' ' || c == ';' || c == '|') {
            finish();
        } else {
            word.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
        }
    }
    finish();
    return out;
}

}  // namespace quorvel
