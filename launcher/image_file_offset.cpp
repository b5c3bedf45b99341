// Where bytes of the loaded executable image lie in its file, read from the image's own headers.
#include "launch.h"

// The PE header fields this needs (offsets from the DOS header, the COFF file header and a
// section header, which PE32 and PE32+ share).
enum {
    DOS_NEW_HEADER = 0x3C,       // e_lfanew
    COFF_SECTION_COUNT = 6,      // from the "PE\0\0" signature
    COFF_OPTIONAL_SIZE = 20,     // from the signature
    OPTIONAL_AT = 24,            // the optional header, from the signature
    OPTIONAL_HEADERS_SIZE = 60,  // SizeOfHeaders, in the optional header
    SECTION_HEADER_SIZE = 40,
    SECTION_VIRTUAL_SIZE = 8,
    SECTION_VIRTUAL_ADDRESS = 12,
    SECTION_RAW_SIZE = 16,
    SECTION_RAW_POINTER = 20,
    FIRST_PAGE = 4096  // always mapped: the headers begin there
};

static uint32_t Word16(const unsigned char* at) { return (uint32_t)at[0] | (uint32_t)at[1] << 8; }

static uint32_t Word32(const unsigned char* at) {
    return (uint32_t)at[0] | (uint32_t)at[1] << 8 | (uint32_t)at[2] << 16 | (uint32_t)at[3] << 24;
}

// The file offset of the size bytes at address in the image that the loader mapped at image:
// the PointerToRawData of the section whose raw data holds all of them plus their distance from
// its VirtualAddress. 0 when the headers are not a PE image's, when the section table does not
// lie within the headers, or when no section's raw data holds them all (they lie outside every
// section, or in the part of one that its file does not carry). Reads only the headers.
uint32_t ImageFileOffset(const unsigned char* image, const unsigned char* address, uint32_t size) {
    if (!image || !address || address < image || image[0] != 'M' || image[1] != 'Z') return 0;
    uint32_t pe = Word32(image + DOS_NEW_HEADER);
    if (pe < DOS_NEW_HEADER + 4 || pe > FIRST_PAGE - OPTIONAL_AT - OPTIONAL_HEADERS_SIZE - 4) return 0;
    const unsigned char* signature = image + pe;
    if (signature[0] != 'P' || signature[1] != 'E' || signature[2] || signature[3]) return 0;
    uint32_t sections = Word16(signature + COFF_SECTION_COUNT);
    uint32_t optionalSize = Word16(signature + COFF_OPTIONAL_SIZE);
    if (optionalSize < OPTIONAL_HEADERS_SIZE + 4) return 0;
    uint32_t headersSize = Word32(signature + OPTIONAL_AT + OPTIONAL_HEADERS_SIZE);
    uint64_t table = (uint64_t)pe + OPTIONAL_AT + optionalSize;
    if (table + (uint64_t)sections * SECTION_HEADER_SIZE > headersSize) return 0;
    uint64_t rva = (uint64_t)(address - image);
    for (uint32_t i = 0; i < sections; ++i) {
        const unsigned char* section = image + table + (uint64_t)i * SECTION_HEADER_SIZE;
        uint64_t start = Word32(section + SECTION_VIRTUAL_ADDRESS);
        uint64_t carried = Word32(section + SECTION_RAW_SIZE);
        uint32_t virtualSize = Word32(section + SECTION_VIRTUAL_SIZE);
        if (virtualSize && virtualSize < carried) carried = virtualSize;  // the rest is padding
        if (rva < start || rva - start + size > carried) continue;
        uint64_t offset = Word32(section + SECTION_RAW_POINTER) + (rva - start);
        return offset && offset + size <= 0xFFFFFFFFu ? (uint32_t)offset : 0;
    }
    return 0;
}
