#include "zip_archive.h"

#include <algorithm>
#include <cstring>

#include <unzip.h>
#include <zip.h>
#include <zlib.h>

namespace quorvel {

namespace {

// One in-memory file for minizip's I/O interface: reads from `source` or writes into `sink`.
struct MemoryFile {
  const Bytes* source = nullptr;
  Bytes* sink = nullptr;
  uint64_t position = 0;
};

size_t MemorySize(const MemoryFile* f) { return f->sink ? f->sink->size() : f->source->size(); }

// minizip passes the `opaque` pointer in and treats the result as its stream, so the MemoryFile is
// itself the stream and the name is ignored.
voidpf ZCALLBACK MemoryOpen(voidpf opaque, const void*, int) { return opaque; }

uLong ZCALLBACK MemoryRead(voidpf, voidpf stream, void* buf, uLong size) {
  auto* f = static_cast<MemoryFile*>(stream);
  size_t total = MemorySize(f);
  if (f->position >= total) return 0;
  size_t n = std::min<uint64_t>(size, total - f->position);
  const uint8_t* base = f->sink ? f->sink->data() : f->source->data();
  std::memcpy(buf, base + f->position, n);
  f->position += n;
  return static_cast<uLong>(n);
}

uLong ZCALLBACK MemoryWrite(voidpf, voidpf stream, const void* buf, uLong size) {
  auto* f = static_cast<MemoryFile*>(stream);
  if (!f->sink) return 0;
  if (f->position + size > f->sink->size()) f->sink->resize(f->position + size);
  std::memcpy(f->sink->data() + f->position, buf, size);
  f->position += size;
  return size;
}

ZPOS64_T ZCALLBACK MemoryTell(voidpf, voidpf stream) { return static_cast<MemoryFile*>(stream)->position; }

long ZCALLBACK MemorySeek(voidpf, voidpf stream, ZPOS64_T offset, int origin) {
  auto* f = static_cast<MemoryFile*>(stream);
  uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET ? 0
                  : origin == ZLIB_FILEFUNC_SEEK_CUR ? f->position
                                                      : MemorySize(f);
  uint64_t target = base + offset;
  if (target > MemorySize(f) && !f->sink) return -1;
  f->position = target;
  return 0;
}

// There is nothing to release, because the bytes belong to the caller.
int ZCALLBACK MemoryClose(voidpf, voidpf) { return 0; }
int ZCALLBACK MemoryError(voidpf, voidpf) { return 0; }

zlib_filefunc64_def MemoryFunctions(MemoryFile* file) {
  zlib_filefunc64_def def{};
  def.zopen64_file = MemoryOpen;
  def.zread_file = MemoryRead;
  def.zwrite_file = MemoryWrite;
  def.ztell64_file = MemoryTell;
  def.zseek64_file = MemorySeek;
  def.zclose_file = MemoryClose;
  def.zerror_file = MemoryError;
  def.opaque = file;
  return def;
}

}  // namespace

bool LooksLikeZip(const Bytes& d) {
  return d.size() >= 4 && d[0] == 'P' && d[1] == 'K' && d[2] == 3 && d[3] == 4;
}

std::vector<ZipEntry> ReadZip(const Bytes& zip, const std::string& what) {
  MemoryFile file;
  file.source = &zip;
  zlib_filefunc64_def def = MemoryFunctions(&file);
  unzFile uz = unzOpen2_64("memory", &def);
  if (!uz) Fail(what + " is not a JAR or ZIP archive");
  std::vector<ZipEntry> entries;
  auto fail = [&](const std::string& message) {
    unzClose(uz);
    Fail(what + " is damaged: " + message);
  };
  int rc = unzGoToFirstFile(uz);
  while (rc == UNZ_OK) {
    unz_file_info64 info;
    char name[65536];
    if (unzGetCurrentFileInfo64(uz, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK)
      fail("an entry header cannot be read");
    std::string entryName(name, std::min<size_t>(info.size_filename, sizeof name - 1));
    if (!entryName.empty() && entryName.back() != '/') {
      if (unzOpenCurrentFile(uz) != UNZ_OK) fail("entry " + entryName + " cannot be opened");
      ZipEntry entry;
      entry.name = entryName;
      if (info.uncompressed_size > (uint64_t(1) << 32)) fail("entry " + entryName + " is too large");
      // Read exactly the announced size, then make sure nothing follows it.
      entry.data.resize(static_cast<size_t>(info.uncompressed_size));
      size_t got = 0;
      while (got < entry.data.size()) {
        unsigned want = static_cast<unsigned>(std::min<size_t>(entry.data.size() - got, 1u << 30));
        int n = unzReadCurrentFile(uz, entry.data.data() + got, want);
        if (n < 0) fail("entry " + entryName + " cannot be decompressed");
        if (n == 0) break;
        got += static_cast<size_t>(n);
      }
      uint8_t extra[64];
      int more = unzReadCurrentFile(uz, extra, sizeof extra);
      if (more < 0) fail("entry " + entryName + " cannot be decompressed");
      if (more > 0 || got != entry.data.size()) fail("entry " + entryName + " has the wrong size");
      if (unzCloseCurrentFile(uz) != UNZ_OK) fail("entry " + entryName + " fails its CRC check");
      entries.push_back(std::move(entry));
    }
    rc = unzGoToNextFile(uz);
  }
  if (rc != UNZ_END_OF_LIST_OF_FILE) fail("its central directory cannot be read");
  unzClose(uz);
  return entries;
}

Bytes WriteStoredZip(const std::vector<const ZipEntry*>& entries, bool jarMarker) {
  Bytes out;
  size_t expected = 1024;
  for (const ZipEntry* e : entries) expected += e->data.size() + 2 * (e->name.size() + 64);
  out.reserve(expected);
  MemoryFile file;
  file.sink = &out;
  zlib_filefunc64_def def = MemoryFunctions(&file);
  zipFile zf = zipOpen2_64("memory", APPEND_STATUS_CREATE, nullptr, &def);
  if (!zf) Fail("cannot create an archive in memory");
  static const char marker[4] = {char(0xFE), char(0xCA), 0, 0};
  bool first = true;
  for (const ZipEntry* e : entries) {
    zip_fileinfo info{};
    info.tmz_date.tm_year = 1980;
    info.tmz_date.tm_mday = 1;
    const char* extra = (jarMarker && first) ? marker : nullptr;
    uInt extraSize = extra ? 4 : 0;
    int rc = zipOpenNewFileInZip4_64(zf, e->name.c_str(), &info, extra, extraSize, extra, extraSize,
                                     nullptr, 0 /* stored */, 0, 0, -MAX_WBITS, DEF_MEM_LEVEL,
                                     Z_DEFAULT_STRATEGY, nullptr, 0, 0 /* made by */,
                                     0x800 /* UTF-8 names */, 0 /* no zip64 */);
    if (rc != ZIP_OK) {
      zipClose(zf, nullptr);
      Fail("cannot add " + e->name + " to an archive");
    }
    size_t done = 0;
    while (rc == ZIP_OK && done < e->data.size()) {
      unsigned n = static_cast<unsigned>(std::min<size_t>(e->data.size() - done, 1u << 30));
      rc = zipWriteInFileInZip(zf, e->data.data() + done, n);
      done += n;
    }
    if (rc != ZIP_OK || zipCloseFileInZip(zf) != ZIP_OK) {
      zipClose(zf, nullptr);
      Fail("cannot add " + e->name + " to an archive");
    }
    first = false;
  }
  if (zipClose(zf, nullptr) != ZIP_OK) Fail("cannot complete an archive");
  return out;
}

Bytes Gzip(const Bytes& data) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    Fail("cannot start gzip compression");
  gz_header header{};
  header.os = 255;
  deflateSetHeader(&z, &header);
  Bytes out(deflateBound(&z, data.size()) + 64);
  z.next_in = const_cast<Bytef*>(data.data());
  size_t inLeft = data.size();
  int rc = Z_OK;
  do {
    uInt chunk = static_cast<uInt>(std::min<size_t>(inLeft, 1u << 30));
    z.avail_in = chunk;
    inLeft -= chunk;
    int flush = inLeft == 0 ? Z_FINISH : Z_NO_FLUSH;
    do {
      if (z.total_out == out.size()) out.resize(out.size() * 2);
      z.next_out = out.data() + z.total_out;
      z.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - z.total_out, 1u << 30));
      rc = deflate(&z, flush);
    } while (rc == Z_OK && (z.avail_out == 0 || flush == Z_FINISH));
  } while (inLeft > 0 && rc == Z_OK);
  size_t produced = z.total_out;
  deflateEnd(&z);
  if (rc != Z_STREAM_END) Fail("gzip compression failed");
  out.resize(produced);
  out.shrink_to_fit();
  return out;
}

Bytes Gunzip(const Bytes& data, const std::string& what) {
  if (data.size() < 18 || data[0] != 0x1f || data[1] != 0x8b) Fail(what + " is not a gzip stream");
  z_stream z{};
  if (inflateInit2(&z, MAX_WBITS + 16) != Z_OK) Fail("cannot start gzip decompression");
  Bytes out(data.size() * 3 + 1024);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  int rc;
  do {
    if (z.total_out == out.size()) out.resize(out.size() * 2);
    z.next_out = out.data() + z.total_out;
    z.avail_out = static_cast<uInt>(std::min<size_t>(out.size() - z.total_out, 1u << 30));
    rc = inflate(&z, Z_NO_FLUSH);
  } while (rc == Z_OK);
  size_t produced = z.total_out;
  inflateEnd(&z);
  if (rc != Z_STREAM_END) Fail(what + " is a damaged gzip stream");
  out.resize(produced);
  return out;
}

}  // namespace quorvel
