// The bounds of the support as given, turned into the pair the corrected
// density works with.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common.h"
#include "estimation/bounds.h"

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
        {"[0, inf]: the open side at 1e20", 0, kInf, 0, kOpenBound, true},
        {"[-inf, 4]: the open side at -1e20", -kInf, 4, -kOpenBound, 4, true},
        {"[-1e20, inf] is no bounds", -1e20, kInf, 0, 0, false},
        {"[-inf, 1e20] is no bounds", -kInf, 1e20, 0, 0, false},
        {"[1e20, inf] stays [1e20, 1e20]", 1e20, kInf, 1e20, 1e20, true},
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
        {"[0, inf]: beyond the stand-in 1e20 is inside", 0, kInf, 2}, // -1, -inf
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
