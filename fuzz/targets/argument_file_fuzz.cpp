// The argument-file reader on any bytes: it refuses them with a message or splits them into at
// most the arguments it was given room for, each of them UTF-8 text without a zero byte.
#include "commands/argument_file.h"
#include "formats/zip_reader.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte sets the room left, so that the limit is met at every count.
    size_t most = size > 0 ? data[0] : 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (size > 0) text.remove_prefix(1);
    fuzz::Tolerating([&] {
        std::vector<std::string> args = quorvel::ArgumentFileArguments(text, most);
        FUZZ_CHECK(args.size() <= most);
        size_t bytes = 0;
        for (const std::string& a : args) {
            FUZZ_CHECK(quorvel::IsUtf8(a) && a.find('\0') == std::string::npos);
            bytes += a.size();
        }
        FUZZ_CHECK(bytes <= text.size());
    });
    return 0;
}
