// The EXTFLAGS words of the launch settings, as --flags gives them: split, checked against the
// format contract's list of words and put in the form the launcher reads.
#pragma once

#include <string>
#include <vector>

namespace quorvel {

// The words of a --flags text as given, in order: separated by commas, spaces, semicolons or
// bars; empty words are dropped.
std::vector<std::string> FlagWords(const std::string& text);

// The EXTFLAGS words the launcher knows, in the format contract's order, joined by ", ", for
// texts that name them all ("SERVER, SHARE, SINGLE, NOLOG").
std::string KnownFlagList();

// Checks a list of flag words ("NOLOG,SINGLE", commas or spaces) and returns it upper-cased,
// comma-separated, each word once; fails with usage on an unknown word.
std::string NormaliseFlags(const std::string& words);

}  // namespace quorvel
