// The builder's executable reader on any bytes: ReadPeImage (headers, sections, the resource
// tree), and for an image it accepts, a rewrite with its own resources, which must read back
// (the writer merges resources whose names differ only in case, as the system's loader does).
#include "formats/pe_image.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Tolerating([&] {
        quorvel::PeImage image = quorvel::ReadPeImage(fuzz::Input(data, size), "input");
        std::vector<quorvel::Resource> resources = image.resources;
        if (image.isSigned) return;
        quorvel::Bytes rewritten = quorvel::WritePeImage(image, resources);
        fuzz::MustNotFail([&] {
            quorvel::PeImage again = quorvel::ReadPeImage(rewritten, "rewritten input");
            FUZZ_CHECK(again.resources.size() <= resources.size());
            FUZZ_CHECK(again.resources.empty() == resources.empty());
        });
    });
    return 0;
}
