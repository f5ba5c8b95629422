// Partial moments, the boundary-corrected density and its support.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common.h"
#include "estimation/bandwidth.h"
#include "estimation/bound_pdf.h"
#include "estimation/kernel_est.h"

namespace {

// The corrected density as written, with the moments formed inside the loop
// for every sample: the reference for the once-per-point form.
double boundPdfLiteral(double x, const KernelEstParam& p)
{
    if (!(x >= p.lb) || !(x <= p.ub))
        return 0;
    const double lo = (p.lb - x) / p.h, hi = (p.ub - x) / p.h;
    double s = 0;
    for (uint32_t i = 0; i < p.nData; ++i) {
        const double u = (x - p.data[i]) / p.h;
        const double K = p.kernel(u);
        const double A2 = p.a2(lo, hi), A1 = p.a1(-hi, -lo), A0 = p.a0(lo, hi);
        const double term = ((A2 - A1 * u) * K) / (A0 * A2 - A1 * A1);
        s = term + s;
    }
    const double r = s / (p.nData * p.h);
    return r < 0 ? +0.0 : r;
}

} // namespace

TEST(Moments, ListedValues)
{
    // clang-format off
    struct Row {
        const char* what;
        double value;
        double expected;
    } rows[] = {
        {"a0 over the whole line", gauss_a0(-kInf, kInf), 1},
        {"a0 of an empty interval", gauss_a0(0.7, 0.7), 0},
        {"a1 of an empty interval", gauss_a1(0.7, 0.7), 0},
        {"a1(0, inf) = phi(0)", gauss_a1(0, kInf), 1 / kSqrtOfDouble2Pi},
        {"a2 over +-1e20", gauss_a2(-1e20, 1e20), 1},
        {"a0(0, inf) = 1/2", gauss_a0(0, kInf), 0.5},
        {"a1 odd: full line gives 0", gauss_a1(-1e20, 1e20), 0},
    };
    // clang-format on
    for (const Row& r : rows)
        EXPECT_EQ(r.value, r.expected) << r.what;
    EXPECT_TRUE(std::isnan(gauss_a2(-kInf, kInf))) << "inf * phi(inf) = inf * 0";
}

TEST(Moments, AgreeWithClosedFormsOnFiniteIntervals)
{
    // a2(0, 1) = Phi(1) - 1/2 - phi(1); a1(-1, 2) = phi(1) - phi(2).
    const double phi1 = std::exp(-0.5) / std::sqrt(2 * M_PI);
    const double phi2 = std::exp(-2.0) / std::sqrt(2 * M_PI);
    EXPECT_NEAR(gauss_a2(0, 1), 0.5 * std::erf(1 / std::sqrt(2.0)) - phi1, 1e-16);
    EXPECT_NEAR(gauss_a1(-1, 2), phi1 - phi2, 1e-16);
    EXPECT_NEAR(gauss_a0(-1, 1), 0.6826894921370859, 1e-16);
}

TEST(BoundPdf, FarFromTheBoundsEqualsThePlainEstimate)
{
    const std::vector<double> d = uniformSample(400, 0.5, 2.5);
    const double h = 0.05;
    const KernelEstParam p = gaussParam(d, h, -1e20, 1e20);
    for (double x : {0.6, 1.3, 2.2}) {
        const double plain = kernelEstPDF(x, d.data(), 400, h, gaussPdf);
        EXPECT_NEAR(kernelEstBoundPDF(x, (void*)&p), plain, 1e-15) << x;
    }
}

TEST(BoundPdf, UniformSampleHasNoDipAtTheBounds)
{
    const std::vector<double> d = uniformSample(10000, 0.5, 2.5);
    const double h = defaultBandwidth(d.data(), 10000);
    const KernelEstParam p = gaussParam(d, h, 0.5, 2.5);
    for (double x : {0.5, 2.5}) {
        EXPECT_NEAR(kernelEstBoundPDF(x, (void*)&p), 0.5, 1e-6) << x;
        EXPECT_NEAR(kernelEstPDF(x, d.data(), 10000, h, gaussPdf), 0.25, 1e-3) << x;
    }
}

TEST(BoundPdf, BoundsAreInsideAndOneUlpOutsideIsZero)
{
    const std::vector<double> d = uniformSample(100, 0.5, 2.5);
    const KernelEstParam p = gaussParam(d, 0.1, 0.5, 2.5);
    EXPECT_GT(kernelEstBoundPDF(0.5, (void*)&p), 0);
    EXPECT_GT(kernelEstBoundPDF(2.5, (void*)&p), 0);
    EXPECT_EQ(kernelEstBoundPDF(std::nextafter(0.5, 0.0), (void*)&p), 0);
    EXPECT_EQ(kernelEstBoundPDF(std::nextafter(2.5, 3.0), (void*)&p), 0);
    EXPECT_EQ(kernelEstBoundPDF(kNaN, (void*)&p), 0);
}

TEST(BoundPdf, NegativeCorrectionIsClippedToPositiveZero)
{
    // At x = lb with the only sample 3 bandwidths inside, a2 - a1*u < 0.
    const std::vector<double> d = {3};
    const KernelEstParam p = gaussParam(d, 1, 0, 10);
    const double f = kernelEstBoundPDF(0, (void*)&p);
    EXPECT_EQ(f, 0);
    EXPECT_FALSE(std::signbit(f));
}

TEST(BoundPdf, DegenerateInputGivesNaNInside)
{
    const std::vector<double> none;
    const std::vector<double> d = {1, 2};
    const KernelEstParam empty = gaussParam(none, 0.3, 0, 3);
    const KernelEstParam zeroH = gaussParam(d, 0, 0, 3);
    EXPECT_TRUE(std::isnan(kernelEstBoundPDF(1.5, (void*)&empty)));
    EXPECT_EQ(kernelEstBoundPDF(4, (void*)&empty), 0); // outside is still 0
    EXPECT_TRUE(std::isnan(kernelEstBoundPDF(1.5, (void*)&zeroH)));
}

TEST(BoundPdf, MomentsOncePerPointAreBitIdenticalToTheLiteralLoop)
{
    const std::vector<double> d = uniformSample(997, 0.5, 2.5);
    for (const KernelEstParam& p :
         {gaussParam(d, 0.07, 0.5, 2.5), gaussParam(d, 0.4, 0.9, 1e20), gaussParam(d, 1.3, -1e20, 1.1)}) {
        for (double x = -0.2; x < 3.2; x += 0.0173) {
            const double fast = kernelEstBoundPDF(x, (void*)&p);
            const double slow = boundPdfLiteral(x, p);
            EXPECT_TRUE(sameBits(fast, slow)) << x;
        }
    }
}

TEST(BoundSupport, CoversTheSampleWithFortyBandwidths)
{
    const std::vector<double> d = {2.0, 1.5, 3.0};
    const KernelEstParam p = gaussParam(d, 0.25, -1e20, 4);
    const KernelEstSupport s = kernelEstBoundSupport(&p);
    ASSERT_TRUE(s.known);
    const double lo = s.lo, hi = s.hi;
    EXPECT_EQ(lo, 1.5 - 10);
    EXPECT_EQ(hi, 3.0 + 10);
    // Beyond the cut the density is exactly zero; just inside the underflow
    // limit (38.5 bandwidths) it is not.
    EXPECT_EQ(kernelEstBoundPDF(std::nextafter(lo, -kInf), (void*)&p), 0);
    EXPECT_EQ(kernelEstBoundPDF(-1e19, (void*)&p), 0);
    EXPECT_GT(kernelEstBoundPDF(1.5 - 38.5 * 0.25, (void*)&p), 0);
}

TEST(BoundSupport, RefusedWhereTheDensityIsNotVouchedFor)
{
    const std::vector<double> d = {1, 2};
    const std::vector<double> withNaN = {1, kNaN};
    const std::vector<double> withInf = {1, kInf};
    const std::vector<double> none;
    const std::vector<double> huge = {1e15, 1e15 + 1};
    // clang-format off
    struct Row {
        const char* what;
        KernelEstParam p;
    } rows[] = {
        {"empty sample", gaussParam(none, 0.3, 0, 3)},
        {"h = 0", gaussParam(d, 0, 0, 3)},
        {"NaN h", gaussParam(d, kNaN, 0, 3)},
        {"infinite h", gaussParam(d, kInf, 0, 3)},
        {"NaN sample", gaussParam(withNaN, 0.3, 0, 3)},
        {"infinite sample", gaussParam(withInf, 0.3, 0, 3)},
        {"bounds narrower than h", gaussParam(d, 0.3, 1, 1.2)},
        {"NaN bounds", gaussParam(d, 0.3, kNaN, kNaN)},
        {"scaled distances overflow", gaussParam(d, 1e-300, -1e20, 1e20)},
        {"sample too large for its bandwidth", gaussParam(huge, 1e-4, 0, 2e15)},
    };
    // clang-format on
    for (const Row& r : rows)
        EXPECT_FALSE(kernelEstBoundSupport(&r.p).known) << r.what;
    KernelEstParam other = gaussParam(d, 0.3, 0, 3);
    other.kernel = gaussCdf;
    EXPECT_FALSE(kernelEstBoundSupport(&other).known) << "another kernel";
}

TEST(BoundSupport, DenominatorStaysClearOfZeroForWideBounds)
{
    // Moment intervals [p, q] holding 0 and at least 1 wide, as the support
    // test assumes: a0*a2 - a1^2 > 0.009.
    double smallest = 1;
    for (double p = -3; p <= 0; p += 1.0 / 32)
        for (double q = std::fmax(0.0, p + 1); q <= 4; q += 1.0 / 32) {
            const double A2 = gauss_a2(p, q), A1 = gauss_a1(-q, -p), A0 = gauss_a0(p, q);
            smallest = std::fmin(smallest, A0 * A2 - A1 * A1);
        }
    EXPECT_GT(smallest, 0.009);
}

TEST(Moments, SeriesForLimitsWithinABandwidth)
{
    // Over [lo, hi] of width w near 0 the moments are phi(0) times the
    // integrals of 1, t and t^2, to relative order w^2: the leading terms.
    const double phi0 = 1 / std::sqrt(2 * M_PI);
    struct Row {
        double lo, hi;
    } rows[] = {{-1e-6, 2e-6}, {-3e-9, 1e-9}, {0, 1e-12}, {-1e-30, 3e-30}, {2e-5, 5e-5}};
    for (const Row& r : rows) {
        const double w2 = std::fmax(r.lo * r.lo, r.hi * r.hi);
        const double m0 = phi0 * (r.hi - r.lo);
        const double m1 = phi0 * (r.hi * r.hi - r.lo * r.lo) / 2;
        const double m2 = phi0 * (r.hi * r.hi * r.hi - r.lo * r.lo * r.lo) / 3;
        EXPECT_NEAR(gauss_a0(r.lo, r.hi) / m0, 1, 1e-15 + w2) << r.lo << " " << r.hi;
        EXPECT_NEAR(gauss_a1(r.lo, r.hi) / m1, 1, 1e-15 + w2) << r.lo << " " << r.hi;
        EXPECT_NEAR(gauss_a2(r.lo, r.hi) / m2, 1, 1e-15 + w2) << r.lo << " " << r.hi;
    }
    // Where the series hands over to the closed forms the two agree.
    for (double lo : {-0.999, -0.5, 0.0})
        for (double hi : {0.25, 0.999}) {
            const double e = std::erf(hi / kSqrt2) * 0.5 - 0.5 * std::erf(lo / kSqrt2);
            const double g = (std::exp(-0.5 * lo * lo) - std::exp(-0.5 * hi * hi)) / kSqrtOfDouble2Pi;
            const double t2 = (-hi * std::exp(-0.5 * hi * hi) + lo * std::exp(-0.5 * lo * lo)) / kSqrtOfDouble2Pi + e;
            EXPECT_NEAR(gauss_a0(lo, hi), e, 4e-16);
            EXPECT_NEAR(gauss_a1(lo, hi), g, 4e-16);
            EXPECT_NEAR(gauss_a2(lo, hi), t2, 4e-16);
        }
}

TEST(BoundPdf, BoundsNarrowAgainstTheBandwidthApproachTheLocalLinearLimit)
{
    // As h grows past the width of the bounds the corrected density tends to
    // the local-linear fit over [lb, ub] with equal weights: for a sample
    // spread evenly over [0, 1] it is 1 at the centre. Formed from the closed
    // forms, the moments cancel and the values wander off, then turn NaN or
    // infinite.
    const std::vector<double> u = uniformSample(200, 0, 1);
    const std::vector<double> xs = {0, 0.25, 0.5, 1};
    std::vector<double> limit;
    const KernelEstParam ref = gaussParam(u, 1e6, 0, 1);
    for (double x : xs)
        limit.push_back(kernelEstBoundPDF(x, (void*)&ref));
    EXPECT_NEAR(limit[2], 1, 1e-12);
    for (double h : {1e4, 1e9, 1e10, 1e11, 1e20, 1e50, 1e69}) {
        const KernelEstParam p = gaussParam(u, h, 0, 1);
        for (size_t i = 0; i < xs.size(); ++i)
            EXPECT_NEAR(kernelEstBoundPDF(xs[i], (void*)&p), limit[i], 1e-7 * limit[i])
                << "h = " << h << " at " << xs[i];
    }
    // Two samples, one of them outside bounds [0, 0.01]: a steep line,
    // clipped at 0, whose limit is 0, 0, 100, 14950, 29800 (reached by h = 1e3
    // to six digits).
    const std::vector<double> two = {0, 1};
    const double line[] = {0, 0, 100, 14950, 29800};
    for (double h : {1e5, 1e8, 1e12, 1e30}) {
        const KernelEstParam p = gaussParam(two, h, 0, 0.01);
        for (int i = 0; i < 5; ++i)
            EXPECT_NEAR(kernelEstBoundPDF(0.0025 * i, (void*)&p), line[i], 1e-6 * line[i])
                << "h = " << h << " at " << i;
    }
}
