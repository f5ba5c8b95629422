// The bounded distribution function: the corrected density integrated once
// per call, in pieces of about a bandwidth, and each point's value read off
// that integral.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "common.h"
#include "estimation/bandwidth.h"
#include "estimation/bounds.h"
#include "estimation/cdf_readout.h"
#include "estimation/kernel_est.h"
#include "job.h"
#include "quadrature/lobatto_tables.h"
#include "random_sample.h"
#include "reference_cdf.h"

namespace {

std::vector<double> randomPoints(int m, double lo, double hi, unsigned seed)
{
    return randomSample(m, seed, [&](double u) { return lo + (hi - lo) * u; });
}

} // namespace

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
        EstimateOutcome o;
        const std::vector<double> v = boundedCdf({r.x}, d, 0.3, r.lb, r.ub, &o);
        EXPECT_TRUE(sameBits(v[0], r.expected)) << r.what;
        EXPECT_EQ(o, EstimateDone) << r.what;
    }
}

TEST(BoundCdf, RandomSamplesStayWithinTheToleranceOfATightReference)
{
    // The faults a grid hides: on these samples integrating [lb, x] in one
    // go was off by up to 5e-2, and fell where it must rise.
    struct Row {
        const char* what;
        std::vector<double> d;
        double lb, ub, shrink;
    } rows[] = {
        {"uniform", randomSample(10000, 4, [](double u) { return u; }), 0, 1, 1},
        {"uniform, h/5", randomSample(3000, 5, [](double u) { return u; }), 0, 1, 5},
        {"normal, [0 inf]", randomSample(3000, 6, [](double u) { return 2 + 0.5 * probit(u); }), 0, kInf, 1},
        {"exponential, h/5", randomSample(2000, 7, [](double u) { return -std::log(u); }), 0, kInf, 5},
        {"two clusters",
         randomSample(1000, 8, [](double u) { return (u < 0.5 ? 0 : 20) + 0.1 * probit(2 * std::fmod(u, 0.5)); }), -5,
         30, 1},
    };
    for (const Row& r : rows) {
        const uint32_t n = static_cast<uint32_t>(r.d.size());
        const double h = defaultBandwidth(r.d.data(), n) / r.shrink;
        double lb, ub;
        supportBounds(r.lb, r.ub, &lb, &ub);
        const double top = std::min(ub, *std::max_element(r.d.begin(), r.d.end()) + 40 * h);
        std::vector<double> x = randomPoints(300, lb, top, 11);
        x.push_back(std::nextafter(lb, kInf));
        x.push_back(std::nextafter(ub, -kInf));
        JobRun run;
        ASSERT_EQ(run.run(Request(x, r.d).bandwidth(h).bounds(r.lb, r.ub).distribution()), EstimateDone) << r.what;
        const std::vector<double> ref = referenceCdf(run.job.param, x, top);
        for (size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(run.out[i], ref[i], 1e-4) << r.what << " at " << x[i];

        // Rising everywhere below ub, on a fine grid.
        std::vector<double> fine;
        for (int i = 0; i < 4000; ++i)
            fine.push_back(lb + (top - lb) * i / 4000);
        const std::vector<double> v = boundedCdf(fine, r.d, h, r.lb, r.ub);
        for (size_t i = 1; i < fine.size(); ++i)
            ASSERT_GE(v[i], v[i - 1] - 1e-9) << r.what << " at " << fine[i];
    }
}

TEST(BoundCdf, APointsValueDoesNotDependOnTheOtherPoints)
{
    const std::vector<double> d = randomSample(2000, 3, [](double u) { return -std::log(u); });
    const double h = defaultBandwidth(d.data(), 2000);
    std::vector<double> x = randomPoints(200, -0.5, 10, 12);
    x.push_back(0);
    const std::vector<double> all = boundedCdf(x, d, h, 0, kInf);
    for (size_t i = 0; i < x.size(); i += 7) {
        EXPECT_TRUE(sameBits(boundedCdf({x[i]}, d, h, 0, kInf)[0], all[i])) << x[i];
    }
    // Kept leaves or none (every point then integrates its own piece
    // again): the same bits.
    JobRun run;
    ASSERT_TRUE(run.plan(Request(x, d).bandwidth(h).bounds(0, kInf).distribution()));
    run.job.cdf.leafCapacity = 0;
    ASSERT_EQ(estimateAll(&run.job, nullptr, nullptr), EstimateDone);
    EXPECT_TRUE(sameBits(run.out, all));
}

TEST(BoundCdf, MassFarFromTheBoundsAndAcrossGapsIsKept)
{
    // Bounds many bandwidths from every sample: the correction has nothing
    // to do, so the bounded and the plain distribution functions agree.
    struct Row {
        const char* what;
        std::vector<double> d;
        double h, lb, ub;
        std::vector<double> xs;
    } rows[] = {
        {"one sample, bounds a thousand bandwidths away", {0}, 1, -1000, 1000, {20, 25, 30, 35}},
        {"50 normal quantiles, bounds [-100 100]", normalSample(50, 0, 1), 0.5, -100, 100, {3, 5, 13.7, 50}},
        {"two samples a million bandwidths apart", {0, 1e6}, 1, -10, 1e6 + 10, {5e5, 1e6}},
        {"200 evenly spread, h a twentieth of their spacing", uniformSample(200, 0, 1), 2e-4, -1, 2,
         grid(0.05, 0.95, 0.05)},
        {"a normal sample undersmoothed", normalSample(300, 0, 1), 1e-3, -10, 10, grid(-2.5, 2.5, 0.25)},
    };
    for (const Row& r : rows) {
        EstimateOutcome o;
        const std::vector<double> v = boundedCdf(r.xs, r.d, r.h, r.lb, r.ub, &o);
        EXPECT_EQ(o, EstimateDone) << r.what;
        for (size_t i = 0; i < r.xs.size(); ++i) {
            const double plain = kernelEstCDF(r.xs[i], r.d.data(), static_cast<uint32_t>(r.d.size()), r.h, gaussCdf);
            EXPECT_NEAR(v[i], plain, 1e-4) << r.what << " at " << r.xs[i];
        }
    }
}

TEST(BoundCdf, EveryScaleGivesTheUnitResult)
{
    // The pieces are integrated in their own coordinate, so the work does
    // not depend on the scale of x; only where the doubles cannot resolve a
    // bandwidth is there no value.
    const std::vector<double> d = randomSample(500, 9, [](double u) { return 0.5 + 2 * u; });
    const double h = defaultBandwidth(d.data(), 500);
    const std::vector<double> x = randomPoints(50, 0.5, 2.5, 13);
    const std::vector<double> unit = boundedCdf(x, d, h, 0.5, 2.5);
    for (double s : {1e-12, 1e-150, 1e150}) {
        std::vector<double> ds = d, xs = x;
        for (double& v : ds)
            v *= s;
        for (double& v : xs)
            v *= s;
        EstimateOutcome o;
        const std::vector<double> v = boundedCdf(xs, ds, h * s, 0.5 * s, 2.5 * s, &o);
        ASSERT_EQ(o, EstimateDone) << s;
        for (size_t i = 0; i < x.size(); ++i)
            EXPECT_NEAR(v[i], unit[i], 1e-12) << s << " at " << x[i];
    }

    // Bandwidths far below the size of the values: the pieces' nodes are
    // not rounded to the doubles there, so the values stay the plain ones
    // (the bounds are far away), down to bandwidths 2^-48 of the values.
    struct Row {
        const char* what;
        std::vector<double> x, d;
        double h, lb, ub;
        EstimateOutcome outcome;
    } rows[] = {
        {"h = 1e-12 beside values of 2", {0.5, 1.5, 2.5}, {0, 0.25, 2}, 1e-12, -10, 10, EstimateDone},
        {"h = 0.5 beside values of 1e12", {1e12 - 1, 1e12, 1e12 + 1}, {1, 2, 3, 1e12}, 0.5, -100, kInf, EstimateDone},
        {"below values 2^-48 of h", {5, 1e15 - 100}, {1, 2, 1e15}, 1, -100, kInf, EstimateDone},
    };
    for (const Row& r : rows) {
        EstimateOutcome o;
        const std::vector<double> v = boundedCdf(r.x, r.d, r.h, r.lb, r.ub, &o);
        ASSERT_EQ(o, r.outcome) << r.what;
        for (size_t i = 0; i < r.x.size(); ++i)
            EXPECT_NEAR(v[i], kernelEstCDF(r.x[i], r.d.data(), static_cast<uint32_t>(r.d.size()), r.h, gaussCdf), 1e-6)
                << r.what << " at " << r.x[i];
    }
    // Beyond 2^48 bandwidths from 0 no piece can be laid out: the points
    // that need one get no value, the others keep theirs.
    EstimateOutcome o;
    boundedCdf({1e15 + 1}, {1, 2, 1e15}, 1, 0, kInf, &o);
    EXPECT_EQ(o, EstimateUnresolvable);
    boundedCdf({0.5}, {0.1, 0.2, 0.3}, 1e-300, 0, 1, &o);
    EXPECT_EQ(o, EstimateUnresolvable);
    // An open side, and a finite end so far away that its moment limit
    // overflows, give what an end 1e90 bandwidths away gives, bit for bit:
    // the moments of every limit beyond 1e20 bandwidths.
    const std::vector<double> tiny = {0, 1e-280, 2e-280}, at = {1e-281, 1e-280, 1.5e-280, 3e-280};
    const std::vector<double> far = boundedCdf(at, tiny, 1e-290, 0, 1e-200, &o);
    ASSERT_EQ(o, EstimateDone);
    for (double ub : {kInf, 1e300}) {
        EXPECT_TRUE(sameBits(boundedCdf(at, tiny, 1e-290, 0, ub, &o), far)) << ub;
        EXPECT_EQ(o, EstimateDone) << ub;
    }
    // A bandwidth near the largest double on an open side (found by the
    // fuzz target): the reach passes the doubles, the span is cut at the
    // largest double and in pieces narrower than it, and F rises from 0.
    // Up to a finite end near the largest double, the span is wider than it.
    for (double ub : {0.0, DBL_MAX}) {
        const std::vector<double> wide = boundedCdf({-1e308, -1e300, -1, 1e308}, {-9.2e18}, 1e308, -kInf, ub, &o);
        ASSERT_EQ(o, EstimateDone) << ub;
        for (size_t i = 0; i < wide.size(); ++i) {
            EXPECT_TRUE(wide[i] > 0 && wide[i] < 2) << ub << ": " << wide[i];
            // (At and above ub, F is 1, the corrected density's mass aside.)
            EXPECT_LE(i > 0 && wide[i] < 1 ? wide[i - 1] : 0, wide[i]) << ub;
        }
    }
}

TEST(BoundCdf, DegenerateRecordsMissTheToleranceInsideTheBoundsOnly)
{
    const std::vector<double> none;
    struct Row {
        const char* what;
        std::vector<double> d;
        double h;
    } rows[] = {
        {"empty sample", {}, 0.3},
        {"h = 0", {1, 1.5, 2}, 0},
        {"NaN h", {1, 1.5, 2}, kNaN},
        {"infinite h", {1, 1.5, 2}, kInf},
        {"a NaN sample value", {1, kNaN, 2}, 0.3},
        {"an infinite sample value", {1, kInf, 2}, 0.3},
    };
    for (const Row& r : rows) {
        EstimateOutcome o;
        const std::vector<double> outside = boundedCdf({-1, 0, 3, 4, kNaN}, r.d, r.h, 0, 3, &o);
        EXPECT_EQ(o, EstimateDone) << r.what;
        EXPECT_EQ(outside, (std::vector<double>{0, 0, 1, 1, 0})) << r.what;
        boundedCdf({1.5}, r.d, r.h, 0, 3, &o);
        EXPECT_EQ(o, EstimateMissed) << r.what;
    }
}

TEST(BoundCdf, PiecesComeFromTheSampleHAndTheBoundsAlone)
{
    // Three clusters: two a few bandwidths apart, one far away; bounds cut
    // the first. Pieces rise, core pieces are at most a bandwidth wide, and
    // between the far cluster and the rest nothing lies beyond the reach.
    std::vector<double> d = {0.1, 0.2, 0.35, 2.0, 2.1, 50.0};
    std::sort(d.begin(), d.end());
    const double h = 0.1;
    const KernelEstParam p = gaussParam(d, h, 0, 100);
    const uint64_t n = kernelEstCdfLayout(&p, nullptr);
    std::vector<CdfPiece> pieces(n);
    ASSERT_EQ(kernelEstCdfLayout(&p, pieces.data()), n);
    EXPECT_EQ(pieces.front().a, 0) << "cut to lb";
    EXPECT_NEAR(pieces.back().b, 50 + kPdfReach * h, 1e-12) << "the last sample's reach";
    double covered = 0;
    for (uint64_t i = 0; i < n; ++i) {
        const CdfPiece& c = pieces[i];
        EXPECT_LT(c.a, c.b) << i;
        EXPECT_EQ(c.status, CdfPieceOpen) << i;
        if (i > 0) {
            EXPECT_LE(pieces[i - 1].b, c.a) << i;
        }
        covered += c.b - c.a;
        // Within the cores (9 bandwidths of a sample) no piece is wider than h.
        const double mid = (c.a + c.b) / 2;
        double nearest = kInf;
        for (double X : d)
            nearest = std::min(nearest, std::fabs(mid - X));
        if (nearest < 8 * h) {
            EXPECT_LE(c.b - c.a, h * (1 + 1e-12)) << i;
        }
        // Nothing between 40 bandwidths past 2.1 and 40 before 50.
        EXPECT_FALSE(c.b > 2.1 + kPdfReach * h + 1e-9 && c.a < 50 - kPdfReach * h - 1e-9) << i;
    }
    EXPECT_NEAR(covered, (2.1 + 4) - 0 + 8, 1e-9);
}

TEST(BoundCdf, AStopEndsTheIntegralsPromptlyAndIsRecorded)
{
    struct Polls {
        int left, count;
    };
    const auto stopAfter = [](void* ctx) {
        Polls* p = static_cast<Polls*>(ctx);
        ++p->count;
        return p->left-- <= 0;
    };
    const std::vector<double> d = normalSample(400, 0, 1);
    const std::vector<double> x = {-1, 0.3, 2.5};
    for (int after : {0, 1, 40, 500}) {
        Polls polls = {after, 0};
        JobRun run;
        EXPECT_EQ(run.run(Request(x, d).bandwidth(1e-3).bounds(-10, 10).distribution(), stopAfter, &polls),
                  EstimateStopped)
            << after;
        EXPECT_EQ(polls.count, after + 1) << "not asked again once stopped";
    }
    // Never asked to stop: the same bits as without a stop function.
    Polls never = {1 << 30, 0};
    JobRun polled;
    polled.run(Request(x, d).bandwidth(1e-3).bounds(-10, 10).distribution(), stopAfter, &never);
    EXPECT_TRUE(sameBits(polled.out, boundedCdf(x, d, 1e-3, -10, 10)));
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

TEST(CdfReadout, ALeafReadsTheIntegralOfItsInterpolant)
{
    // A leaf of 13 values of a polynomial of degree 12 (and of 7 of degree
    // 6) reads its integral exactly, up to rounding, and its value at the end.
    for (int count : {13, 7}) {
        CdfLeaf leaf = {};
        leaf.ta = -0.3;
        leaf.tb = 0.5;
        leaf.count = count;
        const int degree = count - 1;
        // p(t) = 1 + t^degree on the leaf, t in its own coordinate.
        const auto p = [&](double t) { return 1 + std::pow(t, degree); };
        const auto P = [&](double t) { return t + std::pow(t, degree + 1) / (degree + 1); };
        for (int k = 0; k < count; ++k) {
            const double z = kLobattoNodes[count == 13 ? k : kWhole7Index[k]];
            leaf.y[k] = p(0.1 + 0.4 * z);
        }
        leaf.value = P(0.5) - P(-0.3);
        for (double t : {-0.3, -0.25, 0.0, 0.1, 0.37, 0.5})
            EXPECT_NEAR(cdfLeafPart(&leaf, t), P(t) - P(-0.3), 1e-15) << count << " at " << t;
        EXPECT_EQ(cdfLeafPart(&leaf, 0.5), leaf.value) << count;
    }
}

TEST(CdfReadout, AKinkedLeafRisesAndEndsAtItsValue)
{
    // Zeros at the first nodes and a rise after: the interpolant swings
    // below 0 between the zeros; the straight lines are read instead.
    CdfLeaf leaf = {};
    leaf.ta = 0;
    leaf.tb = 1;
    leaf.count = 7;
    const double y[7] = {0, 0, 0, 0, 4e-5, 7.7e-5, 9.6e-5};
    std::copy(y, y + 7, leaf.y);
    leaf.value = 3e-5;
    double last = 0;
    for (int i = 0; i <= 1000; ++i) {
        const double v = cdfLeafPart(&leaf, i / 1000.0);
        EXPECT_GE(v, last) << i;
        last = v;
    }
    EXPECT_EQ(last, leaf.value);
}
