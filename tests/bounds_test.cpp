// The bounds of the support as given, turned into the pair the corrected
// density works with.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "common.h"
#include "estimation/bounds.h"
#include "estimation/moments.h"

TEST(SupportBounds, OrderingOpenSidesAndNoBounds)
{
    // clang-format off
    struct Row {
        const char* what;
        double v0, v1;
        double lb, ub; // NaN where NaN is expected
        bool inForce;
    } rows[] = {
        {"in order", 0.5, 2.5, 0.5, 2.5, true},
        {"either order", 2.5, 0.5, 0.5, 2.5, true},
        {"[0, 0] is no bounds", 0, 0, 0, 0, false},
        {"[-inf, inf] is no bounds", -kInf, kInf, 0, 0, false},
        {"[inf, -inf] is no bounds", kInf, -kInf, 0, 0, false},
        {"[inf, inf] is no bounds", kInf, kInf, 0, 0, false},
        {"[-inf, -inf] is no bounds", -kInf, -kInf, 0, 0, false},
        {"[-1e20, 1e20] is no bounds", -1e20, 1e20, 0, 0, false},
        {"[0, inf]: the open side stays open", 0, kInf, 0, kInf, true},
        {"[-inf, 4]: the open side stays open", -kInf, 4, -kInf, 4, true},
        {"[-1e20, inf] is no bounds", -1e20, kInf, 0, 0, false},
        {"[-inf, 1e20] is no bounds", -kInf, 1e20, 0, 0, false},
        {"[1e20, inf] is open above 1e20", 1e20, kInf, 1e20, kInf, true},
        {"[-inf, -1e20] is open below -1e20", -kInf, -1e20, -kInf, -1e20, true},
        {"[0, 1e20] is a finite end", 0, 1e20, 0, 1e20, true},
        {"NaN second value: both NaN", 0, kNaN, kNaN, kNaN, true},
        {"NaN first value: both the second", kNaN, 1, 1, 1, true},
        {"NaN first value, infinite second: open sides", kNaN, kInf, 0, 0, false},
        {"equal bounds stay", 1, 1, 1, 1, true},
        {"-0 and +0 are no bounds", -0.0, 0.0, 0, 0, false},
    };
    // clang-format on
    for (const Row& r : rows) {
        double lb = -7, ub = -7;
        supportBounds(r.v0, r.v1, &lb, &ub);
        EXPECT_TRUE(std::isnan(r.lb) ? std::isnan(lb) : lb == r.lb) << r.what << ": lb " << lb;
        EXPECT_TRUE(std::isnan(r.ub) ? std::isnan(ub) : ub == r.ub) << r.what << ": ub " << ub;
        EXPECT_EQ(boundsInForce(lb, ub), r.inForce) << r.what;
    }
    EXPECT_EQ(kOpenBound, 1e20);
}

// The support as written: no conventions but both ends infinite.
TEST(SupportBounds, AsWrittenEveryFiniteEndIsAnEnd)
{
    // clang-format off
    const struct Row {
        const char* what;
        double v0, v1, lb, ub;
    } rows[] = {
        {"[-1e20, inf]: a finite end at -1e20", -1e20, kInf, -1e20, kInf},
        {"[-inf, 1e20]", -kInf, 1e20, -kInf, 1e20},
        {"[-1e20, 1e20]", -1e20, 1e20, -1e20, 1e20},
        {"either order", 1e20, -1e20, -1e20, 1e20},
        {"[-inf, inf]: no bounds", -kInf, kInf, 0, 0},
        {"[0, inf]", 0, kInf, 0, kInf},
    };
    // clang-format on
    for (const Row& r : rows) {
        double lb = -7, ub = -7;
        supportAsWritten(r.v0, r.v1, &lb, &ub);
        EXPECT_EQ(lb, r.lb) << r.what;
        EXPECT_EQ(ub, r.ub) << r.what;
    }
}

// A moment limit beyond the stand-in gives the same moments as the stand-in,
// bit for bit, whatever its size; an infinite one the full-line values that
// the moment functions themselves cannot give (inf * 0).
TEST(SupportBounds, OpenLimitsChangeNoMomentOfAFiniteLimit)
{
    for (double t : {1e20, 1.0000000000000002e20, 3e25, 1e300, DBL_MAX, kInf}) {
        for (double other : {-3.0, 0.0, 2.5}) {
            EXPECT_TRUE(sameBits(gauss_a0(other, openLimit(t)), gauss_a0(other, 1e20))) << t;
            EXPECT_TRUE(sameBits(gauss_a1(other, openLimit(t)), gauss_a1(other, 1e20))) << t;
            EXPECT_TRUE(sameBits(gauss_a2(other, openLimit(t)), gauss_a2(other, 1e20))) << t;
            EXPECT_TRUE(sameBits(gauss_a2(openLimit(-t), other), gauss_a2(-1e20, other))) << t;
            EXPECT_TRUE(sameBits(gauss_a1(openLimit(-t), other), gauss_a1(-1e20, other))) << t;
            if (t < kInf) {
                EXPECT_TRUE(sameBits(gauss_a2(other, t), gauss_a2(other, 1e20))) << t;
                EXPECT_TRUE(sameBits(gauss_a2(-t, other), gauss_a2(-1e20, other))) << t;
                EXPECT_TRUE(sameBits(gauss_a1(-t, other), gauss_a1(-1e20, other))) << t;
            }
        }
    }
    EXPECT_TRUE(std::isnan(gauss_a2(0, kInf))); // what openLimit keeps away
    EXPECT_EQ(openLimit(-kInf), -1e20);
    EXPECT_EQ(openLimit(12.5), 12.5);
    EXPECT_TRUE(std::isnan(openLimit(kNaN)));
}

// The values a bounded call warns about: strictly outside the pair as given,
// in either order; an infinite end is open, NaN values and NaN ends count
// nothing.
TEST(SupportBounds, ValuesOutsideTheGivenPair)
{
    const std::vector<double> x = {-1, 0, 0.5, 1, 2.5, 1e25, kInf, -kInf, kNaN};
    // clang-format off
    struct Row {
        const char* what;
        double v0, v1;
        uint32_t outside;
    } rows[] = {
        {"[0, 1]: the ends themselves are inside", 0, 1, 5},   // -1, 2.5, 1e25, inf, -inf
        {"either order", 1, 0, 5},
        {"[0, inf]: beyond 1e20 is inside", 0, kInf, 2}, // -1, -inf
        {"[-inf, 0.5]", -kInf, 0.5, 4},                        // 1, 2.5, 1e25, inf, and not -inf
        {"[-inf, inf]: nothing", -kInf, kInf, 0},
        {"NaN second end: nothing", 0, kNaN, 0},
        {"NaN first end: [1, 1]", kNaN, 1, 7},                 // all but 1 and NaN
        {"[0.5, 0.5]", 0.5, 0.5, 7},
    };
    // clang-format on
    for (const Row& r : rows)
        EXPECT_EQ(countOutsideBounds(x.data(), static_cast<uint32_t>(x.size()), r.v0, r.v1), r.outside) << r.what;
    EXPECT_EQ(countOutsideBounds(nullptr, 0, 0, 1), 0u);
}
