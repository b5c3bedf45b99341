// The forwarded command line in the forwarding block (format.h): the arguments written as typed,
// in UTF-16 with a zero unit after each, and read back out of a private copy of a block that
// another process wrote and that is therefore not trusted. Pure but for MemAlloc/MemFree, so
// that host tests can drive it; no Windows calls here.
#include "instance/instance.h"

// The number of code units before the first zero unit; 0 for null.
size_t WideLength(const uint16_t* text) {
    size_t length = 0;
    while (text && text[length]) ++length;
    return length;
}

static void PutUnit(unsigned char* at, uint16_t unit) {
    at[0] = (unsigned char)unit;
    at[1] = (unsigned char)(unit >> 8);
}

static uint16_t UnitAt(const unsigned char* at) { return (uint16_t)(at[0] | (at[1] << 8)); }

// Writes the argument count, the length and the arguments (each followed by a zero unit) into
// their fields of the block of QV_FORWARD_BLOCK_SIZE bytes; the ids and the state are left as
// they are. A null argument counts as empty. Returns 1 when written; 0 when the count is below 1
// or the arguments do not fit the text area, and then nothing at all is written, so no cut
// command line is ever forwarded.
int WriteForwardArguments(unsigned char* block, int count, const uint16_t* const* arguments) {
    if (!block || count < 1 || !arguments) return 0;
    size_t units = 0;
    for (int i = 0; i < count; ++i) {
        units += WideLength(arguments[i]) + 1;
        if (units * 2 > QV_FORWARD_TEXT_CAPACITY) return 0;
    }
    unsigned char* at = block + QV_FORWARD_TEXT_OFFSET;
    for (int i = 0; i < count; ++i) {
        for (const uint16_t* c = arguments[i]; c && *c; ++c, at += 2) PutUnit(at, *c);
        PutUnit(at, 0);
        at += 2;
    }
    WriteLittleEndian32(block + QV_FORWARD_COUNT_OFFSET, (uint32_t)count);
    WriteLittleEndian32(block + QV_FORWARD_LENGTH_OFFSET, (uint32_t)units);
    return 1;
}

// Reads the arguments out of a block of QV_FORWARD_BLOCK_SIZE bytes that the caller copied
// first (another process may change the shared one at any time). Returns a new table of
// *count argument texts, each zero-terminated, the program name first, in one allocation that
// one MemFree releases. Null, with *count 0, when the fields do not describe arguments that lie
// inside the text area (a count below 1, a length past the area, not exactly that many zero
// units within the length, or a last unit that is not zero), or when the heap refuses.
uint16_t** ReadForwardArguments(const unsigned char* block, int* count) {
    *count = 0;
    if (!block) return nullptr;
    uint32_t declared = ReadLittleEndian32(block + QV_FORWARD_COUNT_OFFSET);
    uint32_t units = ReadLittleEndian32(block + QV_FORWARD_LENGTH_OFFSET);
    if (declared < 1 || units < declared || units > QV_FORWARD_TEXT_CAPACITY / 2) return nullptr;
    const unsigned char* text = block + QV_FORWARD_TEXT_OFFSET;
    uint32_t zeros = 0;
    for (uint32_t i = 0; i < units; ++i)
        if (UnitAt(text + 2 * i) == 0) ++zeros;
    if (zeros != declared || UnitAt(text + 2 * (units - 1)) != 0) return nullptr;
    size_t tableSize = sizeof(uint16_t*) * (size_t)declared;
    unsigned char* memory = (unsigned char*)MemAlloc(tableSize + 2 * (size_t)units);
    if (!memory) return nullptr;
    uint16_t** table = (uint16_t**)memory;
    uint16_t* copy = (uint16_t*)(memory + tableSize);
    for (uint32_t i = 0; i < units; ++i) copy[i] = UnitAt(text + 2 * i);
    uint32_t found = 0;
    table[found++] = copy;
    for (uint32_t i = 0; i + 1 < units; ++i)
        if (copy[i] == 0) table[found++] = copy + i + 1;
    *count = (int)declared;
    return table;
}
