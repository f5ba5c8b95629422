// How far the bounded distribution function is from a tight reference
// integral of the same corrected density, on random samples: a grid of
// sample values has no noise on the scale of a bandwidth and hides the
// faults an adaptive rule makes on real data.
//
// For each case (a distribution with its bounds, a sample size, the default
// bandwidth or a fifth of it) it prints the largest and the median absolute
// error over random points in the bounds (1000, or 200 at n = 1e6, where
// the reference takes minutes), the bounds themselves and one ulp
// beside them, and the largest drop between neighbours on a fine grid below
// ub (the function cannot go down there: its density is clipped at 0).
//
// The reference (tests/reference_cdf.h) is independent of the module's
// integrator.
//
// Run: build/accuracy [largest n, default 1e6] [smallest n, default 100]
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "common.h"
#include "estimation/bandwidth.h"
#include "estimation/bounds.h"
#include "job.h"
#include "reference_cdf.h"

namespace {

struct Case {
    const char* name;
    double lb, ub;
    // One draw from the distribution, from a uniform u in (0, 1).
    double (*draw)(double u, std::mt19937_64& g);
};

double probit(double p)
{
    double z = 0;
    for (int k = 0; k < 80; ++k)
        z -= (gaussCdf(z) - p) / gaussPdf(z);
    return z;
}

std::uniform_real_distribution<double> unit(0, 1);

const Case kCases[] = {
    {"uniform(0,1), [0 1]", 0, 1, [](double u, std::mt19937_64&) { return u; }},
    {"normal(2,0.5), [0 inf]", 0, INFINITY, [](double u, std::mt19937_64&) { return 2 + 0.5 * probit(u); }},
    {"half-normal, [0 inf]", 0, INFINITY, [](double u, std::mt19937_64&) { return std::fabs(probit(u)); }},
    {"exponential(1), [0 inf]", 0, INFINITY, [](double u, std::mt19937_64&) { return -std::log(u); }},
    {"beta(2,5), [0 1]", 0, 1,
     [](double, std::mt19937_64& g) {
         // The second order statistic of six uniforms is beta(2, 5).
         double v[6];
         for (double& x : v)
             x = unit(g);
         std::sort(v, v + 6);
         return v[1];
     }},
    {"weibull(1.5), [0 inf]", 0, INFINITY, [](double u, std::mt19937_64&) { return std::pow(-std::log(u), 1 / 1.5); }},
    {"truncated normal on [-1 2]", -1, 2,
     [](double, std::mt19937_64& g) {
         for (;;) {
             const double z = probit(unit(g));
             if (z >= -1 && z <= 2)
                 return z;
         }
     }},
    {"three clusters, [-1 12]", -1, 12,
     [](double u, std::mt19937_64& g) {
         const double c[3] = {0, 3, 10};
         return c[static_cast<int>(u * 3) % 3] + 0.05 * probit(unit(g));
     }},
};

void measure(const Case& c, int n, double shrink, std::mt19937_64& g, double* worst)
{
    std::vector<double> d(n);
    for (double& v : d) {
        double u;
        do
            u = unit(g);
        while (!(u > 0 && u < 1));
        v = c.draw(u, g);
    }
    const double h = defaultBandwidth(d.data(), n) / shrink;
    double lb, ub;
    supportBounds(c.lb, c.ub, &lb, &ub);
    const double dMax = *std::max_element(d.begin(), d.end());
    const double top = std::min(ub, dMax + 40 * h);
    // Random points over the bounds (and a little beyond), the bounds and
    // one ulp beside each.
    std::vector<double> xs;
    const double lo = lb - 0.05 * (top - lb), hi = top + 0.05 * (top - lb);
    for (int i = 0; i < (n < 1000000 ? 1000 : 200); ++i)
        xs.push_back(lo + (hi - lo) * unit(g));
    for (double b : {lb, ub})
        for (double x : {std::nextafter(b, -INFINITY), b, std::nextafter(b, INFINITY)})
            xs.push_back(x);

    JobRun run;
    run.run(boundedRequest(xs, d, h, c.lb, c.ub));
    std::vector<double> ref = referenceCdf(run.job.param, xs, top);
    std::vector<double> err;
    for (size_t i = 0; i < xs.size(); ++i)
        err.push_back(std::fabs(run.out[i] - ref[i]));
    std::sort(err.begin(), err.end());

    // Monotonicity on a fine grid over the part of the bounds with mass,
    // short of ub (where the value steps to 1 whatever the integral reached).
    std::vector<double> fine;
    const double a = std::max(lb, *std::min_element(d.begin(), d.end()) - 10 * h);
    for (int i = 0; i <= 20000; ++i) {
        const double x = a + (top - a) * i / 20000.0;
        if (x < ub)
            fine.push_back(x);
    }
    JobRun grid;
    grid.run(boundedRequest(fine, d, h, c.lb, c.ub));
    double drop = 0;
    for (size_t i = 1; i < fine.size(); ++i)
        drop = std::max(drop, grid.out[i - 1] - grid.out[i]);

    std::printf("%-28s n = %7d, h %s: largest error %.1e, median %.1e, largest drop %.1e, %llu pieces%s\n", c.name, n,
                shrink == 1 ? "default " : "default/5", err.back(), err[err.size() / 2], drop,
                static_cast<unsigned long long>(run.job.cdf.nPieces),
                run.outcome != EstimateDone ? " (call failed)" : "");
    std::fflush(stdout);
    *worst = std::max(*worst, err.back());
}

} // namespace

int main(int argc, char** argv)
{
    const int largest = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int smallest = argc > 2 ? std::atoi(argv[2]) : 100;
    std::mt19937_64 g(20261223);
    double worst = 0;
    for (const Case& c : kCases)
        for (int n = smallest; n <= largest; n *= 10)
            for (double shrink : {1.0, 5.0})
                measure(c, n, shrink, g, &worst);
    std::printf("largest error over every case: %.1e\n", worst);
}
