#pragma once

#include <cstdio>
#include <cstdlib>

// A property a fuzz target checks: a failure aborts, so libFuzzer and the replay both report it
// with the input that broke it. Unlike assert, it stays on in release builds.
#define FUZZ_CHECK(condition)                                                            \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)
