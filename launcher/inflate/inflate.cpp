// Raw deflate decoding for the loader's blocks (see inflate.h).
#include "inflate/inflate.h"

#include <string.h>

#include "text.h"

namespace {

// Table look-up widths: most literal/length codes of class files are 11 bits or shorter and
// most distance codes 8, so one look-up decodes them; longer ones go through a second table.
// The sizes are the largest a complete code of these widths can need (zlib's "enough").
enum {
    LITLEN_BITS = 11,
    DISTANCE_BITS = 8,
    LITLEN_TABLE = 2342,
    DISTANCE_TABLE = 402,
    MAX_CODE_BITS = 15,
    // Room beyond the output's end for the word-wide copies, and zeros beyond the input's for
    // the refills, which read a word at a time: once a block's last bytes are given, a damaged
    // stream may read on past them for up to a dynamic header before it is found out.
    OUTPUT_SLACK = 64,
    INPUT_SLACK = 512,
    // The most compressed bytes a symbol (with its extra bits and distance) or a dynamic
    // block's header can need: the fast loop runs only while that much is there or the block's
    // last bytes are given.
    SYMBOL_BYTES = 16,
    HEADER_BYTES = 320,
};

// A table entry: bits 0-3 the code bits it consumes, 4-7 its kind, 8-15 extra bits, 16-31 the
// literal, base or subtable offset.
enum EntryKind {
    KIND_LITERAL = 0,
    KIND_LENGTH = 1,
    KIND_END = 2,
    KIND_SUBTABLE = 3,
    KIND_INVALID = 4,
};

inline uint32_t Entry(uint32_t kind, uint32_t bits, uint32_t extra, uint32_t value) {
    return bits | kind << 4 | extra << 8 | value << 16;
}
inline uint32_t EntryBits(uint32_t e) { return e & 15; }
inline uint32_t EntryKindOf(uint32_t e) { return e >> 4 & 15; }
inline uint32_t EntryExtra(uint32_t e) { return e >> 8 & 255; }
inline uint32_t EntryValue(uint32_t e) { return e >> 16; }

const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                  2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistanceBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives its code length code's lengths.
const uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

enum Mode { MODE_HEADER, MODE_STORED, MODE_CODES, MODE_DONE };

}  // namespace

struct Inflater {
    uint8_t* window;  // the dictionary's bytes, then the block's output
    size_t dictionaryLength;
    size_t maxBlock;
    size_t length;  // this block's
    size_t out;     // bytes of the block out
    uint8_t* input;
    size_t inputCapacity;
    size_t inputLength;
    size_t inputAt;  // the next byte for the bit buffer
    int last;        // the block's last compressed bytes are given
    uint64_t bits;   // the next bitCount bits of the stream, lowest first
    unsigned bitCount;
    Mode mode;
    int finalBlock;     // the deflate block being decoded is the stream's last
    size_t storedLeft;  // of a stored deflate block
    uint32_t litlen[LITLEN_TABLE];
    uint32_t distance[DISTANCE_TABLE];
};

namespace {

inline uint64_t LoadWord(const uint8_t* p) {
    uint64_t w;
    memcpy(&w, p, 8);
    return w;  // the hosts and targets are little-endian
}

// Fills the bit buffer to at least 56 bits from the input; the caller has made sure that eight
// bytes can be read at inputAt (real ones, or the zeros of the slack once the last are given).
inline void Refill(Inflater* z) {
    z->bits |= LoadWord(z->input + z->inputAt) << z->bitCount;
    z->inputAt += (63 - z->bitCount) >> 3;
    z->bitCount |= 56;
}

inline void Drop(Inflater* z, unsigned n) {
    z->bits >>= n;
    z->bitCount -= n;
}

// Input bytes there beyond those in the bit buffer.
inline size_t Buffered(const Inflater* z) { return z->inputAt < z->inputLength ? z->inputLength - z->inputAt : 0; }

// Whether the bits decoded so far came from given bytes, not from the zeros past them.
inline int WithinInput(const Inflater* z) { return z->inputAt * 8 - z->bitCount <= z->inputLength * 8; }

// What a literal/length symbol means: a literal, the end block, a length, or (286, 287) none.
uint32_t LitlenMeaning(unsigned symbol, unsigned bits) {
    if (symbol < 256) return Entry(KIND_LITERAL, bits, 0, symbol);
    if (symbol == 256) return Entry(KIND_END, bits, 0, 0);
    if (symbol < 286) return Entry(KIND_LENGTH, bits, kLengthExtra[symbol - 257], kLengthBase[symbol - 257]);
    return Entry(KIND_INVALID, bits, 0, 0);
}

uint32_t DistanceMeaning(unsigned symbol, unsigned bits) {
    if (symbol < 30) return Entry(KIND_LENGTH, bits, kDistanceExtra[symbol], kDistanceBase[symbol]);
    return Entry(KIND_INVALID, bits, 0, 0);
}

// The next code of len bits after the current one, both bit-reversed (the stream sends codes
// high bit first): add one at the code's highest bit, carrying downwards.
inline unsigned NextReversed(unsigned reversed, unsigned len) {
    unsigned bit = 1u << (len - 1);
    while (reversed & bit) bit >>= 1;
    return bit ? (reversed & (bit - 1)) + bit : 0;
}

// Builds the look-up table of a canonical code from its symbols' lengths: entries for codes of
// up to rootBits bits in the first 2^rootBits, second-level tables after them for longer ones.
// Returns 0, or -1 when the lengths are over-subscribed, or incomplete where deflate does not
// allow it (allowSingle: a single code of one bit, which zlib takes too for literal/length and
// distance codes). Every entry not reached by a code is KIND_INVALID. Meaning gives a symbol's
// entry (inlined: this runs for every dynamic block a read begins).
template <uint32_t (*Meaning)(unsigned, unsigned)>
int BuildTable(uint32_t* table, unsigned tableSize, unsigned rootBits, const uint8_t* lengths, unsigned count,
               int allowSingle) {
    unsigned perLength[MAX_CODE_BITS + 1] = {0};
    for (unsigned s = 0; s < count; s++) perLength[lengths[s]]++;
    perLength[0] = 0;
    int left = 1;
    unsigned codes = 0;
    for (unsigned len = 1; len <= MAX_CODE_BITS; len++) {
        left = (left << 1) - (int)perLength[len];
        if (left < 0) return -1;
        codes += perLength[len];
    }
    const unsigned rootSize = 1u << rootBits;
    if (left > 0) {
        if (!allowSingle || codes > 1 || (codes == 1 && perLength[1] != 1)) return -1;
        // No code, or one of one bit: every entry but that code's is invalid.
        for (unsigned i = 0; i < rootSize; i++) table[i] = Entry(KIND_INVALID, 1, 0, 0);
        for (unsigned s = 0; s < count; s++) {
            if (lengths[s]) {
                for (unsigned at = 0; at < rootSize; at += 2) table[at] = Meaning(s, 1);
            }
        }
        return 0;
    }

    // The symbols sorted by code length, then by value: the canonical order.
    unsigned offsets[MAX_CODE_BITS + 2];
    offsets[1] = 0;
    for (unsigned len = 1; len <= MAX_CODE_BITS; len++) offsets[len + 1] = offsets[len] + perLength[len];
    uint16_t sorted[288];
    for (unsigned s = 0; s < count; s++) {
        if (lengths[s]) sorted[offsets[lengths[s]]++] = (uint16_t)s;
    }

    // Codes of up to rootBits bits: each written once into a table as wide as its length, which
    // is then doubled for the next length. A complete code reaches every entry this way, and the
    // entries that are prefixes of longer codes get their subtables' pointers below.
    unsigned reversed = 0;
    unsigned i = 0;
    for (unsigned len = 1; len <= rootBits; len++) {
        for (unsigned n = perLength[len]; n; n--) {
            table[reversed] = Meaning(sorted[i++], len);
            reversed = NextReversed(reversed, len);
        }
        if (len < rootBits) memcpy(table + (1u << len), table, (sizeof *table) << len);
    }

    // Longer codes, through subtables.
    unsigned used = rootSize;  // entries taken, the root table's and the subtables'
    unsigned subLow = ~0u;     // the root index of the current subtable
    unsigned subStart = 0, subBits = 0;
    unsigned remaining[MAX_CODE_BITS + 1];
    for (unsigned l = 0; l <= MAX_CODE_BITS; l++) remaining[l] = l > rootBits ? perLength[l] : 0;
    unsigned len = rootBits + 1;
    for (; i < codes; i++) {
        while (remaining[len] == 0) len++;
        remaining[len]--;
        unsigned low = reversed & (rootSize - 1);
        if (low != subLow) {
            // A new subtable, as wide as the longest codes sharing this root index need: widen
            // while the codes of the next length would not fill it.
            subBits = len - rootBits;
            int room = 1 << subBits;
            for (unsigned l = len; l < MAX_CODE_BITS; l++) {
                room -= (int)remaining[l] + (l == len ? 1 : 0);
                if (room <= 0) break;
                subBits++;
                room <<= 1;
            }
            subStart = used;
            used += 1u << subBits;
            if (used > tableSize) return -1;
            table[low] = Entry(KIND_SUBTABLE, rootBits, subBits, subStart);
            subLow = low;
        }
        uint32_t e = Meaning(sorted[i], len - rootBits);
        unsigned step = 1u << (len - rootBits);
        for (unsigned at = reversed >> rootBits; at < (1u << subBits); at += step) table[subStart + at] = e;
        reversed = NextReversed(reversed, len);
    }
    return 0;
}

uint32_t CodeLengthMeaning(unsigned symbol, unsigned bits) { return Entry(KIND_LITERAL, bits, 0, symbol); }

// Takes n (at most 32) bits, refilling first when the buffer has fewer; the caller made sure
// eight bytes can be read.
inline uint32_t TakeBits(Inflater* z, unsigned n) {
    if (z->bitCount < n) Refill(z);
    uint32_t v = (uint32_t)(z->bits & ((1ull << n) - 1));
    Drop(z, n);
    return v;
}

// The tables of a fixed-code block.
void FixedTables(Inflater* z) {
    uint8_t lengths[288 + 32];
    unsigned s = 0;
    for (; s < 144; s++) lengths[s] = 8;
    for (; s < 256; s++) lengths[s] = 9;
    for (; s < 280; s++) lengths[s] = 7;
    for (; s < 288; s++) lengths[s] = 8;
    for (; s < 288 + 32; s++) lengths[s] = 5;
    BuildTable<LitlenMeaning>(z->litlen, LITLEN_TABLE, LITLEN_BITS, lengths, 288, 0);
    BuildTable<DistanceMeaning>(z->distance, DISTANCE_TABLE, DISTANCE_BITS, lengths + 288, 32, 1);
}

// Reads a dynamic block's code lengths and builds its tables. The caller made sure
// HEADER_BYTES can be read. Returns 0 or an InflateResult.
int DynamicTables(Inflater* z) {
    Refill(z);
    unsigned litlenCount = TakeBits(z, 5) + 257;
    unsigned distanceCount = TakeBits(z, 5) + 1;
    unsigned lengthCodes = TakeBits(z, 4) + 4;
    if (litlenCount > 286 || distanceCount > 30) return INFLATE_BAD_CODE_LENGTHS;
    uint8_t codeLengths[19] = {0};
    for (unsigned i = 0; i < lengthCodes; i++) codeLengths[kCodeLengthOrder[i]] = (uint8_t)TakeBits(z, 3);
    uint32_t lengthTable[128];  // a 7-bit root holds every code of up to 7 bits
    if (BuildTable<CodeLengthMeaning>(lengthTable, 128, 7, codeLengths, 19, 0) != 0) {
        return INFLATE_BAD_CODE_LENGTHS;
    }
    uint8_t lengths[286 + 30];
    unsigned total = litlenCount + distanceCount;
    for (unsigned i = 0; i < total;) {
        if (z->bitCount < 7 + 7) Refill(z);
        uint32_t e = lengthTable[z->bits & 127];
        if (EntryKindOf(e) != KIND_LITERAL) return INFLATE_BAD_CODE_LENGTHS;
        Drop(z, EntryBits(e));
        unsigned symbol = EntryValue(e);
        if (symbol < 16) {
            lengths[i++] = (uint8_t)symbol;
            continue;
        }
        unsigned repeat;
        uint8_t value = 0;
        if (symbol == 16) {
            if (i == 0) return INFLATE_BAD_CODE_LENGTHS;
            value = lengths[i - 1];
            repeat = 3 + TakeBits(z, 2);
        } else if (symbol == 17) {
            repeat = 3 + TakeBits(z, 3);
        } else {
            repeat = 11 + TakeBits(z, 7);
        }
        if (i + repeat > total) return INFLATE_BAD_CODE_LENGTHS;
        while (repeat--) lengths[i++] = value;
    }
    if (lengths[256] == 0) return INFLATE_BAD_CODE_LENGTHS;  // no end code
    if (BuildTable<LitlenMeaning>(z->litlen, LITLEN_TABLE, LITLEN_BITS, lengths, litlenCount, 1) != 0) {
        return INFLATE_BAD_CODE_LENGTHS;
    }
    if (BuildTable<DistanceMeaning>(z->distance, DISTANCE_TABLE, DISTANCE_BITS, lengths + litlenCount, distanceCount,
                                    1) != 0) {
        return INFLATE_BAD_CODE_LENGTHS;
    }
    return 0;
}

// Reads a deflate block's header, and its tables or stored length. Returns 0 or an
// InflateResult; INFLATE_NEEDS_INPUT with nothing taken when too few bytes are there yet.
int BlockHeader(Inflater* z) {
    if (!z->last && Buffered(z) < HEADER_BYTES) return INFLATE_NEEDS_INPUT;
    Refill(z);
    z->finalBlock = (int)TakeBits(z, 1);
    unsigned type = TakeBits(z, 2);
    int failed = 0;
    switch (type) {
        case 0: {
            // Stored: to the next byte, then LEN and NLEN from the bytes themselves.
            Drop(z, z->bitCount & 7);
            z->inputAt -= z->bitCount >> 3;
            z->bits = 0;
            z->bitCount = 0;
            if (z->inputAt > z->inputLength) return INFLATE_ENDS_EARLY;
            if (Buffered(z) < 4) return z->last ? INFLATE_ENDS_EARLY : INFLATE_NEEDS_INPUT;
            const uint8_t* p = z->input + z->inputAt;
            unsigned len = p[0] | p[1] << 8, nlen = p[2] | p[3] << 8;
            if ((len ^ 0xFFFF) != nlen) return INFLATE_BAD_STORED_LENGTH;
            z->inputAt += 4;
            z->storedLeft = len;
            z->mode = MODE_STORED;
            return 0;
        }
        case 1:
            FixedTables(z);
            break;
        case 2:
            failed = DynamicTables(z);
            break;
        default:
            return INFLATE_BAD_BLOCK_TYPE;
    }
    if (failed) return failed;
    if (!WithinInput(z)) return INFLATE_ENDS_EARLY;
    z->mode = MODE_CODES;
    return 0;
}

// Copies a match of length bytes from distance back; the output has OUTPUT_SLACK bytes of room
// past the block's end, so words may be written past the match's end.
inline void CopyMatch(uint8_t* at, size_t distance, size_t length) {
    const uint8_t* from = at - distance;
    uint8_t* end = at + length;
    if (distance >= 8) {
        // Four words whatever the length (at least 3, so they end within the slack), then on a
        // word at a time: most matches of class files are shorter than 32 bytes.
        uint64_t w;
        memcpy(&w, from, 8);
        memcpy(at, &w, 8);
        memcpy(&w, from + 8, 8);
        memcpy(at + 8, &w, 8);
        memcpy(&w, from + 16, 8);
        memcpy(at + 16, &w, 8);
        memcpy(&w, from + 24, 8);
        memcpy(at + 24, &w, 8);
        at += 32;
        from += 32;
        while (at < end) {
            memcpy(&w, from, 8);
            memcpy(at, &w, 8);
            at += 8;
            from += 8;
        }
    } else if (distance == 1) {
        memset(at, *from, length);
    } else {
        while (at < end) *at++ = *from++;
    }
}

// Decodes codes of a compressed block until target bytes are out, the block ends or the input
// runs short. Returns 0 or an InflateResult. The loop keeps the bit buffer and the positions
// in locals: the output's byte stores could alias the record's fields, which would otherwise be
// read again after each.
int DecodeCodes(Inflater* z, size_t target) {
    uint8_t* const base = z->window + z->dictionaryLength;
    uint8_t* out = base + z->out;
    uint8_t* const stop = base + target;
    uint8_t* const end = base + z->length;
    const uint8_t* const lowest = z->window;  // a distance may reach back into the dictionary
    const uint8_t* in = z->input + z->inputAt;
    const uint8_t* const inputEnd = z->input + z->inputLength;
    // Past this the input may be short of a whole symbol: decode only while the block's last
    // bytes are given, and then never more than a word past them.
    // (A block's codes come after its header, for which a reader waits for HEADER_BYTES, so
    // fewer than SYMBOL_BYTES are never all there is before the last bytes: asked for more.)
    if (!z->last && z->inputLength < (size_t)SYMBOL_BYTES) return INFLATE_NEEDS_INPUT;
    const uint8_t* const inputSafe = z->last ? inputEnd + 8 : inputEnd - SYMBOL_BYTES;
    const uint32_t* const litlen = z->litlen;
    const uint32_t* const distances = z->distance;
    uint64_t bits = z->bits;
    unsigned bitCount = z->bitCount;
    int result = 0;
#define REFILL()                          \
    do {                                  \
        bits |= LoadWord(in) << bitCount; \
        in += (63 - bitCount) >> 3;       \
        bitCount |= 56;                   \
    } while (0)
#define DROP(n)            \
    do {                   \
        unsigned n_ = (n); \
        bits >>= n_;       \
        bitCount -= n_;    \
    } while (0)
    // A root entry that points to a second-level table becomes that table's entry for the
    // bits after the root's.
#define SECOND_LEVEL(entry, table, rootBits)                                             \
    do {                                                                                 \
        if (EntryKindOf(entry) == KIND_SUBTABLE) {                                       \
            DROP(rootBits);                                                              \
            entry = table[EntryValue(entry) + (bits & ((1u << EntryExtra(entry)) - 1))]; \
        }                                                                                \
    } while (0)
    // After literals the next symbol's entry is looked up at once, before the refill, so that
    // the load overlaps the stores (at least 11 bits are left, all a root entry needs); after a
    // match it is looked up once the buffer is refilled.
    uint32_t e = 0;
    int looked = 0;
    while (out < stop) {
        if (in > inputSafe) {
            result = z->last ? INFLATE_ENDS_EARLY : INFLATE_NEEDS_INPUT;
            break;
        }
        REFILL();
        if (!looked) e = litlen[bits & ((1u << LITLEN_BITS) - 1)];
        looked = 0;
        SECOND_LEVEL(e, litlen, LITLEN_BITS);
        DROP(EntryBits(e));
        unsigned kind = EntryKindOf(e);
        if (kind == KIND_LITERAL) {
            *out++ = (uint8_t)EntryValue(e);
            // Two more literals from the same refill: 56 bits held, at most 15 used by each
            // (the loop's test keeps out below stop, which the block's length bounds).
            e = litlen[bits & ((1u << LITLEN_BITS) - 1)];
            if (EntryKindOf(e) == KIND_LITERAL && out < stop) {
                DROP(EntryBits(e));
                *out++ = (uint8_t)EntryValue(e);
                e = litlen[bits & ((1u << LITLEN_BITS) - 1)];
                if (EntryKindOf(e) == KIND_LITERAL && out < stop) {
                    DROP(EntryBits(e));
                    *out++ = (uint8_t)EntryValue(e);
                    e = litlen[bits & ((1u << LITLEN_BITS) - 1)];
                }
            }
            looked = 1;
            continue;
        }
        if (kind == KIND_END) {
            z->mode = z->finalBlock ? MODE_DONE : MODE_HEADER;
            break;
        }
        if (kind != KIND_LENGTH) {
            result = INFLATE_BAD_LITERAL_CODE;
            break;
        }
        size_t length = EntryValue(e) + (size_t)(bits & ((1u << EntryExtra(e)) - 1));
        DROP(EntryExtra(e));
        // At most 15 + 5 bits taken of the 56: the distance's 15 + 13 are there.
        uint32_t d = distances[bits & ((1u << DISTANCE_BITS) - 1)];
        SECOND_LEVEL(d, distances, DISTANCE_BITS);
        DROP(EntryBits(d));
        if (EntryKindOf(d) != KIND_LENGTH) {
            result = INFLATE_BAD_DISTANCE_CODE;
            break;
        }
        size_t distance = EntryValue(d) + (size_t)(bits & ((1u << EntryExtra(d)) - 1));
        DROP(EntryExtra(d));
        if (distance > (size_t)(out - lowest)) {
            result = INFLATE_DISTANCE_TOO_FAR;
            break;
        }
        if (length > (size_t)(end - out)) {
            result = INFLATE_TOO_LONG;
            break;
        }
        CopyMatch(out, distance, length);
        out += length;
    }
#undef REFILL
#undef DROP
#undef SECOND_LEVEL
    z->bits = bits;
    z->bitCount = bitCount;
    z->inputAt = (size_t)(in - z->input);
    z->out = (size_t)(out - base);
    return result;
}

// Copies what there is of a stored block, up to target bytes out. Returns 0 or an InflateResult.
int CopyStored(Inflater* z, size_t target) {
    while (z->storedLeft && z->out < target) {
        size_t n = z->storedLeft;
        if (n > Buffered(z)) n = Buffered(z);
        if (n == 0) return z->last ? INFLATE_ENDS_EARLY : INFLATE_NEEDS_INPUT;
        if (n > z->length - z->out) return INFLATE_TOO_LONG;
        memcpy(z->window + z->dictionaryLength + z->out, z->input + z->inputAt, n);
        z->inputAt += n;
        z->out += n;
        z->storedLeft -= n;
    }
    if (z->storedLeft == 0) z->mode = z->finalBlock ? MODE_DONE : MODE_HEADER;
    return 0;
}

}  // namespace

Inflater* InflaterCreate(size_t dictionaryLength, size_t maxBlock) {
    if (maxBlock == 0 || maxBlock > INFLATE_MAX_BLOCK || dictionaryLength > INFLATE_MAX_DICTIONARY) return nullptr;
    Inflater* z = (Inflater*)MemAlloc(sizeof(Inflater));
    if (!z) return nullptr;
    z->inputCapacity = maxBlock + 4096;
    z->window = (uint8_t*)MemAlloc(dictionaryLength + maxBlock + OUTPUT_SLACK);
    z->input = (uint8_t*)MemAlloc(z->inputCapacity + INPUT_SLACK);
    if (!z->window || !z->input) {
        InflaterDestroy(z);
        return nullptr;
    }
    z->dictionaryLength = dictionaryLength;
    z->maxBlock = maxBlock;
    z->mode = MODE_DONE;
    return z;
}

uint8_t* InflaterDictionary(Inflater* z) { return z->window; }

void InflaterDestroy(Inflater* z) {
    if (!z) return;
    MemFree(z->window);
    MemFree(z->input);
    MemFree(z);
}

int InflaterBegin(Inflater* z, size_t length) {
    z->mode = MODE_DONE;
    if (length > z->maxBlock) return INFLATE_TOO_LONG;
    z->length = length;
    z->out = 0;
    z->inputLength = z->inputAt = 0;
    z->last = 0;
    z->bits = 0;
    z->bitCount = 0;
    z->finalBlock = 0;
    z->storedLeft = 0;
    z->mode = MODE_HEADER;
    return 0;
}

uint8_t* InflaterInputRoom(Inflater* z, size_t count) {
    if (count > z->inputCapacity - z->inputLength) return nullptr;
    return z->input + z->inputLength;
}

void InflaterInputAdded(Inflater* z, size_t count, int last) {
    if (count > z->inputCapacity - z->inputLength) count = z->inputCapacity - z->inputLength;
    z->inputLength += count;
    // Once the last bytes are there the refills may read past them: zeros, never stale bytes
    // of an earlier block. Before, they keep a header's or a symbol's bytes short of the end.
    if (last) memset(z->input + z->inputLength, 0, INPUT_SLACK);
    z->last = last;
}

long InflaterRun(Inflater* z, size_t target) {
    if (target > z->length) target = z->length;
    while (z->out < target) {
        int result = 0;
        switch (z->mode) {
            case MODE_HEADER:
                result = BlockHeader(z);
                break;
            case MODE_STORED:
                result = CopyStored(z, target);
                break;
            case MODE_CODES:
                result = DecodeCodes(z, target);
                if (!result && !WithinInput(z)) result = INFLATE_ENDS_EARLY;
                break;
            case MODE_DONE:
                return INFLATE_FINISHED;
        }
        if (result) return result;
    }
    return (long)z->out;
}

const uint8_t* InflaterOutput(const Inflater* z) { return z->window + z->dictionaryLength; }

size_t InflaterOutputLength(const Inflater* z) { return z->out; }

const char* InflateResultText(long result) {
    static const char* const texts[] = {
#define INFLATE_RESULT_TEXT(name, text) text,
        INFLATE_RESULTS(INFLATE_RESULT_TEXT)
#undef INFLATE_RESULT_TEXT
    };
    long at = result - INFLATE_FIRST_ERROR - 1;
    if (at < 0 || at >= (long)(sizeof(texts) / sizeof(texts[0]))) return "";
    return texts[at];
}
