// What the launcher can take at start, checked when the executable is built, so that a setting
// which would fail at every start is refused once, with the reason, instead.
#pragma once

#include <string>

namespace quorvel {

// The number of VM options the launcher cuts the --vm-args text into, cut as the launcher cuts
// it (a new option wherever a space is followed by "-"); 0 for the empty text.
size_t CountVmOptions(const std::string& vmArgs);

// Fails with bad input when the --vm-args text holds more options than the launcher can hand
// the VM besides its own, naming both counts.
void CheckVmArgsFit(const std::string& vmArgs);

}  // namespace quorvel
