// The version resource (RT_VERSION): built from the user's texts, and read back for inspection.
#pragma once

#include <array>
#include <map>
#include <string>

#include "io/byte_order.h"

namespace quorvel {

struct VersionInfo {
    std::array<uint16_t, 4> fileVersion{1, 0, 0, 0};
    std::array<uint16_t, 4> productVersion{1, 0, 0, 0};
    std::map<std::string, std::string> strings;  // StringFileInfo of table 040904B0, UTF-8
};

// Parses "a", "a.b", "a.b.c" or "a.b.c.d" (each 0..65535, missing parts 0); fails with usage.
std::array<uint16_t, 4> ParseFourPartVersion(const std::string& text, const std::string& option);
std::string FourPartText(const std::array<uint16_t, 4>& v);

// Serialises a VS_VERSIONINFO block: VS_FIXEDFILEINFO at offset 40, one string table
// "040904B0" (U.S. English, Unicode) and the matching translation.
Bytes BuildVersionResource(const VersionInfo& info);

// Reads a VS_VERSIONINFO block; fails when it is damaged.
VersionInfo ParseVersionResource(const Bytes& data, const std::string& what);

}  // namespace quorvel
