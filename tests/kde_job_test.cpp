// The kde job of the core, without a host: its default grid, the checks
// that refuse a bandwidth or support (each with the numbers its message
// needs), and the normalisation of its functions over a bounded support.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

#include "common.h"
#include "estimation/kde_job.h"
#include "estimation/kde_methods.h"
#include "estimation/quantile.h"
#include "job.h"
#include "random_sample.h"

namespace {

// Memory from malloc (a JobRun's, freed with it); the job run on the
// calling thread.
struct Env {
    JobRun memory;
    KdeEnv env = {JobRun::alloc, &memory, nullptr, nullptr, runAll, nullptr, nullptr, nullptr, nullptr, nullptr};
    static EstimateOutcome runAll(EstimateJob* job, void*) { return estimateAll(job, nullptr, nullptr); }
};

KdeRequest request(const std::vector<double>& x, KdeFunction function, double lb, double ub, double h,
                   bool normalize = true)
{
    return KdeRequest{x.data(),
                      nullptr,
                      static_cast<uint32_t>(x.size()),
                      function,
                      lb,
                      ub,
                      h > 0,
                      h,
                      KdeNormal,
                      normalize,
                      KernelNormal,
                      BoundaryLinear,
                      nullptr,
                      0};
}

// The values of one call: set up, then estimated at xi.
std::vector<double> values(const KdeRequest& r, const std::vector<double>& xi)
{
    Env e;
    KdeJob job;
    EXPECT_EQ(kdeSetup(&job, &r, &e.env), KdeOk);
    std::vector<double> f(xi.size());
    EXPECT_EQ(kdeEstimate(&job, xi.data(), f.data(), static_cast<uint32_t>(xi.size()), &e.env), KdeOk);
    return f;
}

const std::vector<double> kUnit = randomSample(200, 7, [](double u) { return u * u; });

} // namespace

TEST(KdeJob, DefaultGridSpansTheSampleAndStaysInTheSupport)
{
    const std::vector<double> x = {0.5, 2, 1, 4};
    const struct Row {
        double lb, ub, h;
        double first, last; // by hand: min(x) - 3h and max(x) + 3h, cut to the support
    } rows[] = {
        {-kInf, kInf, 0.5, -1, 5.5},
        {0, kInf, 0.5, 0, 5.5},
        {-kInf, 4.5, 0.25, -0.25, 4.5},
        {0.5, 4, 1, 0.5, 4},
    };
    for (const Row& row : rows) {
        Env e;
        KdeJob job;
        const KdeRequest r = request(x, KdePdf, row.lb, row.ub, row.h);
        ASSERT_EQ(kdeSetup(&job, &r, &e.env), KdeOk);
        std::vector<double> xi(7);
        kdeDefaultGrid(&job, xi.data(), 7);
        EXPECT_EQ(xi.front(), row.first) << row.lb;
        EXPECT_EQ(xi.back(), row.last) << row.lb;
        for (size_t k = 1; k < xi.size(); ++k)
            EXPECT_NEAR(xi[k] - xi[k - 1], (row.last - row.first) / 6, 1e-12) << k;
    }
    // Ends three bandwidths out beyond the largest double, and a width
    // beyond it: still finite, increasing, from the lowest double to the
    // highest.
    Env e;
    KdeJob job;
    const std::vector<double> wide = {-1e308, 1e308};
    const KdeRequest r = request(wide, KdePdf, -kInf, kInf, 1e308);
    ASSERT_EQ(kdeSetup(&job, &r, &e.env), KdeOk);
    std::vector<double> xi(5);
    kdeDefaultGrid(&job, xi.data(), 5);
    EXPECT_EQ(xi.front(), -DBL_MAX);
    EXPECT_EQ(xi.back(), DBL_MAX);
    for (size_t k = 1; k < xi.size(); ++k)
        EXPECT_LT(xi[k - 1], xi[k]);
    // Quantiles: the probabilities k / (m + 1), leaving out 0 and 1.
    const KdeRequest q = request(x, KdeIcdf, -kInf, kInf, 0.5);
    ASSERT_EQ(kdeSetup(&job, &q, &e.env), KdeOk);
    kdeDefaultGrid(&job, xi.data(), 5);
    EXPECT_EQ(xi, (std::vector<double>{1 / 6.0, 2 / 6.0, 3 / 6.0, 4 / 6.0, 5 / 6.0}));
}

TEST(KdeJob, SetupRefusesOnlyABandwidthTheRuleCannotChoose)
{
    const std::vector<double> same = {2, 2, 2}, far = {0, 1e6}, huge = {-1e308, 1e308}, out = {1e25, 2e25},
                              below = {-3e25, -2e25}, tiny = {0, 2e-100}, x = {0.5, 1, 1.5, 2.5}, w = {1, 2, 1, 1};
    Env e;
    KdeJob job;
    KdeRequest r = request(same, KdePdf, -kInf, kInf, 0);
    EXPECT_EQ(kdeSetup(&job, &r, &e.env), KdeRuleNeedsSpread);
    // Every span, scale and support width once refused has its estimate:
    // quantiles 10^13 bandwidths across and across the whole doubles, a
    // sample beyond 1e20 on a half-open support, a support 1e331 bandwidths
    // wide.
    const struct Row {
        KdeRequest r;
        std::vector<double> at;
    } rows[] = {
        {request(far, KdeIcdf, -kInf, kInf, 1e-7), {0.2, 0.75}},
        {request(huge, KdeIcdf, -kInf, kInf, 1e300), {0.25, 0.75}},
        {request(out, KdeCdf, 0, kInf, 1e24), {1.5e25, 3e25}},
        {request(below, KdeCdf, -kInf, 0, 1e24), {-2.5e25, -1e25}},
        {request(tiny, KdePdf, -3.1e231, 8.5, 1e-100), {0, 2e-100}},
    };
    for (const Row& row : rows) {
        Env re;
        KdeJob rj;
        ASSERT_EQ(kdeSetup(&rj, &row.r, &re.env), KdeOk) << row.r.x[0] << " " << row.r.h;
        std::vector<double> f(row.at.size());
        ASSERT_EQ(kdeEstimate(&rj, row.at.data(), f.data(), static_cast<uint32_t>(f.size()), &re.env), KdeOk)
            << row.r.x[0];
        for (double v : f)
            EXPECT_TRUE(std::isfinite(v) && v != 0) << row.r.x[0] << " " << v;
    }
    // A rule with differing weights: 'normal' has a weighted form, 'ucv' not.
    r = request(x, KdePdf, -kInf, kInf, 0);
    r.w = w.data();
    ASSERT_EQ(kdeSetup(&job, &r, &e.env), KdeOk);
    EXPECT_GT(job.h, 0);
    r.method = KdeCrossValidation;
    EXPECT_EQ(kdeSetup(&job, &r, &e.env), KdeNoWeightedForm);
    EXPECT_EQ(job.rule, BandwidthNoWeightedForm);
}

TEST(KdeJob, BoundedFunctionsAreNormalisedByTheMass)
{
    const std::vector<double> xi = grid(-0.25, 1.25, 1.0 / 512);
    const double h = 0.05;
    const std::vector<double> f = values(request(kUnit, KdePdf, 0, 1, h), xi);
    const std::vector<double> raw = values(request(kUnit, KdePdf, 0, 1, h, false), xi);
    const std::vector<double> F = values(request(kUnit, KdeCdf, 0, 1, h), xi);
    const std::vector<double> rawF = values(request(kUnit, KdeCdf, 0, 1, h, false), xi);
    const std::vector<double> S = values(request(kUnit, KdeSurvivor, 0, 1, h), xi);
    const std::vector<double> H = values(request(kUnit, KdeCumhazard, 0, 1, h), xi);
    // The raw density misses 1 by more than the normalised one: trapezoids
    // over [0, 1] on the grid.
    double area = 0, rawArea = 0;
    for (size_t k = 1; k < xi.size(); ++k)
        if (xi[k - 1] >= 0 && xi[k] <= 1) {
            area += (f[k] + f[k - 1]) / 2 / 512;
            rawArea += (raw[k] + raw[k - 1]) / 2 / 512;
        }
    EXPECT_NEAR(area, 1, 1e-4);
    EXPECT_GT(std::fabs(rawArea - 1), 1e-3);
    // The mass from the driver's own distribution job.
    JobRun run;
    EstimateRequest dist = {};
    dist.data = kUnit.data();
    dist.n = static_cast<uint32_t>(kUnit.size());
    dist.hGiven = true;
    dist.h = h;
    dist.boundsGiven = true;
    dist.b0 = 0;
    dist.b1 = 1;
    dist.distribution = true;
    ASSERT_EQ(run.run(dist), EstimateDone);
    const double mass = estimateMass(&run.job);
    for (size_t k = 0; k < xi.size(); ++k) {
        EXPECT_TRUE(sameBits(f[k], raw[k] / mass)) << xi[k];
        EXPECT_EQ(F[k], xi[k] <= 0 ? 0 : (xi[k] >= 1 ? 1 : std::fmin(1, std::fmax(0, rawF[k] / mass)))) << xi[k];
        // S and H come from the tails integrated as themselves (their own
        // tests: bound_tail_test.cpp), F from the plan's integral within its
        // absolute tolerance: they agree to that.
        EXPECT_NEAR(S[k],
                    std::fmin(1, std::fmax(0, (mass - (xi[k] <= 0   ? 0
                                                       : xi[k] >= 1 ? mass
                                                                    : rawF[k])) /
                                                  mass)),
                    1e-6)
            << xi[k];
        EXPECT_GE(H[k], 0);
        if (S[k] <= 0.5)
            EXPECT_EQ(H[k], -std::log(S[k])) << xi[k];
        else
            EXPECT_NEAR(H[k], -std::log1p(-F[k]), 2e-6) << xi[k];
    }
    // The quantiles invert the normalised F.
    const std::vector<double> p = {0, 0.01, 0.5, 0.99, 1};
    const std::vector<double> q = values(request(kUnit, KdeIcdf, 0, 1, h), p);
    EXPECT_EQ(q.front(), 0);
    EXPECT_EQ(q.back(), 1);
    const std::vector<double> Fq = values(request(kUnit, KdeCdf, 0, 1, h), q);
    for (size_t k = 1; k + 1 < p.size(); ++k)
        EXPECT_NEAR(Fq[k], p[k], 1e-8) << p[k];
}

TEST(KdeJob, UnboundedNormalisationLeavesTheValuesAsTheyAre)
{
    const std::vector<double> xi = {-1, 0, 0.3, 0.5, 2, kNaN, kInf};
    for (KdeFunction fn : {KdePdf, KdeCdf, KdeSurvivor, KdeCumhazard})
        EXPECT_TRUE(sameBits(values(request(kUnit, fn, -kInf, kInf, 0.05), xi),
                             values(request(kUnit, fn, -kInf, kInf, 0.05, false), xi)))
            << fn;
}

// The normal kernel's quantiles under the reflection and the log transform
// come from the unbounded search over the sample on the line (the values
// with their mirrors, or their logs), to that search's grid of at most
// 1e-10 bandwidths on the line: F reaches p at q, and falls short of it a
// grid step below, each to the rounding of the sums (1e-12); q rises with
// p; p = 0 and 1 give the support's ends, and a p that F does not reach (two
// finite ends, not normalised: F stops short of 1) no quantile, as the
// method's own search (methodQuantile) gives them. One or both ends finite,
// weighted or not.
TEST(KdeJob, ReflectionAndLogQuantilesAreTheLeastGridPointsWhereFReachesP)
{
    const std::vector<double> t = randomSample(600, 23, [](double u) { return 12 * u * u; });
    std::vector<double> w(t.size());
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = 0.25 + (i % 5) * 0.5;
    struct Row {
        const char* what;
        double lb, ub;
        BoundaryMethod method;
    } rows[] = {
        {"[0 inf], reflection", 0, kInf, BoundaryReflection},
        {"[0 12], reflection", 0, 12, BoundaryReflection},
        {"[-inf 12], reflection", -kInf, 12, BoundaryReflection},
        {"[0 inf], log", 0, kInf, BoundaryLog},
        {"[0 12], log", 0, 12, BoundaryLog},
        {"[-inf 12], log", -kInf, 12, BoundaryLog},
    };
    std::vector<double> p = {0, 1e-9, 1e-4};
    for (int k = 1; k < 40; ++k)
        p.push_back(k / 40.0);
    p.push_back(1 - 1e-6);
    p.push_back(1);
    const double eps = 1e-12, h = 0.3, step = 1e-10 * h;
    int checked = 0;
    for (const Row& r : rows)
        for (bool weighted : {false, true})
            for (bool normalize : {true, false}) {
                const char* how = weighted ? (normalize ? ", weighted" : ", weighted, not normalised")
                                           : (normalize ? "" : ", not normalised");
                KdeRequest q = request(t, KdeIcdf, r.lb, r.ub, h, normalize);
                q.w = weighted ? w.data() : nullptr;
                q.boundary = r.method;
                const std::vector<double> got = values(q, p);
                JobRun memory;
                MethodJob job;
                const MethodRequest m = {t.data(), static_cast<uint32_t>(t.size()), q.w, h, r.lb, r.ub, KernelNormal,
                                         r.method};
                ASSERT_EQ(methodJobPlan(&job, &m, true, JobRun::alloc, &memory, nullptr, nullptr), MethodReady);
                const double mass = normalize ? methodMass(&job) : 1;
                const bool log = r.method == BoundaryLog;
                const LogTransform tr = {r.lb, r.ub};
                const bool up = !log || logIncreasing(&tr);
                for (size_t j = 0; j < p.size(); ++j) {
                    const double ref = methodQuantile(&job, p[j], mass);
                    if (std::isnan(ref) || p[j] == 0 || p[j] == 1) {
                        EXPECT_TRUE(sameBits(got[j], ref)) << r.what << how << ", p " << p[j];
                        continue;
                    }
                    // The level on the line, G = F (1 - F for the upper
                    // bound's decreasing map), and the point a step below q
                    // there.
                    const auto level = [&](double x) {
                        const double F = methodDistribution(&job, x);
                        return up ? F : 1 - F;
                    };
                    const double target = log ? (up ? p[j] : 1 - p[j]) : p[j] * mass;
                    const double below = log ? logInverse(&tr, logForward(&tr, got[j]) - step) : got[j] - step;
                    EXPECT_GE(level(got[j]), target - eps) << r.what << how << ", p " << p[j];
                    EXPECT_LT(level(below), target + eps) << r.what << how << ", p " << p[j];
                    ++checked;
                    if (j > 0 && !std::isnan(got[j - 1])) {
                        EXPECT_GE(got[j], got[j - 1]) << r.what << how << ", p " << p[j];
                    }
                }
            }
    EXPECT_GT(checked, 900);
}
