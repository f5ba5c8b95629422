// Cost of each estimation path, fast and straightforward side by side, per
// kernel term (the bounded distribution function per term of the bounded
// density at the same points), over
// samples of 1e3 to 1e6 values and two layouts of points: inside the data,
// and spread five times wider than the data. The floor is a bare loop making
// the same exp calls on the same arguments; compare each path's ns/term with
// it. Run: build/estimators_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common.h"
#include "estimation/bandwidth.h"
#include "estimation/bound_cdf.h"
#include "estimation/bound_pdf.h"
#include "estimation/kernel_est.h"
#include "job.h"

namespace {

// The data fills [0, 1]; the points fill it too (layout 0) or [-2, 3] (layout 1).
struct Case {
    std::vector<double> data, x;
    double h;
    Case(benchmark::State& state) : data(uniformSample(static_cast<int>(state.range(0)), 0, 1))
    {
        const int m = static_cast<int>(state.range(1));
        const double lo = state.range(2) ? -2 : 0, hi = state.range(2) ? 3 : 1;
        for (int j = 0; j < m; ++j)
            x.push_back(lo + (j + 0.5) * (hi - lo) / m);
        h = defaultBandwidth(data.data(), static_cast<uint32_t>(data.size()));
        state.SetLabel(state.range(2) ? "points 5x wider" : "points inside");
    }
    uint32_t n() const { return static_cast<uint32_t>(data.size()); }
    uint32_t m() const { return static_cast<uint32_t>(x.size()); }
};

// Time per term: the inverse of a rate of terms * 1e-9 per second.
void perTerm(benchmark::State& state, double terms)
{
    state.counters["ns/term"] = benchmark::Counter(terms * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                                                     benchmark::Counter::kInvert);
}

void ExpFloor(benchmark::State& state)
{
    Case c(state);
    for (auto _ : state) {
        double s = 0;
        for (double x : c.x)
            for (double X : c.data) {
                const double u = (x - X) / c.h;
                s = std::exp(u * (u * -0.5)) + s;
            }
        benchmark::DoNotOptimize(s);
    }
    perTerm(state, double(c.m()) * c.n());
}

template <bool Fast>
void PlainDensity(benchmark::State& state)
{
    Case c(state);
    std::vector<double> out(c.m());
    for (auto _ : state) {
        if (Fast)
            kernelEstPDFs(c.x.data(), out.data(), c.m(), c.data.data(), c.n(), c.h, gaussPdf);
        else
            for (uint32_t j = 0; j < c.m(); ++j)
                out[j] = kernelEstPDF(c.x[j], c.data.data(), c.n(), c.h, gaussPdf);
        benchmark::DoNotOptimize(out.data());
    }
    perTerm(state, double(c.m()) * c.n());
}

template <bool Fast>
void PlainDistribution(benchmark::State& state)
{
    Case c(state);
    std::vector<double> out(c.m());
    for (auto _ : state) {
        if (Fast)
            kernelEstCDFs(c.x.data(), out.data(), c.m(), c.data.data(), c.n(), c.h, gaussCdf);
        else
            for (uint32_t j = 0; j < c.m(); ++j)
                out[j] = kernelEstCDF(c.x[j], c.data.data(), c.n(), c.h, gaussCdf);
        benchmark::DoNotOptimize(out.data());
    }
    perTerm(state, double(c.m()) * c.n());
}

template <bool Fast>
void BoundedPdf(benchmark::State& state)
{
    Case c(state);
    const KernelEstParam p = gaussParam(c.data, c.h, 0, 1);
    const bool known = kernelEstBoundSupport(&p).known;
    std::vector<double> out(c.m());
    for (auto _ : state) {
        if (Fast)
            for (uint32_t j = 0; j < c.m(); j += kBoundBatch)
                kernelEstBoundPDFs(c.x.data() + j, out.data() + j,
                                   static_cast<int>(std::min<uint32_t>(kBoundBatch, c.m() - j)), &p, known);
        else
            for (uint32_t j = 0; j < c.m(); ++j)
                out[j] = kernelEstBoundPDF(c.x[j], (void*)&p);
        benchmark::DoNotOptimize(out.data());
    }
    perTerm(state, double(c.m()) * c.n());
}

// The whole call of the bounded distribution function on one thread, as
// the entry runs it: the integral over the support once, then each point
// read off it. Its ns/term counts the same m * n terms as the bounded
// density's, so that the two read as the cost of one call against the other.
void BoundedCdf(benchmark::State& state)
{
    Case c(state);
    const EstimateRequest r = boundedRequest(c.x, c.data, c.h, 0, 1);
    uint64_t pieces = 0;
    for (auto _ : state) {
        JobRun run;
        run.run(r);
        pieces = run.job.cdf.nPieces;
        benchmark::DoNotOptimize(run.out.data());
    }
    perTerm(state, double(c.m()) * c.n());
    state.counters["pieces"] = static_cast<double>(pieces);
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int layout : {0, 1})
        for (int m : {100, 1000})
            for (int n : {1000, 10000, 100000, 1000000})
                b->Args({n, m, layout});
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(ExpFloor)->Apply(Sizes);
BENCHMARK_TEMPLATE(PlainDensity, true)->Name("PlainDensity/fast")->Apply(Sizes);
BENCHMARK_TEMPLATE(PlainDensity, false)->Name("PlainDensity/straightforward")->Apply(Sizes);
BENCHMARK_TEMPLATE(PlainDistribution, true)->Name("PlainDistribution/fast")->Apply(Sizes);
BENCHMARK_TEMPLATE(PlainDistribution, false)->Name("PlainDistribution/straightforward")->Apply(Sizes);
BENCHMARK_TEMPLATE(BoundedPdf, true)->Name("BoundedDensity/fast")->Apply(Sizes);
BENCHMARK_TEMPLATE(BoundedPdf, false)->Name("BoundedDensity/straightforward")->Apply(Sizes);
BENCHMARK(BoundedCdf)->Name("BoundedDistribution")->Apply(Sizes);

BENCHMARK_MAIN();
