// The bandwidth selectors against R's (tests/fixtures/bandwidth_reference.txt,
// written by tests/fixtures/bandwidth_reference.R), and their pieces against
// what they are defined to be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "bandwidth_references.h"
#include "common.h"
#include "estimation/bandwidth.h"
#include "estimation/bandwidth_select.h"

namespace {

typedef BandwidthReference Reference;

// The committed fixture file; every block complete.
std::vector<Reference> references()
{
    const std::vector<Reference> refs = readBandwidthReferences(RAVLO_FIXTURES_DIR "/bandwidth_reference.txt");
    EXPECT_FALSE(refs.empty()) << "cannot read " RAVLO_FIXTURES_DIR "/bandwidth_reference.txt";
    for (const Reference& r : refs)
        EXPECT_EQ(r.x.size(), r.count) << r.name;
    return refs;
}

// A rule on a sample, with its status.
typedef BandwidthStatus (*Rule)(const double*, uint32_t, double*, StopFn, void*, double*);

BandwidthStatus run(Rule rule, const std::vector<double>& x, double* h, StopFn stop = nullptr)
{
    std::vector<double> scratch(x.size());
    *h = kNaN;
    return rule(x.data(), static_cast<uint32_t>(x.size()), scratch.data(), stop, nullptr, h);
}

double chosen(Rule rule, const std::vector<double>& x)
{
    double h;
    EXPECT_EQ(run(rule, x, &h), BandwidthOk);
    return h;
}

double silverman(const std::vector<double>& x) { return chosen(silvermanBandwidth, x); }
double sheatherJones(const std::vector<double>& x) { return chosen(sheatherJonesBandwidth, x); }
double crossValidation(const std::vector<double>& x) { return chosen(ucvBandwidth, x); }

const struct {
    const char* name;
    Rule rule;
} kRules[] = {{"silverman", silvermanBandwidth}, {"sj", sheatherJonesBandwidth}, {"ucv", ucvBandwidth}};

// The type-7 quantile from a sorted copy, the definition the selection is
// held to.
double sortedQuantile(std::vector<double> v, double p)
{
    std::sort(v.begin(), v.end());
    const double index = static_cast<double>(v.size() - 1) * p;
    const size_t j = static_cast<size_t>(std::floor(index));
    const double g = index - std::floor(index);
    return (g == 0 || v[j + 1] == v[j]) ? v[j] : (1 - g) * v[j] + g * v[j + 1];
}

int polls = 0;
int stopAfter = 0;
bool stopLater(void*) { return ++polls > stopAfter; }

} // namespace

// The pairs are binned exactly as R bins them, so what differs is rounding
// alone: R accumulates the variance in long double, and its exp and pow may
// differ from ours in the last bit. The relative tolerances: 1e-14 for the
// closed-form rule; 1e-12 for the root, whose equation is steep; 1e-10 for
// the minimiser, whose criterion is flat at the minimum, so that a last-bit
// change of a score moves the accepted point by far more (at most 8.1e-13
// on these samples, as build/bandwidth_agreement prints them). The last two
// samples widen the 'sj' search downwards, where the root's tolerance
// follows the widened lower end: with a tenth of the first lower end
// instead, 'sj' is off by 5% and 2.5% on them.
TEST(BandwidthSelect, AgreesWithR)
{
    const std::vector<Reference> refs = references();
    ASSERT_EQ(refs.size(), 7u);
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

// The rules work on the sample scaled to a largest magnitude in [0.5, 1) by
// a power of two, so 2^k times a sample gives 2^k times its bandwidth, bit
// for bit, out to the ends of the double range; a wrong power of h in a
// functional or a constant applied twice would be far off. Scales that are
// not powers of two round the values, and with them the bins and the
// criteria, in the last bits: there the scaled unit result within rounding.
TEST(BandwidthSelect, ScaleWithTheSample)
{
    for (const Reference& r : references()) {
        const double unit[] = {silverman(r.x), sheatherJones(r.x), crossValidation(r.x)};
        for (int k : {-1000, -538, -2, 3, 1000}) {
            std::vector<double> y(r.x);
            for (double& v : y)
                v = std::ldexp(v, k);
            for (int m = 0; m < 3; ++m)
                EXPECT_EQ(chosen(kRules[m].rule, y), std::ldexp(unit[m], k))
                    << r.name << " 2^" << k << " " << kRules[m].name;
        }
        for (double c : {1e-300, 1e-162, 1e300}) {
            std::vector<double> y(r.x);
            for (double& v : y)
                v *= c;
            // The tolerances of the agreement with R, for the same reason.
            const double tolerance[] = {1e-14, 1e-12, 1e-10};
            for (int m = 0; m < 3; ++m)
                EXPECT_NEAR(chosen(kRules[m].rule, y) / (c * unit[m]), 1, tolerance[m])
                    << r.name << " " << c << " " << kRules[m].name;
        }
    }
}

// The samples a fixed-scale search lost: one spanning the whole double range
// (its range, and its deviation, overflow), and tiny ones (whose squared
// deviations underflow to zero).
TEST(BandwidthSelect, TheEndsOfTheDoubleRange)
{
    const std::vector<double> unit = {-1, 1, 0};
    for (const auto& rule : kRules) {
        double h = 0, hUnit = 0;
        ASSERT_EQ(run(rule.rule, unit, &hUnit), BandwidthOk) << rule.name;
        ASSERT_EQ(run(rule.rule, {-1e308, 1e308, 0}, &h), BandwidthOk) << rule.name;
        EXPECT_NEAR(h / (1e308 * hUnit), 1, 1e-14) << rule.name;
        ASSERT_EQ(run(rule.rule, {-1e-200, 1e-200, 0}, &h), BandwidthOk) << rule.name;
        EXPECT_NEAR(h / (1e-200 * hUnit), 1, 1e-14) << rule.name;
        // +-DBL_MAX is 2^1024 times +-(1 - 2^-53): its bandwidth is that
        // sample's times 2^1024, where that is below the largest double.
        const double edge = 1 - 0x1p-53;
        ASSERT_EQ(run(rule.rule, {edge, -edge}, &hUnit), BandwidthOk) << rule.name;
        const double widest = std::ldexp(hUnit, 1024);
        EXPECT_EQ(run(rule.rule, {DBL_MAX, -DBL_MAX}, &h), std::isinf(widest) ? BandwidthOverflow : BandwidthOk)
            << rule.name;
        if (!std::isinf(widest)) {
            EXPECT_EQ(h, widest) << rule.name;
        }
        // A bandwidth below the smallest normal double is refused.
        EXPECT_EQ(run(rule.rule, {0x1p-1060, -0x1p-1060, 0}, &h), BandwidthUnderflow) << rule.name;
    }
    double h = 0;
    EXPECT_EQ(normalBandwidth(unit.data(), 3, &h), BandwidthOk);
    EXPECT_EQ(h, defaultBandwidth(unit.data(), 3));
    const std::vector<double> wide = {DBL_MAX, -DBL_MAX};
    EXPECT_EQ(normalBandwidth(wide.data(), 2, &h), BandwidthOverflow);
    const std::vector<double> tiny = {0x1p-1060, -0x1p-1060, 0};
    EXPECT_EQ(normalBandwidth(tiny.data(), 3, &h), BandwidthUnderflow);
}

// stop is asked between blocks of values and before every evaluation of a
// criterion; once it answers true the rule ends at once.
TEST(BandwidthSelect, StopEndsEveryRule)
{
    const std::vector<double> x = normalSample(300000, 0, 1);
    for (const auto& rule : kRules) {
        polls = 0;
        stopAfter = 1 << 30;
        double h;
        ASSERT_EQ(run(rule.rule, x, &h, stopLater), BandwidthOk) << rule.name;
        const int asked = polls;
        // Two passes to scale, at least one more over the values (to select
        // or to bin), each asking once per 65536 values.
        EXPECT_GE(asked, 3 * 4) << rule.name;
        for (int k : {0, 5, asked - 1}) {
            polls = 0;
            stopAfter = k;
            EXPECT_EQ(run(rule.rule, x, &h, stopLater), BandwidthStopped) << rule.name << " after " << k;
            EXPECT_EQ(polls, k + 1) << rule.name << ": not asked again";
        }
    }
}

TEST(BandwidthSelect, QuantilesOfType7)
{
    const std::vector<double> four = {8, 1, 4, 2};
    const std::vector<double> tied = {1, 5, 1, 0, 1};
    struct Row {
        const std::vector<double>* values;
        double p, want;
    } rows[] = {
        {&four, 0, 1},     {&four, 1, 8},    {&four, 0.25, 1.75}, // index 0.75: 1 + 0.75 (2 - 1)
        {&four, 0.5, 3},   {&four, 0.75, 5}, {&tied, 0.25, 1},    // index 1, exactly a value
        {&tied, 0.1, 0.4}, {&tied, 0.6, 1},  {&tied, 0.9, 3.4},   // index 3.6: 1 + 0.6 (5 - 1)
    };
    for (const Row& r : rows) {
        std::vector<double> v(*r.values);
        double q = kNaN;
        ASSERT_TRUE(quantileType7(v.data(), static_cast<uint32_t>(v.size()), r.p, nullptr, nullptr, &q));
        EXPECT_DOUBLE_EQ(q, r.want) << "p = " << r.p;
    }
    std::vector<double> unsorted = {8, 1, 4, 2};
    double iqr = kNaN;
    ASSERT_TRUE(interquartileRange(unsorted.data(), 4, nullptr, nullptr, &iqr));
    EXPECT_DOUBLE_EQ(iqr, 5 - 1.75);
}

// The selection against a sort, bit for bit, on orders that defeat simple
// pivots (sorted, reversed, organ pipe, all equal, two values) and every
// small count.
TEST(BandwidthSelect, SelectionGivesTheQuantilesOfTheSortedValues)
{
    std::vector<std::vector<double>> samples;
    for (int n = 2; n <= 12; ++n)
        samples.push_back(normalSample(n, 0, 1));
    std::vector<double> sorted(5000), reversed(5000), pipe(5000), equal(5000, 3.5), two(5000);
    for (int i = 0; i < 5000; ++i) {
        sorted[i] = i;
        reversed[i] = -i;
        pipe[i] = i < 2500 ? i : 5000 - i;
        two[i] = i % 3 == 0 ? 1 : 2;
    }
    samples.insert(samples.end(), {sorted, reversed, pipe, equal, two, normalSample(4097, 1, 2)});
    for (const std::vector<double>& x : samples) {
        for (double p : {0.0, 0.25, 0.5, 0.75, 0.9, 1.0}) {
            std::vector<double> v(x);
            double q = kNaN;
            ASSERT_TRUE(quantileType7(v.data(), static_cast<uint32_t>(v.size()), p, nullptr, nullptr, &q));
            EXPECT_TRUE(sameBits(q, sortedQuantile(x, p))) << "n = " << x.size() << ", p = " << p;
        }
        std::vector<double> v(x);
        double iqr = kNaN;
        ASSERT_TRUE(interquartileRange(v.data(), static_cast<uint32_t>(v.size()), nullptr, nullptr, &iqr));
        EXPECT_TRUE(sameBits(iqr, sortedQuantile(x, 0.75) - sortedQuantile(x, 0.25))) << "n = " << x.size();
    }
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
    ASSERT_TRUE(binPairDistances(x.data(), n, &bins, nullptr, nullptr));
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
    double h = kNaN;
    const uint32_t n = static_cast<uint32_t>(x.size());
    ASSERT_EQ(run(silvermanBandwidth, x, &h), BandwidthOk);
    EXPECT_EQ(h, 0.9 * stdev(x.data(), n) * std::pow(60.0, -0.2));
    EXPECT_EQ(run(sheatherJonesBandwidth, x, &h), BandwidthNoSpread);
    EXPECT_EQ(run(ucvBandwidth, x, &h), BandwidthOk);
    EXPECT_GT(h, 0);
    const std::vector<double> same(10, 4.0);
    EXPECT_EQ(run(silvermanBandwidth, same, &h), BandwidthNoSpread);
    EXPECT_EQ(run(ucvBandwidth, same, &h), BandwidthNoSpread);
}

namespace {

// The samples of tests/fixtures/weighted_bandwidth_reference.R, formed as
// the script forms them (i from 1).
struct WeightedSample {
    std::vector<double> x, w;
    double h, s; // R's, as the script prints them
};

std::vector<WeightedSample> weightedSamples()
{
    std::vector<WeightedSample> v(2);
    WeightedSample &a = v[0], &b = v[1];
    for (int i = 1; i <= 60; ++i) {
        a.x.push_back(((i * 37) % 101) / 7.0 + i / 1000.0);
        a.w.push_back(1 + ((i * 13) % 7) / 4.0);
    }
    a.h = 1.9959502002311529;
    a.s = 4.2064030561531665;
    for (int i = 1; i <= 500; ++i) {
        b.x.push_back(std::exp(((((i * 7919) % 500) + 0.5) / 500) * 3));
        b.w.push_back((i * 31) % 11);
    }
    b.h = 1.6959348251413362;
    b.s = 5.1846725723701521;
    return v;
}

BandwidthStatus weighted(int rule, const std::vector<double>& x, const std::vector<double>* w, double* h)
{
    std::vector<double> scratch(x.size());
    const uint32_t n = static_cast<uint32_t>(x.size());
    const double* wp = w != nullptr ? w->data() : nullptr;
    *h = kNaN;
    switch (rule) {
    case 0: return normalBandwidthWeighted(x.data(), wp, n, h);
    case 1: return silvermanBandwidthWeighted(x.data(), wp, n, scratch.data(), nullptr, nullptr, h);
    case 2: return sheatherJonesBandwidthWeighted(x.data(), wp, n, scratch.data(), nullptr, nullptr, h);
    default: return ucvBandwidthWeighted(x.data(), wp, n, scratch.data(), nullptr, nullptr, h);
    }
}

const char* const kWeightedRules[] = {"normal", "silverman", "sj", "ucv"};

} // namespace

// The weighted deviation and the normal rule with Kish's effective size
// against R's cov.wt (the second sample has zero and integer weights), to
// the closed-form rule's tolerance; the same bits with the weights scaled
// by powers of two far out of range either way.
TEST(BandwidthSelect, WeightedNormalRuleAgreesWithR)
{
    for (const WeightedSample& r : weightedSamples()) {
        const uint32_t n = static_cast<uint32_t>(r.x.size());
        const double h = defaultBandwidthWeighted(r.x.data(), r.w.data(), n);
        EXPECT_NEAR(h / r.h, 1, 1e-14);
        EXPECT_NEAR(stdevWeighted(r.x.data(), r.w.data(), n) / r.s, 1, 1e-14);
        double checked;
        EXPECT_EQ(weighted(0, r.x, &r.w, &checked), BandwidthOk);
        EXPECT_TRUE(sameBits(checked, h));
        for (int k : {-1070, -400, 400, 1000}) {
            std::vector<double> w = r.w;
            for (double& v : w)
                v = std::ldexp(v, k);
            EXPECT_TRUE(sameBits(defaultBandwidthWeighted(r.x.data(), w.data(), n), h)) << k;
        }
    }
}

// Unit weights take the unweighted rule's steps: with a value of weight 0
// appended (so that the weights are not all equal and the weighted sums are
// formed), the deviation and the rule of the sample alone, bit for bit, on
// every reference sample and on samples whose passes overflow or underflow.
TEST(BandwidthSelect, UnitWeightsGiveTheUnweightedRuleBitForBit)
{
    std::vector<std::vector<double>> samples;
    for (const Reference& r : references())
        samples.push_back(r.x);
    samples.push_back({1e300, -1e300, 3e299});
    samples.push_back({1e-160, 3e-160, -2e-160, 0});
    for (const std::vector<double>& x : samples) {
        const uint32_t n = static_cast<uint32_t>(x.size());
        std::vector<double> more = x, w(n + 1, 1.0);
        more.push_back(12345);
        w[n] = 0;
        EXPECT_TRUE(sameBits(stdevWeighted(more.data(), w.data(), n + 1), stdev(x.data(), n))) << n;
        EXPECT_TRUE(sameBits(defaultBandwidthWeighted(more.data(), w.data(), n + 1), defaultBandwidth(x.data(), n)))
            << n;
        EXPECT_TRUE(sameBits(defaultBandwidthWeighted(x.data(), nullptr, n), defaultBandwidth(x.data(), n))) << n;
    }
}

// Equal weights are the unweighted problem, and zero weights drop their
// values: every rule then gives the unweighted bandwidth of the values
// kept, bit for bit. Silverman's rule, Sheather-Jones and cross-validation
// have no weighted form for weights that differ; one value of positive
// weight has no spread.
TEST(BandwidthSelect, WeightedSelectorsTakeEqualWeightsAndRefuseOthers)
{
    const std::vector<Reference> refs = references();
    ASSERT_FALSE(refs.empty());
    const std::vector<double>& x = refs[0].x;
    const size_t n = x.size();
    ASSERT_GE(n, 10u);
    std::vector<double> kept, tenths, gaps, unequal, single;
    for (size_t i = 0; i < n; ++i) {
        tenths.push_back(0.1);
        gaps.push_back(i % 3 == 0 ? 0 : 2.5);
        if (i % 3 != 0)
            kept.push_back(x[i]);
        unequal.push_back(i == n / 2 ? 1.5 : 1);
        single.push_back(i == 4 ? 7 : 0);
    }
    for (int rule = 0; rule < 4; ++rule) {
        double plain, h;
        ASSERT_EQ(weighted(rule, x, nullptr, &plain), BandwidthOk) << kWeightedRules[rule];
        EXPECT_EQ(weighted(rule, x, &tenths, &h), BandwidthOk) << kWeightedRules[rule];
        EXPECT_TRUE(sameBits(h, plain)) << kWeightedRules[rule] << ": " << h << " vs " << plain;
        double keptPlain;
        ASSERT_EQ(weighted(rule, kept, nullptr, &keptPlain), BandwidthOk) << kWeightedRules[rule];
        EXPECT_EQ(weighted(rule, x, &gaps, &h), BandwidthOk) << kWeightedRules[rule];
        if (rule > 0) { // the normal rule forms the weighted sums, to rounding
            EXPECT_TRUE(sameBits(h, keptPlain)) << kWeightedRules[rule] << ": " << h << " vs " << keptPlain;
        } else {
            EXPECT_NEAR(h / keptPlain, 1, 1e-14);
        }
        EXPECT_EQ(weighted(rule, x, &unequal, &h), rule == 0 ? BandwidthOk : BandwidthNoWeightedForm)
            << kWeightedRules[rule];
        EXPECT_EQ(weighted(rule, x, &single, &h), BandwidthNoSpread) << kWeightedRules[rule];
    }
}
