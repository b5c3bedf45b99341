// Bytes in memory and their little-endian fields: reads that fail with "damaged" messages
// instead of reading past the end, and writes and appends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quorvel {

using Bytes = std::vector<uint8_t>;

// Little-endian reads that fail with "damaged" messages instead of reading past the end.
uint16_t Read16(const Bytes& b, size_t offset, const char* what);
uint32_t Read32(const Bytes& b, size_t offset, const char* what);
uint64_t Read64(const Bytes& b, size_t offset, const char* what);
void Put16(Bytes& b, size_t offset, uint16_t v);
void Put32(Bytes& b, size_t offset, uint32_t v);
void Append16(Bytes& b, uint16_t v);
void Append32(Bytes& b, uint32_t v);
void AppendBytes(Bytes& b, const Bytes& more);
void PadTo(Bytes& b, size_t alignment);

}  // namespace quorvel
