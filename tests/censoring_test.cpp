// Kaplan-Meier jumps as weights, against Efron's redistribution to the
// right and against the product-limit formula at each distinct value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common.h"
#include "estimation/censoring.h"

namespace {

struct Case {
    const char* what;
    std::vector<double> x, censored, w; // w empty: unit weights
};

// Efron's redistribute-to-the-right (Biometrika-era form of the estimate):
// each value starts with its share w / W; in increasing order (uncensored
// before censored at one value), a censored value's mass goes to the values
// strictly above it, in proportion to their weights. At the largest value
// nothing lies above, so its censored values keep their mass.
std::vector<double> redistributed(const Case& c)
{
    const size_t n = c.x.size();
    std::vector<double> mass(n);
    auto weight = [&](size_t i) { return c.w.empty() ? 1.0 : c.w[i]; };
    double whole = 0;
    for (size_t i = 0; i < n; ++i)
        whole += weight(i);
    for (size_t i = 0; i < n; ++i)
        mass[i] = weight(i) / whole;
    std::vector<size_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return c.x[a] < c.x[b] || (c.x[a] == c.x[b] && c.censored[a] < c.censored[b]);
    });
    for (size_t k = 0; k < n; ++k) {
        const size_t i = order[k];
        if (c.censored[i] == 0)
            continue;
        double above = 0;
        for (size_t j = 0; j < n; ++j)
            above += c.x[j] > c.x[i] ? weight(j) : 0;
        if (above == 0)
            continue;
        for (size_t j = 0; j < n; ++j)
            if (c.x[j] > c.x[i])
                mass[j] += mass[i] * weight(j) / above;
        mass[i] = 0;
    }
    return mass;
}

// The product-limit S(t) = prod over distinct uncensored t_j <= t of
// (1 - d_j / R_j), at every value.
double productLimit(const Case& c, double t)
{
    std::vector<double> times;
    for (size_t i = 0; i < c.x.size(); ++i)
        if (c.censored[i] == 0 && c.x[i] <= t)
            times.push_back(c.x[i]);
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    double S = 1;
    for (double tj : times) {
        double d = 0, R = 0;
        for (size_t i = 0; i < c.x.size(); ++i) {
            const double wi = c.w.empty() ? 1.0 : c.w[i];
            R += c.x[i] >= tj ? wi : 0;
            d += c.x[i] == tj && c.censored[i] == 0 ? wi : 0;
        }
        S *= 1 - d / R;
    }
    return S;
}

std::vector<double> jumpsOf(const Case& c)
{
    const uint32_t n = static_cast<uint32_t>(c.x.size());
    std::vector<uint32_t> order(n);
    std::vector<double> jumps(n);
    kaplanMeierWeights(c.x.data(), c.censored.data(), c.w.empty() ? nullptr : c.w.data(), n, order.data(),
                       jumps.data());
    return jumps;
}

} // namespace

TEST(KaplanMeierWeights, MatchRedistributionAndTheProductLimit)
{
    std::vector<double> many(60), manyCensored(60);
    for (int i = 0; i < 60; ++i) {
        many[shuffled(i, 60)] = std::floor(i / 3.0); // triples of ties
        manyCensored[shuffled(i, 60)] = i % 4 == 1 ? 1 : 0;
    }
    const Case cases[] = {
        {"no censoring: 1/n each", {3, 1, 2, 5}, {0, 0, 0, 0}, {}},
        {"a censored value in the middle", {1, 2, 3, 4, 5}, {0, 0, 1, 0, 0}, {}},
        {"censored first value", {1, 2, 3, 4}, {1, 0, 0, 0}, {}},
        {"censored largest value: its mass stays on it", {1, 2, 3, 4}, {0, 0, 0, 1}, {}},
        {"tie of censored and uncensored", {2, 1, 2, 3, 2, 4}, {1, 0, 0, 0, 1, 0}, {}},
        {"tie at the largest value", {1, 2, 3, 3, 3}, {0, 1, 0, 1, 1}, {}},
        {"several censored in a row", {1, 2, 3, 4, 5, 6}, {0, 1, 1, 1, 0, 1}, {}},
        {"frequency weights with a zero", {1, 2, 2, 3, 4}, {0, 1, 0, 0, 1}, {2, 0.5, 1.5, 0, 3}},
        {"weights and ties", {5, 1, 5, 2, 5, 2}, {0, 1, 1, 0, 0, 1}, {1, 2, 3, 0.25, 0.5, 4}},
        {"sixty values in triples of ties", many, manyCensored, {}},
        // (A risk kept as a running total less what left fell to 0 after
        // the 1e300, and the next jump was 1 / 0.)
        {"a censored weight of 1e300 amid weights of 1", {1, 2, 3, 4}, {0, 1, 0, 0}, {1, 1e300, 1, 1}},
    };
    for (const Case& c : cases) {
        const std::vector<double> jumps = jumpsOf(c);
        const std::vector<double> ref = redistributed(c);
        double sum = 0;
        for (size_t i = 0; i < c.x.size(); ++i) {
            EXPECT_NEAR(jumps[i], ref[i], 1e-15) << c.what << ", value " << i;
            sum += jumps[i];
        }
        EXPECT_NEAR(sum, 1, 1e-15) << c.what;
        // Below the largest value, 1 - S(t) is the jumps summed up to t.
        const double largest = *std::max_element(c.x.begin(), c.x.end());
        for (double t : c.x) {
            if (t == largest)
                continue;
            double F = 0;
            for (size_t i = 0; i < c.x.size(); ++i)
                F += c.x[i] <= t ? jumps[i] : 0;
            EXPECT_NEAR(1 - F, productLimit(c, t), 1e-15) << c.what << " at " << t;
        }
    }
}

TEST(KaplanMeierWeights, UncensoredValuesCarryTheirShareOfTheWeight)
{
    const Case c = {"", {4, 1, 3, 1}, {0, 0, 0, 0}, {1, 2, 0, 1}};
    const std::vector<double> jumps = jumpsOf(c);
    const double expected[4] = {0.25, 0.5, 0, 0.25};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(jumps[i], expected[i]) << i;
}
