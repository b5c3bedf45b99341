// UTF-8 and UTF-16 text, as Windows resources and ZIP names hold them, and how a name ends.
#pragma once

#include <string>

namespace quorvel {

// UTF-8 to UTF-16 and back (invalid sequences become U+FFFD).
std::u16string Utf8ToUtf16(const std::string& s);
std::string Utf16ToUtf8(const std::u16string& s);

// Whether s ends with tail (an empty tail always).
inline bool EndsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace quorvel
