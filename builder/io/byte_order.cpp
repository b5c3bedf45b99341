// Little-endian reads that are checked against the end of the bytes, and writes and appends.
#include "io/byte_order.h"

#include "io/failure.h"

namespace quorvel {

static void NeedBytes(const Bytes& b, size_t offset, size_t n, const char* what) {
    if (offset > b.size() || b.size() - offset < n) Fail(std::string(what) + ": damaged (truncated)");
}

uint16_t Read16(const Bytes& b, size_t o, const char* what) {
    NeedBytes(b, o, 2, what);
    return static_cast<uint16_t>(b[o] | (b[o + 1] << 8));
}
uint32_t Read32(const Bytes& b, size_t o, const char* what) {
    NeedBytes(b, o, 4, what);
    return uint32_t(b[o]) | (uint32_t(b[o + 1]) << 8) | (uint32_t(b[o + 2]) << 16) | (uint32_t(b[o + 3]) << 24);
}
uint64_t Read64(const Bytes& b, size_t o, const char* what) {
    return uint64_t(Read32(b, o, what)) | (uint64_t(Read32(b, o + 4, what)) << 32);
}
void Put16(Bytes& b, size_t o, uint16_t v) {
    b[o] = uint8_t(v);
    b[o + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t o, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[o + i] = uint8_t(v >> (8 * i));
}
void Append16(Bytes& b, uint16_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void Append32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void AppendBytes(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void PadTo(Bytes& b, size_t alignment) {
    while (b.size() % alignment) b.push_back(0);
}

}  // namespace quorvel
