// How far the bounded distribution function is from a tight reference
// integral of the same corrected density, on random samples: a grid of
// sample values has no noise on the scale of a bandwidth and hides the
// faults an adaptive rule makes on real data.
//
// For each case (a distribution with its bounds, a sample size, a fifth of
// the default bandwidth, the default, or ten times it) it prints the largest
// and the median absolute error over random points in the bounds (1000, or
// 200 at n = 1e6, where the reference takes minutes), the bounds themselves
// and one ulp beside them; the largest error of F / M, normalised by the
// mass M of each (what 'Normalize' gives); and the largest drop between
// neighbours on a fine grid below ub (the function cannot go down there: its
// density is clipped at 0).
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
#include "estimation/quantile.h"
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
    // Heavy tails: Pareto(1.5) on [1 inf] and a lognormal(0, 1.5).
    {"pareto(1.5), [1 inf]", 1, INFINITY, [](double u, std::mt19937_64&) { return std::pow(u, -1 / 1.5); }},
    {"lognormal(0,1.5), [0 inf]", 0, INFINITY, [](double u, std::mt19937_64&) { return std::exp(1.5 * probit(u)); }},
    // Ties: exponential waiting times recorded to a tenth.
    {"exponential to 0.1, [0 inf]", 0, INFINITY,
     [](double u, std::mt19937_64&) { return std::floor(-10 * std::log(u)) / 10; }},
    // Piled at a bound: beta(0.3, 1) (u^(1/0.3)), most of its mass within
    // a bandwidth of 0, and a sample a third of which sits at 0 itself.
    {"beta(0.3,1), [0 1]", 0, 1, [](double u, std::mt19937_64&) { return std::pow(u, 1 / 0.3); }},
    {"a third at 0, [0 inf]", 0, INFINITY,
     [](double u, std::mt19937_64&) { return u < 1.0 / 3 ? 0.0 : -std::log((u - 1.0 / 3) * 1.5); }},
};

// The bandwidths each case is measured at, as factors of the default.
const double kBandwidthFactors[] = {0.2, 1, 10};

struct Worst {
    double error = 0, normalised = 0;
    const char* where = "";
    int n = 0;
    double factor = 0;
};

void measure(const Case& c, int n, double factor, std::mt19937_64& g, Worst* worst)
{
    std::vector<double> d(n);
    for (double& v : d) {
        double u;
        do
            u = unit(g);
        while (!(u > 0 && u < 1));
        v = c.draw(u, g);
    }
    const double h = defaultBandwidth(d.data(), n) * factor;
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
    run.run(Request(xs, d).bandwidth(h).bounds(c.lb, c.ub).distribution());
    // The mass M of the density over the bounds (what 'Normalize' divides
    // by), the reference's just below top, where F has not stepped to 1.
    xs.push_back(std::nextafter(top, -INFINITY));
    std::vector<double> ref = referenceCdf(run.job.param, xs, top);
    const double massRef = ref.back();
    xs.pop_back();
    ref.pop_back();
    const double mass = estimateMass(&run.job);
    std::vector<double> err;
    double normalised = 0;
    for (size_t i = 0; i < xs.size(); ++i) {
        err.push_back(std::fabs(run.out[i] - ref[i]));
        if (xs[i] > lb && xs[i] < ub)
            normalised = std::max(normalised, std::fabs(run.out[i] / mass - ref[i] / massRef));
    }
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
    grid.run(Request(fine, d).bandwidth(h).bounds(c.lb, c.ub).distribution());
    double drop = 0;
    for (size_t i = 1; i < fine.size(); ++i)
        drop = std::max(drop, grid.out[i - 1] - grid.out[i]);

    std::printf("%-28s n = %7d, h x %-4g: largest error %.1e, median %.1e, normalised %.1e, largest drop %.1e, "
                "%llu pieces%s\n",
                c.name, n, factor, err.back(), err[err.size() / 2], normalised, drop,
                static_cast<unsigned long long>(run.job.cdf.nPieces),
                run.outcome != EstimateDone ? " (call failed)" : "");
    std::fflush(stdout);
    if (err.back() > worst->error) {
        worst->error = err.back();
        worst->where = c.name;
        worst->n = n;
        worst->factor = factor;
    }
    worst->normalised = std::max(worst->normalised, normalised);
}

} // namespace

int main(int argc, char** argv)
{
    const int largest = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int smallest = argc > 2 ? std::atoi(argv[2]) : 100;
    std::mt19937_64 g(20261223);
    Worst worst;
    for (const Case& c : kCases)
        for (int n = smallest; n <= largest; n *= 10)
            for (double factor : kBandwidthFactors)
                measure(c, n, factor, g, &worst);
    std::printf("largest error over every case: %.1e (%s, n = %d, h x %g); normalised: %.1e\n", worst.error,
                worst.where, worst.n, worst.factor, worst.normalised);
}
