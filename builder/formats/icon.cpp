// Icons for the executable: an .ico file taken apart, or a picture decoded (bounded) and scaled
// to the sizes of the icon group.
#include "formats/icon.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <stb_image.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>

#include "io/failure.h"

namespace quorvel {

namespace {

// Checks the whole directory and every image's place before copying any: an image lies inside
// the file, and the images together claim no more bytes than the file holds, so that a small
// file whose directory points many times at one large image cannot make the copies large.
std::vector<IconImage> ReadIco(const Bytes& f, const std::string& what) {
    const char* w = what.c_str();
    uint16_t count = Read16(f, 4, w);
    if (count == 0) Fail(what + " holds no icon image");
    if (f.size() < 6 + 16 * size_t(count))
        Fail(what + " is damaged: its directory of " + std::to_string(count) + " images is cut short");
    uint64_t claimed = 0;
    for (uint16_t i = 0; i < count; ++i) {
        size_t at = 6 + 16 * size_t(i);
        uint32_t size = Read32(f, at + 8, w), offset = Read32(f, at + 12, w);
        if (size == 0 || offset > f.size() || f.size() - offset < size)
            Fail(what + " is damaged: image " + std::to_string(i + 1) + " lies outside the file");
        claimed += size;
        if (claimed > f.size()) Fail(what + " is damaged: its images claim more bytes than the file holds");
    }
    std::vector<IconImage> images;
    for (uint16_t i = 0; i < count; ++i) {
        size_t at = 6 + 16 * size_t(i);
        IconImage img;
        uint16_t size16 = Read16(f, at, w);
        img.width = uint8_t(size16);
        img.height = uint8_t(size16 >> 8);
        img.colorCount = f[at + 2];
        img.planes = Read16(f, at + 4, w);
        img.bitCount = Read16(f, at + 6, w);
        uint32_t size = Read32(f, at + 8, w), offset = Read32(f, at + 12, w);
        img.data.assign(f.begin() + offset, f.begin() + offset + size);
        images.push_back(std::move(img));
    }
    return images;
}

// True when every Huffman table of a JPEG's DHT segments declares at most 256 codes. stb's
// table builder writes one entry per declared code into tables of 256 (plus an end mark) without
// checking the sum, so a table declaring more would write past them. The walk follows the
// markers as a decoder does: segments by their length, entropy-coded data up to the next marker
// (a 0xFF not followed by 0x00 or a restart marker), until the end of the image.
bool JpegHuffmanTablesFit(const Bytes& f) {
    size_t at = 2;  // after the start-of-image marker
    while (at + 1 < f.size()) {
        if (f[at] != 0xFF) {  // entropy-coded data
            ++at;
            continue;
        }
        uint8_t marker = f[at + 1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x00 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {  // stuffing, restart, TEM
            at += 2;
            continue;
        }
        if (marker == 0xD9) return true;     // end of image
        if (at + 4 > f.size()) return true;  // cut short: the decoder refuses it
        size_t length = (size_t(f[at + 2]) << 8) | f[at + 3];
        size_t end = std::min(f.size(), at + 2 + length);
        if (marker == 0xC4) {
            for (size_t table = at + 4; table + 17 <= end;) {
                size_t codes = 0;
                for (size_t i = 1; i <= 16; ++i) codes += f[table + i];
                if (codes > 256) return false;
                table += 17 + codes;
            }
        }
        at += 2 + std::max<size_t>(length, 2);
    }
    return true;
}

// A picture stb can decode: reads its size from the header alone and checks it against
// kPictureSideLimit before anything is decoded. Returns the decoded RGBA pixels (free them with
// stbi_image_free), or null with *problem saying why.
stbi_uc* DecodeBoundedPicture(const Bytes& f, int* w, int* h, std::string* problem) {
    if (f.empty()) {
        *problem = "an empty file";
        return nullptr;
    }
    if (f.size() > size_t(INT32_MAX)) {
        *problem = "larger than 2 GB";
        return nullptr;
    }
    // Before stb reads even the header: its header reader builds the tables it meets first.
    if (f.size() >= 3 && f[0] == 0xFF && f[1] == 0xD8 && f[2] == 0xFF && !JpegHuffmanTablesFit(f)) {
        *problem = "a damaged JPEG picture (a Huffman table declares more than 256 codes)";
        return nullptr;
    }
    int channels = 0;
    int length = static_cast<int>(f.size());
    if (!stbi_info_from_memory(f.data(), length, w, h, &channels)) {
        *problem = std::string("not a picture that can be decoded (") + stbi_failure_reason() + ")";
        return nullptr;
    }
    if (*w > kPictureSideLimit || *h > kPictureSideLimit) {
        *problem = std::to_string(*w) + "x" + std::to_string(*h) + " pixels, more than the limit of " +
                   std::to_string(kPictureSideLimit) + " pixels on a side";
        return nullptr;
    }
    int dw = 0, dh = 0;
    stbi_uc* pixels = stbi_load_from_memory(f.data(), length, &dw, &dh, &channels, 4);
    if (!pixels) {
        *problem = std::string("cut short or damaged (") + stbi_failure_reason() + ")";
        return nullptr;
    }
    if (dw != *w || dh != *h) {  // the header and the decoded picture disagree: trust neither
        stbi_image_free(pixels);
        *problem = "damaged (its header and its pixels disagree on its size)";
        return nullptr;
    }
    return pixels;
}

void AppendToBytes(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// A 32-bit DIB as icons carry it: the header gives twice the height (colour rows, then the mask),
// rows bottom-up in BGRA, then a 1-bit mask that marks fully transparent pixels.
Bytes IconDib(const uint8_t* rgba, int n) {
    Bytes out;
    for (uint32_t v : {40u, uint32_t(n), uint32_t(2 * n)}) Append32(out, v);
    Append16(out, 1);
    Append16(out, 32);
    int maskStride = ((n + 31) / 32) * 4;
    for (uint32_t v : {0u, uint32_t(n * n * 4 + maskStride * n), 0u, 0u, 0u, 0u}) Append32(out, v);
    for (int y = n - 1; y >= 0; --y)
        for (int x = 0; x < n; ++x) {
            const uint8_t* p = rgba + 4 * (y * n + x);
            out.push_back(p[2]);
            out.push_back(p[1]);
            out.push_back(p[0]);
            out.push_back(p[3]);
        }
    for (int y = n - 1; y >= 0; --y) {
        Bytes row(maskStride, 0);
        for (int x = 0; x < n; ++x)
            if (rgba[4 * (y * n + x) + 3] == 0) row[x / 8] |= uint8_t(0x80 >> (x % 8));
        AppendBytes(out, row);
    }
    return out;
}

std::vector<IconImage> IconsFromPicture(const Bytes& f, const std::string& what) {
    int w = 0, h = 0;
    std::string problem;
    stbi_uc* pixels = DecodeBoundedPicture(f, &w, &h, &problem);
    if (!pixels) Fail("cannot decode the icon picture " + what + ": it is " + problem);
    // Centre a non-square picture on a transparent square so that it keeps its proportions.
    int side = std::max(w, h);
    std::vector<uint8_t> square(size_t(side) * side * 4, 0);
    for (int y = 0; y < h; ++y)
        std::memcpy(&square[4 * (size_t(y + (side - h) / 2) * side + (side - w) / 2)], pixels + 4 * size_t(y) * w,
                    4 * size_t(w));
    stbi_image_free(pixels);
    std::vector<IconImage> images;
    for (int n : kIconSizes) {
        // A picture that already has the size is taken pixel for pixel: resampling it to its own
        // size would only soften its edges.
        std::vector<uint8_t> scaled(size_t(n) * n * 4);
        if (n == side)
            scaled = square;
        else if (!stbir_resize_uint8_srgb(square.data(), side, side, 0, scaled.data(), n, n, 0, 4, 3, 0))
            Fail("cannot scale the icon picture " + what);
        IconImage img{uint8_t(n == 256 ? 0 : n), uint8_t(n == 256 ? 0 : n), 0, 1, 32, {}};
        if (n <= 48) {
            img.data = IconDib(scaled.data(), n);
        } else {
            // Large sizes as PNG, which every system since Windows Vista reads inside icons.
            if (!stbi_write_png_to_func(AppendToBytes, &img.data, n, n, 4, scaled.data(), n * 4))
                Fail("cannot encode the icon picture " + what);
        }
        images.push_back(std::move(img));
    }
    return images;
}

}  // namespace

std::vector<IconImage> LoadIcon(const Bytes& file, const std::string& what) {
    if (file.size() >= 6 && file[0] == 0 && file[1] == 0 && file[2] == 1 && file[3] == 0) return ReadIco(file, what);
    return IconsFromPicture(file, what);
}

Bytes BuildIconGroup(const std::vector<IconImage>& images, const std::vector<uint16_t>& ids) {
    Bytes out;
    Append16(out, 0);
    Append16(out, 1);
    Append16(out, static_cast<uint16_t>(images.size()));
    for (size_t i = 0; i < images.size(); ++i) {
        const IconImage& img = images[i];
        out.push_back(img.width);
        out.push_back(img.height);
        out.push_back(img.colorCount);
        out.push_back(0);
        Append16(out, img.planes);
        Append16(out, img.bitCount);
        Append32(out, static_cast<uint32_t>(img.data.size()));
        Append16(out, ids[i]);
    }
    return out;
}

std::vector<IconGroupEntry> ParseIconGroup(const Bytes& g, const std::string& what) {
    const char* w = what.c_str();
    uint16_t count = Read16(g, 4, w);
    std::vector<IconGroupEntry> entries;
    for (uint16_t i = 0; i < count; ++i) {
        size_t at = 6 + 14 * size_t(i);
        Read16(g, at + 12, w);
        entries.push_back({g[at] ? g[at] : 256, g[at + 1] ? g[at + 1] : 256, Read16(g, at + 6, w), Read32(g, at + 8, w),
                           Read16(g, at + 12, w)});
    }
    return entries;
}

bool IsSplashPicture(const Bytes& d, std::string* format, std::string* problem) {
    static const struct {
        const char* name;
        const char* magic;
        size_t length;
    } kinds[] = {{"PNG", "\x89PNG\r\n\x1a\n", 8}, {"GIF", "GIF8", 4}, {"JPEG", "\xff\xd8\xff", 3}};
    std::string why;
    for (const auto& k : kinds) {
        if (d.size() >= k.length && std::memcmp(d.data(), k.magic, k.length) == 0) {
            int w = 0, h = 0;
            stbi_uc* pixels = DecodeBoundedPicture(d, &w, &h, &why);
            if (!pixels) {
                if (problem) *problem = why;
                return false;
            }
            stbi_image_free(pixels);
            if (format) *format = std::string(k.name) + " " + std::to_string(w) + "x" + std::to_string(h);
            return true;
        }
    }
    if (problem) *problem = "not a PNG, GIF or JPEG picture";
    return false;
}

}  // namespace quorvel
