// The resource tree reader on its own: the input becomes the whole resource section of a small,
// well-formed PE32 image, so that every run reaches the tree instead of the headers.
#include <cstring>

#include "formats/pe_image.h"
#include "fuzz_input.h"

namespace {

const uint32_t kSectionRva = 0x1000, kRawOffset = 0x200;

void Put(quorvel::Bytes& b, size_t at, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// DOS header, PE signature, a PE32 file header and optional header with 16 data directories,
// and one section ".rsrc" that holds the input at kRawOffset.
quorvel::Bytes ImageAround(const uint8_t* data, size_t size) {
    quorvel::Bytes f(kRawOffset, 0);
    f[0] = 'M';
    f[1] = 'Z';
    const size_t pe = 0x40;
    Put(f, 0x3c, pe, 4);
    std::memcpy(&f[pe], "PE\0\0", 4);
    Put(f, pe + 4, 0x14c, 2);    // i386
    Put(f, pe + 6, 1, 2);        // one section
    Put(f, pe + 20, 224, 2);     // optional header size
    Put(f, pe + 22, 0x0102, 2);  // executable, 32-bit
    const size_t opt = pe + 24;
    Put(f, opt, 0x10b, 2);        // PE32
    Put(f, opt + 32, 0x1000, 4);  // section alignment
    Put(f, opt + 36, 0x200, 4);   // file alignment
    uint32_t raw = uint32_t((size + 0x1ff) & ~size_t(0x1ff));
    Put(f, opt + 56, kSectionRva + ((raw + 0xfff) & ~0xfffu), 4);  // size of image
    Put(f, opt + 60, kRawOffset, 4);                               // size of headers
    Put(f, opt + 68, 2, 2);                                        // GUI subsystem
    Put(f, opt + 92, 16, 4);                                       // data directories
    Put(f, opt + 96 + 2 * 8, kSectionRva, 4);
    Put(f, opt + 96 + 2 * 8 + 4, uint32_t(size), 4);
    const size_t section = opt + 224;
    std::memcpy(&f[section], ".rsrc\0\0\0", 8);
    Put(f, section + 8, uint32_t(size), 4);
    Put(f, section + 12, kSectionRva, 4);
    Put(f, section + 16, raw, 4);
    Put(f, section + 20, kRawOffset, 4);
    Put(f, section + 36, 0x40000040, 4);  // initialised data, readable
    f.insert(f.end(), data, data + size);
    f.resize(kRawOffset + raw, 0);
    return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    fuzz::Tolerating([&] {
        quorvel::PeImage image = quorvel::ReadPeImage(ImageAround(data, size), "input");
        for (const quorvel::Resource& r : image.resources) {
            (void)r.type.Text();
            (void)quorvel::ResourceTypeText(r.type);
        }
        quorvel::Bytes rewritten = quorvel::WritePeImage(image, image.resources);
        fuzz::MustNotFail([&] {
            size_t count = quorvel::ReadPeImage(rewritten, "rewritten input").resources.size();
            FUZZ_CHECK(count <= image.resources.size() && (count == 0) == image.resources.empty());
        });
    });
    return 0;
}
