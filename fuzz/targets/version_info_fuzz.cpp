// The version resource reader (what inspect shows) on any bytes, and the writer read back.
#include "formats/version_info.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Tolerating([&] {
        quorvel::VersionInfo info = quorvel::ParseVersionResource(fuzz::Input(data, size), "input");
        quorvel::Bytes written = quorvel::BuildVersionResource(info);
        fuzz::MustNotFail(
            [&] { FUZZ_CHECK(quorvel::ParseVersionResource(written, "written").fileVersion == info.fileVersion); });
    });
    return 0;
}
