// Cost of each function of ravlo_kde as a user calls it: the built module,
// loaded by the test host, on an exponential sample of 1e5 values (1e4
// too), at 1000 points over the data (for 'icdf', 1000 probabilities), with
// the support unbounded or [0 inf] and Normalize true. The bounded rows
// differ by their integral: the density needs a second job for its mass,
// the other functions read theirs off the one plan. One thread.
// Run: build/kde_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "common.h"
#include "host/fake_host.h"

namespace {

const char* const kFunctions[5] = {"pdf", "cdf", "survivor", "cumhazard", "icdf"};

// Exp(1) by the inverse of its distribution function at evenly spread
// probabilities, in shuffled order.
std::vector<double> exponentialSample(int n)
{
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[shuffled(i, n)] = -std::log1p(-(i + 0.5) / n);
    return v;
}

// range(0): n; range(1): the function; range(2): 1 for [0 inf].
void kde(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const char* fn = kFunctions[state.range(1)];
    const bool bounded = state.range(2) == 1;
    const std::vector<double> data = exponentialSample(n);
    std::vector<double> at(1000);
    for (size_t j = 0; j < at.size(); ++j)
        at[j] = state.range(1) == 4 ? (j + 0.5) / 1000 : 8.0 * j / 999;
    const mxArray* x = host::real(data);
    const mxArray* points = host::real(at);
    const mxArray* support = bounded ? host::real({0, INFINITY}) : host::text("unbounded");
    const std::vector<const mxArray*> in = {
        x, points, host::text("Function"), host::text(fn), host::text("Support"), support};
    for (auto _ : state) {
        const host::Result r = host::call(1, in);
        if (r.errored)
            state.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(r.out);
    }
    state.SetLabel(std::string(fn) + (bounded ? " [0 inf]" : " unbounded"));
    host::reset();
}

} // namespace

BENCHMARK(kde)->ArgsProduct({{10000, 100000}, {0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(0.2);

BENCHMARK_MAIN();
