// Weighted estimates on every path, through the call's job as the entries
// run it: unit weights give the unweighted bits, zero weights drop their
// values bit for bit, integer weights agree with repeated values, weights
// scaled by a power of two (into range or out of it) give the same bits,
// and the bounded distribution function's order of equal values does not
// depend on the sample's order, nor the bits on the count of threads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "common.h"
#include "estimation/weights.h"
#include "job.h"
#include "mex/workers.h"

namespace {

struct Path {
    const char* what;
    bool bounded, distribution;
    double lb, ub;
};

// The four paths; the bounded ones on [0 inf] and on [0 3].
const Path kPaths[] = {{"plain density", false, false, 0, 0},
                       {"plain distribution", false, true, 0, 0},
                       {"bounded density [0 inf]", true, false, 0, kInf},
                       {"bounded distribution [0 inf]", true, true, 0, kInf},
                       {"bounded density [0 3]", true, false, 0, 3},
                       {"bounded distribution [0 3]", true, true, 0, 3}};

// The request of the call on path p.
Request request(const Path& p, const std::vector<double>& x, const std::vector<double>& d, const double* w, bool hGiven,
                double h)
{
    Request r = Request(x, d).distribution(p.distribution).weights(w);
    if (hGiven)
        r.bandwidth(h);
    if (p.bounded)
        r.bounds(p.lb, p.ub);
    return r;
}

// The estimates at x of the call; its bandwidth in *h.
std::vector<double> estimate(const Path& p, const std::vector<double>& x, const std::vector<double>& d,
                             const std::vector<double>* w, bool hGiven = true, double h = 0.3, double* usedH = nullptr)
{
    JobRun run;
    const EstimateOutcome o = run.run(request(p, x, d, w != nullptr ? w->data() : nullptr, hGiven, h));
    EXPECT_EQ(o, EstimateDone) << p.what;
    if (usedH != nullptr)
        *usedH = run.job.param.h;
    return run.out;
}

// An exponential-looking sample of n (the bounded paths' support holds it)
// and integer weights in [0, 4], from a fixed seed.
std::vector<double> expSample(int n, unsigned seed)
{
    std::mt19937_64 g(seed);
    std::exponential_distribution<double> e(1.0);
    std::vector<double> v(n);
    for (double& x : v)
        x = e(g);
    return v;
}

std::vector<double> integerWeights(int n, unsigned seed)
{
    std::mt19937_64 g(seed);
    std::vector<double> w(n);
    for (double& v : w)
        v = static_cast<double>(g() % 5);
    w[0] = 3; // not all zero
    return w;
}

std::vector<double> realWeights(int n, unsigned seed)
{
    std::mt19937_64 g(seed);
    std::uniform_real_distribution<double> u(0.1, 2.0);
    std::vector<double> w(n);
    for (double& v : w)
        v = u(g);
    return w;
}

std::vector<double> points(const std::vector<double>& d)
{
    std::vector<double> x = grid(-0.5, 6, 0.05);
    for (size_t i = 0; i < d.size() && i < 20; ++i)
        x.push_back(d[i]);
    x.push_back(0);
    x.push_back(3);
    return x;
}

bool sameAll(const std::vector<double>& a, const std::vector<double>& b, const std::string& what)
{
    EXPECT_EQ(a.size(), b.size()) << what;
    bool ok = a.size() == b.size();
    for (size_t i = 0; ok && i < a.size(); ++i)
        if (!sameBits(a[i], b[i])) {
            ADD_FAILURE() << what << ", point " << i << ": " << a[i] << " vs " << b[i];
            ok = false;
        }
    return ok;
}

} // namespace

TEST(Weights, CheckedInIndexOrder)
{
    const struct {
        std::vector<double> w;
        WeightsCheck expected;
    } rows[] = {
        {{1, 2, 0}, WeightsOk},
        {{0, 0, 5e-324}, WeightsOk},
        {{0, -0.0, 0}, WeightsAllZero},
        {{}, WeightsAllZero},
        {{1, -1e-300, kNaN}, WeightsNegative},
        {{1, kNaN, -1}, WeightsNotFinite},
        {{kInf, 1}, WeightsNotFinite},
        {{-kInf}, WeightsNotFinite},
        {{1e308, 1e308}, WeightsOk}, // the sum overflows: the estimates scale the weights
    };
    for (const auto& r : rows)
        EXPECT_EQ(checkWeights(r.w.data(), static_cast<uint32_t>(r.w.size())), r.expected) << r.w.size();
}

TEST(Weights, UnitWeightsGiveTheUnweightedBitsOnEveryPath)
{
    for (unsigned seed : {1u, 2u})
        for (int n : {3, 37, 1200}) {
            const std::vector<double> d = expSample(n, seed);
            const std::vector<double> ones(n, 1.0);
            const std::vector<double> x = points(d);
            for (const Path& p : kPaths)
                for (bool hGiven : {true, false}) {
                    double h1, h2;
                    const std::vector<double> plain = estimate(p, x, d, nullptr, hGiven, 0.3, &h1);
                    const std::vector<double> unit = estimate(p, x, d, &ones, hGiven, 0.3, &h2);
                    const std::string what = std::string(p.what) + ", n = " + std::to_string(n) +
                                             (hGiven ? ", h given" : ", the rule's h");
                    EXPECT_TRUE(sameBits(h1, h2)) << what;
                    sameAll(plain, unit, what);
                }
        }
}

TEST(Weights, ZeroWeightsDropTheirValuesBitForBit)
{
    // With the rule's bandwidth too: a value of weight 0 adds +0 to every
    // sum of the weighted deviation. The dropped values include a far
    // outlier, which must not widen the bounded paths' support or layout.
    for (unsigned seed : {3u, 4u}) {
        const int n = 900;
        std::vector<double> d = expSample(n, seed);
        std::vector<double> w = realWeights(n, seed + 10);
        for (int i = 0; i < n; i += 4)
            w[i] = 0;
        d[8] = 500; // weight 0
        std::vector<double> kept, keptW;
        for (int i = 0; i < n; ++i)
            if (w[i] != 0) {
                kept.push_back(d[i]);
                keptW.push_back(w[i]);
            }
        const std::vector<double> x = points(d);
        for (const Path& p : kPaths)
            for (bool hGiven : {true, false}) {
                double h1, h2;
                const std::vector<double> all = estimate(p, x, d, &w, hGiven, 0.2, &h1);
                const std::vector<double> fewer = estimate(p, x, kept, &keptW, hGiven, 0.2, &h2);
                const std::string what = std::string(p.what) + (hGiven ? ", h given" : ", the rule's h");
                EXPECT_TRUE(sameBits(h1, h2)) << what;
                sameAll(all, fewer, what);
            }
        // The support and the pieces are those of the values kept.
        for (bool distribution : {false, true}) {
            const Path p = {"bounded", true, distribution, 0, kInf};
            JobRun a, b;
            ASSERT_TRUE(a.plan(request(p, x, d, w.data(), true, 0.2)));
            ASSERT_TRUE(b.plan(request(p, x, kept, keptW.data(), true, 0.2)));
            EXPECT_EQ(a.job.support.known, b.job.support.known);
            EXPECT_TRUE(sameBits(a.job.support.hi, b.job.support.hi));
            EXPECT_EQ(a.job.cdf.nPieces, b.job.cdf.nPieces);
        }
    }
}

TEST(Weights, IntegerWeightsAgreeWithRepeatedValues)
{
    // The repeated sample sums the same terms, each once per repeat, in
    // another order and with other roundings: the estimates agree to a few
    // ulps of the sums (the bounded distribution function's to its
    // integrals' rounding). At a given bandwidth: the rule's differs by
    // design, its effective sample size (sum w)^2 / sum w^2 being below the
    // count of the repeated values.
    double worstDensity = 0, worstDistribution = 0;
    for (unsigned seed : {5u, 6u, 7u})
        for (int n : {40, 700}) {
            const std::vector<double> d = expSample(n, seed);
            const std::vector<double> w = integerWeights(n, seed + 20);
            std::vector<double> repeated;
            for (int i = 0; i < n; ++i)
                for (int k = 0; k < static_cast<int>(w[i]); ++k)
                    repeated.push_back(d[i]);
            const std::vector<double> x = points(d);
            for (const Path& p : kPaths) {
                const std::vector<double> weighted = estimate(p, x, d, &w, true, 0.25);
                const std::vector<double> repeats = estimate(p, x, repeated, nullptr, true, 0.25);
                const std::string what = std::string(p.what) + ", n = " + std::to_string(n);
                double peak = 0;
                for (double v : repeats)
                    peak = std::fmax(peak, std::fabs(v));
                for (size_t j = 0; j < x.size(); ++j) {
                    const double err = std::fabs(weighted[j] - repeats[j]) / peak;
                    double& worst = p.distribution ? worstDistribution : worstDensity;
                    worst = std::fmax(worst, err);
                    EXPECT_LE(err, p.distribution && p.bounded ? 1e-10 : 1e-13)
                        << what << ", x = " << x[j] << ": " << weighted[j] << " vs " << repeats[j];
                }
            }
        }
    std::printf("largest difference from repeats, over the peak: density %.3g, distribution %.3g\n", worstDensity,
                worstDistribution);
}

TEST(Weights, PowerOfTwoScalesGiveTheSameBitsInAndOutOfRange)
{
    // Weights times 2^-3 (as given), 2^700 and 2^1020 (the sum overflows:
    // scaled back into range) and 2^-1070 (subnormal weights: scaled up)
    // give the bits of the weights themselves, small integers, on every path.
    const int n = 300;
    const std::vector<double> d = expSample(n, 8);
    std::vector<double> w = integerWeights(n, 9);
    const std::vector<double> x = points(d);
    for (const Path& p : kPaths)
        for (bool hGiven : {true, false}) {
            double h0;
            const std::vector<double> base = estimate(p, x, d, &w, hGiven, 0.3, &h0);
            for (int k : {-3, 700, 1020, -1070}) {
                std::vector<double> scaled = w;
                for (double& v : scaled)
                    v = std::ldexp(v, k);
                double h;
                const std::vector<double> got = estimate(p, x, d, &scaled, hGiven, 0.3, &h);
                const std::string what = std::string(p.what) + ", 2^" + std::to_string(k) +
                                         (hGiven ? ", h given" : ", the rule's h");
                EXPECT_TRUE(sameBits(h, h0)) << what << ": " << h << " vs " << h0;
                sameAll(base, got, what);
            }
        }
}

TEST(Weights, TheBoundedDistributionOrdersEqualValuesTheSameWayWhateverTheSampleOrder)
{
    // Ties with different weights (integers, so that the weights' sum is the
    // same in any order): the sorted pairs, and so every bit, are the same
    // for the sample in its order, reversed and shuffled.
    std::vector<double> d = expSample(400, 10);
    std::vector<double> w = integerWeights(400, 11);
    for (int i = 0; i < 400; i += 3)
        d[i] = d[(i * 7) % 400 / 2]; // many values taken again, with other weights
    const std::vector<double> x = points(d);
    const Path p = {"bounded distribution", true, true, 0, kInf};
    const std::vector<double> base = estimate(p, x, d, &w);
    std::vector<size_t> order(d.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    for (int variant = 0; variant < 2; ++variant) {
        if (variant == 0)
            std::reverse(order.begin(), order.end());
        else
            std::shuffle(order.begin(), order.end(), std::mt19937_64(12));
        std::vector<double> d2, w2;
        for (size_t i : order) {
            d2.push_back(d[i]);
            w2.push_back(w[i]);
        }
        sameAll(base, estimate(p, x, d2, &w2), variant == 0 ? "reversed" : "shuffled");
    }
}

TEST(Weights, EveryThreadCountGivesTheSameBits)
{
    // The job on the entries' workers, weighted, with ties of unequal weight
    // and values of weight 0, on every path.
    std::vector<double> d = expSample(20000, 13);
    std::vector<double> w = realWeights(20000, 14);
    for (int i = 0; i < 20000; i += 7) {
        d[i] = d[i / 2];
        w[i / 3] = 0;
    }
    const std::vector<double> x = points(d);
    for (const Path& p : kPaths) {
        const Request r = request(p, x, d, w.data(), false, 0);
        std::vector<double> first;
        for (int threads : {1, 3, 8}) {
            JobRun run;
            ASSERT_TRUE(run.plan(r));
            int sortThreads = threads;
            run.job.sort = sortOnWorkers;
            run.job.sortCtx = &sortThreads;
            ASSERT_EQ(estimateJob(&run.job, threads, nullptr, nullptr), EstimateDone) << p.what;
            if (threads == 1)
                first = run.out;
            else
                sameAll(first, run.out, std::string(p.what) + ", " + std::to_string(threads) + " threads");
        }
    }
}
