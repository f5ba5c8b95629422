// The Adapt object and its two rules: the Lobatto tables, then one suite run
// over both rules with each rule's own call counts, then what only one rule
// does.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "common.h"
#include "counting.h"
#include "quadrature/adapt.h"
#include "quadrature/lobatto_tables.h"

namespace {

double sumOf(const double* w, int n)
{
    double s = 0;
    for (int k = 0; k < n; ++k)
        s += w[k];
    return s;
}

// Rule with weights per unit length on [-1, 1] (length 2) applied to t^k.
double ruleOnMonomial(const double* w, const int* idx, int n, int k)
{
    double s = 0;
    for (int j = 0; j < n; ++j)
        s += 2 * w[j] * std::pow(kLobattoNodes[idx[j]], k);
    return s;
}

double cubic(double x) { return x * x * x - 2 * x + 1; } // integral over [-3, 5] is 128

} // namespace

TEST(LobattoTables, ConstantsAreTheDoublesOfTheirExpressions)
{
    EXPECT_EQ(kLobattoAlpha, std::sqrt(2.0 / 3.0));
    EXPECT_EQ(kLobattoBeta, 1 / std::sqrt(5.0));
    EXPECT_EQ(kLobattoAlpha, 0.816496580927726) << "the 15 digits quoted round to the same double";
    EXPECT_EQ(kLobattoBeta, 0.4472135954999579);
    EXPECT_EQ(kLobatto4[0], 1.0 / 12);
    EXPECT_EQ(kLobatto4[1], 5.0 / 12);
    const double k7[4] = {77, 432, 625, 672};
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(kKronrod7[j], k7[j] / 2940) << j;
    for (int j = 0; j < 13; ++j) {
        EXPECT_EQ(kLobattoNodes[j], -kLobattoNodes[12 - j]) << j;
        EXPECT_EQ(kKronrod13[j], kKronrod13[12 - j]) << j;
    }
}

TEST(LobattoTables, WeightsSumToOneAndIntegrateTheirDegree)
{
    // clang-format off
    struct Row {
        const char* rule;
        const double* w;
        const int* idx;
        int n;
        int degree;
        double tol; // the 13-point weights carry 15 digits only
    } rows[] = {
        {"Lobatto 4", kLobatto4, kWhole4Index, 4, 5, 1e-15},
        {"Kronrod 7", kKronrod7, kWhole7Index, 7, 9, 1e-15},
        {"Kronrod 13", kKronrod13, kWhole13Index, 13, 19, 1e-13},
    };
    // clang-format on
    for (const Row& r : rows) {
        EXPECT_NEAR(sumOf(r.w, r.n), 1, r.tol) << r.rule;
        for (int k = 0; k <= r.degree + 1; ++k) {
            const double exact = k % 2 ? 0 : 2.0 / (k + 1);
            const double got = ruleOnMonomial(r.w, r.idx, r.n, k);
            if (k <= r.degree)
                EXPECT_NEAR(got, exact, r.tol) << r.rule << " t^" << k;
            else
                EXPECT_GT(std::fabs(got - exact), 1e-8) << r.rule << " t^" << k << " is past its degree";
        }
    }
}

TEST(LobattoTables, StepIndicesPickTheSevenPointNodesOfTheWholeTable)
{
    // A refinement step's seven values are the whole table's 7-point nodes,
    // so its 4-point rule must land on the whole table's 4-point nodes.
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(kWhole7Index[kStep4Index[j]], kWhole4Index[j]) << j;
    for (int j = 0; j < 7; ++j)
        EXPECT_EQ(kStep7Index[j], j);
}

TEST(AdaptConstruct, Tolerances)
{
    // clang-format off
    struct Row {
        const char* what;
        Adapt a;
        double tol;
    } rows[] = {
        {"default", Adapt(), 1e-6},
        {"zero raised to the minimum", Adapt(0), kAdaptMinTol},
        {"1e-20 raised to the minimum", Adapt(1e-20), kAdaptMinTol},
        {"1e-4 kept", Adapt(1e-4), 1e-4},
        {"the minimum itself kept", Adapt(kAdaptMinTol), kAdaptMinTol},
    };
    // clang-format on
    for (const Row& r : rows) {
        EXPECT_EQ(r.a.tol, r.tol) << r.what;
        EXPECT_TRUE(r.a.withinTolerance) << r.what;
        EXPECT_FALSE(r.a.toleranceMissed) << r.what;
        EXPECT_EQ(r.a.userData, nullptr) << r.what;
    }
    EXPECT_EQ(kAdaptMinTol, 2.22044604925031e-15) << "ten times the eps literal";
    EXPECT_TRUE(std::isnan(Adapt(kNaN).tol)) << "min > NaN is false, so NaN stays";
}

// ------------------------------------------------ one suite over both rules

namespace {

typedef double (Adapt::*Integrate)(Integrand, double, double, void*);

// A rule and what it is expected to do on the shared cases. Call counts
// follow from each rule's structure: Lobatto 13 + 5 per refinement step,
// Simpson 3 + 2 per step.
struct RuleCase {
    const char* name;
    Integrate integrate;
    // integral of sqrt over [0, 1] at 1e-4: calls, and how far below 2/3 (within spread)
    int sqrtCalls;
    double sqrtBelow, sqrtSpread;
    int zeroLengthCalls;
    // integral of sqrt from 1 to 0: not accepted at once, given up in the first step
    int reversedSqrtCalls;
    // a reversed interval accepted at once: integrand, exact value
    double (*reversedAccepted)(double);
    double reversedLo, reversedHi, reversedValue;
    // first estimate NaN throughout: at most this many calls
    int nanEverywhereCalls;
    // sqrt, but NaN on (0, nanBelow): met only in refinement; and x, but NaN on (0.7, 1]
    double nanBelow;
    int nanNearZeroCalls, nanRightCalls;
    // an integrand infinite somewhere in the first estimate: at most this many calls
    int nonFiniteCalls;
};

std::ostream& operator<<(std::ostream& os, const RuleCase& r) { return os << r.name; }

// clang-format off
const RuleCase kRules[] = {
    {"Lobatto", &Adapt::integrate_lobatto, 78, 1.321e-6, 0.05e-6, 13, 18, squareFn, 1, 0, -1.0 / 3,
     13, 1e-3, 78, 13, 13 + 5},
    {"Simpson", &Adapt::integrate_simpson, 17, 3.943e-4, 0.05e-4, 5, 5, cubic, 5, -3, -128,
     5, 0.05, 40, 40, 3 + 2},
};
// clang-format on

class AdaptRule : public ::testing::TestWithParam<RuleCase> {
protected:
    double run(Adapt& a, Counted& c, double lo, double hi) const
    {
        return (a.*GetParam().integrate)(countedCall, lo, hi, &c);
    }
};

} // namespace

TEST_P(AdaptRule, SqrtIsRefinedAndEndsWithinTolerance)
{
    const RuleCase& r = GetParam();
    Adapt a(1e-4);
    Counted c{sqrtFn};
    const double v = run(a, c, 0, 1);
    EXPECT_EQ(c.calls, r.sqrtCalls);
    EXPECT_NEAR(2.0 / 3 - v, r.sqrtBelow, r.sqrtSpread);
    EXPECT_FALSE(a.toleranceMissed);
    EXPECT_TRUE(a.withinTolerance);
}

TEST_P(AdaptRule, ZeroLengthIntervalGivesZero)
{
    Adapt a(1e-4);
    Counted c{sqrtFn};
    EXPECT_EQ(run(a, c, 0.3, 0.3), 0);
    EXPECT_EQ(c.calls, GetParam().zeroLengthCalls);
    EXPECT_FALSE(a.toleranceMissed);
}

TEST_P(AdaptRule, ReversedIntervalIsNegatedOrGivenUpAtOnce)
{
    const RuleCase& r = GetParam();
    {
        Adapt a(1e-4);
        Counted c{r.reversedAccepted};
        EXPECT_NEAR(run(a, c, r.reversedLo, r.reversedHi), r.reversedValue, 1e-12);
        EXPECT_FALSE(a.toleranceMissed);
    }
    {
        // Never split: the first step's estimate comes back with the flags set.
        Adapt a(1e-4);
        Counted c{sqrtFn};
        const double v = run(a, c, 1, 0);
        EXPECT_EQ(c.calls, r.reversedSqrtCalls);
        EXPECT_TRUE(a.toleranceMissed);
        EXPECT_FALSE(a.withinTolerance);
        EXPECT_NEAR(v, -2.0 / 3, 1e-2);
    }
}

TEST_P(AdaptRule, FlagsOutliveTheIntegralThatSetThemAndAreSharedByTheRules)
{
    Adapt a(1e-4);
    Counted c{sqrtFn};
    run(a, c, 1, 0);
    ASSERT_TRUE(a.toleranceMissed);
    Counted next{sqrtFn};
    a.integrate_lobatto(countedCall, 0, 1, &next);
    a.integrate_simpson(countedCall, 0, 1, &next);
    EXPECT_TRUE(a.toleranceMissed);
    EXPECT_FALSE(a.withinTolerance);
    EXPECT_EQ(a.userData, &next);
}

TEST_P(AdaptRule, RunawayCasesEndPromptlyWithTheFlagsSet)
{
    const RuleCase& r = GetParam();
    static double nanBelow;
    nanBelow = r.nanBelow; // where each rule's refinement toward 0 gets to
    // clang-format off
    struct Row {
        const char* what;
        double tol, a, b;
        double (*g)(double);
        int maxCalls;
    } rows[] = {
        {"NaN everywhere: the first estimate is NaN", 1e-4, 0, 1, nanFn, r.nanEverywhereCalls},
        {"NaN left end", 1e-4, kNaN, 1, sqrtFn, 0},
        {"NaN right end", 1e-4, 0, kNaN, sqrtFn, 0},
        {"NaN tolerance", kNaN, 0, 1, sqrtFn, 0},
        {"NaN met only in refinement", 1e-4, 0, 1,
         [](double x) { return x > 0 && x < nanBelow ? kNaN : std::sqrt(x); }, r.nanNearZeroCalls},
        {"NaN on the right", 1e-4, 0, 1, [](double x) { return x > 0.7 ? kNaN : x; }, r.nanRightCalls},
        {"+inf and -inf in one estimate", 1e-4, -1, 1, [](double x) { return x < 0 ? -kInf : kInf; },
         r.nanEverywhereCalls},
    };
    // clang-format on
    for (const Row& row : rows) {
        Adapt a(row.tol);
        Counted c{row.g};
        const double v = (a.*r.integrate)(countedCall, row.a, row.b, &c);
        EXPECT_LE(c.calls, row.maxCalls) << row.what;
        EXPECT_TRUE(std::isnan(v)) << row.what;
        EXPECT_TRUE(a.toleranceMissed) << row.what;
        EXPECT_FALSE(a.withinTolerance) << row.what;
    }
}

TEST_P(AdaptRule, NonFiniteIntegrandsEndAtOnceAndAreNeverWithinTolerance)
{
    // An infinite value in an estimate gives a NaN difference in every
    // subinterval that holds it (it is an end value of all of them), so no
    // acceptance test can hold there: the rule gives up at the first step.
    // Where a test does let an infinite estimate through, the result is still
    // not reported as within tolerance.
    const RuleCase& r = GetParam();
    struct Row {
        const char* what;
        double (*g)(double);
    } rows[] = {
        {"+inf everywhere", [](double) { return kInf; }},
        {"-inf everywhere", [](double) { return -kInf; }},
        {"1/x: a pole at the left end", [](double x) { return 1 / x; }},
        {"1 with +inf at the midpoint", [](double x) { return x == 0.5 ? kInf : 1.0; }},
        {"1/(x - 1/2): a pole at the midpoint", [](double x) { return 1 / (x - 0.5); }},
    };
    for (const Row& row : rows) {
        Adapt a(1e-4);
        Counted c{row.g};
        const double v = run(a, c, 0, 1);
        EXPECT_LE(c.calls, r.nonFiniteCalls) << row.what;
        EXPECT_FALSE(std::isfinite(v)) << row.what << ": " << v;
        EXPECT_TRUE(a.toleranceMissed) << row.what;
        EXPECT_FALSE(a.withinTolerance) << row.what;
    }
}

TEST_P(AdaptRule, HugeIntegrandsEndPromptly)
{
    // The rounding of estimates near 1e20 or 1e300 is far beyond any
    // absolute tolerance, and no split brings it under: where the two
    // estimates differ by rounding alone, the rule gives up instead of
    // splitting every branch to the width limit (which, six ways or two at
    // every level, would not end). Where they agree exactly, or Lobatto's
    // test relative to the estimate holds, they are accepted. Either way
    // promptly, and the flags tell which.
    struct Row {
        const char* what;
        double (*g)(double);
    } rows[] = {
        {"1e20 throughout", [](double) { return 1e20; }},
        {"1e20 (1 + x^2)", [](double x) { return 1e20 * (1 + x * x); }},
        {"-1e300 (1 + x^2)", [](double x) { return -1e300 * (1 + x * x); }},
        {"a step from -1e300 to 1e300 at the midpoint", [](double x) { return x < 0.5 ? -1e300 : 1e300; }},
        {"1e300 times x", [](double x) { return 1e300 * x; }},
    };
    for (const Row& row : rows) {
        Adapt a(1e-4);
        Counted c{row.g};
        const double v = run(a, c, 0, 1);
        EXPECT_LE(c.calls, 20000) << row.what;
        EXPECT_EQ(a.toleranceMissed, !a.withinTolerance) << row.what;
        EXPECT_TRUE(a.toleranceMissed || std::isfinite(v)) << row.what;
    }
}

TEST_P(AdaptRule, InfiniteIntervalsEndAtOnce)
{
    const RuleCase& r = GetParam();
    const double ends[][2] = {{0, kInf}, {-kInf, 0}, {-kInf, kInf}, {-1e308, 1e308}};
    for (const auto& e : ends) {
        Adapt a(1e-4);
        Counted c{squareFn};
        run(a, c, e[0], e[1]);
        EXPECT_LE(c.calls, r.nonFiniteCalls) << e[0] << " to " << e[1];
        EXPECT_TRUE(a.toleranceMissed) << e[0] << " to " << e[1];
    }
}

INSTANTIATE_TEST_SUITE_P(BothRules, AdaptRule, ::testing::ValuesIn(kRules),
                         [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------- one rule or the other

TEST(Lobatto, SqrtAtASmallerToleranceTakesMoreSteps)
{
    Adapt a(1e-6);
    Counted c{sqrtFn};
    const double v = a.integrate_lobatto(countedCall, 0, 1, &c);
    EXPECT_EQ(c.calls, 108);
    EXPECT_EQ((c.calls - 13) / 5, 19) << "adaptlob calls";
    EXPECT_FALSE(a.toleranceMissed);
    EXPECT_LT(v, 2.0 / 3);
    EXPECT_GT(v, 2.0 / 3 - 1e-6);
}

TEST(Lobatto, MonomialsNeedNoRefinement)
{
    static int power;
    power = 0;
    Counted c{[](double x) { return std::pow(x, power); }};
    for (double tol : {1e-4, 1e-6, kAdaptMinTol}) {
        for (power = 0; power <= 9; ++power) {
            Adapt a(tol);
            c.calls = 0;
            const double v = a.integrate_lobatto(countedCall, 0, 1, &c);
            EXPECT_EQ(c.calls, 13) << "x^" << power << " at " << tol;
            EXPECT_NEAR(v, 1.0 / (power + 1), 1e-15) << "x^" << power << " at " << tol;
            EXPECT_FALSE(a.toleranceMissed);
        }
    }
}

TEST(Lobatto, ZeroLengthKeepsTheRequestedTolerance)
{
    Adapt a(1e-4);
    Counted c{sqrtFn};
    a.integrate_lobatto(countedCall, 0.3, 0.3, &c);
    EXPECT_EQ(a.effTol, a.tol) << "e1 = 0";
}

namespace {

struct Leaf {
    double a, b, value;
    int count;
    std::vector<double> y;
};

void recordLeaf(double a, double b, const double* y, int count, double value, void* data)
{
    static_cast<std::vector<Leaf>*>(data)->push_back(Leaf{a, b, value, count, std::vector<double>(y, y + count)});
}

void batchOf(const double* x, double* y, int count, void* data)
{
    for (int k = 0; k < count; ++k)
        y[k] = countedCall(x[k], data);
}

} // namespace

TEST(Lobatto, TheLeavesMakeUpTheResult)
{
    // sqrt refines towards 0; x^2 is accepted at once; a NaN value gives
    // the first estimate up; a large step inside an interval of 1e-15 is
    // refined until a subinterval is too narrow to split, and given up
    // before it is evaluated. In each
    // case the leaves tile [a, b] from left to right with the values at
    // their ends, sum to the result up to rounding, and the result, calls
    // and flags are those of the rule without leaves.
    struct Row {
        const char* what;
        double (*g)(double);
        double b;      // the interval is [0, b]
        int someCount; // one leaf at least has this many values
    } rows[] = {
        {"sqrt", sqrtFn, 1, 7},
        {"x^2", squareFn, 1, 13},
        {"NaN past 0.5", [](double x) { return x > 0.5 ? std::nan("") : std::sqrt(x); }, 1, 13},
        {"a step of 1e30", [](double x) { return x < 1e-15 / 3 ? 0.0 : 1e30; }, 1e-15, 2},
    };
    for (const Row& r : rows) {
        Adapt plain(1e-6), leaves(1e-6);
        Counted c1{r.g}, c2{r.g};
        const double v = plain.integrate_lobatto_batch(batchOf, 0, r.b, &c1);
        std::vector<Leaf> seen;
        const double w = leaves.integrate_lobatto_leaves(batchOf, 0, r.b, &c2, recordLeaf, &seen);
        EXPECT_TRUE(sameBits(v, w)) << r.what;
        EXPECT_EQ(c1.calls, c2.calls) << r.what;
        EXPECT_EQ(plain.toleranceMissed, leaves.toleranceMissed) << r.what;
        ASSERT_FALSE(seen.empty()) << r.what;
        EXPECT_EQ(seen.front().a, 0) << r.what;
        EXPECT_EQ(seen.back().b, r.b) << r.what;
        bool found = false;
        double sum = 0;
        for (size_t i = 0; i < seen.size(); ++i) {
            if (i > 0) {
                EXPECT_EQ(seen[i].a, seen[i - 1].b) << r.what << " leaf " << i;
            }
            EXPECT_TRUE(sameBits(seen[i].y.front(), r.g(seen[i].a))) << r.what << " leaf " << i;
            EXPECT_TRUE(sameBits(seen[i].y.back(), r.g(seen[i].b))) << r.what << " leaf " << i;
            found = found || seen[i].count == r.someCount;
            sum += seen[i].value;
        }
        EXPECT_TRUE(found) << r.what;
        if (!std::isnan(v)) {
            EXPECT_NEAR(sum, v, 1e-14 * std::fmax(1, std::fabs(v))) << r.what;
        }
    }
}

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
    Counted c{[](double x) { return M_PI * 1e12 * cubic(x); }};
    EXPECT_NEAR(a.integrate_simpson(countedCall, -3, 5, &c) / (M_PI * 1e12), 128, 1e-12);
    EXPECT_GT(c.calls, 5);
}
