// Shared helpers of the quorvel builder: the error type every step throws, little-endian byte
// access with bounds checks, and whole-file input and output.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

using Bytes = std::vector<uint8_t>;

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

// Reads a whole file; fails with the path and the system's reason. Every file read is remembered
// as an input of this run, which WriteFileAtomically never writes over.
Bytes ReadFile(const std::filesystem::path& path);
// Fails when the output is one of the inputs: the same file, whether named the same way, by
// another spelling, through a symbolic link or through a hard link. An output that does not
// exist yet is no input. Each input is given with how messages name it ("the JAR", "--icon").
void RefuseOutputOverInputs(const std::filesystem::path& output,
                            const std::vector<std::pair<std::string, std::filesystem::path>>& inputs);
// Writes bytes to a temporary file next to the target (TARGET.tmpPID, PID this process's id),
// then moves it over the target. The target is never left half written: on failure the
// temporary file is removed and Failure is thrown, and a terminating signal (interrupt, hang-up,
// termination) during the write removes it before the process ends. Temporary files of the same
// target left by processes that no longer run (a killed build) are removed first. Refuses to
// write over a file this run has read.
void WriteFileAtomically(const std::filesystem::path& target, const Bytes& bytes, bool executable);

// Little-endian reads that fail with "damaged" messages instead of reading past the end.
uint16_t Read16(const Bytes& b, size_t offset, const char* what);
uint32_t Read32(const Bytes& b, size_t offset, const char* what);
uint64_t Read64(const Bytes& b, size_t offset, const char* what);
void Put16(Bytes& b, size_t offset, uint16_t v);
void Put32(Bytes& b, size_t offset, uint32_t v);
void Append16(Bytes& b, uint16_t v);
void Append32(Bytes& b, uint32_t v);
void AppendBytes(Bytes& b, const Bytes& more);
void PadTo(Bytes& b, size_t alignment);

// UTF-8 to UTF-16 and back (invalid sequences become U+FFFD).
std::u16string Utf8ToUtf16(const std::string& s);
std::string Utf16ToUtf8(const std::u16string& s);

// Path as UTF-8 text for messages.
std::string PathText(const std::filesystem::path& p);

}  // namespace quorvel
