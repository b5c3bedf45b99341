// The files of the two archives of earlier versions: stored ZIPs (written through minizip) in
// gzip streams (through zlib), and their listing without holding what they inflate to.
#pragma once

#include <string>
#include <vector>

#include "io/byte_order.h"

namespace quorvel {

// The first bytes of a Pack200 archive.
const uint8_t kPack200Magic[4] = {0xCA, 0xFE, 0xD0, 0x0D};
inline bool IsPack200(const Bytes& data) {
    return data.size() >= 4 && data[0] == kPack200Magic[0] && data[1] == kPack200Magic[1] &&
           data[2] == kPack200Magic[2] && data[3] == kPack200Magic[3];
}

struct ZipEntry {
    std::string name;  // as stored: UTF-8, '/' separators
    Bytes data;
};

// What a gzip-compressed archive holds, read as a stream: nothing it inflates to is kept except
// the manifest, so memory stays bounded whatever the archive claims.
struct ArchiveListing {
    bool pack200 = false;    // a Pack200 archive rather than a ZIP
    bool listed = false;     // a ZIP whose local headers could be walked to the end
    size_t files = 0;        // file entries (no directories), the manifest included
    uint64_t fileBytes = 0;  // their sizes
    uint64_t inflated = 0;   // the whole inflated archive
    bool hasManifest = false;
    std::string manifest;  // META-INF/MANIFEST.MF, when present (at most 1 MiB)
};
// Lists the gzip stream's archive; fails with `what` when it is not gzip, is damaged, or
// inflates to more than kMaxListedArchive bytes.
ArchiveListing ListGzipArchive(const Bytes& gz, const std::string& what);
const uint64_t kMaxListedArchive = uint64_t(16) << 30;

// Writes a ZIP whose entries are all stored (method 0) with UTF-8 names (flag bit 11) and a fixed
// time stamp (1980-01-01 00:00), in the given order. With jarMarker the first entry carries the
// JAR marker extra field (0xCAFE, length 0). Identical input gives identical bytes.
Bytes WriteStoredZip(const std::vector<const ZipEntry*>& entries, bool jarMarker);

// A gzip stream of the bytes at zlib's default level: no name, no comment, no extra field,
// modification time 0, operating system "unknown" (255) so that every host writes the same bytes.
Bytes Gzip(const Bytes& data);

}  // namespace quorvel
