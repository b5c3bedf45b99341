// The TARGET_VERSION resource: the minimum runtime version as a packed number in its first four
// bytes (little-endian), then the version's display text. Pure, so the host tests compile it.
#include "launcher.h"

// Reads the packed minimum version and the display text out of the resource bytes, never past
// the resource's size. Returns 1 with *version and displayText filled when the resource holds the
// four bytes of the number. Returns 0, with *version 0 (no minimum) and an empty text, when the
// resource is absent or shorter than four bytes. A display text that has no NUL inside the
// resource ends at the resource's end; one longer than the capacity is cut there.
int ReadTargetVersion(const unsigned char* data, uint32_t size, uint32_t* version, char* displayText,
                      size_t capacity) {
    if (version) *version = 0;
    if (displayText && capacity) displayText[0] = 0;
    if (!data || size < 4) return 0;
    if (version)
        *version = (uint32_t)data[0] | ((uint32_t)data[1] << 8) | ((uint32_t)data[2] << 16) |
                   ((uint32_t)data[3] << 24);
    if (displayText && capacity) {
        size_t used = 0;
        for (uint32_t i = 4; i < size && data[i] && used + 1 < capacity; ++i)
            displayText[used++] = (char)data[i];
        displayText[used] = 0;
    }
    return 1;
}
