// Cost of one call of each estimation path, on the sizes of the help text's
// worked examples: a 1000-value sample at 501 points for the plain paths, a
// 10000-value sample at 301 points for the bounded ones.
#include <benchmark/benchmark.h>

#include <vector>

#include "common.h"
#include "estimation/bandwidth.h"
#include "estimation/bound_cdf.h"
#include "estimation/bound_pdf.h"
#include "estimation/kernel_est.h"
#include "quadrature/adapt.h"

namespace {

// The plain paths: one estimator with its kernel.
template <double (*Estimate)(double, const double*, uint32_t, double, KernelFn), KernelFn Kernel>
void Plain(benchmark::State& state)
{
    const std::vector<double> data = uniformSample(1000, 25, 35), xi = grid(0, 50, 0.1);
    const double h = defaultBandwidth(data.data(), 1000);
    for (auto _ : state)
        for (double x : xi)
            benchmark::DoNotOptimize(Estimate(x, data.data(), 1000, h, Kernel));
}
BENCHMARK_TEMPLATE(Plain, kernelEstPDF, gaussPdf)->Name("PlainDensity")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(Plain, kernelEstCDF, gaussCdf)->Name("PlainDistribution")->Unit(benchmark::kMillisecond);

void BoundedDensity(benchmark::State& state)
{
    const std::vector<double> data = uniformSample(10000, 0.5, 2.5), xi = grid(0, 3, 0.01);
    KernelEstParam p = gaussParam(data, defaultBandwidth(data.data(), 10000), 0.5, 2.5);
    for (auto _ : state)
        for (double x : xi)
            benchmark::DoNotOptimize(kernelEstBoundPDF(x, &p));
}
BENCHMARK(BoundedDensity)->Unit(benchmark::kMillisecond);

void BoundedDistribution(benchmark::State& state)
{
    const std::vector<double> data = uniformSample(10000, 0.5, 2.5), xi = grid(0, 3, 0.01);
    KernelEstParam p = gaussParam(data, defaultBandwidth(data.data(), 10000), 0.5, 2.5);
    // The plan (support and sorted sample) is made once per call, as the entry does.
    std::vector<double> scratch(data.size());
    for (auto _ : state) {
        Adapt adapt(1e-4);
        KernelEstCdfPlan plan = kernelEstCdfPlan(&p, scratch.data(), nullptr);
        for (double x : xi)
            benchmark::DoNotOptimize(kernelEstBoundCDF(x, &p, &plan, &adapt));
    }
}
BENCHMARK(BoundedDistribution)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
