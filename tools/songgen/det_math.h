// Arithmetic whose results do not depend on the C library: the generator must
// write the same bytes on every machine, and libm's sin/exp/pow may differ in
// the last bit between platforms. Only +, -, *, / and floor are used here.
#pragma once
#include <cmath>
#include <cstdint>

namespace songgen {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 6.28318530717958647692;
constexpr double kSemitone = 1.05946309435929526456;  // 2^(1/12)

// Sine by range reduction to [-pi, pi] and a Taylor series; error below 1e-9.
inline double detSin(double x) {
    x -= kTwoPi * std::floor(x / kTwoPi + 0.5);
    const double x2 = x * x;
    double term = x;
    double sum = x;
    for (int k = 1; k <= 12; ++k) {
        term = -term * x2 / double((2 * k) * (2 * k + 1));
        sum += term;
    }
    return sum;
}

inline double detCos(double x) { return detSin(x + kPi / 2); }

// e^x: halve the argument until it is small, sum the series, square back.
inline double detExp(double x) {
    int halvings = 0;
    while (x > 0.5 || x < -0.5) {
        x /= 2;
        ++halvings;
    }
    double term = 1;
    double sum = 1;
    for (int k = 1; k <= 16; ++k) {
        term = term * x / k;
        sum += term;
    }
    for (int i = 0; i < halvings; ++i) sum *= sum;
    return sum;
}

// 2^(semitones / 12) for a whole number of semitones, by repeated products.
inline double semitones(int count) {
    double r = 1;
    for (int i = 0; i < count; ++i) r *= kSemitone;
    for (int i = 0; i > count; --i) r /= kSemitone;
    return r;
}

// Small seeded generator (xorshift32): the same noise on every run.
struct Noise {
    uint32_t state;
};

inline uint32_t nextBits(Noise& n) {
    uint32_t x = n.state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    n.state = x;
    return x;
}

// Uniform in [-1, 1).
inline double nextNoise(Noise& n) { return double(nextBits(n) >> 8) / 8388608.0 - 1.0; }

}  // namespace songgen
