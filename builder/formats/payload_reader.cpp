// The checked payload index reader and block inflater of payload_reader.h.
#include "formats/payload_reader.h"

#include <algorithm>

#include <zlib.h>

#include "formats/payload_writer.h"
#include "formats/zip_reader.h"
#include "io/failure.h"
#include "launcher/format.h"

namespace quorvel {

namespace {

// Turns an application payload held in memory into checked tables, then uses those tables to find
// and extract entries. ReadPayloadIndex checks the header, inflates the index through InflateIndex
// and copies its records into a PayloadIndex, stopping at the first inconsistency. FindPayloadName
// and ReadPayloadEntry use that result without repeating its range checks, so they need a
// PayloadIndex that ReadPayloadIndex returned, and ReadPayloadEntry also needs the same payload
// bytes. Header, block table, chunk table, dictionary and blocks are addressed from the start of
// the payload, while the jar, entry and hash tables and the name pool are addressed inside the
// inflated index.
const char* const kW = "the payload";

uint32_t W(const Bytes& b, size_t at) { return Read32(b, at, kW); }

// Fails unless [offset, offset + count * width) lies inside b (the payload or its index).
void Within(const Bytes& b, uint64_t offset, uint64_t count, uint64_t width, const std::string& what, const char* table,
            const char* in) {
    // The offset is tested first so that the subtraction cannot wrap, and dividing avoids a
    // product that could overflow. With 100 bytes, offset 92 and width 4, (100 - 92) / 4 = 2, so
    // two items pass and three fail. A count of zero passes even at the very end.
    if (offset > b.size() || count > (b.size() - offset) / width)
        Fail(what + " is damaged: its " + table + " lies outside the " + in);
}

// Inflates the index chunk of `packed` bytes at `at` into index[from, from + size): fails
// when it lies outside the payload, is not raw deflate, or gives another size.
void InflateIndexChunk(const Bytes& p, uint32_t at, uint32_t packed, Bytes& index, size_t from, size_t size,
                       const std::string& what, const std::string& chunk) {
    Within(p, at, packed, 1, what, chunk.c_str(), "payload");
    z_stream z{};
    // Negative window bits select raw deflate, which has no zlib header or checksum, so the
    // exact-size test below has to detect a bad stream.
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) Fail("cannot start decompression");
    z.next_in = const_cast<Bytef*>(p.data() + at);
    z.avail_in = packed;
    z.next_out = index.data() + from;
    z.avail_out = static_cast<uInt>(size);
    int rc = inflate(&z, Z_FINISH);
    // Both conditions matter: a stream that ends early leaves output space, and one that holds too
    // much fills the space without reaching its end.
    bool whole = rc == Z_STREAM_END && z.avail_out == 0;
    // The state is released before the result is judged, so the failure path does not leak it.
    inflateEnd(&z);
    if (!whole)
        Fail(what + " is damaged: its " + chunk + " does not inflate to its " + std::to_string(size) + " bytes");
}

// The whole index: its stream of `packed` bytes at `at` as one chunk (versions 2 and 3), or the
// chunks the chunk table gives (version 4), each checked to lie in that stream.
Bytes InflateIndex(const Bytes& p, uint32_t version, uint32_t at, uint32_t packed, uint32_t size,
                   const std::string& what) {
    Within(p, at, packed, 1, what, "index stream", "payload");
    // This comes before the allocation, so a tiny stream cannot make the reader reserve a huge
    // index.
    if (size / kDeflateMaxRatio > packed)
        Fail(what + " is damaged: its index of " + std::to_string(size) + " bytes cannot come from a stream of " +
             std::to_string(packed));
    Bytes index(size);
    // Only this version has the chunk words at 88 and 92; an older header may end before them.
    if (version != QV_PAYLOAD_VERSION) {
        InflateIndexChunk(p, at, packed, index, 0, size, what, "index stream");
        return index;
    }
    uint32_t chunkSize = W(p, 88), table = W(p, 92);
    // Clearing the lowest set bit leaves zero only for a power of two; zero itself is refused
    // separately because the next step divides by this value.
    if (chunkSize == 0 || (chunkSize & (chunkSize - 1)))
        Fail(what + " is damaged: its index chunk size is not a power of two");
    // Rounds up in 64 bits, so the addition cannot wrap. An index of 70000 bytes in chunks of
    // 32768 gives 3 chunks, the last one 4464 bytes long.
    uint64_t chunks = (uint64_t(size) + chunkSize - 1) / chunkSize;
    // One more offset than chunks, because each chunk ends where the next begins and the last
    // needs an end too.
    Within(p, table, chunks + 1, 4, what, "index chunk table", "payload");
    for (uint64_t c = 0; c < chunks; ++c) {
        uint32_t from = W(p, table + 4 * c), to = W(p, table + 4 * (c + 1));
        // Requiring to >= from also keeps the unsigned to - from below from wrapping.
        if (from < at || to < from || to > uint64_t(at) + packed)
            Fail(what + " is damaged: its index chunk " + std::to_string(c) + " lies outside its index stream");
        size_t start = static_cast<size_t>(c * chunkSize);
        InflateIndexChunk(p, from, to - from, index, start, std::min<size_t>(chunkSize, size - start), what,
                          "index chunk " + std::to_string(c));
    }
    return index;
}

}  // namespace

bool LooksLikePayload(const Bytes& data) { return data.size() >= 4 && Read32(data, 0, kW) == QV_PAYLOAD_MAGIC; }

PayloadIndex ReadPayloadIndex(const Bytes& p, const std::string& what) {
    // The version is not known yet, so the version 2 header size is the first bar; the version's
    // own minimum is applied once it has been read.
    if (p.size() < QV_PAYLOAD_HEADER_SIZE_2 || !LooksLikePayload(p)) Fail(what + " is not an application payload");
    uint32_t version = W(p, 4);
    if (version != QV_PAYLOAD_VERSION && version != QV_PAYLOAD_VERSION_3 && version != QV_PAYLOAD_VERSION_2)
        Fail(what + " has payload format version " + std::to_string(version) + "; this quorvel reads versions " +
             std::to_string(QV_PAYLOAD_VERSION_2) + " to " + std::to_string(QV_PAYLOAD_VERSION));
    uint32_t headerSize = W(p, 8);
    uint32_t least = version == QV_PAYLOAD_VERSION     ? QV_PAYLOAD_HEADER_SIZE
                     : version == QV_PAYLOAD_VERSION_3 ? QV_PAYLOAD_HEADER_SIZE_3
                                                       : QV_PAYLOAD_HEADER_SIZE_2;
    // A header longer than its version needs is accepted, as long as it fits in the payload.
    if (headerSize < least || headerSize > p.size()) Fail(what + " is damaged: bad header size");
    PayloadIndex x;
    x.version = version;
    // Version 2 has no dictionary words. Both fields then stay zero, which makes ReadPayloadEntry
    // inflate without a dictionary.
    if (version != QV_PAYLOAD_VERSION_2) {
        uint32_t dictionaryAt = W(p, 80), dictionarySize = W(p, 84);
        if (dictionarySize > QV_PAYLOAD_MAX_DICTIONARY)
            Fail(what + " is damaged: its dictionary is larger than " + std::to_string(QV_PAYLOAD_MAX_DICTIONARY) +
                 " bytes");
        Within(p, dictionaryAt, dictionarySize, 1, what, "dictionary", "payload");
        x.dictionaryAt = dictionaryAt;
        x.dictionarySize = dictionarySize;
    }
    x.blockSize = W(p, 12);
    x.dataSize = W(p, 16);
    x.blockCount = W(p, 20);
    uint32_t blockTable = W(p, 24), jarCount = W(p, 28), jarTable = W(p, 32), entryCount = W(p, 36),
             entryTable = W(p, 40), slots = W(p, 44), hashTable = W(p, 48), pool = W(p, 52), poolSize = W(p, 56),
             mainName = W(p, 60), mainLength = W(p, 64), indexAt = W(p, 68), indexPacked = W(p, 72),
             indexSize = W(p, 76);
    if (x.blockSize == 0 || (x.blockSize & (x.blockSize - 1)))
        Fail(what + " is damaged: its block size is not a power of two");
    // The count must be the data size divided by the block size, rounded up: 100000 bytes in
    // blocks of 32768 need exactly 4, and no data needs 0. Later code relies on this for b *
    // blockSize staying below dataSize in 32 bits.
    if (x.dataSize > QV_PAYLOAD_MAX_DATA_SIZE || x.blockCount != (uint64_t(x.dataSize) + x.blockSize - 1) / x.blockSize)
        Fail(what + " is damaged: its data size and block count disagree");
    // FindPayloadName uses slots - 1 as a bit mask, which covers the table only when the size is a
    // power of two.
    if (slots == 0 || (slots & (slots - 1))) Fail(what + " is damaged: its hash table size is not a power of two");
    Within(p, blockTable, uint64_t(x.blockCount) + 1, 4, what, "block table", "payload");
    const Bytes ix = InflateIndex(p, version, indexAt, indexPacked, indexSize, what);
    auto I = [&](size_t at) { return Read32(ix, at, "the payload index"); };
    Within(ix, jarTable, jarCount, 4 * QV_PAYLOAD_JAR_WORDS, what, "jar table", "index");
    Within(ix, entryTable, entryCount, 4 * QV_PAYLOAD_ENTRY_WORDS, what, "entry table", "index");
    Within(ix, hashTable, slots, 4, what, "hash table", "index");
    Within(ix, pool, poolSize, 1, what, "name pool", "index");
    // Usable only after the pool itself has been checked against the index, since this tests a
    // name against the pool's bounds alone.
    auto text = [&](uint32_t offset, uint32_t length, const char* of) {
        if (offset > poolSize || length > poolSize - offset)
            Fail(what + " is damaged: " + of + " lies outside the name pool");
        return std::string(ix.begin() + pool + offset, ix.begin() + pool + offset + length);
    };
    x.mainClass = mainLength ? text(mainName, mainLength, "the main class name") : std::string();
    for (uint32_t b = 0; b <= x.blockCount; ++b) x.blockOffsets.push_back(W(p, blockTable + 4 * size_t(b)));
    for (uint32_t b = 0; b < x.blockCount; ++b) {
        uint32_t length = std::min<uint32_t>(x.blockSize, x.dataSize - b * x.blockSize);
        // Order is tested first, so the subtraction cannot wrap. A block may not occupy more than
        // its uncompressed length, because one that does not shrink is stored at exactly that
        // length.
        if (x.blockOffsets[b] > x.blockOffsets[b + 1] || x.blockOffsets[b + 1] > p.size() ||
            x.blockOffsets[b + 1] - x.blockOffsets[b] > length)
            Fail(what + " is damaged: block " + std::to_string(b) + " lies outside the payload or is out of order");
        // So that no entry's size, which the data size bounds, is taken on trust: deflate cannot give
        // more than about 1032 bytes a byte, and a payload of a few bytes claims no gigabytes.
        uint32_t packed = x.blockOffsets[b + 1] - x.blockOffsets[b];
        // Equal lengths mark a stored block, to which the ratio does not apply. The extra byte
        // allows for the division rounding down.
        if (packed != length && length / kDeflateMaxRatio >= uint64_t(packed) + 1)
            Fail(what + " is damaged: block " + std::to_string(b) + " claims more bytes than its " +
                 std::to_string(packed) + " compressed bytes can give");
    }
    // The first block's offset is also the size of everything before it; without blocks the whole
    // payload counts.
    x.indexSize = x.blockCount ? x.blockOffsets[0] : p.size();
    x.indexStreamSize = indexPacked;
    x.inflatedIndexSize = indexSize;
    x.hashSlots = slots;
    for (uint32_t j = 0; j < jarCount; ++j) {
        size_t at = jarTable + 4 * QV_PAYLOAD_JAR_WORDS * size_t(j);
        PayloadIndex::Jar jar;
        jar.name = text(I(at), I(at + 4), "a jar name");
        jar.flags = I(at + 8);
        jar.manifest = I(at + 12);
        jar.first = I(at + 16);
        jar.count = I(at + 20);
        jar.versions = I(at + 24) | (uint64_t(I(at + 28)) << 32);
        // The manifest is either absent or one of the jar's own entries. With first 10 and count
        // 5, entry 14 is accepted and 15 is refused.
        if (jar.first > entryCount || jar.count > entryCount - jar.first ||
            (jar.manifest != QV_PAYLOAD_NONE && (jar.manifest < jar.first || jar.manifest - jar.first >= jar.count)))
            Fail(what + " is damaged: jar " + jar.name + " claims entries that are not there");
        x.jars.push_back(std::move(jar));
    }
    // The entry table was already found to fit in the index, so this reservation is bounded by
    // real data.
    x.entries.reserve(entryCount);
    for (uint32_t i = 0; i < entryCount; ++i) {
        size_t at = entryTable + 4 * QV_PAYLOAD_ENTRY_WORDS * size_t(i);
        PayloadIndex::Entry e;
        e.name = text(I(at), I(at + 4), "an entry name");
        e.jar = I(at + 8);
        e.flags = I(at + 12);
        e.offset = I(at + 16);
        e.length = I(at + 20);
        e.next = I(at + 24);
        // The jar number is tested first because the remaining conditions index x.jars with it.
        if (e.jar >= jarCount || i < x.jars[e.jar].first || i - x.jars[e.jar].first >= x.jars[e.jar].count)
            Fail(what + " is damaged: entry " + e.name + " is not inside its jar");
        if (e.offset > x.dataSize || e.length > x.dataSize - e.offset)
            Fail(what + " is damaged: entry " + e.name + " lies outside the data stream");
        // Each link must point to a higher entry number, so following a chain cannot loop and must
        // end.
        if (e.next != QV_PAYLOAD_NONE && (e.next <= i || e.next >= entryCount))
            Fail(what + " is damaged: entry " + e.name + " chains to an entry that does not follow it");
        x.entries.push_back(std::move(e));
    }
    for (uint32_t s = 0; s < slots; ++s) {
        uint32_t v = I(hashTable + 4 * size_t(s));
        // FindPayloadName indexes the entries with this value unchecked, so a bad one has to be
        // stopped here.
        if (v != QV_PAYLOAD_NONE && v >= entryCount)
            Fail(what + " is damaged: its hash table names an entry that is not there");
        x.hash.push_back(v);
    }
    return x;
}

// Starts at the slot given by the hash's low bits and steps forward, wrapping at the end, as
// MakeIndex does when it fills the table. With 8 slots, a hash of 15 starts at slot 7 and goes on
// to slot 0. An unused slot means the name is absent.
uint32_t FindPayloadName(const PayloadIndex& x, const std::string& name) {
    uint32_t mask = x.hashSlots - 1;
    uint32_t slot = PayloadHash(name.data(), name.size()) & mask;
    // The probe limit ends the search in a table that has no unused slot, where an absent name
    // would otherwise circle forever.
    for (uint32_t probes = 0; probes < x.hashSlots; ++probes, slot = (slot + 1) & mask) {
        uint32_t v = x.hash[slot];
        if (v == QV_PAYLOAD_NONE) break;
        if (x.entries[v].name == name) return v;
    }
    return QV_PAYLOAD_NONE;
}

Bytes ReadPayloadEntry(const Bytes& p, const PayloadIndex& x, uint32_t entry, const std::string& what) {
    // An entry number beyond the table throws std::out_of_range here instead of going through
    // Fail.
    const PayloadIndex::Entry& e = x.entries.at(entry);
    Bytes out(e.length);
    // One buffer serves every block; a payload with less data than one block needs only that much.
    Bytes block(std::min(x.blockSize, x.dataSize));
    uint64_t at = e.offset, end = uint64_t(e.offset) + e.length;
    // An empty entry skips the loop, so no block is touched and the result is empty.
    while (at < end) {
        uint32_t b = static_cast<uint32_t>(at / x.blockSize);
        uint32_t length = std::min<uint32_t>(x.blockSize, x.dataSize - b * x.blockSize);
        uint32_t packed = x.blockOffsets[b + 1] - x.blockOffsets[b];
        const uint8_t* in = p.data() + x.blockOffsets[b];
        if (packed == length) {
            std::copy(in, in + length, block.begin());
        } else {
            z_stream z{};
            if (inflateInit2(&z, -MAX_WBITS) != Z_OK) Fail("cannot start decompression");
            // Raw inflate accepts a dictionary right after initialisation; it must be in place
            // before the first byte, because matches in the block may refer back into it.
            if (x.dictionarySize) inflateSetDictionary(&z, p.data() + x.dictionaryAt, x.dictionarySize);
            z.next_in = const_cast<Bytef*>(in);
            z.avail_in = packed;
            z.next_out = block.data();
            z.avail_out = length;
            int rc = inflate(&z, Z_FINISH);
            bool whole = rc == Z_STREAM_END && z.avail_out == 0;
            inflateEnd(&z);
            if (!whole) Fail(what + " is damaged: block " + std::to_string(b) + " does not inflate to its size");
        }
        // With blocks of 32768, an entry at 30000 of 10000 bytes takes 2768 bytes from position
        // 30000 of block 0, then 7232 from the start of block 1.
        uint64_t from = at - uint64_t(b) * x.blockSize;
        uint64_t take = std::min<uint64_t>(length - from, end - at);
        std::copy(block.begin() + from, block.begin() + from + take, out.begin() + (at - e.offset));
        at += take;
    }
    return out;
}

}  // namespace quorvel
