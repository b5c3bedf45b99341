// The EXTFLAGS words of the launch settings, as --flags gives them.
#pragma once

#include <string>

namespace quorvel {

// Checks a list of flag words ("NOLOG,SINGLE", commas or spaces) and returns it upper-cased,
// comma-separated; fails with usage on an unknown word.
std::string NormaliseFlags(const std::string& words);

}  // namespace quorvel
