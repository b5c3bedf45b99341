// Whole files in and out: reading, writing atomically, never over an input of the same run, and
// paths as text for messages.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/byte_order.h"
#include "io/failure.h"

namespace quorvel {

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
// The same for a file given as pieces, written one after the other.
void WriteFileAtomically(const std::filesystem::path& target, const std::vector<Bytes>& pieces, bool executable);

// A file written part by part at the offsets given, from any thread, as its parts are made, that
// takes the target's place only when Commit succeeds. It is written as WriteFileAtomically writes
// (the temporary file TARGET.tmpPID, never over an input this run has read, temporary files of
// builds no longer running removed first) and the target is never left half written: the
// temporary file is removed when a write or the commit fails, when the object goes without a
// commit (a failure elsewhere) and on a terminating signal.
class OutputFile {
  public:
    // Opens the temporary file; fails, naming the target, when it cannot be written there.
    OutputFile(const std::filesystem::path& target, bool executable);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Writes the bytes at the offset (bytes never written read as zeros); several threads may
    // write at once, at different offsets. Fails with the system's reason.
    void WriteAt(uint64_t offset, const uint8_t* bytes, size_t size);
    // Writes the pieces one after the other from the offset.
    void WriteAt(uint64_t offset, const std::vector<Bytes>& pieces);
    // Fails when an input this run read has changed meanwhile (what was read from it is no sound
    // output) or when the file cannot be closed or moved; else the file replaces the target.
    void Commit();

  private:
    std::filesystem::path target_, temp_;
    bool executable_;
    struct Open;
    std::unique_ptr<Open> open_;  // the open file and the signal handler's hold on its name
};

// Path as UTF-8 text for messages.
std::string PathText(const std::filesystem::path& p);

}  // namespace quorvel
