// Exact 64-bit division for the 32-bit Windows programs, where it stands in
// for the compiler runtime's helpers (divide64.c). The names here are the
// ones the tests call; a null remainder pointer is allowed.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// A zero divisor gives the quotient 0 and the dividend as remainder (no trap).
uint64_t xmDivideUnsigned64(uint64_t dividend, uint64_t divisor, uint64_t* remainder);

// Truncating, as C's / and %: the remainder takes the dividend's sign.
// INT64_MIN / -1 wraps to INT64_MIN with remainder 0; a zero divisor as above.
int64_t xmDivideSigned64(int64_t dividend, int64_t divisor, int64_t* remainder);

#ifdef __cplusplus
}
#endif
