// Java version texts to packed versions. Pure: compiled for the host tests too.
#include "runtime/runtime.h"

static int IsDigit(char c) { return c >= '0' && c <= '9'; }
static int IsVersionSeparator(char c) { return c == ' ' || c == '\t' || c == '_' || c == '-'; }

// Decimal value of the digits at text, in unsigned 32-bit arithmetic (wraps, never overflows).
static uint32_t DecimalAt(const char* text) {
    uint32_t value = 0;
    while (IsDigit(*text)) value = value * 10u + (uint32_t)(*text++ - '0');
    return value;
}

// Packs a java.runtime.version text: the first number that starts the text or follows a space,
// tab, "_" or "-" begins a run of digits and dots whose first three numbers are major, minor
// and micro. Returns 0 for null or a text without such a number.
uint32_t ParseRuntimeVersion(const char* text) {
    if (!text) return 0;
    const char* at = text;
    while (*at && !IsDigit(*at)) {
        while (*at && !IsVersionSeparator(*at)) ++at;
        if (*at) ++at;
    }
    if (!*at) return 0;
    uint32_t part[3] = {DecimalAt(at), 0, 0};
    int dots = 0;
    for (const char* run = at; (IsDigit(*run) || *run == '.') && dots < 2; ++run)
        if (*run == '.') part[++dots] = DecimalAt(run + 1);
    return (part[0] << 24) | ((part[1] & 0xFFu) << 16) | ((part[2] & 0xFFu) << 8);
}

// The Java feature version that a runtime's "release" file names in its JAVA_VERSION line:
// 8 for "1.8.0_392", 17 for "17.0.9", 24 for "24". Looks at no more than length bytes, which
// need not end with a NUL. Returns 0 when there is no such line or no number in it.
uint32_t ReleaseFileJavaVersion(const char* text, size_t length) {
    static const char key[] = "JAVA_VERSION=";
    const size_t keyLength = sizeof key - 1;
    if (!text) return 0;
    for (size_t line = 0; line < length;) {
        size_t i = 0;
        while (i < keyLength && line + i < length && text[line + i] == key[i]) ++i;
        if (i == keyLength) {
            size_t at = line + keyLength;
            if (at < length && text[at] == '"') ++at;
            uint32_t number[2] = {0, 0};
            int count = 0;
            while (count < 2 && at < length && IsDigit(text[at])) {
                while (at < length && IsDigit(text[at]))
                    number[count] = number[count] * 10u + (uint32_t)(text[at++] - '0');
                ++count;
                if (at < length && text[at] == '.')
                    ++at;
                else
                    break;
            }
            if (count == 0) return 0;
            return number[0] == 1 ? number[1] : number[0];
        }
        while (line < length && text[line] != '\n') ++line;
        ++line;
    }
    return 0;
}
