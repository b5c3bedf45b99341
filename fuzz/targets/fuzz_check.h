// The check every fuzz target makes of a property that must hold for every input: it aborts, so
// that libFuzzer reports the input, naming the broken property. Needs nothing of the builder, so
// the launcher's targets include it on its own.
#pragma once

#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)
