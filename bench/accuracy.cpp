// How far the bounded distribution function the module returns is from a
// tight reference integral of the same corrected density: the integrator's
// tolerance of 1e-4 is its stopping rule, not a bound on the error. Prints
// the largest and the median error over the points of the fourth worked
// example's layout (a uniform sample on [0.5, 2.5], bounds [0.5, 2.5]), and
// of a normal sample with bounds [0, inf], for n = 1e3, 1e4, 1e5.
// Run: build/accuracy
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "common.h"
#include "estimation/bandwidth.h"
#include "estimation/bound_cdf.h"
#include "estimation/bounds.h"

namespace {

void measure(const char* what, const std::vector<double>& d, double lb, double ub, const std::vector<double>& xs)
{
    const KernelEstParam p = gaussParam(d, defaultBandwidth(d.data(), static_cast<uint32_t>(d.size())), lb, ub);
    std::vector<double> scratch(d.size());
    KernelEstCdfPlan plan = kernelEstCdfPlan(&p, scratch.data(), nullptr);
    Adapt adapt(1e-4);
    // The reference: the same density integrated over [lb, x] in 64 equal
    // parts, each to the smallest tolerance the integrator accepts.
    std::vector<double> errors;
    for (double x : xs) {
        const double v = kernelEstBoundCDF(x, &p, &plan, &adapt);
        if (!(x > lb && x < ub))
            continue;
        const double a = std::max(lb, plan.support.lo), b = std::min(x, plan.support.hi);
        double ref = 0;
        for (int k = 0; k < 64; ++k) {
            Adapt tight(0);
            ref += tight.integrate_lobatto(kernelEstBoundPDF, a + (b - a) * k / 64, a + (b - a) * (k + 1) / 64,
                                           const_cast<KernelEstParam*>(&p));
        }
        errors.push_back(std::fabs(v - ref));
    }
    std::sort(errors.begin(), errors.end());
    std::printf("%-44s n = %7zu: largest error %.2e, median %.2e over %zu points%s\n", what, d.size(), errors.back(),
                errors[errors.size() / 2], errors.size(), adapt.toleranceMissed ? " (tolerance missed)" : "");
}

} // namespace

int main()
{
    for (int n : {1000, 10000, 100000}) {
        measure("uniform on [0.5, 2.5], bounds [0.5, 2.5]", uniformSample(n, 0.5, 2.5), 0.5, 2.5, grid(0, 3, 0.01));
        measure("normal(2, 0.5), bounds [0, inf]", normalSample(n, 2, 0.5), 0, kOpenBound, grid(0, 4, 0.02));
    }
}
