// The error every step of the builder throws: a failure the user must see, whose text is the
// whole message and whose code is the exit code of the command.
#pragma once

#include <stdexcept>
#include <string>

namespace quorvel {

// Exit codes of the command.
enum ExitCode { kExitOk = 0, kExitBadInput = 1, kExitUsage = 2 };

// A failure the user must see: its text is the whole message, its code the exit code.
struct Failure : std::runtime_error {
    int code;
    Failure(int exitCode, const std::string& message) : std::runtime_error(message), code(exitCode) {}
};

// Throws a bad-input failure with the given message.
[[noreturn]] void Fail(const std::string& message);
// Throws a usage failure with the given message.
[[noreturn]] void FailUsage(const std::string& message);

}  // namespace quorvel
