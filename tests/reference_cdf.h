// A tight reference for the bounded distribution function, independent of
// the module's integrator and of its pieces: the density as the bounded
// density path sums it (in index order) integrated from lb over panels of
// half a bandwidth by 10- and 20-point Gauss-Legendre rules, a panel halved
// until the two agree to 1e-14; each panel once, on all cores.
#pragma once

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

#include "estimation/bound_pdf.h"

// Gauss-Legendre nodes and weights on [-1, 1], by Newton's method on the
// Legendre recurrence (Golub-Welsch would do as well; 10 and 20 points need
// nothing more).
struct Legendre {
    std::vector<double> x, w;
    explicit Legendre(int n)
    {
        for (int i = 0; i < n; ++i) {
            double z = std::cos(M_PI * (i + 0.75) / (n + 0.5));
            double dp = 0;
            for (int it = 0; it < 100; ++it) {
                double p0 = 1, p1 = z;
                for (int k = 2; k <= n; ++k) {
                    const double p2 = ((2 * k - 1) * z * p1 - (k - 1) * p0) / k;
                    p0 = p1;
                    p1 = p2;
                }
                dp = n * (z * p1 - p0) / (z * z - 1);
                const double dz = p1 / dp;
                z -= dz;
                if (std::fabs(dz) < 1e-17)
                    break;
            }
            x.push_back(z);
            w.push_back(2 / ((1 - z * z) * dp * dp));
        }
    }
};

inline const Legendre kG10(10), kG20(20);

struct Density {
    KernelEstParam p;
    double rule(const Legendre& g, double a, double b) const
    {
        const double m = (a + b) / 2, r = (b - a) / 2;
        double s = 0;
        for (size_t k = 0; k < g.x.size(); k += kBoundBatch) {
            double x[kBoundBatch], y[kBoundBatch];
            const int c = static_cast<int>(std::min<size_t>(kBoundBatch, g.x.size() - k));
            for (int j = 0; j < c; ++j)
                x[j] = m + r * g.x[k + j];
            const KernelEstSupport unknown = {false, 0, 0}; // every term formed
            kernelEstBoundPDFs(x, y, c, &p, &unknown);
            for (int j = 0; j < c; ++j)
                s += g.w[k + j] * y[j];
        }
        return r * s;
    }
    double integral(double a, double b, int depth = 0) const
    {
        if (!(a < b))
            return 0;
        const double v10 = rule(kG10, a, b), v20 = rule(kG20, a, b);
        if (std::fabs(v10 - v20) <= 1e-14 || depth > 30)
            return v20;
        const double m = (a + b) / 2;
        return integral(a, m, depth + 1) + integral(m, b, depth + 1);
    }
};

// The integral of the density of the record p over [a, b] to a relative
// 1e-13: panels of half a bandwidth, each by the 10- and 20-point rules,
// halved until they agree to 1e-13 of the 20-point value (the rounding of
// the density's sums alone leaves them some 1e-14 apart; panels below
// 1e-305, which a tail in the normal range does not feel, as they come), in
// long double, summed from b down to a so that
// the far, small panels come first. Independent of the module's Lobatto
// rule; for the tails, where an absolute 1e-14 says nothing.
inline long double referenceTailIntegral(const KernelEstParam& p, double a, double b)
{
    struct Relative {
        Density f;
        // floor: 1e-15 of the whole panel's value, below which the
        // rounding of the density's sums (near a point where it is clipped
        // to 0, a difference of terms far larger than itself) is all the
        // two rules can still disagree by.
        long double at(double lo, double hi, int depth, double floor) const
        {
            if (!(lo < hi))
                return 0;
            const double v10 = f.rule(kG10, lo, hi), v20 = f.rule(kG20, lo, hi);
            if (depth == 0)
                floor = 1e-15 * std::fabs(v20);
            if (std::fabs(v10 - v20) <= std::fmax(1e-13 * std::fabs(v20), floor) || std::fabs(v20) < 1e-305 ||
                depth > 30)
                return v20;
            const double m = lo + (hi - lo) / 2;
            return at(m, hi, depth + 1, floor) + at(lo, m, depth + 1, floor);
        }
    } r = {{p}};
    const double panel = std::fabs(p.h) / 2;
    long double s = 0;
    for (double hi = b; hi > a;) {
        const double lo = std::fmax(a, hi - panel);
        s += r.at(lo, hi, 0, 0);
        hi = lo;
    }
    return s;
}

// The reference at every point of xs, for the record p (lb < ub, the
// density 0 beyond top): the sum of the whole panels below it and the
// partial panel up to it.
inline std::vector<double> referenceCdf(const KernelEstParam& p, const std::vector<double>& xs, double top)
{
    const Density f = {p};
    const double panel = std::fabs(p.h) / 2;
    const size_t nPanels = static_cast<size_t>(std::ceil((top - p.lb) / panel));
    std::vector<double> value(nPanels);
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (size_t k = t; k < nPanels; k += threads)
                value[k] = f.integral(p.lb + k * panel, std::min(top, p.lb + (k + 1) * panel));
        });
    for (auto& th : pool)
        th.join();
    std::vector<double> before(nPanels + 1, 0);
    for (size_t k = 0; k < nPanels; ++k)
        before[k + 1] = before[k] + value[k];
    std::vector<double> ref(xs.size());
    pool.clear();
    for (unsigned t = 0; t < threads; ++t)
        pool.emplace_back([&, t] {
            for (size_t i = t; i < xs.size(); i += threads) {
                const double x = xs[i];
                if (!(x > p.lb)) {
                    ref[i] = 0;
                } else if (!(x < p.ub)) {
                    ref[i] = 1;
                } else {
                    const double xx = std::min(x, top);
                    const size_t k = std::min(nPanels - 1, static_cast<size_t>((xx - p.lb) / panel));
                    ref[i] = before[k] + f.integral(p.lb + k * panel, xx);
                }
            }
        });
    for (auto& th : pool)
        th.join();
    return ref;
}

// Where the density of p, positive at from, first falls to 0 above it and
// below ub: the first zero of a 20000-point grid over [from, ub], then the
// double by bisection; ub where the grid finds none.
inline double densityEnd(const KernelEstParam& p, double from)
{
    const KernelEstSupport unknown = {false, 0, 0};
    auto density = [&](double x) {
        double y;
        kernelEstBoundPDFs(&x, &y, 1, &p, &unknown);
        return y;
    };
    double lo = from, hi = p.ub;
    for (int k = 1; k <= 20000; ++k) {
        const double x = from + (p.ub - from) * k / 20000.0;
        if (density(x) == 0) {
            hi = x;
            break;
        }
        lo = x;
    }
    if (!(hi < p.ub))
        return p.ub;
    while (std::nextafter(lo, hi) < hi) {
        const double mid = lo + (hi - lo) / 2;
        (density(mid) > 0 ? lo : hi) = mid;
    }
    return hi;
}
