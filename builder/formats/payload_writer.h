// The indexed application payload (resource PAYLOAD, laid out as launcher/format.h describes):
// the entries of every class path element, their bytes as one data stream cut into blocks that
// are deflated in parallel, and the index that finds a name without parsing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "formats/jar_entries.h"
#include "io/byte_order.h"

namespace quorvel {

struct PayloadSummary {
    size_t entries = 0, classes = 0, shadowedClasses = 0;
    uint64_t dataSize = 0;  // the uncompressed data stream
    size_t blocks = 0, storedBlocks = 0;
    size_t indexSize = 0;  // header, block table and the compressed index
    size_t ordered = 0;    // the entries laid out first, in the load order given
};

// Writes the payload of the class path with the main class (dotted; empty for none) that
// `mainClass` gives: it is called once, on the calling thread, once the first blocks compress, so
// that what the caller does to choose it is done meanwhile; a failure it throws ends the making
// and is thrown from here. The data
// stream holds first the entries that loadOrder names (entry names, as a recorded run loaded
// them; each the first of its name on the class path; names the class path lacks are passed
// over), in that order, then each jar's class files and then its other files, in groups that fit
// a block, smallest first within a group (launcher/format.h says why); `threads`
// workers (0: one per core) inflate the input and deflate the blocks, and the bytes written do
// not depend on their number. Memory: the compressed blocks and one block of work per thread
// (and an entry across blocks, of up to 1 MiB, held whole while its blocks compress), never the
// whole uncompressed stream. Fails, naming the JAR and entry, on damaged input.
// The payload comes in pieces: its index, then each compressed block, to be written one after
// the other (see Resource::more), so that it is never assembled in memory before it is written.
// With a sink, each block goes to it as soon as it and those before it are made, and is let go
// after: the sink is called for the blocks in order, one call at a time, from any worker, with
// the block's offset in the payload; a failure it throws ends the making and is thrown from here.
// The index (the payload's first bytes) comes back last, when the blocks' sizes are known.
struct PayloadPieces {
    Bytes index;
    std::vector<Bytes> blocks;  // none when they went to a sink
    size_t sunk = 0;            // the bytes of the blocks handed to the sink
    size_t Size() const;
    Bytes Joined() &&;  // the whole payload in one buffer
};
using PayloadSink = std::function<void(uint64_t offset, const Bytes& block)>;
PayloadPieces WritePayload(const ClassPath& classPath, const std::function<std::string()>& mainClass, unsigned threads,
                           uint32_t blockSize, PayloadSummary* summary, const PayloadSink& sink = {},
                           const std::vector<std::string>& loadOrder = {});

// FNV-1a over the bytes, the payload's name hash.
uint32_t PayloadHash(const char* bytes, size_t length);

}  // namespace quorvel
