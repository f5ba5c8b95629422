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
            kernelEstBoundPDFs(x, y, c, &p, false);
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
