// The compact kernels: their constants, their shape, and their distribution
// functions and partial moments against the formulas integrated piece by
// piece in long double.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common.h"
#include "estimation/kernels.h"

namespace {

// The kernels as written down, in long double: box 1/(2 sqrt3) on |u| <=
// sqrt3, triangle (1 - |u|/sqrt6)/sqrt6 on |u| <= sqrt6, Epanechnikov
// 3/(4 sqrt5) (1 - u^2/5) on |u| <= sqrt5.
struct Formula {
    const char* name;
    KernelKind kind;
    // Kept squared because 3, 6 and 5 are exact, and the root is then taken in long double.
    // Unrelated to Kernel's a2, which is the second partial moment.
    long double a2; // the squared half-width
    long double (*pdf)(long double u);
};

// The L suffix keeps the root in long double; a double root would put the edge and the height off
// by more than the reference may be.
long double boxFormula(long double u) { return std::fabs(u) <= std::sqrt(3.0L) ? 1 / (2 * std::sqrt(3.0L)) : 0; }
long double triangleFormula(long double u)
{
    return std::fabs(u) <= std::sqrt(6.0L) ? (1 - std::fabs(u) / std::sqrt(6.0L)) / std::sqrt(6.0L) : 0;
}
long double epanechnikovFormula(long double u)
{
    return std::fabs(u) <= std::sqrt(5.0L) ? 3 / (4 * std::sqrt(5.0L)) * (1 - u * u / 5) : 0;
}

// The normal kernel has no row, since a Formula needs a finite half-width: integral cuts at it and
// the tests compare against it.
const Formula kFormulas[] = {
    {"box", KernelBox, 3, boxFormula},
    {"triangle", KernelTriangle, 6, triangleFormula},
    {"epanechnikov", KernelEpanechnikov, 5, epanechnikovFormula},
};

// int t^m K(t) dt over [lo, hi] by 3-point Gauss-Legendre (exact for degree
// 5) on each piece between the kinks -a, 0, a, in long double.
long double integral(const Formula& f, int m, long double lo, long double hi)
{
    // Reversed limits give the negated integral, the sign rule the partial moments are held to as
    // well.
    if (lo > hi)
        return -integral(f, m, hi, lo);
    const long double a = std::sqrt(f.a2);
    const long double cuts[5] = {lo, -a, 0, a, hi};
    // Nodes -sqrt(3/5), 0, sqrt(3/5) with weights 5/9, 8/9, 5/9, which add up to 2, the length of
    // [-1, 1].
    const long double node = std::sqrt(0.6L), w0 = 8.0L / 9, w1 = 5.0L / 9;
    long double sum = 0;
    long double from = lo;
    for (int k = 1; k < 5; ++k) {
        const long double to = std::fmin(hi, cuts[k]);
        // Skips cuts at or before the current start. For the box over [0.2, 1.1], the cuts -1.73
        // and 0 are skipped, 1.73 is lowered to 1.1 and gives the one piece, and the last cut adds
        // nothing.
        if (!(to > from))
            continue;
        const long double c = (from + to) / 2, r = (to - from) / 2;
        long double piece = 0;
        for (const long double z : {-node, 0.0L, node}) {
            const long double t = c + r * z;
            // On one piece the density has degree 2 at most and m is at most 2, so the product has
            // degree 4 at most, within the rule's 5.
            piece += (z == 0 ? w0 : w1) * std::pow(t, m) * f.pdf(t);
        }
        // The half-length r carries the weights from [-1, 1] over to the piece.
        sum += piece * r;
        from = to;
    }
    return sum;
}

MomentFn momentOf(const Kernel& k, int m) { return m == 0 ? k.a0 : (m == 1 ? k.a1 : k.a2); }

} // namespace

TEST(CompactKernels, ConstantsAreTheDoublesOfTheirExpressions)
{
    EXPECT_EQ(kSqrt3, std::sqrt(3.0));
    EXPECT_EQ(kSqrt5, std::sqrt(5.0));
    EXPECT_EQ(kSqrt6, std::sqrt(6.0));
    EXPECT_EQ(boxPdf(0), 1 / (2 * std::sqrt(3.0)));
    EXPECT_EQ(trianglePdf(0), 1 / std::sqrt(6.0));
    EXPECT_EQ(epanechnikovPdf(0), 3 / (4 * std::sqrt(5.0)));
    EXPECT_EQ(kernelOf(KernelBox).reach, kSqrt3);
    EXPECT_EQ(kernelOf(KernelTriangle).reach, kSqrt6);
    EXPECT_EQ(kernelOf(KernelEpanechnikov).reach, kSqrt5);
    EXPECT_EQ(kernelOf(KernelNormal).pdf, &gaussPdf);
    // Comparing addresses shows that the table hands out the Gaussian functions themselves, not
    // wrappers.
    EXPECT_EQ(kernelOf(KernelNormal).a2, &gauss_a2);
}

TEST(CompactKernels, ShapeUnitMassZeroMeanUnitVariance)
{
    for (const Formula& f : kFormulas) {
        const Kernel k = kernelOf(f.kind);
        const double a = k.reach;
        EXPECT_EQ(k.a0(-kInf, kInf), 1.0) << f.name;
        EXPECT_EQ(k.a1(-kInf, kInf), 0.0) << f.name;
        EXPECT_EQ(k.a2(-kInf, kInf), 1.0) << f.name;
        EXPECT_EQ(k.a0(-a, 0), 0.5) << f.name;
        EXPECT_EQ(k.cdf(0), 0.5) << f.name;
        EXPECT_EQ(k.cdf(-a), 0.0) << f.name;
        EXPECT_EQ(k.cdf(a), 1.0) << f.name;
        EXPECT_EQ(k.cdf(-kInf), 0.0) << f.name;
        EXPECT_EQ(k.cdf(kInf), 1.0) << f.name;
        // The first double past the edge must give +0; comparing bits also rules out -0.
        EXPECT_EQ(bits(k.pdf(std::nextafter(a, kInf))), bits(0.0)) << f.name;
        EXPECT_EQ(bits(k.pdf(-kInf)), bits(0.0)) << f.name;
        // A NaN fails every comparison with the edge, so a plain range test would return 0 here
        // and hide it.
        EXPECT_TRUE(std::isnan(k.pdf(kNaN)) && std::isnan(k.cdf(kNaN))) << f.name;
        EXPECT_TRUE(std::isnan(k.a0(kNaN, 1)) && std::isnan(k.a1(0, kNaN)) && std::isnan(k.a2(kNaN, kNaN))) << f.name;
        double previous = 0;
        for (double u = -a - 0.5; u <= a + 0.5; u += 1.0 / 64) {
            EXPECT_EQ(k.pdf(u), k.pdf(-u)) << f.name << " at " << u;
            EXPECT_GE(k.pdf(u), 0.0) << f.name << " at " << u;
            if (std::fabs(u) <= a) {
                // inside is compared only within the reach, where it must equal pdf to the bit.
                EXPECT_TRUE(sameBits(k.inside(u), k.pdf(u))) << f.name << " at " << u;
            }
            const double F = k.cdf(u);
            // Checks that cdf never falls from one step to the next; a NaN would fail as well.
            EXPECT_TRUE(F >= previous && F <= 1) << f.name << " at " << u;
            previous = F;
        }
    }
}

TEST(CompactKernels, DensityAndDistributionMatchTheFormulas)
{
    for (const Formula& f : kFormulas) {
        const Kernel k = kernelOf(f.kind);
        const long double a = std::sqrt(f.a2);
        for (double u = -3; u <= 3; u += 0.0625) {
            // For u below -a the limits are reversed, but the density is 0 there, so the reference
            // is still 0.
            const long double pdf = f.pdf(u), cdf = integral(f, 0, -a, u);
            EXPECT_NEAR(k.pdf(u), static_cast<double>(pdf), 2e-16) << f.name << " at " << u;
            EXPECT_NEAR(k.cdf(u), static_cast<double>(cdf), 3e-16) << f.name << " at " << u;
        }
        // The tails keep their relative accuracy: F(-a + d) ~ d^2 (a box: d).
        for (double d : {1e-3, 1e-6, 1e-8}) {
            const double u = -k.reach + d;
            const long double ref = integral(f, 0, -a, u);
            // Near the edge the triangle's F is d^2 / 12, about 8e-18 at d = 1e-8, which a form
            // such as 0.5 + ... would lose entirely. reach may differ from the long double a by
            // 2e-16, or 2e-8 of that d, so the tolerance cannot be much tighter.
            EXPECT_NEAR(k.cdf(u) / static_cast<double>(ref), 1, 1e-6) << f.name << " at -a + " << d;
        }
    }
}

TEST(CompactKernels, PartialMomentsMatchTheIntegrals)
{
    // Limits inside, across the centre, over an edge, beyond the support,
    // infinite, narrow (relative accuracy where the closed forms' power
    // differences would cancel) and reversed.
    const double limits[][2] = {
        {-0.7, 0.4},   {0.2, 1.1},    {-2.1, -0.3},     {-3, 3},       {-1, 2.5},        {1.5, 9},
        {-kInf, 0.6},  {-0.6, kInf},  {-kInf, kInf},    {4, 8},        {-9, -4},         {0.3, 0.3},
        {0.3, 0.3001}, {-1e-7, 2e-7}, {2.2, 2.2000001}, {-1.2, -1.19}, {1.0 / 3, -1.25}, {0.5, -0.5},
    };
    for (const Formula& f : kFormulas) {
        const Kernel k = kernelOf(f.kind);
        const long double a = std::sqrt(f.a2);
        for (int m = 0; m < 3; ++m)
            for (const auto& l : limits) {
                // Limits are cut to the support first, because an infinite one would have no
                // midpoint in integral. [4, 8] becomes [a, a] and gives 0; reversed limits stay
                // reversed.
                const long double lo = std::fmax(std::fmin(l[0], a), -a), hi = std::fmax(std::fmin(l[1], a), -a);
                const double ref = static_cast<double>(integral(f, m, lo, hi));
                const double got = momentOf(k, m)(l[0], l[1]);
                // Scaling by the length keeps narrow rows strict: [0.3, 0.3001] gets an absolute
                // part of only 1e-19.
                EXPECT_NEAR(got, ref, 1e-15 * std::fabs(l[1] - l[0]) + 2e-14 * std::fabs(ref))
                    << f.name << " a" << m << " over [" << l[0] << ", " << l[1] << "]";
            }
    }
}
