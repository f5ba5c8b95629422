// Cost of each estimation path per kernel term (the bounded distribution
// function per term of the bounded density at the same points), over samples of 1e3 to 1e6 values and two
// layouts of points: inside the data, and spread five times wider than the
// data. Each row times the module's path and prints beside it, as counters
// timed in the same run on the same data and points, the straightforward
// point-by-point sums ("straight", the reference of every fast path in the
// tests), the floor (a bare loop making the same exp calls on the same
// arguments, for every term), the speed-up over the straightforward sums,
// and the same path weighted ("weighted": weights spread over [0.5, 1.5),
// the cost of w[i] * K in every term, with the cuts that allow for the
// largest weight). All in ns per term, the best of a few runs. ParallelFloor shows how far
// threads can go on the machine at all.
// Run: build/estimators_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <unistd.h>

#include "common.h"
#include "estimation/bandwidth.h"
#include "estimation/bound_cdf.h"
#include "estimation/bound_pdf.h"
#include "estimation/kernel_est.h"
#include "estimation/weights.h"
#include "job.h"

namespace {

// The data fills [0, 1]; the points fill it too (layout 0) or [-2, 3] (layout 1).
// The weights, for the weighted counters, spread over [0.5, 1.5) in shuffled order.
struct Case {
    std::vector<double> data, x, w;
    SampleWeights wt;
    double h;
    Case(benchmark::State& state)
        : data(uniformSample(static_cast<int>(state.range(0)), 0, 1)),
          w(uniformSample(static_cast<int>(state.range(0)), 0.5, 1.5))
    {
        wt = sampleWeights(w.data(), n(), 1);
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
template <class Fast, class Straight, class Weighted>
void sideBySide(benchmark::State& state, const Case& c, double terms, Fast fast, Straight straight, Weighted weighted)
{
    for (auto _ : state)
        fast();
    const double f = nsPerTerm(fast, terms);
    const double s = nsPerTerm(straight, terms);
    state.counters["ns/term"] = f;
    state.counters["straight"] = s;
    state.counters["exp floor"] = expFloor(state, c);
    state.counters["speed-up"] = s / f;
    state.counters["weighted"] = nsPerTerm(weighted, terms);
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
        },
        [&] {
            kernelEstPDFs(c.x.data(), out.data(), c.m(), c.data.data(), c.n(), c.h, gaussPdf, &c.wt);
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
        },
        [&] {
            kernelEstCDFs(c.x.data(), out.data(), c.m(), c.data.data(), c.n(), c.h, gaussCdf, &c.wt);
            benchmark::DoNotOptimize(out.data());
        });
}

void BoundedPdf(benchmark::State& state)
{
    Case c(state);
    const KernelEstParam p = gaussParam(c.data, c.h, 0, 1);
    const KernelEstSupport support = kernelEstBoundSupport(&p);
    KernelEstParam pw = p;
    pw.wt = c.wt;
    const KernelEstSupport supportW = kernelEstBoundSupport(&pw);
    std::vector<double> out(c.m());
    sideBySide(
        state, c, double(c.m()) * c.n(),
        [&] {
            for (uint32_t j = 0; j < c.m(); j += kBoundBatch)
                kernelEstBoundPDFs(c.x.data() + j, out.data() + j,
                                   static_cast<int>(std::min<uint32_t>(kBoundBatch, c.m() - j)), &p, &support);
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            for (uint32_t j = 0; j < c.m(); ++j)
                out[j] = kernelEstBoundPDF(c.x[j], (void*)&p);
            benchmark::DoNotOptimize(out.data());
        },
        [&] {
            for (uint32_t j = 0; j < c.m(); j += kBoundBatch)
                kernelEstBoundPDFs(c.x.data() + j, out.data() + j,
                                   static_cast<int>(std::min<uint32_t>(kBoundBatch, c.m() - j)), &pw, &supportW);
            benchmark::DoNotOptimize(out.data());
        });
}

// The whole call of the bounded distribution function on one thread, as
// the entry runs it: the integral over the support once, then each point
// read off it; straightforward, the same with the integrand's window sums
// forming every term within reach. Its ns/term counts the same m * n terms
// as the bounded density's, so that the two read as the cost of one call
// against the other.
void BoundedCdf(benchmark::State& state)
{
    Case c(state);
    const EstimateRequest r = Request(c.x, c.data).bandwidth(c.h).bounds(0, 1).distribution();
    EstimateRequest rw = r;
    rw.w = c.w.data();
    uint64_t pieces = 0;
    auto call = [&](bool reference, bool weighted = false) {
        JobRun run;
        if (run.plan(weighted ? rw : r)) {
            if (reference)
                run.job.cdf.nodeSum = kernelEstCdfNodeSumReference;
            estimateAll(&run.job, nullptr, nullptr);
        }
        pieces = run.job.cdf.nPieces;
        benchmark::DoNotOptimize(run.out.data());
    };
    sideBySide(
        state, c, double(c.m()) * c.n(), [&] { call(false); }, [&] { call(true); }, [&] { call(false, true); });
    state.SetLabel(std::to_string(pieces) + " pieces");
}

// What the machine itself gives threads: a bare loop of exp calls, 2^24 of
// them shared out in chunks that each thread takes as it comes free (as the
// workers take their shares), on one thread and on every processor at once;
// items per second, all threads together. Its speed-up is the most the
// worker threads can reach here: a processor that another one slows down
// (a virtual machine's processors share what lies beneath them) takes
// fewer chunks, as it would take fewer points.
const int64_t kFloorCalls = int64_t(1) << 24;
const int64_t kFloorChunk = 4000; // four runs of the 1000 arguments below
int64_t floorNext;

void ParallelFloor(benchmark::State& state)
{
    if (state.thread_index() == 0)
        floorNext = 0;
    for (auto _ : state) {
        double s = 0;
        for (int64_t b; (b = __atomic_fetch_add(&floorNext, kFloorChunk, __ATOMIC_RELAXED)) < kFloorCalls;)
            for (int run = 0; run < 4; ++run)
                for (int j = 0; j < 1000; ++j) {
                    const double u = j * 0.01;
                    s = std::exp(u * (u * -0.5)) + s;
                }
        benchmark::DoNotOptimize(s);
    }
    if (state.thread_index() == 0)
        state.SetItemsProcessed(kFloorCalls);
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

// The rows of the paths carry the same counters, and the floor's none of its
// own, in this order, as the CSV format needs (its columns are the first row's).
BENCHMARK(PlainDensity)->Apply(Sizes);
BENCHMARK(PlainDistribution)->Apply(Sizes);
BENCHMARK(BoundedPdf)->Name("BoundedDensity")->Apply(Sizes);
BENCHMARK(BoundedCdf)->Name("BoundedDistribution")->Apply(Sizes);
BENCHMARK(ParallelFloor)
    ->Threads(1)
    ->Threads(static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)))
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(false)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
