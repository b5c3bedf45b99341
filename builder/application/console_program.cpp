// Console programs: the subsystem mark in the launcher's optional header, and the flags a console
// program gets.
#include "application/console_program.h"

#include <cctype>

#include "application/launch_flags.h"
#include "io/byte_order.h"
#include "io/failure.h"
#include "launcher/format.h"

namespace quorvel {

namespace {

const size_t kSubsystemOffset = 68;  // in the optional header, the same for PE32 and PE32+
const uint16_t kSubsystemGui = 2, kSubsystemConsole = 3;
// The --flags word that asks a console program for a log file; it never reaches the launcher.
const char* const kLogWord = "LOG";

// The word in ASCII capitals.
std::string Upper(std::string word) {
    for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return word;
}

}  // namespace

std::string ConsoleFlags(const std::string& flags, bool console) {
    std::string kept;
    bool log = false, nolog = false;
    for (const std::string& word : FlagWords(flags)) {
        std::string upper = Upper(word);
        if (upper == kLogWord) {
            log = true;
        } else {
            nolog = nolog || upper == QV_FLAG_NOLOG;
            kept += (kept.empty() ? "" : ",") + word;
        }
    }
    if (log && !console) FailUsage("--flags LOG asks a console program for a log file: give --console with it");
    if (log && nolog) FailUsage("--flags LOG and NOLOG contradict each other");
    if (console && !log && !nolog) kept += (kept.empty() ? "" : ",") + std::string(QV_FLAG_NOLOG);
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
