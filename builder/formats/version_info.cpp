// Writing and reading the RT_VERSION resource (VS_VERSIONINFO with its string and var tables).
#include "formats/version_info.h"

#include <cstdlib>
#include <functional>
#include <vector>

#include "io/failure.h"
#include "io/utf.h"

namespace quorvel {

std::array<uint16_t, 4> ParseFourPartVersion(const std::string& text, const std::string& option) {
    std::array<uint16_t, 4> parts{0, 0, 0, 0};
    size_t start = 0;
    int index = 0;
    auto bad = [&]() {
        FailUsage(option + " wants a version like 1.2.3.4 (each part 0 to 65535), not \"" + text + "\"");
    };
    if (text.empty()) bad();
    for (;;) {
        size_t dot = text.find('.', start);
        std::string part = text.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (index >= 4 || part.empty() || part.size() > 5 || part.find_first_not_of("0123456789") != std::string::npos)
            bad();
        unsigned long value = std::strtoul(part.c_str(), nullptr, 10);
        if (value > 65535) bad();
        parts[index++] = static_cast<uint16_t>(value);
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts;
}

std::string FourPartText(const std::array<uint16_t, 4>& v) {
    return std::to_string(v[0]) + "." + std::to_string(v[1]) + "." + std::to_string(v[2]) + "." + std::to_string(v[3]);
}

namespace {

void AppendUtf16z(Bytes& out, const std::u16string& s) {
    for (char16_t c : s) Append16(out, c);
    Append16(out, 0);
}

// One node of the version tree: header, key, value and children, each 32-bit aligned; the
// length covers the node and its children.
Bytes Node(const std::string& key, uint16_t type, const Bytes& value, uint16_t valueLength,
           const std::vector<Bytes>& children) {
    Bytes out(6, 0);
    AppendUtf16z(out, Utf8ToUtf16(key));
    PadTo(out, 4);
    AppendBytes(out, value);
    for (const Bytes& child : children) {
        PadTo(out, 4);
        AppendBytes(out, child);
    }
    Put16(out, 0, static_cast<uint16_t>(out.size()));
    Put16(out, 2, valueLength);
    Put16(out, 4, type);
    return out;
}

uint32_t High(const std::array<uint16_t, 4>& v) { return (uint32_t(v[0]) << 16) | v[1]; }
uint32_t Low(const std::array<uint16_t, 4>& v) { return (uint32_t(v[2]) << 16) | v[3]; }

}  // namespace

Bytes BuildVersionResource(const VersionInfo& info) {
    Bytes fixed;
    for (uint32_t v :
         {0xFEEF04BDu, 0x00010000u, High(info.fileVersion), Low(info.fileVersion), High(info.productVersion),
          Low(info.productVersion), 0x3Fu, 0u, 0x00040004u /* VOS_NT_WINDOWS32 */, 1u /* VFT_APP */, 0u, 0u, 0u})
        Append32(fixed, v);
    std::vector<Bytes> strings;
    for (auto& [key, value] : info.strings) {
        Bytes text;
        std::u16string u = Utf8ToUtf16(value);
        AppendUtf16z(text, u);
        strings.push_back(Node(key, 1, text, static_cast<uint16_t>(u.size() + 1), {}));
    }
    Bytes table = Node("040904B0", 1, {}, 0, strings);
    Bytes stringInfo = Node("StringFileInfo", 1, {}, 0, {table});
    Bytes translation;
    Append16(translation, 0x0409);
    Append16(translation, 1200);
    Bytes var = Node("Translation", 0, translation, 4, {});
    Bytes varInfo = Node("VarFileInfo", 1, {}, 0, {var});
    return Node("VS_VERSION_INFO", 0, fixed, static_cast<uint16_t>(fixed.size()), {stringInfo, varInfo});
}

VersionInfo ParseVersionResource(const Bytes& data, const std::string& what) {
    VersionInfo info;
    const char* w = what.c_str();
    if (Read32(data, 40, w) != 0xFEEF04BDu) Fail(what + " is damaged: no VS_FIXEDFILEINFO");
    uint32_t fms = Read32(data, 48, w), fls = Read32(data, 52, w);
    uint32_t pms = Read32(data, 56, w), pls = Read32(data, 60, w);
    info.fileVersion = {uint16_t(fms >> 16), uint16_t(fms), uint16_t(fls >> 16), uint16_t(fls)};
    info.productVersion = {uint16_t(pms >> 16), uint16_t(pms), uint16_t(pls >> 16), uint16_t(pls)};
    // Walk the tree: node at `at`, `depth` 0 root, 1 *FileInfo, 2 table, 3 string.
    std::function<void(size_t, size_t, int, const std::string&)> walk = [&](size_t at, size_t end, int depth,
                                                                            const std::string& parent) {
        while (at + 6 <= end) {
            uint16_t length = Read16(data, at, w);
            uint16_t valueLength = Read16(data, at + 2, w);
            uint16_t type = Read16(data, at + 4, w);
            if (length < 6 || at + length > end) Fail(what + " is damaged: a version block runs past its parent");
            std::u16string key;
            size_t p = at + 6;
            while (p + 2 <= at + length && Read16(data, p, w)) key.push_back(Read16(data, p, w)), p += 2;
            p += 2;
            p = (p + 3) & ~size_t(3);
            std::string keyText = Utf16ToUtf8(key);
            size_t valueBytes = type == 1 ? size_t(valueLength) * 2 : valueLength;
            if (depth == 3 && parent == "StringFileInfo") {
                std::u16string value;
                for (size_t i = 0; i + 2 <= valueBytes && p + i + 2 <= at + length; i += 2) {
                    char16_t c = Read16(data, p + i, w);
                    if (!c) break;
                    value.push_back(c);
                }
                info.strings[keyText] = Utf16ToUtf8(value);
            }
            size_t childStart = (p + valueBytes + 3) & ~size_t(3);
            if (depth < 3 && childStart < at + length)
                walk(childStart, at + length, depth + 1, depth == 1 ? keyText : depth == 0 ? std::string() : parent);
            at = (at + length + 3) & ~size_t(3);
        }
    };
    walk(0, data.size(), 0, "");
    return info;
}

}  // namespace quorvel
