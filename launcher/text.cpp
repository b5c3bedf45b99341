// Bounded text operations over NUL-terminated ANSI and UTF-16 texts. Every writer takes the capacity of its
// target and never writes past it; a text that does not fit is cut at the capacity, still
// terminated, and the writer says so by returning 0.
#include "text.h"

// Length of a text without its NUL; 0 for null.
size_t TextLength(const char* text) {
    size_t length = 0;
    if (!text) return 0;
    while (text[length]) ++length;
    return length;
}

// Copies source into target of the given capacity. Returns 1 when all of it fit, 0 when it was
// cut (target then holds capacity - 1 bytes and the NUL). A null source copies as empty.
int CopyText(char* target, size_t capacity, const char* source) {
    if (!target || capacity == 0) return 0;
    target[0] = 0;
    return AppendText(target, capacity, source);
}

// Appends source to the text in target of the given capacity. Returns 1 when all of it fit,
// 0 when it was cut at the capacity.
int AppendText(char* target, size_t capacity, const char* source) {
    if (!target || capacity == 0) return 0;
    size_t used = 0;
    while (used < capacity && target[used]) ++used;  // never read past the capacity
    if (used >= capacity) {                          // not terminated inside its buffer: terminate it, count as cut
        target[capacity - 1] = 0;
        return 0;
    }
    if (!source) return 1;
    while (*source) {
        if (used + 1 >= capacity) {
            target[used] = 0;
            return 0;
        }
        target[used++] = *source++;
    }
    target[used] = 0;
    return 1;
}

// Position of the last occurrence of the character, or null.
char* FindLastChar(char* text, char wanted) {
    if (!text) return nullptr;
    char* found = nullptr;
    for (; *text; ++text)
        if (*text == wanted) found = text;
    return found;
}

// Ends the text at the last occurrence of the character (which becomes its NUL). Returns 1 when
// the character was there, 0 (text unchanged) when not.
int CutAtLastChar(char* text, char wanted) {
    char* found = FindLastChar(text, wanted);
    if (!found) return 0;
    *found = 0;
    return 1;
}

// First occurrence of wanted inside text (plain substring), or null. An empty wanted matches at
// the start.
const char* FindText(const char* text, const char* wanted) {
    if (!text || !wanted) return nullptr;
    for (;; ++text) {
        const char* a = text;
        const char* b = wanted;
        while (*b && *a == *b) ++a, ++b;
        if (!*b) return text;
        if (!*text) return nullptr;
    }
}

// The ASCII letter in lower case; every other byte as it is.
char LowerCaseAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// Lower-cases the ASCII letters of the text in place; other bytes stay.
void LowerCaseAsciiText(char* text) {
    if (!text) return;
    for (; *text; ++text) *text = LowerCaseAscii(*text);
}

// Upper-cases the ASCII letters of the text in place; other bytes stay (lead and trail bytes of
// double-byte characters included).
void UpperCaseAscii(char* text) {
    if (!text) return;
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text = (char)(*text - 'a' + 'A');
}

// Orders two texts by their bytes with ASCII letters lower-cased: negative, 0 or positive. Null
// orders before every text.
int CompareIgnoreCase(const char* a, const char* b) {
    if (!a || !b) return (a ? 1 : 0) - (b ? 1 : 0);
    for (;; ++a, ++b) {
        char x = LowerCaseAscii(*a);
        char y = LowerCaseAscii(*b);
        if (x != y || !x) return (unsigned char)x - (unsigned char)y;
    }
}

// 1 when both texts are equal ignoring the case of ASCII letters.
int EqualsIgnoreCase(const char* a, const char* b) { return CompareIgnoreCase(a, b) == 0; }

// Cuts the next entry of a separated list in place: returns the entry at *cursor (its separator
// overwritten with a NUL) and moves *cursor past it; null when the list is used up. Empty
// entries (two separators in a row) come back as empty texts.
char* NextListEntry(char** cursor, char separator) {
    char* entry = *cursor;
    if (!entry || !*entry) return nullptr;
    char* end = entry;
    while (*end && *end != separator) ++end;
    *cursor = *end ? end + 1 : end;
    *end = 0;
    return entry;
}

// Length of a UTF-16 text in units, without its U+0000; 0 for null.
size_t WideLength(const WideChar* text) {
    size_t length = 0;
    if (!text) return 0;
    while (text[length]) ++length;
    return length;
}

static int IsHighSurrogate(WideChar unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The number of units of source's first characters (at most count units, up to a U+0000) that
// fit in room units, never parting a high surrogate from the unit after it.
size_t WholeUnitsThatFit(const WideChar* source, size_t count, size_t room) {
    size_t taken = 0;
    while (source && taken < count && source[taken]) {
        size_t step = IsHighSurrogate(source[taken]) && taken + 1 < count && source[taken + 1] ? 2 : 1;
        if (taken + step > room) break;
        taken += step;
    }
    return taken;
}

// Appends at most count units of source (up to a U+0000) to the text in target of capacity
// units. Returns 1 when they all fit, 0 when the text was cut after the last whole character
// that fit (or target was not terminated inside its capacity, which is then terminated).
int AppendWideUnits(WideChar* target, size_t capacity, const WideChar* source, size_t count) {
    if (!target || capacity == 0) return 0;
    size_t used = 0;
    while (used < capacity && target[used]) ++used;
    if (used >= capacity) {
        target[capacity - 1] = 0;
        return 0;
    }
    size_t available = 0;
    while (source && available < count && source[available]) ++available;
    size_t taken = WholeUnitsThatFit(source, available, capacity - 1 - used);
    for (size_t i = 0; i < taken; ++i) target[used + i] = source[i];
    target[used + taken] = 0;
    return taken == available;
}

// Appends the whole of source, as AppendWideUnits does; a null source appends nothing.
int AppendWide(WideChar* target, size_t capacity, const WideChar* source) {
    return AppendWideUnits(target, capacity, source, (size_t)-1);
}

// Copies source into target of capacity units, cut as AppendWideUnits cuts; 1 when all of it fit.
int CopyWide(WideChar* target, size_t capacity, const WideChar* source) {
    if (!target || capacity == 0) return 0;
    target[0] = 0;
    return AppendWide(target, capacity, source);
}

// The unsigned 32-bit little-endian number at the four bytes.
uint32_t ReadLittleEndian32(const unsigned char* at) {
    return (uint32_t)at[0] | ((uint32_t)at[1] << 8) | ((uint32_t)at[2] << 16) | ((uint32_t)at[3] << 24);
}

// Writes the number as four little-endian bytes.
void WriteLittleEndian32(unsigned char* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = (unsigned char)(value >> (8 * i));
}
