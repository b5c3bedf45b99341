// The page where Java can be got (--java-url), which the boxes of the failures "no runtime" and
// "runtime too old" offer to open: checked here as the launcher checks the JAVA_URL resource, so
// that the builder never writes one that the launcher would refuse.
#pragma once

#include <string>

namespace quorvel {

// Fails with usage, saying what is wrong, unless the address is an http or https address with a
// host, of printable ASCII without blanks and at most QV_JAVA_URL_MAX_LENGTH characters, or
// empty (not given).
void CheckJavaUrl(const std::string& url);

}  // namespace quorvel
