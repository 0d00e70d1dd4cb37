// What the fuzz targets check beyond the sanitizers: a broken promise aborts
// like a sanitizer report, naming the line of the check.
#pragma once
#include <cstdio>
#include <cstdlib>

#define require(condition)                                                                  \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            std::fprintf(stderr, "%s:%d: broken: %s\n", __FILE__, __LINE__, #condition);   \
            std::abort();                                                                   \
        }                                                                                   \
    } while (0)
