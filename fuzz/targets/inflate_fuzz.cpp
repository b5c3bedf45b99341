// The loader's block inflater on any bytes: the first bytes choose the block's length, whether
// a dictionary is set, the step of the targets and the size of the input's pieces; the rest is
// the compressed block. Whatever it holds, the inflater reads and writes only its own buffers
// (AddressSanitizer sees past them), never gives more than the block's length, and either
// inflates the block whole or refuses it with one of its reasons.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_check.h"
#include "inflate/inflate.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    size_t length = 1 + ((size_t)data[0] << 8 | data[1]) % 65536;
    size_t dictionaryLength = data[2] & 1 ? 32768 : (data[2] & 2 ? 100 : 0);
    size_t step = 1 + (data[2] >> 2) * 256;
    size_t piece = 1 + data[3] * 64;
    data += 4;
    size -= 4;
    Inflater* z = InflaterCreate(dictionaryLength, 65536);
    FUZZ_CHECK(z != nullptr);
    for (size_t i = 0; i < dictionaryLength; i++) InflaterDictionary(z)[i] = (uint8_t)(i * 31);
    FUZZ_CHECK(InflaterBegin(z, length) == 0);
    size_t fed = 0, target = 0, out = 0;
    long r = 0;
    while (target < length && r >= 0) {
        target = target + step < length ? target + step : length;
        for (;;) {
            r = InflaterRun(z, target);
            if (r != INFLATE_NEEDS_INPUT || fed == size) break;
            size_t n = piece < size - fed ? piece : size - fed;
            uint8_t* room = InflaterInputRoom(z, n);
            if (!room) {
                r = INFLATE_TOO_MUCH_INPUT;
                break;
            }
            memcpy(room, data + fed, n);
            fed += n;
            InflaterInputAdded(z, n, fed == size);
        }
        if (r >= 0) {
            FUZZ_CHECK((size_t)r >= target && (size_t)r <= length && (size_t)r >= out);
            out = (size_t)r;
            target = out;
        } else {
            FUZZ_CHECK(*InflateResultText(r) != '\0');
        }
    }
    // What is out can be read whole.
    volatile uint8_t sum = 0;
    for (size_t i = 0; i < out; i++) sum = sum + InflaterOutput(z)[i];
    InflaterDestroy(z);
    return 0;
}
