// The corrected density and the bounded distribution function with the
// compact kernels: the window sums against the whole sums, the density
// against a local-linear computation with moments integrated numerically,
// and F against a tight quadrature.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common.h"
#include "estimation/compact_cdf.h"
#include "estimation/kernels.h"
#include "quadrature/adapt.h"
#include "random_sample.h"

namespace {

struct Case {
    const char* what;
    std::vector<double> x, w;
    double h, lb, ub;
};

// The sample of a case sorted, with its weights alongside.
struct Sorted {
    std::vector<double> x, w;
    KernelEstParam p;
};

Sorted sortedOf(const Case& c, KernelKind kind)
{
    Sorted s;
    std::vector<size_t> order(c.x.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return c.x[a] < c.x[b]; });
    double sum = 0;
    for (size_t i : order) {
        s.x.push_back(c.x[i]);
        if (!c.w.empty()) {
            s.w.push_back(c.w[i]);
            sum += c.w[i];
        }
    }
    const Kernel k = kernelOf(kind);
    s.p = KernelEstParam{
        s.x.data(), static_cast<uint32_t>(s.x.size()),
        c.h,        c.lb,
        c.ub,       k.pdf,
        k.a0,       k.a1,
        k.a2,       SampleWeights{c.w.empty() ? nullptr : s.w.data(), c.w.empty() ? s.x.size() : sum, 0}};
    return s;
}

const Case* cases()
{
    static std::vector<double> t, tw;
    if (t.empty()) {
        t = randomSample(300, 3, [](double u) { return -std::log(u); });
        for (size_t i = 0; i < t.size(); ++i)
            tw.push_back(i % 9 == 0 ? 0 : 0.5 + (i % 4));
    }
    static const Case all[] = {
        {"waiting times on [0 20]", t, {}, 0.3, 0, 20},
        {"waiting times, weighted, on [0 6]", t, tw, 0.3, 0, 6},
        {"a small sample on [0 1], a wide bandwidth", {0.1, 0.15, 0.5, 0.9, 0.95}, {}, 0.4, 0, 1},
    };
    return all;
}
const int kCases = 3;

// int t^m K(t) over [lo, hi] by the adaptive rule, split at the kernel's
// kinks.
double momentByQuadrature(const Kernel& k, int m, double lo, double hi)
{
    struct F {
        const Kernel* k;
        int m;
    } f = {&k, m};
    auto g = [](double t, void* d) {
        const F* f = static_cast<const F*>(d);
        return std::pow(t, f->m) * f->k->pdf(t);
    };
    const double a = k.reach;
    const double cuts[5] = {lo, -a, 0, a, hi};
    double s = 0, from = lo;
    for (int i = 1; i < 5; ++i) {
        const double to = std::fmin(hi, cuts[i]);
        if (to > from) {
            Adapt rule(1e-15);
            s += rule.integrate_lobatto(g, from, to, &f);
            from = to;
        }
    }
    return s;
}

} // namespace

// A plan of s with kernel k laid out (its interior, the weights' sums below
// each value formed in index order, its cuts), not yet integrated; the
// vectors it points into are its own, and s must outlive it.
struct LaidOut {
    CompactCdfPlan plan;
    std::vector<double> below, cuts, before;
    uint64_t counted; // the cut count of the storing call
};

void layOut(const Sorted& s, const Kernel& k, LaidOut* t)
{
    CompactCdfPlan& plan = t->plan;
    plan = {};
    plan.param = s.p;
    plan.reach = k.reach;
    plan.inside = k.inside;
    t->below.assign(s.x.size() + 1, 0.0);
    for (size_t i = 0; i < s.w.size(); ++i)
        t->below[i + 1] = t->below[i] + s.w[i];
    plan.sorted = SortedSample{s.x.data(), s.w.empty() ? nullptr : s.w.data(), t->below.data(),
                               static_cast<uint32_t>(s.x.size())};
    plan.kernel = k;
    compactCdfInterior(&s.p, k.reach, &plan.inLo, &plan.inHi);
    plan.nPieces = compactCdfCutCount(&s.p, k.reach, plan.inLo, plan.inHi, nullptr);
    t->cuts.assign(plan.nPieces + 1, 0.0);
    t->before.assign(plan.nPieces + 1, 0.0);
    t->counted = compactCdfCutCount(&s.p, k.reach, plan.inLo, plan.inHi, t->cuts.data());
    plan.cuts = t->cuts.data();
    plan.before = t->before.data();
}

TEST(CompactBoundDensity, WindowSumsAreTheWholeSumsAndTheLocalLinearFormula)
{
    for (KernelKind kind : {KernelBox, KernelTriangle, KernelEpanechnikov})
        for (int c = 0; c < kCases; ++c) {
            const Case& cs = cases()[c];
            Sorted s = sortedOf(cs, kind);
            const Kernel k = kernelOf(kind);
            std::vector<double> at = grid(cs.lb - 0.1, std::fmin(cs.ub, 8.0) + 0.1, cs.h / 5);
            for (size_t i = 0; i < s.x.size(); i += 7)
                at.insert(at.end(), {s.x[i] + k.reach * cs.h, s.x[i] - k.reach * cs.h, s.x[i]});
            at.insert(at.end(), {cs.lb, cs.ub, cs.lb + k.reach * cs.h, kNaN});
            double W = 0;
            for (size_t i = 0; i < s.x.size(); ++i)
                W += s.w.empty() ? 1 : s.w[i];
            for (double x : at) {
                const double f = compactBoundPDF(x, &s.p, k.reach);
                ASSERT_TRUE(sameBits(f, kernelEstBoundPDF(x, &s.p))) << cs.what << ", kernel " << kind << " at " << x;
                if (!(x >= cs.lb && x <= cs.ub))
                    continue;
                // The moments over the range of u = (x - X)/h for X in the bounds.
                const double lo = (x - cs.ub) / cs.h, hi = (x - cs.lb) / cs.h;
                const double a0 = momentByQuadrature(k, 0, lo, hi), a1 = momentByQuadrature(k, 1, lo, hi),
                             a2 = momentByQuadrature(k, 2, lo, hi);
                double sum = 0;
                for (size_t i = 0; i < s.x.size(); ++i) {
                    const double u = (x - s.x[i]) / cs.h;
                    sum += (s.w.empty() ? 1 : s.w[i]) * (a2 - a1 * u) * k.pdf(u) / (a0 * a2 - a1 * a1);
                }
                const double ref = std::max(0.0, sum / (W * cs.h));
                EXPECT_NEAR(f, ref, 1e-12 * (1 + ref)) << cs.what << ", kernel " << kind << " at " << x;
            }
        }
}

TEST(CompactBoundCdf, MatchesATightQuadratureOfTheDensity)
{
    for (KernelKind kind : {KernelBox, KernelTriangle, KernelEpanechnikov})
        for (int c = 0; c < kCases; ++c) {
            const Case& cs = cases()[c];
            Sorted s = sortedOf(cs, kind);
            const Kernel k = kernelOf(kind);
            LaidOut t;
            layOut(s, k, &t);
            CompactCdfPlan& plan = t.plan;
            const std::vector<double>& cuts = t.cuts;
            ASSERT_EQ(t.counted, plan.nPieces);
            ASSERT_TRUE(std::is_sorted(cuts.begin(), cuts.end()));
            plan.pieceTol = 1e-4 / static_cast<double>(plan.nPieces);
            ASSERT_TRUE(compactCdfIntegrate(&plan, nullptr, nullptr));
            EXPECT_FALSE(plan.missed);
            // The reference: the density over [lb, x] in steps of h/16, each
            // split where the density has a kink or a jump (every X -+ a h
            // and X, lb + a h, ub - a h), each part by the rule at 1e-14.
            std::vector<double> kinks = {cs.lb + k.reach * cs.h, cs.ub - k.reach * cs.h};
            for (double X : s.x)
                kinks.insert(kinks.end(), {X - k.reach * cs.h, X, X + k.reach * cs.h});
            std::sort(kinks.begin(), kinks.end());
            const double node[3] = {0, 0.5384693101056831, 0.9061798459386640};
            const double weight[3] = {0.5688888888888889, 0.4786286704993665, 0.2369268850561891};
            auto integral = [&](double a, double b) {
                double v = 0;
                for (auto it = std::upper_bound(kinks.begin(), kinks.end(), a); a < b; ++it) {
                    const double to = it != kinks.end() && *it < b ? *it : b;
                    const double c = (a + to) / 2, r = (to - a) / 2;
                    double part = weight[0] * kernelEstBoundPDF(c, &s.p);
                    for (int j = 1; j < 3; ++j)
                        part += weight[j] *
                                (kernelEstBoundPDF(c - r * node[j], &s.p) + kernelEstBoundPDF(c + r * node[j], &s.p));
                    v += part * r;
                    a = to;
                }
                return v;
            };
            double F = 0, from = cs.lb, worst = 0;
            const double step = cs.h / 16, top = std::fmin(cs.ub, 8.0);
            for (double x = cs.lb + step; x <= top + 1e-12; x += step) {
                F += integral(from, x);
                from = x;
                worst = std::fmax(worst, std::fabs(compactCdfAt(&plan, x) - F));
            }
            EXPECT_LT(worst, 1e-9) << cs.what << ", kernel " << kind;
            EXPECT_EQ(compactCdfAt(&plan, cs.lb), 0.0);
            EXPECT_EQ(compactCdfAt(&plan, kNaN), 0.0);
            EXPECT_EQ(compactCdfAt(&plan, cs.ub), t.before.back());
        }
}

// Across a gap that no value's support reaches, the density is +0 and one
// piece holds it: the cuts of two clusters 1e6 bandwidths apart number a
// few dozen, not millions (a heavy tail's gaps took minutes and gigabytes).
// F there is flat, and the first cluster's share of the whole sample's F is
// its own F times its share of the values (the correction's moments
// depend on the point alone).
TEST(CompactBoundCdf, AnEmptyGapIsOnePiece)
{
    const double h = 0.2;
    const Case whole = {"two clusters far apart", {0.1, 0.2, 0.5, 2e5, 2e5 + 0.3}, {}, h, 0, 3e5};
    const Case first = {"the first cluster", {0.1, 0.2, 0.5}, {}, h, 0, 3e5};
    for (KernelKind kind : {KernelBox, KernelTriangle, KernelEpanechnikov}) {
        const Kernel k = kernelOf(kind);
        double F[2][2];
        uint64_t pieces[2];
        for (int c = 0; c < 2; ++c) {
            Sorted s = sortedOf(c == 0 ? whole : first, kind);
            LaidOut t;
            layOut(s, k, &t);
            CompactCdfPlan& plan = t.plan;
            pieces[c] = plan.nPieces;
            ASSERT_LT(plan.nPieces, 100u) << "kernel " << kind;
            plan.pieceTol = 1e-12;
            ASSERT_TRUE(compactCdfIntegrate(&plan, nullptr, nullptr));
            EXPECT_FALSE(plan.missed);
            F[c][0] = compactCdfAt(&plan, 2);
            F[c][1] = compactCdfAt(&plan, 1e5);
        }
        // The gap of 1e6 bandwidths and the far cluster add at most the
        // cluster's own kinks (none where it lies in the interior), not
        // pieces one bandwidth wide.
        EXPECT_LE(pieces[0], pieces[1] + 6) << "kernel " << kind;
        EXPECT_EQ(F[0][0], F[0][1]) << "kernel " << kind;
        EXPECT_NEAR(F[0][0], 0.6 * F[1][0], 1e-11) << "kernel " << kind;
        EXPECT_NEAR(F[1][0], 1, 0.15) << "kernel " << kind; // the corrected mass, near 1
    }
}
