// The central directory reader and the checked entry inflater of zip_reader.h.
#include "formats/zip_reader.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>

#include <libdeflate.h>

#include "io/failure.h"
#include "io/thread_pool.h"

namespace quorvel {

namespace {

// Record signatures and fixed sizes of the ZIP format.
const uint32_t kLocalHeaderSig = 0x04034b50, kCentralSig = 0x02014b50, kEndSig = 0x06054b50;
const uint32_t kZip64EndSig = 0x06064b50, kZip64LocatorSig = 0x07064b50;
const size_t kLocalHeaderSize = 30, kCentralSize = 46, kEndSize = 22, kZip64EndSize = 56, kZip64LocatorSize = 20;
const size_t kMaxCommentSize = 0xFFFF;
const uint16_t kZip64ExtraId = 0x0001;
const uint16_t kFlagEncrypted = 1;
const uint16_t kMethodStored = 0, kMethodDeflated = 8;
const uint32_t kUnknown32 = 0xFFFFFFFFu;
const uint16_t kUnknown16 = 0xFFFF;
// zlib counts its input and output in unsigned int: hand it at most this much at a time.
const size_t kZlibChunk = size_t(1) << 30;

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t Get64(const uint8_t* p) { return uint64_t(Get32(p)) | (uint64_t(Get32(p + 4)) << 32); }

// The CRC-32 of ZIP entries, carried on over n more bytes (libdeflate's, several times zlib's speed).
uint32_t Crc32(uint32_t crc, const uint8_t* bytes, size_t n) { return libdeflate_crc32(crc, bytes, n); }

// This thread's whole-buffer inflater, made at its first entry and let go when the thread ends;
// null when it cannot be made.
libdeflate_decompressor* ThreadDecompressor() {
    struct Held {
        libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
        ~Held() {
            if (decompressor) libdeflate_free_decompressor(decompressor);
        }
    };
    thread_local Held held;
    return held.decompressor;
}

// Inflates a whole entry in one call (libdeflate's, twice as fast as zlib's inflate on class
// files) and checks that it ends in exactly the entry's size and matches its CRC. False when
// anything is amiss, out then holding anything: the checked reader reads it again and says what.
bool ExtractWhole(const uint8_t* archive, const ZipItem& item, uint8_t* out) {
    const uint8_t* in = archive + item.dataOffset;
    size_t size = static_cast<size_t>(item.size);
    uint8_t none;
    if (size == 0) out = &none;  // an empty entry's buffer may be null
    if (item.method == kMethodStored) {
        std::memcpy(out, in, size);
    } else {
        libdeflate_decompressor* decompressor = ThreadDecompressor();
        size_t produced = 0;
        if (!decompressor ||
            libdeflate_deflate_decompress_ex(decompressor, in, static_cast<size_t>(item.compressedSize), out, size,
                                             nullptr, &produced) != LIBDEFLATE_SUCCESS ||
            produced != size)
            return false;
    }
    return Crc32(0, out, size) == item.crc;
}

struct EndRecord {
    uint64_t count = 0, directorySize = 0, directoryOffset = 0;
    size_t position = 0;  // of the record that ends the central directory (the zip64 one if any)
};

EndRecord FindEnd(const uint8_t* d, size_t size, const std::string& what) {
    if (size < kEndSize) Fail(what + " is not a JAR or ZIP archive (too short)");
    size_t lowest = size - kEndSize > kMaxCommentSize ? size - kEndSize - kMaxCommentSize : 0;
    size_t at = size - kEndSize + 1;
    bool found = false;
    // The record whose comment runs exactly to the end of the file; failing that, the last one.
    size_t fallback = 0;
    bool haveFallback = false;
    while (at-- > lowest) {
        if (Get32(d + at) != kEndSig) continue;
        if (!haveFallback) {
            fallback = at;
            haveFallback = true;
        }
        if (at + kEndSize + Get16(d + at + 20) == size) {
            found = true;
            break;
        }
    }
    if (!found) {
        if (!haveFallback) Fail(what + " is not a JAR or ZIP archive (no end of central directory)");
        at = fallback;
    }
    EndRecord end;
    end.count = Get16(d + at + 10);
    end.directorySize = Get32(d + at + 12);
    end.directoryOffset = Get32(d + at + 16);
    end.position = at;
    bool wantsZip64 = end.count == kUnknown16 || end.directorySize == kUnknown32 || end.directoryOffset == kUnknown32;
    if (at >= kZip64LocatorSize && Get32(d + at - kZip64LocatorSize) == kZip64LocatorSig) {
        uint64_t z = Get64(d + at - kZip64LocatorSize + 8);
        if (z > size || size - z < kZip64EndSize || Get32(d + z) != kZip64EndSig)
            Fail(what + " is damaged: its zip64 end record lies outside the file");
        end.count = Get64(d + z + 32);
        end.directorySize = Get64(d + z + 40);
        end.directoryOffset = Get64(d + z + 48);
        end.position = static_cast<size_t>(z);
    } else if (wantsZip64) {
        Fail(what + " is damaged: its end record needs a zip64 record that is not there");
    }
    return end;
}

// Reads the zip64 extra field where the fixed fields hold 0xFFFFFFFF.
void ApplyZip64(const uint8_t* extra, size_t length, uint64_t& size, uint64_t& compressed, uint64_t& offset,
                const std::string& what, const std::string& name) {
    bool needSize = size == kUnknown32, needCompressed = compressed == kUnknown32, needOffset = offset == kUnknown32;
    if (!needSize && !needCompressed && !needOffset) return;
    size_t at = 0;
    while (at + 4 <= length) {
        uint16_t id = Get16(extra + at), n = Get16(extra + at + 2);
        if (at + 4 + n > length) break;
        if (id == kZip64ExtraId) {
            const uint8_t* p = extra + at + 4;
            size_t left = n;
            for (auto [need, field] :
                 {std::pair<bool, uint64_t*>{needSize, &size}, {needCompressed, &compressed}, {needOffset, &offset}}) {
                if (!need) continue;
                if (left < 8) Fail(what + " is damaged: entry " + name + " has a short zip64 field");
                *field = Get64(p);
                p += 8;
                left -= 8;
            }
            return;
        }
        at += 4 + n;
    }
    Fail(what + " is damaged: entry " + name + " claims zip64 sizes it does not give");
}

}  // namespace

std::string ShownName(const std::string& name) {
    std::string shown;
    for (unsigned char c : name) shown += c >= 0x20 && c < 0x7F ? std::string(1, char(c)) : "?";
    return shown;
}

size_t Utf8Length(std::string_view text) {
    size_t i = 0, n = text.size();
    while (i < n) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        uint32_t cp, lowest;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, lowest = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, lowest = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, lowest = 0x10000;
        } else {
            return i;
        }
        if (n - i <= extra) return i;
        for (size_t k = 1; k <= extra; ++k) {
            uint8_t cc = static_cast<uint8_t>(text[i + k]);
            if ((cc & 0xC0) != 0x80) return i;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (cp < lowest || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return i;
        i += extra + 1;
    }
    return n;
}

bool IsUtf8(const std::string& text) { return Utf8Length(text) == text.size(); }

namespace {

// The central directory's record of one entry, at `at`, read and checked against the archive
// (its lengths were checked by the walk that found it). Fails naming the entry.
ZipItem ReadEntry(const uint8_t* d, size_t at, size_t base, size_t directoryStart, const std::string& what) {
    const uint8_t* c = d + at;
    uint16_t flags = Get16(c + 8), method = Get16(c + 10);
    size_t nameLength = Get16(c + 28), extraLength = Get16(c + 30);
    ZipItem item;
    item.name.assign(reinterpret_cast<const char*>(c + kCentralSize), nameLength);
    const std::string& name = item.name;
    if (!IsUtf8(name) || name.find('\0') != std::string::npos)
        Fail(what + " holds an entry whose name is not UTF-8 text (\"" + ShownName(name) +
             "\"): Java reads JAR entry names as UTF-8 and would refuse the application at start; rename the entry");
    if (name.empty()) Fail(what + " is damaged: an entry has an empty name");
    item.directory = name.back() == '/';
    item.method = method;
    item.crc = Get32(c + 16);
    item.compressedSize = Get32(c + 20);
    item.size = Get32(c + 24);
    uint64_t offset = Get32(c + 42);
    ApplyZip64(c + kCentralSize + nameLength, extraLength, item.size, item.compressedSize, offset, what, name);

    if (flags & kFlagEncrypted) Fail(what + ": entry " + name + " is encrypted, which Java cannot load");
    if (offset > directoryStart - base || directoryStart - base - offset < kLocalHeaderSize)
        Fail(what + " is damaged: entry " + name + " lies outside the archive");
    const uint8_t* local = d + base + offset;
    if (Get32(local) != kLocalHeaderSig) Fail(what + " is damaged: entry " + name + " has no local header");
    uint64_t dataStart = base + offset + kLocalHeaderSize + Get16(local + 26) + Get16(local + 28);
    if (dataStart > directoryStart || directoryStart - dataStart < item.compressedSize)
        Fail(what + " is damaged: the data of entry " + name + " runs past the entry's room in the archive");
    item.dataOffset = static_cast<size_t>(dataStart);
    if (item.directory) return item;
    if (method == kMethodStored) {
        if (item.size != item.compressedSize)
            Fail(what + " is damaged: stored entry " + name + " claims " + std::to_string(item.size) +
                 " bytes but holds " + std::to_string(item.compressedSize));
    } else if (method == kMethodDeflated) {
        if (item.size > (item.compressedSize + 1) * kDeflateMaxRatio)
            Fail(what + " is damaged: entry " + name + " claims " + std::to_string(item.size) + " bytes from " +
                 std::to_string(item.compressedSize) + " compressed bytes, more than deflate can produce (at most " +
                 std::to_string(kDeflateMaxRatio) + " to 1)");
    } else {
        Fail(what + ": entry " + name + " uses compression method " + std::to_string(method) +
             "; Java reads only stored and deflated entries");
    }
    return item;
}

// Entries a thread reads at least: fewer are not worth a thread; and those it takes at a time.
const size_t kEntriesPerThread = 2048, kEntriesPerRun = 256;

}  // namespace

std::vector<ZipItem> ReadZipDirectory(const uint8_t* d, size_t size, const std::string& what, unsigned threads) {
    EndRecord end = FindEnd(d, size, what);
    if (end.directorySize > end.position)
        Fail(what + " is damaged: its central directory claims more bytes than precede its end record");
    size_t directoryStart = end.position - static_cast<size_t>(end.directorySize);
    // Bytes put before the archive (a launcher script, say) move every offset by the same amount.
    if (end.directoryOffset > directoryStart)
        Fail(what + " is damaged: its central directory does not lie where its end record says");
    size_t base = directoryStart - static_cast<size_t>(end.directoryOffset);
    if (end.count > end.directorySize / kCentralSize)
        Fail(what + " is damaged: it claims " + std::to_string(end.count) + " entries, more than its " +
             std::to_string(end.directorySize) + "-byte central directory can hold");
    // First where each record lies (each one's lengths give the next), then the records read and
    // checked, on several threads for a large directory. A fault is the one that reading them one
    // by one would meet first: that of the first faulty entry.
    std::vector<size_t> records;
    records.reserve(static_cast<size_t>(end.count));
    std::string walkFault;
    size_t at = directoryStart, limit = directoryStart + static_cast<size_t>(end.directorySize);
    for (uint64_t i = 0; i < end.count; ++i) {
        if (limit - at < kCentralSize || Get32(d + at) != kCentralSig) {
            walkFault = what + " is damaged: its central directory ends early, at entry " + std::to_string(i + 1) +
                        " of " + std::to_string(end.count);
            break;
        }
        size_t lengths = size_t(Get16(d + at + 28)) + Get16(d + at + 30) + Get16(d + at + 32);
        if (limit - at - kCentralSize < lengths) {
            walkFault = what + " is damaged: an entry of its central directory runs past the directory's end";
            break;
        }
        records.push_back(at);
        at += kCentralSize + lengths;
    }
    std::vector<ZipItem> items(records.size());
    threads = ThreadsFor(threads, records.size() / kEntriesPerThread);
    // Records are taken a run at a time, in order, by the next thread free; a thread that meets a
    // fault stops, every record before it having been taken, so the first fault is the least met.
    std::vector<std::exception_ptr> failures(threads);
    std::vector<size_t> failedAt(threads, SIZE_MAX);
    std::atomic<size_t> nextRun{0};
    auto read = [&](unsigned t) {
        for (size_t from; (from = nextRun.fetch_add(kEntriesPerRun)) < records.size();)
            for (size_t i = from; i < std::min(records.size(), from + kEntriesPerRun); ++i) {
                try {
                    items[i] = ReadEntry(d, records[i], base, directoryStart, what);
                } catch (...) {
                    failures[t] = std::current_exception();
                    failedAt[t] = i;
                    return;
                }
            }
    };
    RunOnThreads(threads, read);
    unsigned first = 0;
    for (unsigned t = 1; t < threads; ++t)
        if (failedAt[t] < failedAt[first]) first = t;
    if (failures[first]) std::rethrow_exception(failures[first]);
    if (!walkFault.empty()) Fail(walkFault);
    return items;
}

EntryReader::EntryReader(const uint8_t* archive, const ZipItem& item, const std::string& what)
    : in_(archive + item.dataOffset), item_(item), what_(what) {
    if (item.method == kMethodDeflated) {
        if (inflateInit2(&z_, -MAX_WBITS) != Z_OK) Fail("cannot start decompression (out of memory?)");
        inflating_ = true;
    }
}

EntryReader::~EntryReader() {
    if (inflating_) inflateEnd(&z_);
}

void EntryReader::Damaged(const std::string& why) const {
    Fail(what_ + " is damaged: entry " + item_.name + " " + why);
}

void EntryReader::Read(uint8_t* out, size_t n) {
    if (n > item_.size - produced_) Damaged("is read past its size");
    if (n == 0) return;  // an empty entry's buffer may be null, which memcpy may not be given
    if (!inflating_) {
        std::memcpy(out, in_ + produced_, n);
    } else {
        size_t done = 0;
        while (done < n) {
            if (ended_) Damaged("holds fewer bytes than its directory claims");
            if (z_.avail_in == 0 && consumed_ < item_.compressedSize) {
                size_t chunk = static_cast<size_t>(std::min<uint64_t>(item_.compressedSize - consumed_, kZlibChunk));
                z_.next_in = const_cast<Bytef*>(in_ + consumed_);
                z_.avail_in = static_cast<uInt>(chunk);
                consumed_ += chunk;
            }
            size_t want = std::min(n - done, kZlibChunk);
            z_.next_out = out + done;
            z_.avail_out = static_cast<uInt>(want);
            int rc = inflate(&z_, Z_NO_FLUSH);
            done += want - z_.avail_out;
            if (rc == Z_STREAM_END) {
                ended_ = true;
            } else if (rc == Z_BUF_ERROR && z_.avail_in == 0 && consumed_ >= item_.compressedSize) {
                Damaged("is cut short (its compressed data ends early)");
            } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
                Damaged("cannot be decompressed");
            }
        }
    }
    crc_ = Crc32(crc_, out, n);
    produced_ += n;
}

void EntryReader::Finish() {
    if (produced_ != item_.size) Damaged("was not read to its end");
    if (inflating_ && !ended_) {
        // The data must end exactly here: one more byte of room must stay unused.
        uint8_t spare;
        for (;;) {
            if (z_.avail_in == 0 && consumed_ < item_.compressedSize) {
                size_t chunk = static_cast<size_t>(std::min<uint64_t>(item_.compressedSize - consumed_, kZlibChunk));
                z_.next_in = const_cast<Bytef*>(in_ + consumed_);
                z_.avail_in = static_cast<uInt>(chunk);
                consumed_ += chunk;
            }
            z_.next_out = &spare;
            z_.avail_out = 1;
            int rc = inflate(&z_, Z_NO_FLUSH);
            if (z_.avail_out == 0) Damaged("holds more bytes than its directory claims");
            if (rc == Z_STREAM_END) break;
            if (rc == Z_BUF_ERROR && z_.avail_in == 0 && consumed_ >= item_.compressedSize)
                Damaged("is cut short (its compressed data ends early)");
            if (rc != Z_OK && rc != Z_BUF_ERROR) Damaged("cannot be decompressed");
        }
        ended_ = true;
    }
    if (crc_ != item_.crc) Damaged("fails its CRC check");
}

void ExtractEntry(const uint8_t* archive, const ZipItem& item, uint8_t* out, const std::string& what) {
    if (ExtractWhole(archive, item, out)) return;
    EntryReader reader(archive, item, what);
    reader.Read(out, static_cast<size_t>(item.size));
    reader.Finish();
}

}  // namespace quorvel
