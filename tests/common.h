// What the test suites share: special values, bit-for-bit comparison, the
// fixed samples (the same on every run), and the parameter record of the
// Gaussian corrected density.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "estimation/bound_pdf.h"
#include "estimation/gauss.h"
#include "estimation/moments.h"

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

inline uint64_t bits(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Bit for bit: NaNs of the same pattern are equal, +0 and -0 are not.
inline bool sameBits(double a, double b) { return bits(a) == bits(b); }

inline bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

// from, from + step, ... up to to (with a little slack for the rounding of i * step).
inline std::vector<double> grid(double from, double to, double step)
{
    std::vector<double> v;
    for (int i = 0; from + i * step <= to + 1e-12; ++i)
        v.push_back(from + i * step);
    return v;
}

// Where the i-th of n values goes: i * 7919 mod n, a permutation for every n
// that the prime 7919 does not divide; formed in 64 bits, as it passes 2^31
// for n beyond 271 000.
inline size_t shuffled(int i, int n) { return static_cast<size_t>(static_cast<long long>(i) * 7919 % n); }

// A normal-looking sample: the probits of n evenly spread probabilities
// (Newton steps on the erf-based distribution function), in shuffled order.
inline std::vector<double> normalSample(int n, double mu, double sigma)
{
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i) {
        const double p = (i + 0.5) / n;
        double z = 0;
        for (int k = 0; k < 60; ++k)
            z -= (gaussCdf(z) - p) / gaussPdf(z);
        v[shuffled(i, n)] = mu + sigma * z;
    }
    return v;
}

// X_i = lo + (i + 0.5) * (hi - lo)/n, evenly spread over [lo, hi], in shuffled order.
inline std::vector<double> uniformSample(int n, double lo, double hi)
{
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[shuffled(i, n)] = lo + (i + 0.5) * (hi - lo) / n;
    return v;
}

// The record the entry fills for the corrected density of the sample d.
inline KernelEstParam gaussParam(const std::vector<double>& d, double h, double lb, double ub)
{
    return KernelEstParam{d.data(), static_cast<uint32_t>(d.size()), h, lb, ub, gaussPdf, gauss_a0, gauss_a1,
                          gauss_a2, SampleWeights{nullptr, 0, 0}};
}
