// Cost of each estimation path per kernel term (per integrand term on the
// bounded distribution path), over samples of 1e3 to 1e6 values and two
// layouts of points: inside the data, and spread five times wider than the
// data. Each row times the module's path and prints beside it, as counters
// timed in the same run on the same data and points, the straightforward
// point-by-point sums ("straight", the reference of every fast path in the
// tests), the floor (a bare loop making the same exp calls on the same
// arguments, for every term), and the speed-up over the straightforward sums.
// All in ns per term, the best of a few runs.
// Run: build/estimators_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "common.h"
#include "estimation/bandwidth.h"
#include "estimation/bound_cdf.h"
#include "estimation/bound_pdf.h"
#include "estimation/kernel_est.h"
#include "quadrature/adapt.h"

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

// The best of a few runs of f, in ns per term: three where the terms are
// few enough, one beyond 1e8 (a second or more).
template <class F>
double nsPerTerm(F f, double terms)
{
    double best = INFINITY;
    for (int run = 0; run < (terms > 1e8 ? 1 : 3); ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const std::chrono::duration<double, std::nano> t = std::chrono::steady_clock::now() - t0;
        best = std::min(best, t.count() / terms);
    }
    return best;
}

// The exp floor of a case, timed once for each size and layout.
double expFloor(benchmark::State& state, const Case& c)
{
    static std::map<std::tuple<int64_t, int64_t, int64_t>, double> floors;
    const auto key = std::make_tuple(state.range(0), state.range(1), state.range(2));
    if (floors.count(key) == 0)
        floors[key] = nsPerTerm(
            [&] {
                double s = 0;
                for (double x : c.x)
                    for (double X : c.data) {
                        const double u = (x - X) / c.h;
                        s = std::exp(u * (u * -0.5)) + s;
                    }
                benchmark::DoNotOptimize(s);
            },
            double(c.m()) * c.n());
    return floors[key];
}

// Times the module's path in the benchmark's loop, then both paths and the
// floor by hand, and reports them side by side.
template <class Fast, class Straight>
void sideBySide(benchmark::State& state, const Case& c, double terms, Fast fast, Straight straight)
{
    for (auto _ : state)
        fast();
    const double f = nsPerTerm(fast, terms);
    const double s = nsPerTerm(straight, terms);
    state.counters["ns/term"] = f;
    state.counters["straight"] = s;
    state.counters["exp floor"] = expFloor(state, c);
    state.counters["speed-up"] = s / f;
}

void PlainDensity(benchmark::State& state)
{
    Case c(state);
    std::vector<double> out(c.m());
    sideBySide(
        state, c, double(c.m()) * c.n(),
        [&] {
            kernelEstPDFs(c.x.data(), out.data(), c.m(), c.data.data(), c.n(), c.h, gaussPdf);
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            for (uint32_t j = 0; j < c.m(); ++j)
                out[j] = kernelEstPDF(c.x[j], c.data.data(), c.n(), c.h, gaussPdf);
            benchmark::DoNotOptimize(out.data());
        });
}

void PlainDistribution(benchmark::State& state)
{
    Case c(state);
    std::vector<double> out(c.m());
    sideBySide(
        state, c, double(c.m()) * c.n(),
        [&] {
            kernelEstCDFs(c.x.data(), out.data(), c.m(), c.data.data(), c.n(), c.h, gaussCdf);
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            for (uint32_t j = 0; j < c.m(); ++j)
                out[j] = kernelEstCDF(c.x[j], c.data.data(), c.n(), c.h, gaussCdf);
            benchmark::DoNotOptimize(out.data());
        });
}

void BoundedDensity(benchmark::State& state)
{
    Case c(state);
    const KernelEstParam p = gaussParam(c.data, c.h, 0, 1);
    const bool known = kernelEstBoundSupport(&p).known;
    std::vector<double> out(c.m());
    sideBySide(
        state, c, double(c.m()) * c.n(),
        [&] {
            for (uint32_t j = 0; j < c.m(); j += kBoundBatch)
                kernelEstBoundPDFs(c.x.data() + j, out.data() + j,
                                   static_cast<int>(std::min<uint32_t>(kBoundBatch, c.m() - j)), &p, known);
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            for (uint32_t j = 0; j < c.m(); ++j)
                out[j] = kernelEstBoundPDF(c.x[j], (void*)&p);
            benchmark::DoNotOptimize(out.data());
        });
}

int evaluations;
double countedBoundPdf(double x, void* p)
{
    ++evaluations;
    return kernelEstBoundPDF(x, p);
}

// The fast path is the module's own; the straightforward one integrates the
// one-value density over the same pieces (here: one, the sample has no wide
// gap) and takes the same steps.
void BoundedDistribution(benchmark::State& state)
{
    Case c(state);
    KernelEstParam p = gaussParam(c.data, c.h, 0, 1);
    std::vector<double> scratch(c.n());
    evaluations = 0;
    {
        KernelEstCdfPlan plan = kernelEstCdfPlan(&p, scratch.data(), nullptr);
        Adapt adapt(1e-4);
        for (double x : c.x)
            if (x > 0 && x < 1)
                adapt.integrate_lobatto(countedBoundPdf, std::max(0.0, plan.support.lo), std::min(x, plan.support.hi),
                                        &p);
    }
    sideBySide(
        state, c, double(evaluations) * c.n(),
        [&] {
            Adapt adapt(1e-4);
            KernelEstCdfPlan plan = kernelEstCdfPlan(&p, scratch.data(), nullptr);
            for (double x : c.x)
                benchmark::DoNotOptimize(kernelEstBoundCDF(x, &p, &plan, &adapt));
        },
        [&] {
            Adapt adapt(1e-4);
            KernelEstCdfPlan plan = kernelEstCdfPlan(&p, scratch.data(), nullptr);
            for (double x : c.x)
                if (x > 0 && x < 1)
                    benchmark::DoNotOptimize(adapt.integrate_lobatto(kernelEstBoundPDF, std::max(0.0, plan.support.lo),
                                                                     std::min(x, plan.support.hi), &p));
        });
    state.counters["evaluations"] = evaluations;
}

void Sizes(benchmark::internal::Benchmark* b)
{
    for (int layout : {0, 1})
        for (int m : {100, 1000})
            for (int n : {1000, 10000, 100000, 1000000})
                b->Args({n, m, layout});
    b->Unit(benchmark::kMillisecond);
}

void SmallSizes(benchmark::internal::Benchmark* b)
{
    for (int layout : {0, 1})
        for (int n : {1000, 10000, 100000})
            b->Args({n, 20, layout});
    b->Unit(benchmark::kMillisecond);
}

} // namespace

BENCHMARK(PlainDensity)->Apply(Sizes);
BENCHMARK(PlainDistribution)->Apply(Sizes);
BENCHMARK(BoundedDensity)->Apply(Sizes);
BENCHMARK(BoundedDistribution)->Apply(SmallSizes);

BENCHMARK_MAIN();
