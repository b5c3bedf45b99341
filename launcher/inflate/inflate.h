// Raw deflate (RFC 1951) decoding of the payload's blocks, inside the VM's process, for the
// loader: one Inflater per cache slot holds the preset dictionary, one block's compressed bytes
// and its output so far, and inflates a block on from where it stopped up to the bytes a read
// wants, as zlib's inflate with an output limit would, about twice as fast as the runtime's own
// zlib on class files (a 64-bit bit buffer refilled a word at a time, one table look-up for most
// codes, matches copied a word at a time). Pure: no system calls, no C runtime but memcpy and
// memset, the launcher's heap for the Inflater itself. The loader's natives (inflate_natives.cpp)
// are the only users; the host tests compare it with zlib on every kind of stream and the fuzz
// target feeds it damaged ones.
//
// Safe on any input: a stream that is not valid deflate data, refers before the dictionary's
// start, gives more than the block's length or ends before its end block is refused with an
// InflateResult naming why, and nothing is ever read or written outside the Inflater's buffers.
#pragma once

#include <stddef.h>
#include <stdint.h>

enum {
    INFLATE_MAX_DICTIONARY = 32768,  // deflate's window: a dictionary's useful bytes
    INFLATE_MAX_BLOCK = 256 * 1024,  // the largest block of any payload version
};

// What InflaterRun returns besides a count of bytes: the reasons a block cannot be inflated,
// one row each (the loader's natives give the texts in their exceptions).
#define INFLATE_RESULTS(ROW)                                                   \
    ROW(INFLATE_NEEDS_INPUT, "needs more compressed bytes")                    \
    ROW(INFLATE_BAD_BLOCK_TYPE, "invalid block type")                          \
    ROW(INFLATE_BAD_STORED_LENGTH, "invalid stored block lengths")             \
    ROW(INFLATE_BAD_CODE_LENGTHS, "invalid code lengths set")                  \
    ROW(INFLATE_BAD_LITERAL_CODE, "invalid literal/length code")               \
    ROW(INFLATE_BAD_DISTANCE_CODE, "invalid distance code")                    \
    ROW(INFLATE_DISTANCE_TOO_FAR, "invalid distance too far back")             \
    ROW(INFLATE_TOO_LONG, "more bytes than the block's length")                \
    ROW(INFLATE_ENDS_EARLY, "the compressed bytes end before the stream does") \
    ROW(INFLATE_TOO_MUCH_INPUT, "more compressed bytes than a block can have") \
    ROW(INFLATE_UNAVAILABLE, "no inflater")                                    \
    ROW(INFLATE_FINISHED, "the stream ended before the block's length")

enum InflateResult {
#define INFLATE_RESULT_ENUM(name, text) name,
    INFLATE_OK = 0,
    INFLATE_FIRST_ERROR = -100,
    INFLATE_RESULTS(INFLATE_RESULT_ENUM) INFLATE_LAST_ERROR
#undef INFLATE_RESULT_ENUM
};

struct Inflater;

// A new Inflater for blocks of at most maxBlock bytes (up to INFLATE_MAX_BLOCK), each inflated
// against a dictionary of dictionaryLength bytes (up to INFLATE_MAX_DICTIONARY; 0 for none),
// which the caller writes at InflaterDictionary before the first block. Returns null when a
// size is out of range or the heap refuses.
Inflater* InflaterCreate(size_t dictionaryLength, size_t maxBlock);
uint8_t* InflaterDictionary(Inflater* inflater);
void InflaterDestroy(Inflater* inflater);  // null is ignored

// Begins a block whose stream must inflate to exactly length bytes: no input yet, nothing out.
// Returns 0, or INFLATE_TOO_LONG when length is above the Inflater's maxBlock.
int InflaterBegin(Inflater* inflater, size_t length);

// Where the block's next count compressed bytes are to be written, or null when the block's
// bytes would pass what an Inflater holds (its maxBlock and 4 KiB: a deflated block is shorter
// than its length); InflaterInputAdded then says they are there, last when they are its final
// ones. The caller writes them in place, so that they are copied once.
uint8_t* InflaterInputRoom(Inflater* inflater, size_t count);
void InflaterInputAdded(Inflater* inflater, size_t count, int last);

// Inflates on until at least target bytes of the block are out (a match may run a little past
// it, never past the block's length) and returns how many are out, or INFLATE_NEEDS_INPUT when
// it needs more of the compressed bytes first (what it could decode is kept), or another
// InflateResult. INFLATE_FINISHED when the stream ends before target; INFLATE_TOO_LONG when it
// would give more than the block's length.
long InflaterRun(Inflater* inflater, size_t target);

// The block's bytes out so far, and how many, valid until the next Begin.
const uint8_t* InflaterOutput(const Inflater* inflater);
size_t InflaterOutputLength(const Inflater* inflater);

// The text of an InflateResult, or "" for one that is not.
const char* InflateResultText(long result);
