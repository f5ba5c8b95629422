// The fast engine beside the exact sums and R's density(), in one run, on
// the same data: for each sample (normal, Exp(1), lognormal, a mixture of
// two normals 30 standard deviations apart), size n and number of points
// m, each tool's time (the median of five runs, one thread unless said)
// and its largest relative error (absolute below the smallest normal
// double) against a long-double exact sum at 24 reference points drawn
// from the points asked (the reference at every point would take hours).
//
//   engine_vs_r DIR [quick | headline]
//
// quick: n = 1e5 only; headline: the normal sample at n = 1e7 with 1e4
// points, and the four samples at n = 1e6 with 1e6 points; otherwise n =
// 1e5, 1e6, 1e7 with 1e4 points, n = 1e6 with 1e6 and n = 1e7 with 100.
// The column of threads is RAVLO_THREADS' (bench/engine_vs_r.sh: auto).
//
// writes each sample, its points and its reference points as raw doubles
// into DIR, runs `Rscript bench/engine_vs_r.R DIR` (R's density() with the
// same bandwidth, 512 points and linear interpolation by approx, and a
// grid of 1e4), reads R's times and values back, and prints the table.
// The engine and the exact sums are ravlo_kde's own core job (kde_job.h)
// with 'Tolerance' 1e-8, 1e-12 and 0; the exact sums' time at the largest
// sizes is that of a share of the points, scaled (marked ~).
#include <algorithm>
#include <cfloat>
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

// The density at y, the given tolerance, on `threads` workers; its time.
double estimate(const std::vector<double>& x, double h, const std::vector<double>& y, double tol, int threads,
                std::vector<double>* f)
{
    return timedKde(x, h, KdePdf, -INFINITY, y, tol, threads, f);
}

// The exact density in long double, the sum compensated.
long double exactDensity(const std::vector<double>& x, double h, double y)
{
    long double s = 0, c = 0;
    for (double v : x) {
        const long double u = (static_cast<long double>(y) - v) / h;
        const long double t = expl(-u * u / 2), a = s + t, z = a - s;
        c += (s - (a - z)) + (t - z);
        s = a;
    }
    return (s + c) / (x.size() * h * 2.506628274631000502415765284811045253L);
}

struct Case {
    std::string name;
    uint32_t n, m;
};

std::vector<double> sample(const std::string& name, uint32_t n)
{
    std::mt19937_64 g(12345 + n);
    std::normal_distribution<double> z;
    std::vector<double> x(n);
    for (uint32_t i = 0; i < n; ++i) {
        const double v = z(g);
        x[i] = name == "normal"      ? v
               : name == "exp"       ? -std::log1p(-std::generate_canonical<double, 53>(g))
               : name == "lognormal" ? std::exp(v)
                                     : v + (i & 1) * 30;
    }
    return x;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

} // namespace

// The bounded case (bench/engine_vs_r_bounded.cpp).
int boundedSection(const std::string& dir, bool quick);

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: engine_vs_r DIR [quick]\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string mode = argc > 2 ? argv[2] : "";
    const bool quick = mode == "quick", headline = mode == "headline";
    if (argc > 2 && std::string(argv[argc - 1]) == "bounded")
        return boundedSection(dir, quick);
    std::vector<Case> cases;
    const char* names[] = {"normal", "exp", "lognormal", "mixture"};
    if (headline)
        cases.push_back({"normal", 10000000, 10000});
    for (const char* s : names)
        for (uint32_t n : {100000u, 1000000u, 10000000u})
            if (!headline && (!quick || n <= 100000))
                cases.push_back({s, n, 10000});
    if (!quick) {
        for (const char* s : names)
            cases.push_back({s, 1000000, 1000000});
        if (!headline)
            cases.push_back({"normal", 10000000, 100});
    }
    const int reps = 5, refPoints = 24;
    // The data and points for R, and the references.
    std::vector<std::vector<double>> xs, ys, refY;
    std::vector<std::vector<long double>> refV;
    std::vector<double> hs;
    FILE* list = std::fopen((dir + "/cases.txt").c_str(), "w");
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        std::vector<double> x = sample(c.name, c.n);
        const double h = defaultBandwidth(x.data(), c.n);
        const double lo = *std::min_element(x.begin(), x.end()) - 3 * h;
        const double hi = *std::max_element(x.begin(), x.end()) + 3 * h;
        std::vector<double> y(c.m);
        std::mt19937_64 g(777 + k);
        for (double& v : y)
            v = lo + (hi - lo) * std::generate_canonical<double, 53>(g);
        std::vector<double> ry(y.begin(), y.begin() + std::min<size_t>(refPoints, y.size()));
        std::vector<long double> rv;
        for (double v : ry)
            rv.push_back(exactDensity(x, h, v));
        const std::string tag = dir + "/" + std::to_string(k);
        writeDoubles(tag + "_x.bin", x);
        writeDoubles(tag + "_y.bin", y);
        writeDoubles(tag + "_ref.bin", ry);
        std::fprintf(list, "%zu %.17g %.17g %.17g\n", k, h, lo, hi);
        xs.push_back(std::move(x));
        ys.push_back(std::move(y));
        refY.push_back(std::move(ry));
        refV.push_back(std::move(rv));
        hs.push_back(h);
    }
    std::fclose(list);
    const std::string cmd = "Rscript " RAVLO_SOURCE_DIR "/bench/engine_vs_r.R " + dir;
    std::fflush(stdout);
    if (std::system(cmd.c_str()) != 0) {
        std::fprintf(stderr, "R failed: %s\n", cmd.c_str());
        return 1;
    }
    const int threads = requestedThreads();
    std::printf(
        "| sample | n | m | engine 1e-8 | engine 1e-12 | engine 1e-8, %d threads | exact sums | R 512 + approx | "
        "R grid 1e4 | engine / R 512: 1e-8, 1e-12, threads | rel. error: engine 1e-8 / 1e-12 / exact / R 512 / R 1e4 "
        "|\n",
        threads);
    std::printf("|---|---|---|---|---|---|---|---|---|---|---|\n");
    for (size_t k = 0; k < cases.size(); ++k) {
        const Case& c = cases[k];
        const std::vector<double>& x = xs[k];
        const double h = hs[k];
        auto worst = [&](const std::vector<double>& at) {
            double e = 0;
            for (size_t i = 0; i < refY[k].size(); ++i) {
                const long double r = refV[k][i];
                // Relative, and absolute below the smallest normal double,
                // as the engine's bound is stated.
                e = std::fmax(e, static_cast<double>(fabsl(at[i] - r) / (r > DBL_MIN ? r : DBL_MIN)));
            }
            return e;
        };
        std::vector<double> f, fr, t8, t12, tt;
        double eE8 = 0, eE12 = 0;
        for (int r = 0; r < reps; ++r) {
            t8.push_back(estimate(x, h, ys[k], 1e-8, 1, &f));
            t12.push_back(estimate(x, h, ys[k], 1e-12, 1, &f));
            if (threads > 1)
                tt.push_back(estimate(x, h, ys[k], 1e-8, threads, &f));
        }
        const double tE8 = median(t8), tE12 = median(t12), tT = threads > 1 ? median(tt) : 0;
        estimate(x, h, refY[k], 1e-8, 1, &fr);
        eE8 = worst(fr);
        estimate(x, h, refY[k], 1e-12, 1, &fr);
        eE12 = worst(fr);
        // The exact sums: all points where n m <= 2e9, else a share, scaled.
        const double budget = 2e9;
        const size_t share = std::min<size_t>(ys[k].size(), std::max<size_t>(1, budget / c.n));
        std::vector<double> part(ys[k].begin(), ys[k].begin() + share);
        std::vector<double> tx;
        for (int r = 0; r < (share < ys[k].size() ? 1 : 3); ++r)
            tx.push_back(estimate(x, h, part, 0, 1, &f));
        const double tX = median(tx) * static_cast<double>(ys[k].size()) / share;
        estimate(x, h, refY[k], 0, 1, &fr);
        const double eX = worst(fr);
        // R's times and values at the reference points.
        FILE* rf = std::fopen((dir + "/" + std::to_string(k) + "_r.txt").c_str(), "r");
        double tR512, tR1e4;
        std::vector<double> r512(refY[k].size()), r1e4(refY[k].size());
        if (rf == nullptr || std::fscanf(rf, "%lf %lf", &tR512, &tR1e4) != 2)
            return 1;
        for (size_t i = 0; i < refY[k].size(); ++i)
            if (std::fscanf(rf, "%lf %lf", &r512[i], &r1e4[i]) != 2)
                return 1;
        std::fclose(rf);
        char threaded[32] = "-", ratioT[32] = "-";
        if (threads > 1) {
            std::snprintf(threaded, sizeof threaded, "%.3f", tT);
            std::snprintf(ratioT, sizeof ratioT, "%.2f", tT / tR512);
        }
        std::printf("| %s | %u | %u | %.3f | %.3f | %s | %s%.3g | %.3f | %.3f | %.2f, %.2f, %s | %.1e / %.1e / %.1e / "
                    "%.1e / %.1e |\n",
                    c.name.c_str(), c.n, c.m, tE8, tE12, threaded, share < ys[k].size() ? "~" : "", tX, tR512, tR1e4,
                    tE8 / tR512, tE12 / tR512, ratioT, eE8, eE12, eX, worst(r512), worst(r1e4));
        std::fflush(stdout);
    }
    return headline ? 0 : boundedSection(dir, quick);
}
