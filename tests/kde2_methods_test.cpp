// The boundary methods of two variables through the job: the reflection
// against the explicit sum of the sample's mirror images, the log
// transform against the transform and its Jacobian written out, each
// kernel's bounded density integrated over its rectangle against the mass
// the job states, and the refusals that belong to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "common.h"
#include "estimation/kde2_cdf.h"
#include "estimation/kde2_job.h"
#include "estimation/kde2_reflect.h"
#include "job.h"

namespace {

struct Sample {
    std::vector<double> x1, x2, w;
};

// n pairs inside (0, 4) x (0, inf), correlated, with weights.
Sample inside(int n, unsigned seed)
{
    std::mt19937_64 g(seed);
    std::uniform_real_distribution<double> u(0.02, 0.98);
    std::exponential_distribution<double> e(1.5);
    Sample s;
    for (int i = 0; i < n; ++i) {
        s.x1.push_back(4 * u(g));
        s.x2.push_back(0.2 * s.x1.back() + e(g) + 1e-3);
        s.w.push_back(0.5 + u(g));
    }
    return s;
}

struct Support {
    double lb1, ub1, lb2, ub2;
};

struct JobOf2 {
    JobRun memory;
    Kde2Env env = {JobRun::alloc, &memory, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    Kde2Job job;
};

Kde2Request requestOf(const Sample& s, bool weighted, const Support& b, KernelKind kernel, BoundaryMethod method,
                      bool distribution, bool normalize)
{
    Kde2Request r = {};
    r.x1 = s.x1.data();
    r.x2 = s.x2.data();
    r.w = weighted ? s.w.data() : nullptr;
    r.n = static_cast<uint32_t>(s.x1.size());
    r.distribution = distribution;
    r.lb[0] = b.lb1;
    r.ub[0] = b.ub1;
    r.lb[1] = b.lb2;
    r.ub[1] = b.ub2;
    r.hGiven = true;
    r.h[0] = 0.45;
    r.h[1] = 0.3;
    r.kernel = kernel;
    r.boundary = method;
    r.normalize = normalize;
    return r;
}

// The job's values at the points (x1[j], x2[j]).
std::vector<double> estimate(JobOf2* run, const Kde2Request& r, const std::vector<double>& x1,
                             const std::vector<double>& x2)
{
    std::vector<double> f(x1.size());
    EXPECT_EQ(kde2Setup(&run->job, &r, &run->env), Kde2Ok);
    EXPECT_EQ(kde2Estimate(&run->job, x1.data(), x2.data(), f.data(), static_cast<uint32_t>(f.size()), &run->env),
              Kde2Ok);
    return f;
}

// The images of value X in one variable: X, and its mirrors at each finite
// end.
std::vector<double> imagesOf(double X, double lb, double ub)
{
    std::vector<double> v = {X};
    if (lb > -kInf)
        v.push_back(2 * lb - X);
    if (ub < kInf)
        v.push_back(2 * ub - X);
    return v;
}

// The reflection's density written out: every pair's images in both
// variables (up to 9), each a product kernel, over W h1 h2.
double reflectionByImages(double x1, double x2, const Kde2Request& r)
{
    if (x1 < r.lb[0] || x1 > r.ub[0] || x2 < r.lb[1] || x2 > r.ub[1])
        return 0;
    const Kernel k = kernelOf(r.kernel);
    double sum = 0, W = 0;
    for (uint32_t i = 0; i < r.n; ++i) {
        const double wi = r.w != nullptr ? r.w[i] : 1;
        W += wi;
        for (double a : imagesOf(r.x1[i], r.lb[0], r.ub[0]))
            for (double b : imagesOf(r.x2[i], r.lb[1], r.ub[1]))
                sum += wi * k.pdf((x1 - a) / r.h[0]) * k.pdf((x2 - b) / r.h[1]);
    }
    return sum / (W * r.h[0] * r.h[1]);
}

// The 8-point Gauss-Legendre rule over the tensor cells of the sorted cuts
// of each variable (those of [lo, hi] only): exact, up to rounding, for a
// function that is a polynomial of degree 15 or less in each variable on
// each cell, and accurate for one that is smooth on cells narrow beside
// its scale.
template <class F>
double overCells(std::vector<double> c1, std::vector<double> c2, double lo1, double hi1, double lo2, double hi2, F f)
{
    auto clean = [](std::vector<double>& c, double lo, double hi) {
        for (double& v : c)
            v = std::fmin(hi, std::fmax(lo, v));
        c.push_back(lo);
        c.push_back(hi);
        std::sort(c.begin(), c.end());
        c.erase(std::unique(c.begin(), c.end()), c.end());
    };
    clean(c1, lo1, hi1);
    clean(c2, lo2, hi2);
    long double sum = 0;
    for (size_t i = 0; i + 1 < c1.size(); ++i)
        for (size_t j = 0; j + 1 < c2.size(); ++j) {
            const double m1 = 0.5 * (c1[i] + c1[i + 1]), r1 = 0.5 * (c1[i + 1] - c1[i]);
            const double m2 = 0.5 * (c2[j] + c2[j + 1]), r2 = 0.5 * (c2[j + 1] - c2[j]);
            for (int a = 0; a < kGridNodes; ++a)
                for (int b = 0; b < kGridNodes; ++b)
                    sum += static_cast<long double>(kLegendreWeights[a] * kLegendreWeights[b] * r1 * r2) *
                           f(m1 + r1 * kLegendreNodes[a], m2 + r2 * kLegendreNodes[b]);
        }
    return static_cast<double>(sum);
}

// Cuts at step from lo to hi, and at every given value and +- reach
// bandwidths from it (a compact kernel's kinks and jumps: the triangle's
// peak is one).
std::vector<double> cutsOf(const std::vector<double>& at, double reach, double h, double lo, double hi, double step)
{
    std::vector<double> c;
    for (double t = lo; t < hi; t += step)
        c.push_back(t);
    if (reach > 0)
        for (double v : at) {
            c.push_back(v);
            c.push_back(v - reach * h);
            c.push_back(v + reach * h);
        }
    return c;
}

const Support kRectangle = {0, 4, 0, 5}, kQuadrant = {0, 4, 0, kInf}, kStrip = {0, 4, -kInf, kInf};

} // namespace

// The reflection: the density is the explicit sum over the images; its
// distribution function the density's integral from the lower corner; the
// density integrates over the support to the mass the normalised estimate
// is divided by, for every kernel.
TEST(Kde2Methods, TheReflectionIsTheSumOfTheMirrorImages)
{
    const Sample s = inside(8, 1);
    std::vector<double> x1 = {0, 0.1, 1.7, 3.95, 4, 4.5, -0.1, 2}, x2 = {0, 0.05, 0.9, 4.9, 5, 1, 1, -0.2};
    for (int kind = 0; kind < kKernelKinds; ++kind)
        for (const Support& b : {kRectangle, kQuadrant, kStrip})
            for (bool weighted : {false, true}) {
                const KernelKind kernel = static_cast<KernelKind>(kind);
                const Kde2Request rf = requestOf(s, weighted, b, kernel, BoundaryReflection, false, false);
                JobOf2 run;
                const std::vector<double> f = estimate(&run, rf, x1, x2);
                for (size_t j = 0; j < x1.size(); ++j) {
                    const double want = reflectionByImages(x1[j], x2[j], rf);
                    EXPECT_NEAR(f[j], want, 1e-13 * want) << kind << " at " << x1[j] << ", " << x2[j];
                }
                // Every image's kinks, and steps of h/4 for the normal kernel.
                std::vector<double> i1, i2;
                for (uint32_t i = 0; i < rf.n; ++i) {
                    for (double a : imagesOf(s.x1[i], b.lb1, b.ub1))
                        i1.push_back(a);
                    for (double a : imagesOf(s.x2[i], b.lb2, b.ub2))
                        i2.push_back(a);
                }
                const Kernel k = kernelOf(kernel);
                // (The sample's x2 lie in [0, 6): 10 bandwidths beyond.)
                const double top2 = std::fmin(b.ub2, 9), bottom2 = std::fmax(b.lb2, -3);
                const std::vector<double> c1 = cutsOf(i1, k.reach, rf.h[0], b.lb1, b.ub1, k.reach > 0 ? 1e9 : 0.15);
                const std::vector<double> c2 = cutsOf(i2, k.reach, rf.h[1], bottom2, top2, k.reach > 0 ? 1e9 : 0.1);
                auto density = [&](double a, double c) { return reflectionByImages(a, c, rf); };
                const double mass = overCells(c1, c2, b.lb1, b.ub1, bottom2, top2, density);
                const Kde2Request rF = requestOf(s, weighted, b, kernel, BoundaryReflection, true, false);
                JobOf2 runF;
                const std::vector<double> F = estimate(&runF, rF, x1, x2);
                for (size_t j = 0; j < (weighted ? 0 : 5); ++j) {
                    const double a = std::fmin(x1[j], b.ub1), c = std::fmin(x2[j], b.ub2);
                    const double want = a <= b.lb1 || c <= bottom2 ? 0
                                                                   : overCells(c1, c2, b.lb1, a, bottom2, c, density);
                    EXPECT_NEAR(F[j], want, 1e-10) << kind << " at " << x1[j] << ", " << x2[j];
                }
                // Normalised: the values over the mass the density integrates to.
                const Kde2Request rn = requestOf(s, weighted, b, kernel, BoundaryReflection, false, true);
                JobOf2 runN;
                estimate(&runN, rn, x1, x2);
                EXPECT_NEAR(runN.job.mass, mass, 1e-6 * mass) << kind;
                // With both ends finite the mirrors of mirrors are left out, so
                // a little mass is missing.
                EXPECT_LE(runN.job.mass, 1 + 1e-12);
            }
}

// A compact kernel's reflection sums the windows of its images over the
// pairs sorted by x1: the same bits as every pair's term in that order,
// with pairs near both ends (their windows overlap) and repeated values.
TEST(Kde2Methods, TheReflectionsImageWindowsGiveTheWholeSumBitForBit)
{
    Sample s = inside(300, 4);
    for (int i = 0; i < 20; ++i) {
        s.x1[i] = 0.01 * i;
        s.x1[20 + i] = 4 - 0.01 * i;
        s.x1[40 + i] = 1.5;
    }
    std::vector<size_t> order(s.x1.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return s.x1[a] < s.x1[b]; });
    Sample t;
    for (size_t i : order) {
        t.x1.push_back(s.x1[i]);
        t.x2.push_back(s.x2[i]);
        t.w.push_back(s.w[i]);
    }
    std::vector<double> x1, x2;
    for (double a : {0.0, 1e-3, 0.3, 1.5, 2.0, 3.7, 3.999, 4.0, -1.0, 5.0, kNaN})
        for (double b : {0.0, 0.01, 0.7, 2.5, 5.0, kInf, kNaN}) {
            x1.push_back(a);
            x2.push_back(b);
        }
    for (int kind = KernelBox; kind < kKernelKinds; ++kind)
        for (const Support& b : {kRectangle, kQuadrant, kStrip, Support{-kInf, 4, 0, 5}})
            for (bool weighted : {false, true})
                for (double h1 : {0.05, 0.45, 3.0}) {
                    Kde2Param p = {};
                    p.x1 = t.x1.data();
                    p.x2 = t.x2.data();
                    p.n = static_cast<uint32_t>(t.x1.size());
                    p.h1 = h1;
                    p.h2 = 0.3;
                    p.wt = sampleWeights(weighted ? t.w.data() : nullptr, p.n, 1);
                    p.lb1 = b.lb1;
                    p.ub1 = b.ub1;
                    p.lb2 = b.lb2;
                    p.ub2 = b.ub2;
                    p.kernel = static_cast<KernelKind>(kind);
                    p.sorted1 = true;
                    Kde2Param whole = p;
                    whole.sorted1 = false;
                    for (size_t j = 0; j < x1.size(); ++j) {
                        const double f = kde2ReflectionPdf(x1[j], x2[j], &p);
                        const double want = kde2ReflectionPdf(x1[j], x2[j], &whole);
                        ASSERT_TRUE(sameBits(f, want) || (std::isnan(f) && std::isnan(want)))
                            << kind << " h1 " << h1 << " at " << x1[j] << ", " << x2[j];
                    }
                }
}

// The log transform written out: each bounded variable's y = log(x - lb),
// log(ub - x) or log((x - lb)/(ub - x)), the product-kernel density of the
// transformed pairs at the point's image times the Jacobians, and its
// distribution function there (the upper end's alone decreasing: P(Y >=
// y)). The density integrates over the support to 1, the mass of the
// transformed estimate, for every kernel.
TEST(Kde2Methods, TheLogTransformIsTheTransformedEstimateTimesTheJacobians)
{
    const Sample s = inside(8, 2);
    struct Axis {
        double lb, ub;
        double y(double x) const
        {
            if (lb > -kInf && ub < kInf)
                return std::log((x - lb) / (ub - x));
            if (lb > -kInf)
                return std::log(x - lb);
            if (ub < kInf)
                return std::log(ub - x);
            return x;
        }
        double jacobian(double x) const
        {
            if (lb > -kInf && ub < kInf)
                return (ub - lb) / ((x - lb) * (ub - x));
            return lb > -kInf ? 1 / (x - lb) : (ub < kInf ? 1 / (ub - x) : 1);
        }
        bool decreasing() const { return !(lb > -kInf) && ub < kInf; }
    };
    const Support kUpper = {0, 4, -kInf, 8};
    for (int kind = 0; kind < kKernelKinds; ++kind)
        for (const Support& b : {kRectangle, kQuadrant, kStrip, kUpper}) {
            const KernelKind kernel = static_cast<KernelKind>(kind);
            const Kernel k = kernelOf(kernel);
            const Axis ax[2] = {{b.lb1, b.ub1}, {b.lb2, b.ub2}};
            const Kde2Request rf = requestOf(s, true, b, kernel, BoundaryLog, false, true);
            auto direct = [&](double x1, double x2, bool F) {
                if (!(x1 > b.lb1 && x1 < b.ub1 && x2 > b.lb2 && x2 < b.ub2))
                    return 0.0;
                const double y1 = ax[0].y(x1), y2 = ax[1].y(x2);
                double sum = 0, W = 0;
                for (uint32_t i = 0; i < rf.n; ++i) {
                    const double u1 = (y1 - ax[0].y(s.x1[i])) / rf.h[0], u2 = (y2 - ax[1].y(s.x2[i])) / rf.h[1];
                    W += s.w[i];
                    if (F)
                        sum += s.w[i] * k.cdf(ax[0].decreasing() ? -u1 : u1) * k.cdf(ax[1].decreasing() ? -u2 : u2);
                    else
                        sum += s.w[i] * k.pdf(u1) * k.pdf(u2);
                }
                return F ? sum / W : sum / (W * rf.h[0] * rf.h[1]) * ax[0].jacobian(x1) * ax[1].jacobian(x2);
            };
            std::vector<double> x1 = {0.01, 0.3, 1.7, 3.9, 2, 1, 4, 5}, x2 = {0.02, 0.4, 1.1, 3, 7.9, 0, 1, 1};
            JobOf2 run;
            const std::vector<double> f = estimate(&run, rf, x1, x2);
            const Kde2Request rF = requestOf(s, true, b, kernel, BoundaryLog, true, true);
            JobOf2 runF;
            const std::vector<double> F = estimate(&runF, rF, x1, x2);
            for (size_t j = 0; j < x1.size(); ++j) {
                const double want = direct(x1[j], x2[j], false), wantF = direct(x1[j], x2[j], true);
                EXPECT_NEAR(f[j], want, 1e-12 * want) << kind << " at " << x1[j] << ", " << x2[j];
                // Outside the support F is that of the nearest point of it.
                if (x1[j] < b.ub1 && x2[j] > b.lb2 && x2[j] < b.ub2) {
                    EXPECT_NEAR(F[j], wantF, 1e-13) << kind << " at " << x1[j] << ", " << x2[j];
                }
            }
            // The mass in the plane of x: cuts at the images of steps of h/4
            // in y (and of each kink), mapped back.
            std::vector<double> c[2];
            for (int d = 0; d < 2; ++d) {
                const std::vector<double>& xs = d == 0 ? s.x1 : s.x2;
                const double h = rf.h[d];
                double lo = 1e300, hi = -1e300;
                std::vector<double> ys;
                for (double v : xs) {
                    ys.push_back(ax[d].y(v));
                    lo = std::fmin(lo, ys.back());
                    hi = std::fmax(hi, ys.back());
                }
                const double reach = k.reach > 0 ? k.reach : 9;
                for (double y : cutsOf(ys, k.reach, h, lo - reach * h, hi + reach * h, h / 4)) {
                    const Axis& a = ax[d];
                    double x;
                    if (a.lb > -kInf && a.ub < kInf)
                        x = a.lb + (a.ub - a.lb) / (1 + std::exp(-y));
                    else if (a.lb > -kInf)
                        x = a.lb + std::exp(y);
                    else if (a.ub < kInf)
                        x = a.ub - std::exp(y);
                    else
                        x = y;
                    c[d].push_back(x);
                }
            }
            auto ends = [](const std::vector<double>& v, double lb, double ub, double* lo, double* hi) {
                *lo = std::fmax(lb, *std::min_element(v.begin(), v.end()));
                *hi = std::fmin(ub, *std::max_element(v.begin(), v.end()));
            };
            double lo1, hi1, lo2, hi2;
            ends(c[0], b.lb1, b.ub1, &lo1, &hi1);
            ends(c[1], b.lb2, b.ub2, &lo2, &hi2);
            const double mass = overCells(c[0], c[1], lo1, hi1, lo2, hi2,
                                          [&](double a, double d) { return direct(a, d, false); });
            EXPECT_NEAR(mass, 1, 1e-6) << kind;
            EXPECT_EQ(runF.job.mass, 1.0);
        }
}

// The log transform's refusal names the value on a bound; a compact
// kernel's local-linear F has no integral here, but its density is served,
// normalised (kde2_mass.h) or not.
TEST(Kde2Methods, TheRefusalsNameWhatStandsInTheWay)
{
    Sample s = inside(10, 3);
    s.x2[6] = 0;
    JobOf2 run;
    const Kde2Request r = requestOf(s, false, kQuadrant, KernelNormal, BoundaryLog, false, true);
    EXPECT_EQ(kde2Setup(&run.job, &r, &run.env), Kde2LogOnBound);
    EXPECT_EQ(run.job.column, 1);
    EXPECT_EQ(run.job.far, 6u);
    // The same value on the reflection's support is no bound of it.
    JobOf2 reflected;
    const Kde2Request rr = requestOf(s, false, kQuadrant, KernelNormal, BoundaryReflection, false, true);
    EXPECT_EQ(kde2Setup(&reflected.job, &rr, &reflected.env), Kde2Ok);

    for (int kind = KernelBox; kind < kKernelKinds; ++kind) {
        const KernelKind kernel = static_cast<KernelKind>(kind);
        for (bool distribution : {false, true}) {
            JobOf2 c;
            const Kde2Request rc = requestOf(s, false, kQuadrant, kernel, BoundaryLinear, distribution, true);
            EXPECT_EQ(kde2Setup(&c.job, &rc, &c.env), Kde2Ok) << kind;
        }
        JobOf2 plain;
        const Kde2Request rp = requestOf(s, false, kQuadrant, kernel, BoundaryLinear, false, false);
        const std::vector<double> f = estimate(&plain, rp, {0.5}, {0.5});
        EXPECT_GT(f[0], 0);
    }
}
