// Reading ZIP and JAR archives in place: the central directory is parsed and checked against the
// bytes that are there (no size, count or offset an archive claims is trusted before it is
// checked), and an entry is inflated whole or piece by piece into memory the caller owns; with the
// UTF-8 check of entry names and their shown form.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <zlib.h>

namespace quorvel {

struct ZipItem {
    std::string name;        // UTF-8, '/' separators, as stored
    bool directory = false;  // the name ends in '/'
    uint16_t method = 0;     // 0 stored, 8 deflated
    uint32_t crc = 0;
    uint64_t compressedSize = 0, size = 0;
    size_t dataOffset = 0;  // of the entry's compressed bytes in the archive
};

// The most an entry's size may exceed its compressed size: deflate cannot do better than about
// 1032 to 1, so a larger claim is a lie that must not drive an allocation.
const uint64_t kDeflateMaxRatio = 1032;

// Parses the central directory of the archive bytes [data, data + size) and checks every entry:
// its local header, that its data lies inside the archive, that the sizes it claims are possible
// for its method, that it is neither encrypted nor compressed by a method other than stored or
// deflate, and that its name is UTF-8 without NUL. Fails with a message that names `what` and,
// where there is one, the entry. A large directory is read on up to `threads` threads (0: one per
// core); the result, and the failure, do not depend on their number.
std::vector<ZipItem> ReadZipDirectory(const uint8_t* data, size_t size, const std::string& what, unsigned threads = 1);

// True when the text is well-formed UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF).
bool IsUtf8(const std::string& text);
// The length of the text's longest well-formed UTF-8 beginning: where the first byte that is not
// UTF-8 stands, or the text's size when there is none.
size_t Utf8Length(std::string_view text);

// The name with every byte outside printable ASCII shown as '?', for messages about bad names.
std::string ShownName(const std::string& name);

// Reads one entry's bytes in order, in pieces of any size, and checks at the end that the entry
// holds exactly the size its directory claims and that its CRC matches. Every failure names the
// archive and the entry. Memory: zlib's inflate state, whatever the entry's size.
class EntryReader {
  public:
    EntryReader(const uint8_t* archive, const ZipItem& item, const std::string& what);
    ~EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // Writes the entry's next n bytes to out; fails when the entry ends earlier or is damaged.
    void Read(uint8_t* out, size_t n);
    // Fails unless the whole entry has been read, nothing follows it and its CRC matches.
    void Finish();

  private:
    [[noreturn]] void Damaged(const std::string& why) const;
    const uint8_t* in_;
    const ZipItem& item_;
    const std::string& what_;
    uint64_t consumed_ = 0;  // compressed bytes handed to zlib, or copied when stored
    uint64_t produced_ = 0;
    uint32_t crc_ = 0;
    bool inflating_ = false, ended_ = false;
    z_stream z_{};
};

// Reads a whole entry into out (item.size bytes), with every check of EntryReader: in one call
// when the entry is sound, through EntryReader (which names the fault) when it is not.
void ExtractEntry(const uint8_t* archive, const ZipItem& item, uint8_t* out, const std::string& what);

}  // namespace quorvel
