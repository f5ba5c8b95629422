// The kde job of two variables, without a host: its bandwidths, default
// grid, refusals, and the normalisation over a bounded support.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "common.h"
#include "estimation/bandwidth.h"
#include "estimation/kde2_job.h"
#include "job.h"

namespace {

struct Env {
    JobRun memory;
    Kde2Env env = {JobRun::alloc, &memory, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
};

struct Sample {
    std::vector<double> x1, x2;
};

// Gamma-like positive pairs: sums of squares of normals.
Sample positive(int n, unsigned seed)
{
    std::mt19937_64 g(seed);
    std::normal_distribution<double> z;
    Sample s;
    for (int i = 0; i < n; ++i) {
        const double a = z(g), b = z(g), c = z(g);
        s.x1.push_back(a * a + b * b);
        s.x2.push_back(0.3 * (a * a) + c * c);
    }
    return s;
}

Kde2Request request(const Sample& s, bool distribution, double lb1, double ub1, double lb2, double ub2)
{
    Kde2Request r = {};
    r.x1 = s.x1.data();
    r.x2 = s.x2.data();
    r.n = static_cast<uint32_t>(s.x1.size());
    r.distribution = distribution;
    r.lb[0] = lb1;
    r.ub[0] = ub1;
    r.lb[1] = lb2;
    r.ub[1] = ub2;
    r.method = KdeNormal;
    r.normalize = true;
    return r;
}

} // namespace

// 'normal': each variable's standard deviation times n^(-1/6) (the factor
// (4 / (d + 2))^(1/(d + 4)) of the normal reference is 1 for d = 2); with
// equal weights the same, and weights 1, 1, 2 count as Kish's 16/6 values.
TEST(Kde2Job, TheNormalRuleTakesEachVariablesSpreadAndTheSixthRoot)
{
    const std::vector<double> x = {1, 2, 3, 4};
    EXPECT_DOUBLE_EQ(kde2NormalBandwidth(x.data(), nullptr, 4), std::sqrt(5.0 / 3) * std::pow(4.0, -1.0 / 6));
    const std::vector<double> equal = {3, 3, 3, 3};
    EXPECT_DOUBLE_EQ(kde2NormalBandwidth(x.data(), equal.data(), 4), std::sqrt(5.0 / 3) * std::pow(4.0, -1.0 / 6));
    const std::vector<double> y = {0, 1, 5}, w = {1, 1, 2};
    EXPECT_DOUBLE_EQ(kde2NormalBandwidth(y.data(), w.data(), 3),
                     stdevWeighted(y.data(), w.data(), 3) * std::pow(16.0 / 6, -1.0 / 6));

    const Sample s = positive(500, 1);
    Env e;
    Kde2Job job;
    const Kde2Request r = request(s, false, -kInf, kInf, -kInf, kInf);
    ASSERT_EQ(kde2Setup(&job, &r, &e.env), Kde2Ok);
    EXPECT_EQ(job.h[0], kde2NormalBandwidth(s.x1.data(), nullptr, 500));
    EXPECT_EQ(job.h[1], kde2NormalBandwidth(s.x2.data(), nullptr, 500));
}

// k x k points, the second variable running fastest, each from its lowest
// value less three bandwidths to its highest plus three, cut to the support.
TEST(Kde2Job, TheDefaultGridCoversTheDataAndThreeBandwidthsBeyondCutToTheSupport)
{
    const Sample s = {{0.5, 2, 1, 4}, {1, 1, 3, 2}};
    Env e;
    Kde2Job job;
    Kde2Request r = request(s, false, 0, kInf, -kInf, 2.5);
    r.hGiven = true;
    r.h[0] = 0.5;
    r.h[1] = 0.25;
    std::vector<double> x1(9), x2(9);
    // The sample's 3 lies beyond the support's 2.5: the grid is all that is
    // asked for here.
    ASSERT_EQ(kde2Setup(&job, &r, &e.env), Kde2Ok);
    kde2DefaultGrid(&job, x1.data(), x2.data(), 3);
    const std::vector<double> g1 = {0, 2.75, 5.5}, g2 = {0.25, 1.375, 2.5};
    for (int c = 0; c < 3; ++c)
        for (int q = 0; q < 3; ++q) {
            EXPECT_EQ(x1[c * 3 + q], g1[c]);
            EXPECT_EQ(x2[c * 3 + q], g2[q]);
        }
}

TEST(Kde2Job, RefusalsNameTheVariable)
{
    Env e;
    Kde2Job job;
    const Sample flat = {{1, 2, 3}, {5, 5, 5}};
    Kde2Request r = request(flat, false, -kInf, kInf, -kInf, kInf);
    EXPECT_EQ(kde2Setup(&job, &r, &e.env), Kde2RuleNeedsSpread);
    EXPECT_EQ(job.column, 1);
    // A bounded estimate whose grid would hold too many cells: a far value
    // with a bandwidth given small.
    const Sample spread = {{0, 1, 1e5}, {0, 1, 2}};
    r = request(spread, true, 0, kInf, 0, kInf);
    r.hGiven = true;
    r.h[0] = r.h[1] = 0.5;
    EXPECT_EQ(kde2Setup(&job, &r, &e.env), Kde2GridTooLarge);
    // The same unbounded needs no grid.
    r = request(spread, true, -kInf, kInf, -kInf, kInf);
    r.hGiven = true;
    r.h[0] = r.h[1] = 0.5;
    EXPECT_EQ(kde2Setup(&job, &r, &e.env), Kde2Ok);
}

// On a bounded support the density is divided by its mass and F runs from 0
// at the lower ends to 1 at the upper; unnormalised, F reaches the mass.
TEST(Kde2Job, TheBoundedFunctionsAreNormalisedByTheMass)
{
    const Sample s = positive(300, 2);
    std::vector<double> x1 = {0, 0.5, 2, 50, 50, -1}, x2 = {0.5, 0, 1, 50, 0, 1};
    std::vector<double> f(6), F(6), raw(6), rawF(6);
    double mass = 0;
    for (bool normalize : {true, false})
        for (bool distribution : {false, true}) {
            Env e;
            Kde2Job job;
            Kde2Request r = request(s, distribution, 0, kInf, 0, kInf);
            r.normalize = normalize;
            ASSERT_EQ(kde2Setup(&job, &r, &e.env), Kde2Ok);
            std::vector<double>& out = normalize ? (distribution ? F : f) : (distribution ? rawF : raw);
            ASSERT_EQ(kde2Estimate(&job, x1.data(), x2.data(), out.data(), 6, &e.env), Kde2Ok);
            if (normalize)
                mass = job.mass;
        }
    EXPECT_GT(mass, 0.8);
    EXPECT_LT(mass, 1.3);
    for (int k = 0; k < 6; ++k)
        EXPECT_EQ(f[k], raw[k] / mass) << k;
    EXPECT_EQ(F[0], 0.0);
    EXPECT_EQ(F[1], 0.0);
    EXPECT_EQ(F[3], 1.0);
    EXPECT_EQ(rawF[3], mass);
    EXPECT_EQ(F[4], 0.0);
    EXPECT_EQ(F[5], 0.0);
    EXPECT_NEAR(F[2], rawF[2] / mass, 1e-15);
    EXPECT_EQ(f[5], 0.0);
}

// The fast engine takes the unbounded normal-kernel density alone: with a
// compact kernel (or Tolerance 0) the same large sample gives the window
// sums' values, the same bits as Tolerance 0, and NaN bounds; with the
// normal kernel the bounds are finite and within the tolerance.
TEST(Kde2Job, TheEngineServesTheNormalKernelAlone)
{
    const Sample s = positive(70000, 11);
    const double p1[] = {1.5, 2.5, 40}, p2[] = {1.0, 2.0, 1.0};
    for (KernelKind kernel : {KernelNormal, KernelBox, KernelEpanechnikov}) {
        double f[2][3], b[2][3];
        for (int t = 0; t < 2; ++t) {
            Env e;
            Kde2Request r = request(s, false, -INFINITY, INFINITY, -INFINITY, INFINITY);
            r.kernel = kernel;
            r.tolerance = t == 0 ? 0 : 1e-10;
            Kde2Job job;
            ASSERT_EQ(kde2Setup(&job, &r, &e.env), Kde2Ok);
            ASSERT_EQ(kde2Estimate(&job, p1, p2, f[t], 3, &e.env, b[t]), Kde2Ok);
        }
        for (int i = 0; i < 3; ++i) {
            EXPECT_TRUE(std::isnan(b[0][i])) << kernel;
            if (kernel == KernelNormal) {
                ASSERT_TRUE(std::isfinite(b[1][i]));
                EXPECT_LE(std::fabs(f[1][i] - f[0][i]), b[1][i] + 1e-13 * f[0][i]) << i;
                EXPECT_LE(b[1][i], 1e-10 * f[1][i] + 1e-300) << i;
            } else {
                EXPECT_TRUE(std::isnan(b[1][i])) << kernel;
                EXPECT_EQ(f[1][i], f[0][i]) << kernel << " " << i;
            }
        }
    }
}
