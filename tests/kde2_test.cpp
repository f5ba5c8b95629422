// The estimates of two variables: the product-kernel sums against the
// formula, the fast forms against their references bit for bit, the
// corrected density against a direct local-linear computation, and the
// bounded distribution function and mass against an independent quadrature.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "common.h"
#include "estimation/kde2_job.h"
#include "estimation/kde2_sum.h"
#include "estimation/kernel_est.h"
#include "kde2_pairs.h"
#include "quadrature/adapt.h"
#include "random_sample.h"

namespace {

using kde2test::Pairs;
using kde2test::paramOf;

// n pairs: X1 exponential (scale 1), X2 = 0.5 X1 + exponential (scale 0.7):
// positive, correlated, most mass near the corner (0, 0).

Pairs positivePairs(int n, unsigned seed)
{
    std::mt19937_64 g(seed);
    std::exponential_distribution<double> e1(1.0), e2(1 / 0.7);
    Pairs p;
    for (int i = 0; i < n; ++i) {
        p.x1.push_back(e1(g));
        p.x2.push_back(0.5 * p.x1.back() + e2(g));
        p.w.push_back(0.25 + std::uniform_real_distribution<double>(0, 2)(g));
    }
    return p;
}

// The pairs sorted by the first variable, ties in their order, with their
// weights.
Pairs sortedByFirst(const Pairs& s)
{
    std::vector<size_t> order(s.x1.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return s.x1[a] < s.x1[b]; });
    Pairs t;
    for (size_t i : order) {
        t.x1.push_back(s.x1[i]);
        t.x2.push_back(s.x2[i]);
        t.w.push_back(s.w[i]);
    }
    return t;
}

// phi and Phi in long double, from the definitions.
long double phiL(long double u) { return std::exp(-u * u / 2) / std::sqrt(2 * 3.14159265358979323846264338L); }
long double PhiL(long double u) { return 0.5L * std::erfc(-u / std::sqrt(2.0L)); }

TEST(Kde2, TheUnboundedDensityAndDistributionAreTheProductKernelSums)
{
    const Pairs s = positivePairs(300, 1);
    for (bool weighted : {false, true}) {
        const Kde2Param p = paramOf(s, 0.3, 0.45, weighted, false);
        for (double x1 : {-0.5, 0.1, 0.8, 2.5})
            for (double x2 : {-1.0, 0.3, 1.1, 4.0}) {
                // The formula in the order it is written: (sum w_i phi(u1)
                // phi(u2)) / ((W h1) h2), and (1/W) sum w_i Phi(u1) Phi(u2).
                double s0 = 0, c0 = 0, W = 0;
                long double sl = 0, cl = 0;
                for (uint32_t i = 0; i < p.n; ++i) {
                    const double wi = weighted ? s.w[i] : 1;
                    const double u1 = (x1 - s.x1[i]) / p.h1, u2 = (x2 - s.x2[i]) / p.h2;
                    s0 = (weighted ? wi * (gaussPdf(u1) * gaussPdf(u2)) : gaussPdf(u1) * gaussPdf(u2)) + s0;
                    c0 = (weighted ? wi * (gaussCdf(u1) * gaussCdf(u2)) : gaussCdf(u1) * gaussCdf(u2)) + c0;
                    W = W + wi;
                    sl += wi * phiL(u1) * phiL(u2);
                    cl += wi * PhiL(u1) * PhiL(u2);
                }
                const double f = kde2PdfReference(x1, x2, &p), F = kde2CdfReference(x1, x2, &p);
                EXPECT_TRUE(sameBits(f, s0 / ((W * p.h1) * p.h2))) << x1 << " " << x2;
                EXPECT_TRUE(sameBits(F, c0 / W)) << x1 << " " << x2;
                EXPECT_NEAR(f, static_cast<double>(sl / (W * p.h1 * p.h2)), 1e-13 * f + 1e-300);
                EXPECT_NEAR(F, static_cast<double>(cl / W), 1e-14);
            }
    }
}

// F(x1, inf) is the one-variable distribution function of the first
// variable, bit for bit (each term is Phi(u1) * 1); F(inf, inf) is 1.
// Bandwidths whose product underflows (a sample of subnormal spread): a
// point no term reaches has density 0, not 0 / 0; one the terms reach
// overflows honestly.
TEST(Kde2, TheDensityOfBandwidthsWhoseProductUnderflowsIsNotNaN)
{
    const double h1 = 9.2e-306, h2 = 1.4e-306;
    ASSERT_EQ((3 * h1) * h2, 0.0);
    EXPECT_EQ(kde2DensityOf(0, 3, h1, h2), 0.0);
    EXPECT_FALSE(std::signbit(kde2DensityOf(0, 3, h1, h2)));
    EXPECT_EQ(kde2DensityOf(1, 3, h1, h2), INFINITY);
    EXPECT_TRUE(std::isnan(kde2DensityOf(NAN, 3, h1, h2)));
    // Where the product is a positive double, one division, as before.
    EXPECT_EQ(kde2DensityOf(0.75, 3, 0.5, 0.25), 0.75 / ((3 * 0.5) * 0.25));
}

TEST(Kde2, TheDistributionFunctionsMarginIsTheOneVariableOne)
{
    const Pairs s = positivePairs(200, 2);
    const Kde2Param p = paramOf(s, 0.3, 0.45, false, false);
    for (double x1 : {-0.3, 0.2, 1.0, 3.0})
        EXPECT_TRUE(sameBits(kde2CdfReference(x1, kInf, &p), kernelEstCDF(x1, s.x1.data(), p.n, p.h1, gaussCdf)));
    EXPECT_EQ(kde2CdfReference(kInf, kInf, &p), 1.0);
}

// Awkward points and samples: far points, both bounds and outside them, a
// NaN or infinite coordinate, weights over many binades, samples sorted and
// repeated, one and two values, a bandwidth tiny beside the spread.
TEST(Kde2, TheFastSumsAreTheReferencesBitForBit)
{
    Pairs big = positivePairs(3000, 3);
    Pairs sorted = big;
    std::sort(sorted.x1.begin(), sorted.x1.end());
    Pairs wide = positivePairs(500, 4);
    for (size_t i = 0; i < wide.w.size(); ++i)
        wide.w[i] = std::ldexp(wide.w[i], static_cast<int>(i % 60) - 30);
    Pairs repeated = positivePairs(40, 5);
    for (size_t i = 0; i < repeated.x1.size(); ++i) {
        repeated.x1[i] = repeated.x1[i % 3];
        repeated.x2[i] = repeated.x2[i % 3];
    }
    const Pairs one = {{0.5}, {0.25}, {2}}, two = {{0.5, 0.5}, {0.25, 3}, {1, 2}};
    struct Case {
        const Pairs* s;
        double h1, h2;
        bool weighted, bounded;
        double lb1, ub1, lb2, ub2;
    };
    const Case cases[] = {
        {&big, 0.2, 0.3, false, false, 0, 0, 0, 0},         {&big, 0.2, 0.3, true, true, 0, kInf, 0, kInf},
        {&sorted, 0.2, 0.3, false, true, 0, 6, 0, 5},       {&sorted, 0.02, 0.5, true, false, 0, 0, 0, 0},
        {&wide, 0.25, 0.25, true, true, -kInf, 8, 0, kInf}, {&wide, 0.25, 0.25, true, false, 0, 0, 0, 0},
        {&repeated, 0.1, 0.1, false, true, 0, 10, 0, 10},   {&one, 0.3, 0.3, true, true, 0, 1, 0, 1},
        {&two, 1e-3, 1e-3, false, false, 0, 0, 0, 0},
    };
    std::vector<double> x1, x2;
    std::mt19937_64 g(6);
    for (int k = 0; k < 200; ++k) {
        x1.push_back(std::uniform_real_distribution<double>(-1, 7)(g));
        x2.push_back(std::uniform_real_distribution<double>(-1, 7)(g));
    }
    for (double v : {0.0, 1.0, 5.0, 6.0, 8.0, 10.0, -1e-300, 40.0, 1e300, kInf, -kInf, kNaN}) {
        x1.push_back(v);
        x2.push_back(0.5);
        x1.push_back(0.3);
        x2.push_back(v);
    }
    // Each kernel: a compact one's window sums over the pairs sorted by x1
    // against the sum over every pair in that order.
    for (int kind = 0; kind < kKernelKinds; ++kind) {
        for (const Case& c : cases) {
            const Pairs ordered = sortedByFirst(*c.s);
            const KernelKind kernel = static_cast<KernelKind>(kind);
            const Kde2Param p = paramOf(kind == KernelNormal ? *c.s : ordered, c.h1, c.h2, c.weighted, c.bounded, c.lb1,
                                        c.ub1, c.lb2, c.ub2, kernel);
            if (kind != KernelNormal) {
                ASSERT_TRUE(p.sorted1);
            }
            std::vector<double> f(x1.size()), F(x1.size());
            kde2Pdfs(x1.data(), x2.data(), f.data(), static_cast<uint32_t>(x1.size()), &p);
            if (!c.bounded)
                kde2Cdfs(x1.data(), x2.data(), F.data(), static_cast<uint32_t>(x1.size()), &p);
            for (size_t j = 0; j < x1.size(); ++j) {
                // (A NaN's sign bit carries no value: both NaN is the same result.)
                const double ref = kde2PdfReference(x1[j], x2[j], &p);
                ASSERT_TRUE(sameBits(f[j], ref) || (std::isnan(f[j]) && std::isnan(ref)))
                    << "kernel " << kind << " case " << (&c - cases) << " at " << x1[j] << ", " << x2[j];
                if (!c.bounded) {
                    const double refF = kde2CdfReference(x1[j], x2[j], &p);
                    ASSERT_TRUE(sameBits(F[j], refF) || (std::isnan(F[j]) && std::isnan(refF)))
                        << "kernel " << kind << " case " << (&c - cases) << " at " << x1[j] << ", " << x2[j];
                }
            }
        }
    }
}

// The moments of t^k phi(t) over [lo, hi] by the adaptive Lobatto rule, a
// different road from the closed forms.
struct Power {
    int k;
    KernelFn K;
};
double powerPhi(double t, void* data)
{
    const Power* p = static_cast<Power*>(data);
    return std::pow(t, p->k) * p->K(t);
}

// Over the kernel's support (a compact kernel's is [-reach, reach], where
// its density is a polynomial, so the rule meets no kink).
double momentByQuadrature(int k, double lo, double hi, const Kernel& kernel)
{
    Adapt a(1e-15);
    Power pw = {k, kernel.pdf};
    const double r = kernel.reach > 0 ? kernel.reach : 40;
    lo = std::fmax(lo, -r);
    hi = std::fmin(hi, r);
    return lo < hi ? a.integrate_lobatto(powerPhi, lo, hi, &pw) : 0;
}

// The local-linear estimate written directly: the 3 x 3 matrix of the
// moments of (1, t1, t2) over the region t = (x - X)/h covers, solved for
// its first column of the inverse by Gaussian elimination.
double directLocalLinear(double x1, double x2, const Pairs& s, const Kde2Param& p)
{
    const double lo1 = (x1 - p.ub1) / p.h1, hi1 = (x1 - p.lb1) / p.h1;
    const double lo2 = (x2 - p.ub2) / p.h2, hi2 = (x2 - p.lb2) / p.h2;
    const Kernel kernel = kernelOf(p.kernel);
    double A[3], B[3];
    for (int k = 0; k < 3; ++k) {
        A[k] = momentByQuadrature(k, lo1, hi1, kernel);
        B[k] = momentByQuadrature(k, lo2, hi2, kernel);
    }
    double M[3][4] = {{A[0] * B[0], A[1] * B[0], A[0] * B[1], 1},
                      {A[1] * B[0], A[2] * B[0], A[1] * B[1], 0},
                      {A[0] * B[1], A[1] * B[1], A[0] * B[2], 0}};
    for (int c = 0; c < 3; ++c)
        for (int r = c + 1; r < 3; ++r) {
            const double f = M[r][c] / M[c][c];
            for (int k = c; k < 4; ++k)
                M[r][k] -= f * M[c][k];
        }
    double beta[3];
    for (int r = 2; r >= 0; --r) {
        double v = M[r][3];
        for (int k = r + 1; k < 3; ++k)
            v -= M[r][k] * beta[k];
        beta[r] = v / M[r][r];
    }
    double sum = 0, W = 0;
    for (size_t i = 0; i < s.x1.size(); ++i) {
        const double u1 = (x1 - s.x1[i]) / p.h1, u2 = (x2 - s.x2[i]) / p.h2;
        const double wi = p.wt.w != nullptr ? s.w[i] : 1;
        sum += wi * (beta[0] + beta[1] * u1 + beta[2] * u2) * kernel.pdf(u1) * kernel.pdf(u2);
        W += wi;
    }
    return std::fmax(0, sum / (W * p.h1 * p.h2));
}

TEST(Kde2, TheCorrectedDensityIsTheDirectLocalLinearEstimate)
{
    const Pairs s = positivePairs(400, 7);
    std::mt19937_64 g(8);
    std::uniform_real_distribution<double> near(0, 0.6), across(0, 4);
    for (int kind = 0; kind < kKernelKinds; ++kind)
        for (bool weighted : {false, true}) {
            // The quadrant [0, inf)^2 and the box [0, 4] x [0, 5].
            const KernelKind kernel = static_cast<KernelKind>(kind);
            const Kde2Param quadrant = paramOf(s, 0.25, 0.35, weighted, true, 0, kInf, 0, kInf, kernel);
            const Kde2Param box = paramOf(s, 0.25, 0.35, weighted, true, 0, 4, 0, 5, kernel);
            for (int k = 0; k < 40; ++k) {
                // Near an edge (one coordinate near its bound), or a corner.
                const double a = near(g), b = k % 2 == 0 ? near(g) : across(g);
                for (const Kde2Param* p : {&quadrant, &box}) {
                    const double x1 = k % 4 < 2 ? a : p->ub1 - a < 1e10 ? p->ub1 - a : a, x2 = b;
                    const double f = kde2PdfReference(x1, x2, p);
                    EXPECT_NEAR(f, directLocalLinear(x1, x2, s, *p), 1e-10 * std::fabs(f) + 1e-13)
                        << "kernel " << kind << " at " << x1 << ", " << x2;
                }
            }
        }
}

// Far from every bound the correction is 1 and the corrected density the
// plain one; with the second variable unbounded the correction is the
// one-variable one.
TEST(Kde2, TheCorrectionReducesToTheOneVariableOnes)
{
    const Pairs s = positivePairs(100, 9);
    const Kde2Param p = paramOf(s, 0.2, 0.2, false, true, -50, 50, -50, 50);
    const Kde2Correction far = kde2Correction(1, 1, &p);
    EXPECT_EQ(far.c0 / far.det, 1.0);
    EXPECT_EQ(far.c1, 0.0);
    EXPECT_EQ(far.c2, 0.0);
    Kde2Param plain = p;
    plain.bounded = false;
    EXPECT_TRUE(sameBits(kde2PdfReference(1, 1, &p), kde2PdfReference(1, 1, &plain)));

    const Kde2Param edge = paramOf(s, 0.2, 0.2, false, true, 0, kInf, -kInf, kInf);
    for (double x1 : {0.0, 0.05, 0.2, 0.5}) {
        const Kde2Correction c = kde2Correction(x1, 0.7, &edge);
        double m[3];
        {
            const Kernel normal = kernelOf(KernelNormal);
            kde2Moments(x1, 0, kInf, 0.2, &normal, m);
        }
        const double den = m[0] * m[2] - m[1] * m[1];
        EXPECT_NEAR(c.c0 / c.det, m[2] / den, 1e-14 * std::fabs(m[2] / den));
        EXPECT_NEAR(c.c1 / c.det, -m[1] / den, 1e-14 * std::fabs(m[1] / den) + 1e-300);
        EXPECT_EQ(c.c2, 0.0);
    }
}

// The corrected density's integral over [a1, b1] x [a2, b2], cut into
// pieces a bandwidth wide, each by the adaptive Lobatto rule nested in
// itself: independent of the grid's Gauss-Legendre cells.
struct Slice {
    const Kde2Param* p;
    double x1;
    double a2, b2;
};
double alongX2(double x2, void* data)
{
    const Slice* s = static_cast<Slice*>(data);
    return kde2PdfReference(s->x1, x2, s->p);
}
double piecewise(Integrand f, double a, double b, double h, void* data, double tol)
{
    double sum = 0;
    for (double lo = a; lo < b; lo += h) {
        Adapt ad(tol);
        sum += ad.integrate_lobatto(f, lo, std::fmin(b, lo + h), data);
    }
    return sum;
}
double acrossX1(double x1, void* data)
{
    Slice s = *static_cast<Slice*>(data);
    s.x1 = x1;
    return piecewise(alongX2, s.a2, s.b2, s.p->h2, &s, 1e-12);
}
double integralOver(const Kde2Param* p, double a1, double b1, double a2, double b2)
{
    Slice s = {p, 0, a2, b2};
    return piecewise(acrossX1, a1, b1, p->h1, &s, 1e-11);
}

struct Made {
    Kde2Grid grid;
    std::vector<std::vector<double>> blocks;
};
void* vectorAlloc(size_t bytes, void* ctx)
{
    auto* blocks = static_cast<std::vector<std::vector<double>>*>(ctx);
    blocks->emplace_back(bytes / sizeof(double) + 1);
    return blocks->back().data();
}

TEST(Kde2, TheGridsMassAndDistributionFunctionAgreeWithATightQuadrature)
{
    // Pairs inside [0, 3] in the first variable.
    const Pairs all = positivePairs(200, 10);
    Pairs s;
    for (size_t i = 0; i < all.x1.size(); ++i)
        if (all.x1[i] <= 3) {
            s.x1.push_back(all.x1[i]);
            s.x2.push_back(all.x2[i]);
            s.w.push_back(all.w[i]);
        }
    for (bool weighted : {false, true}) {
        const Kde2Param p = paramOf(s, 0.3, 0.4, weighted, true, 0, 3, 0, kInf);
        double lo1 = 1e300, hi1 = -1e300, lo2 = 1e300, hi2 = -1e300;
        for (size_t i = 0; i < s.x1.size(); ++i) {
            lo1 = std::fmin(lo1, s.x1[i]);
            hi1 = std::fmax(hi1, s.x1[i]);
            lo2 = std::fmin(lo2, s.x2[i]);
            hi2 = std::fmax(hi2, s.x2[i]);
        }
        Made m;
        const KdeEnv env = {vectorAlloc, &m.blocks, nullptr, nullptr, nullptr,
                            nullptr,     nullptr,   nullptr, nullptr, nullptr};
        ASSERT_EQ(kde2GridMake(&m.grid, &p, lo1, hi1, lo2, hi2, &env), Kde2GridOk);
        const double top2 = hi2 + 9 * p.h2;
        const double mass = integralOver(&p, 0, std::fmin(p.ub1, hi1 + 9 * p.h1), 0, top2);
        EXPECT_NEAR(m.grid.mass, mass, 1e-6 * mass);
        std::mt19937_64 g(11);
        for (int k = 0; k < 12; ++k) {
            const double x1 = std::uniform_real_distribution<double>(0, 3)(g);
            const double x2 = std::uniform_real_distribution<double>(0, 4)(g);
            EXPECT_NEAR(kde2GridCdf(&m.grid, &p, x1, x2), integralOver(&p, 0, x1, 0, x2), 1e-6 * mass)
                << x1 << ", " << x2;
        }
        EXPECT_EQ(kde2GridCdf(&m.grid, &p, 0, 2), 0.0);
        EXPECT_EQ(kde2GridCdf(&m.grid, &p, -1, 2), 0.0);
        EXPECT_EQ(kde2GridCdf(&m.grid, &p, 3, 1e6), m.grid.mass);
        EXPECT_TRUE(std::isnan(kde2GridCdf(&m.grid, &p, kNaN, 1)));
        // Non-decreasing along lines of either variable, through many cells:
        // from cell to cell exactly, within a cell to far below the
        // tolerance (a clipped cell's rule moves its nodes with the point:
        // up to 8e-10 of the mass here).
        for (double fixed : {0.2, 1.0, 2.9}) {
            double before1 = 0, before2 = 0;
            for (double t = 0; t <= 6; t += 0.0137) {
                const double F1 = kde2GridCdf(&m.grid, &p, std::fmin(t, 3), fixed * 2);
                const double F2 = kde2GridCdf(&m.grid, &p, fixed, t);
                EXPECT_GE(F1, before1 - 1e-8 * m.grid.mass) << t;
                EXPECT_GE(F2, before2 - 1e-8 * m.grid.mass) << t;
                before1 = F1;
                before2 = F2;
            }
        }
    }
}

} // namespace
