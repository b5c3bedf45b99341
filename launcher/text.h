// Memory and bounded text: the launcher's heap and the operations over NUL-terminated ANSI texts
// and UTF-16 texts (what the system's wide calls and Java strings hold) that every subsystem uses. Pure but for the
// heap (heap.cpp on the launcher's process heap; the host tests link a heap of their own), so that the host tests
// compile it as it is. Nothing here may need a global constructor: the launcher starts at its own entry point with no C
// runtime start-up.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Capacities of the fixed buffers. A text never goes past its buffer: the writers cut at the
// capacity and say so.
enum {
    PATH_CAPACITY = 260,           // paths, registry values, JAVA_HOME
    OPTION_CAPACITY = 292,         // single-path VM options
    VERSION_OPTION_CAPACITY = 64,  // -Djava.application.version=...
    LIST_CAPACITY = 2048,          // list options, PATH
    MESSAGE_CAPACITY = 256,        // a formatted message
    REPORT_CAPACITY = 2048,        // a message plus what the VM printed or the launcher explains
    REGISTRY_KEY_CAPACITY = 128,   // the registry key name of the registry way
};

// A UTF-16 code unit: the launcher's messages, its boxes and Java's strings hold text in these
// (the system's wchar_t, which the host's compilers make wider, so the pure code keeps its own).
typedef char16_t WideChar;

void* MemAlloc(size_t size);  // zero-filled; null when the heap refuses
void MemFree(void* block);    // null is ignored

size_t TextLength(const char* text);
int CopyText(char* target, size_t capacity, const char* source);
int AppendText(char* target, size_t capacity, const char* source);
char* FindLastChar(char* text, char wanted);
int CutAtLastChar(char* text, char wanted);
const char* FindText(const char* text, const char* wanted);
char LowerCaseAscii(char c);
void LowerCaseAsciiText(char* text);
void UpperCaseAscii(char* text);
int CompareIgnoreCase(const char* a, const char* b);
int EqualsIgnoreCase(const char* a, const char* b);
char* NextListEntry(char** cursor, char separator);
// UTF-16 texts, NUL-terminated. The writers take the capacity in units, never write past it and
// never cut between the two halves of a surrogate pair.
size_t WideLength(const WideChar* text);
// Appends at most count units of source (stopping at a U+0000) to target; 1 when they all fit,
// 0 when the text was cut after its last whole character.
int AppendWideUnits(WideChar* target, size_t capacity, const WideChar* source, size_t count);
int AppendWide(WideChar* target, size_t capacity, const WideChar* source);
int CopyWide(WideChar* target, size_t capacity, const WideChar* source);
// The number of source's first units that fit in room units, a surrogate pair kept whole.
size_t WholeUnitsThatFit(const WideChar* source, size_t count, size_t room);

uint32_t ReadLittleEndian32(const unsigned char* at);
void WriteLittleEndian32(unsigned char* at, uint32_t value);
