// Summaries in fixed point (estimation/fast_summary.h): the summary merged
// from parts, in any split and order, has the whole sample's bits, and so
// have its estimates; those estimates lie within their bounds of exact sums
// in long double; a summary that contradicts itself is refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "estimation/bandwidth.h"
#include "estimation/fast_summary.h"
#include "estimation/kde_job.h"
#include "random_sample.h"
#include "test_memory.h"

namespace {

// A mixture with a far, sparse cluster: cells of every density, negative
// indices, and points far in the tails.
std::vector<double> mixture(int n, unsigned seed)
{
    return randomSample(n, seed, [](double u) {
        if (u < 0.02)
            return 40 + probit(u / 0.02) * 0.3;
        return u < 0.6 ? probit((u - 0.02) / 0.58) : 3 + 2 * probit((u - 0.6) / 0.4);
    });
}

FastSummary build(const std::vector<double>& x, const std::vector<double>& w, size_t begin, size_t end, double h,
                  int scale, Memory* mem)
{
    FastSummary s;
    EXPECT_TRUE(summaryLattice(&s, h, 1e-10, scale));
    const double* wp = w.empty() ? nullptr : w.data() + begin;
    EXPECT_EQ(summaryBuild(&s, x.data() + begin, wp, static_cast<uint32_t>(end - begin), Memory::alloc, mem),
              SummaryOk);
    return s;
}

void expectSameBits(const FastSummary& a, const FastSummary& b)
{
    ASSERT_EQ(a.cells, b.cells);
    ASSERT_EQ(a.P, b.P);
    EXPECT_EQ(0, std::memcmp(a.index, b.index, a.cells * 8));
    EXPECT_EQ(0, std::memcmp(a.count, b.count, a.cells * 8));
    EXPECT_EQ(0, std::memcmp(a.radius, b.radius, a.cells * 8));
    EXPECT_EQ(0, std::memcmp(a.mom, b.mom, a.cells * 2 * a.P * 8));
    EXPECT_EQ(a.stats.count, b.stats.count);
}

struct Values {
    std::vector<double> f, b;
};

Values estimate(const FastSummary& s, KdeFunction fn, const std::vector<double>& y, Memory* mem)
{
    Values v{std::vector<double>(y.size()), std::vector<double>(y.size())};
    const KdeEnv env = {Memory::alloc, mem, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    uint32_t missed = 0;
    EXPECT_EQ(kdeSummaryEstimate(&s, fn, false, 1e-10, y.data(), v.f.data(), v.b.data(),
                                 static_cast<uint32_t>(y.size()), &env, &missed),
              KdeOk);
    return v;
}

// Long double sums of the formulas (fast_gauss.h), with the reference's own
// error.
long double exactSum(KdeFunction fn, double y, const std::vector<double>& x, const std::vector<double>& w, double h)
{
    long double s = 0, W = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const long double u = (static_cast<long double>(y) - x[i]) / h, wi = w.empty() ? 1 : w[i];
        if (fn == KdePdf)
            s += wi * expl(-u * u / 2) / 2.506628274631000502415765284811045253L;
        else
            s += wi * 0.5L * erfcl((fn == KdeCdf ? -u : u) / 1.414213562373095048801688724209698079L);
        W += wi;
    }
    return fn == KdePdf ? s / (W * h) : s / W;
}

} // namespace

// Splits into 1, 2, 7 and 64 parts at random places, merged in a shuffled
// order as a chain and as a balanced tree: every field of the summary and
// every estimate and bound has the whole sample's bits; unweighted, and
// with weights spanning twelve orders of magnitude on one scale.
TEST(FastSummary, MergedPartsGiveTheWholeSamplesBits)
{
    const std::vector<double> x = mixture(30000, 7);
    std::vector<double> w = randomSample(30000, 8, [](double u) { return std::pow(10.0, 12 * u - 6); });
    std::vector<double> y;
    for (int i = 0; i <= 400; ++i)
        y.push_back(-8 + i * 0.13);
    for (const bool weighted : {false, true}) {
        const std::vector<double> wv = weighted ? w : std::vector<double>();
        const int scale = weighted ? summaryScaleOf(w.data(), 30000) : 0;
        Memory mem;
        const double h = 0.23;
        const FastSummary whole = build(x, wv, 0, x.size(), h, scale, &mem);
        const Values pdf = estimate(whole, KdePdf, y, &mem), cdf = estimate(whole, KdeCdf, y, &mem),
                     sf = estimate(whole, KdeSurvivor, y, &mem);
        std::mt19937 g(11);
        for (const size_t parts : {1u, 2u, 7u, 64u}) {
            std::vector<size_t> cut = {0, x.size()};
            while (cut.size() < parts + 1)
                cut.push_back(std::uniform_int_distribution<size_t>(1, x.size() - 1)(g));
            std::sort(cut.begin(), cut.end());
            cut.erase(std::unique(cut.begin(), cut.end()), cut.end());
            std::vector<FastSummary> s;
            for (size_t k = 0; k + 1 < cut.size(); ++k)
                s.push_back(build(x, wv, cut[k], cut[k + 1], h, scale, &mem));
            std::shuffle(s.begin(), s.end(), g);
            FastSummary chain = s[0];
            for (size_t k = 1; k < s.size(); ++k) {
                FastSummary next;
                ASSERT_EQ(summaryMerge(&next, &chain, &s[k], Memory::alloc, &mem), SummaryOk);
                chain = next;
            }
            std::vector<FastSummary> tree = s;
            while (tree.size() > 1) {
                std::vector<FastSummary> up;
                for (size_t k = 0; k + 1 < tree.size(); k += 2) {
                    FastSummary m;
                    ASSERT_EQ(summaryMerge(&m, &tree[k + 1], &tree[k], Memory::alloc, &mem), SummaryOk);
                    up.push_back(m);
                }
                if (tree.size() % 2 == 1)
                    up.push_back(tree.back());
                tree = up;
            }
            for (const FastSummary* merged : {&chain, &tree[0]}) {
                SCOPED_TRACE(testing::Message() << "weighted " << weighted << ", parts " << parts);
                expectSameBits(whole, *merged);
                EXPECT_EQ(summaryCheck(merged), SummaryOk);
                const Values p2 = estimate(*merged, KdePdf, y, &mem), c2 = estimate(*merged, KdeCdf, y, &mem),
                             s2 = estimate(*merged, KdeSurvivor, y, &mem);
                EXPECT_EQ(0, std::memcmp(pdf.f.data(), p2.f.data(), y.size() * 8));
                EXPECT_EQ(0, std::memcmp(pdf.b.data(), p2.b.data(), y.size() * 8));
                EXPECT_EQ(0, std::memcmp(cdf.f.data(), c2.f.data(), y.size() * 8));
                EXPECT_EQ(0, std::memcmp(sf.b.data(), s2.b.data(), y.size() * 8));
                // The statistics agree within rounding.
                EXPECT_NEAR(merged->stats.mean, whole.stats.mean, 1e-12 * (1 + std::fabs(whole.stats.mean)));
                EXPECT_NEAR(merged->stats.m2, whole.stats.m2, 1e-10 * whole.stats.m2);
                EXPECT_EQ(merged->stats.lo, whole.stats.lo);
                EXPECT_EQ(merged->stats.hi, whole.stats.hi);
                // The first pass's rule: the whole sample's normal rule, as
                // the bandwidth selection forms it, within rounding.
                const double rule = defaultBandwidthWeighted(x.data(), weighted ? w.data() : nullptr, 30000);
                EXPECT_NEAR(summaryNormalRule(merged->stats), rule, 1e-13 * rule);
            }
        }
    }
}

// Every estimate from a summary lies within its bound of the exact sum, and
// the bound meets the tolerance at the points in the sample's body and in
// its gap; unweighted and with weights over twelve orders of magnitude.
TEST(FastSummary, EstimatesLieWithinTheirBounds)
{
    const std::vector<double> x = mixture(6000, 3);
    const std::vector<double> w = randomSample(6000, 4, [](double u) { return std::pow(10.0, 12 * u - 6); });
    std::vector<double> y;
    for (int i = 0; i <= 120; ++i)
        y.push_back(-7 + i * 0.41);
    for (const bool weighted : {false, true}) {
        const std::vector<double> wv = weighted ? w : std::vector<double>();
        Memory mem;
        const FastSummary s = build(x, wv, 0, x.size(), 0.3, weighted ? summaryScaleOf(w.data(), 6000) : 0, &mem);
        for (const KdeFunction fn : {KdePdf, KdeCdf, KdeSurvivor}) {
            const Values v = estimate(s, fn, y, &mem);
            int certified = 0;
            for (size_t i = 0; i < y.size(); ++i) {
                const long double ref = exactSum(fn, y[i], x, wv, 0.3);
                SCOPED_TRACE(testing::Message() << "weighted " << weighted << " fn " << fn << " y " << y[i]);
                EXPECT_LE(fabsl(v.f[i] - ref), v.b[i] * (1 + 1e-6L) + 1e-19L * ref);
                certified += v.b[i] <= 1e-10 * std::fmax(v.f[i], DBL_MIN);
            }
            // Within the sample's reach every point is certified.
            EXPECT_GE(certified, 100);
        }
    }
}

// The fixed-point moments themselves: moment 0 unweighted is the count, and
// moment 1 the sum of the offsets within the rounding a value the header
// states.
TEST(FastSummary, MomentsAreTheRoundedSums)
{
    const std::vector<double> x = mixture(2000, 5);
    Memory mem;
    const FastSummary s = build(x, {}, 0, x.size(), 0.5, 0, &mem);
    const double fd = 0.25 / kFastFine; // delta = 0.25 for h = 0.5
    uint64_t total = 0;
    for (uint64_t c = 0; c < s.cells; ++c) {
        const int64_t* m = s.mom + 2 * c * s.P;
        EXPECT_EQ(static_cast<double>(m[0]) + 0x1p64 * m[1], std::ldexp(static_cast<double>(s.count[c]), 85));
        long double t1 = 0;
        for (double v : x)
            if (std::floor(v / fd) == static_cast<double>(s.index[c]))
                t1 += (v - (s.index[c] + 0.5L) * fd) / 0.5L;
        const long double got = ldexpl(static_cast<long double>(static_cast<uint64_t>(m[2])) + 0x1p64L * m[3],
                                       -summaryUnit(1, 0));
        EXPECT_NEAR(static_cast<double>(got), static_cast<double>(t1), 1e-15 * s.count[c]);
        total += s.count[c];
    }
    EXPECT_EQ(total, 2000u);
}

// A summary that contradicts itself, or lattices that differ, are refused.
TEST(FastSummary, MalformedSummariesAreRefused)
{
    const std::vector<double> x = mixture(500, 9);
    Memory mem;
    const FastSummary good = build(x, {}, 0, x.size(), 0.4, 0, &mem);
    ASSERT_EQ(summaryCheck(&good), SummaryOk);
    ASSERT_GE(good.cells, 3u);
    struct Case {
        const char* what;
        void (*spoil)(FastSummary* s, int64_t* index, uint64_t* count, double* radius, int64_t* mom);
        SummaryStatus status;
    };
    const Case cases[] = {
        {"indices out of order", [](FastSummary*, int64_t* i, uint64_t*, double*, int64_t*) { std::swap(i[0], i[1]); },
         SummaryMalformed},
        {"a repeated index", [](FastSummary*, int64_t* i, uint64_t*, double*, int64_t*) { i[1] = i[0]; },
         SummaryMalformed},
        {"an index beyond 2^50",
         [](FastSummary* s, int64_t* i, uint64_t*, double*, int64_t*) { i[s->cells - 1] = int64_t(1) << 52; },
         SummaryMalformed},
        {"an empty cell", [](FastSummary*, int64_t*, uint64_t* c, double*, int64_t*) { c[0] = 0; }, SummaryMalformed},
        {"counts beyond the limit", [](FastSummary*, int64_t*, uint64_t* c, double*, int64_t*) { c[0] = ~0ull; },
         SummaryTooMany},
        {"a count the statistics do not hold", [](FastSummary*, int64_t*, uint64_t* c, double*, int64_t*) { ++c[0]; },
         SummaryMalformed},
        {"a NaN radius", [](FastSummary*, int64_t*, uint64_t*, double* r, int64_t*) { r[0] = NAN; }, SummaryMalformed},
        {"moments beyond the radius' reach", [](FastSummary*, int64_t*, uint64_t*, double* r, int64_t*) { r[0] /= 4; },
         SummaryMalformed},
        {"a radius beyond 1/8", [](FastSummary*, int64_t*, uint64_t*, double* r, int64_t*) { r[0] = 0.2; },
         SummaryMalformed},
        {"a negative weight sum", [](FastSummary*, int64_t*, uint64_t*, double*, int64_t* m) { m[1] = -1; },
         SummaryMalformed},
        {"a moment beyond count 2^86",
         [](FastSummary*, int64_t*, uint64_t*, double*, int64_t* m) { m[3] = int64_t(1) << 40; }, SummaryMalformed},
        {"another P", [](FastSummary* s, int64_t*, uint64_t*, double*, int64_t*) { s->P += 1; }, SummaryMalformed},
        {"h not finite", [](FastSummary* s, int64_t*, uint64_t*, double*, int64_t*) { s->h = INFINITY; },
         SummaryBadLattice},
        {"a scale out of range", [](FastSummary* s, int64_t*, uint64_t*, double*, int64_t*) { s->scale = 5000; },
         SummaryBadLattice},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FastSummary s = good;
        std::vector<int64_t> index(good.index, good.index + good.cells),
            mom(good.mom, good.mom + good.cells * 2 * good.P);
        std::vector<uint64_t> count(good.count, good.count + good.cells);
        std::vector<double> radius(good.radius, good.radius + good.cells);
        c.spoil(&s, index.data(), count.data(), radius.data(), mom.data());
        s.index = index.data();
        s.count = count.data();
        s.radius = radius.data();
        s.mom = mom.data();
        EXPECT_EQ(summaryCheck(&s), c.status);
    }
    // Merges across lattices or weight scales.
    FastSummary other = build(x, {}, 0, x.size(), 0.41, 0, &mem), out;
    EXPECT_EQ(summaryMerge(&out, &good, &other, Memory::alloc, &mem), SummaryOtherLattice);
    other = build(x, {}, 0, x.size(), 0.4, 3, &mem);
    EXPECT_EQ(summaryMerge(&out, &good, &other, Memory::alloc, &mem), SummaryOtherLattice);
    // A weight above the scale.
    FastSummary s;
    ASSERT_TRUE(summaryLattice(&s, 0.4, 1e-10, 0));
    const double x2[2] = {0, 1}, w2[2] = {1, 1.5};
    EXPECT_EQ(summaryBuild(&s, x2, w2, 2, Memory::alloc, &mem), SummaryHeavyWeight);
}

// The builder's rounding (products by powers of two, the integer read from
// the double's bits) against the straightforward one, nearbyint(ldexp(term,
// F_n)) converted to 128 bits: the same integers, bit for bit, on weight
// scales from 2^-900 to 2^900 (where 2^F_n is no double) and weights
// spanning 2^60 below the scale's top.
TEST(FastSummary, TheBuildersRoundingIsTheStraightforwardOne)
{
    const std::vector<double> x = mixture(3000, 12);
    const std::vector<double> u = randomSample(3000, 13, [](double v) { return v; });
    const double h = 0.37;
    for (const int scale : {-900, -300, 0, 45, 900}) {
        SCOPED_TRACE(scale);
        std::vector<double> w(x.size());
        for (size_t i = 0; i < w.size(); ++i)
            w[i] = std::ldexp(u[i], scale - static_cast<int>(60 * u[(i + 1) % u.size()]));
        Memory mem;
        const FastSummary s = build(x, w, 0, x.size(), h, scale, &mem);
        EXPECT_EQ(summaryCheck(&s), SummaryOk);
        int e;
        std::frexp(h * 0.5, &e);
        const double fd = std::ldexp(1.0, e - 1) / kFastFine;
        for (uint64_t c = 0; c < s.cells; ++c) {
            const double centre = (static_cast<double>(s.index[c]) + 0.5) * fd;
            std::vector<__int128> sum(s.P, 0);
            for (size_t i = 0; i < x.size(); ++i) {
                if (std::floor(x[i] / fd) != static_cast<double>(s.index[c]))
                    continue;
                const double t = (x[i] - centre) / h;
                double pw = w[i];
                for (uint32_t m = 0; m < s.P; ++m) {
                    if (m > 0)
                        pw = (pw * t) * (1.0 / m);
                    sum[m] += static_cast<__int128>(std::nearbyint(std::ldexp(pw, summaryUnit(m, scale))));
                }
            }
            for (uint32_t m = 0; m < s.P; ++m) {
                const unsigned __int128 v = static_cast<unsigned __int128>(sum[m]);
                ASSERT_EQ(s.mom[2 * (c * s.P + m)], static_cast<int64_t>(static_cast<uint64_t>(v))) << c << " " << m;
                ASSERT_EQ(s.mom[2 * (c * s.P + m) + 1], static_cast<int64_t>(static_cast<uint64_t>(v >> 64)));
            }
        }
    }
}
