// The built ravlo_bandwidth module, loaded and called by our own test host:
// its help text, its argument checks and errors, and its results against the
// numerical core.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "common.h"
#include "estimation/bandwidth.h"
#include "estimation/bandwidth_select.h"
#include "host/fake_host.h"

namespace {

// Every test below runs on this fixture for one reason: gtest calls TearDown also after an ASSERT
// has left the body early, so host::reset() follows each test and none has to tidy up the host on
// its failure paths.
class BandwidthEntry : public ::testing::Test {
protected:
    void TearDown() override { host::reset(); }
};

// The sample shared by the tests; being const, it reaches each of them unaltered. Other lines rely
// on its size and centre: 300 values refill a 20 by 15 matrix, and the integer samples further
// down subtract 1 to centre its values on zero.
const std::vector<double> kSample = normalSample(300, 1, 2);

} // namespace

TEST_F(BandwidthEntry, NoArgumentsPrintsTheHelpTextAndAssignsNothing)
{
    // A call without arguments must behave alike whether the caller asks for no output or for one:
    // no error, and the output left unset even when it was asked for.
    for (int nlhs : {0, 1}) {
        const host::Result r = host::call(nlhs, {});
        EXPECT_FALSE(r.errored);
        EXPECT_EQ(r.out, nullptr);
        // rfind with start position 0 can only match at the very beginning, so this asks that the
        // printed text starts with the heading, not merely that it holds it.
        EXPECT_EQ(r.printed.rfind(" Bandwidth of a Gaussian kernel density estimate", 0), 0u) << r.printed;
        // Every method named, the cost of each and the quartiles' definition.
        for (const char* part : {"'normal'", "'silverman'", "'sj'", "'ucv'", "quantile type 7", "O(n)", "power of two",
                                 "O(n + 1000^2)", "1000 bins", "Sheather and M.C. Jones"})
            EXPECT_NE(r.printed.find(part), std::string::npos) << part;
        // The version text is joined in by the preprocessor, so this follows RAVLO_VERSION_TEXT by
        // itself; the newlines around it pin the sentence to a line of its own, followed by a
        // blank one.
        EXPECT_NE(r.printed.find("\n This is version " RAVLO_VERSION_TEXT " of ravlo_bandwidth.\n\n"),
                  std::string::npos);
        // No percent sign may reach the output, so neither a leftover format directive nor a
        // comment mark of a help block can stand in the text.
        EXPECT_EQ(r.printed.find('%'), std::string::npos);
    }
}

TEST_F(BandwidthEntry, NormalIsTheDefaultRuleBitForBit)
{
    const double want = defaultBandwidth(kSample.data(), static_cast<uint32_t>(kSample.size()));
    // Three spellings of one request: no method at all, the name in lower case, and the name in
    // upper case with the same 300 values shaped 20 by 15. Equal bits from all three show that
    // neither the shape of x nor the case of the name enters the result.
    for (const std::vector<const mxArray*>& in : {std::vector<const mxArray*>{host::real(kSample)},
                                                  {host::real(kSample), host::text("normal")},
                                                  {host::real(kSample, {20, 15}), host::text("NORMAL")}}) {
        const host::Result r = host::call(1, in);
        ASSERT_FALSE(r.errored) << r.error;
        ASSERT_NE(r.out, nullptr);
        EXPECT_EQ(r.out->dims, (std::vector<size_t>{1, 1}));
        EXPECT_TRUE(sameBits(host::doubles(r.out)[0], want));
    }
}

TEST_F(BandwidthEntry, MethodsGiveTheCoreRules)
{
    // The wanted values come from the core functions called directly, without a stop function. One
    // scratch buffer of n values serves the three calls in turn, while the sample goes in as const
    // data, so each rule starts from the same values in the same order.
    const uint32_t n = static_cast<uint32_t>(kSample.size());
    std::vector<double> scratch(n);
    double silverman = 0, sj = 0, ucv = 0;
    ASSERT_EQ(silvermanBandwidth(kSample.data(), n, scratch.data(), nullptr, nullptr, &silverman), BandwidthOk);
    ASSERT_EQ(sheatherJonesBandwidth(kSample.data(), n, scratch.data(), nullptr, nullptr, &sj), BandwidthOk);
    ASSERT_EQ(ucvBandwidth(kSample.data(), n, scratch.data(), nullptr, nullptr, &ucv), BandwidthOk);
    const struct {
        const char* method;
        double want;
    } rows[] = {{"silverman", silverman}, {"Silverman", silverman}, {"sj", sj}, {"SJ", sj}, {"ucv", ucv}};
    // The mixed-case rows reuse the value of their lower-case partner, so a name that was matched
    // to another rule would show as a difference in bits.
    for (const auto& row : rows) {
        const host::Result r = host::call(1, {host::real(kSample), host::text(row.method)});
        ASSERT_FALSE(r.errored) << row.method << ": " << r.error;
        EXPECT_TRUE(sameBits(host::doubles(r.out)[0], row.want)) << row.method;
        EXPECT_EQ(r.unfreed, 0) << row.method;
        EXPECT_EQ(r.badReads, 0) << row.method;
    }
}

TEST_F(BandwidthEntry, Errors)
{
    // Only the two rows with a wrong number of outputs or inputs expect this line to be printed;
    // the rows about the contents of an argument expect no printed text at all.
    const std::string usage = "Function call : h = ravlo_bandwidth(x, [method])\n";
    const std::string methods = "use 'normal', 'silverman', 'sj' or 'ucv'!";
    const std::string noValues = "Input 1 (the sample x) must be a full numeric or logical array! Please convert "
                                 "it with double() or full().";
    const std::string notARow = "Input 2 (the method) must be one row of characters, without NUL: 'normal', "
                                "'silverman', 'sj' or 'ucv'!";
    // Sorted, this is one 4, thirty-eight 5s and one 6. The type 7 quartiles sit at indices 39 *
    // 0.25 = 9.75 and 39 * 0.75 = 29.25, both between 5s, so the interquartile range is 0 although
    // the standard deviation is not.
    std::vector<double> ties(40, 5.0);
    ties[0] = 4;
    ties[39] = 6;
    // Some rows also fix the order of the checks. {3, Inf, -Inf} is refused for having one finite
    // value, {3, 4, Inf} for its infinity, so finite values are counted first. The rows with a NUL
    // would pass as 'sj' if the text were read only up to the NUL. The 20 characters of the long
    // method are quoted as their first 15 and three dots.
    const struct {
        const char* what;
        std::vector<const mxArray*> in;
        int nlhs;
        std::string error;
        std::string printed;
    } rows[] = {
        {"two outputs", {host::real(kSample)}, 2, "Too many output arguments!", usage},
        {"three inputs",
         {host::real(kSample), host::text("sj"), host::text("sj")},
         1,
         "Wrong number of input arguments!",
         usage},
        {"text sample", {host::text("abc")}, 1, noValues, ""},
        {"sparse sample", {host::sparseDouble({1, 0, 3})}, 1, noValues, ""},
        {"cell sample", {host::ofClass(Cls::Cell, {}, {1, 3})}, 1, noValues, ""},
        {"complex sample",
         {host::complexArray({1, 2, 3}, {0, 1, 0})},
         1,
         "Input 1 (the sample x) must be real, not complex!",
         ""},
        {"one NaN",
         {host::real({1, kNaN, 3})},
         1,
         "Input 1 (the sample x) holds 1 NaN value: remove them first, they are not dropped!",
         ""},
        {"two NaNs",
         {host::real({kNaN, 1, kNaN, 3}), host::text("sj")},
         1,
         "Input 1 (the sample x) holds 2 NaN values: remove them first, they are not dropped!",
         ""},
        {"empty", {host::real({})}, 1, "Input 1 (the sample x) needs at least two finite values (it has 0)!", ""},
        {"one value", {host::real({3})}, 1, "Input 1 (the sample x) needs at least two finite values (it has 1)!", ""},
        {"one finite value",
         {host::real({3, kInf, -kInf})},
         1,
         "Input 1 (the sample x) needs at least two finite values (it has 1)!",
         ""},
        {"infinite value",
         {host::real({3, 4, kInf})},
         1,
         "Input 1 (the sample x) holds infinite values: no bandwidth can be chosen!",
         ""},
        {"constant",
         {host::real({2, 2, 2}), host::text("ucv")},
         1,
         "Input 1 (the sample x) has zero spread (all values are equal): no bandwidth can be chosen!",
         ""},
        {"unknown method",
         {host::real(kSample), host::text("nrd0")},
         1,
         "Input 2 (the method) 'nrd0' is unknown: " + methods,
         ""},
        {"empty method",
         {host::real(kSample), host::text("")},
         1,
         "Input 2 (the method) '' is unknown: " + methods,
         ""},
        {"a name and more",
         {host::real(kSample), host::text("sj ")},
         1,
         "Input 2 (the method) 'sj ' is unknown: " + methods,
         ""},
        {"long method",
         {host::real(kSample), host::text("silvermanssilvermans")},
         1,
         "Input 2 (the method) 'silvermanssilve...' is unknown: " + methods,
         ""},
        {"numeric method",
         {host::real(kSample), host::real({2})},
         1,
         "Input 2 (the method) must be a text: 'normal', 'silverman', 'sj' or 'ucv'!",
         ""},
        {"a column of characters", {host::real(kSample), host::ofClass(Cls::Char, {'s', 'j'}, {2, 1})}, 1, notARow, ""},
        {"two rows", {host::real(kSample), host::ofClass(Cls::Char, {'s', 's', 'j', 'j'}, {2, 2})}, 1, notARow, ""},
        {"a NUL after the name", {host::real(kSample), host::ofClass(Cls::Char, {'s', 'j', 0})}, 1, notARow, ""},
        {"a NUL in the name", {host::real(kSample), host::ofClass(Cls::Char, {'u', 0, 'c', 'v'})}, 1, notARow, ""},
        {"subnormal spread",
         {host::real({1e-310, 2e-310, 3e-310})},
         1,
         "Input 1 (the sample x) spreads too narrow: the bandwidth underflows (below 2.2251e-308)!",
         ""},
        {"subnormal spread, 'sj'",
         {host::real({1e-310, 2e-310, 3e-310, 5e-310}), host::text("sj")},
         1,
         "Input 1 (the sample x) spreads too narrow: the bandwidth underflows (below 2.2251e-308)!",
         ""},
        {"overflowing spread",
         {host::real({1.7e308, -1.7e308, 1.7e308, -1.7e308})},
         1,
         "Input 1 (the sample x) spreads too wide: the bandwidth overflows!",
         ""},
        {"the widest spread, 'ucv'",
         {host::real({DBL_MAX, -DBL_MAX}), host::text("ucv")},
         1,
         "Input 1 (the sample x) spreads too wide: the bandwidth overflows!",
         ""},
        {"a wide integer sample",
         {host::ofClass(Cls::Int8, {1, 2, 3}), host::text("SJ ")},
         1,
         "Input 2 (the method) 'SJ ' is unknown: " + methods,
         ""},
        {"zero IQR for sj",
         {host::real(ties), host::text("sj")},
         1,
         "Input 1 (the sample x) has no spread the rule can use (a zero standard deviation or, for 'sj', a zero "
         "interquartile range)! Use 'silverman', 'normal' or 'ucv'.",
         ""},
    };
    // Whole messages are compared, so a change of wording in the module must be made here too.
    // Each refusal must also leave the output unset and nothing allocated, whichever check ended
    // the call. The checks are EXPECTs, so one failing row does not hide the later ones.
    for (const auto& row : rows) {
        const host::Result r = host::call(row.nlhs, row.in);
        EXPECT_TRUE(r.errored) << row.what;
        EXPECT_EQ(r.error, row.error) << row.what;
        EXPECT_EQ(r.printed, row.printed) << row.what;
        EXPECT_EQ(r.out, nullptr) << row.what;
        EXPECT_EQ(r.unfreed, 0) << row.what;
        EXPECT_EQ(r.badReads, 0) << row.what;
    }
}

// Ties at the middle of a sample, which leave the interquartile range zero,
// refuse only the plug-in (above); every other method gives a bandwidth.
TEST_F(BandwidthEntry, EveryMethodOnTies)
{
    // The same sample as in the row "zero IQR for sj" of the errors test. Keep the two alike, or
    // the pair no longer shows that one sample is refused by one method and accepted by the
    // others.
    std::vector<double> ties(40, 5.0);
    ties[0] = 4;
    ties[39] = 6;
    for (const char* method : {"normal", "silverman", "ucv"}) {
        const host::Result r = host::call(1, {host::real(ties), host::text(method)});
        ASSERT_FALSE(r.errored) << method << ": " << r.error;
        const double h = host::doubles(r.out)[0];
        // A NaN fails h > 0 and an infinity fails isfinite, so the two conditions together admit
        // just the positive finite numbers.
        EXPECT_TRUE(h > 0 && std::isfinite(h)) << method << ": " << h;
    }
}

// A sample of any numeric class or logical gives the bandwidth of its values
// as doubles, by every method, and leaves nothing allocated.
TEST_F(BandwidthEntry, OtherClassesGiveTheBitsOfTheDoubleCall)
{
    // Whole numbers that the integer classes can hold. A sample value of 3 gives a count of 40 + 6
    // * 2 = 52 and a signed count of 10 * 2 = 20; the offset of 40 keeps the counts above zero for
    // the unsigned classes, and the factor of 10 has to stay small enough for Int8.
    std::vector<double> counts, signedCounts;
    for (int i = 0; i < 120; ++i) {
        counts.push_back(std::round(40 + 6 * (kSample[i] - 1)));
        signedCounts.push_back(std::round(10 * (kSample[i] - 1)));
    }
    // Rounding through float first makes each value one that Single holds exactly. Without it the
    // Single and the double call would work on different numbers and could not agree bit for bit.
    std::vector<double> fractions;
    for (double v : kSample)
        fractions.push_back(static_cast<float>(v));
    const struct {
        Cls cls;
        const std::vector<double>* values;
    } rows[] = {{Cls::Single, &fractions},   {Cls::Int8, &signedCounts},  {Cls::UInt8, &counts},
                {Cls::Int16, &signedCounts}, {Cls::UInt16, &counts},      {Cls::Int32, &signedCounts},
                {Cls::UInt32, &counts},      {Cls::Int64, &signedCounts}, {Cls::UInt64, &counts}};
    std::vector<double> truth;
    // Every third value is 1, which gives 30 ones and 60 zeros.
    for (int i = 0; i < 90; ++i)
        truth.push_back(i % 3 == 0 ? 1 : 0);
    for (const char* method : {"normal", "silverman", "sj", "ucv"}) {
        for (const auto& row : rows) {
            const mxArray* a = host::ofClass(row.cls, *row.values);
            // The comparison is fair only if the array of the other class holds exactly the values
            // handed to the double call. A sample value that a class rounds or clips stops the
            // test here, instead of showing up later as a wrong bandwidth.
            ASSERT_EQ(a->re, *row.values) << "values the class holds";
            const host::Result want = host::call(1, {host::real(*row.values), host::text(method)});
            const host::Result got = host::call(1, {a, host::text(method)});
            const std::string what = std::string(host::className(row.cls)) + " " + method;
            ASSERT_FALSE(want.errored) << what << ": " << want.error;
            ASSERT_FALSE(got.errored) << what << ": " << got.error;
            EXPECT_TRUE(sameBits(host::doubles(got.out), host::doubles(want.out))) << what;
            EXPECT_EQ(got.unfreed, 0) << what;
            EXPECT_EQ(got.badReads, 0) << what;
        }
        // Logical: the 1s and 0s (a zero interquartile range refuses 'sj').
        const host::Result want = host::call(1, {host::real(truth), host::text(method)});
        const host::Result got = host::call(1, {host::ofClass(Cls::Logical, truth), host::text(method)});
        // The double call decides what is right, be it a bandwidth or a refusal: the logical call
        // must agree on whether there is an error and on its text, and bits are compared only
        // where a result exists.
        EXPECT_EQ(got.errored, want.errored) << method;
        EXPECT_EQ(got.error, want.error) << method;
        if (!want.errored) {
            EXPECT_TRUE(sameBits(host::doubles(got.out), host::doubles(want.out))) << method;
        }
        EXPECT_EQ(got.unfreed, 0) << method;
    }
}

// Samples at the ends of the double range give the unit sample's bandwidth
// scaled: the range of +-1e308 and the deviations of 1e-200 overflow or
// underflow in a search on the sample as given.
TEST_F(BandwidthEntry, HugeAndTinyScalesGiveTheScaledUnitResult)
{
    for (const char* method : {"normal", "silverman", "sj", "ucv"}) {
        // The reference is taken by the same method on the unscaled values, so the test checks
        // scaling alone and needs no known bandwidth.
        const double unit = host::values({host::real({-1, 1, 0, 0.25}), host::text(method)})[0];
        // With 1e308 the range is 2e308, above the largest double of about 1.8e308. With 1e-162 a
        // squared deviation is about 1e-324, which rounds to zero, and 1e-300 is far below that.
        for (double c : {1e308, 1e-162, 1e-300}) {
            const host::Result r = host::call(1, {host::real({-c, c, 0, 0.25 * c}), host::text(method)});
            ASSERT_FALSE(r.errored) << method << " " << c << ": " << r.error;
            // Dividing by the scaled unit result makes the tolerance relative; an absolute one
            // would mean nothing at 1e-300 or at 1e308. Exact equality is not asked for, since
            // these factors are not powers of two and round the values.
            EXPECT_NEAR(host::doubles(r.out)[0] / (c * unit), 1, 1e-14) << method << " " << c;
        }
    }
}

// Ctrl-C ends a selection at the next question, between blocks of values or
// before a criterion is evaluated, and frees what the call took.
TEST_F(BandwidthEntry, CtrlCEndsTheSelection)
{
    // Large enough that a selection asks about the interrupt several times, which the cases 0 and
    // 3 below need.
    const std::vector<double> big = normalSample(200000, 0, 1);
    for (const char* method : {"silverman", "sj", "ucv"}) {
        // An undisturbed run first, to learn how many questions the method asks.
        const host::Result done = host::call(1, {host::real(big), host::text(method)});
        ASSERT_FALSE(done.errored) << method;
        // The interrupt comes at the first question, at the fourth, and at the last one of the
        // undisturbed run. That run had double input while these calls pass Single, so the last
        // case needs the Single call to ask at least as many questions.
        for (long after : {0L, 3L, done.interruptPolls - 1}) {
            host::interruptAfter(after);
            const host::Result r = host::call(1, {host::ofClass(Cls::Single, big), host::text(method)});
            // Switched off before the checks, so that the undisturbed run of the next method is
            // not cut short.
            host::interruptAfter(-1);
            EXPECT_EQ(r.error, "Interrupted by the user (Ctrl-C)!") << method << " after " << after;
            // An interrupt after 3 questions must leave the count at 4: the one answered yes is
            // the last, and the selection does not ask again on its way out.
            EXPECT_EQ(r.interruptPolls, after + 1) << method;
            EXPECT_EQ(r.out, nullptr) << method;
            EXPECT_EQ(r.unfreed, 0) << method;
        }
    }
}
