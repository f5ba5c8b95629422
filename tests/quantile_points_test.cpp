// The points the unbounded quantiles are found on: their step, their order
// and numbering across the change from multiples of the step to every
// double, rounding onto them, and their scaling with the bandwidth.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>

#include "common.h"
#include "estimation/quantile_points.h"

namespace {

// Points of consecutive indices rise, and each index is its point's.
void expectOrdered(const QuantilePoints& g, int64_t from, int count, const char* what)
{
    for (int64_t k = from; k < from + count; ++k) {
        const double a = quantilePointAt(&g, k), b = quantilePointAt(&g, k + 1);
        ASSERT_LT(a, b) << what << ", k = " << k;
        ASSERT_EQ(quantilePointIndex(&g, a), k) << what;
    }
}

} // namespace

TEST(QuantilePoints, StepIsTheLargestPowerOfTwoWithinTheTolerance)
{
    for (double H : {1.0, 0.3, 7e-3, 1e-300, 4e-314, 1e-320, 1e300, DBL_MAX}) {
        const QuantilePoints g = quantilePoints(H);
        int e;
        EXPECT_EQ(std::frexp(g.step, &e), 0.5) << H; // a power of two
        const double t = kQuantileTolerance * H;
        if (t >= 0x1p-1074) {
            EXPECT_LE(g.step, t) << H;
            EXPECT_GT(2 * g.step, t) << H;
        } else {
            EXPECT_EQ(g.step, 0x1p-1074) << H;
        }
        EXPECT_EQ(g.extent, std::ldexp(g.step, 53)) << H;
    }
    EXPECT_TRUE(std::isinf(quantilePoints(DBL_MAX).extent)); // every finite point a multiple
}

TEST(QuantilePoints, PointsRiseThroughZeroThroughTheChangeToEveryDoubleAndToTheLargest)
{
    const QuantilePoints g = quantilePoints(1);
    const int64_t whole = int64_t{1} << 53;
    expectOrdered(g, -50, 100, "through zero");
    expectOrdered(g, whole - 50, 100, "through T");
    expectOrdered(g, -whole - 50, 100, "through -T");
    EXPECT_EQ(quantilePointAt(&g, 3), 3 * g.step);
    EXPECT_EQ(quantilePointAt(&g, whole), g.extent);
    EXPECT_EQ(quantilePointAt(&g, whole + 1), std::nextafter(g.extent, kInf));
    EXPECT_EQ(quantilePointAt(&g, whole - 1), std::nextafter(g.extent, 0.0)); // the spacing there is the step
    const int64_t last = quantilePointIndex(&g, DBL_MAX);
    expectOrdered(g, last - 20, 20, "up to the largest double");
    EXPECT_EQ(quantilePointAt(&g, last), DBL_MAX);
    EXPECT_EQ(quantilePointAt(&g, -last), -DBL_MAX);
    EXPECT_EQ(quantilePointIndex(&g, -0.0), 0);
    // Subnormal steps: every multiple of 2^-1074 below T is a point. The
    // range of indices, widest there, reaches beyond 2^62 on either side and
    // is numbered to its ends.
    const QuantilePoints tiny = quantilePoints(1e-320);
    const int64_t tinyLast = quantilePointIndex(&tiny, DBL_MAX);
    EXPECT_GT(tinyLast, int64_t{1} << 62);
    EXPECT_EQ(quantilePointAt(&tiny, tinyLast), DBL_MAX);
    EXPECT_EQ(quantilePointAt(&tiny, -tinyLast), -DBL_MAX);
    expectOrdered(tiny, -10, 20, "subnormal step");
    EXPECT_EQ(quantilePointAt(&tiny, 1), 0x1p-1074);
}

TEST(QuantilePoints, RoundingOntoThePointsTakesTheNeighbours)
{
    for (double H : {1.0, 1e-3, 1e-300, 1e300}) {
        const QuantilePoints g = quantilePoints(H);
        for (double x : {0.0, 1e-12 * H, -3.7e-11 * H, H, -H, 123.456 * H, 1e15 * H, -1e20 * H, 0.9 * DBL_MAX, -DBL_MAX,
                         DBL_MAX, 4 * DBL_MIN}) {
            if (!std::isfinite(x))
                continue;
            const double up = quantilePointUp(&g, x), down = quantilePointDown(&g, x);
            EXPECT_LE(down, x) << H << ", " << x;
            EXPECT_GE(up, x) << H << ", " << x;
            const int64_t ku = quantilePointIndex(&g, up), kd = quantilePointIndex(&g, down);
            EXPECT_EQ(quantilePointAt(&g, ku), up) << H << ", " << x;
            EXPECT_EQ(quantilePointAt(&g, kd), down) << H << ", " << x;
            EXPECT_EQ(ku - kd, up == down ? 0 : 1) << H << ", " << x; // no point between
        }
    }
    // Where the point beyond the largest double would be 2^1024: the one
    // on the other side, on either side of 0.
    const QuantilePoints huge = quantilePoints(1e307);
    EXPECT_EQ(quantilePointUp(&huge, DBL_MAX), quantilePointDown(&huge, DBL_MAX));
    EXPECT_LT(quantilePointDown(&huge, DBL_MAX), DBL_MAX);
    EXPECT_EQ(quantilePointDown(&huge, -DBL_MAX), -quantilePointUp(&huge, DBL_MAX));
    EXPECT_TRUE(std::isfinite(quantilePointDown(&huge, -DBL_MAX)));
}

// A bandwidth times 2^k gives the points times 2^k, index for index.
TEST(QuantilePoints, ScalesWithTheBandwidthByPowersOfTwo)
{
    const QuantilePoints unit = quantilePoints(0.37);
    for (int k : {-990, -66, 66, 990}) {
        const QuantilePoints g = quantilePoints(std::ldexp(0.37, k));
        EXPECT_EQ(g.step, std::ldexp(unit.step, k));
        for (int64_t i : {int64_t{-77}, int64_t{0}, int64_t{5}, int64_t{1} << 40, (int64_t{1} << 53) + 1000})
            EXPECT_EQ(quantilePointAt(&g, i), std::ldexp(quantilePointAt(&unit, i), k)) << k << ", " << i;
    }
}
