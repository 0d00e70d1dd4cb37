// The public corpus of real modules (../shared/corpus/public) that the corpus
// tests read. A missing corpus fails those tests, so that a machine without it
// cannot pass them unnoticed; PLAYER_SKIP_CORPUS=1 in the environment skips
// them instead.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace corpus {

inline const std::filesystem::path root = PLAYER_CORPUS_DIR;

inline bool skipRequested() {
    const char* value = std::getenv("PLAYER_SKIP_CORPUS");
    return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace corpus

// In a test body: unless `found`, fails the test, or skips it when
// PLAYER_SKIP_CORPUS=1 asks for that.
#define REQUIRE_CORPUS(found)                                                              \
    do {                                                                                   \
        if (found) break;                                                                  \
        if (corpus::skipRequested()) GTEST_SKIP() << "no corpus at " << corpus::root;      \
        FAIL() << "no corpus at " << corpus::root                                          \
               << " (PLAYER_SKIP_CORPUS=1 skips the tests that need it)";                  \
    } while (0)
