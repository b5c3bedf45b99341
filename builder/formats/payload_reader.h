// Reading the indexed payload back (for `inspect`): every offset and count of its index is
// checked against the payload's size before it is used, and entry data is inflated block by
// block, only for the blocks an entry spans.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/byte_order.h"

namespace quorvel {

struct PayloadIndex {
    struct Jar {
        std::string name;
        uint32_t flags = 0, manifest = 0, first = 0, count = 0;
        uint64_t versions = 0;
    };
    struct Entry {
        std::string name;
        uint32_t jar = 0, flags = 0, offset = 0, length = 0, next = 0;
    };
    uint32_t version = 0, blockSize = 0, dataSize = 0, blockCount = 0, hashSlots = 0;
    uint32_t dictionaryAt = 0, dictionarySize = 0;  // the blocks' preset dictionary in the payload
    size_t indexSize = 0;                           // bytes before the first block
    size_t indexStreamSize = 0;                     // of them, the compressed index
    size_t inflatedIndexSize = 0;                   // what the index stream inflates to
    std::string mainClass;
    std::vector<Jar> jars;
    std::vector<Entry> entries;
    std::vector<uint32_t> blockOffsets;  // blockCount + 1
    std::vector<uint32_t> hash;          // the hash table's slots
};

// True when the bytes start with the payload's magic.
bool LooksLikePayload(const Bytes& data);

// Reads and checks the index. Fails with `what` and the first inconsistency found: a table or
// name outside the payload or its index, an index stream that does not inflate to its size, a
// block table that is not in order, an entry outside the data
// stream or its jar, a chain that does not lead forward, a hash slot outside the entries.
PayloadIndex ReadPayloadIndex(const Bytes& payload, const std::string& what);

// Inflates the entry's bytes from the blocks it spans; fails when a block is damaged.
Bytes ReadPayloadEntry(const Bytes& payload, const PayloadIndex& index, uint32_t entry, const std::string& what);

// The entry index found for a name through the hash table (the first jar's), or QV_PAYLOAD_NONE.
uint32_t FindPayloadName(const PayloadIndex& index, const std::string& name);

}  // namespace quorvel
