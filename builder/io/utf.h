// UTF-8 and UTF-16 text, as Windows resources and ZIP names hold them.
#pragma once

#include <string>

namespace quorvel {

// UTF-8 to UTF-16 and back (invalid sequences become U+FFFD).
std::u16string Utf8ToUtf16(const std::string& s);
std::string Utf16ToUtf8(const std::u16string& s);

}  // namespace quorvel
