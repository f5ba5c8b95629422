// The certified fast sums (estimation/fast_gauss.h): every value within its
// stated bound of an exact sum in long double, written here from the
// formulas; the bound within the tolerance wherever the engine certifies;
// the same bits for any split of the work.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "estimation/fast_gauss.h"
#include "long_sum.h"
#include "random_sample.h"
#include "test_memory.h"

namespace {

// The exact sums in long double, from the formulas of fast_gauss.h: each
// term from u = (y - x)/h formed in long double, the sum compensated. The
// reference's own error: the argument's rounding, amplified by u^2/2, and
// erfcl's, well below 2^-56 of each term for |u| <= 40; the returned err
// bounds it with room.
Reference exactSum(FastGaussKind kind, double y, const std::vector<double>& x, const std::vector<double>& w, double h)
{
    const long double sqrt2pi = 2.506628274631000502415765284811045253L;
    const long double sqrt2 = 1.414213562373095048801688724209698079L;
    CompensatedSum sum;
    long double W = 0, abs = 0;
    for (size_t i = 0; i < x.size(); ++i) {
        const long double u = (static_cast<long double>(y) - x[i]) / h;
        const long double wi = w.empty() ? 1 : w[i];
        long double t;
        if (kind == FastDensity)
            t = wi * expl(-u * u / 2) / sqrt2pi;
        else if (kind == FastDensitySlope)
            t = wi * u * expl(-u * u / 2) / sqrt2pi;
        else
            t = wi * 0.5L * erfcl((kind == FastDistribution ? -u : u) / sqrt2);
        sum.add(t);
        abs += fabsl(t) * (1 + u * u);
        W += wi;
    }
    const long double div = kind == FastDensity || kind == FastDensitySlope ? W * h : W;
    return {sum.total() / div, abs / div * 0x1p-56L};
}

struct Sample {
    const char* name;
    std::vector<double> x, w;
    double h;
    std::vector<double> y;
    std::vector<double> gap; // from each point to the nearest value, in bandwidths
};

// Points in the sample's range and beyond it, where the sums fall to
// subnormal values and below, and a NaN.
std::vector<double> pointsFor(const std::vector<double>& x, double h, unsigned seed)
{
    double lo = x[0], hi = x[0];
    for (double v : x) {
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    std::vector<double> y = randomSample(150, seed, [=](double u) { return lo - 3 * h + u * (hi - lo + 6 * h); });
    for (double d : {1.0, 4.0, 9.0, 17.0, 26.0, 33.0, 36.0, 37.5, 38.2, 38.6, 39.5, 45.0, 1e3}) {
        y.push_back(lo - d * h);
        y.push_back(hi + d * h);
    }
    y.push_back(NAN);
    return y;
}

// The awkward samples: each a fault the engine must not hide.
std::vector<Sample> samples()
{
    std::vector<Sample> s;
    auto add = [&](const char* name, std::vector<double> x, std::vector<double> w, double h, unsigned seed) {
        std::vector<double> y = pointsFor(x, h, seed), gap;
        for (double p : y) {
            double g = INFINITY;
            for (double v : x)
                g = std::fmin(g, std::fabs(p - v) / h);
            gap.push_back(g);
        }
        s.push_back({name, std::move(x), std::move(w), h, std::move(y), std::move(gap)});
    };
    add("normal", normalDraws(20000, 1, 0, 1), {}, 0.15, 101);
    add("student t3, heavy tails",
        randomSample(5000, 2,
                     [](double u) {
                         const double z = probit(u), v = probit(u * 0.37 + 0.31), r = probit(u * 0.11 + 0.8);
                         return z / std::sqrt((v * v + r * r + z * z * 0.5 + 0.2) / 3);
                     }),
        {}, 0.2, 102);
    std::vector<double> ties = normalDraws(8000, 3, 0, 2);
    for (double& v : ties)
        v = std::round(v * 4) / 4;
    add("ties on a grid", ties, {}, 0.05, 103);
    std::vector<double> clusters = randomSample(9000, 4, [](double u) {
        const int k = static_cast<int>(u * 5);
        return k * 7.0 + 0.01 * probit(u * 5 - k < 1e-9 ? 0.5 : u * 5 - k);
    });
    add("five tight clusters", clusters, {}, 0.3, 104);
    std::vector<double> mix = normalDraws(10000, 5, 0, 1);
    for (size_t i = 0; i < mix.size(); i += 2)
        mix[i] += 1000;
    add("far-apart mixture", mix, {}, 0.3, 105);
    add("near 1e15", normalDraws(4000, 6, 1e15, 1e3), {}, 250, 106);
    add("near 1e-300", normalDraws(4000, 7, 1e-300, 1e-301), {}, 3e-302, 107);
    add("shifted by 1e6", normalDraws(20000, 8, 1e6, 1), {}, 0.057, 108);
    add("wide kernel, subnormal tails", normalDraws(3000, 9, 0, 40), {}, 30, 109);
    std::vector<double> w = randomSample(6000, 10, [](double u) { return std::pow(10.0, 16 * u - 8); });
    add("weights over 16 orders", normalDraws(6000, 11, 0, 1), w, 0.1, 110);
    std::vector<double> w2 = randomSample(6000, 12, [](double u) { return u < 0.5 ? 1e-200 : 1.0; });
    add("weights 1 and 1e-200", normalDraws(6000, 13, 3, 1), w2, 0.2, 111);
    add("lognormal, a sparse right tail", randomSample(6000, 14, [](double u) { return std::exp(probit(u)); }), {}, 0.1,
        112);
    add("one value repeated", std::vector<double>(3000, 0.7), {}, 0.1, 113);
    add("weights near 1e-300", normalDraws(4000, 15, 0, 1),
        randomSample(4000, 16, [](double u) { return std::pow(10.0, -300 - 8 * u); }), 0.2, 114);
    return s;
}

struct Values {
    std::vector<double> out, bound;
    uint32_t exact;
};

Values runAll(FastGaussPlan* plan, FastGaussKind kind, const std::vector<double>& y)
{
    Values r;
    r.out.assign(y.size(), -1);
    r.bound.assign(y.size(), -1);
    r.exact = fastGaussAll(plan, kind, y.data(), static_cast<uint32_t>(y.size()), r.out.data(), r.bound.data());
    return r;
}

const char* kindName(FastGaussKind k)
{
    return k == FastDensity ? "density" : k == FastDistribution ? "distribution" : "survivor";
}

} // namespace

TEST(FastGauss, EveryValueLiesWithinItsBoundOfTheExactSum)
{
    const FastGaussKind kinds[] = {FastDensity, FastDistribution, FastSurvivor};
    int subnormal = 0; // exact values in the table below the smallest normal, not zero
    for (const Sample& s : samples()) {
        std::vector<Reference> ref[3];
        for (int k = 0; k < 3; ++k)
            for (double y : s.y)
                ref[k].push_back(exactSum(kinds[k], y, s.x, s.w, s.h));
        for (int k = 0; k < 3; ++k)
            for (const Reference& r : ref[k])
                subnormal += r.value > 0 && r.value < DBL_MIN;
        for (double eps : {1e-4, 1e-8, 1e-12}) {
            Memory mem;
            FastGaussPlan plan;
            ASSERT_TRUE(fastGaussBuild(&plan, s.x.data(), s.w.empty() ? nullptr : s.w.data(),
                                       static_cast<uint32_t>(s.x.size()), s.h, eps, Memory::alloc, &mem))
                << s.name;
            for (int k = 0; k < 3; ++k) {
                const Values r = runAll(&plan, kinds[k], s.y);
                int uncertified = 0;
                double worst = 0;
                for (size_t i = 0; i < s.y.size(); ++i) {
                    if (std::isnan(s.y[i])) {
                        EXPECT_TRUE(std::isnan(r.out[i]));
                        continue;
                    }
                    const long double diff = fabsl(r.out[i] - ref[k][i].value);
                    EXPECT_LE(diff, r.bound[i] + ref[k][i].err + 0x1p-1074L)
                        << s.name << ", " << kindName(kinds[k]) << ", eps " << eps << ", y = " << s.y[i] << ": value "
                        << r.out[i] << ", exact " << static_cast<double>(ref[k][i].value) << ", bound " << r.bound[i];
                    const long double scale = ref[k][i].value > DBL_MIN ? ref[k][i].value : DBL_MIN;
                    // Beyond the reach the engine, as the exact sums in
                    // double, takes the kernel to be nothing: its bound then
                    // holds, but need not be relative.
                    if (s.gap[i] <= kFastReach)
                        uncertified += !(r.bound[i] <= eps * scale);
                    if (getenv("FG_DEBUG") && !(r.bound[i] <= eps * scale))
                        printf("  uncertified y=%.17g value %.17g exact %.17Lg bound %.3e\n", s.y[i], r.out[i],
                               ref[k][i].value, r.bound[i]);
                    worst = std::fmax(worst, static_cast<double>(diff / scale));
                }
                if (getenv("FG_DEBUG"))
                    printf("%-30s %-12s eps %.0e: %u exact, %d uncertified, worst %.2e\n", s.name, kindName(kinds[k]),
                           eps, r.exact, uncertified, worst);
                EXPECT_EQ(uncertified, 0) << s.name << ", " << kindName(kinds[k]) << ", eps " << eps;
            }
        }
    }
    EXPECT_GE(subnormal, 10); // the table reaches them
}

// The slope sum, sum w u phi(u) / (W h), of either sign: at every stage of
// the refinement (fastGaussStage) and as fastGaussPoints gives it, within
// its bound of the exact sum; inside the sample the cell's polynomial
// bound within eps of sum w (1 + |u|) phi(u) / (W h), the size of the
// corrected density's terms (fast_corrected.h), which it certifies
// combined with the density's sum.
TEST(FastGauss, TheSlopeSumLiesWithinItsBoundAtEveryStage)
{
    for (const Sample& s : samples()) {
        std::vector<Reference> ref;
        std::vector<long double> mag;
        for (double y : s.y) {
            ref.push_back(exactSum(FastDensitySlope, y, s.x, s.w, s.h));
            long double a = 0, W = 0;
            for (size_t i = 0; i < s.x.size(); ++i) {
                const long double u = (static_cast<long double>(y) - s.x[i]) / s.h, wi = s.w.empty() ? 1 : s.w[i];
                a += wi * (1 + fabsl(u)) * expl(-u * u / 2);
                W += wi;
            }
            mag.push_back(a / (W * s.h * 2.506628274631000502415765284811045253L));
        }
        for (double eps : {1e-8, 1e-12}) {
            Memory mem;
            FastGaussPlan plan;
            ASSERT_TRUE(fastGaussBuild(&plan, s.x.data(), s.w.empty() ? nullptr : s.w.data(),
                                       static_cast<uint32_t>(s.x.size()), s.h, eps, Memory::alloc, &mem))
                << s.name;
            const Values r = runAll(&plan, FastDensitySlope, s.y);
            int served = 0;
            for (size_t i = 0; i < s.y.size(); ++i) {
                if (std::isnan(s.y[i]))
                    continue;
                const long double e = ref[i].value, slack = ref[i].err + 0x1p-1074L;
                EXPECT_LE(fabsl(r.out[i] - e), r.bound[i] + slack) << s.name << ", y = " << s.y[i];
                for (int stage = 0; stage < 3; ++stage) {
                    double v, b;
                    if (!fastGaussStage(&plan, s.y[i], stage, &v, &b))
                        continue;
                    ++served;
                    EXPECT_LE(fabsl(v - e), b + slack) << s.name << ", stage " << stage << ", y = " << s.y[i];
                    if (stage == 0 && s.gap[i] < 1 && mag[i] > DBL_MIN) {
                        EXPECT_LE(b, eps * mag[i]) << s.name << ", y = " << s.y[i] << ", eps " << eps;
                    }
                }
            }
            EXPECT_GT(served, static_cast<int>(s.y.size())) << s.name;
        }
    }
}

namespace {

bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

} // namespace

// The moments of ranges of cells, the cells' polynomials and the points, in
// any split and order (as threads take them), give the bits of the whole
// on one thread; and weights times a power of two give the same bits.
TEST(FastGauss, AnySplitOfTheWorkGivesTheSameBits)
{
    const std::vector<double> x = randomSample(30000, 21, [](double u) { return std::exp(probit(u)); });
    const std::vector<double> w = randomSample(30000, 22, [](double u) { return 0.1 + u; });
    const std::vector<double> y = randomSample(3000, 23, [](double u) { return 40 * u * u * u - 1; });
    const uint32_t n = static_cast<uint32_t>(x.size()), m = static_cast<uint32_t>(y.size());
    for (FastGaussKind kind : {FastDensity, FastDistribution, FastSurvivor}) {
        Memory mem;
        FastGaussPlan whole;
        ASSERT_TRUE(fastGaussBuild(&whole, x.data(), w.data(), n, 0.05, 1e-10, Memory::alloc, &mem));
        const Values all = runAll(&whole, kind, y);

        FastGaussPlan split;
        ASSERT_TRUE(fastGaussLayout(&split, x.data(), w.data(), n, 0.05, 1e-10));
        fastGaussCarve(&split, Memory::alloc(fastGaussBytes(&split), &mem));
        fastGaussPlace(&split);
        const uint32_t c = split.cells, t = split.targets;
        const uint32_t cuts[] = {0, 1, c / 3, c / 3 + 7, c};
        for (int k = 3; k >= 0; --k)
            fastGaussCellMoments(&split, cuts[k], cuts[k + 1]);
        fastGaussTotals(&split);
        fastGaussMark(&split, kind, y.data(), m);
        const uint32_t tcuts[] = {0, t / 2, t / 2 + 1, t};
        for (int k = 2; k >= 0; --k)
            fastGaussTargets(&split, tcuts[k], tcuts[k + 1]);
        std::vector<double> out(m), bound(m);
        const uint32_t pcuts[] = {0, 5, 1000, 1001, m};
        for (int k = 3; k >= 0; --k)
            fastGaussPoints(&split, y.data(), pcuts[k], pcuts[k + 1], out.data(), bound.data());
        EXPECT_TRUE(sameBits(out, all.out)) << kindName(kind);
        EXPECT_TRUE(sameBits(bound, all.bound)) << kindName(kind);

        std::vector<double> w4 = w;
        for (double& v : w4)
            v *= 4;
        FastGaussPlan scaled;
        ASSERT_TRUE(fastGaussBuild(&scaled, x.data(), w4.data(), n, 0.05, 1e-10, Memory::alloc, &mem));
        EXPECT_TRUE(sameBits(runAll(&scaled, kind, y).out, all.out)) << kindName(kind);
    }
}

// The sample placed by chunks, counted and scattered in any split and order
// (as threads take them), is the stable sort of values and weights by fine
// cell, with each fine cell's first place.
TEST(FastGauss, PlacingByChunksInAnyOrderIsTheStableSortByCell)
{
    const uint32_t n = 200000;
    const std::vector<double> x = normalDraws(n, 31, 0, 1);
    const std::vector<double> w = randomSample(n, 32, [](double u) { return 0.5 + u; });
    Memory mem;
    FastGaussPlan p;
    ASSERT_TRUE(fastGaussLayout(&p, x.data(), w.data(), n, 0.2, 1e-8));
    fastGaussCarve(&p, Memory::alloc(fastGaussBytes(&p), &mem));
    ASSERT_GE(p.chunks, 8u);
    const uint32_t c = p.chunks, cuts[] = {0, 1, c / 2, c / 2 + 1, c};
    for (int k = 3; k >= 0; --k)
        fastGaussCount(&p, cuts[k], cuts[k + 1]);
    fastGaussCursors(&p);
    for (int k : {2, 0, 3, 1})
        fastGaussScatter(&p, cuts[k], cuts[k + 1]);
    auto cell = [&](uint32_t i) { return static_cast<int64_t>(std::floor(x[i] / (p.delta / kFastFine))); };
    std::vector<uint32_t> order(n);
    std::iota(order.begin(), order.end(), 0u);
    std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return cell(a) < cell(b); });
    int misplaced = 0, badStarts = 0;
    for (uint32_t i = 0; i < n; ++i)
        misplaced += p.xs[i] != x[order[i]] || p.ws[i] != w[order[i]];
    for (uint32_t k = 0, i = 0; k <= p.cells * kFastFine; ++k) {
        while (i < n && cell(order[i]) < p.k0 * static_cast<int64_t>(kFastFine) + k)
            ++i;
        badStarts += p.start[k] != i;
    }
    EXPECT_EQ(misplaced, 0);
    EXPECT_EQ(badStarts, 0);
}

// Where the engine does not serve, it says so, and the exact sums serve.
TEST(FastGauss, DeclinesWhatItCannotServe)
{
    const std::vector<double> x = {0, 1, 2, 3};
    const double w[] = {1, -1, 1, 1};
    const double far[] = {0, 1e20};
    const double nan[] = {0, NAN};
    FastGaussPlan p;
    EXPECT_TRUE(fastGaussLayout(&p, x.data(), nullptr, 4, 0.5, 1e-12));
    EXPECT_FALSE(fastGaussLayout(&p, x.data(), nullptr, 4, 0, 1e-12));        // h not positive
    EXPECT_FALSE(fastGaussLayout(&p, x.data(), nullptr, 4, INFINITY, 1e-12)); // nor finite
    EXPECT_FALSE(fastGaussLayout(&p, x.data(), nullptr, 4, 0.5, 0));          // no tolerance
    EXPECT_FALSE(fastGaussLayout(&p, x.data(), w, 4, 0.5, 1e-12));            // a negative weight
    EXPECT_FALSE(fastGaussLayout(&p, far, nullptr, 2, 0.5, 1e-12));           // 2e20 cells
    EXPECT_FALSE(fastGaussLayout(&p, nan, nullptr, 2, 0.5, 1e-12));           // a value not finite
    EXPECT_FALSE(fastGaussLayout(&p, x.data(), nullptr, 0, 0.5, 1e-12));      // no sample
}
