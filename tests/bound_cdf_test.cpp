// The bounded distribution function: the corrected density integrated from
// the lower bound, over the part of the support where it can be non-zero.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common.h"
#include "counting.h"
#include "estimation/bandwidth.h"
#include "estimation/bound_cdf.h"
#include "estimation/bounds.h"
#include "estimation/kernel_est.h"

TEST(BoundCdf, AtAndBeyondTheBoundsWithoutIntegration)
{
    const std::vector<double> d = {1.2, 1.5, 2.1};
    // clang-format off
    struct Row {
        const char* what;
        double lb, ub, x, expected;
    } rows[] = {
        {"at lb", 0.5, 2.5, 0.5, 0},
        {"below lb", 0.5, 2.5, -3, 0},
        {"at ub", 0.5, 2.5, 2.5, 1},
        {"above ub", 0.5, 2.5, 1e300, 1},
        {"NaN point", 0.5, 2.5, kNaN, 0},
        {"equal bounds: at them, at or below lb", 1, 1, 1, 0},
        {"equal bounds: above", 1, 1, 1.5, 1},
        {"NaN bounds", kNaN, kNaN, 1.5, 0},
    };
    // clang-format on
    for (const Row& r : rows) {
        const KernelEstParam p = gaussParam(d, 0.3, r.lb, r.ub);
        KernelEstCdfPlan plan = kernelEstCdfPlan(&p, nullptr, nullptr);
        Adapt adapt(1e-4);
        adapt.effTol = -1; // written by any integration
        EXPECT_TRUE(sameBits(kernelEstBoundCDF(r.x, &p, &plan, &adapt), r.expected)) << r.what;
        EXPECT_EQ(adapt.effTol, -1) << r.what << ": no integration";
        EXPECT_FALSE(adapt.toleranceMissed) << r.what;
    }
}

TEST(BoundCdf, WithinReachOfTheSampleItIsThePlainIntegralBitForBit)
{
    const std::vector<double> d = uniformSample(2000, 0.5, 2.5);
    const KernelEstParam p = gaussParam(d, defaultBandwidth(d.data(), 2000), 0.5, 2.5);
    std::vector<double> scratch(d.size());
    KernelEstCdfPlan plan = kernelEstCdfPlan(&p, scratch.data(), nullptr);
    ASSERT_TRUE(plan.support.known);
    ASSERT_LT(plan.support.lo, p.lb);
    ASSERT_GT(plan.support.hi, p.ub);
    Adapt cut(1e-4), plain(1e-4);
    for (double x : grid(0.55, 2.45, 0.1)) {
        const double v = kernelEstBoundCDF(x, &p, &plan, &cut);
        const double ref = plain.integrate_lobatto(kernelEstBoundPDF, 0.5, x, const_cast<KernelEstParam*>(&p));
        EXPECT_TRUE(sameBits(v, ref)) << x;
    }
    EXPECT_FALSE(cut.toleranceMissed);
}

TEST(BoundCdf, FarBoundsAreCutToTheSupportAndAgreeWithThePlainDistribution)
{
    // Bounds a million bandwidths away: uncut, the first 13-point estimate
    // sees only zeros and the mass is lost; cut, the bounded and the plain
    // distribution functions agree, and beyond the support nothing moves.
    const std::vector<double> d = normalSample(1000, 2, 0.5);
    const double h = defaultBandwidth(d.data(), 1000);
    const KernelEstParam p = gaussParam(d, h, -1e6, 1e6);
    KernelEstCdfPlan plan = kernelEstCdfPlan(&p, nullptr, nullptr);
    const KernelEstSupport& s = plan.support;
    ASSERT_TRUE(s.known);
    Adapt adapt(1e-4);
    for (double x : {0.5, 1.5, 2.0, 2.5, 3.5}) {
        const double plain = kernelEstCDF(x, d.data(), 1000, h, gaussCdf);
        EXPECT_NEAR(kernelEstBoundCDF(x, &p, &plan, &adapt), plain, 1e-3) << x;
    }
    EXPECT_EQ(kernelEstBoundCDF(s.lo, &p, &plan, &adapt), 0) << "below the support: exactly 0";
    const double top = kernelEstBoundCDF(s.hi, &p, &plan, &adapt);
    EXPECT_EQ(kernelEstBoundCDF(1e5, &p, &plan, &adapt), top);
    EXPECT_NEAR(top, 1, 1e-3);
    EXPECT_FALSE(adapt.toleranceMissed);

    KernelEstCdfPlan unknown = plan;
    unknown.support.known = false;
    Adapt uncut(1e-4);
    EXPECT_LT(kernelEstBoundCDF(1e5, &p, &unknown, &uncut), 0.5) << "the fault the cut mends";
}

TEST(BoundCdf, DegenerateRecordsSetTheFlag)
{
    const std::vector<double> none;
    const std::vector<double> d = {1, 1.5, 2};
    const std::vector<double> withNaN = {1, kNaN, 2};
    for (const KernelEstParam& p :
         {gaussParam(none, 0.3, 0, 3), gaussParam(d, 0, 0, 3), gaussParam(withNaN, 0.3, 0, 3)}) {
        KernelEstCdfPlan plan = kernelEstCdfPlan(&p, nullptr, nullptr);
        Adapt adapt(1e-4);
        kernelEstBoundCDF(1.5, &p, &plan, &adapt);
        EXPECT_TRUE(adapt.toleranceMissed);
    }
}

namespace {

// The bounded distribution function at each point of xs, with the sample
// sorted into scratch as the entry does.
std::vector<double> boundedCdf(const std::vector<double>& d, double h, double lb, double ub,
                               const std::vector<double>& xs, bool* missed)
{
    const KernelEstParam p = gaussParam(d, h, lb, ub);
    std::vector<double> scratch(d.size());
    KernelEstCdfPlan plan = kernelEstCdfPlan(&p, scratch.data(), nullptr);
    Adapt adapt(1e-4);
    std::vector<double> v;
    for (double x : xs)
        v.push_back(kernelEstBoundCDF(x, &p, &plan, &adapt));
    *missed = adapt.toleranceMissed;
    return v;
}

std::vector<double> clusters(const std::vector<double>& centres, int each, double spread)
{
    std::vector<double> d;
    for (double c : centres)
        for (double v : normalSample(each, c, spread))
            d.push_back(v);
    return d;
}

} // namespace

TEST(BoundCdf, SparseClusteredAndUndersmoothedSamplesKeepTheirMass)
{
    // Bounds many bandwidths from every sample: the correction has nothing
    // to do, so the bounded and the plain distribution functions must agree,
    // and the bounded one must rise with x. Integrated in one piece, the
    // first 13-point estimate over a wide gap sees only zeros and is accepted.
    struct Row {
        const char* what;
        std::vector<double> d;
        double h, lb, ub;
        std::vector<double> xs;
    } rows[] = {
        {"two samples a million bandwidths apart", {0, 1e6}, 1, -10, 1e6 + 10, {5e5, 1e6}},
        {"200 evenly spread, h a twentieth of their spacing", uniformSample(200, 0, 1), 2e-4, -1, 2,
         grid(0.05, 0.95, 0.05)},
        {"three tight clusters far apart",
         clusters({0, 10, 100}, 50, 0.01),
         0.005,
         -50,
         200,
         {-0.01, 0, 0.02, 5, 10, 50, 99.99, 100, 150}},
        {"a normal sample undersmoothed", normalSample(300, 0, 1), 1e-3, -10, 10, grid(-2.5, 2.5, 0.25)},
    };
    for (const Row& r : rows) {
        bool missed = false;
        const std::vector<double> v = boundedCdf(r.d, r.h, r.lb, r.ub, r.xs, &missed);
        EXPECT_FALSE(missed) << r.what;
        for (size_t i = 0; i < r.xs.size(); ++i) {
            const double plain = kernelEstCDF(r.xs[i], r.d.data(), static_cast<uint32_t>(r.d.size()), r.h, gaussCdf);
            EXPECT_NEAR(v[i], plain, 2e-4) << r.what << " at " << r.xs[i];
            if (i > 0) {
                EXPECT_GE(v[i], v[i - 1] - 1e-9) << r.what << " rises at " << r.xs[i];
            }
        }
    }
}

TEST(BoundCdf, WithoutWideGapsTheSortedSampleChangesNoBit)
{
    // The worked examples' shapes: dense samples, bounds at or beyond them.
    const std::vector<double> u = uniformSample(5000, 0.5, 2.5);
    const std::vector<double> n = normalSample(1000, 30, 2);
    struct Row {
        const char* what;
        const std::vector<double>& d;
        double lb, ub;
        std::vector<double> xs;
    } rows[] = {
        {"uniform, bounds at its ends", u, 0.5, 2.5, grid(0, 3, 0.05)},
        {"normal, a bound far below", n, -kOpenBound, 36, grid(24, 36, 0.5)},
    };
    for (const Row& r : rows) {
        const KernelEstParam p = gaussParam(r.d, defaultBandwidth(r.d.data(), static_cast<uint32_t>(r.d.size())), r.lb,
                                            r.ub);
        std::vector<double> scratch(r.d.size());
        KernelEstCdfPlan sorted = kernelEstCdfPlan(&p, scratch.data(), nullptr);
        KernelEstCdfPlan unsorted = kernelEstCdfPlan(&p, nullptr, nullptr);
        Adapt a(1e-4), b(1e-4);
        for (double x : r.xs)
            EXPECT_TRUE(sameBits(kernelEstBoundCDF(x, &p, &sorted, &a), kernelEstBoundCDF(x, &p, &unsorted, &b)))
                << r.what << " at " << x;
    }
}

namespace {

int pollsLeft;
int polls;
bool stopAfterPolls()
{
    ++polls;
    return pollsLeft-- <= 0;
}

} // namespace

TEST(BoundCdf, AStopEndsTheIntegralsPromptlyAndIsRecorded)
{
    const std::vector<double> d = normalSample(400, 0, 1);
    const KernelEstParam p = gaussParam(d, 1e-3, -10, 10);
    std::vector<double> scratch(d.size());
    for (int after : {0, 1, 40, 500}) {
        pollsLeft = after;
        polls = 0;
        KernelEstCdfPlan plan = kernelEstCdfPlan(&p, scratch.data(), stopAfterPolls);
        Adapt adapt(1e-4);
        kernelEstBoundCDF(2.5, &p, &plan, &adapt); // hundreds of pieces, thousands of evaluations
        EXPECT_TRUE(plan.stopped) << after;
        EXPECT_EQ(polls, after + 1) << "not asked again once stopped";
        EXPECT_TRUE(adapt.toleranceMissed) << after;
    }
    // Never asked to stop: the same bits as without a stop function.
    pollsLeft = 1 << 30;
    KernelEstCdfPlan polled = kernelEstCdfPlan(&p, scratch.data(), stopAfterPolls);
    std::vector<double> scratch2(d.size());
    KernelEstCdfPlan plain = kernelEstCdfPlan(&p, scratch2.data(), nullptr);
    Adapt a(1e-4), b(1e-4);
    EXPECT_TRUE(sameBits(kernelEstBoundCDF(0.3, &p, &polled, &a), kernelEstBoundCDF(0.3, &p, &plain, &b)));
    EXPECT_FALSE(polled.stopped);
}

TEST(BoundCdf, FormableDownToBoundsOf1e70Bandwidths)
{
    const std::vector<double> d = {0.5};
    struct Row {
        const char* what;
        double h, lb, ub;
        bool formable;
    } rows[] = {
        {"ordinary", 0.1, 0, 1, true},
        {"bounds 1e-69 bandwidths wide", 1e69, 0, 1, true},
        {"bounds 1e-71 bandwidths wide", 1e71, 0, 1, false},
        {"h = 1e300 over [-3, 3]", 1e300, -3, 3, false},
        {"negative h counts by its size", -1e71, 0, 1, false},
        {"equal bounds: left to the arithmetic", 1e300, 1, 1, true},
        {"h = 0: left to the arithmetic", 0, 0, 1, true},
        {"infinite h: left to the arithmetic", kInf, 0, 1, true},
        {"NaN h: left to the arithmetic", kNaN, 0, 1, true},
    };
    for (const Row& r : rows) {
        const KernelEstParam p = gaussParam(d, r.h, r.lb, r.ub);
        EXPECT_EQ(kernelEstBoundFormable(&p), r.formable) << r.what;
    }
}
