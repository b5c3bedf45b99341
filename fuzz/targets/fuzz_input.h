// What every fuzz target shares: the input as builder bytes, a Failure counted as the sound end
// of a bad input, and a check that aborts (so that libFuzzer reports it) when a property that
// must hold for every input does not.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_check.h"
#include "io/byte_order.h"
#include "io/failure.h"

namespace fuzz {

inline quorvel::Bytes Input(const uint8_t* data, size_t size) { return quorvel::Bytes(data, data + size); }

// Runs the reader; a Failure (a clear message about bad input) is a fine outcome.
template <typename Reader>
void Tolerating(Reader reader) {
    try {
        reader();
    } catch (const quorvel::Failure&) {
    }
}

// Runs what must succeed, such as reading back what the builder itself wrote: a Failure here
// is a fault of the builder, reported with its message.
template <typename Step>
void MustNotFail(Step step) {
    try {
        step();
    } catch (const quorvel::Failure& f) {
        std::fprintf(stderr, "the builder refused its own output: %s\n", f.what());
        std::abort();
    }
}

}  // namespace fuzz
