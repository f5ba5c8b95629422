// The bounded case of engine_vs_r: an Exp(1) sample on the support [0, inf)
// with the local-linear correction, ravlo_kde's density (normalised),
// distribution function and quantiles on the fast engine ('Tolerance'
// 1e-12) and by the exact sums (0), beside R's density() of log(x) mapped
// back (the density divided by x; the distribution function by the
// trapezoid rule on R's grid, its quantiles by approx on that), each the
// least time of three runs on one thread. The differences are the largest
// of the engine's values from the exact sums' (absolute: the integral's
// tolerance is absolute) over the points asked. Then, unbounded, the
// quantiles alone, beside R's of density(x).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "bench/engine_vs_r_common.h"
#include "estimation/bandwidth.h"
#include "estimation/kde_job.h"

namespace {

// The function at y on [lb, inf) on the calling thread; its time.
double bounded(const std::vector<double>& x, double h, KdeFunction fn, const std::vector<double>& y, double tol,
               std::vector<double>* f, double lb = 0)
{
    return timedKde(x, h, fn, lb, y, tol, 1, f);
}

double largestDifference(const std::vector<double>& a, const std::vector<double>& b)
{
    double e = 0;
    for (size_t i = 0; i < a.size(); ++i)
        e = std::fmax(e, std::fabs(a[i] - b[i]));
    return e;
}

} // namespace

int boundedSection(const std::string& dir, bool quick)
{
    const uint32_t sizes[] = {100000u, 1000000u, 10000000u};
    const int reps = 3;
    std::printf("\n| Exp(1) on [0, inf) | n | pdf (1000 points) | cdf (1000) | icdf (100) | R log scale: pdf / cdf / "
                "icdf | engine / R | exact sums: pdf / cdf / icdf | largest |engine - exact|: pdf / cdf / icdf |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (uint32_t n : sizes) {
        if (quick && n > 100000)
            continue;
        std::mt19937_64 g(4242 + n);
        std::vector<double> x(n);
        for (double& v : x)
            v = -std::log1p(-std::generate_canonical<double, 53>(g));
        const double h = defaultBandwidth(x.data(), n);
        const double hi = *std::max_element(x.begin(), x.end());
        std::vector<double> y(1000), p(100);
        for (size_t i = 0; i < y.size(); ++i)
            y[i] = hi * (i + 0.5) / y.size();
        for (size_t i = 0; i < p.size(); ++i)
            p[i] = (i + 1) / (p.size() + 1.0);
        const std::string tag = dir + "/bounded_" + std::to_string(n);
        writeDoubles(tag + "_x.bin", x);
        writeDoubles(tag + "_y.bin", y);
        writeDoubles(tag + "_p.bin", p);
        const std::string cmd = "Rscript " RAVLO_SOURCE_DIR "/bench/engine_vs_r_bounded.R " + tag;
        std::fflush(stdout);
        if (std::system(cmd.c_str()) != 0) {
            std::fprintf(stderr, "R failed: %s\n", cmd.c_str());
            return 1;
        }
        FILE* rf = std::fopen((tag + "_r.txt").c_str(), "r");
        double rPdf, rCdf, rIcdf, rLine;
        if (rf == nullptr || std::fscanf(rf, "%lf %lf %lf %lf", &rPdf, &rCdf, &rIcdf, &rLine) != 4)
            return 1;
        std::fclose(rf);
        const KdeFunction fns[] = {KdePdf, KdeCdf, KdeIcdf};
        double t[3], tx[3], d[3];
        for (int k = 0; k < 3; ++k) {
            const std::vector<double>& at = fns[k] == KdeIcdf ? p : y;
            std::vector<double> fe, fx;
            t[k] = 1e30;
            for (int r = 0; r < reps; ++r)
                t[k] = std::fmin(t[k], bounded(x, h, fns[k], at, 1e-12, &fe));
            tx[k] = bounded(x, h, fns[k], at, 0, &fx);
            d[k] = largestDifference(fe, fx);
        }
        std::printf(
            "| | %u | %.3f | %.3f | %.3f | %.3f / %.3f / %.3f | %.2f / %.2f / %.2f | %.2f / %.2f / %.2f | %.1e / "
            "%.1e / %.1e |\n",
            n, t[0], t[1], t[2], rPdf, rCdf, rIcdf, t[0] / rPdf, t[1] / rCdf, t[2] / rIcdf, tx[0], tx[1], tx[2], d[0],
            d[1], d[2]);
        // Unbounded, the quantiles alone (the engine's distribution function
        // searched), beside R's of density(x).
        std::vector<double> qe, qx;
        double tq = 1e30;
        for (int r = 0; r < reps; ++r)
            tq = std::fmin(tq, bounded(x, h, KdeIcdf, p, 1e-12, &qe, -INFINITY));
        const double tqx = bounded(x, h, KdeIcdf, p, 0, &qx, -INFINITY);
        std::printf("| unbounded icdf (100) | %u | | | %.3f | R %.3f | %.2f | exact sums %.2f | %.1e |\n", n, tq, rLine,
                    tq / rLine, tqx, largestDifference(qe, qx));
        std::fflush(stdout);
    }
    return 0;
}
