// The bandwidth selectors against R's (tests/fixtures/bandwidth_reference.txt,
// written by tests/fixtures/bandwidth_reference.R), and their pieces against
// what they are defined to be.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common.h"
#include "estimation/bandwidth.h"
#include "estimation/bandwidth_select.h"

namespace {

struct Reference {
    std::string name;
    double nrd0 = 0, sj = 0, ucv = 0;
    std::vector<double> x;
};

// The committed fixture file, block by block: "sample NAME N", the three
// bandwidths as "nrd0 V", "sj V", "ucv V", then N values.
std::vector<Reference> references()
{
    std::ifstream in(RAVLO_FIXTURES_DIR "/bandwidth_reference.txt");
    EXPECT_TRUE(in.good()) << "cannot read " RAVLO_FIXTURES_DIR "/bandwidth_reference.txt";
    std::vector<Reference> refs;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("sample ", 0) != 0)
            continue;
        std::istringstream head(line);
        std::string word;
        size_t n = 0;
        Reference r;
        head >> word >> r.name >> n;
        for (double* v : {&r.nrd0, &r.sj, &r.ucv}) {
            std::getline(in, line);
            *v = std::strtod(line.substr(line.find(' ') + 1).c_str(), nullptr);
        }
        for (size_t i = 0; i < n && std::getline(in, line); ++i)
            r.x.push_back(std::strtod(line.c_str(), nullptr));
        EXPECT_EQ(r.x.size(), n) << r.name;
        refs.push_back(r);
    }
    return refs;
}

double silverman(const std::vector<double>& x)
{
    std::vector<double> scratch(x.size());
    double h = kNaN;
    EXPECT_EQ(silvermanBandwidth(x.data(), static_cast<uint32_t>(x.size()), scratch.data(), &h), BandwidthOk);
    return h;
}

double sheatherJones(const std::vector<double>& x)
{
    std::vector<double> scratch(x.size());
    double h = kNaN;
    EXPECT_EQ(sheatherJonesBandwidth(x.data(), static_cast<uint32_t>(x.size()), scratch.data(), &h), BandwidthOk);
    return h;
}

double crossValidation(const std::vector<double>& x)
{
    double h = kNaN;
    EXPECT_EQ(ucvBandwidth(x.data(), static_cast<uint32_t>(x.size()), &h), BandwidthOk);
    return h;
}

} // namespace

// The pairs are binned exactly as R bins them, so what differs is rounding
// alone: R accumulates the variance in long double, and its exp and pow may
// differ from ours in the last bit. The relative tolerances: 1e-14 for the
// closed-form rule; 1e-12 for the root, whose equation is steep; 1e-10 for
// the minimiser, whose criterion is flat at the minimum, so that a last-bit
// change of a score moves the accepted point by far more (measured: at most
// 1e-12, on the samples below).
TEST(BandwidthSelect, AgreesWithR)
{
    const std::vector<Reference> refs = references();
    ASSERT_EQ(refs.size(), 5u);
    for (const Reference& r : refs) {
        EXPECT_NEAR(silverman(r.x) / r.nrd0, 1, 1e-14) << r.name;
        EXPECT_NEAR(sheatherJones(r.x) / r.sj, 1, 1e-12) << r.name;
        EXPECT_NEAR(crossValidation(r.x) / r.ucv, 1, 1e-10) << r.name;
    }
}

// On the bimodal reference the plug-in and cross-validation come out at about
// half the normal rule, which spreads the two modes into each other.
TEST(BandwidthSelect, DataDrivenRulesSmoothTheBimodalSampleLess)
{
    for (const Reference& r : references()) {
        if (r.name != "bimodal")
            continue;
        const double normal = defaultBandwidth(r.x.data(), static_cast<uint32_t>(r.x.size()));
        EXPECT_LT(sheatherJones(r.x), 0.6 * normal);
        EXPECT_LT(crossValidation(r.x), 0.6 * normal);
        return;
    }
    FAIL() << "no bimodal sample in the fixtures";
}

// Scaling by a power of two is exact in every step of the robust rule and of
// cross-validation (the bins scale with the range, the distances with the bin
// width, the tolerances with the bounds), so they scale their bandwidths
// exactly; the plug-in's fractional powers (h^(5/7), the fifth and seventh
// roots) round differently, to within a few ulps. A wrong power of h in a
// functional or a constant applied twice would be far off.
TEST(BandwidthSelect, ScaleExactlyWithThePowersOfTwo)
{
    for (const Reference& r : references()) {
        for (double scale : {0.25, 8.0}) {
            std::vector<double> y(r.x);
            for (double& v : y)
                v *= scale;
            EXPECT_EQ(silverman(y), scale * silverman(r.x)) << r.name << " x" << scale;
            EXPECT_NEAR(sheatherJones(y) / (scale * sheatherJones(r.x)), 1, 1e-14) << r.name << " x" << scale;
            EXPECT_EQ(crossValidation(y), scale * crossValidation(r.x)) << r.name << " x" << scale;
        }
    }
}

TEST(BandwidthSelect, QuantilesOfType7)
{
    const std::vector<double> four = {1, 2, 4, 8};
    const std::vector<double> tied = {0, 1, 1, 1, 5};
    struct Row {
        const std::vector<double>* sorted;
        double p, want;
    } rows[] = {
        {&four, 0, 1},     {&four, 1, 8},    {&four, 0.25, 1.75}, // index 0.75: 1 + 0.75 (2 - 1)
        {&four, 0.5, 3},   {&four, 0.75, 5}, {&tied, 0.25, 1},    // index 1, exactly a value
        {&tied, 0.1, 0.4}, {&tied, 0.6, 1},  {&tied, 0.9, 3.4},   // index 3.6: 1 + 0.6 (5 - 1)
    };
    for (const Row& r : rows)
        EXPECT_DOUBLE_EQ(quantileType7(r.sorted->data(), static_cast<uint32_t>(r.sorted->size()), r.p), r.want)
            << "p = " << r.p;
    std::vector<double> unsorted = {8, 1, 4, 2}, scratch(4);
    EXPECT_DOUBLE_EQ(interquartileRange(unsorted.data(), 4, scratch.data()), 5 - 1.75);
}

// Against the pairs counted one by one, on a sample across zero (where the
// bin of trunc(x / width) is two widths wide) and with ties.
TEST(BandwidthSelect, PairBinsCountEveryPairOnce)
{
    std::vector<double> x = normalSample(700, 0.3, 1);
    for (int i = 0; i < 50; ++i)
        x.push_back(std::round(x[i] * 4) / 4);
    const uint32_t n = static_cast<uint32_t>(x.size());
    PairBins bins;
    binPairDistances(x.data(), n, &bins);
    double lo = x[0], hi = x[0];
    for (double v : x) {
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
    }
    EXPECT_EQ(bins.width, (hi - lo) * 1.01 / kPairBins);
    std::vector<double> want(kPairBins, 0.0);
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t j = 0; j < i; ++j)
            want[static_cast<size_t>(std::fabs(std::trunc(x[i] / bins.width) - std::trunc(x[j] / bins.width)))] += 1;
    for (int k = 0; k < kPairBins; ++k)
        ASSERT_EQ(bins.counts[k], want[k]) << "bins " << k << " apart";
}

// Where half the sample or more is one value the interquartile range is zero:
// the robust rule falls back to the standard deviation, the plug-in, whose
// pilot estimates need that spread, refuses.
TEST(BandwidthSelect, ZeroInterquartileRange)
{
    std::vector<double> x(60, 2.0);
    x[0] = 1;
    x[1] = 3;
    std::vector<double> scratch(x.size());
    double h = kNaN;
    const uint32_t n = static_cast<uint32_t>(x.size());
    ASSERT_EQ(silvermanBandwidth(x.data(), n, scratch.data(), &h), BandwidthOk);
    EXPECT_EQ(h, 0.9 * stdev(x.data(), n) * std::pow(60.0, -0.2));
    EXPECT_EQ(sheatherJonesBandwidth(x.data(), n, scratch.data(), &h), BandwidthNoSpread);
    EXPECT_EQ(ucvBandwidth(x.data(), n, &h), BandwidthOk);
    EXPECT_GT(h, 0);
    const std::vector<double> same(10, 4.0);
    EXPECT_EQ(silvermanBandwidth(same.data(), 10, scratch.data(), &h), BandwidthNoSpread);
    EXPECT_EQ(ucvBandwidth(same.data(), 10, &h), BandwidthNoSpread);
}
