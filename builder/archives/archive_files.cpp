// Stored ZIP writing through minizip, gzip through zlib, and the streaming archive lister.
#include "archives/archive_files.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include <zip.h>
#include <zlib.h>

#include "io/failure.h"

namespace quorvel {

namespace {

// One in-memory file for minizip's I/O interface: reads from `source` or writes into `sink`.
struct MemoryFile {
    const Bytes* source = nullptr;
    Bytes* sink = nullptr;
    uint64_t position = 0;
};

size_t MemorySize(const MemoryFile* f) { return f->sink ? f->sink->size() : f->source->size(); }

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
    uint64_t base = origin == ZLIB_FILEFUNC_SEEK_SET   ? 0
                    : origin == ZLIB_FILEFUNC_SEEK_CUR ? f->position
                                                       : MemorySize(f);
    uint64_t target = base + offset;
    if (target > MemorySize(f) && !f->sink) return -1;
    f->position = target;
    return 0;
}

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
        int rc = zipOpenNewFileInZip4_64(zf, e->name.c_str(), &info, extra, extraSize, extra, extraSize, nullptr,
                                         0 /* stored */, 0, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                         0, 0 /* made by */, 0x800 /* UTF-8 names */, 0 /* no zip64 */);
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

namespace {

// A gzip stream inflated on demand into a small window.
class GunzipStream {
  public:
    GunzipStream(const Bytes& gz, const std::string& what) : what_(what) {
        if (gz.size() < 18 || gz[0] != 0x1f || gz[1] != 0x8b) Fail(what + " is not a gzip stream");
        if (inflateInit2(&z_, MAX_WBITS + 16) != Z_OK) Fail("cannot start gzip decompression");
        z_.next_in = const_cast<Bytef*>(gz.data());
        z_.avail_in = static_cast<uInt>(std::min<size_t>(gz.size(), 0xFFFFFFFFu));
    }
    ~GunzipStream() { inflateEnd(&z_); }

    // Reads up to n bytes (fewer only at the end); out may be null to skip them.
    size_t Read(uint8_t* out, size_t n) {
        size_t done = 0;
        while (done < n) {
            if (start_ == end_) {
                if (ended_) break;
                Refill();
                continue;
            }
            size_t take = std::min(n - done, end_ - start_);
            if (out) std::memcpy(out + done, window_ + start_, take);
            start_ += take;
            done += take;
        }
        return done;
    }
    uint64_t inflated() const { return z_.total_out; }

  private:
    void Refill() {
        z_.next_out = window_;
        z_.avail_out = sizeof window_;
        int rc = inflate(&z_, Z_NO_FLUSH);
        start_ = 0;
        end_ = sizeof window_ - z_.avail_out;
        if (rc == Z_STREAM_END) {
            ended_ = true;
        } else if (rc != Z_OK || (end_ == 0 && z_.avail_in == 0)) {
            Fail(what_ + " is a damaged gzip stream");
        }
        if (z_.total_out > kMaxListedArchive)
            Fail(what_ + " inflates to more than " + std::to_string(kMaxListedArchive >> 30) +
                 " GiB; it is not listed");
    }
    const std::string& what_;
    z_stream z_{};
    uint8_t window_[1 << 16];
    size_t start_ = 0, end_ = 0;
    bool ended_ = false;
};

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

const size_t kMaxListedManifest = 1u << 20;

}  // namespace

ArchiveListing ListGzipArchive(const Bytes& gz, const std::string& what) {
    auto stream = std::make_unique<GunzipStream>(gz, what);
    ArchiveListing listing;
    uint8_t header[30];
    size_t got = stream->Read(header, 4);
    if (got == 4 && std::equal(header, header + 4, kPack200Magic)) {
        listing.pack200 = true;
    } else {
        // Walk the local headers as they stream by; the archives the builder writes carry their
        // sizes there (stored entries, no data descriptors).
        while (got == 4 && Le32(header) == 0x04034b50) {
            if (stream->Read(header + 4, 26) != 26) break;
            uint16_t flags = Le16(header + 6), method = Le16(header + 8);
            uint32_t compressed = Le32(header + 18), size = Le32(header + 22);
            std::string name(Le16(header + 26), '\0');
            if (stream->Read(reinterpret_cast<uint8_t*>(&name[0]), name.size()) != name.size()) break;
            stream->Read(nullptr, Le16(header + 28));
            if ((flags & 8) && method != 0) break;  // sizes only after the data: cannot be walked
            bool directory = !name.empty() && name.back() == '/';
            if (!directory) {
                ++listing.files;
                listing.fileBytes += size;
            }
            if (!directory && method == 0 && name == "META-INF/MANIFEST.MF" && size <= kMaxListedManifest) {
                listing.hasManifest = true;
                listing.manifest.resize(size);
                if (stream->Read(reinterpret_cast<uint8_t*>(&listing.manifest[0]), size) != size) break;
            } else if (stream->Read(nullptr, compressed) != compressed) {
                break;
            }
            got = stream->Read(header, 4);
        }
        listing.listed = got == 4 && (Le32(header) == 0x02014b50 || Le32(header) == 0x06054b50);
    }
    while (stream->Read(nullptr, size_t(1) << 30) != 0) {
    }
    listing.inflated = stream->inflated();
    return listing;
}

}  // namespace quorvel
