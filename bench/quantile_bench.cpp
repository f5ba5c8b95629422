// Cost of quantiles beside the estimates at as many points, on one thread:
// 1000 probabilities on an exponential sample of 1e5 values (1e4 too), the
// bounded ones on [0 inf] (the call as a whole: the set-up, the plan's
// integral, its mass and the quantiles) against the bounded density at 1000
// points spread over the data, and the unbounded ones against the unbounded
// distribution function at those points and the bounded density, as the
// entry finds them (the sample indexed) and by the search over exact sums
// alone. Each row prints, timed in the same run, the estimate it is set
// against ("versus_ms") and the ratio of the row's time to it; the
// bounded rows also the quantile search alone, after the plan
// ("search_ms"), and the bounded distribution function at the 1000 points
// ("cdf_ms"), whose plan is the same, and the round trip, the largest
// |F(q) / M - p| over the probabilities ("roundtrip_max").
// Run: build/quantile_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "common.h"
#include "estimation/bound_cdf.h"
#include "estimation/quantile.h"
#include "job.h"

namespace {

// Exp(1) by the inverse of its distribution function at evenly spread
// probabilities, in shuffled order.
std::vector<double> exponentialSample(int n)
{
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[shuffled(i, n)] = -std::log1p(-(i + 0.5) / n);
    return v;
}

struct Case {
    std::vector<double> data, x, p, q;
    Case(benchmark::State& state) : data(exponentialSample(static_cast<int>(state.range(0))))
    {
        const int m = static_cast<int>(state.range(1));
        const double top = *std::max_element(data.begin(), data.end());
        for (int j = 0; j < m; ++j) {
            x.push_back((j + 0.5) * top / m);
            p.push_back((j + 0.5) / m);
        }
        q.assign(m, 0);
    }
    Request request(bool bounded, bool distribution, bool points) const
    {
        Request r = points ? Request(x, data) : Request(data);
        r.distribution(distribution);
        if (bounded)
            r.bounds(0, INFINITY);
        return r;
    }
};

double msOf(const std::chrono::steady_clock::time_point& t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The estimate at the points, the whole call, in ms.
double estimateMs(const Case& c, bool bounded, bool distribution)
{
    const auto t0 = std::chrono::steady_clock::now();
    JobRun run;
    run.run(c.request(bounded, distribution, true));
    benchmark::DoNotOptimize(run.out.data());
    return msOf(t0);
}

void BoundedQuantiles(benchmark::State& state)
{
    Case c(state);
    double search = 0, runs = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        JobRun run;
        run.run(c.request(true, true, false));
        const auto t0 = std::chrono::steady_clock::now();
        const double mass = estimateMass(&run.job);
        estimateQuantiles(&run.job, mass, c.p.data(), c.q.data(), static_cast<uint32_t>(c.p.size()), nullptr, nullptr);
        search += msOf(t0);
        runs += 1;
        benchmark::DoNotOptimize(c.q.data());
    }
    const double each = msOf(start) / runs;
    // The round trip: the largest |F(q) / M - p| over the probabilities, F
    // read off the same plan at each q.
    {
        JobRun run;
        run.run(c.request(true, true, false));
        const double mass = estimateMass(&run.job);
        estimateQuantiles(&run.job, mass, c.p.data(), c.q.data(), static_cast<uint32_t>(c.p.size()), nullptr, nullptr);
        double worst = 0;
        for (size_t j = 0; j < c.p.size(); ++j) {
            CdfPieceStatus s;
            worst = std::fmax(worst,
                              std::fabs(kernelEstCdfAt(&run.job.cdf, c.q[j], nullptr, nullptr, &s) / mass - c.p[j]));
        }
        state.counters["roundtrip_max"] = worst;
    }
    const double versus = estimateMs(c, true, false);
    state.counters["cdf_ms"] = estimateMs(c, true, true);
    state.counters["search_ms"] = search / runs;
    state.counters["versus_ms"] = versus;
    state.counters["ratio"] = each / versus;
    state.SetLabel("bounded [0 inf], versus the bounded density");
}

// The unbounded ones as the entry finds them (the sample indexed, then the
// search), or by the search over exact sums alone (the reference), against
// the unbounded distribution function at the points and (versus_bounded_pdf)
// the bounded density, as the bounded rows.
void unboundedQuantiles(benchmark::State& state, bool indexed)
{
    Case c(state);
    double runs = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        runs += 1;
        JobRun run;
        run.run(c.request(false, true, false));
        if (indexed)
            estimateQuantileIndex(&run.job, JobRun::alloc, &run);
        (indexed ? estimateQuantiles : estimateQuantilesReference)(&run.job, 1, c.p.data(), c.q.data(),
                                                                   static_cast<uint32_t>(c.p.size()), nullptr, nullptr);
        benchmark::DoNotOptimize(c.q.data());
    }
    const double each = msOf(start) / runs;
    const double versus = estimateMs(c, false, true);
    const double bounded = estimateMs(c, true, false);
    state.counters["versus_ms"] = versus;
    state.counters["ratio"] = each / versus;
    state.counters["versus_bounded_pdf_ms"] = bounded;
    state.counters["ratio_bounded_pdf"] = each / bounded;
    state.SetLabel(indexed ? "unbounded, versus the unbounded distribution function"
                           : "unbounded, exact sums alone, versus the unbounded distribution function");
}

void UnboundedQuantiles(benchmark::State& state) { unboundedQuantiles(state, true); }
void UnboundedQuantilesExactSearch(benchmark::State& state) { unboundedQuantiles(state, false); }

} // namespace

BENCHMARK(BoundedQuantiles)->Args({10000, 1000})->Args({100000, 1000})->Unit(benchmark::kMillisecond);
BENCHMARK(UnboundedQuantiles)->Args({10000, 1000})->Args({100000, 1000})->Unit(benchmark::kMillisecond);
BENCHMARK(UnboundedQuantilesExactSearch)->Args({10000, 1000})->Args({100000, 1000})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
