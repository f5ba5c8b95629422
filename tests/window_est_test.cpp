// The compact kernels' window sums against the sums over the whole sorted
// sample, bit for bit, and against the kernels' formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common.h"
#include "estimation/kernel_est.h"
#include "estimation/window_est.h"

namespace {

// Checks window sums over compact kernels in two steps. Each test sorts a sample with sortedOf and
// takes its evaluation points from pointsFor, chosen by bandwidth and kernel reach. The first test
// compares windowed sums with whole sums over the same arrays, then with formulaSum; the second
// checks the index range that such sums rest on. The member s points into the vectors beside it,
// so it is valid only while they live unchanged, and a copied struct would still point into its
// source.
struct Sorted {
    std::vector<double> x, w, below;
    SortedSample s;
    double mass;
};

// The sample sorted (weights by value, then by weight), with the sums of the
// weights below each value; w empty: unweighted.
Sorted sortedOf(std::vector<double> x, std::vector<double> w)
{
    Sorted r;
    std::vector<size_t> order(x.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](size_t a, size_t b) { return x[a] < x[b] || (x[a] == x[b] && !w.empty() && w[a] < w[b]); });
    for (size_t i : order) {
        r.x.push_back(x[i]);
        if (!w.empty())
            r.w.push_back(w[i]);
    }
    // One entry more than there are weights: below[i] is the weight before value i and the last
    // entry is the total. Sorted weights 5, 1, 3 give 0, 5, 6, 9.
    r.below.push_back(0);
    for (double v : r.w)
        r.below.push_back(r.below.back() + v);
    // Pointers are taken only after the last push_back, which could reallocate; moving the vectors
    // out on return keeps their buffers.
    r.s = SortedSample{r.x.data(), r.w.empty() ? nullptr : r.w.data(), r.w.empty() ? nullptr : r.below.data(),
                       static_cast<uint32_t>(r.x.size())};
    r.mass = r.w.empty() ? static_cast<double>(r.x.size()) : r.below.back();
    return r;
}

// Points on a grid over the sample and beyond, at the very edges of every
// tenth value's window (x = X -+ reach h and the doubles beside them), and
// the special values.
std::vector<double> pointsFor(const Sorted& d, double h, double reach)
{
    const double from = d.x.front() - 3 * h, to = d.x.back() + 3 * h;
    // The second bound on the step holds the grid to about 200 steps when h is tiny against the
    // sample's range.
    std::vector<double> x = grid(from, to, std::max(h / 7, (to - from) / 200));
    for (size_t i = 0; i < d.x.size(); i += 10)
        for (double side : {-1.0, 1.0}) {
            const double edge = d.x[i] + side * reach * h;
            x.insert(x.end(), {edge, std::nextafter(edge, -kInf), std::nextafter(edge, kInf)});
        }
    x.insert(x.end(), {kNaN, kInf, -kInf, d.x.front(), d.x.back(), 1e300});
    return x;
}

// The sum written from the kernels' formulas (a box, a triangle, a parabola
// of unit variance), in the sample's sorted order.
double formulaSum(double x, const Sorted& d, double h, KernelKind kind, bool cdf)
{
    double s = 0;
    for (size_t i = 0; i < d.x.size(); ++i) {
        const double u = (x - d.x[i]) / h;
        double v;
        if (kind == KernelBox) {
            // A box on [-a, a] has variance a^2 / 3, hence sqrt(3); the triangle's a^2 / 6 and the
            // parabola's a^2 / 5 give the other two.
            const double a = std::sqrt(3.0);
            v = cdf ? std::min(1.0, std::max(0.0, (u + a) / (2 * a))) : (std::fabs(u) <= a ? 1 / (2 * a) : 0);
        } else if (kind == KernelTriangle) {
            const double a = std::sqrt(6.0), t = std::min(1.0, std::fabs(u) / a);
            // With t capped at 1 the tails come out as 0 and 1. At u = -a/2, t = 1/2 gives 1/8,
            // and at u = a/2 it gives 7/8.
            v = cdf ? (u < 0 ? (1 - t) * (1 - t) / 2 : 1 - (1 - t) * (1 - t) / 2) : (1 - t) / a;
        } else {
            const double a = std::sqrt(5.0), t = std::min(1.0, std::max(-1.0, u / a));
            v = cdf ? 0.5 + 0.75 * t - 0.25 * t * t * t : 3 / (4 * a) * (1 - t * t);
        }
        s += (d.w.empty() ? 1 : d.w[i]) * v;
    }
    // The density is per unit of x while v is per unit of u, hence the extra h.
    return cdf ? s / d.mass : s / (d.mass * h);
}

} // namespace

TEST(WindowEstimates, EqualTheWholeSumsBitForBitAndTheFormulas)
{
    std::vector<double> normal = normalSample(400, 2, 1.5);
    // Ties: the values to a coarse grid, so that many share their value.
    std::vector<double> coarse = normalSample(300, -1, 3);
    for (double& v : coarse)
        v = std::round(v * 4) / 4;
    std::vector<double> w(coarse.size());
    // Multiples of 1/8 from 0.25 to 1.75, besides the zeros, so their partial sums are exact in
    // double.
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = i % 7 == 0 ? 0 : 0.25 + (i % 5) * 0.375;
    struct Row {
        const char* what;
        Sorted d;
        double h;
    } rows[] = {
        {"normal sample", sortedOf(normal, {}), 0.3},
        {"wide bandwidth", sortedOf(normal, {}), 40},
        {"narrow bandwidth", sortedOf(normal, {}), 1e-4},
        {"ties, unweighted", sortedOf(coarse, {}), 0.25},
        {"ties, weights with zeros", sortedOf(coarse, w), 0.25},
        {"one value", sortedOf({1.5}, {}), 0.5},
    };
    for (const Row& r : rows)
        for (KernelKind kind : {KernelBox, KernelTriangle, KernelEpanechnikov}) {
            const Kernel k = kernelOf(kind);
            const SampleWeights sw = {r.d.s.w, r.d.mass, 0};
            for (double x : pointsFor(r.d, r.h, k.reach)) {
                const double pdf = windowEstPDF(x, &r.d.s, r.d.mass, r.h, &k);
                const double cdf = windowEstCDF(x, &r.d.s, r.d.mass, r.h, &k);
                // Same sorted order and same mass as the windowed call, since another order of
                // addition could round differently.
                const double pdfAll = kernelEstPDF(x, r.d.s.x, r.d.s.n, r.h, k.pdf, &sw);
                const double cdfAll = kernelEstCDF(x, r.d.s.x, r.d.s.n, r.h, k.cdf, &sw);
                ASSERT_TRUE(sameBits(pdf, pdfAll)) << r.what << ", kernel " << kind << ", x = " << x;
                ASSERT_TRUE(sameBits(cdf, cdfAll)) << r.what << ", kernel " << kind << ", x = " << x;
                // The formulas' comparisons and clamps would turn NaN into an ordinary number, so
                // only the bitwise checks apply to it.
                if (std::isnan(x))
                    continue;
                const double fPdf = formulaSum(x, r.d, r.h, kind, false);
                const double fCdf = formulaSum(x, r.d, r.h, kind, true);
                // A relative tolerance: where the formula gives 0, the sum must be exactly 0.
                EXPECT_NEAR(pdf, fPdf, 1e-13 * fPdf) << r.what << ", kernel " << kind << ", x = " << x;
                EXPECT_NEAR(cdf, fCdf, 1e-14) << r.what << ", kernel " << kind << ", x = " << x;
            }
        }
}

TEST(WindowEstimates, TheWindowHoldsExactlyTheTermsThatAreNeitherZeroNorOne)
{
    const Sorted d = sortedOf(normalSample(200, 0, 1), {});
    for (KernelKind kind : {KernelBox, KernelTriangle, KernelEpanechnikov}) {
        const Kernel k = kernelOf(kind);
        for (double h : {0.05, 0.7})
            for (double x : pointsFor(d, h, k.reach)) {
                if (std::isnan(x))
                    continue;
                uint32_t first, end;
                kernelWindow(x, &d.s, h, k.reach, &first, &end);
                for (uint32_t i = 0; i < d.s.n; ++i) {
                    const double u = (x - d.x[i]) / h;
                    const bool inside = i >= first && i < end;
                    // Tested on the rounded quotient, because beside an edge comparing u with
                    // reach could decide differently.
                    const double t = u / k.reach;
                    ASSERT_EQ(inside, t >= -1 && t <= 1) << "kernel " << kind << ", x = " << x << ", i = " << i;
                    if (!inside) {
                        ASSERT_TRUE(sameBits(k.pdf(u), 0.0));
                        // Values ascend, so those before first lie wholly below x and count in
                        // full, and those from end on add nothing.
                        ASSERT_EQ(k.cdf(u), i < first ? 1.0 : 0.0);
                    }
                }
            }
    }
}
