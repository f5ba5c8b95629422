// Weights of the sample values: one finite, non-negative weight per value,
// not all zero. A weighted estimate sums w[i] * K(...) and divides by the
// sum of the weights where the unweighted one divides by n.
#pragma once

#include <cstdint>

enum WeightsCheck {
    WeightsOk,
    WeightsNotFinite, // a weight is NaN or infinite
    WeightsNegative,  // a weight is below zero (-0 counts as zero)
    WeightsAllZero    // every weight is zero, or there are none
};

// The first weight in index order that is not finite or is negative decides
// the answer; else WeightsAllZero where no weight is positive.
WeightsCheck checkWeights(const double* w, uint32_t n);

// Weights, scaled by a power of two, give the same estimates: the sums of
// w * K and the sum of the weights scale alike and exactly, unless a product
// leaves the normal range. The factor, a power of two, that brings the
// largest weight to [1, 2) where it lies outside [kWeightLow, kWeightHigh]
// (the factor at most 2^1000 either way: then to [2^-74, 1) or [2, 2^24)),
// else 1: with it every sum of n < 2^32 weighted terms stays far from
// overflow (below 2^333 times the largest term) and the largest products far
// above the subnormal range.
constexpr double kWeightLow = 0x1p-300;
constexpr double kWeightHigh = 0x1p300;
double weightScale(const double* w, uint32_t n);

// The sum of the weights, in index order from 0.
double weightSum(const double* w, uint32_t n);

// The weights as the estimation loops take them: w null, unweighted (each
// value weighs 1, the sum is n); else sum is the sum of the weights in index
// order, and exp the least integer with every weight at most 2^exp, which
// bounds the terms w * K that the loops leave out (negligible.h).
struct SampleWeights {
    const double* w;
    double sum;
    int exp;
};

// The sample's mass, what the estimates divide their sums by (times h for
// the densities): n unweighted, else the sum of the weights.
inline double sampleMass(const SampleWeights* w, uint32_t n)
{
    return w->w != nullptr ? w->sum : static_cast<double>(n);
}

// The weights times scale (a power of two, weightScale(w, n)) as the loops
// take them, the sum of the scaled weights formed in index order; an
// unweighted record for w null.
SampleWeights sampleWeights(const double* w, uint32_t n, double scale);

// The least integer e with v <= 2^e, for a positive finite v.
int weightExponent(double v);
