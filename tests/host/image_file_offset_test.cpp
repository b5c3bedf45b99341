// Where the PAYLOAD resource of a built executable lies in its file, found as the launcher finds
// it: from the headers of the image as the system loader lays it out in memory.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "launch.h"

namespace {

typedef std::vector<unsigned char> Bytes;

uint32_t U16(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8; }
uint32_t U32(const Bytes& b, size_t at) { return U16(b, at) | U16(b, at + 2) << 16; }

Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file laid out as the system loader maps it: the headers, then each section's raw data at
// its virtual address, the rest zero.
Bytes Load(const Bytes& file) {
    size_t pe = U32(file, 0x3C), optional = pe + 24;
    Bytes image(U32(file, optional + 56));
    memcpy(image.data(), file.data(), U32(file, optional + 60));
    size_t table = optional + U16(file, pe + 20);
    for (uint32_t i = 0; i < U16(file, pe + 6); ++i) {
        size_t s = table + i * 40;
        uint32_t carried = U32(file, s + 16), virtualSize = U32(file, s + 8);
        if (virtualSize && virtualSize < carried) carried = virtualSize;
        memcpy(image.data() + U32(file, s + 12), file.data() + U32(file, s + 20), carried);
    }
    return image;
}

// The RVA and size of the named RT_RCDATA resource, walking the resource tree of the loaded
// image as FindResource does; {0, 0} when there is none.
std::pair<uint32_t, uint32_t> FindResource(const Bytes& image, const char* name) {
    size_t pe = U32(image, 0x3C), optional = pe + 24;
    bool plus = U16(image, optional) == 0x20b;
    uint32_t root = U32(image, optional + (plus ? 112 : 96) + 2 * 8);
    auto child = [&](uint32_t directory, bool named, const std::u16string& want, uint32_t id) -> uint32_t {
        uint32_t count = U16(image, directory + 12) + U16(image, directory + 14);
        for (uint32_t i = 0; i < count; ++i) {
            size_t entry = directory + 16 + i * 8;
            uint32_t key = U32(image, entry), target = U32(image, entry + 4);
            bool match = false;
            if (named && (key & 0x80000000u)) {
                size_t text = root + (key & 0x7FFFFFFF);
                std::u16string got;
                for (uint32_t k = 0; k < U16(image, text); ++k) got += (char16_t)U16(image, text + 2 + 2 * k);
                match = got == want;
            } else if (!named && !(key & 0x80000000u)) {
                match = id == 0 || key == id;
            }
            if (match) return root + (target & 0x7FFFFFFF);
        }
        return 0;
    };
    std::u16string wide(name, name + strlen(name));
    uint32_t type = child(root, false, u"", 10);
    uint32_t named = type ? child(type, true, wide, 0) : 0;
    uint32_t data = named ? child(named, false, u"", 0) : 0;
    if (!data) return {0, 0};
    return {U32(image, data), U32(image, data + 4)};
}

// A built executable of one class and a resource, for the architecture, and its PAYLOAD as the
// builder's own reader extracts it.
void Build(const char* arch, Bytes* exe, Bytes* payload) {
    std::string folder = testing::TempDir() + "image-offset-" + arch;
    std::string classes = folder + "/classes";
    std::string setup = "rm -rf '" + folder + "' && mkdir -p '" + classes +
                        "' && cp '" QUORVEL_BOOTSTRAP_DIR "/FileLogStream.class' '" + classes +
                        "/' && head -c 70000 /dev/urandom > '" + classes + "/noise.bin'";
    std::string build = "'" QUORVEL_BUILDER "' build '" + classes + "' -o '" + folder + "/app.exe' --arch " + arch +
                        " --main-class FileLogStream -q";
    std::string extract =
        "'" QUORVEL_BUILDER "' inspect '" + folder + "/app.exe' --extract PAYLOAD -o '" + folder + "/payload.bin'";
    ASSERT_EQ(system((setup + " && " + build + " && " + extract).c_str()), 0) << build;
    *exe = ReadFile(folder + "/app.exe");
    *payload = ReadFile(folder + "/payload.bin");
}

TEST(ImageFileOffset, FindsWhereTheBuilderPutThePayload) {
    for (const char* arch : {"x86", "x64"}) {
        Bytes file, payload;
        Build(arch, &file, &payload);
        ASSERT_GT(payload.size(), 4u) << arch;
        Bytes image = Load(file);
        std::pair<uint32_t, uint32_t> found = FindResource(image, "PAYLOAD");
        ASSERT_EQ(found.second, payload.size()) << arch;
        const unsigned char* address = image.data() + found.first;

        uint32_t offset = ImageFileOffset(image.data(), address, found.second);
        ASSERT_GT(offset, 0u) << arch;
        ASSERT_LE((size_t)offset + payload.size(), file.size()) << arch;
        EXPECT_EQ(memcmp(file.data() + offset, payload.data(), payload.size()), 0) << arch;
        EXPECT_EQ(memcmp(file.data() + offset, "QVP1", 4), 0) << arch;

        // Bytes that no section's raw data holds whole have no place in the file.
        const struct {
            const char* what;
            const unsigned char* at;
            uint32_t size;
        } outside[] = {
            {"the headers", image.data() + 16, 4},
            {"past the section's raw data", address, (uint32_t)(file.size() + 1)},
        };
        for (const auto& c : outside) EXPECT_EQ(ImageFileOffset(image.data(), c.at, c.size), 0u) << arch << c.what;
        Bytes notPe = image;
        notPe[0] = 'X';
        EXPECT_EQ(ImageFileOffset(notPe.data(), notPe.data() + found.first, found.second), 0u) << arch;
        Bytes farHeader = image;
        farHeader[0x3C + 1] = 0x40;  // e_lfanew past the first page
        EXPECT_EQ(ImageFileOffset(farHeader.data(), farHeader.data() + found.first, found.second), 0u) << arch;
    }
}

}  // namespace
