// UTF-8 to UTF-16 and back.
#include "io/utf.h"

namespace quorvel {

// Converts text between UTF-8 and UTF-16 one code point at a time, with no state kept between
// calls. Decoding puts U+FFFD for a byte that starts no complete sequence and resumes at the next
// byte, so it moves forward on bad input too. Code points from 0x10000 up take two UTF-16 units,
// which one function splits and the other joins.
std::u16string Utf8ToUtf16(const std::string& s) {
    std::u16string out;
    size_t i = 0;
    while (i < s.size()) {
        uint32_t c = uint8_t(s[i]);
        // The lead byte's top bits give the number of bytes that follow; 9 marks a byte that
        // cannot lead.
        size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
        if (extra == 9 || i + extra >= s.size() + (extra == 0)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (extra > 0) {
            // Strips the length marker: 0xC3 leaves 3, and a following 0xA9 makes (3 << 6) | 0x29
            // = 0xE9.
            c &= (0x3Fu >> extra);
            bool ok = true;
            for (size_t k = 1; k <= extra; ++k) {
                uint8_t cc = uint8_t(s[i + k]);
                if ((cc & 0xC0) != 0x80) ok = false;
                c = (c << 6) | (cc & 0x3F);
            }
            if (!ok) {
                out.push_back(0xFFFD);
                // Skips the lead alone, so that a valid character right after it is still read.
                ++i;
                continue;
            }
        }
        i += extra + 1;
        if (c >= 0x10000) {
            // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00.
            c -= 0x10000;
            out.push_back(char16_t(0xD800 + (c >> 10)));
            out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(char16_t(c));
        }
    }
    return out;
}

std::string Utf16ToUtf8(const std::u16string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            // The low half is already part of c and must not be encoded again.
            ++i;
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace quorvel
