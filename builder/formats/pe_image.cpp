// Reading a PE file's resource tree, and writing the file back with a new resource section.
#include "formats/pe_image.h"

#include <algorithm>
#include <map>
#include <set>

#include "io/failure.h"
#include "io/utf.h"

namespace quorvel {

ResourceId ResourceId::Number(uint16_t id) {
    ResourceId r;
    r.id = id;
    return r;
}

ResourceId ResourceId::Name(const std::string& utf8) {
    ResourceId r;
    r.named = true;
    r.name = Utf8ToUtf16(utf8);
    return r;
}

bool ResourceId::operator==(const ResourceId& o) const {
    return named == o.named && (named ? name == o.name : id == o.id);
}

bool ResourceId::operator<(const ResourceId& o) const {
    if (named != o.named) return named;
    return named ? name < o.name : id < o.id;
}

std::string ResourceId::Text() const { return named ? Utf16ToUtf8(name) : "#" + std::to_string(id); }

std::string ResourceTypeText(const ResourceId& type) {
    static const std::map<uint16_t, const char*> names = {
        {1, "RT_CURSOR"},        {2, "RT_BITMAP"},        {3, "RT_ICON"},        {4, "RT_MENU"},
        {5, "RT_DIALOG"},        {6, "RT_STRING"},        {9, "RT_ACCELERATOR"}, {10, "RT_RCDATA"},
        {11, "RT_MESSAGETABLE"}, {12, "RT_GROUP_CURSOR"}, {14, "RT_GROUP_ICON"}, {16, "RT_VERSION"},
        {24, "RT_MANIFEST"}};
    if (!type.named) {
        auto it = names.find(type.id);
        if (it != names.end()) return it->second;
    }
    return type.Text();
}

const Resource* FindResource(const std::vector<Resource>& all, uint16_t type, const ResourceId& name) {
    for (const Resource& r : all)
        if (!r.type.named && r.type.id == type && r.name == name) return &r;
    return nullptr;
}

namespace {

// Offsets and values of the PE file format, as the system loader reads it.
const size_t kDosNewHeaderField = 0x3c;    // e_lfanew: file offset of the PE signature
const uint32_t kPeSignature = 0x00004550;  // "PE\0\0"
const size_t kFileHeaderMachine = 4, kFileHeaderSectionCount = 6, kFileHeaderOptionalSize = 20;
const size_t kFileHeaderEnd = 24;  // signature and file header
const uint16_t kMagicPe32 = 0x10b, kMagicPe32Plus = 0x20b;
const size_t kOptionalInitialisedSize = 8, kOptionalSectionAlignment = 32, kOptionalFileAlignment = 36,
             kOptionalImageSize = 56;
const size_t kDirectoryCountPe32 = 92, kDirectoryCountPe32Plus = 108;  // NumberOfRvaAndSizes
const size_t kDirectoriesPe32 = 96, kDirectoriesPe32Plus = 112;        // the data directories
const size_t kDataDirectorySize = 8;
const size_t kSectionHeaderSize = 40;
const size_t kSectionVirtualSize = 8, kSectionVirtualAddress = 12, kSectionRawSize = 16, kSectionRawOffset = 20,
             kSectionCharacteristics = 36;
// IMAGE_SCN_CNT_INITIALIZED_DATA | IMAGE_SCN_MEM_READ | IMAGE_SCN_MEM_WRITE
const uint32_t kWritableDataSection = 0xC0000040u;
// Resource directories: a 16-byte header whose last two words count named and numbered entries,
// then 8-byte entries; the high bit marks a name (in an entry's first word) or a subdirectory
// (in its second).
const size_t kDirectoryNamedCount = 12, kDirectoryIdCount = 14;
const size_t kDirectoryHeaderSize = 16, kDirectoryEntrySize = 8, kDataEntrySize = 16, kDataAlignment = 8;
const uint32_t kHighBit = 0x80000000u;
const size_t kDirResource = 2, kDirSecurity = 4, kDirBaseReloc = 5;

size_t DataDirectoryOffset(const PeImage& img, size_t index) {
    return img.optionalOffset + (img.pe32plus ? kDirectoriesPe32Plus : kDirectoriesPe32) + index * kDataDirectorySize;
}

uint32_t AlignUp(uint64_t v, uint32_t a) { return static_cast<uint32_t>((v + a - 1) / a * a); }

// Maps an RVA range to a file offset inside one section's raw data; fails when it lies outside.
size_t MapRva(const PeImage& img, uint32_t rva, uint32_t size) {
    for (const PeSection& s : img.sections) {
        if (rva >= s.virtualAddress && uint64_t(rva) - s.virtualAddress + size <= s.rawSize)
            return size_t(s.rawOffset) + (rva - s.virtualAddress);
    }
    Fail(img.what + " is damaged: resource data lies outside its sections");
}

struct TreeReader {
    const PeImage& img;
    uint32_t baseRva;
    size_t entriesSeen = 0;
    uint64_t dataSeen = 0;  // bytes of all leaves so far

    ResourceId ReadId(uint32_t nameField) {
        if (!(nameField & kHighBit)) return ResourceId::Number(static_cast<uint16_t>(nameField));
        uint32_t rva = baseRva + (nameField & ~kHighBit);
        size_t at = MapRva(img, rva, 2);
        uint16_t length = Read16(img.file, at, img.what.c_str());
        at = MapRva(img, rva, 2 + 2u * length);
        ResourceId id;
        id.named = true;
        for (uint16_t i = 0; i < length; ++i) id.name.push_back(Read16(img.file, at + 2 + 2 * i, img.what.c_str()));
        return id;
    }

    // Reads the directory at `offset` (relative to the tree's start) at the given depth
    // (0 types, 1 names, 2 languages) into `out`.
    void ReadDirectory(uint32_t offset, int depth, Resource partial, std::vector<Resource>& out) {
        size_t at = MapRva(img, baseRva + offset, kDirectoryHeaderSize);
        uint16_t named = Read16(img.file, at + kDirectoryNamedCount, img.what.c_str());
        uint16_t ids = Read16(img.file, at + kDirectoryIdCount, img.what.c_str());
        size_t count = size_t(named) + ids;
        entriesSeen += count;
        if (entriesSeen > 100000) Fail(img.what + " is damaged: its resource tree is too large");
        at = MapRva(img, baseRva + offset, static_cast<uint32_t>(kDirectoryHeaderSize + kDirectoryEntrySize * count));
        for (size_t i = 0; i < count; ++i) {
            size_t field = at + kDirectoryHeaderSize + kDirectoryEntrySize * i;
            uint32_t nameField = Read32(img.file, field, img.what.c_str());
            uint32_t target = Read32(img.file, field + 4, img.what.c_str());
            bool isDirectory = (target & kHighBit) != 0;
            if (isDirectory != (depth < 2)) Fail(img.what + " is damaged: its resource tree has the wrong depth");
            Resource r = partial;
            ResourceId id = ReadId(nameField);
            if (depth == 0) r.type = id;
            if (depth == 1) r.name = id;
            if (depth < 2) {
                ReadDirectory(target & ~kHighBit, depth + 1, r, out);
                continue;
            }
            r.language = id.named ? 0 : id.id;
            size_t entry = MapRva(img, baseRva + target, kDataEntrySize);
            uint32_t dataRva = Read32(img.file, entry, img.what.c_str());
            uint32_t size = Read32(img.file, entry + 4, img.what.c_str());
            r.codePage = Read32(img.file, entry + 8, img.what.c_str());
            size_t data = MapRva(img, dataRva, size);
            // Leaves never share bytes in a sound file: more data than the file holds means overlapping
            // leaves, whose copies would take memory without bound.
            dataSeen += size;
            if (dataSeen > img.file.size())
                Fail(img.what + " is damaged: its resources claim more bytes than the file holds (resources overlap)");
            r.data.assign(img.file.begin() + data, img.file.begin() + data + size);
            out.push_back(std::move(r));
        }
    }
};

std::string SectionName(const Bytes& f, size_t at) {
    std::string name;
    for (int i = 0; i < 8 && f[at + i]; ++i) name.push_back(char(f[at + i]));
    return name;
}

// The resource tree as the system loader reads it: three levels (types, names, languages), each
// sorted for its binary search, and where each part of the serialised tree lies.
struct TreeLayout {
    using Languages = std::map<uint16_t, Resource*>;
    using Names = std::map<ResourceId, Languages>;
    std::map<ResourceId, Names> tree;
    std::map<std::u16string, uint32_t> stringOffsets;  // of each name, from the tree's start
    size_t directoriesSize = 0;                        // directory tables; the 16-byte data entries follow them
    size_t stringsStart = 0, stringsEnd = 0;
    std::vector<size_t> dataOffsets;  // of each leaf's data, in the order of the walk
    Resource* last = nullptr;         // the resource whose data lies after every other's, if any
    size_t lastOffset = 0;            // of its data; the tree's size without it
    size_t lastEntry = 0;             // of its data entry
};

size_t Align(size_t v, size_t a) { return (v + a - 1) / a * a; }

// Sorts the resources into the tree (names upper-cased, as the resource compiler stores them) and
// measures it: directories, then data entries, then names, then each resource's data, 8-aligned,
// in the order of the walk but for the one marked dataLast, whose data comes after all others'.
TreeLayout LayOutTree(std::vector<Resource>& resources) {
    TreeLayout t;
    for (Resource& r : resources) {
        if (r.dataLast && !t.last) t.last = &r;
        for (ResourceId* id : {&r.type, &r.name})
            for (char16_t& c : id->name)
                if (c >= 'a' && c <= 'z') c = char16_t(c - 'a' + 'A');
        t.tree[r.type][r.name][r.language] = &r;
    }
    size_t directories = kDirectoryHeaderSize + kDirectoryEntrySize * t.tree.size();
    size_t leaves = 0;
    for (auto& [type, names] : t.tree) {
        directories += kDirectoryHeaderSize + kDirectoryEntrySize * names.size();
        for (auto& [name, langs] : names) {
            directories += kDirectoryHeaderSize + kDirectoryEntrySize * langs.size();
            leaves += langs.size();
        }
    }
    t.directoriesSize = directories;
    t.stringsStart = directories + kDataEntrySize * leaves;
    size_t at = t.stringsStart;
    auto noteString = [&](const ResourceId& id) {
        if (id.named && !t.stringOffsets.count(id.name)) {
            t.stringOffsets[id.name] = static_cast<uint32_t>(at);
            at += 2 + 2 * id.name.size();
        }
    };
    for (auto& [type, names] : t.tree) {
        noteString(type);
        for (auto& [name, langs] : names) noteString(name);
    }
    t.stringsEnd = at;
    at = Align(at, kDataAlignment);
    size_t lastLeaf = 0;
    for (auto& [type, names] : t.tree)
        for (auto& [name, langs] : names)
            for (auto& [lang, resource] : langs) {
                if (resource == t.last) lastLeaf = t.dataOffsets.size();
                t.dataOffsets.push_back(at);
                if (resource != t.last) at = Align(at + resource->Size(), kDataAlignment);
            }
    t.lastOffset = at;
    if (t.last) t.dataOffsets[lastLeaf] = at;
    return t;
}

// Appends the laid-out tree to `file`, with its data at `sectionRva`: the directories, data entries
// and names into `file` itself; then each resource's data, moved (not copied) into `pieces` after
// it, with the zero bytes that align the next, so that a large payload is never held twice. The
// last resource's data and the size in its data entry (t.lastEntry, in `file`) are left to the caller.
void WriteTree(TreeLayout& t, uint32_t sectionRva, Bytes& file, std::vector<Bytes>& pieces) {
    const size_t base = file.size();
    file.resize(base + t.stringsEnd, 0);
    uint8_t* out = file.data() + base;
    auto put16 = [&](size_t at, uint16_t v) {
        out[at] = uint8_t(v);
        out[at + 1] = uint8_t(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) out[at + i] = uint8_t(v >> (8 * i));
    };
    for (auto& [text, offset] : t.stringOffsets) {
        put16(offset, static_cast<uint16_t>(text.size()));
        for (size_t i = 0; i < text.size(); ++i) put16(offset + 2 + 2 * i, text[i]);
    }
    auto idField = [&](const ResourceId& id) -> uint32_t {
        return id.named ? (kHighBit | t.stringOffsets[id.name]) : id.id;
    };
    auto header = [&](size_t at, size_t namedCount, size_t idCount) {
        put16(at + kDirectoryNamedCount, static_cast<uint16_t>(namedCount));
        put16(at + kDirectoryIdCount, static_cast<uint16_t>(idCount));
    };
    auto countNamed = [](const auto& m) {
        size_t n = 0;
        for (auto& kv : m) n += kv.first.named ? 1 : 0;
        return n;
    };
    const uint32_t kSubdirectory = kHighBit;
    size_t nextDirectory = kDirectoryHeaderSize + kDirectoryEntrySize * t.tree.size();
    size_t nextLeaf = t.directoriesSize, leaf = 0;
    header(0, countNamed(t.tree), t.tree.size() - countNamed(t.tree));
    // Type directories come right after the root; name directories after all type directories.
    size_t nameDirectoryCursor = nextDirectory;
    for (auto& [type, names] : t.tree) nameDirectoryCursor += kDirectoryHeaderSize + kDirectoryEntrySize * names.size();
    std::vector<std::pair<size_t, Resource*>> data;
    size_t typeIndex = 0;
    for (auto& [type, names] : t.tree) {
        size_t typeDir = nextDirectory;
        nextDirectory += kDirectoryHeaderSize + kDirectoryEntrySize * names.size();
        put32(16 + 8 * typeIndex, idField(type));
        put32(20 + 8 * typeIndex, kSubdirectory | static_cast<uint32_t>(typeDir));
        ++typeIndex;
        header(typeDir, countNamed(names), names.size() - countNamed(names));
        size_t nameIndex = 0;
        for (auto& [name, langs] : names) {
            size_t nameDir = nameDirectoryCursor;
            nameDirectoryCursor += kDirectoryHeaderSize + kDirectoryEntrySize * langs.size();
            put32(typeDir + 16 + 8 * nameIndex, idField(name));
            put32(typeDir + 20 + 8 * nameIndex, kSubdirectory | static_cast<uint32_t>(nameDir));
            ++nameIndex;
            header(nameDir, 0, langs.size());
            size_t langIndex = 0;
            for (auto& [lang, resource] : langs) {
                put32(nameDir + 16 + 8 * langIndex, lang);
                put32(nameDir + 20 + 8 * langIndex, static_cast<uint32_t>(nextLeaf));
                ++langIndex;
                size_t dataAt = t.dataOffsets[leaf++];
                put32(nextLeaf, static_cast<uint32_t>(sectionRva + dataAt));
                put32(nextLeaf + 4, resource == t.last ? 0u : static_cast<uint32_t>(resource->Size()));
                put32(nextLeaf + 8, resource->codePage);
                if (resource == t.last) t.lastEntry = base + nextLeaf;
                nextLeaf += kDataEntrySize;
                // Data lies in the order of the walk, each piece after the one before.
                if (resource != t.last) data.push_back({dataAt, resource});
            }
        }
    }
    size_t written = t.stringsEnd;
    auto pad = [&](size_t to) {
        if (to > written) pieces.push_back(Bytes(to - written, 0));
        written = to;
    };
    for (auto& [at, resource] : data) {
        pad(at);
        written += resource->Size();
        pieces.push_back(std::move(resource->data));
        for (Bytes& piece : resource->more) pieces.push_back(std::move(piece));
        resource->more.clear();
    }
    pad(t.lastOffset);
}

}  // namespace

uint64_t ChecksumSum(const uint8_t* p, size_t n, uint64_t offset) {
    uint64_t sum = 0;
    size_t i = 0;
    if (n && (offset & 1)) sum += uint64_t(p[i++]) << 8;
    // Four words at a time, added in the 32-bit halves of two sums (words 0 and 2, words 1 and 3),
    // each half emptied into the total before it could overflow: the same total as word by word,
    // at several times its speed (the sum of a payload runs while its blocks are written).
    const size_t kMostPerRun = 65535;  // additions of a word of at most 0xFFFF that 32 bits hold
    while (n - i >= 8) {
        size_t end = i + std::min((n - i) / 8, kMostPerRun) * 8;
        uint64_t even = 0, odd = 0;
        for (; i < end; i += 8) {
            uint64_t w = 0;
            for (int k = 7; k >= 0; --k) w = w << 8 | p[i + k];
            even += w & 0x0000FFFF0000FFFFull;
            odd += (w >> 16) & 0x0000FFFF0000FFFFull;
        }
        sum += (even & 0xFFFFFFFFu) + (even >> 32) + (odd & 0xFFFFFFFFu) + (odd >> 32);
    }
    for (; i + 1 < n; i += 2) sum += uint32_t(p[i] | p[i + 1] << 8);
    if (i < n) sum += p[i];
    return sum;
}

size_t PeOutput::Size() const {
    size_t n = 0;
    for (const Bytes& piece : pieces) n += piece.size();
    return n;
}

Bytes PeOutput::Joined() && {
    Bytes out;
    out.reserve(Size());
    for (Bytes& piece : pieces) {
        out.insert(out.end(), piece.begin(), piece.end());
        Bytes().swap(piece);
    }
    return out;
}

uint32_t PeChecksum(const Bytes& file, size_t checksumOffset) {
    // The sum of the 16-bit words with every carry folded back in (one's complement addition).
    // Folding once at the end of the exact sum gives what folding after every word gives, and the
    // exact sum lets the checksum field's own words be taken out afterwards.
    const uint8_t* p = file.data();
    size_t n = file.size();
    auto word = [&](size_t i) -> uint64_t { return i + 1 < n ? uint64_t(p[i] | p[i + 1] << 8) : i < n ? p[i] : 0; };
    uint64_t sum = 0;
    size_t i = 0;
    for (; i + 1 < n; i += 2) sum += uint32_t(p[i] | p[i + 1] << 8);
    if (i < n) sum += p[i];
    if (checksumOffset < n) sum -= word(checksumOffset) + word(checksumOffset + 2);
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    return static_cast<uint32_t>(sum + n);
}

PeImage ReadPeImage(Bytes file, const std::string& what) {
    PeImage img;
    img.file = std::move(file);
    img.what = what;
    const Bytes& f = img.file;
    const char* w = what.c_str();
    if (f.size() < 64 || f[0] != 'M' || f[1] != 'Z') Fail(what + " is not a Windows executable");
    img.headerOffset = Read32(f, kDosNewHeaderField, w);
    if (img.headerOffset > f.size() - 4 || Read32(f, img.headerOffset, w) != kPeSignature)
        Fail(what + " is not a Windows executable (no PE header)");
    img.machine = Read16(f, img.headerOffset + kFileHeaderMachine, w);
    uint16_t sectionCount = Read16(f, img.headerOffset + kFileHeaderSectionCount, w);
    uint16_t optionalSize = Read16(f, img.headerOffset + kFileHeaderOptionalSize, w);
    img.optionalOffset = img.headerOffset + kFileHeaderEnd;
    uint16_t magic = Read16(f, img.optionalOffset, w);
    if (magic != kMagicPe32 && magic != kMagicPe32Plus) Fail(what + " is damaged: unknown optional header");
    img.pe32plus = magic == kMagicPe32Plus;
    img.sectionAlignment = Read32(f, img.optionalOffset + kOptionalSectionAlignment, w);
    img.fileAlignment = Read32(f, img.optionalOffset + kOptionalFileAlignment, w);
    img.checksum = Read32(f, img.optionalOffset + kOptionalChecksum, w);
    if (img.fileAlignment == 0 || img.sectionAlignment == 0 || (img.fileAlignment & (img.fileAlignment - 1)))
        Fail(what + " is damaged: bad alignment");
    uint32_t directoryCount =
        Read32(f, img.optionalOffset + (img.pe32plus ? kDirectoryCountPe32Plus : kDirectoryCountPe32), w);
    if (directoryCount <= kDirBaseReloc || optionalSize < (img.pe32plus ? kDirectoriesPe32Plus : kDirectoriesPe32) +
                                                              (kDirBaseReloc + 1) * kDataDirectorySize)
        Fail(what + " is damaged: too few data directories");
    img.sectionTableOffset = img.optionalOffset + optionalSize;
    for (uint16_t i = 0; i < sectionCount; ++i) {
        size_t at = img.sectionTableOffset + kSectionHeaderSize * size_t(i);
        Read32(f, at + kSectionCharacteristics, w);
        PeSection s{SectionName(f, at),
                    Read32(f, at + kSectionVirtualAddress, w),
                    Read32(f, at + kSectionVirtualSize, w),
                    Read32(f, at + kSectionRawOffset, w),
                    Read32(f, at + kSectionRawSize, w),
                    Read32(f, at + kSectionCharacteristics, w)};
        if (s.rawSize && (uint64_t(s.rawOffset) + s.rawSize > f.size()))
            Fail(what + " is damaged: section " + s.name + " runs past the end of the file");
        img.sections.push_back(s);
    }
    img.isSigned = Read32(f, DataDirectoryOffset(img, kDirSecurity) + 4, w) != 0;
    uint32_t resourceRva = Read32(f, DataDirectoryOffset(img, kDirResource), w);
    uint32_t resourceSize = Read32(f, DataDirectoryOffset(img, kDirResource) + 4, w);
    if (resourceRva && resourceSize) {
        for (size_t i = 0; i < img.sections.size(); ++i)
            if (img.sections[i].virtualAddress == resourceRva) img.resourceSection = static_cast<int>(i);
        if (img.resourceSection < 0) Fail(what + " is damaged: its resources do not start a section");
        TreeReader reader{img, resourceRva};
        reader.ReadDirectory(0, 0, Resource{}, img.resources);
    }
    return img;
}

Bytes WritePeImage(const PeImage& img, std::vector<Resource> resources) {
    return WritePeImagePieces(img, std::move(resources)).Joined();
}

PeOutput WritePeImagePieces(const PeImage& img, std::vector<Resource> resources) {
    // The data of the resource marked last is laid after the others' once they are laid out.
    std::vector<Bytes> last;
    for (Resource& r : resources)
        if (r.dataLast) {
            last.push_back(std::move(r.data));
            for (Bytes& piece : r.more) last.push_back(std::move(piece));
            r.data.clear();
            r.more.clear();
            break;
        }
    PeLayout layout = LayOutPeImage(img, std::move(resources));
    uint64_t sum = 0, at = layout.lastAt;
    for (const Bytes& piece : last) {
        sum += ChecksumSum(piece.data(), piece.size(), at);
        at += piece.size();
    }
    Bytes tail = FinishPeImage(layout, static_cast<size_t>(at - layout.lastAt), sum);
    PeOutput result;
    result.pieces = std::move(layout.front);
    for (Bytes& piece : last) result.pieces.push_back(std::move(piece));
    result.pieces.push_back(std::move(tail));
    return result;
}

PeLayout LayOutPeImage(const PeImage& img, std::vector<Resource> resources) {
    const Bytes& f = img.file;
    const char* w = img.what.c_str();
    if (img.isSigned) Fail(SignedRefusal(img.what));
    if (img.resourceSection < 0) Fail(img.what + " has no resource section");
    size_t r = static_cast<size_t>(img.resourceSection);
    const PeSection& rsrc = img.sections[r];
    uint32_t relocRva = Read32(f, DataDirectoryOffset(img, kDirBaseReloc), w);
    for (size_t i = r + 1; i < img.sections.size(); ++i) {
        if (img.sections[i].virtualAddress != relocRva)
            Fail("the resource section of " + img.what + " is followed by section " + img.sections[i].name +
                 ", which cannot be moved");
    }
    uint64_t rawEnd = 0;
    for (const PeSection& s : img.sections)
        if (s.rawSize) rawEnd = std::max<uint64_t>(rawEnd, uint64_t(s.rawOffset) + s.rawSize);
    if (rawEnd < f.size())
        Fail(img.what + " has " + std::to_string(f.size() - rawEnd) +
             " bytes after its last section (symbols, a signature or appended data); use a stripped launcher");
    if (rsrc.rawOffset == 0 || rsrc.rawOffset > f.size())
        Fail(img.what + " is damaged: its resource section has no data");
    // The new tree is written from the resource section's file offset on, over what followed it:
    // the headers and the data of every section before it must end there.
    if (rsrc.rawOffset < img.sectionTableOffset + kSectionHeaderSize * img.sections.size())
        Fail(img.what + " is damaged: its resource section overlaps its headers");
    for (size_t i = 0; i < r; ++i)
        if (img.sections[i].rawSize && uint64_t(img.sections[i].rawOffset) + img.sections[i].rawSize > rsrc.rawOffset)
            Fail(img.what + " is damaged: its section " + img.sections[i].name + " overlaps its resource section");

    TreeLayout tree = LayOutTree(resources);
    if (tree.lastOffset > 0x7fffffffu) Fail("the resources are too large for one executable (over 2 GB)");
    // The headers, the sections before the resources and the tree's directories are one piece; the
    // resources' data follow as the pieces they came in.
    PeLayout layout;
    layout.image = &img;
    Bytes out;
    out.assign(f.begin(), f.begin() + rsrc.rawOffset);
    std::vector<Bytes> data;
    WriteTree(tree, rsrc.virtualAddress, out, data);
    layout.lastEntry = tree.last ? tree.lastEntry : 0;
    layout.lastAt = size_t(rsrc.rawOffset) + tree.lastOffset;
    layout.front.push_back(std::move(out));
    for (Bytes& piece : data) layout.front.push_back(std::move(piece));
    return layout;
}

Bytes FinishPeImage(PeLayout& layout, size_t lastSize, uint64_t lastSum) {
    const PeImage& img = *layout.image;
    const Bytes& f = img.file;
    const char* w = img.what.c_str();
    size_t r = static_cast<size_t>(img.resourceSection);
    const PeSection& rsrc = img.sections[r];
    uint32_t relocRva = Read32(f, DataDirectoryOffset(img, kDirBaseReloc), w);
    Bytes& out = layout.front[0];
    const size_t treeSize = Align(layout.lastAt - rsrc.rawOffset + lastSize, kDataAlignment);
    if (treeSize > 0x7fffffffu) Fail("the resources are too large for one executable (over 2 GB)");
    if (layout.lastEntry) Put32(out, layout.lastEntry + 4, static_cast<uint32_t>(lastSize));
    uint32_t newRaw = AlignUp(treeSize, img.fileAlignment);
    // After the last resource's data: the zeros that end the resource section, then the sections behind it.
    size_t end = size_t(rsrc.rawOffset) + newRaw;
    Bytes tail(end - layout.lastAt - lastSize, 0);
    size_t behind = end;  // where the next section behind the resources goes

    auto sectionAt = [&](size_t i) { return img.sectionTableOffset + kSectionHeaderSize * i; };
    Put32(out, sectionAt(r) + kSectionVirtualSize, static_cast<uint32_t>(treeSize));
    Put32(out, sectionAt(r) + kSectionRawSize, newRaw);
    uint64_t nextVa = AlignUp(uint64_t(rsrc.virtualAddress) + treeSize, img.sectionAlignment);
    uint64_t lastEnd = nextVa;
    for (size_t i = r + 1; i < img.sections.size(); ++i) {
        const PeSection& s = img.sections[i];
        uint32_t rawOffset = s.rawSize ? static_cast<uint32_t>(behind) : 0;
        if (s.rawSize) tail.insert(tail.end(), f.begin() + s.rawOffset, f.begin() + s.rawOffset + s.rawSize);
        behind += s.rawSize;
        Put32(out, sectionAt(i) + kSectionVirtualAddress, static_cast<uint32_t>(nextVa));
        Put32(out, sectionAt(i) + kSectionRawOffset, rawOffset);
        if (s.virtualAddress == relocRva)
            Put32(out, DataDirectoryOffset(img, kDirBaseReloc), static_cast<uint32_t>(nextVa));
        lastEnd = AlignUp(nextVa + std::max(s.virtualSize, s.rawSize), img.sectionAlignment);
        nextVa = lastEnd;
    }
    Put32(out, img.optionalOffset + kOptionalImageSize, static_cast<uint32_t>(lastEnd));
    uint32_t initialised = Read32(f, img.optionalOffset + kOptionalInitialisedSize, w);
    Put32(out, img.optionalOffset + kOptionalInitialisedSize, initialised - rsrc.rawSize + newRaw);
    Put32(out, DataDirectoryOffset(img, kDirResource) + 4, static_cast<uint32_t>(treeSize));
    // The launcher may change its launch texts where they lie: keep the section writable.
    Put32(out, sectionAt(r) + kSectionCharacteristics, rsrc.characteristics | kWritableDataSection);
    // The checksum over every piece at its place in the file, its own field taken out.
    const size_t checksumAt = img.optionalOffset + kOptionalChecksum;
    Put32(out, checksumAt, 0);
    uint64_t sum = lastSum, at = 0;
    for (const Bytes& piece : layout.front) {
        sum += ChecksumSum(piece.data(), piece.size(), at);
        at += piece.size();
    }
    at += lastSize;
    sum += ChecksumSum(tail.data(), tail.size(), at);
    at += tail.size();
    while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
    Put32(out, checksumAt, static_cast<uint32_t>(sum + at));
    return tail;
}

}  // namespace quorvel
