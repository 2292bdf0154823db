#pragma once
// What the fuzz targets expect of the code they drive, beyond not crashing.
#include <cstdio>
#include <cstdlib>

// A broken expectation: reported with its line, then the fuzzer's crash handling takes over.
#define CHECK(cond)                                                                   \
    do {                                                                              \
        if (!(cond)) {                                                                \
            std::fprintf(stderr, "%s:%d: expected %s\n", __FILE__, __LINE__, #cond); \
            std::abort();                                                             \
        }                                                                             \
    } while (false)
