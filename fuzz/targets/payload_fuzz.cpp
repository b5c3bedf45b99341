// The indexed payload's reader (what inspect shows) on any bytes: an index it accepts lets every
// entry be read and every name be found again.
#include "formats/payload_reader.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    quorvel::Bytes input = fuzz::Input(data, size);
    fuzz::Tolerating([&] {
        quorvel::PayloadIndex index = quorvel::ReadPayloadIndex(input, "input");
        for (uint32_t i = 0; i < index.entries.size(); ++i) {
            quorvel::Bytes bytes = quorvel::ReadPayloadEntry(input, index, i, "input");
            FUZZ_CHECK(bytes.size() == index.entries[i].length);
            (void)quorvel::FindPayloadName(index, index.entries[i].name);
        }
    });
    return 0;
}
