// The Adapt object and its Gauss-Lobatto rule.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "counting.h"
#include "quadrature/adapt.h"
#include "quadrature/lobatto_tables.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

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
    // idx picks the rule's nodes out of the shared 13-node table, and the factor 2 is the length
    // of [-1, 1].
    for (int j = 0; j < n; ++j)
        s += 2 * w[j] * std::pow(kLobattoNodes[idx[j]], k);
    return s;
}

} // namespace

TEST(LobattoTables, ConstantsAreTheDoublesOfTheirExpressions)
{
    EXPECT_EQ(kLobattoAlpha, std::sqrt(2.0 / 3.0));
    EXPECT_EQ(kLobattoBeta, 1 / std::sqrt(5.0));
    EXPECT_EQ(kLobattoAlpha, 0.816496580927726) << "the 15 digits quoted round to the same double";
    EXPECT_EQ(kLobattoBeta, 0.4472135954999579);
    EXPECT_EQ(kLobatto4[0], 1.0 / 12);
    EXPECT_EQ(kLobatto4[1], 5.0 / 12);
    // The seven weights are symmetric, so four suffice: 2 * (77 + 432 + 625) + 672 = 2940, the
    // divisor, which makes them add up to 1.
    const double k7[4] = {77, 432, 625, 672};
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(kKronrod7[j], k7[j] / 2940) << j;
    for (int j = 0; j < 13; ++j) {
        // At j = 6 this compares a node with its own negative, so the middle node must be 0.
        EXPECT_EQ(kLobattoNodes[j], -kLobattoNodes[12 - j]) << j;
        EXPECT_EQ(kKronrod13[j], kKronrod13[12 - j]) << j;
    }
}

TEST(LobattoTables, WeightsSumToOneAndIntegrateTheirDegree)
{
    // The 4-point places are among the 7-point ones, and those among the 13, so one set of 13
    // integrand values can serve all three rules.
    const int idx4[4] = {0, 4, 8, 12};
    const int idx7[7] = {0, 2, 4, 6, 8, 10, 12};
    const int idx13[13] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    struct Row {
        const char* rule;
        const double* w;
        const int* idx;
        int n;
        // The highest power the rule integrates exactly. All three are odd, so the next power is
        // even and its error cannot cancel by symmetry.
        int degree;
        double tol; // the 13-point weights carry 15 digits only
    } rows[] = {
        {"Lobatto 4", kLobatto4, idx4, 4, 5, 1e-15},
        {"Kronrod 7", kKronrod7, idx7, 7, 9, 1e-15},
        {"Kronrod 13", kKronrod13, idx13, 13, 19, 1e-13},
    };
    for (const Row& r : rows) {
        EXPECT_NEAR(sumOf(r.w, r.n), 1, r.tol) << r.rule;
        // Runs one power past the degree, to show that the stated degree is also the limit.
        for (int k = 0; k <= r.degree + 1; ++k) {
            // For t^2 the value is 2/3, and the 4-point rule gives 2 * (2/12 * 1 + 10/12 * 1/5) =
            // 2/3. For t^6 it gives 0.347 against 2/7 = 0.286, well past the 1e-8 asked for.
            const double exact = k % 2 ? 0 : 2.0 / (k + 1);
            const double got = ruleOnMonomial(r.w, r.idx, r.n, k);
            if (k <= r.degree)
                EXPECT_NEAR(got, exact, r.tol) << r.rule << " t^" << k;
            else
                EXPECT_GT(std::fabs(got - exact), 1e-8) << r.rule << " t^" << k << " is past its degree";
        }
    }
}

TEST(AdaptConstruct, Tolerances)
{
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
    for (const Row& r : rows) {
        EXPECT_EQ(r.a.tol, r.tol) << r.what;
        // The two flags have opposite senses: a new object starts as within tolerance and not
        // missed, before any integral has run.
        EXPECT_TRUE(r.a.withinTolerance) << r.what;
        EXPECT_FALSE(r.a.toleranceMissed) << r.what;
        EXPECT_EQ(r.a.userData, nullptr) << r.what;
    }
    EXPECT_EQ(kAdaptMinTol, 2.22044604925031e-15) << "ten times the eps literal";
    EXPECT_TRUE(std::isnan(Adapt(kNaN).tol)) << "min > NaN is false, so NaN stays";
}

TEST(Lobatto, SqrtNeedsRefinementAndStaysWithinTolerance)
{
    struct Row {
        double tol;
        int calls; // 13 + 5 per adaptlob call
        int adaptlobCalls;
    } rows[] = {{1e-4, 78, 13}, {1e-6, 108, 19}};
    for (const Row& r : rows) {
        Adapt a(r.tol);
        Counted c{sqrtFn};
        const double v = a.integrate_lobatto(countedCall, 0, 1, &c);
        EXPECT_EQ(c.calls, r.calls) << r.tol;
        // The first estimate takes 13 calls and each step 5 more: (78 - 13) / 5 = 13 and (108 -
        // 13) / 5 = 19. With six subintervals to a split, that is 1 + 2 * 6 and 1 + 3 * 6 steps.
        EXPECT_EQ((c.calls - 13) / 5, r.adaptlobCalls) << r.tol;
        EXPECT_FALSE(a.toleranceMissed) << r.tol;
        EXPECT_TRUE(a.withinTolerance) << r.tol;
        EXPECT_LT(v, 2.0 / 3) << r.tol;
        EXPECT_GT(v, 2.0 / 3 - r.tol) << r.tol;
    }
    Adapt a(1e-4);
    Counted c{sqrtFn};
    // The error reached is far below the tolerance asked for, 1.3e-6 against 1e-4, so a change in
    // the refinement shows here even while the tolerance is still met.
    EXPECT_NEAR(2.0 / 3 - a.integrate_lobatto(countedCall, 0, 1, &c), 1.3e-6, 0.05e-6);
}

TEST(Lobatto, MonomialsNeedNoRefinement)
{
    // Static because a lambda passed as a plain function pointer cannot capture; it reads the
    // current power at each call.
    static int power;
    power = 0;
    Counted c{[](double x) { return std::pow(x, power); }};
    for (double tol : {1e-4, 1e-6, kAdaptMinTol}) {
        // Up to x^9 both the 7-point and the 13-point rule are exact, so they differ by rounding
        // alone and no step is needed, even at the minimum tolerance.
        for (power = 0; power <= 9; ++power) {
            Adapt a(tol);
            // The counter is shared by all runs and has to start from zero for each.
            c.calls = 0;
            const double v = a.integrate_lobatto(countedCall, 0, 1, &c);
            EXPECT_EQ(c.calls, 13) << "x^" << power << " at " << tol;
            EXPECT_NEAR(v, 1.0 / (power + 1), 1e-15) << "x^" << power << " at " << tol;
            EXPECT_FALSE(a.toleranceMissed);
        }
    }
}

TEST(Lobatto, ZeroLengthAndReversedIntervals)
{
    {
        Adapt a(1e-4);
        Counted c{sqrtFn};
        EXPECT_EQ(a.integrate_lobatto(countedCall, 0.3, 0.3, &c), 0);
        // An empty interval is not short-cut: the 13 evaluations still happen, all at 0.3.
        EXPECT_EQ(c.calls, 13);
        EXPECT_FALSE(a.toleranceMissed);
        EXPECT_EQ(a.effTol, a.tol) << "e1 = 0";
    }
    {
        Adapt a(1e-4);
        Counted c{squareFn};
        EXPECT_NEAR(a.integrate_lobatto(countedCall, 1, 0, &c), -1.0 / 3, 1e-15);
        EXPECT_EQ(c.calls, 13);
        EXPECT_FALSE(a.toleranceMissed);
    }
    {
        // Not accepted at once: the first step gives up at the split test
        // and returns its 7-point value.
        Adapt a(1e-4);
        Counted c{sqrtFn};
        const double v = a.integrate_lobatto(countedCall, 1, 0, &c);
        // 13 for the first estimate and 5 for the single step, with no split after it.
        EXPECT_EQ(c.calls, 18);
        EXPECT_TRUE(a.toleranceMissed);
        EXPECT_FALSE(a.withinTolerance);
        // The tolerance is wide because this is an estimate that was given up on, not an accepted
        // one.
        EXPECT_NEAR(v, -2.0 / 3, 1e-2);
    }
}

TEST(Lobatto, FlagsOutliveTheIntegralThatSetThem)
{
    Adapt a(1e-4);
    Counted c{sqrtFn};
    // The reversed interval is used only to set the flags.
    a.integrate_lobatto(countedCall, 1, 0, &c);
    ASSERT_TRUE(a.toleranceMissed);
    // This integral would leave the flags clear on a new Adapt, yet it does not reset them. To
    // judge one integral by its flags, start from a new object or clear them first.
    a.integrate_lobatto(countedCall, 0, 1, &c);
    EXPECT_TRUE(a.toleranceMissed);
    EXPECT_FALSE(a.withinTolerance);
    // The pointer stays in the object after the integral returns, so it is only good as long as
    // the counter lives.
    EXPECT_EQ(a.userData, &c);
}

TEST(Lobatto, RunawayCasesEndPromptly)
{
    struct Row {
        const char* what;
        double tol, a, b;
        double (*g)(double);
        // An upper bound. 0 means that a NaN end or tolerance must be caught before the integrand
        // is called at all, and 13 that nothing follows the first estimate.
        int maxCalls;
    } rows[] = {
        {"NaN everywhere: the first estimate is NaN", 1e-4, 0, 1, nanFn, 13},
        {"NaN left end", 1e-4, kNaN, 1, sqrtFn, 0},
        {"NaN right end", 1e-4, 0, kNaN, sqrtFn, 0},
        {"NaN tolerance", kNaN, 0, 1, sqrtFn, 0},
        // Refines as for sqrt (78 calls) until the NaN ends its branch.
        {"NaN met only in refinement", 1e-4, 0, 1,
         [](double x) { return x > 0 && x < 1e-3 ? kNaN : std::sqrt(x); }, 78},
        {"+inf and -inf in one estimate", 1e-4, -1, 1,
         [](double x) { return x < 0 ? -kInf : kInf; }, 13},
    };
    for (const Row& r : rows) {
        Adapt a(r.tol);
        Counted c{r.g};
        const double v = a.integrate_lobatto(countedCall, r.a, r.b, &c);
        EXPECT_LE(c.calls, r.maxCalls) << r.what;
        // The result must be NaN as well as flagged, so a caller who ignores the flags still
        // cannot take it for a value.
        EXPECT_TRUE(std::isnan(v)) << r.what;
        EXPECT_TRUE(a.toleranceMissed) << r.what;
        EXPECT_FALSE(a.withinTolerance) << r.what;
    }
}

TEST(Lobatto, AnInfiniteValueRefinesOnlyItsOwnBranch)
{
    // 1/x is infinite at 0 only; refValue is infinite, so every other
    // subinterval is accepted and the branch at 0 reaches the width limit.
    Adapt a(1e-4);
    Counted c{[](double x) { return 1 / x; }};
    const double v = a.integrate_lobatto(countedCall, 0, 1, &c);
    EXPECT_EQ(v, kInf);
    EXPECT_TRUE(a.toleranceMissed);
    // Six steps a level, one of them refined; about fifteen levels.
    EXPECT_GT(c.calls, 13 + 5 * 6 * 10);
    // At 30 calls a level the two bounds are 313 and 763 calls, that is ten and twenty-five
    // levels.
    EXPECT_LT(c.calls, 13 + 5 * 6 * 25);
}
