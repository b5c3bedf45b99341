// Application icons: an .ico file taken as it is, or any picture stb can decode (PNG above all)
// turned into 16, 32, 48, 128 and 256 pixel images of 32 bits per pixel.
#pragma once

#include <string>
#include <vector>

#include "common.h"

namespace quorvel {

struct IconImage {
  uint8_t width, height;  // 0 means 256
  uint8_t colorCount;
  uint16_t planes, bitCount;
  Bytes data;             // a DIB or a PNG, as an RT_ICON resource holds it
};

// Reads an .ico file or decodes a picture; fails on a damaged or undecodable file.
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

// True when the bytes are a GIF, PNG or JPEG picture that stb can decode (the formats the
// runtime's splash screen shows).
bool IsSplashPicture(const Bytes& data, std::string* format);

}  // namespace quorvel
