// Bounded text operations over NUL-terminated ANSI texts. Every writer takes the capacity of its
// target and never writes past it; a text that does not fit is cut at the capacity, still
// terminated, and the writer says so by returning 0.
#include "launcher.h"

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
    if (used >= capacity) {  // not terminated inside its buffer: terminate it, count as cut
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
    for (; ; ++text) {
        const char* a = text;
        const char* b = wanted;
        while (*b && *a == *b) ++a, ++b;
        if (!*b) return text;
        if (!*text) return nullptr;
    }
}

static char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c - 'A' + 'a') : c; }

// 1 when both texts are equal ignoring the case of ASCII letters.
int EqualsIgnoreCase(const char* a, const char* b) {
    if (!a || !b) return a == b;
    while (*a && LowerAscii(*a) == LowerAscii(*b)) ++a, ++b;
    return LowerAscii(*a) == LowerAscii(*b);
}

// Upper-cases the ASCII letters of the text in place; other bytes stay (lead and trail bytes of
// double-byte characters included).
void UpperCaseAscii(char* text) {
    if (!text) return;
    for (; *text; ++text)
        if (*text >= 'a' && *text <= 'z') *text = (char)(*text - 'a' + 'A');
}
