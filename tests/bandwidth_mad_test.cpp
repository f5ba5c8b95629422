// The normal-reference rule on the median absolute deviation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "common.h"
#include "estimation/bandwidth_mad.h"

namespace {

// Takes its argument by value, so sorting leaves the caller's vector alone; it must not be empty.
// For an even count the two middle values are halved before they are added, so that the sum cannot
// overflow: {1, 2, 4, 8} gives 1 + 2 = 3.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * v[n / 2 - 1] + 0.5 * v[n / 2];
}

// MAD / 0.6745 * (4 / (3 n))^(1/5), from the sorted values.
double direct(const std::vector<double>& v, double n)
{
    // n is passed apart from v because the weighted test repeats values in v but takes Kish's size
    // for n.
    const double m = median(v);
    std::vector<double> dev;
    for (double x : v)
        dev.push_back(std::fabs(x - m));
    return median(dev) / 0.6745 * std::pow(4 / (3 * n), 0.2);
}

// An empty w stands for no weights and is passed on as a null pointer.
BandwidthStatus mad(const std::vector<double>& v, const std::vector<double>& w, double* h)
{
    std::vector<ValueWeight> scratch(v.size());
    return madBandwidthWeighted(v.data(), w.empty() ? nullptr : w.data(), static_cast<uint32_t>(v.size()),
                                scratch.data(), nullptr, nullptr, h);
}

} // namespace

TEST(MadBandwidth, IsTheRuleOnTheMediansUnweightedAndWithEqualWeights)
{
    // Even and odd counts, from the smallest possible up, take both branches of the median.
    for (int n : {2, 3, 10, 101, 1000}) {
        const std::vector<double> v = normalSample(n, 5, 2);
        double h;
        ASSERT_EQ(mad(v, {}, &h), BandwidthOk) << n;
        // Exact equality, so direct() has to keep its order of operations.
        EXPECT_EQ(h, direct(v, n)) << n;
        double hEqual;
        ASSERT_EQ(mad(v, std::vector<double>(v.size(), 0.3), &hEqual), BandwidthOk) << n;
        EXPECT_TRUE(sameBits(h, hEqual)) << n;
        // Zero weights leave their values out.
        std::vector<double> withZeros(v), w(v.size(), 1);
        // If the two outliers counted, n would grow by 2.
        withZeros.insert(withZeros.end(), {1e6, -1e6});
        w.insert(w.end(), {0, 0});
        double hZeros;
        ASSERT_EQ(mad(withZeros, w, &hZeros), BandwidthOk) << n;
        EXPECT_TRUE(sameBits(h, hZeros)) << n;
    }
    // A normal sample's MAD / 0.6745 is near its standard deviation.
    double h;
    mad(normalSample(10000, 0, 3), {}, &h);
    EXPECT_NEAR(h / (3 * std::pow(4 / 3e4, 0.2)), 1, 1e-3);
}

TEST(MadBandwidth, WeightsCountAsFrequenciesForTheMediansAndKishsSizeForN)
{
    const std::vector<double> v = {0.5, 2, 3.25, 7, 1, 4};
    struct Row {
        const char* what;
        std::vector<double> w;
    } rows[] = {
        {"integer weights", {1, 3, 2, 1, 2, 1}},
        {"exactly half the weight at a value: the mean of two", {2, 1, 1, 1, 1, 2}},
        {"one heavy value", {1, 1, 1, 1, 1, 4}},
    };
    // Integer weights become repeated values for the medians, while n is W squared over W2:
    // weights 1, 3, 2, 1, 2, 1 give W = 10, W2 = 20 and n = 5, not 10.
    for (const Row& r : rows) {
        std::vector<double> repeated;
        double W = 0, W2 = 0;
        for (size_t i = 0; i < v.size(); ++i) {
            repeated.insert(repeated.end(), static_cast<size_t>(r.w[i]), v[i]);
            W += r.w[i];
            W2 += r.w[i] * r.w[i];
        }
        double h;
        ASSERT_EQ(mad(v, r.w, &h), BandwidthOk) << r.what;
        EXPECT_NEAR(h, direct(repeated, W / (W2 / W)), 1e-15) << r.what;
        // Weights scaled by a power of two, however large, give the same
        // bandwidth.
        std::vector<double> big(r.w);
        // The square of 2^1000 overflows, so sums of squares on the weights as given would fail
        // here.
        for (double& x : big)
            x *= 0x1p1000;
        double hBig;
        ASSERT_EQ(mad(v, big, &hBig), BandwidthOk) << r.what;
        EXPECT_TRUE(sameBits(hBig, h)) << r.what;
    }
}

TEST(MadBandwidth, NoSpreadWhereMoreThanHalfTheWeightIsOnOneValue)
{
    double h;
    // The median is 1 and the deviations are 0, 0, 0, 1, 4, whose median is 0.
    EXPECT_EQ(mad({1, 1, 1, 2, 5}, {}, &h), BandwidthNoSpread);
    EXPECT_EQ(mad({1, 2, 5}, {5, 1, 1}, &h), BandwidthNoSpread);
    EXPECT_EQ(mad({1, 2, 5}, {0, 0, 1}, &h), BandwidthNoSpread); // one value of positive weight
    // The median is 0 and each deviation 1.7e308; divided by 0.6745 and times (1/3)^(1/5), about
    // 0.80, that is about 2.0e308, above the largest double.
    EXPECT_EQ(mad({-1.7e308, 1.7e308, 1.7e308, -1.7e308}, {}, &h), BandwidthOverflow);
}
