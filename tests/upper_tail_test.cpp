// The upper tail of the unbounded estimate, S(x) = (1/W) sum w_i Phi(-(x -
// X_i)/h), summed as itself from erfc: against the same sums in long
// double, where 1 - F has no relative accuracy left.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "common.h"
#include "estimation/bandwidth.h"
#include "estimation/gauss.h"
#include "estimation/kernel_est.h"
#include "random_sample.h"

namespace {

// The upper tail in long double (64-bit significand): each distance, its
// scaling and erfcl carry 11 more bits than the doubles of the module.
long double referenceUpper(double x, const std::vector<double>& d, const std::vector<double>& w, double h)
{
    long double s = 0, W = 0;
    for (size_t i = 0; i < d.size(); ++i) {
        const long double wi = w.empty() ? 1.0L : w[i];
        const long double u = (static_cast<long double>(x) - d[i]) / h;
        s += wi * (erfcl(u / sqrtl(2.0L)) / 2);
        W += wi;
    }
    return s / W;
}

// The x at which the reference falls to target, by bisection between lo
// (above it) and hi (below it).
double whereUpperIs(long double target, const std::vector<double>& d, const std::vector<double>& w, double h, double lo,
                    double hi)
{
    for (int k = 0; k < 200 && lo < hi; ++k) {
        const double mid = lo + (hi - lo) / 2;
        if (mid == lo || mid == hi)
            break;
        if (referenceUpper(mid, d, w, h) > target)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

double maxOf(const std::vector<double>& d)
{
    double m = -kInf;
    for (double v : d)
        m = std::fmax(m, v);
    return m;
}

} // namespace

TEST(UpperTail, GaussUpperIsExactBeyondItsReaches)
{
    // The reaches of gauss.h: exactly 1 below -kCdfReach and 0 beyond
    // kPdfReach, and a normal double short of 37.5.
    EXPECT_EQ(gaussUpper(0), 0.5);
    EXPECT_EQ(gaussUpper(-kInf), 1.0);
    EXPECT_EQ(gaussUpper(kInf), 0.0);
    EXPECT_TRUE(std::isnan(gaussUpper(kNaN)));
    EXPECT_EQ(gaussUpper(-8.2923610758135968), 1.0);
    EXPECT_LT(gaussUpper(std::nextafter(-8.2923610758135968, 0.0)), 1.0);
    EXPECT_EQ(gaussUpper(38.475365730404555), 0.0);
    EXPECT_GT(gaussUpper(std::nextafter(38.475365730404555, 0.0)), 0.0);
    EXPECT_GE(gaussUpper(37.519379347144508 - 1e-12), DBL_MIN);
    for (double u = kCdfReach; u < 1000; u = u * 1.01 + 1e-3) {
        EXPECT_EQ(gaussUpper(-u), 1.0) << u;
        if (u > kPdfReach) {
            EXPECT_EQ(gaussUpper(u), 0.0) << u;
        }
    }
}

// The reproducers of the upper tail without bounds: the same points of the
// same sample, where S is 1e-12, 1e-15, 1e-100, near the smallest normal
// double, and at max(X) + 8h, where 1 - F is 0 and the cumulative hazard
// Inf. Each against the long double sums, to a relative 1e-11 (the
// rounding of the distances and of erfc's argument, a relative 2 z^2
// 2^-53 per term, is below 1.6e-13 in this range).
TEST(UpperTail, SurvivorKeepsItsRelativeAccuracyDownToTheSmallestNormalDouble)
{
    const std::vector<double> normal = randomSample(1000, 41, probit);
    std::vector<double> heavy = randomSample(800, 42, [](double u) { return std::pow(u, -0.5); });
    std::vector<double> heavyW(heavy.size());
    for (size_t i = 0; i < heavy.size(); ++i)
        heavyW[i] = 1 + static_cast<double>(i % 7);
    struct Row {
        const char* what;
        std::vector<double> d, w;
    } rows[] = {
        {"normal, n = 1000", normal, {}},
        {"Pareto(2), n = 800, weights 1 to 7", heavy, heavyW},
        {"ties: 400 values on 5 points", randomSample(400, 43, [](double u) { return std::floor(5 * u); }), {}},
    };
    for (const Row& r : rows) {
        const uint32_t n = static_cast<uint32_t>(r.d.size());
        const SampleWeights none = {nullptr, 0, 0};
        SampleWeights wt = none;
        if (!r.w.empty()) {
            wt.w = r.w.data();
            wt.sum = 0;
            for (double v : r.w)
                wt.sum += v;
        }
        const double h = defaultBandwidth(r.d.data(), n);
        const double top = maxOf(r.d);
        std::vector<double> x = {top + 8 * h};
        for (long double target : {1e-12L, 1e-15L, 1e-100L, 1e-300L, 3e-308L})
            x.push_back(whereUpperIs(target, r.d, r.w, h, top - 10 * h, top + 45 * h));
        std::vector<double> S(x.size());
        kernelEstCDFs(x.data(), S.data(), static_cast<uint32_t>(x.size()), r.d.data(), n, h, gaussUpper, &wt);
        for (size_t j = 0; j < x.size(); ++j) {
            const long double ref = referenceUpper(x[j], r.d, r.w, h);
            ASSERT_GE(ref, DBL_MIN) << r.what << " at " << x[j];
            EXPECT_LT(std::fabs((S[j] - ref) / ref), 1e-11)
                << r.what << " at " << x[j] << ": " << S[j] << " vs " << static_cast<double>(ref);
            // The point-by-point sum gives the same bits.
            EXPECT_TRUE(sameBits(S[j], kernelEstCDF(x[j], r.d.data(), n, h, gaussUpper, &wt)));
            // Where 1 - F has nothing left.
            if (j == 0) {
                EXPECT_EQ(1 - kernelEstCDF(x[j], r.d.data(), n, h, gaussCdf, &wt), 0) << r.what;
            }
        }
    }
}
