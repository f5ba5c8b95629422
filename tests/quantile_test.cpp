// Quantiles of a distribution job, and the mass of its density over the
// support: against a dense inversion of the job's own distribution function
// (read at many points by the existing paths), against a tight reference
// quadrature, and at the ends, the flat stretches and the faults of the
// arguments.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "common.h"
#include "estimation/bandwidth.h"
#include "estimation/bandwidth_select.h"
#include "estimation/bounds.h"
#include "estimation/kernel_est.h"
#include "estimation/quantile.h"
#include "estimation/quantile_points.h"
#include "job.h"
#include "random_sample.h"
#include "reference_cdf.h"

namespace {

std::vector<double> exponential(int n, unsigned seed)
{
    return randomSample(n, seed, [](double u) { return -std::log(u); });
}

// Two tight clusters far apart: at 5 and at 1000, a fraction share of the
// values at the first.
std::vector<double> farClusters(int n, unsigned seed, double share)
{
    return randomSample(n, seed, [&](double u) {
        const bool first = u < share;
        const double v = first ? u / share : (u - share) / (1 - share);
        return (first ? 5 : 1000) + 0.3 * probit(v);
    });
}

// One distribution job of the sample d (bounds lb, ub; or none with
// bounded false), integrated and finished, with no points of its own.
struct Dist {
    JobRun run;
    std::vector<double> d, w;
    double h;
    double mass;

    // The bandwidth the normal rule gives over shrink, or -shrink itself
    // where shrink is negative.
    Dist(std::vector<double> sample, double shrink, bool bounded, double lb, double ub,
         std::vector<double> weights = {})
        : d(std::move(sample)), w(std::move(weights))
    {
        h = shrink < 0 ? -shrink : defaultBandwidth(d.data(), static_cast<uint32_t>(d.size())) / shrink;
        Request r = Request(d).bandwidth(h).distribution().weights(w.empty() ? nullptr : w.data());
        if (bounded)
            r.bounds(lb, ub);
        EXPECT_EQ(run.run(r), EstimateDone);
        mass = estimateMass(&run.job);
        // Unbounded, the sample indexed as the entry indexes it.
        EXPECT_TRUE(estimateQuantileIndex(&run.job, JobRun::alloc, &run));
    }

    // F at the points x, through the job's own path.
    std::vector<double> F(const std::vector<double>& x) const
    {
        EstimateJob job = run.job;
        std::vector<double> out(x.size());
        job.x = x.data();
        job.m = static_cast<uint32_t>(x.size());
        job.out = out.data();
        EXPECT_EQ(estimateRange(&job, 0, job.m, nullptr, nullptr), EstimateDone);
        return out;
    }
    double F(double x) const { return F(std::vector<double>{x})[0]; }

    std::vector<double> quantiles(const std::vector<double>& p, double by, EstimateOutcome* outcome = nullptr,
                                  StopFn stop = nullptr, void* ctx = nullptr) const
    {
        std::vector<double> q(p.size(), -7);
        const EstimateOutcome o = estimateQuantiles(&run.job, by, p.data(), q.data(), static_cast<uint32_t>(p.size()),
                                                    stop, ctx);
        if (outcome != nullptr)
            *outcome = o;
        else
            EXPECT_EQ(o, EstimateDone);
        return q;
    }

    // The quantiles by the search over exact sums alone, without the index.
    std::vector<double> exactSearch(const std::vector<double>& p, double by) const
    {
        std::vector<double> q(p.size(), -7);
        EXPECT_EQ(estimateQuantilesReference(&run.job, by, p.data(), q.data(), static_cast<uint32_t>(p.size()), nullptr,
                                             nullptr),
                  EstimateDone);
        return q;
    }
};

std::vector<double> randomP(int m, unsigned seed)
{
    return randomSample(m, seed, [](double u) { return u; });
}

// The least x of a dense grid over [lo, hi] at which F / by reaches p,
// refined once over the cell before it: the crossing to within (hi - lo) /
// (cells * sub).
double denseInverse(const Dist& dist, double by, double p, double lo, double hi, int cells, int sub)
{
    for (int level = 0; level < 2; ++level) {
        const int count = level == 0 ? cells : sub;
        std::vector<double> x(count + 1);
        for (int i = 0; i <= count; ++i)
            x[i] = lo + (hi - lo) * i / count;
        const std::vector<double> v = dist.F(x);
        int i = 0;
        while (i <= count && !(v[i] / by >= p))
            ++i;
        if (i > count)
            return hi;
        if (i == 0)
            return lo;
        lo = x[i - 1];
        hi = x[i];
    }
    return hi;
}

double sampleMin(const std::vector<double>& d) { return *std::min_element(d.begin(), d.end()); }
double sampleMax(const std::vector<double>& d) { return *std::max_element(d.begin(), d.end()); }

} // namespace

TEST(Quantile, RandomProbabilitiesInvertTheJobsOwnFunction)
{
    struct Row {
        const char* what;
        std::vector<double> d;
        bool bounded;
        double lb, ub, shrink;
    } rows[] = {
        {"exponential, [0 inf]", exponential(2000, 1), true, 0, kInf, 1},
        {"exponential, [0 inf], h/5", exponential(1500, 2), true, 0, kInf, 5},
        {"beta-like, [0 1]", randomSample(2000, 3, [](double u) { return u * u * (3 - 2 * u); }), true, 0, 1, 1},
        {"normal, [-inf 4.5]", randomSample(1500, 4, [](double u) { return 2 + 0.4 * probit(u); }), true, -kInf, 4.5,
         1},
        {"normal, unbounded", randomSample(1500, 5, [](double u) { return 2 + 0.4 * probit(u); }), false, 0, 0, 1},
        {"exponential, unbounded, h/5", exponential(1000, 6), false, 0, 0, 5},
    };
    for (const Row& r : rows) {
        const Dist dist(r.d, r.shrink, r.bounded, r.lb, r.ub);
        const double tol = 1e-10 * dist.h;
        const std::vector<double> p = randomP(300, 7);
        for (double by : {dist.mass, 1.0}) {
            const std::vector<double> q = dist.quantiles(p, by);
            // Beyond the sample's reach F holds the whole mass; a p above
            // that (mass < 1, unnormalised) has no quantile.
            // (Just below a finite ub, where F has not jumped to 1.)
            const bool finiteUb = r.bounded && std::isfinite(r.ub);
            const double lo = sampleMin(r.d) - 9 * dist.h;
            const double hi = std::fmin(sampleMax(r.d) + 9 * dist.h, finiteUb ? std::nextafter(r.ub, 0.0) : kInf);
            const double whole = dist.F(hi) / by;
            // The generalised inverse of F as its points read it: F / by
            // reaches p at q and not a tolerance below it.
            std::vector<double> at(q), before(q);
            for (double& v : before)
                v = v - tol;
            const std::vector<double> Fq = dist.F(at), Fb = dist.F(before);
            int reached = 0;
            for (size_t j = 0; j < p.size(); ++j) {
                if (!(whole >= p[j])) {
                    EXPECT_TRUE(std::isnan(q[j])) << r.what << " p " << p[j];
                    continue;
                }
                ++reached;
                EXPECT_GE(Fq[j] / by, p[j]) << r.what << " p " << p[j];
                EXPECT_LT(Fb[j] / by, p[j]) << r.what << " p " << p[j];
            }
            EXPECT_GT(reached, 250) << r.what;
            // A dense inversion agrees to its own resolution.
            for (size_t j = 0; j < p.size(); j += 25) {
                if (whole >= p[j]) {
                    EXPECT_NEAR(q[j], denseInverse(dist, by, p[j], lo, hi, 1000, 1000), (hi - lo) / 1e6 + tol)
                        << r.what << " p " << p[j];
                }
            }
        }
    }
}

TEST(Quantile, BoundedQuantilesAndMassAgreeWithATightReferenceQuadrature)
{
    struct Row {
        const char* what;
        std::vector<double> d;
        double lb, ub;
    } rows[] = {
        {"exponential, [0 inf]", exponential(2000, 11), 0, kInf},
        {"crowded at both bounds, [0 1]",
         randomSample(1500, 12, [](double u) { return u < 0.5 ? 0.02 * u : 1 - 0.04 * (u - 0.5); }), 0, 1},
        {"uniform, [0 1]", randomSample(2000, 13, [](double u) { return u; }), 0, 1},
    };
    for (const Row& r : rows) {
        const Dist dist(r.d, 1, true, r.lb, r.ub);
        const KernelEstParam& par = dist.run.job.param;
        const double top = std::min(par.ub, sampleMax(r.d) + 40 * dist.h);
        const double massRef = referenceCdf(par, {std::nextafter(top, -kInf)}, top)[0];
        EXPECT_NEAR(dist.mass, massRef, 1e-6) << r.what;
        const std::vector<double> p = randomP(200, 14);
        const std::vector<double> q = dist.quantiles(p, dist.mass);
        const std::vector<double> ref = referenceCdf(par, q, top);
        for (size_t j = 0; j < p.size(); ++j)
            EXPECT_NEAR(ref[j] / massRef, p[j], 2e-6) << r.what << " p " << p[j];
    }
}

TEST(Quantile, TheMassOfJobsWithAndWithoutPoints)
{
    const std::vector<double> d = exponential(1000, 21);
    const double h = defaultBandwidth(d.data(), 1000);
    for (bool bounded : {true, false}) {
        JobRun none, some;
        Request r = Request(d).bandwidth(h).distribution();
        if (bounded)
            r.bounds(0, kInf);
        ASSERT_EQ(none.run(r), EstimateDone);
        const std::vector<double> x = {0.5, 1, 2};
        EstimateRequest rx = r;
        rx.x = x.data();
        rx.m = 3;
        ASSERT_EQ(some.run(rx), EstimateDone);
        EXPECT_TRUE(sameBits(estimateMass(&none.job), estimateMass(&some.job))) << bounded;
        // The set-up and the plan alone, and the pieces and their sums by
        // hand, as the threaded entry runs them.
        JobRun parts;
        ASSERT_TRUE(parts.plan(r));
        ASSERT_EQ(estimatePieces(&parts.job, 0, estimatePieceCount(&parts.job), nullptr, nullptr), EstimateDone);
        estimateJobFinish(&parts.job);
        EXPECT_TRUE(sameBits(estimateMass(&parts.job), estimateMass(&none.job))) << bounded;
        if (!bounded)
            EXPECT_EQ(estimateMass(&none.job), 1);
        else
            EXPECT_NEAR(estimateMass(&none.job), 1, 0.05);
    }
    // No plan, no mass: the bounded density.
    JobRun density;
    ASSERT_EQ(density.run(Request(d).bandwidth(h).bounds(0, kInf)), EstimateDone);
    EXPECT_TRUE(std::isnan(estimateMass(&density.job)));
}

TEST(Quantile, EndsAndArgumentsOutsideTheProbabilities)
{
    const std::vector<double> d = randomSample(500, 31, [](double u) { return 2 + 0.4 * probit(u); });
    const double lo = sampleMin(d), hi = sampleMax(d);
    struct Row {
        const char* what;
        bool bounded;
        double lb, ub;
    } rows[] = {
        {"[0 inf]", true, 0, kInf},
        {"[-inf 4]", true, -kInf, 4},
        {"[0 4]", true, 0, 4},
        {"unbounded", false, 0, 0},
    };
    for (const Row& r : rows) {
        const Dist dist(d, 1, r.bounded, r.lb, r.ub);
        const double H = dist.h;
        // An open side: where the density is exactly 0 beyond the sample.
        const double q0 = std::isfinite(r.lb) && r.bounded ? r.lb : lo - kPdfReach * H;
        const double q1 = std::isfinite(r.ub) && r.bounded ? r.ub : hi + kPdfReach * H;
        for (double by : {dist.mass, 1.0}) {
            const std::vector<double> q = dist.quantiles({0, -0.0, 1, kNaN, -0.25, 1.5, -kInf, kInf, 0.5}, by);
            EXPECT_TRUE(sameBits(q[0], q0)) << r.what;
            EXPECT_TRUE(sameBits(q[1], q0)) << r.what;
            // p = 1 where F / by reaches it, unnormalised above a mass of 1.
            EXPECT_TRUE(dist.mass / by >= 1 ? sameBits(q[2], q1) : std::isnan(q[2])) << r.what << " " << by;
            for (int j = 3; j < 8; ++j)
                EXPECT_TRUE(std::isnan(q[j])) << r.what << " " << j;
            EXPECT_GT(q[8], q0) << r.what;
            EXPECT_LT(q[8], q1) << r.what;
        }
        for (double by : {0.0, -1.0, kNaN, kInf})
            for (double v : dist.quantiles({0, 0.5, 1}, by))
                EXPECT_TRUE(std::isnan(v)) << r.what << " mass " << by;
    }
}

// Spans of any width have their quantiles: the points searched are 1e-10
// bandwidths apart near the values, or a spacing of the doubles where those
// are coarser, so the mass near each value is resolved however far apart
// they lie (a grid of even steps over the span once stepped over it beyond
// 2^42 bandwidths). The index serves spans up to 2^50 bandwidths; beyond,
// the exact sums alone find the same points.
TEST(Quantile, SpansOfAnyWidthHaveTheirQuantiles)
{
    const double half = 0.5 * gaussCdf(0); // F at a value of one of two, far from the other
    const struct Row {
        const char* what;
        std::vector<double> d;
        double lo, hi; // the quantiles of 0.25 and 0.75: at the values, where F = 1/4 and 3/4
        double tolLo, tolHi;
    } rows[] = {
        {"1e13 bandwidths", {0, 1e13}, 0, 1e13, 1e-10, 0x1p-9},
        {"1e17, beyond the index's reach", {-3, 1e17}, -3, 1e17, 1e-10, 16},
        {"from -1e300 to 1e300, wider than the largest double", {-1e300, 1e300}, -1e300, 1e300, 0, 0},
    };
    for (const Row& r : rows) {
        const Dist dist(r.d, -1, false, 0, 0);
        const std::vector<double> q = dist.quantiles({0.25, 0.5, 0.75}, 1);
        EXPECT_TRUE(sameBits(q, dist.exactSearch({0.25, 0.5, 0.75}, 1))) << r.what;
        EXPECT_NEAR(q[0], r.lo, r.tolLo) << r.what;
        EXPECT_NEAR(q[2], r.hi, r.tolHi) << r.what;
        // Where F reaches 1/2, past the first value's reach, it stays flat to
        // the second: the left end, some 8 bandwidths beyond the first (or
        // the next double, where those are further apart).
        EXPECT_GT(q[1], r.lo + (r.tolLo > 0 ? 7 : 0)) << r.what;
        EXPECT_LT(q[1], r.lo + (r.tolLo > 0 ? kCdfReach : 1e285)) << r.what;
        EXPECT_EQ(dist.F(q[0]), half) << r.what;
    }
    // A bandwidth far below the doubles' spacing at the far value (found by
    // the fuzz target): the reach of 9 bandwidths rounds back to the value
    // itself, where F is 3/4, so the search ends a double beyond it, where F
    // is 1; a p above 3/4 is reached there.
    const Dist fine({0, 1e13}, -1.499696813895631e-241, false, 0, 0);
    const std::vector<double> q = fine.quantiles({0.75, 0.7500000037252903}, 1);
    EXPECT_TRUE(sameBits(q, fine.exactSearch({0.75, 0.7500000037252903}, 1)));
    EXPECT_EQ(q[0], 1e13);
    EXPECT_EQ(q[1], std::nextafter(1e13, kInf));
    // p = 1 gives the data's reach, where F is its whole sum: not 40
    // bandwidths that round back to the value, below the quantile of 3/4.
    EXPECT_EQ(fine.quantiles({1}, 1)[0], std::nextafter(1e13, kInf));
}

// At the doubles' limits (found by the fuzz target). A value at 1e13 under
// a bandwidth of 2^-52, where the doubles are 2^-9 apart: the index's cells,
// 2^-52 wide, would share rounded centres, and the walk from cell to cell
// took 10^13 steps; the exact sums alone search it. And a sample whose reach
// passes the largest double, where F stops short of 1: a p between F there
// and 1 gets p = 1's end (Inf, or the largest double where the reach rounds
// to it), not NaN; both searches alike, and only where F's whole sum over
// the mass reaches p: over a mass of 2 a p above 1/2 still has none.
TEST(Quantile, AtTheDoublesLimitsEveryPInsideHasItsQuantile)
{
    const double below1 = 0.99999999999999967;
    const struct Row {
        const char* what;
        std::vector<double> d;
        double shrink;
        bool indexed;
        std::vector<double> p, q; // q: NaN for "finite, below the largest double"
    } rows[] = {
        {"1e13 under 2^-52",
         {1e13},
         -0x1p-52,
         false,
         {7.3468397026888922e-40, 0.5, below1},
         {1e13, 1e13, 1e13 + 0x1p-9}},
        {"reach past the largest double", {0, 1e308}, 1, false, {0.5, 0.95, below1, 1}, {kNaN, kInf, kInf, kInf}},
        {"past the largest double, indexed",
         {1e308, 1.79e308},
         -1e306,
         true,
         {0.5, 0.95, below1, 1},
         {kNaN, kInf, kInf, kInf}},
        {"reach rounding to the largest double",
         {DBL_MAX, 1.78e308},
         -1e290,
         false,
         {0.1, 0.9, below1, 1},
         {kNaN, DBL_MAX, DBL_MAX, DBL_MAX}},
    };
    for (const Row& r : rows) {
        const Dist dist(r.d, r.shrink, false, 0, 0);
        // (Indexed at 1e13, the search would not end: not run.)
        if (dist.run.job.quantiles.indexed != r.indexed) {
            ADD_FAILURE() << r.what << ": indexed " << dist.run.job.quantiles.indexed;
            continue;
        }
        const std::vector<double> q = dist.quantiles(r.p, 1);
        EXPECT_TRUE(sameBits(q, dist.exactSearch(r.p, 1))) << r.what;
        for (size_t k = 0; k < r.p.size(); ++k) {
            if (std::isnan(r.q[k])) {
                EXPECT_LT(q[k], DBL_MAX) << r.what << " p = " << r.p[k];
                EXPECT_GE(dist.F(q[k]), r.p[k]) << r.what << " p = " << r.p[k];
            } else {
                EXPECT_EQ(q[k], r.q[k]) << r.what << " p = " << r.p[k];
            }
            if (q[k] >= DBL_MAX) {
                EXPECT_LT(dist.F(DBL_MAX), r.p[k]) << r.what << " p = " << r.p[k];
            }
        }
    }
    // Weights of 1e16 under a bandwidth of 1e-311: the approximation's slope
    // per unit of x overflowed, and the index's search ended at the top.
    const Dist fine({0, 0}, -1e-311, false, 0, 0, {1e-300, 1e16});
    EXPECT_TRUE(fine.run.job.quantiles.indexed);
    const std::vector<double> qf = fine.quantiles({1e-300, 0.5}, 1);
    EXPECT_TRUE(sameBits(qf, fine.exactSearch({1e-300, 0.5}, 1)));
    EXPECT_LT(qf[0], 0);
    EXPECT_EQ(qf[1], 0);
    const Dist half({0, 1e308}, 1, false, 0, 0);
    const std::vector<double> q = half.quantiles({0.45, 0.49, 0.75}, 2);
    EXPECT_TRUE(sameBits(q, half.exactSearch({0.45, 0.49, 0.75}, 2)));
    EXPECT_LT(q[0], DBL_MAX);
    EXPECT_EQ(q[1], kInf);
    EXPECT_TRUE(std::isnan(q[2]));
}

// A heavy tail: the 'sj' bandwidth of u^-3 puts the largest value some
// 10^16 bandwidths out, where a grid of even steps once had none to spare.
// Each quantile is the least point where F reaches p, the point before it
// does not, and F there exceeds p by at most the spacing of the points times
// the density (at most 0.4 / h): 4e-11 where they are 1e-10 bandwidths
// apart, one spacing of the doubles times 0.4 / h far out in the tail.
TEST(Quantile, HeavyTailsHaveQuantilesToTheGridsAccuracy)
{
    const std::vector<double> y = randomSample(20000, 11, [](double u) { return std::pow(u, -3.0); });
    std::vector<double> scratch(y.size());
    double h;
    ASSERT_EQ(sheatherJonesBandwidth(y.data(), static_cast<uint32_t>(y.size()), scratch.data(), nullptr, nullptr, &h),
              BandwidthOk);
    ASSERT_GT(sampleMax(y) / h, 1e15);
    const Dist dist(y, -h, false, 0, 0);
    std::vector<double> p = randomP(200, 12);
    p.push_back(0.5);
    const std::vector<double> q = dist.quantiles(p, 1);
    EXPECT_TRUE(sameBits(q, dist.exactSearch(p, 1)));
    const QuantilePoints g = quantilePoints(h);
    std::vector<double> before(q);
    for (double& v : before)
        v = quantilePointAt(&g, quantilePointIndex(&g, v) - 1);
    const std::vector<double> Fq = dist.F(q), Fb = dist.F(before);
    for (size_t j = 0; j < p.size(); ++j) {
        EXPECT_GE(Fq[j], p[j]) << p[j];
        EXPECT_LT(Fb[j], p[j]) << p[j];
        EXPECT_LE(Fq[j] - p[j], 0.4 * std::fmax(g.step, q[j] - before[j]) / h) << p[j];
        if (std::fabs(q[j]) < g.extent) {
            EXPECT_LE(Fq[j] - p[j], 4e-11) << p[j];
        }
    }
}

TEST(Quantile, FlatStretchesBetweenFarClustersGiveTheirLeftEnd)
{
    for (bool bounded : {true, false}) {
        const Dist dist(farClusters(600, 41, 0.3), -0.1, bounded, 0, kInf);
        const double by = dist.mass;
        const double tol = 1e-10 * dist.h;
        // The level of the stretch, exactly as the job reads it there.
        const double level = dist.F(500) / by;
        ASSERT_GT(level, 0.25);
        ASSERT_LT(level, 0.35);
        const double leftTop = 5 + 0.3 * probit(1 - 1e-9) + kPdfReach * dist.h;
        const double rightBottom = 1000 - 0.3 * 7 - kPdfReach * dist.h;
        const std::vector<double> q = dist.quantiles({level, std::nextafter(level, 1.0)}, by);
        EXPECT_LT(q[0], leftTop) << bounded;
        EXPECT_GE(dist.F(q[0]) / by, level) << bounded;
        EXPECT_LT(dist.F(q[0] - tol) / by, level) << bounded;
        EXPECT_GT(q[1], rightBottom) << bounded;
        EXPECT_LT(q[1], 1000) << bounded;
    }
}

TEST(Quantile, NonDecreasingInPWhereverFIsFlatOrWobbles)
{
    struct Row {
        const char* what;
        std::vector<double> d;
        bool bounded;
        double lb, ub, shrink;
        bool normalise;
    } rows[] = {
        {"exponential, [0 inf]", exponential(3000, 51), true, 0, kInf, 1, true},
        {"crowded at both bounds, [0 1], as it is",
         randomSample(800, 52, [](double u) { return u < 0.5 ? 0.02 * u : 1 - 0.04 * (u - 0.5); }), true, 0, 1, 1,
         false},
        {"far clusters, [0 inf]", farClusters(800, 53, 0.5), true, 0, kInf, -0.05, true},
        {"far clusters, unbounded", farClusters(800, 54, 0.5), false, 0, 0, -0.1, true},
        {"exponential, unbounded", exponential(800, 55), false, 0, 0, 1, true},
    };
    for (const Row& r : rows) {
        const Dist dist(r.d, r.shrink, r.bounded, r.lb, r.ub);
        std::vector<double> p = randomP(3000, 56);
        // Neighbouring doubles, and p at the levels F takes on a coarse grid
        // and next to them, where rounding decides.
        for (int i = 0; i < 300; ++i)
            p.push_back(std::nextafter(p[i], 1.0));
        const double lo = sampleMin(r.d), hi = sampleMax(r.d);
        std::vector<double> x;
        for (int i = 0; i <= 400; ++i)
            x.push_back(lo + (hi - lo) * i / 400);
        const double by = r.normalise ? dist.mass : 1;
        for (double v : dist.F(x))
            if (v / by > 0 && v / by < 1) {
                p.push_back(v / by);
                p.push_back(std::nextafter(v / by, 0.0));
                p.push_back(std::nextafter(v / by, 1.0));
            }
        std::sort(p.begin(), p.end());
        const std::vector<double> q = dist.quantiles(p, by);
        for (size_t j = 1; j < p.size(); ++j)
            ASSERT_GE(q[j], q[j - 1]) << r.what << " p " << p[j - 1] << ", " << p[j];
    }
}

TEST(Quantile, WithoutNormalisingAPAboveTheMassHasNoQuantile)
{
    // Crowded at both bounds, the estimate holds more than 1: F passes 1
    // inside and falls back to 1 at ub, and every p has its quantile. Held
    // in the middle with a wide bandwidth it holds a mass M below 1, and F
    // jumps up to 1 at ub, where the density holds nothing: a p in (M, 1]
    // has no quantile.
    struct Row {
        const char* what;
        std::vector<double> d;
        double shrink;
        bool more;
    } rows[] = {
        {"crowded at both", randomSample(800, 61, [](double u) { return u < 0.5 ? 0.02 * u : 1 - 0.04 * (u - 0.5); }),
         1, true},
        {"in the middle, wide", randomSample(800, 62, [](double u) { return 0.4 + 0.2 * u; }), -0.3, false},
    };
    for (const Row& r : rows) {
        const Dist dist(r.d, r.shrink, true, 0, 1);
        if (r.more)
            EXPECT_GT(dist.mass, 1.1) << r.what;
        else
            EXPECT_LT(dist.mass, 0.9) << r.what;
        const double tol = 1e-10 * dist.h;
        std::vector<double> p = randomP(200, 63);
        p.push_back(1);
        const std::vector<double> q = dist.quantiles(p, 1);
        int none = 0;
        for (size_t j = 0; j + 1 < p.size(); ++j) {
            EXPECT_EQ(std::isnan(q[j]), p[j] > dist.mass) << r.what << " p " << p[j];
            if (std::isnan(q[j])) {
                ++none;
                continue;
            }
            EXPECT_GE(dist.F(q[j]), p[j]) << r.what << " p " << p[j];
            EXPECT_LT(dist.F(q[j] - tol), p[j]) << r.what << " p " << p[j];
            EXPECT_LT(q[j], 1) << r.what << " p " << p[j];
        }
        EXPECT_EQ(none > 0, !r.more) << r.what;
        EXPECT_TRUE(r.more ? q.back() == 1 : std::isnan(q.back())) << r.what;
    }
}

TEST(Quantile, APiecesLeavesReadTheSameBitsAsThePointsDo)
{
    // The first piece, kinked, takes the plan's room for leaves and the
    // others keep none: their leaves are taken again once per piece.
    const Dist dist(randomSample(800, 81, [](double u) { return 0.4 + 0.2 * u; }), -0.3, true, 0, 1);
    const KernelEstCdfPlan* plan = &dist.run.job.cdf;
    int leafless = 0;
    for (uint64_t k = 0; k < plan->nPieces; ++k) {
        const CdfPiece* piece = &plan->pieces[k];
        leafless += piece->leafCount == 0;
        CdfLeaf room[64];
        CdfPieceStatus s;
        const uint32_t n = kernelEstCdfPieceLeaves(plan, k, room, 64, nullptr, nullptr, &s);
        ASSERT_EQ(s, CdfPieceDone);
        ASSERT_LE(n, 64u);
        if (piece->leafCount > 0) {
            ASSERT_EQ(n, piece->leafCount);
        }
        const CdfLeaf* kept = plan->leaves + piece->firstLeaf;
        for (double x : randomSample(200, 82 + k, [&](double u) { return piece->a + (piece->b - piece->a) * u; })) {
            const double F = dist.F(x);
            EXPECT_TRUE(sameBits(kernelEstCdfPieceAt(plan, k, room, n, x), F)) << k << " " << x;
            if (piece->leafCount > 0) {
                EXPECT_TRUE(sameBits(kernelEstCdfPieceAt(plan, k, kept, piece->leafCount, x), F)) << k << " " << x;
            }
        }
    }
    EXPECT_GT(leafless, 0);
}

TEST(Quantile, IntegerWeightsAsRepeatedValuesAndZeroWeightsAsNone)
{
    const std::vector<double> d = exponential(600, 91);
    std::vector<double> w, repeated;
    std::mt19937_64 g(92);
    for (double v : d) {
        const int k = static_cast<int>(g() % 3) + 1;
        w.push_back(k);
        repeated.insert(repeated.end(), k, v);
    }
    // A value far out with weight 0, and one more of weight 0 among them.
    std::vector<double> dz = d, wz = w;
    dz.push_back(50);
    wz.push_back(0);
    dz.push_back(1.5);
    wz.push_back(0);
    const std::vector<double> p = randomP(300, 93);
    std::vector<double> pe = p;
    pe.push_back(0);
    pe.push_back(1);
    for (bool bounded : {true, false}) {
        const Dist plain(repeated, 1, bounded, 0, kInf);
        const double h = plain.h;
        const Dist weighted(d, -h, bounded, 0, kInf, w), zeros(dz, -h, bounded, 0, kInf, wz);
        EXPECT_NEAR(weighted.mass, plain.mass, 1e-12) << bounded;
        EXPECT_TRUE(sameBits(weighted.mass, zeros.mass)) << bounded;
        const std::vector<double> qw = weighted.quantiles(pe, weighted.mass);
        const std::vector<double> qp = plain.quantiles(pe, plain.mass);
        for (size_t j = 0; j < pe.size(); ++j)
            EXPECT_NEAR(qw[j], qp[j], 1e-8 * h) << bounded << " p " << pe[j];
        EXPECT_TRUE(sameBits(zeros.quantiles(pe, zeros.mass), qw)) << bounded;
        // The generalised inverse of the weighted job's own function.
        const std::vector<double> Fq = weighted.F(qw);
        for (size_t j = 0; j < p.size(); ++j) {
            EXPECT_GE(Fq[j] / weighted.mass, p[j]) << bounded << " p " << p[j];
            EXPECT_LT(weighted.F(qw[j] - 1e-10 * h) / weighted.mass, p[j]) << bounded << " p " << p[j];
        }
    }
}

TEST(Quantile, AQuantileDoesNotDependOnTheOtherProbabilities)
{
    // So that the probabilities of one call can be shared among threads.
    const std::vector<double> p = randomP(700, 101);
    for (bool bounded : {true, false}) {
        const Dist dist(farClusters(900, 102, 0.6), -0.2, bounded, 0, kInf);
        const std::vector<double> all = dist.quantiles(p, dist.mass);
        for (size_t j = 0; j < p.size(); j += 37)
            EXPECT_TRUE(sameBits(dist.quantiles({p[j]}, dist.mass)[0], all[j])) << bounded << " p " << p[j];
        const std::vector<double> tail(p.begin() + 300, p.end());
        EXPECT_TRUE(sameBits(dist.quantiles(tail, dist.mass), std::vector<double>(all.begin() + 300, all.end())));
    }
}

namespace {

struct StopAfter {
    int calls, limit;
};

bool stopAfter(void* ctx)
{
    StopAfter* s = static_cast<StopAfter*>(ctx);
    return ++s->calls > s->limit;
}

} // namespace

TEST(Quantile, StopsWhenAskedAndReportsAFailedPlan)
{
    const std::vector<double> p = randomP(500, 71);
    for (bool bounded : {true, false}) {
        const Dist dist(exponential(1000, 72), 1, bounded, 0, kInf);
        for (int limit : {0, 3}) {
            StopAfter s = {0, limit};
            EstimateOutcome o;
            dist.quantiles(p, dist.mass, &o, stopAfter, &s);
            EXPECT_EQ(o, EstimateStopped) << bounded << " " << limit;
            EXPECT_EQ(s.calls, limit + 1) << bounded << " " << limit;
        }
        StopAfter never = {0, 1 << 30};
        EstimateOutcome o;
        const std::vector<double> q = dist.quantiles(p, dist.mass, &o, stopAfter, &never);
        EXPECT_EQ(o, EstimateDone);
        EXPECT_GT(never.calls, 1);
        EXPECT_TRUE(sameBits(q, dist.quantiles(p, dist.mass)));
    }
    // A plan that holds nothing (a zero bandwidth): every integral misses.
    const std::vector<double> d = {1, 2, 3};
    JobRun run;
    ASSERT_EQ(run.run(Request(d).bandwidth(0).bounds(0, kInf).distribution()), EstimateDone);
    EXPECT_TRUE(std::isnan(estimateMass(&run.job)));
    // The ends need no integral: lb, and no reach on the open side.
    const double pp[3] = {0, 1, 0.5};
    double q[3];
    EXPECT_EQ(estimateQuantiles(&run.job, 1, pp, q, 3, nullptr, nullptr), EstimateMissed);
    EXPECT_EQ(q[0], 0);
    EXPECT_TRUE(std::isnan(q[1]));
    EXPECT_TRUE(std::isnan(q[2]));
}

// The indexed search gives the exact search's grid point bit for bit; the
// approximation alone (the reflection's and the log transform's quantiles)
// the same point but where F lies within its rounding of p, where it gives
// the point beside.
TEST(Quantile, TheIndexedSearchGivesTheExactSearchsGridPointBitForBit)
{
    const auto cauchy = [](double u) { return std::tan(3.141592653589793 * (u - 0.5)); };
    const auto normal = [](double u) { return 2 + 0.4 * probit(u); };
    std::vector<double> spread = randomSample(1500, 51, [](double u) { return std::exp(8 * u); });
    struct Row {
        const char* what;
        std::vector<double> d, w;
        double shrink;
    } rows[] = {
        {"normal", randomSample(3000, 52, normal), {}, 1},
        {"exponential, h/5", exponential(2000, 53), {}, 5},
        {"far clusters (flat between)", farClusters(900, 54, 0.3), {}, -0.1},
        {"heavy tails", randomSample(1500, 55, cauchy), {}, 1},
        {"ties", randomSample(2000, 56, [&](double u) { return std::floor(10 * normal(u)) / 10; }), {}, 1},
        {"one value", {3.5}, {}, -0.7},
        {"two values", {-1, 4}, {}, -0.5},
        {"weighted, with zeros", randomSample(2000, 57, normal),
         randomSample(2000, 58, [](double u) { return u < 0.15 ? 0 : 3 * u; }), 1},
        {"integer weights", exponential(1200, 59), randomSample(1200, 60, [](double u) { return std::floor(5 * u); }),
         1},
        {"weights over six decades", spread, randomSample(1500, 61, [](double u) { return std::pow(10, 6 * u - 3); }),
         2},
    };
    for (const Row& r : rows) {
        const Dist dist(r.d, r.shrink, false, 0, 0, r.w);
        ASSERT_TRUE(dist.run.job.quantiles.indexed) << r.what;
        const double step = 1e-10 * dist.h;
        for (double by : {1.0, 0.9, 1.1}) {
            std::vector<double> p = randomP(400, 62);
            for (double v : {1e-300, 1e-15, 1e-9, 1 - 1e-9, 1 - 1e-15, std::nextafter(1.0, 0.0)})
                p.push_back(v);
            const std::vector<double> q = dist.exactSearch(p, by);
            // p exactly at the levels F / by takes at the answers and at
            // the grid point below each, and the doubles beside them.
            std::vector<double> at, below;
            for (size_t j = 0; j < 400; j += 4) {
                at.push_back(q[j]);
                below.push_back(q[j] - step);
            }
            for (const std::vector<double>* x : {&at, &below})
                for (double F : dist.F(*x)) {
                    const double level = F / by;
                    for (double v : {level, std::nextafter(level, 0.0), std::nextafter(level, 1.0)})
                        if (v > 0 && v < 1)
                            p.push_back(v);
                }
            const std::vector<double> fast = dist.quantiles(p, by);
            const std::vector<double> exact = dist.exactSearch(p, by);
            int differ = 0;
            for (size_t j = 0; j < p.size(); ++j)
                if (!sameBits(fast[j], exact[j]) && ++differ <= 3)
                    ADD_FAILURE() << r.what << " mass " << by << " p " << p[j] << ": " << fast[j] << " against "
                                  << exact[j];
            EXPECT_EQ(differ, 0) << r.what << " mass " << by << " of " << p.size();
            // From the approximation (seriesOnly): the same grid point but
            // where F lies within the approximation's rounding of p (of the
            // random p, none here, the tails included; of the levels F takes
            // at the answers, about a third give the point beside), and
            // never falling as p rises.
            EstimateJob series = dist.run.job;
            series.quantiles.seriesOnly = true;
            std::vector<double> sq(p.size());
            EXPECT_EQ(
                estimateQuantiles(&series, by, p.data(), sq.data(), static_cast<uint32_t>(p.size()), nullptr, nullptr),
                EstimateDone);
            for (size_t j = 0; j < p.size(); ++j) {
                if (sameBits(sq[j], exact[j]))
                    continue;
                EXPECT_GE(j, 406u) << r.what << " mass " << by << " p " << p[j] << ": " << sq[j] << " against "
                                   << exact[j];
                const double beside = std::fmax(step,
                                                2 * (std::nextafter(std::fabs(exact[j]), kInf) - std::fabs(exact[j])));
                EXPECT_LE(std::fabs(sq[j] - exact[j]), 1.01 * beside) << r.what << " mass " << by << " p " << p[j];
            }
            std::vector<size_t> up(p.size());
            for (size_t j = 0; j < up.size(); ++j)
                up[j] = j;
            std::sort(up.begin(), up.end(), [&p](size_t a, size_t b) { return p[a] < p[b]; });
            for (size_t j = 1; j < up.size(); ++j)
                if (!std::isnan(sq[up[j]]) && !std::isnan(sq[up[j - 1]])) {
                    EXPECT_GE(sq[up[j]], sq[up[j - 1]]) << r.what << " mass " << by << " p " << p[up[j]];
                }
        }
    }
}

TEST(Quantile, OneValueWithABandwidthFarBelowTheDoublesThereIsSearchedOverItsFewPoints)
{
    // ulp(x) is about 3e232, 2.4e8 bandwidths: the points searched are the
    // doubles x - ulp, x and x + ulp, where F is exactly 0, 1/2 and 1. The
    // index's cells (2e8 of them between two doubles) round to the same
    // centre 2^k at a time and were walked one by one, some 10^8 of them;
    // such a sample is not indexed, its quantiles the exact search's.
    const double x = 1.4268989831121522e+248, h = 1.2303734615649055e+224;
    const Dist dist({x}, -h, false, 0, 0);
    EXPECT_FALSE(dist.run.job.quantiles.indexed);
    const double below = std::nextafter(x, 0.0), above = std::nextafter(x, kInf);
    ASSERT_EQ(dist.F(below), 0);
    ASSERT_EQ(dist.F(x), 0.5);
    ASSERT_EQ(dist.F(above), 1);
    const std::vector<double> p = {0, 0.0019760131867485597, 0.5, std::nextafter(0.5, 1.0), 0.7500000037252903, 1};
    const std::vector<double> q = dist.quantiles(p, 1);
    EXPECT_TRUE(sameBits(q, dist.exactSearch(p, 1)));
    EXPECT_EQ(q[0], below);
    EXPECT_EQ(q[1], x);
    EXPECT_EQ(q[2], x);
    EXPECT_EQ(q[3], above);
    EXPECT_EQ(q[4], above);
    EXPECT_EQ(q[5], above);
}

TEST(Quantile, AJobOfQuantilesGivesEachRangeTheSameBits)
{
    const Dist dist(randomSample(2500, 63, [](double u) { return probit(u) * (u < 0.5 ? 1 : 3); }), 1, false, 0, 0);
    const std::vector<double> p = randomP(333, 64);
    const std::vector<double> whole = dist.quantiles(p, 1);
    std::vector<double> q(p.size(), -7);
    const EstimateJob job = quantileJob(&dist.run.job, 1, p.data(), q.data(), static_cast<uint32_t>(p.size()));
    EXPECT_EQ(job.mode, UnboundedInverse);
    // Ranges of uneven sizes, in any order, as workers take them.
    const uint32_t cuts[] = {0, 1, 14, 15, 100, 290, 333};
    for (int k = 5; k >= 0; --k)
        EXPECT_EQ(estimateRange(&job, cuts[k], cuts[k + 1], nullptr, nullptr), EstimateDone);
    EXPECT_TRUE(sameBits(q, whole));
}

namespace {

// An AllocFn that gives at most left blocks (freed with owner).
struct Budget {
    int blocks, left;
    JobRun* owner;
};

void* countedAlloc(size_t bytes, void* ctx)
{
    Budget* b = static_cast<Budget*>(ctx);
    if (b->left == 0)
        return nullptr;
    --b->left;
    ++b->blocks;
    return JobRun::alloc(bytes, b->owner);
}

} // namespace

TEST(Quantile, TheIndexTakesItsMemoryFromTheCaller)
{
    const std::vector<double> d = exponential(500, 65);
    const std::vector<double> w = randomP(500, 66);
    for (bool weighted : {false, true}) {
        JobRun run;
        ASSERT_EQ(run.run(Request(d).bandwidth(0.3).distribution().weights(weighted ? w.data() : nullptr)),
                  EstimateDone);
        const int need = weighted ? 2 : 1;
        for (int left = 0; left < need; ++left) {
            Budget b = {0, left, &run};
            EXPECT_FALSE(estimateQuantileIndex(&run.job, countedAlloc, &b)) << weighted << left;
        }
        Budget b = {0, need, &run};
        EXPECT_TRUE(estimateQuantileIndex(&run.job, countedAlloc, &b));
        EXPECT_EQ(b.blocks, need);
        EXPECT_TRUE(run.job.quantiles.indexed);
    }
    // Nothing indexed, and no memory taken, where the exact search alone
    // applies: a NaN value, a bandwidth that is not positive, a bounded job.
    struct Row {
        std::vector<double> d;
        double h;
        bool bounded;
    } rows[] = {{{1, NAN, 2}, 0.5, false}, {{1, 2, 3}, 0, false}, {{1, 2, 3}, -0.5, false}, {{1, 2, 3}, 0.5, true}};
    for (const Row& row : rows) {
        JobRun run;
        Request r = Request(row.d).bandwidth(row.h).distribution();
        if (row.bounded)
            r.bounds(0, kInf);
        run.run(r);
        Budget b = {0, 100, &run};
        EXPECT_TRUE(estimateQuantileIndex(&run.job, countedAlloc, &b));
        EXPECT_EQ(b.blocks, 0);
        EXPECT_FALSE(run.job.quantiles.indexed);
    }
}
