// The forwarded command line as text: joining an argument vector for the forwarding block,
// bounded writing into and reading out of the block's text area, and cutting a received text
// back into arguments. Pure but for MemAlloc/MemFree, so that host tests can drive it; no
// Windows calls here.
#include "instance/instance.h"

// Joins every element of the argument vector, the program name included, each followed by one
// line feed, into a new zero-terminated text of exactly its length plus one byte. A null element
// counts as empty; a count below 1 gives the empty text. Null when the heap refuses.
char* JoinArguments(int argumentCount, char** arguments) {
    size_t length = 0;
    for (int i = 0; i < argumentCount; ++i) length += TextLength(arguments[i]) + 1;
    char* text = (char*)MemAlloc(length + 1);
    if (!text) return nullptr;
    char* end = text;
    for (int i = 0; i < argumentCount; ++i) {
        for (const char* c = arguments[i]; c && *c; ++c) *end++ = *c;
        *end++ = '\n';
    }
    *end = 0;
    return text;
}

// Copies the text and its zero into the block's text area of QV_FORWARD_TEXT_CAPACITY bytes.
// Returns 1 when it was written; 0 when the text (or its zero) does not fit, and then nothing
// is written, so no cut command line ever reaches the running instance.
int WriteForwardText(char* area, const char* text) {
    size_t length = TextLength(text);
    if (!area || length + 1 > QV_FORWARD_TEXT_CAPACITY) return 0;
    for (size_t i = 0; i < length; ++i) area[i] = text[i];
    area[length] = 0;
    return 1;
}

// Makes a private copy of the text in the block's text area. The area is written by another
// process and is not trusted: at most QV_FORWARD_TEXT_CAPACITY bytes are read, and a text with no
// zero inside them is taken whole and terminated here. Null when the heap refuses.
char* CopyForwardedText(const char* area) {
    size_t length = 0;
    while (length < QV_FORWARD_TEXT_CAPACITY && area[length]) ++length;
    char* copy = (char*)MemAlloc(length + 1);
    if (!copy) return nullptr;
    for (size_t i = 0; i < length; ++i) copy[i] = area[i];
    copy[length] = 0;
    return copy;
}

// Cuts the text in place at every line feed and returns a new table of the pieces, one per
// line feed, in order; *pieceCount receives their number. Two line feeds in a row give an empty
// piece; text after the last line feed ends no piece and is dropped. A text with no line feed
// gives no table (null) and a count of 0, as does a heap that refuses.
char** SplitForwardedText(char* text, int* pieceCount) {
    *pieceCount = 0;
    if (!text) return nullptr;
    int count = 0;
    for (const char* c = text; *c; ++c)
        if (*c == '\n') ++count;
    if (count == 0) return nullptr;
    char** pieces = (char**)MemAlloc(sizeof(char*) * (size_t)count);
    if (!pieces) return nullptr;
    char* start = text;
    int found = 0;
    for (char* c = text; *c && found < count; ++c) {
        if (*c != '\n') continue;
        *c = 0;
        pieces[found++] = start;
        start = c + 1;
    }
    *pieceCount = found;
    return pieces;
}
