// The bounded distribution function: the corrected density integrated from
// the lower bound, over the part of the support where it can be non-zero.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common.h"
#include "counting.h"
#include "estimation/bandwidth.h"
#include "estimation/bound_cdf.h"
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
