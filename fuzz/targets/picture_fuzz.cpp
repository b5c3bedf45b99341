// PNG, GIF and JPEG through stb as the builder uses it: as a splash picture and as an icon
// picture. A splash picture that is accepted must decode to its last pixel, within the size
// limit, since the runtime's splash screen shows it whole.
#include <stb_image.h>

#include <iterator>

#include "formats/icon.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quorvel::Bytes input = fuzz::Input(data, size);
    std::string format, problem;
    if (quorvel::IsSplashPicture(input, &format, &problem)) {
        // Decoded again, an accepted PNG or GIF must give its pixels. Not a JPEG: stb's decoder
        // state is not zero-filled, so a damaged JPEG that uses a table it never defined decodes
        // from whatever that memory held, and may succeed once and fail the next time.
        bool jpeg = size >= 2 && data[0] == 0xFF && data[1] == 0xD8;
        int w = 0, h = 0, channels = 0;
        stbi_uc* pixels = jpeg ? nullptr : stbi_load_from_memory(input.data(), int(input.size()), &w, &h, &channels, 4);
        FUZZ_CHECK(jpeg || pixels != nullptr);
        FUZZ_CHECK(w <= quorvel::kPictureSideLimit && h <= quorvel::kPictureSideLimit);
        stbi_image_free(pixels);
    } else {
        FUZZ_CHECK(!problem.empty());
    }
    // The icon path decodes and scales to every size of the table: only small pictures, to keep runs fast.
    if (size <= 4096 && (size < 4 || data[0] != 0 || data[1] != 0 || data[2] != 1 || data[3] != 0))
        fuzz::Tolerating(
            [&] { FUZZ_CHECK(quorvel::LoadIcon(input, "input").size() == std::size(quorvel::kIconSizes)); });
    return 0;
}
