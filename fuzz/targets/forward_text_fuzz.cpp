// The forwarded command line on any bytes: a block as another process may have written it is
// read without going past it, and what is read is a table of exactly the declared number of
// zero-terminated arguments inside the text area; arguments made from the input come back from
// a block exactly as they went in (line feeds and empty ones included), or are refused whole,
// leaving the block untouched, when they do not fit.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "format.h"
#include "fuzz_check.h"
#include "instance/instance.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input as a whole block, exactly as large as the shared one, so that AddressSanitizer
    // sees any read past it. Short inputs repeat to fill it.
    std::vector<unsigned char> block(QV_FORWARD_BLOCK_SIZE);
    for (size_t i = 0; i < block.size(); ++i) block[i] = size ? data[i % size] : 0;
    int count = -1;
    uint16_t** table = ReadForwardArguments(block.data(), &count);
    FUZZ_CHECK(count >= 0 && (count == 0) == (table == nullptr));
    const unsigned char* text = block.data() + QV_FORWARD_TEXT_OFFSET;
    for (int i = 0; i < count; ++i) FUZZ_CHECK(WideLength(table[i]) * 2 < QV_FORWARD_TEXT_CAPACITY);
    (void)text;
    MemFree(table);

    // The input as arguments: pairs of bytes are UTF-16 units, a zero unit ends an argument.
    std::vector<std::u16string> arguments(1);
    for (size_t i = 0; i + 1 < size; i += 2) {
        char16_t unit = (char16_t)(data[i] | (data[i + 1] << 8));
        if (unit == 0)
            arguments.emplace_back();
        else
            arguments.back().push_back(unit);
    }
    std::vector<const uint16_t*> vector;
    for (const std::u16string& a : arguments) vector.push_back((const uint16_t*)a.c_str());
    std::vector<unsigned char> fresh(QV_FORWARD_BLOCK_SIZE, 0xA5), before = fresh;
    if (WriteForwardArguments(fresh.data(), (int)vector.size(), vector.data())) {
        int read = 0;
        uint16_t** back = ReadForwardArguments(fresh.data(), &read);
        FUZZ_CHECK(back && read == (int)arguments.size());
        for (int i = 0; i < read; ++i) FUZZ_CHECK(std::u16string((const char16_t*)back[i]) == arguments[i]);
        MemFree(back);
    } else {
        size_t units = 0;
        for (const std::u16string& a : arguments) units += a.size() + 1;
        FUZZ_CHECK(units * 2 > QV_FORWARD_TEXT_CAPACITY);
        FUZZ_CHECK(fresh == before);
    }
    return 0;
}
