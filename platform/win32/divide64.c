// 64-bit division by shift and subtract. The engine divides 64-bit positions a
// few times per mixed segment, never per frame, so the 32-bit programs take
// these few hundred bytes in place of the compiler runtime's faster helpers
// and their unwind tables (some 2 KB).
#include "platform/win32/divide64.h"

uint64_t xmDivideUnsigned64(uint64_t dividend, uint64_t divisor, uint64_t* remainder) {
    uint64_t quotient = 0;
    if (divisor == 0) {
        // Left as is: quotient 0, remainder the dividend.
    } else if ((dividend >> 32) == 0 && (divisor >> 32) == 0) {
        // Both fit the machine's own 32-bit division (the common case).
        quotient = (uint32_t)dividend / (uint32_t)divisor;
        dividend = (uint32_t)dividend % (uint32_t)divisor;
    } else if (divisor <= dividend) {
        // Line the divisor's top bit up with the dividend's, then one
        // quotient bit per step down to bit 0.
        int shift = __builtin_clzll(divisor) - __builtin_clzll(dividend);
        divisor <<= shift;
        for (;;) {
            quotient <<= 1;
            if (dividend >= divisor) {
                dividend -= divisor;
                quotient |= 1;
            }
            if (shift-- == 0) break;
            divisor >>= 1;
        }
    }
    if (remainder) *remainder = dividend;
    return quotient;
}

int64_t xmDivideSigned64(int64_t dividend, int64_t divisor, int64_t* remainder) {
    // Magnitudes in unsigned arithmetic, where INT64_MIN's is representable.
    const uint64_t n = dividend < 0 ? 0 - (uint64_t)dividend : (uint64_t)dividend;
    const uint64_t d = divisor < 0 ? 0 - (uint64_t)divisor : (uint64_t)divisor;
    uint64_t r;
    uint64_t q = xmDivideUnsigned64(n, d, &r);
    if ((dividend < 0) != (divisor < 0)) q = 0 - q;
    if (dividend < 0) r = 0 - r;
    if (remainder) *remainder = (int64_t)r;
    return (int64_t)q;
}

#if defined(__i386__)
// The helpers GCC calls for 64-bit / and % on 32-bit x86. Linked into a
// program before the runtime library, these are the ones it keeps.
int64_t __divdi3(int64_t a, int64_t b);
int64_t __moddi3(int64_t a, int64_t b);
uint64_t __udivdi3(uint64_t a, uint64_t b);
uint64_t __umoddi3(uint64_t a, uint64_t b);
int64_t __divmoddi4(int64_t a, int64_t b, int64_t* remainder)
    __attribute__((alias("xmDivideSigned64")));
uint64_t __udivmoddi4(uint64_t a, uint64_t b, uint64_t* remainder)
    __attribute__((alias("xmDivideUnsigned64")));

int64_t __divdi3(int64_t a, int64_t b) { return xmDivideSigned64(a, b, 0); }

int64_t __moddi3(int64_t a, int64_t b) {
    int64_t r;
    xmDivideSigned64(a, b, &r);
    return r;
}

uint64_t __udivdi3(uint64_t a, uint64_t b) { return xmDivideUnsigned64(a, b, 0); }

uint64_t __umoddi3(uint64_t a, uint64_t b) {
    uint64_t r;
    xmDivideUnsigned64(a, b, &r);
    return r;
}
#endif
