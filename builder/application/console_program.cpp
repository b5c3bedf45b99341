// Console programs: the subsystem mark in the launcher's optional header, and the flags a console
// program gets.
#include "application/console_program.h"

#include <cctype>

#include "io/byte_order.h"
#include "io/failure.h"

namespace quorvel {

namespace {

const size_t kSubsystemOffset = 68;  // in the optional header, the same for PE32 and PE32+
const uint16_t kSubsystemGui = 2, kSubsystemConsole = 3;

// The characters that separate flag words, as NormaliseFlags reads them.
bool IsSeparator(char c) { return c == ',' || c == ' ' || c == ';' || c == '|'; }

// The word in ASCII capitals.
std::string Upper(std::string word) {
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word;
}

}  // namespace

std::string ConsoleFlags(const std::string& flags, bool console) {
    std::string kept, word;
    bool log = false, nolog = false;
    auto finish = [&]() {
        if (word.empty()) return;
        std::string upper = Upper(word);
        if (upper == "LOG") {
            log = true;
        } else {
            nolog = nolog || upper == "NOLOG";
            kept += (kept.empty() ? "" : ",") + word;
        }
        word.clear();
    };
    for (char c : flags) {
        if (IsSeparator(c)) {
            finish();
        } else {
            word.push_back(c);
        }
    }
    finish();
    if (log && !console) FailUsage("--flags LOG asks a console program for a log file: give --console with it");
    if (log && nolog) FailUsage("--flags LOG and NOLOG contradict each other");
    if (console && !log && !nolog) kept += (kept.empty() ? "" : ",") + std::string("NOLOG");
    return kept;
}

void SetSubsystem(PeImage& image, bool console) {
    Read16(image.file, image.optionalOffset + kSubsystemOffset, "the optional header");
    Put16(image.file, image.optionalOffset + kSubsystemOffset, console ? kSubsystemConsole : kSubsystemGui);
}

bool IsConsoleImage(const PeImage& image) {
    return Read16(image.file, image.optionalOffset + kSubsystemOffset, "the optional header") == kSubsystemConsole;
}

}  // namespace quorvel
