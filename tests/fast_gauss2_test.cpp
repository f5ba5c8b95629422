// The certified fast density of two variables (estimation/fast_gauss2.h):
// every value within its stated bound of an exact sum in long double,
// written here from the formula; the bound within the tolerance wherever
// the engine certifies; the same bits for any split of the work.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "estimation/fast_gauss2.h"
#include "long_sum.h"
#include "random_sample.h"
#include "test_memory.h"

namespace {

// sum w exp(-(u1^2 + u2^2)/2) / (2 pi W h1 h2), the u from the doubles in
// long double, the sum compensated; err bounds the reference's own error
// (the argument's rounding amplified by u^2/2) with room.
Reference exactSum(double y1, double y2, const std::vector<double>& x1, const std::vector<double>& x2,
                   const std::vector<double>& w, double h1, double h2)
{
    const long double twoPi = 6.283185307179586476925286766559005768L;
    CompensatedSum sum;
    long double W = 0, abs = 0;
    for (size_t i = 0; i < x1.size(); ++i) {
        const long double u1 = (static_cast<long double>(y1) - x1[i]) / h1;
        const long double u2 = (static_cast<long double>(y2) - x2[i]) / h2;
        const long double wi = w.empty() ? 1 : w[i];
        const long double V = u1 * u1 + u2 * u2;
        const long double t = wi * expl(-V / 2);
        sum.add(t);
        abs += t * (1 + V);
        W += wi;
    }
    const long double div = twoPi * W * h1 * h2;
    return {sum.total() / div, abs / div * 0x1p-58L};
}

struct Sample {
    const char* name;
    std::vector<double> x1, x2, w;
    double h1, h2;
    std::vector<double> y1, y2;
    std::vector<double> gap; // from each point to the nearest pair, in bandwidths
};

// Points over the sample's box and beyond it, along either axis and the
// diagonal, out to where the density falls to subnormal values and below;
// and a NaN.
void pointsFor(Sample* s, unsigned seed)
{
    double lo1 = INFINITY, hi1 = -INFINITY, lo2 = INFINITY, hi2 = -INFINITY;
    for (size_t i = 0; i < s->x1.size(); ++i) {
        lo1 = std::fmin(lo1, s->x1[i]);
        hi1 = std::fmax(hi1, s->x1[i]);
        lo2 = std::fmin(lo2, s->x2[i]);
        hi2 = std::fmax(hi2, s->x2[i]);
    }
    const double h1 = s->h1, h2 = s->h2;
    s->y1 = randomSample(120, seed, [=](double u) { return lo1 - 3 * h1 + u * (hi1 - lo1 + 6 * h1); });
    s->y2 = randomSample(120, seed + 1000, [=](double u) { return lo2 - 3 * h2 + u * (hi2 - lo2 + 6 * h2); });
    const double m1 = 0.5 * (lo1 + hi1), m2 = 0.5 * (lo2 + hi2);
    for (double d : {1.0, 4.0, 9.0, 17.0, 26.0, 33.0, 37.5, 39.5, 45.0, 1e3}) {
        const double pts[][2] = {{lo1 - d * h1, m2},
                                 {hi1 + d * h1, m2},
                                 {m1, hi2 + d * h2},
                                 {hi1 + d * h1 / 1.5, hi2 + d * h2 / 1.5},
                                 {lo1 - d * h1 / 2, lo2 - d * h2}};
        for (const auto& q : pts) {
            s->y1.push_back(q[0]);
            s->y2.push_back(q[1]);
        }
    }
    s->y1.push_back(NAN);
    s->y2.push_back(0);
    for (size_t j = 0; j < s->y1.size(); ++j) {
        double g = INFINITY;
        for (size_t i = 0; i < s->x1.size(); ++i) {
            const double a = (s->y1[j] - s->x1[i]) / h1, b = (s->y2[j] - s->x2[i]) / h2;
            g = std::fmin(g, std::sqrt(a * a + b * b));
        }
        s->gap.push_back(g);
    }
}

// The awkward samples: each a fault the engine must not hide.
std::vector<Sample> samples()
{
    std::vector<Sample> s;
    auto add = [&](const char* name, std::vector<double> x1, std::vector<double> x2, std::vector<double> w, double h1,
                   double h2, unsigned seed) {
        Sample a = {name, std::move(x1), std::move(x2), std::move(w), h1, h2, {}, {}, {}};
        pointsFor(&a, seed);
        s.push_back(std::move(a));
    };
    add("normal", normalDraws(6000, 1, 0, 1), normalDraws(6000, 2, 0, 1), {}, 0.2, 0.25, 101);
    std::vector<double> a = normalDraws(6000, 3, 0, 1), b = normalDraws(6000, 4, 0, 1);
    for (size_t i = 0; i < a.size(); ++i)
        b[i] = 0.95 * a[i] + 0.31 * b[i];
    add("correlated 0.95", a, b, {}, 0.12, 0.1, 102);
    std::vector<double> c1 = normalDraws(6000, 5, 0, 0.3), c2 = normalDraws(6000, 6, 0, 0.3);
    for (size_t i = 0; i < c1.size(); i += 3) {
        c1[i] += 200;
        c2[i] -= 50;
    }
    for (size_t i = 1; i < c1.size(); i += 3)
        c2[i] += 80;
    add("three clusters far apart", c1, c2, {}, 0.1, 0.15, 103);
    std::vector<double> t1 = normalDraws(5000, 7, 0, 1), t2 = normalDraws(5000, 8, 0, 1);
    const std::vector<double> chi = randomSample(5000, 9, [](double u) { return -2 * std::log(u); });
    for (size_t i = 0; i < t1.size(); ++i) {
        t1[i] /= std::sqrt(chi[i] / 2);
        t2[i] /= std::sqrt(chi[i] / 2);
    }
    add("bivariate t2, heavy tails", t1, t2, {}, 0.3, 0.3, 104);
    add("shifted by 1e6", normalDraws(6000, 10, 1e6, 1), normalDraws(6000, 11, -1e6, 1), {}, 0.057, 0.043, 105);
    const std::vector<double> w = randomSample(5000, 12, [](double u) { return std::pow(10.0, 16 * u - 8); });
    add("weights over 16 orders", normalDraws(5000, 13, 0, 1), normalDraws(5000, 14, 0, 2), w, 0.15, 0.3, 106);
    add("near 1e-300", normalDraws(3000, 15, 1e-300, 1e-301), normalDraws(3000, 16, 0, 1), {}, 3e-302, 0.3, 107);
    std::vector<double> r1 = normalDraws(4000, 17, 0, 1), r2 = normalDraws(4000, 18, 0, 1);
    for (double& v : r1)
        v = std::round(v * 4) / 4;
    add("ties on a grid", r1, r2, {}, 0.05, 0.2, 108);
    add("one pair, 3000 times", std::vector<double>(3000, 0.7), std::vector<double>(3000, -2.5), {}, 0.1, 0.3, 109);
    std::vector<double> zw = randomSample(4000, 19, [](double u) { return u < 0.7 ? 0.0 : u; });
    add("weights mostly 0", normalDraws(4000, 20, 0, 1), normalDraws(4000, 21, 0, 1), zw, 0.2, 0.2, 110);
    return s;
}

struct Values {
    std::vector<double> out, bound;
    uint32_t exact;
};

Values runAll(const FastGauss2Plan* plan, const Sample& s)
{
    Values r;
    const uint32_t m = static_cast<uint32_t>(s.y1.size());
    r.out.assign(m, -1);
    r.bound.assign(m, -1);
    r.exact = fastGauss2Points(plan, s.y1.data(), s.y2.data(), 0, m, r.out.data(), r.bound.data());
    return r;
}

bool sameBits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}

} // namespace

TEST(FastGauss2, EveryValueLiesWithinItsBoundOfTheExactSum)
{
    int subnormal = 0, tiny = 0; // exact values below the smallest normal; below 1e-100
    for (const Sample& s : samples()) {
        std::vector<Reference> ref;
        for (size_t j = 0; j < s.y1.size(); ++j) {
            ref.push_back(exactSum(s.y1[j], s.y2[j], s.x1, s.x2, s.w, s.h1, s.h2));
            subnormal += ref.back().value > 0 && ref.back().value < DBL_MIN;
            tiny += ref.back().value > DBL_MIN && ref.back().value < 1e-100L;
        }
        for (double eps : {1e-4, 1e-8, 1e-12}) {
            Memory mem;
            FastGauss2Plan plan;
            ASSERT_TRUE(fastGauss2Build(&plan, s.x1.data(), s.x2.data(), s.w.empty() ? nullptr : s.w.data(),
                                        static_cast<uint32_t>(s.x1.size()), s.h1, s.h2, eps, Memory::alloc, &mem))
                << s.name;
            const Values r = runAll(&plan, s);
            int uncertified = 0;
            double worst = 0;
            for (size_t i = 0; i < s.y1.size(); ++i) {
                if (std::isnan(s.y1[i])) {
                    EXPECT_TRUE(std::isnan(r.out[i]) && std::isnan(r.bound[i]));
                    continue;
                }
                const long double diff = fabsl(r.out[i] - ref[i].value);
                EXPECT_LE(diff, r.bound[i] + ref[i].err + 0x1p-1074L)
                    << s.name << ", eps " << eps << ", y = (" << s.y1[i] << ", " << s.y2[i] << "): value " << r.out[i]
                    << ", exact " << static_cast<double>(ref[i].value) << ", bound " << r.bound[i];
                const long double scale = ref[i].value > DBL_MIN ? ref[i].value : DBL_MIN;
                // Beyond the reach the engine, as the exact sums in double,
                // takes the kernel to be nothing: its bound then holds, but
                // need not be relative.
                const bool within = s.gap[i] <= kFast2Reach;
                uncertified += within && !(r.bound[i] <= eps * scale);
                if (getenv("FG2_DEBUG") && !(r.bound[i] <= eps * scale))
                    printf("  uncertified (%.17g, %.17g) gap %.1f value %.17g exact %.17Lg bound %.3e\n", s.y1[i],
                           s.y2[i], s.gap[i], r.out[i], ref[i].value, r.bound[i]);
                worst = std::fmax(worst, static_cast<double>(diff / scale));
            }
            if (getenv("FG2_DEBUG"))
                printf("%-28s eps %.0e: P %u, %u cells, %u exact, %d uncertified, worst %.2e\n", s.name, eps, plan.P,
                       plan.cells, r.exact, uncertified, worst);
            EXPECT_EQ(uncertified, 0) << s.name << ", eps " << eps;
        }
    }
    EXPECT_GE(subnormal, 5); // the table reaches them
    EXPECT_GE(tiny, 10);
}

// The moments of ranges of cells and the points, in any split and order (as
// threads take them), give the bits of the whole on one thread; weights
// times a power of two give the same bits.
TEST(FastGauss2, AnySplitOfTheWorkGivesTheSameBits)
{
    const std::vector<double> x1 = randomSample(20000, 31, [](double u) { return std::exp(probit(u)); });
    const std::vector<double> x2 = randomSample(20000, 32, [](double u) { return probit(u) * (1 + u); });
    const std::vector<double> w = randomSample(20000, 33, [](double u) { return 0.1 + u; });
    const std::vector<double> y1 = randomSample(2000, 34, [](double u) { return 12 * u * u * u - 1; });
    const std::vector<double> y2 = randomSample(2000, 35, [](double u) { return 10 * u - 5; });
    const uint32_t n = static_cast<uint32_t>(x1.size()), m = static_cast<uint32_t>(y1.size());
    Memory mem;
    FastGauss2Plan whole;
    ASSERT_TRUE(fastGauss2Build(&whole, x1.data(), x2.data(), w.data(), n, 0.05, 0.08, 1e-10, Memory::alloc, &mem));
    std::vector<double> out(m), bound(m);
    fastGauss2Points(&whole, y1.data(), y2.data(), 0, m, out.data(), bound.data());

    FastGauss2Plan split;
    ASSERT_TRUE(fastGauss2Layout(&split, x1.data(), x2.data(), w.data(), n, 0.05, 0.08, 1e-10));
    ASSERT_TRUE(fastGauss2Place(&split, Memory::alloc, &mem));
    const uint32_t c = split.cells;
    const uint32_t cuts[] = {0, 1, c / 3, c / 3 + 7, c};
    for (int k = 3; k >= 0; --k)
        fastGauss2CellMoments(&split, cuts[k], cuts[k + 1]);
    std::vector<double> out2(m), bound2(m);
    const uint32_t pcuts[] = {0, 5, 1000, 1001, m};
    for (int k = 3; k >= 0; --k)
        fastGauss2Points(&split, y1.data(), y2.data(), pcuts[k], pcuts[k + 1], out2.data(), bound2.data());
    EXPECT_TRUE(sameBits(out, out2));
    EXPECT_TRUE(sameBits(bound, bound2));

    std::vector<double> w4 = w;
    for (double& v : w4)
        v *= 4;
    FastGauss2Plan scaled;
    ASSERT_TRUE(fastGauss2Build(&scaled, x1.data(), x2.data(), w4.data(), n, 0.05, 0.08, 1e-10, Memory::alloc, &mem));
    std::vector<double> out4(m);
    fastGauss2Points(&scaled, y1.data(), y2.data(), 0, m, out4.data(), nullptr);
    EXPECT_TRUE(sameBits(out4, out));
}

// Where the engine does not serve, it says so, and the exact sums serve.
TEST(FastGauss2, DeclinesWhatItCannotServe)
{
    const double a[] = {0, 1, 2, 3}, b[] = {1, 0, 2, 1};
    const double neg[] = {1, -1, 1, 1}, far[] = {0, 1e20, 0, 0}, nan[] = {0, NAN, 1, 2};
    FastGauss2Plan p;
    EXPECT_TRUE(fastGauss2Layout(&p, a, b, nullptr, 4, 0.5, 0.5, 1e-12));
    EXPECT_FALSE(fastGauss2Layout(&p, a, b, nullptr, 4, 0, 0.5, 1e-12));         // h1 not positive
    EXPECT_FALSE(fastGauss2Layout(&p, a, b, nullptr, 4, 0.5, INFINITY, 1e-12));  // h2 not finite
    EXPECT_FALSE(fastGauss2Layout(&p, a, b, nullptr, 4, 0.5, 0.5, 0));           // no tolerance
    EXPECT_FALSE(fastGauss2Layout(&p, a, b, neg, 4, 0.5, 0.5, 1e-12));           // a negative weight
    EXPECT_FALSE(fastGauss2Layout(&p, far, b, nullptr, 4, 0.5, 0.5, 1e-12));     // 2e20 columns
    EXPECT_FALSE(fastGauss2Layout(&p, a, nan, nullptr, 4, 0.5, 0.5, 1e-12));     // a value not finite
    EXPECT_FALSE(fastGauss2Layout(&p, a, b, nullptr, 0, 0.5, 0.5, 1e-12));       // no sample
    EXPECT_FALSE(fastGauss2Layout(&p, a, b, nullptr, 4, 1e-200, 1e-200, 1e-12)); // W h1 h2 not normal
}
