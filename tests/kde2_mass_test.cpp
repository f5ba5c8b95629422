// The mass of a compact kernel's corrected density of two variables on a
// rectangle (kde2_mass.h) against an independent quadrature of the clipped
// density itself, and through the job: the normalised density divided by
// it, the same at every thread count, and the refusal of F that remains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "common.h"
#include "estimation/kde2_job.h"
#include "estimation/kde2_mass.h"
#include "estimation/kde2_sum.h"
#include "job.h"
#include "kde2_pairs.h"
#include "mex/workers.h"
#include "quadrature/adapt.h"

namespace {

using kde2test::Pairs;
using kde2test::paramOf;

// n pairs: X1 exponential (scale 1), X2 = 0.5 X1 + exponential (scale
// 0.7), both below `top`, sorted by X1; weights in [0.25, 2.25).
Pairs pairsOf(int n, unsigned seed, double top)
{
    std::mt19937_64 g(seed);
    std::exponential_distribution<double> e1(1.0), e2(1 / 0.7);
    std::vector<std::vector<double>> rows;
    while (static_cast<int>(rows.size()) < n) {
        const double a = e1(g), b = 0.5 * a + e2(g), w = 0.25 + std::uniform_real_distribution<double>(0, 2)(g);
        if (a < top && b < top)
            rows.push_back({a, b, w});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const auto& x, const auto& y) { return x[0] < y[0]; });
    Pairs p;
    for (const auto& r : rows) {
        p.x1.push_back(r[0]);
        p.x2.push_back(r[1]);
        p.w.push_back(r[2]);
    }
    return p;
}

// The reference: the clipped density kde2PdfReference integrated by the
// adaptive Lobatto rule nested in itself, over the pieces between every
// line where it jumps or kinks (each pair's X - a h, X, X + a h, and lb + a
// h, ub - a h), so that only the clip's own kink is left inside a piece.
std::vector<double> linesOf(const std::vector<double>& x, double h, double a, double lb, double ub, double top = kInf)
{
    double lo = 1e300, hi = -1e300;
    for (double v : x) {
        lo = std::fmin(lo, v - a * h);
        hi = std::fmax(hi, v + a * h);
    }
    lo = std::fmax(lo, lb);
    hi = std::fmin(std::fmin(hi, ub), top);
    if (!(hi > lo))
        return {};
    std::vector<double> c = {lo, hi};
    for (double v : x)
        for (double t : {v - a * h, v, v + a * h})
            c.push_back(t);
    c.push_back(lb + a * h);
    c.push_back(ub - a * h);
    std::vector<double> kept;
    for (double t : c)
        if (t >= lo && t <= hi)
            kept.push_back(t);
    std::sort(kept.begin(), kept.end());
    kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
    return kept;
}

struct Line {
    const Kde2Param* p;
    const std::vector<double>* cuts2;
    double x1;
};
double alongX2(double x2, void* data)
{
    const Line* l = static_cast<Line*>(data);
    return kde2PdfReference(l->x1, x2, l->p);
}
double acrossX1(double x1, void* data)
{
    Line l = *static_cast<Line*>(data);
    l.x1 = x1;
    double sum = 0;
    for (size_t k = 0; k + 1 < l.cuts2->size(); ++k) {
        const double a = (*l.cuts2)[k], b = (*l.cuts2)[k + 1], in = 1e-11 * (b - a);
        Adapt ad(1e-13);
        sum += ad.integrate_lobatto(alongX2, a + in, b - in, &l);
    }
    return sum;
}
// Over [lb, top] (the whole rectangle by default: the mass).
double referenceMass(const Pairs& s, const Kde2Param* p, double top1 = kInf, double top2 = kInf)
{
    const double a = kernelOf(p->kernel).reach;
    const std::vector<double> c1 = linesOf(s.x1, p->h1, a, p->lb1, p->ub1, top1);
    const std::vector<double> c2 = linesOf(s.x2, p->h2, a, p->lb2, p->ub2, top2);
    Line l = {p, &c2, 0};
    double sum = 0;
    for (size_t k = 0; k + 1 < c1.size(); ++k) {
        const double in = 1e-11 * (c1[k + 1] - c1[k]);
        Adapt ad(1e-12);
        sum += ad.integrate_lobatto(acrossX1, c1[k] + in, c1[k + 1] - in, &l);
    }
    return sum;
}

struct Case {
    KernelKind kernel;
    double ub1, ub2;
};

// 25 pairs in [0, 3] x [0, inf) with h = (0.3, 0.4), where the grid's rule
// missed by 5.6e-3, 4.5e-5 and 1.4e-4 of the mass, and on a closed
// rectangle [0, 3] x [0, 3], whose four edges and corners all correct; the
// clip is active in each (the mass's clipped part is positive).
TEST(Kde2Mass, TheMassAgreesWithAQuadratureOfTheClippedDensity)
{
    const Pairs s = pairsOf(25, 10, 3);
    const Case cases[] = {
        {KernelBox, 3, kInf}, {KernelTriangle, 3, kInf}, {KernelEpanechnikov, 3, kInf},
        {KernelBox, 3, 3},    {KernelTriangle, 3, 3},    {KernelEpanechnikov, 3, 3},
    };
    JobRun memory;
    const KdeEnv env = {JobRun::alloc, &memory, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    for (const Case& c : cases)
        for (bool weighted : {false, true}) {
            const Kde2Param p = paramOf(s, 0.3, 0.4, weighted, true, 0, c.ub1, 0, c.ub2, c.kernel);
            Kde2Mass m;
            ASSERT_EQ(kde2CompactMass(&p, &env, &m), Kde2MassOk);
            const double ref = referenceMass(s, &p);
            EXPECT_NEAR(m.mass, ref, 1e-8 * ref) << c.kernel << " " << c.ub2 << " " << weighted;
            EXPECT_GT(m.clipped, 1e-6 * ref) << c.kernel << " " << c.ub2 << " " << weighted;
            EXPECT_EQ(m.mass, m.unclipped + m.clipped);
        }
}

// F over [0, x] against the same quadrature cut at x, on the closed
// rectangle, at points inside, on its bounds and outside it; at and beyond
// both upper ends F is the mass to the bit. (Measured: within 1.2e-8 of M
// for the triangle, 1e-8 for the others.) Then along a grid of lines F
// does not fall by more than the tolerance in either variable.
TEST(Kde2Mass, TheDistributionFunctionAgreesWithAQuadratureOfTheClippedDensity)
{
    const Pairs s = pairsOf(25, 10, 3);
    const double points[][2] = {{0.7, 0.5}, {1.5, 2.95}, {3, 1.2}, {0.25, 3}, {2.8, 2.9}, {1.1, 10}};
    const double zero[][2] = {{-1, 1}, {0, 2}, {2, 0}, {1, -kInf}};
    JobRun memory;
    const KdeEnv env = {JobRun::alloc, &memory, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    for (int kind = KernelBox; kind < kKernelKinds; ++kind)
        for (bool weighted : {false, true}) {
            const Kde2Param p = paramOf(s, 0.3, 0.4, weighted, true, 0, 3, 0, 3, static_cast<KernelKind>(kind));
            Kde2Mass m;
            Kde2CompactPlan plan;
            ASSERT_EQ(kde2CompactMass(&p, &env, &m, &plan), Kde2MassOk);
            double F;
            for (const auto& x : points) {
                ASSERT_TRUE(kde2CompactCdf(&p, &plan, x[0], x[1], m.mass, &F));
                const double ref = referenceMass(s, &p, x[0], x[1]);
                EXPECT_NEAR(F, ref, 2e-8 * m.mass) << kind << " " << weighted << " " << x[0] << " " << x[1];
            }
            for (const auto& x : zero) {
                ASSERT_TRUE(kde2CompactCdf(&p, &plan, x[0], x[1], m.mass, &F));
                EXPECT_EQ(F, 0) << kind << " " << x[0] << " " << x[1];
            }
            for (double x1 : {3.0, 7.0, kInf}) {
                ASSERT_TRUE(kde2CompactCdf(&p, &plan, x1, 3 + x1, m.mass, &F));
                EXPECT_EQ(F, m.mass) << kind << " " << x1;
            }
            ASSERT_TRUE(kde2CompactCdf(&p, &plan, NAN, 1, m.mass, &F));
            EXPECT_TRUE(std::isnan(F));
            // Non-decreasing along each variable, to the tolerance.
            const int k = 31;
            std::vector<double> G(k * k);
            for (int a = 0; a < k; ++a)
                for (int b = 0; b < k; ++b)
                    ASSERT_TRUE(kde2CompactCdf(&p, &plan, 0.1 * a, 0.1 * b, m.mass, &G[a * k + b]));
            double fall = 0;
            for (int a = 0; a < k; ++a)
                for (int b = 0; b + 1 < k; ++b) {
                    fall = std::fmax(fall, G[a * k + b] - G[a * k + b + 1]);
                    fall = std::fmax(fall, G[b * k + a] - G[(b + 1) * k + a]);
                }
            EXPECT_LE(fall, 1e-9 * m.mass) << kind << " " << weighted;
        }
}

// The unclipped part U alone against the tensor 8-point rule on every
// piece between the lines where the pairs' kernels or the correction's
// moments break (where the corrected sum is smooth), the sum formed
// directly from the correction at each node.
TEST(Kde2Mass, TheUnclippedPartIsTheIntegralOfTheCorrectedSum)
{
    const Pairs s = pairsOf(25, 10, 3);
    const double xi[8] = {-0.96028985649753623168, -0.79666647741362673959, -0.52553240991632898582,
                          -0.18343464249564980494, 0.18343464249564980494,  0.52553240991632898582,
                          0.79666647741362673959,  0.96028985649753623168};
    const double wi[8] = {0.10122853629037625915, 0.22238103445337447054, 0.31370664587788728734,
                          0.36268378337836198297, 0.36268378337836198297, 0.31370664587788728734,
                          0.22238103445337447054, 0.10122853629037625915};
    JobRun memory;
    const KdeEnv env = {JobRun::alloc, &memory, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    for (int kind = KernelBox; kind < kKernelKinds; ++kind) {
        const Kde2Param p = paramOf(s, 0.3, 0.4, true, true, 0, 3, 0, 3, static_cast<KernelKind>(kind));
        const Kernel k = kernelOf(p.kernel);
        Kde2Mass m;
        ASSERT_EQ(kde2CompactMass(&p, &env, &m), Kde2MassOk);
        const std::vector<double> c1 = linesOf(s.x1, p.h1, k.reach, p.lb1, p.ub1);
        const std::vector<double> c2 = linesOf(s.x2, p.h2, k.reach, p.lb2, p.ub2);
        double W = 0;
        for (double w : s.w)
            W += w;
        long double U = 0;
        for (size_t q = 0; q + 1 < c1.size(); ++q)
            for (size_t r = 0; r + 1 < c2.size(); ++r)
                for (int g = 0; g < 8; ++g)
                    for (int e = 0; e < 8; ++e) {
                        const double x1 = c1[q] + (xi[g] + 1) * 0.5 * (c1[q + 1] - c1[q]);
                        const double x2 = c2[r] + (xi[e] + 1) * 0.5 * (c2[r + 1] - c2[r]);
                        const Kde2Correction c = kde2Correction(x1, x2, &p);
                        long double sum = 0;
                        for (uint32_t i = 0; i < p.n; ++i) {
                            const double u1 = (x1 - s.x1[i]) / p.h1, u2 = (x2 - s.x2[i]) / p.h2;
                            sum += s.w[i] * (c.c0 + c.c1 * u1 + c.c2 * u2) / c.det * k.pdf(u1) * k.pdf(u2);
                        }
                        U += wi[g] * wi[e] * 0.25 * (c1[q + 1] - c1[q]) * (c2[r + 1] - c2[r]) * sum;
                    }
        const double want = static_cast<double>(U / (W * p.h1 * p.h2));
        EXPECT_NEAR(m.unclipped, want, 1e-9 * want) << kind;
    }
}

struct JobOf2 {
    JobRun memory;
    int threads = 1;
    Kde2Env env = {JobRun::alloc, &memory, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    Kde2Job job;
};

// The run's ranges on `threads` workers.
void onWorkers(JobOf2* run, int threads)
{
    run->threads = threads;
    run->env.parallel = rangesOnWorkers;
    run->env.parallelCtx = &run->threads;
}

Kde2Request requestOf(const Pairs& s, KernelKind kernel, bool distribution)
{
    Kde2Request r = {};
    r.x1 = s.x1.data();
    r.x2 = s.x2.data();
    r.w = s.w.data();
    r.n = static_cast<uint32_t>(s.x1.size());
    r.distribution = distribution;
    r.lb[0] = 0;
    r.ub[0] = kInf;
    r.lb[1] = 0;
    r.ub[1] = kInf;
    r.hGiven = true;
    r.h[0] = 0.3;
    r.h[1] = 0.4;
    r.kernel = kernel;
    r.boundary = BoundaryLinear;
    r.normalize = true;
    return r;
}

// Through the job, on the quadrant (the default call's support): the
// normalised density is the corrected density over the stated mass, the
// same bits on one thread and on four; and so is F, 1 at the far corner.
TEST(Kde2Mass, TheJobNormalisesByTheMassAtEveryThreadCount)
{
    const Pairs s = pairsOf(400, 3, 1e300);
    std::vector<double> x1, x2;
    for (double a : {0.0, 0.05, 0.4, 1.3, 3.0})
        for (double b : {0.0, 0.1, 0.7, 2.2, 6.0}) {
            x1.push_back(a);
            x2.push_back(b);
        }
    const uint32_t m = static_cast<uint32_t>(x1.size());
    for (int kind = KernelBox; kind < kKernelKinds; ++kind) {
        const KernelKind kernel = static_cast<KernelKind>(kind);
        std::vector<double> f[2];
        double mass[2];
        for (int t = 0; t < 2; ++t) {
            JobOf2 run;
            if (t == 1)
                onWorkers(&run, 4);
            const Kde2Request r = requestOf(s, kernel, false);
            ASSERT_EQ(kde2Setup(&run.job, &r, &run.env), Kde2Ok) << kind;
            f[t].resize(m);
            ASSERT_EQ(kde2Estimate(&run.job, x1.data(), x2.data(), f[t].data(), m, &run.env), Kde2Ok) << kind;
            mass[t] = run.job.mass;
            if (t == 0) {
                Kde2Mass own;
                ASSERT_EQ(kde2CompactMass(&run.job.param, &run.env, &own), Kde2MassOk);
                EXPECT_EQ(mass[0], own.mass);
                EXPECT_GT(own.clipped, 0) << kind;
                for (uint32_t j = 0; j < m; ++j)
                    EXPECT_EQ(f[0][j], kde2PdfReference(x1[j], x2[j], &run.job.param) / own.mass) << kind << " " << j;
            }
        }
        EXPECT_EQ(mass[0], mass[1]);
        for (uint32_t j = 0; j < m; ++j)
            EXPECT_TRUE(sameBits(f[0][j], f[1][j])) << kind << " " << j;
        std::vector<double> F[2];
        for (int t = 0; t < 2; ++t) {
            JobOf2 run;
            if (t == 1)
                onWorkers(&run, 4);
            const Kde2Request rc = requestOf(s, kernel, true);
            ASSERT_EQ(kde2Setup(&run.job, &rc, &run.env), Kde2Ok) << kind;
            F[t].resize(m);
            ASSERT_EQ(kde2Estimate(&run.job, x1.data(), x2.data(), F[t].data(), m, &run.env), Kde2Ok) << kind;
            EXPECT_EQ(run.job.mass, mass[0]);
            if (t == 0)
                for (uint32_t j = 0; j < m; ++j) {
                    double own;
                    ASSERT_TRUE(kde2CompactCdf(&run.job.param, &run.job.compact, x1[j], x2[j], mass[0], &own));
                    EXPECT_EQ(F[0][j], own / mass[0]) << kind << " " << j;
                }
        }
        for (uint32_t j = 0; j < m; ++j)
            EXPECT_TRUE(sameBits(F[0][j], F[1][j])) << kind << " " << j;
        const double far[2] = {1e300, 1e300};
        JobOf2 one;
        const Kde2Request rc = requestOf(s, kernel, true);
        ASSERT_EQ(kde2Setup(&one.job, &rc, &one.env), Kde2Ok);
        double at;
        ASSERT_EQ(kde2Estimate(&one.job, &far[0], &far[1], &at, 1, &one.env), Kde2Ok);
        EXPECT_EQ(at, 1) << kind;
    }
}

} // namespace
