// ZIP and gzip through minizip and zlib, entirely in memory.
#pragma once

#include <string>
#include <vector>

#include "common.h"

namespace quorvel {

struct ZipEntry {
  std::string name;  // as stored: UTF-8, '/' separators
  Bytes data;
};

// Reads every file entry of a ZIP or JAR (directory entries are skipped), in archive order,
// checking each entry's CRC. `what` names the archive in messages. Fails on anything that is not
// a readable ZIP.
std::vector<ZipEntry> ReadZip(const Bytes& zip, const std::string& what);

// True when the bytes start like a ZIP archive (a local file header).
bool LooksLikeZip(const Bytes& data);

// Writes a ZIP whose entries are all stored (method 0) with UTF-8 names (flag bit 11) and a fixed
// time stamp (1980-01-01 00:00), in the given order. With jarMarker the first entry carries the
// JAR marker extra field (0xCAFE, length 0). Identical input gives identical bytes.
Bytes WriteStoredZip(const std::vector<const ZipEntry*>& entries, bool jarMarker);

// A gzip stream of the bytes at zlib's default level: no name, no comment, no extra field,
// modification time 0, operating system "unknown" (255) so that every host writes the same bytes.
Bytes Gzip(const Bytes& data);
// Decompresses a whole gzip stream; fails with `what` when it is not one or is damaged.
Bytes Gunzip(const Bytes& data, const std::string& what);

}  // namespace quorvel
