// The TARGET_VERSION resource (its layout is in format.h): the minimum runtime version as a packed
// number, then the version's display text. Pure, so the host tests compile it.
#include "launch.h"

// Reads the packed minimum version and the display text out of the resource bytes, never past
// the resource's size. Returns 1 with *version and displayText filled when the resource holds the
// four bytes of the number. Returns 0, with *version 0 (no minimum) and an empty text, when the
// resource is absent or shorter than four bytes. A display text that has no NUL inside the
// resource ends at the resource's end; one longer than the capacity is cut there.
int ReadTargetVersion(const unsigned char* data, uint32_t size, uint32_t* version, char* displayText, size_t capacity) {
    if (version) *version = 0;
    if (displayText && capacity) displayText[0] = 0;
    if (!data || size < QV_TARGET_VERSION_NUMBER_SIZE) return 0;
    if (version) *version = ReadLittleEndian32(data);
    if (displayText && capacity) {
        size_t used = 0;
        for (uint32_t i = QV_TARGET_VERSION_TEXT_OFFSET; i < size && data[i] && used + 1 < capacity; ++i)
            displayText[used++] = (char)data[i];
        displayText[used] = 0;
    }
    return 1;
}
