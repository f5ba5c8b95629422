// The bandwidth selectors on normal-looking samples up to a million values,
// one call per iteration; read by people, never asserted.
#include <benchmark/benchmark.h>

#include <vector>

#include "common.h"
#include "estimation/bandwidth_select.h"

namespace {

enum Rule { Normal, Silverman, SheatherJones, CrossValidation };

void selector(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const Rule rule = static_cast<Rule>(state.range(1));
    const std::vector<double> x = normalSample(n, 0, 1);
    std::vector<double> scratch(x.size());
    const uint32_t count = static_cast<uint32_t>(n);
    for (auto _ : state) {
        double h = 0;
        if (rule == Normal)
            normalBandwidth(x.data(), count, &h);
        else if (rule == Silverman)
            silvermanBandwidth(x.data(), count, scratch.data(), nullptr, nullptr, &h);
        else if (rule == SheatherJones)
            sheatherJonesBandwidth(x.data(), count, scratch.data(), nullptr, nullptr, &h);
        else
            ucvBandwidth(x.data(), count, scratch.data(), nullptr, nullptr, &h);
        benchmark::DoNotOptimize(h);
    }
}

} // namespace

// Arguments: n, then the rule (0 normal, 1 silverman, 2 sj, 3 ucv).
BENCHMARK(selector)->ArgsProduct({{1000, 100000, 1000000}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
