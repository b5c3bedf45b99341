// Reading a Windows executable's resources and writing it back with a new resource tree.
#pragma once

#include <string>
#include <vector>

#include "io/byte_order.h"

namespace quorvel {

// IMAGE_FILE_HEADER.Machine of the two launcher architectures.
const uint16_t kMachineX86 = 0x014c;
const uint16_t kMachineX64 = 0x8664;

// Why a signed launcher cannot be wrapped, after the name of the file.
inline std::string SignedRefusal(const std::string& what) {
    return what + " is signed: a signature cannot survive wrapping; sign the wrapped executable instead";
}

// A resource type or name: a 16-bit identifier or a UTF-16 name.
struct ResourceId {
    bool named = false;
    uint16_t id = 0;
    std::u16string name;

    static ResourceId Number(uint16_t id);
    static ResourceId Name(const std::string& utf8);
    bool operator==(const ResourceId& o) const;
    // The order of the system loader's binary search: names (by UTF-16 code unit) before numbers.
    bool operator<(const ResourceId& o) const;
    std::string Text() const;  // "NAME" or "#12"
};

struct Resource {
    ResourceId type;
    ResourceId name;
    uint16_t language = 0;
    uint32_t codePage = 0;
    Bytes data;
    // Further bytes that follow `data` in the resource, kept in pieces so that a large resource (the
    // payload's blocks) is copied once, into the written file, and never assembled before.
    std::vector<Bytes> more;
    // Its data lies after every other resource's, so that the image can be laid out, and written,
    // before its size is known (see LayOutPeImage). One resource at most is marked.
    bool dataLast = false;
    size_t Size() const {
        size_t n = data.size();
        for (const Bytes& piece : more) n += piece.size();
        return n;
    }
};

enum : uint16_t { kRtIcon = 3, kRtRcdata = 10, kRtGroupIcon = 14, kRtVersion = 16, kRtManifest = 24 };

struct PeSection {
    std::string name;
    uint32_t virtualAddress, virtualSize, rawOffset, rawSize, characteristics;
};

struct PeImage {
    Bytes file;
    std::string what;         // how messages name this file
    bool pe32plus = false;    // PE32+ (64-bit) or PE32
    uint16_t machine = 0;     // 0x14c x86, 0x8664 x64
    size_t headerOffset = 0;  // of the "PE\0\0" signature
    size_t optionalOffset = 0;
    size_t sectionTableOffset = 0;
    uint32_t fileAlignment = 0, sectionAlignment = 0;
    uint32_t checksum = 0;
    bool isSigned = false;  // a security directory (an Authenticode signature) is present
    std::vector<PeSection> sections;
    int resourceSection = -1;  // index into sections, -1 when there is no resource directory
    std::vector<Resource> resources;
};

// Reads a PE file and its resource tree. Fails (naming `what`) when the bytes are not a PE
// executable or are damaged.
PeImage ReadPeImage(Bytes file, const std::string& what);

// Rebuilds the image with `resources` as its whole resource tree: the resource section is
// rewritten (a base-relocation section after it is moved behind it), section sizes, SizeOfImage,
// SizeOfInitializedData, the resource data directory and the checksum are fixed. Fails when the
// image is signed (changing it would break the signature: sign the wrapped file instead) or when
// the layout cannot take a new resource section (other sections behind it, trailing data).
Bytes WritePeImage(const PeImage& image, std::vector<Resource> resources);

// The same image as the pieces it is written in, in file order (the headers and the tree's
// directories; each resource's data as it came, moved and not copied; the sections behind), so
// that a large payload is written to the file without being assembled in memory first.
struct PeOutput {
    std::vector<Bytes> pieces;
    size_t Size() const;
    Bytes Joined() &&;  // the whole image in one buffer
};
PeOutput WritePeImagePieces(const PeImage& image, std::vector<Resource> resources);

// The same image laid out before the size of the resource marked dataLast is known, for that
// resource's data to be written while it is made: `front` is every byte of the file before that
// data, which begins at `lastAt`. FinishPeImage then sets what follows from the data's size and
// the checksum of the whole. Fails as WritePeImagePieces does.
struct PeLayout {
    std::vector<Bytes> front;  // the headers and the tree in front[0], then the other resources' data
    size_t lastAt = 0;
    const PeImage* image = nullptr;  // the launcher, which must outlive the layout
    size_t lastEntry = 0;            // in front[0]: the last resource's data entry (0: none)
};
PeLayout LayOutPeImage(const PeImage& image, std::vector<Resource> resources);
// Sets, in layout.front, the sizes that follow from the last resource's (`lastSize` bytes, whose
// ChecksumSum at their place is `lastSum`) and the checksum, and returns the bytes that come after
// that data: the end of the resource section and the sections behind it. Fails when the image
// would pass 2 GB.
Bytes FinishPeImage(PeLayout& layout, size_t lastSize, uint64_t lastSum);

// Where the checksum lies in the optional header.
const size_t kOptionalChecksum = 64;

// The PE checksum's running sum over n bytes that lie at `offset` in the file: 16-bit
// little-endian words, so a byte at an odd offset is a word's high byte. The sums of the parts of
// a file add up to the sum of the file.
uint64_t ChecksumSum(const uint8_t* bytes, size_t n, uint64_t offset);

// The PE checksum of a file whose checksum field lies at `checksumOffset`.
uint32_t PeChecksum(const Bytes& file, size_t checksumOffset);

// Finds a resource by type and name (any language); null when absent.
const Resource* FindResource(const std::vector<Resource>& all, uint16_t type, const ResourceId& name);

// Name of a well-known resource type ("RT_RCDATA"), or "#n".
std::string ResourceTypeText(const ResourceId& type);

}  // namespace quorvel
