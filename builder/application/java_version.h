// The oldest Java runtime the application accepts (--java), as the TARGET_VERSION resource holds
// it.
#pragma once

#include <cstdint>
#include <string>

#include "io/byte_order.h"

namespace quorvel {

// TARGET_VERSION: "1.8" or "17.0.1" becomes major<<24 | minor<<16 | micro<<8 followed by the
// display text and a NUL. Fails with usage on a malformed version.
uint32_t PackJavaVersion(const std::string& version);
Bytes TargetVersionResource(uint32_t packed, const std::string& displayText);
std::string PackedVersionText(uint32_t packed);

}  // namespace quorvel
