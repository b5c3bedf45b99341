// Application icons: an .ico file taken as it is, or any picture stb can decode (PNG above all)
// turned into images of 32 bits per pixel in the sizes Windows asks for.
#pragma once

#include <string>
#include <vector>

#include "io/byte_order.h"

namespace quorvel {

struct IconImage {
    uint8_t width, height;  // 0 means 256
    uint8_t colorCount;
    uint16_t planes, bitCount;
    Bytes data;  // a DIB or a PNG, as an RT_ICON resource holds it
};

// The sizes made from a picture, in pixels: 16, 32, 48 and 256 at 100 % scaling, 20, 24 and 40 for
// the small icons at 125 % and 150 %, 128 for the large views. A side of the picture's own size is
// taken as it is.
constexpr int kIconSizes[] = {16, 20, 24, 32, 40, 48, 128, 256};

// The largest picture side, in pixels, that an icon or a splash picture may have. Pictures are
// decoded whole, so this bounds the builder's memory whatever a picture's header claims.
constexpr int kPictureSideLimit = 4096;

// Reads an .ico file or decodes a picture; fails on a damaged or undecodable file, on an .ico
// whose images claim more bytes than the file holds, and on a picture with a side longer than
// kPictureSideLimit (checked from its header, before any pixel is decoded).
std::vector<IconImage> LoadIcon(const Bytes& file, const std::string& what);

// The RT_GROUP_ICON record for the images, numbered from the given identifiers.
Bytes BuildIconGroup(const std::vector<IconImage>& images, const std::vector<uint16_t>& ids);

struct IconGroupEntry {
    int width, height, bitCount;
    uint32_t bytes;
    uint16_t id;
};
// Reads an RT_GROUP_ICON record; fails when it is damaged.
std::vector<IconGroupEntry> ParseIconGroup(const Bytes& group, const std::string& what);

// True when the bytes are a whole GIF, PNG or JPEG picture (the formats the runtime's splash
// screen shows) of at most kPictureSideLimit pixels on a side: it is decoded to the last pixel,
// so a picture cut short is refused. *format gets "PNG 320x200"; *problem, when false is
// returned, says why in words that follow "it is" (for example "not a PNG, GIF or JPEG
// picture", "cut short or damaged (...)").
bool IsSplashPicture(const Bytes& data, std::string* format, std::string* problem = nullptr);

}  // namespace quorvel
