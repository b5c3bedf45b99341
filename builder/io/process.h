// Running another program without a shell, so that no path or argument is ever reinterpreted.
#pragma once

#include <string>
#include <vector>

namespace quorvel {

// Runs argv[0] with the arguments, waits, and returns its exit code; -1 when it cannot start.
int RunProgram(const std::vector<std::string>& argv);

// The full path of the running program, or empty when the system cannot tell.
std::string OwnExecutablePath(const char* argv0);

}  // namespace quorvel
