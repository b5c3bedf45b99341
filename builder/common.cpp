#include "common.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>

namespace quorvel {

namespace fs = std::filesystem;

void Fail(const std::string& message) { throw Failure(kExitBadInput, message); }
void FailUsage(const std::string& message) { throw Failure(kExitUsage, message); }

std::string PathText(const fs::path& p) {
  auto u8 = p.u8string();
  return std::string(u8.begin(), u8.end());
}

Bytes ReadFile(const fs::path& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) Fail("cannot read " + PathText(path) + ": it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) Fail("cannot read " + PathText(path) + ": " + std::strerror(errno));
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  in.seekg(0, std::ios::beg);
  if (size < 0) Fail("cannot read " + PathText(path));
  Bytes data(static_cast<size_t>(size));
  if (size > 0 && !in.read(reinterpret_cast<char*>(data.data()), size))
    Fail("cannot read " + PathText(path) + ": read error");
  return data;
}

void WriteFileAtomically(const fs::path& target, const Bytes& bytes, bool executable) {
  fs::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) Fail("cannot write " + PathText(target) + ": no folder " + PathText(dir));
  if (fs::is_directory(target, ec)) Fail("cannot write " + PathText(target) + ": it is a folder");
  std::random_device rd;
  fs::path temp = dir / (target.filename().string() + ".tmp" + std::to_string(rd() % 1000000));
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) Fail("cannot write " + PathText(target) + ": " + std::strerror(errno));
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
      fs::remove(temp, ec);
      Fail("cannot write " + PathText(target) + ": write error (disk full?)");
    }
  }
  if (executable) {
    fs::permissions(temp, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add, ec);
  }
  fs::rename(temp, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    Fail("cannot write " + PathText(target) + ": " + ec.message());
  }
}

static void NeedBytes(const Bytes& b, size_t offset, size_t n, const char* what) {
  if (offset > b.size() || b.size() - offset < n) Fail(std::string(what) + ": damaged (truncated)");
}

uint16_t Read16(const Bytes& b, size_t o, const char* what) {
  NeedBytes(b, o, 2, what);
  return static_cast<uint16_t>(b[o] | (b[o + 1] << 8));
}
uint32_t Read32(const Bytes& b, size_t o, const char* what) {
  NeedBytes(b, o, 4, what);
  return uint32_t(b[o]) | (uint32_t(b[o + 1]) << 8) | (uint32_t(b[o + 2]) << 16) | (uint32_t(b[o + 3]) << 24);
}
uint64_t Read64(const Bytes& b, size_t o, const char* what) {
  return uint64_t(Read32(b, o, what)) | (uint64_t(Read32(b, o + 4, what)) << 32);
}
void Put16(Bytes& b, size_t o, uint16_t v) {
  b[o] = uint8_t(v);
  b[o + 1] = uint8_t(v >> 8);
}
void Put32(Bytes& b, size_t o, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[o + i] = uint8_t(v >> (8 * i));
}
void Append16(Bytes& b, uint16_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Append32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void AppendBytes(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
void PadTo(Bytes& b, size_t alignment) {
  while (b.size() % alignment) b.push_back(0);
}

std::u16string Utf8ToUtf16(const std::string& s) {
  std::u16string out;
  size_t i = 0;
  while (i < s.size()) {
    uint32_t c = uint8_t(s[i]);
    size_t extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : 9;
    if (extra == 9 || i + extra >= s.size() + (extra == 0)) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    if (extra > 0) {
      c &= (0x3Fu >> extra);
      bool ok = true;
      for (size_t k = 1; k <= extra; ++k) {
        uint8_t cc = uint8_t(s[i + k]);
        if ((cc & 0xC0) != 0x80) ok = false;
        c = (c << 6) | (cc & 0x3F);
      }
      if (!ok) {
        out.push_back(0xFFFD);
        ++i;
        continue;
      }
    }
    i += extra + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out.push_back(char16_t(0xD800 + (c >> 10)));
      out.push_back(char16_t(0xDC00 + (c & 0x3FF)));
    } else {
      out.push_back(char16_t(c));
    }
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out.push_back(char(c));
    } else if (c < 0x800) {
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(char(0xE0 | (c >> 12)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (c >> 18)));
      out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

}  // namespace quorvel
