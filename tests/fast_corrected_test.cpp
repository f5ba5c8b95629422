// The boundary-corrected density on the fast engine (fast_corrected.h) and
// the bounded functions built on it (fast_bounded.h, kde_job.h): every value
// within its bound of the exact corrected density in long double, and
// certified where it is not near 0; the pieces of the bounded integral laid
// out from the cells as from the sorted sample; the bounded distribution
// function, quantiles and density within the integral's tolerance of the
// exact sums'; the same bits on any number of threads.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "common.h"
#include "estimation/bound_cdf.h"
#include "estimation/bound_term.h"
#include "estimation/fast_bounded.h"
#include "estimation/fast_quantile.h"
#include "estimation/kde_job.h"
#include "job.h"
#include "mex/workers.h"
#include "random_sample.h"

namespace {

struct Case {
    const char* name;
    std::vector<double> x, w;
    double h, lb, ub;
};

// Samples that pile up against a bound, where the correction's factor
// changes sign within the kernel's reach and the density can cross 0.
std::vector<Case> cases()
{
    std::vector<Case> c;
    c.push_back({"Exp(1) on [0, inf)",
                 randomSample(20000, 1, [](double u) { return -std::log1p(-u); }),
                 {},
                 0.08,
                 0,
                 INFINITY});
    // Density 1 / (2 sqrt x) on [0, 1]: unbounded at 0, both bounds near.
    c.push_back({"u^2 on [0, 1]", randomSample(20000, 2, [](double u) { return u * u; }), {}, 0.05, 0, 1});
    c.push_back({"Exp(1), weighted", randomSample(20000, 3, [](double u) { return -std::log1p(-u); }),
                 randomSample(20000, 4, [](double u) { return 0.1 + 3 * u; }), 0.08, 0, INFINITY});
    // A sparse lump half a bandwidth from lb: the corrected density turns
    // negative between it and the bound.
    c.push_back(
        {"sparse lump near lb", randomSample(3000, 5, [](double u) { return 0.5 + 0.05 * u; }), {}, 0.3, 0, INFINITY});
    return c;
}

// The corrected density in long double from the formula, the moments A2,
// A1 and den as the doubles given; and a bound on its own error (each
// term's argument within 2^-63 relative, amplified by u^2).
struct Exact {
    long double value, err, magnitude; // magnitude: the sum of the terms' absolute values
};

Exact exactCorrected(const Case& c, double y, const BoundMoments& m)
{
    const long double sqrt2pi = 2.506628274631000502415765284811045253L;
    long double s = 0, k = 0, W = 0, abs = 0, mag = 0;
    for (size_t i = 0; i < c.x.size(); ++i) {
        const long double u = (static_cast<long double>(y) - c.x[i]) / c.h;
        const long double wi = c.w.empty() ? 1 : c.w[i];
        const long double e = expl(-u * u / 2);
        const long double t = wi * (m.A2 - m.A1 * u) * e;
        const long double a = s + t, z = a - s;
        k += (s - (a - z)) + (t - z);
        s = a;
        abs += wi * (fabsl(m.A2) + fabsl(m.A1 * u)) * e * (1 + u * u);
        mag += fabsl(t);
        W += wi;
    }
    const long double div = sqrt2pi * m.den * W * c.h;
    return {(s + k) / div, abs / fabsl(div) * 0x1p-58L, mag / fabsl(div)};
}

// Memory from malloc, freed with the holder.
struct Memory {
    JobRun run;
    static void* alloc(size_t bytes, void* ctx) { return JobRun::alloc(bytes, &static_cast<Memory*>(ctx)->run); }
};

// The engine's two sums of a case, all on the calling thread.
bool build(FastCorrected* fc, const Case& c, double eps, Memory* mem)
{
    FastGaussPlan* p = &fc->density;
    if (!fastGaussBuild(p, c.x.data(), c.w.empty() ? nullptr : c.w.data(), static_cast<uint32_t>(c.x.size()), c.h, eps,
                        Memory::alloc, mem))
        return false;
    if (!fastCorrectedPrepare(fc, c.lb, c.ub, Memory::alloc, mem))
        return false;
    fastGaussTargets(&fc->density, 0, fc->density.targets);
    fastGaussTargets(&fc->slope, 0, fc->slope.targets);
    return true;
}

KernelEstParam paramOf(const Case& c)
{
    return KernelEstParam{
        c.x.data(), static_cast<uint32_t>(c.x.size()), c.h, c.lb, c.ub, gaussPdf, gauss_a0, gauss_a1, gauss_a2, {}};
}

} // namespace

// At points from the bound outwards (most within a few bandwidths of it),
// the fast value and the exact stage's each within their bound of the long
// double value; the fast bound within eps of it wherever the terms do not
// cancel to within 1e-4 of their absolute sum (where the density crosses 0
// no sum in double meets a relative bound, and the bound is stated for what
// it is): those few points apart; below the smallest normal double, within
// eps of it.
TEST(FastCorrected, EveryValueLiesWithinItsBoundOfTheExactCorrectedDensity)
{
    for (const Case& c : cases()) {
        for (double eps : {1e-12, 1e-6}) {
            Memory mem;
            FastCorrected fc;
            ASSERT_TRUE(build(&fc, c, eps, &mem)) << c.name;
            const KernelEstParam param = paramOf(c);
            const double top = std::isfinite(c.ub) ? c.ub : c.lb + 12;
            std::vector<double> y = randomSample(200, 9, [&](double u) { return c.lb + (top - c.lb) * u * u * u; });
            y.push_back(c.lb);
            if (std::isfinite(c.ub))
                y.push_back(c.ub);
            std::vector<Exact> ex;
            for (double v : y)
                ex.push_back(exactCorrected(c, v, boundMoments((c.lb - v) / c.h, (c.ub - v) / c.h, &param)));
            int uncertified = 0;
            for (size_t i = 0; i < y.size(); ++i) {
                const BoundMoments m = boundMoments((c.lb - y[i]) / c.h, (c.ub - y[i]) / c.h, &param);
                double b, be;
                const double v = fastCorrectedAt(&fc, y[i], m.A2, m.A1, m.den, &b);
                const double ve = fastCorrectedExact(&fc, y[i], m.A2, m.A1, m.den, &be);
                const long double e = ex[i].value;
                EXPECT_LE(fabsl(v - e), b + ex[i].err + 0x1p-1074L) << c.name << " at " << y[i] << ", eps " << eps;
                EXPECT_LE(fabsl(ve - e), be + ex[i].err + 0x1p-1074L) << c.name << " at " << y[i];
                if (fabsl(e) > 1e-4L * ex[i].magnitude)
                    EXPECT_LE(b, eps * std::fmax(static_cast<double>(fabsl(e)), DBL_MIN) * (1 + 1e-9))
                        << c.name << " at " << y[i] << ", eps " << eps;
                else
                    ++uncertified;
            }
            EXPECT_LE(uncertified, 20) << c.name;
        }
    }
}

// The pieces of the bounded integral, laid out from the cells' ends, are
// those of the sorted sample, bit for bit (weighted: of the values of
// positive weight, some weights 0 here).
TEST(FastCorrected, ThePiecesFromTheCellsAreThoseOfTheSortedSample)
{
    std::vector<Case> all = cases();
    Case gaps = {"clusters and gaps",
                 randomSample(9000, 6, [](double u) { return std::floor(u * 4) * 25 + u; }),
                 {},
                 0.2,
                 -30,
                 200};
    gaps.w = randomSample(9000, 7, [](double u) { return u < 0.2 ? 0.0 : u; });
    all.push_back(gaps);
    for (const Case& c : all) {
        Memory mem;
        FastCorrected fc;
        ASSERT_TRUE(build(&fc, c, 1e-10, &mem));
        EstimateRequest r = {};
        r.data = c.x.data();
        r.n = static_cast<uint32_t>(c.x.size());
        r.w = c.w.empty() ? nullptr : c.w.data();
        r.hGiven = true;
        r.h = c.h;
        r.boundsGiven = true;
        r.b0 = c.lb;
        r.b1 = c.ub;
        r.boundsAsWritten = true;
        r.distribution = true;
        JobRun sorted;
        ASSERT_TRUE(sorted.plan(r));
        EstimateJob fast;
        ASSERT_EQ(estimateJobSetup(&fast, &r), SetupReady);
        ASSERT_TRUE(fastBoundedPlan(&fast, &fc, Memory::alloc, &mem));
        ASSERT_EQ(fast.cdf.nPieces, sorted.job.cdf.nPieces) << c.name;
        ASSERT_GT(fast.cdf.nPieces, 10u) << c.name;
        for (uint64_t p = 0; p < fast.cdf.nPieces; ++p) {
            EXPECT_TRUE(sameBits(fast.cdf.pieces[p].a, sorted.job.cdf.pieces[p].a)) << c.name << " piece " << p;
            EXPECT_TRUE(sameBits(fast.cdf.pieces[p].b, sorted.job.cdf.pieces[p].b)) << c.name << " piece " << p;
            EXPECT_EQ(fast.cdf.pieces[p].status, sorted.job.cdf.pieces[p].status) << c.name << " piece " << p;
        }
    }
}

namespace {

EstimateOutcome runHere(EstimateJob* job, void*) { return estimateAll(job, nullptr, nullptr); }

EstimateOutcome runThreads(EstimateJob* job, void* ctx)
{
    return estimateJob(job, *static_cast<int*>(ctx), nullptr, nullptr);
}

// ravlo_kde's core job on a bounded support, at the given tolerance, on
// threads workers (1: the calling thread alone).
std::vector<double> kde(const Case& c, KdeFunction fn, const std::vector<double>& at, double tol, int threads,
                        bool normalize = true, std::vector<double>* bound = nullptr)
{
    JobRun mem;
    int t = threads;
    KdeEnv env = {JobRun::alloc, &mem, nullptr, nullptr, runHere, nullptr, nullptr, nullptr, nullptr, nullptr};
    if (threads > 1) {
        env.run = runThreads;
        env.runCtx = &t;
        env.parallel = rangesOnWorkers;
        env.parallelCtx = &t;
    }
    const KdeRequest r = {c.x.data(),
                          c.w.empty() ? nullptr : c.w.data(),
                          static_cast<uint32_t>(c.x.size()),
                          fn,
                          c.lb,
                          c.ub,
                          true,
                          c.h,
                          KdeNormal,
                          normalize,
                          KernelNormal,
                          BoundaryLinear,
                          nullptr,
                          tol};
    KdeJob job;
    EXPECT_EQ(kdeSetup(&job, &r, &env), KdeOk);
    std::vector<double> f(at.size());
    if (bound != nullptr)
        bound->assign(at.size(), -1);
    EXPECT_EQ(kdeEstimate(&job, at.data(), f.data(), static_cast<uint32_t>(at.size()), &env,
                          bound != nullptr ? bound->data() : nullptr),
              KdeOk);
    return f;
}

// Samples large enough for the engine (kKdeEngineMin).
std::vector<Case> largeCases()
{
    std::vector<Case> c;
    const int n = static_cast<int>(kKdeEngineMin) + 3000;
    c.push_back({"Exp(1)", randomSample(n, 11, [](double u) { return -std::log1p(-u); }), {}, 0.06, 0, INFINITY});
    c.push_back({"u^2 on [0, 1], weighted", randomSample(n, 12, [](double u) { return u * u; }),
                 randomSample(n, 13, [](double u) { return 0.5 + u; }), 0.03, 0, 1});
    return c;
}

} // namespace

// The bounded functions from the engine against the exact sums' (Tolerance
// 0): the distribution function and the quantiles within the integral's
// tolerance (absolute, kCdfTolerance; the quantiles within it over the
// density there), the density within that relative to the mass it is
// normalised by; unnormalised, the density within its bound (and the exact
// sums' own rounding) of theirs, the bound within the tolerance.
TEST(FastCorrected, TheBoundedFunctionsAgreeWithTheExactSums)
{
    for (const Case& c : largeCases()) {
        const double top = std::isfinite(c.ub) ? c.ub : 10;
        std::vector<double> y = randomSample(60, 14, [&](double u) { return c.lb + (top - c.lb) * u * u; });
        y.push_back(c.lb);
        y.push_back(-1);
        const std::vector<double> p = randomSample(30, 15, [](double u) { return u; });
        const std::vector<double> F = kde(c, KdeCdf, y, 1e-12, 1), Fx = kde(c, KdeCdf, y, 0, 1);
        const std::vector<double> q = kde(c, KdeIcdf, p, 1e-12, 1), qx = kde(c, KdeIcdf, p, 0, 1);
        const std::vector<double> f = kde(c, KdePdf, y, 1e-12, 1), fx = kde(c, KdePdf, y, 0, 1);
        std::vector<double> gb;
        const std::vector<double> g = kde(c, KdePdf, y, 1e-12, 1, false, &gb), gx = kde(c, KdePdf, y, 0, 1, false);
        for (size_t i = 0; i < y.size(); ++i) {
            EXPECT_LE(std::fabs(F[i] - Fx[i]), kCdfTolerance) << c.name << " F at " << y[i];
            EXPECT_LE(std::fabs(f[i] - fx[i]), kCdfTolerance * fx[i] + 1e-300) << c.name << " f at " << y[i];
            // The exact sums' own rounding: within n 2^-53 of the sum of
            // the terms' absolute values, a few times the value here.
            EXPECT_LE(std::fabs(g[i] - gx[i]), gb[i] + 1e-11 * gx[i] + 1e-300)
                << c.name << " unnormalised f at " << y[i];
            EXPECT_LE(gb[i], 1e-12 * gx[i] * (1 + 1e-9) + 1e-300) << c.name << " bound at " << y[i];
        }
        // The quantiles: where the exact sums' F crosses p, F from the
        // engine within the tolerance, so the quantiles within it over the
        // density (at least 0.05 here).
        for (size_t i = 0; i < p.size(); ++i)
            EXPECT_LE(std::fabs(q[i] - qx[i]), kCdfTolerance / 0.05 + 1e-9 * std::fabs(qx[i]))
                << c.name << " quantile of " << p[i];
    }
}

// On 1 and 3 threads, the same bits: the cells' polynomials and the
// integral's pieces are shared among workers, each item's result its own.
TEST(FastCorrected, AnyThreadCountGivesTheSameBits)
{
    const Case c = largeCases()[1];
    const std::vector<double> y = randomSample(300, 16, [](double u) { return u; });
    for (KdeFunction fn : {KdePdf, KdeCdf, KdeSurvivor, KdeIcdf})
        EXPECT_TRUE(sameBits(kde(c, fn, y, 1e-10, 1), kde(c, fn, y, 1e-10, 3))) << fn;
}

// Unbounded, the quantiles from the engine's distribution function: within
// kFastQuantileWidth bandwidths, and the shift of F's tolerance over the
// density, of the exact sums' search; the ends and the probabilities
// outside [0, 1] as there; the same bits on 3 threads; non-decreasing.
TEST(FastQuantiles, AgreeWithTheExactSearch)
{
    Case c = largeCases()[0];
    c.x = randomSample(static_cast<int>(kKdeEngineMin) + 500, 17, [](double u) { return std::exp(probit(u)); });
    c.lb = -INFINITY;
    std::vector<double> p = randomSample(40, 18, [](double u) { return u * u * u; });
    for (double v : {1e-9, 0.5, 1 - 1e-9, 0.0, 1.0, -0.5, 1.5, kNaN})
        p.push_back(v);
    const std::vector<double> q = kde(c, KdeIcdf, p, 1e-12, 1), qx = kde(c, KdeIcdf, p, 0, 1);
    const std::vector<double> F = kde(c, KdeCdf, qx, 0, 1), f = kde(c, KdePdf, qx, 0, 1);
    for (size_t i = 0; i < p.size(); ++i) {
        if (std::isnan(qx[i])) {
            EXPECT_TRUE(std::isnan(q[i])) << p[i];
            continue;
        }
        const double shift = f[i] > 0 ? 2e-12 * F[i] / f[i] : 0; // F within 1e-12 F, moved by the density
        const double slack = kFastQuantileWidth * c.h * 2 + shift + 1e-15 * std::fabs(qx[i]);
        EXPECT_LE(std::fabs(q[i] - qx[i]), slack) << "quantile of " << p[i];
    }
    EXPECT_TRUE(sameBits(q, kde(c, KdeIcdf, p, 1e-12, 3)));
    // Non-decreasing in p, down to neighbours 2^-53 apart, where the
    // engine's F is flat to its tolerance.
    std::vector<double> close;
    for (int k = 0; k < 64; ++k)
        close.push_back(0.3 + k * 0x1p-53);
    const std::vector<double> qc = kde(c, KdeIcdf, close, 1e-12, 1);
    for (size_t i = 1; i < qc.size(); ++i)
        EXPECT_LE(qc[i - 1], qc[i]) << close[i];
}
