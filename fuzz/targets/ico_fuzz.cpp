// The .ico reader and the icon group reader on any bytes. An .ico's images are copied as they
// are, so what it accepts can never claim more bytes than the file holds.
#include "formats/icon.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quorvel::Bytes input = fuzz::Input(data, size);
    // Every input as an .ico file: the reader takes the .ico path for these first four bytes.
    quorvel::Bytes ico = input;
    if (ico.size() >= 4) {
        ico[0] = 0;
        ico[1] = 0;
        ico[2] = 1;
        ico[3] = 0;
    }
    fuzz::Tolerating([&] {
        if (ico.size() < 6) return;
        size_t held = 0;
        for (const quorvel::IconImage& image : quorvel::LoadIcon(ico, "input")) held += image.data.size();
        FUZZ_CHECK(held <= ico.size());
    });
    fuzz::Tolerating([&] { (void)quorvel::ParseIconGroup(input, "input"); });
    return 0;
}
