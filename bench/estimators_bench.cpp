// Cost of one call of each estimation path, on the sizes of the help text's
// worked examples: a 1000-value sample at 501 points for the plain paths, a
// 10000-value sample at 301 points for the bounded ones.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "estimation/bandwidth.h"
#include "estimation/bound_pdf.h"
#include "estimation/kernel_est.h"
#include "quadrature/adapt.h"

namespace {

std::vector<double> spread(int n, double lo, double hi)
{
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[(i * 7919) % n] = lo + (i + 0.5) * (hi - lo) / n;
    return v;
}

std::vector<double> grid(double from, double step, int n)
{
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[i] = from + i * step;
    return v;
}

// The plain paths: one estimator with its kernel.
template <double (*Estimate)(double, const double*, uint32_t, double, KernelFn), KernelFn Kernel>
void Plain(benchmark::State& state)
{
    const std::vector<double> data = spread(1000, 25, 35), xi = grid(0, 0.1, 501);
    const double h = defaultBandwidth(data.data(), 1000);
    for (auto _ : state)
        for (double x : xi)
            benchmark::DoNotOptimize(Estimate(x, data.data(), 1000, h, Kernel));
}
BENCHMARK_TEMPLATE(Plain, kernelEstPDF, gaussPdf)->Name("PlainDensity")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Plain, kernelEstCDF, gaussCdf)->Name("PlainDistribution")->Unit(benchmark::kMillisecond);

void BoundedDensity(benchmark::State& state)
{
    const std::vector<double> data = spread(10000, 0.5, 2.5), xi = grid(0, 0.01, 301);
    KernelEstParam p = {data.data(), 10000, defaultBandwidth(data.data(), 10000), 0.5, 2.5,
                        gaussPdf, gauss_a0, gauss_a1, gauss_a2};
    for (auto _ : state)
        for (double x : xi)
            benchmark::DoNotOptimize(kernelEstBoundPDF(x, &p));
}
BENCHMARK(BoundedDensity)->Unit(benchmark::kMillisecond);

void BoundedDistribution(benchmark::State& state)
{
    const std::vector<double> data = spread(10000, 0.5, 2.5), xi = grid(0, 0.01, 301);
    KernelEstParam p = {data.data(), 10000, defaultBandwidth(data.data(), 10000), 0.5, 2.5,
                        gaussPdf, gauss_a0, gauss_a1, gauss_a2};
    for (auto _ : state) {
        Adapt adapt(1e-4);
        for (double x : xi)
            if (x > 0.5 && x < 2.5)
                benchmark::DoNotOptimize(adapt.integrate_lobatto(kernelEstBoundPDF, 0.5, x, &p));
    }
}
BENCHMARK(BoundedDistribution)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
