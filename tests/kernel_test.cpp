// Gaussian kernel, standard deviation, bandwidth rule and the plain estimates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "common.h"
#include "estimation/bandwidth.h"
#include "estimation/gauss.h"
#include "estimation/kernel_est.h"

// Checks the path from a sample to an estimate: stdev gives the spread, defaultBandwidth turns it
// into h, and kernelEstPDF and kernelEstCDF take the sample, h and a kernel function such as
// gaussPdf or gaussCdf. Comparison is exact where the arithmetic has one right double, goes
// through bits() where an ulp or the sign of a zero matters, and has a small tolerance where sums
// may round differently. Each test builds its own data, so none depends on the order of the run.
TEST(GaussConstants, AreTheDoublesOfTheirExpressions)
{
    EXPECT_EQ(bits(kSqrtOfDouble2Pi), 0x40040D931FF62705ull);
    EXPECT_EQ(kSqrtOfDouble2Pi, std::sqrt(2 * M_PI));
    // The exact value to 31 digits rounds to the nearest double, one ulp above.
    EXPECT_EQ(bits(kNearestSqrt2Pi), 0x40040D931FF62706ull);
    EXPECT_EQ(kNearestSqrt2Pi, 2.506628274631000502415765284811);
    EXPECT_EQ(kSqrtOfDouble2Pi, std::nextafter(kNearestSqrt2Pi, 0.0));
    EXPECT_EQ(kSqrt2, std::sqrt(2.0));
}

TEST(GaussKernel, SpecialValues)
{
    // The literal is the lower of the two neighbouring doubles, so this pins the divisor to
    // kSqrtOfDouble2Pi; dividing by kNearestSqrt2Pi would give a different quotient.
    EXPECT_EQ(gaussPdf(0), 1 / 2.5066282746310002);
    EXPECT_EQ(gaussCdf(0), 0.5);
    EXPECT_EQ(gaussCdf(kInf), 1.0);
    EXPECT_EQ(gaussCdf(-kInf), 0.0);
    EXPECT_EQ(gaussPdf(kInf), 0.0);
    EXPECT_EQ(gaussPdf(-40), 0.0); // underflows
    // exp(-741.125) is about 1.4e-322, and divided by 2.5 it is still above the smallest
    // subnormal, 4.9e-324; at -40 the exponent is -800 and nothing is left.
    EXPECT_GT(gaussPdf(-38.5), 0.0);
    EXPECT_TRUE(std::isnan(gaussPdf(kNaN)));
    // Symmetry.
    for (double u : {0.3, 1.7, 5.0})
        EXPECT_EQ(gaussPdf(u), gaussPdf(-u));
}

TEST(Stdev, Table)
{
    // clang-format off
    struct Row {
        std::vector<double> v;
        // Compared exactly, so the rows need means and squares without rounding: {1, 2, 3, 4} has
        // mean 2.5 and squares 2.25, 0.25, 0.25, 2.25.
        double expected;
        const char* source;
    } rows[] = {
        {{1, 2, 3, 4}, std::sqrt(5.0 / 3.0), "ss = 5 exactly, divisor 3"},
        {{7.25}, 0, "one value"},
        {{}, 0, "no value"},
        {{2, 2, 2}, 0, "identical values summed exactly"},
    };
    // clang-format on
    for (const Row& r : rows)
        EXPECT_EQ(stdev(r.v.data(), static_cast<uint32_t>(r.v.size())), r.expected) << r.source;
}

TEST(Stdev, ThreeCopiesOfATenthGiveRoundingLevel)
{
    // 0.1 + 0.1 + 0.1 rounds to 0.30000000000000004, a third of which is not 0.1 again, so equal
    // values can leave a tiny spread. Code that looks for a constant sample must not rely on s ==
    // 0.
    const double v[3] = {0.1, 0.1, 0.1};
    const double s = stdev(v, 3);
    EXPECT_GT(s, 0);
    EXPECT_LT(s, 1e-16);
    EXPECT_GT(defaultBandwidth(v, 3), 0);
}

TEST(Stdev, FormedScaledOnlyWhereTheSumsOverflowOrTheSquaresUnderflow)
{
    // Deviations beyond 1e154 square past the largest double, and below
    // about 1e-154 into the subnormal range (to zero below 1e-162): the
    // spread is then formed on values scaled by a power of two, and is the
    // spread of the unscaled values times the scale.
    struct Row {
        const char* what;
        std::vector<double> v;
        double scale;
        std::vector<double> unit;
    } rows[] = {
        {"1e200 * {-1, 0, 1, 2}", {-1e200, 0, 1e200, 2e200}, 1e200, {-1, 0, 1, 2}},
        {"sums past the largest double", {1e308, 1e308, -1e308}, 1e308, {1, 1, -1}},
        {"1e160 and 3e160", {1e160, 3e160}, 1e160, {1, 3}},
        {"1e-162 * {-1, 0, 1, 2}: squares of zero", {-1e-162, 0, 1e-162, 2e-162}, 1e-162, {-1, 0, 1, 2}},
        {"1e-155 * {1, 3}: subnormal squares", {1e-155, 3e-155}, 1e-155, {1, 3}},
        {"1e-300 * {1, 2, 4}", {1e-300, 2e-300, 4e-300}, 1e-300, {1, 2, 4}},
    };
    for (const Row& r : rows) {
        const double s = stdev(r.v.data(), static_cast<uint32_t>(r.v.size()));
        const double expected = r.scale * stdev(r.unit.data(), static_cast<uint32_t>(r.unit.size()));
        // The ratio makes the check relative, since a fixed tolerance would mean nothing at 1e-162
        // or 1e200. 4e-16 allows one ulp above 1 or three below.
        EXPECT_NEAR(s / expected, 1, 4e-16) << r.what;
        EXPECT_TRUE(std::isfinite(defaultBandwidth(r.v.data(), static_cast<uint32_t>(r.v.size())))) << r.what;
    }
    // Beside an overflow, a NaN or an infinite value still gives NaN.
    const double withInf[3] = {1e200, kInf, -1e200};
    const double withNaN[3] = {1e200, kNaN, -1e200};
    // The mean of a sample holding one infinity is infinite, and infinity minus itself is NaN;
    // scaling must not hide that.
    EXPECT_TRUE(std::isnan(stdev(withInf, 3)));
    EXPECT_TRUE(std::isnan(stdev(withNaN, 3)));
}

TEST(DefaultBandwidth, NormalReferenceRule)
{
    const std::vector<double> d = normalSample(1000, 30, 2);
    const double s = stdev(d.data(), 1000);
    // Exact equality fixes the order of the products too: s * 1.06 first, then the power of n.
    EXPECT_EQ(defaultBandwidth(d.data(), 1000), (s * 1.06) * std::pow(1000.0, -0.2));
    // 1000^-0.2 is 0.25119, and times 1.06 that gives 0.2663.
    EXPECT_NEAR(defaultBandwidth(d.data(), 1000) / s, 0.2663, 1e-4);
}

TEST(DefaultBandwidth, DegenerateSamples)
{
    const double one = 3;
    EXPECT_TRUE(std::isnan(defaultBandwidth(nullptr, 0))); // 0 * pow(0, -0.2)
    // One value has spread 0, so h is 0 * 1.06 * 1 = 0, not NaN as for the empty sample.
    EXPECT_EQ(defaultBandwidth(&one, 1), 0);
}

TEST(KernelEst, DensityMatchesTheVectorSumFormula)
{
    // The formula users write: sum(exp(-0.5*((x-X)/h).^2)) / (n*h) / sqrt(2*pi).
    const std::vector<double> d = normalSample(1000, 30, 2);
    const double h = defaultBandwidth(d.data(), 1000);
    for (double x = 20; x <= 40; x += 0.7) {
        double s = 0;
        for (double X : d) {
            const double z = (x - X) / h;
            s += std::exp(-0.5 * z * z);
        }
        const double ref = s / (1000 * h) / std::sqrt(2 * M_PI);
        // The absolute part dominates where ref is below 0.1, the relative part above it; both
        // leave room for the rounding of 1000 added terms.
        EXPECT_NEAR(kernelEstPDF(x, d.data(), 1000, h, gaussPdf), ref, 1e-14 + 1e-13 * ref);
    }
}

TEST(KernelEst, DistributionIsTheMeanOfNormalCdfs)
{
    const double d[3] = {-1, 0.5, 2};
    const double x = 0.2, h = 0.8;
    // The arguments are 1.5, -0.375 and -2.25, one per sample value.
    const double ref = (gaussCdf((x + 1) / h) + gaussCdf((x - 0.5) / h) + gaussCdf((x - 2) / h)) / 3;
    // The mean is about 0.43, where an ulp is 5.6e-17, so only one ulp of difference passes.
    EXPECT_NEAR(kernelEstCDF(x, d, 3, h, gaussCdf), ref, 1e-16);
    // Far beyond the sample: exactly 0 and 1.
    EXPECT_EQ(kernelEstCDF(-100, d, 3, h, gaussCdf), 0.0);
    EXPECT_EQ(kernelEstCDF(100, d, 3, h, gaussCdf), 1.0);
}

TEST(KernelEst, TranslationAndScaling)
{
    const std::vector<double> d = normalSample(200, 0, 1);
    std::vector<double> shifted(d), scaled(d);
    for (double& v : shifted)
        v += 0.5; // exact in binary for |v| < 2^51
    // A factor of 4 only changes the exponent, so with 4 * h every (x - X) / h stays the same and
    // the density is divided by 4.
    for (double& v : scaled)
        v *= 4;
    const double h = 0.3;
    for (double x : {-1.0, 0.0, 0.75}) {
        const double f = kernelEstPDF(x, d.data(), 200, h, gaussPdf);
        EXPECT_NEAR(kernelEstPDF(x + 0.5, shifted.data(), 200, h, gaussPdf), f, 1e-13);
        EXPECT_NEAR(kernelEstPDF(4 * x, scaled.data(), 200, 4 * h, gaussPdf), f / 4, 1e-15);
    }
}

TEST(KernelEst, SpecialValues)
{
    const double d[4] = {1, 2, 3, 4};
    // clang-format off
    struct Row {
        const char* what;
        double x;
        uint32_t n;
        // With h = 0 each x - X goes to an infinity of its own sign: at 2.5 the cdf terms are 1,
        // 1, 0, 0, mean 0.5, while the pdf terms are all 0 over n * h = 0.
        double h;
        double pdf; // NaN means NaN expected
        double cdf;
    } rows[] = {
        {"empty sample: 0/0", 2.5, 0, 1, kNaN, kNaN},
        {"h = 0 between samples: pdf 0/0, cdf the fraction below", 2.5, 4, 0, kNaN, 0.5},
        {"h = 0 on a sample: (x - X)/0 is NaN", 2, 4, 0, kNaN, kNaN},
        {"NaN point", kNaN, 4, 1, kNaN, kNaN},
        {"far point: every kernel value underflows", 1000, 4, 0.5, 0.0, 1.0},
        {"far point below", -1000, 4, 0.5, 0.0, 0.0},
    };
    // clang-format on
    for (const Row& r : rows) {
        const double pdf = kernelEstPDF(r.x, d, r.n, r.h, gaussPdf);
        const double cdf = kernelEstCDF(r.x, d, r.n, r.h, gaussCdf);
        // NaN equals nothing, itself included, so rows that expect it need their own branch.
        if (std::isnan(r.pdf))
            EXPECT_TRUE(std::isnan(pdf)) << r.what;
        else
            EXPECT_EQ(bits(pdf), bits(r.pdf)) << r.what; // +0, not -0 or NaN
        if (std::isnan(r.cdf))
            EXPECT_TRUE(std::isnan(cdf)) << r.what;
        else
            EXPECT_EQ(cdf, r.cdf) << r.what;
    }
}

TEST(KernelEst, NegativeBandwidthIsUsedUnchanged)
{
    const double d[4] = {1, 2, 3, 4};
    EXPECT_LT(kernelEstPDF(2.5, d, 4, -0.5, gaussPdf), 0);
    // The kernel is even, so the sum is the same and only the divisor n * h changes sign, from 2
    // to -2.
    EXPECT_EQ(kernelEstPDF(2.5, d, 4, -0.5, gaussPdf), -kernelEstPDF(2.5, d, 4, 0.5, gaussPdf));
    // A negative h turns the distribution round: at 1 the arguments are 0, 2, 4, 6 (mean about
    // 0.87), at 3 they are -4, -2, 0, 2 (about 0.37).
    EXPECT_GT(kernelEstCDF(1.0, d, 4, -0.5, gaussCdf), kernelEstCDF(3.0, d, 4, -0.5, gaussCdf));
}
