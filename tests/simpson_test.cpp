// The Adapt object's Simpson rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "counting.h"
#include "quadrature/adapt.h"

namespace {

// Checks one adaptive Simpson rule on integrands with known answers or known trouble, by the
// value, the number of integrand calls and the flags. The integrand goes in as a Counted, through
// countedCall and its context pointer. Three points start a call and each refinement step adds
// two, so the counts show how far it refined. The flags outlive a call, so a case that needs them
// clear builds its own Adapt.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

double cubic(double x) { return x * x * x - 2 * x + 1; } // integral over [-3, 5] is 128

} // namespace

// Simpson's rule is exact up to degree 3, so the first two estimates differ only by rounding and 3
// + 2 = 5 calls are enough.
TEST(Simpson, CubicIsAcceptedAtTheFirstStep)
{
    Adapt a(1e-4);
    Counted c{cubic};
    EXPECT_NEAR(a.integrate_simpson(countedCall, -3, 5, &c), 128, 1e-12);
    EXPECT_EQ(c.calls, 5);
    EXPECT_FALSE(a.toleranceMissed);
}

TEST(Simpson, TheTestIsAbsoluteSoALargeCubicIsBisected)
{
    // Same cubic times pi*1e12: the rounding of estimates near 4e14 exceeds 1e-4.
    Adapt a(1e-4);
    // Doubles near 4e14 are 0.0625 apart, so one rounding step already dwarfs the tolerance.
    Counted c{[](double x) { return M_PI * 1e12 * cubic(x); }};
    EXPECT_NEAR(a.integrate_simpson(countedCall, -3, 5, &c) / (M_PI * 1e12), 128, 1e-12);
    EXPECT_GT(c.calls, 5);
}

TEST(Simpson, SqrtBoundsTheStepDifferenceNotTheError)
{
    Adapt a(1e-4);
    Counted c{sqrtFn};
    const double v = a.integrate_simpson(countedCall, 0, 1, &c);
    // 17 = 3 + 2 * 7: the whole interval, then two halves for each of three splits. The error left
    // is about four times the tolerance.
    EXPECT_EQ(c.calls, 17);
    EXPECT_EQ((c.calls - 3) / 2, 7) << "refinement steps";
    EXPECT_NEAR(2.0 / 3 - v, 4e-4, 0.5e-4);
    EXPECT_FALSE(a.toleranceMissed);
}

TEST(Simpson, ZeroLengthAndReversedIntervals)
{
    {
        Adapt a(1e-4);
        Counted c{sqrtFn};
        EXPECT_EQ(a.integrate_simpson(countedCall, 0.3, 0.3, &c), 0);
        // The five points are still evaluated, all of them at 0.3.
        EXPECT_EQ(c.calls, 5);
        EXPECT_FALSE(a.toleranceMissed);
    }
    {
        Adapt a(1e-4);
        Counted c{cubic};
        EXPECT_NEAR(a.integrate_simpson(countedCall, 5, -3, &c), -128, 1e-12);
        EXPECT_FALSE(a.toleranceMissed);
    }
    {
        // Not accepted and never split: the first estimate, flags set.
        Adapt a(1e-4);
        Counted c{sqrtFn};
        const double v = a.integrate_simpson(countedCall, 1, 0, &c);
        EXPECT_EQ(c.calls, 5);
        EXPECT_TRUE(a.toleranceMissed);
        EXPECT_FALSE(a.withinTolerance);
        EXPECT_NEAR(v, -2.0 / 3, 1e-2);
    }
}

TEST(Simpson, SharesTheFlagsWithTheLobattoRule)
{
    Adapt a(1e-4);
    Counted c{sqrtFn};
    a.integrate_simpson(countedCall, 1, 0, &c);
    ASSERT_TRUE(a.toleranceMissed);
    // A forward interval, so that a flag still set can be the one the reversed call left.
    a.integrate_lobatto(countedCall, 0, 1, &c);
    EXPECT_TRUE(a.toleranceMissed);
}

TEST(Simpson, RunawayCasesEndPromptly)
{
    struct Row {
        const char* what;
        double tol, a, b;
        double (*g)(double);
        // An upper limit: 0 where a NaN end or tolerance must stop the call before the integrand
        // runs, 5 where the first step must end it unsplit.
        int maxCalls;
    } rows[] = {
        {"NaN everywhere", 1e-4, 0, 1, nanFn, 5},
        {"NaN left end", 1e-4, kNaN, 1, sqrtFn, 0},
        {"NaN right end", 1e-4, 0, kNaN, sqrtFn, 0},
        {"NaN tolerance", kNaN, 0, 1, sqrtFn, 0},
        {"NaN on one side", 1e-4, 0, 1, [](double x) { return x > 0.7 ? kNaN : x; }, 40},
        {"+inf and -inf together", 1e-4, -1, 1, [](double x) { return x < 0 ? -kInf : kInf; }, 5},
    };
    for (const Row& r : rows) {
        Adapt a(r.tol);
        Counted c{r.g};
        const double v = a.integrate_simpson(countedCall, r.a, r.b, &c);
        EXPECT_LE(c.calls, r.maxCalls) << r.what;
        EXPECT_TRUE(std::isnan(v)) << r.what;
        EXPECT_TRUE(a.toleranceMissed) << r.what;
    }
}

TEST(Simpson, AnInfiniteValueRefinesOnlyItsOwnBranch)
{
    // 1/x at 0 only: the left-most branch is bisected to the width limit
    // (about fifty levels), every other half is accepted.
    Adapt a(1e-4);
    Counted c{[](double x) { return 1 / x; }};
    a.integrate_simpson(countedCall, 0, 1, &c);
    EXPECT_TRUE(a.toleranceMissed);
    // At least 46 steps and at most 199, where bisecting every half to that depth would take about
    // 2^50.
    EXPECT_GT(c.calls, 3 + 2 * 45);
    EXPECT_LT(c.calls, 3 + 2 * 200);
}
