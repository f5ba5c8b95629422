// Cost of each function of ravlo_kde as a user calls it: the built module,
// loaded by the test host, on an exponential sample of 1e5 values (1e4
// too), at 1000 points over the data (for 'icdf', 1000 probabilities), with
// the support unbounded or [0 inf] and Normalize true. The bounded rows
// differ by their integral: the density needs a second job for its mass,
// the other functions read theirs off the one plan. Then the other
// kernels, boundary methods and censoring, at 100 points. One thread.
// Run: build/kde_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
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

// range(0): n; range(1): the function; range(2): 1 for [0 inf], 2 for
// unbounded with 'Tolerance' 0 (the exact sums, which the engine stands in
// for from kKdeEngineMin values on), 3 for [0 inf] with the points over
// [0, 20] (the far tail too, where S falls to 1e-300 and below), 4 and 5
// for [0 inf] with the reflection and the log transform.
void kde(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const char* fn = kFunctions[state.range(1)];
    const bool bounded = state.range(2) == 1 || state.range(2) >= 3;
    const char* method = state.range(2) == 4 ? "reflection" : (state.range(2) == 5 ? "log" : "linear");
    const double span = state.range(2) == 3 ? 20 : 8;
    const bool exact = state.range(2) == 2;
    const std::vector<double> data = exponentialSample(n);
    std::vector<double> at(1000);
    for (size_t j = 0; j < at.size(); ++j)
        at[j] = state.range(1) == 4 ? (j + 0.5) / 1000 : span * j / 999;
    const mxArray* x = host::real(data);
    const mxArray* points = host::real(at);
    const mxArray* support = bounded ? host::real({0, INFINITY}) : host::text("unbounded");
    std::vector<const mxArray*> in = {x,      points, host::text("Function"), host::text(fn), host::text("Support"),
                                      support};
    if (exact)
        in.insert(in.end(), {host::text("Tolerance"), host::real({0})});
    if (state.range(2) >= 4)
        in.insert(in.end(), {host::text("BoundaryCorrection"), host::text(method)});
    for (auto _ : state) {
        const host::Result r = host::call(1, in);
        if (r.errored)
            state.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(r.out);
    }
    state.SetLabel(std::string(fn) + (bounded ? " [0 inf], " + std::string(method) + (span > 8 ? ", points to 20" : "")
                                              : (exact ? " unbounded, exact sums" : " unbounded")));
    host::reset();
}

// The other kernels, boundary methods and censoring, 100 points (or
// probabilities) each: range(0) n, range(1) the row of kMethods.
struct MethodRow {
    const char* label;
    const char* kernel;
    const char* boundary;
    bool bounded, censored;
    const char* fn;
};
const MethodRow kMethods[] = {
    {"box, unbounded, pdf", "box", "linear", false, false, "pdf"},
    {"triangle, unbounded, icdf", "triangle", "linear", false, false, "icdf"},
    {"box, [0 inf], pdf (and its mass)", "box", "linear", true, false, "pdf"},
    {"epanechnikov, [0 inf], cdf", "epanechnikov", "linear", true, false, "cdf"},
    {"normal, reflection, [0 inf], pdf", "normal", "reflection", true, false, "pdf"},
    {"normal, reflection, [0 inf], icdf", "normal", "reflection", true, false, "icdf"},
    {"normal, log, [0 inf], pdf", "normal", "log", true, false, "pdf"},
    {"normal, log, [0 inf], icdf", "normal", "log", true, false, "icdf"},
    {"normal, censored, survivor", "normal", "linear", false, true, "survivor"},
};

void methods(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const MethodRow& row = kMethods[state.range(1)];
    const bool icdf = std::string(row.fn) == "icdf";
    const std::vector<double> data = exponentialSample(n);
    std::vector<double> at(100), censored(n);
    for (size_t j = 0; j < at.size(); ++j)
        at[j] = icdf ? (j + 0.5) / 100 : 8.0 * j / 99;
    for (int i = 0; i < n; ++i)
        censored[i] = i % 3 == 0 ? 1 : 0;
    std::vector<const mxArray*> in = {host::real(data),
                                      host::real(at),
                                      host::text("Function"),
                                      host::text(row.fn),
                                      host::text("Kernel"),
                                      host::text(row.kernel),
                                      host::text("BoundaryCorrection"),
                                      host::text(row.boundary),
                                      host::text("Support"),
                                      row.bounded ? host::real({0, INFINITY}) : host::text("unbounded")};
    if (row.censored)
        in.insert(in.end(), {host::text("Censoring"), host::real(censored)});
    for (auto _ : state) {
        const host::Result r = host::call(1, in);
        if (r.errored)
            state.SkipWithError(r.error.c_str());
        benchmark::DoNotOptimize(r.out);
    }
    state.SetLabel(row.label);
    host::reset();
}

} // namespace

BENCHMARK(methods)
    ->ArgsProduct({{1000, 10000, 100000}, {0, 1, 2, 3, 4, 5, 6, 7, 8}})
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.2);
BENCHMARK(kde)->ArgsProduct({{10000, 100000}, {0, 1, 2, 3, 4}, {0, 1}})->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(kde)->ArgsProduct({{100000}, {1, 2, 3}, {2}})->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(kde)->ArgsProduct({{100000}, {2, 3}, {3}})->Unit(benchmark::kMillisecond)->MinTime(0.2);
BENCHMARK(kde)->ArgsProduct({{10000, 100000}, {4}, {4, 5}})->Unit(benchmark::kMillisecond)->MinTime(0.2);

BENCHMARK_MAIN();
