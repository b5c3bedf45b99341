// Numbers and texts that more than one builder file needs, kept in one place: PE machine
// numbers, the Pack200 magic, the refusal of a signed launcher, and the payload kinds.
#pragma once

#include <cstdint>
#include <string>

#include "common.h"

namespace quorvel {

// IMAGE_FILE_HEADER.Machine of the two launcher architectures.
const uint16_t kMachineX86 = 0x014c;
const uint16_t kMachineX64 = 0x8664;

// The first bytes of a Pack200 archive.
const uint8_t kPack200Magic[4] = {0xCA, 0xFE, 0xD0, 0x0D};
inline bool IsPack200(const Bytes& data) {
    return data.size() >= 4 && data[0] == kPack200Magic[0] && data[1] == kPack200Magic[1] &&
           data[2] == kPack200Magic[2] && data[3] == kPack200Magic[3];
}

// Why a signed launcher cannot be wrapped, after the name of the file.
inline std::string SignedRefusal(const std::string& what) {
    return what + " is signed: a signature cannot survive wrapping; sign the wrapped executable instead";
}

// How the application is carried: the indexed payload, or the two archives of earlier builds.
const char* const kPayloadIndexed = "payload";
const char* const kPayloadArchives = "archives";
// The kind `quorvel build` writes when --payload is not given (a macro, for the help text).
#define QUORVEL_DEFAULT_PAYLOAD "payload"
const char* const kDefaultPayload = QUORVEL_DEFAULT_PAYLOAD;

}  // namespace quorvel
