// Cost of the estimates of two variables on the default 30 x 30 grid, over
// samples of 1e4 to 1e6 pairs (X1 normal, X2 = X1 / 2 + normal) with the
// normal-reference bandwidths: the density by the module's sums
// (kde2Pdfs) beside the straightforward double sum (kde2PdfReference, the
// reference of the tests), and beside the one-variable density of the first
// variable at 900 points (kernelEstPDFs: the same count of terms, one factor
// each); the bounded density normalised on the quadrant [0, inf)^2, which
// makes the integral's grid (most of its cost) and reads its 900 values;
// and the bounded distribution function at the same points; the grid's
// parts (its sums over the sample, then the 900 reads). Each compact kernel
// (second argument: 1 box, 2 triangle, 3 Epanechnikov; 0 normal) through
// its window sums beside the straightforward sum, and the reflection on the
// quadrant; and the certified fast engine (fast_gauss2.h) at tolerances
// 1e-8 and 1e-12, the whole of it (the sample into cells, the moments, the
// 900 points) each time, with the points it summed pair by pair counted.
// One thread.
// Run: build/kde2_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "estimation/fast_gauss2.h"
#include "estimation/kde2_job.h"
#include "estimation/kde2_sum.h"
#include "estimation/kernel_est.h"
#include "job.h"

namespace {

struct Case {
    std::vector<double> x; // n pairs, the first variable then the second
    std::vector<double> g1, g2;
    Kde2Job job;
};

Kde2Request requestOf(const std::vector<double>& x, bool bounded, bool distribution, KernelKind kernel,
                      BoundaryMethod boundary)
{
    Kde2Request r = {};
    r.kernel = kernel;
    r.boundary = boundary;
    r.n = static_cast<uint32_t>(x.size() / 2);
    r.x1 = x.data();
    r.x2 = x.data() + r.n;
    r.lb[0] = r.lb[1] = bounded ? 0 : -INFINITY;
    r.ub[0] = r.ub[1] = INFINITY;
    r.distribution = distribution;
    r.method = KdeNormal;
    r.normalize = true;
    return r;
}

// An env of memory alone: no stop, the calling thread.
Kde2Env memoryEnv(JobRun* run)
{
    return {JobRun::alloc, run, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
}

// The sample (|.| of it where bounded) and its default grid.
// skewed: X1 exponential (scale 1), X2 = 0.5 X1 + exponential (scale 0.7)
// instead, whose density falls to 0 along x2 = 0 away from the corner, where
// the local-linear correction goes below 0 among many pairs.
Case makeCase(int n, bool bounded, bool distribution, JobRun* memory, KernelKind kernel = KernelNormal,
              BoundaryMethod boundary = BoundaryLinear, bool skewed = false)
{
    Case c;
    std::mt19937_64 g(12);
    std::normal_distribution<double> z;
    std::exponential_distribution<double> e1(1.0), e2(1 / 0.7);
    std::vector<double> a(n), b(n);
    for (int i = 0; i < n; ++i) {
        a[i] = z(g);
        b[i] = 0.5 * a[i] + z(g);
        if (bounded) {
            a[i] = std::fabs(a[i]);
            b[i] = std::fabs(b[i]);
        }
        if (skewed) {
            a[i] = e1(g);
            b[i] = 0.5 * a[i] + e2(g);
        }
    }
    c.x = a;
    c.x.insert(c.x.end(), b.begin(), b.end());
    const Kde2Request r = requestOf(c.x, bounded, distribution, kernel, boundary);
    const Kde2Env env = memoryEnv(memory);
    kde2Setup(&c.job, &r, &env);
    c.g1.resize(900);
    c.g2.resize(900);
    kde2DefaultGrid(&c.job, c.g1.data(), c.g2.data(), 30);
    return c;
}

// The case's whole job at its 900 points, set up again on memory of its
// own, freed on return (job's grid sizes stay readable).
void wholeJob(const Case& c, double* f, Kde2Job* job)
{
    JobRun run;
    const Kde2Env env = memoryEnv(&run);
    kde2Setup(job, &c.job.request, &env);
    kde2Estimate(job, c.g1.data(), c.g2.data(), f, 900, &env);
}

KernelKind kernelArg(const benchmark::State& state) { return static_cast<KernelKind>(state.range(1)); }

void Kde2Fast(benchmark::State& state)
{
    JobRun memory;
    const Case c = makeCase(static_cast<int>(state.range(0)), false, false, &memory, kernelArg(state));
    std::vector<double> f(900);
    for (auto _ : state)
        kde2Pdfs(c.g1.data(), c.g2.data(), f.data(), 900, &c.job.param);
    benchmark::DoNotOptimize(f.data());
}

void Kde2Straightforward(benchmark::State& state)
{
    JobRun memory;
    const Case c = makeCase(static_cast<int>(state.range(0)), false, false, &memory, kernelArg(state));
    std::vector<double> f(900);
    for (auto _ : state)
        for (int j = 0; j < 900; ++j)
            f[j] = kde2PdfReference(c.g1[j], c.g2[j], &c.job.param);
    benchmark::DoNotOptimize(f.data());
}

void OneVariable(benchmark::State& state)
{
    JobRun memory;
    const Case c = makeCase(static_cast<int>(state.range(0)), false, false, &memory);
    const uint32_t n = c.job.param.n;
    std::vector<double> f(900);
    for (auto _ : state)
        kernelEstPDFs(c.g1.data(), f.data(), 900, c.x.data(), n, c.job.h[0], gaussPdf);
    benchmark::DoNotOptimize(f.data());
}

// The whole bounded job: the grid of its integral, then the 900 values.
void Bounded(benchmark::State& state, bool distribution)
{
    JobRun memory;
    Case c = makeCase(static_cast<int>(state.range(0)), true, distribution, &memory);
    std::vector<double> f(900);
    for (auto _ : state) {
        Kde2Job job;
        wholeJob(c, f.data(), &job);
        state.counters["cells"] = static_cast<double>(job.grid.n1) * job.grid.n2;
    }
    benchmark::DoNotOptimize(f.data());
}

void Engine(benchmark::State& state, double eps)
{
    JobRun memory;
    const Case c = makeCase(static_cast<int>(state.range(0)), false, false, &memory);
    const Kde2Param& p = c.job.param;
    std::vector<double> f(900), b(900);
    for (auto _ : state) {
        JobRun run;
        FastGauss2Plan plan;
        if (!fastGauss2Build(&plan, p.x1, p.x2, nullptr, p.n, p.h1, p.h2, eps, JobRun::alloc, &run)) {
            state.SkipWithError("the engine declined");
            break;
        }
        state.counters["exact"] = fastGauss2Points(&plan, c.g1.data(), c.g2.data(), 0, 900, f.data(), b.data());
        state.counters["cells"] = plan.cells;
        state.counters["P"] = plan.P;
    }
    benchmark::DoNotOptimize(f.data());
}

void Engine8(benchmark::State& state) { Engine(state, 1e-8); }
void Engine12(benchmark::State& state) { Engine(state, 1e-12); }

void CorrectedDensity(benchmark::State& state) { Bounded(state, false); }

// The normalised corrected density of a compact kernel (range(1)) on the
// quadrant: its mass (kde2_mass.h), then the 900 values; the counter
// `served` is 1 where the mass was resolved, 0 where it was refused.
// range(2): 1 the skewed sample (makeCase), 0 the folded normal one.
// The distribution function likewise: the mass and its plan, then the 900
// points, each a pass over the pairs and the clipped cells.
void Compact(benchmark::State& state, bool distribution)
{
    JobRun memory;
    Case c = makeCase(static_cast<int>(state.range(0)), true, distribution, &memory, kernelArg(state), BoundaryLinear,
                      state.range(2) == 1);
    std::vector<double> f(900);
    for (auto _ : state) {
        JobRun run;
        const Kde2Env env = {JobRun::alloc, &run,    nullptr, nullptr, nullptr,
                             nullptr,       nullptr, nullptr, nullptr, nullptr};
        Kde2Job job;
        kde2Setup(&job, &c.job.request, &env);
        state.counters["served"] = kde2Estimate(&job, c.g1.data(), c.g2.data(), f.data(), 900, &env) == Kde2Ok;
    }
    benchmark::DoNotOptimize(f.data());
}
void CompactCorrectedDensity(benchmark::State& state) { Compact(state, false); }
void CompactCorrectedDistribution(benchmark::State& state) { Compact(state, true); }
void CorrectedDistribution(benchmark::State& state) { Bounded(state, true); }

// The bounded distribution function's grid alone, and its 900 reads.
void GridMake(benchmark::State& state)
{
    JobRun memory;
    Case c = makeCase(static_cast<int>(state.range(0)), true, true, &memory);
    const Kde2Param& p = c.job.param;
    const double lo1 = *std::min_element(p.x1, p.x1 + p.n), hi1 = *std::max_element(p.x1, p.x1 + p.n);
    const double lo2 = *std::min_element(p.x2, p.x2 + p.n), hi2 = *std::max_element(p.x2, p.x2 + p.n);
    for (auto _ : state) {
        JobRun run;
        const Kde2Env env = memoryEnv(&run);
        Kde2Grid grid;
        benchmark::DoNotOptimize(kde2GridMake(&grid, &p, lo1, hi1, lo2, hi2, &env));
    }
}

void GridReads(benchmark::State& state)
{
    JobRun memory;
    Case c = makeCase(static_cast<int>(state.range(0)), true, true, &memory);
    const Kde2Env env = memoryEnv(&memory);
    std::vector<double> f(900);
    kde2Estimate(&c.job, c.g1.data(), c.g2.data(), f.data(), 900, &env);
    for (auto _ : state)
        for (int j = 0; j < 900; ++j)
            f[j] = kde2GridCdf(&c.job.grid, &c.job.param, c.g1[j], c.g2[j]);
    benchmark::DoNotOptimize(f.data());
}

// The reflection on the quadrant, normalised (its mass one more pass), with
// kernel range(1): the density, and the distribution function.
void Reflection(benchmark::State& state, bool distribution)
{
    JobRun memory;
    Case c = makeCase(static_cast<int>(state.range(0)), true, distribution, &memory, kernelArg(state),
                      BoundaryReflection);
    std::vector<double> f(900);
    for (auto _ : state) {
        Kde2Job job;
        wholeJob(c, f.data(), &job);
    }
    benchmark::DoNotOptimize(f.data());
}
void ReflectionDensity(benchmark::State& state) { Reflection(state, false); }
void ReflectionDistribution(benchmark::State& state) { Reflection(state, true); }

// The unbounded distribution function of a compact kernel (its window's
// prefix), kernel range(1).
void CompactDistribution(benchmark::State& state)
{
    JobRun memory;
    const Case c = makeCase(static_cast<int>(state.range(0)), false, true, &memory, kernelArg(state));
    std::vector<double> f(900);
    for (auto _ : state)
        kde2Cdfs(c.g1.data(), c.g2.data(), f.data(), 900, &c.job.param);
    benchmark::DoNotOptimize(f.data());
}

} // namespace

BENCHMARK(Kde2Fast)->ArgsProduct({{10000, 100000, 1000000}, {0, 1, 2, 3}})->Unit(benchmark::kMillisecond);
BENCHMARK(Kde2Straightforward)
    ->ArgsProduct({{10000, 100000, 1000000}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(Engine8)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(Engine12)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(OneVariable)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(CorrectedDensity)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(CompactCorrectedDensity)
    ->ArgsProduct({{10000, 100000}, {1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(CompactCorrectedDistribution)
    ->ArgsProduct({{10000, 100000}, {1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(CorrectedDistribution)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(GridMake)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(GridReads)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(CompactDistribution)->ArgsProduct({{10000, 100000}, {1, 2, 3}})->Unit(benchmark::kMillisecond);
BENCHMARK(ReflectionDensity)->ArgsProduct({{10000, 100000}, {0, 1, 3}})->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ReflectionDistribution)
    ->ArgsProduct({{10000, 100000}, {0, 1, 3}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

BENCHMARK_MAIN();
