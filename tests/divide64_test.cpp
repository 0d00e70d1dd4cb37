// The 32-bit Windows programs' 64-bit division against the compiler's own / and
// %: edge cases by name, then pseudo-random pairs of every width.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/win32/divide64.h"

namespace {

constexpr uint64_t kU64Max = std::numeric_limits<uint64_t>::max();
constexpr int64_t kI64Max = std::numeric_limits<int64_t>::max();
constexpr int64_t kI64Min = std::numeric_limits<int64_t>::min();

// The remainder slot starts at 12345, so a helper that leaves it unwritten fails unless the true
// remainder happens to be 12345; the second call checks that a null remainder pointer is accepted
// and the quotient is unchanged.
void expectUnsigned(uint64_t n, uint64_t d) {
    uint64_t r = 12345;
    EXPECT_EQ(xmDivideUnsigned64(n, d, &r), n / d) << n << " / " << d;
    EXPECT_EQ(r, n % d) << n << " % " << d;
    EXPECT_EQ(xmDivideUnsigned64(n, d, nullptr), n / d) << n << " / " << d << " without remainder";
}

// The same checks for the signed helper, whose quotient must truncate toward zero and whose
// remainder must take the dividend's sign, as C++ / and % do.
void expectSigned(int64_t n, int64_t d) {
    int64_t r = 12345;
    EXPECT_EQ(xmDivideSigned64(n, d, &r), n / d) << n << " / " << d;
    EXPECT_EQ(r, n % d) << n << " % " << d;
    EXPECT_EQ(xmDivideSigned64(n, d, nullptr), n / d) << n << " / " << d << " without remainder";
}

struct UnsignedCase {
    const char* shows;
    uint64_t dividend, divisor;
};

TEST(Divide64, UnsignedEdgeCases) {
    // Each case is named for the edge it shows; no divisor here is 0, which UndefinedInputsReturn
    // covers.
    const UnsignedCase cases[] = {
        {"zero dividend", 0, 1},
        {"zero by max", 0, kU64Max},
        {"by one", kU64Max, 1},
        {"max by max", kU64Max, kU64Max},
        {"max by max - 1", kU64Max, kU64Max - 1},
        {"divisor greater than dividend", 5, 7},
        {"divisor one above a 64-bit dividend", 1ull << 40, (1ull << 40) + 1},
        {"both 32-bit", 0xFFFFFFFFu, 3},
        {"32-bit dividend, 33-bit divisor", 0xFFFFFFFFu, 1ull << 32},
        {"33-bit dividend, 32-bit divisor", 1ull << 32, 0xFFFFFFFFu},
        {"power of two by power of two", 1ull << 63, 1ull << 31},
        {"top bit by 2", 1ull << 63, 2},
        {"max by top bit", kU64Max, 1ull << 63},
        {"quotient of 64 bits", kU64Max, 3},
        {"equal values", 0x123456789ABCDEFull, 0x123456789ABCDEFull},
        {"32.32 position by a step", 0x0000123480000000ull, 0x00000001C0000000ull},
        {"remainder one short of the divisor", (10ull << 40) - 1, 10},
    };
    for (const UnsignedCase& c : cases) {
        SCOPED_TRACE(c.shows);
        expectUnsigned(c.dividend, c.divisor);
    }
}

struct SignedCase {
    const char* shows;
    int64_t dividend, divisor;
};

TEST(Divide64, SignedEdgeCases) {
    const SignedCase cases[] = {
        {"zero dividend", 0, -1},
        {"negative by positive truncates toward zero", -7, 2},
        {"positive by negative", 7, -2},
        {"negative by negative", -7, -2},
        {"negative exact", -8, 2},
        {"min by one", kI64Min, 1},
        {"min by min", kI64Min, kI64Min},
        {"min by max", kI64Min, kI64Max},
        {"max by min", kI64Max, kI64Min},
        {"min by two", kI64Min, 2},
        {"min by minus two", kI64Min, -2},
        {"max by minus one", kI64Max, -1},
        {"divisor magnitude greater", -5, 7},
        {"negative 64-bit by 32-bit", -(int64_t{1} << 40) - 3, 1000},
        {"negative power of two", -(int64_t{1} << 62), -(int64_t{1} << 30)},
    };
    for (const SignedCase& c : cases) {
        SCOPED_TRACE(c.shows);
        expectSigned(c.dividend, c.divisor);
    }
}

// Outside what / and % define: the helpers return rather than trap.
TEST(Divide64, UndefinedInputsReturn) {
    uint64_t ur = 0;
    // Division by zero gives quotient 0 and leaves the whole dividend as the remainder: 1234 / 0
    // gives 0 and 1234.
    EXPECT_EQ(xmDivideUnsigned64(1234, 0, &ur), 0u);
    EXPECT_EQ(ur, 1234u);
    int64_t r = 1;
    EXPECT_EQ(xmDivideSigned64(-1234, 0, &r), 0);
    EXPECT_EQ(r, -1234);
    EXPECT_EQ(xmDivideSigned64(kI64Min, -1, &r), kI64Min);  // wraps as two's complement
    EXPECT_EQ(r, 0);
}

// Pairs of random width, so that every alignment of the two top bits is met.
TEST(Divide64, RandomPairsMatchTheCompiler) {
    // A fixed seed and a fixed mixing sequence give the same 20000 pairs on every run, so any
    // failure can be reproduced.
    uint64_t state = 0x9E3779B97F4A7C15ull;
    auto next = [&state] {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    for (int i = 0; i < 20000; ++i) {
        // Shifting right by 0 to 63 bits spreads the widths: a shift of 40 leaves a value of at
        // most 24 bits, and a shift of 0 one of up to 64.
        const uint64_t n = next() >> (next() % 64);
        uint64_t d = next() >> (next() % 64);
        // / and % by zero are undefined, so a zero divisor becomes 1.
        if (d == 0) d = 1;
        expectUnsigned(n, d);
        // XOR with a random top bit flips the sign bit about half the time, so about half of the
        // signed operands are negative.
        const auto sn = static_cast<int64_t>(n ^ (next() & (1ull << 63)));
        auto sd = static_cast<int64_t>(d ^ (next() & (1ull << 63)));
        // kI64Min / -1 overflows int64_t, so that one pair is divided by 1 instead.
        if (sn == kI64Min && sd == -1) sd = 1;
        expectSigned(sn, sd);
        // Stops at the first failing pair rather than reporting up to 20000 of them.
        if (HasFailure()) break;
    }
}

}  // namespace
