// Whole files in and out: reading, writing atomically, never over an input of the same run, and
// paths as text for messages.
#pragma once

#include <filesystem>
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

// Path as UTF-8 text for messages.
std::string PathText(const std::filesystem::path& p);

}  // namespace quorvel
