// The built ravlo_kde module, loaded and called by our own test host beside
// the built ravlo module: its manual, every option's errors, the grid, the
// shapes, the normalised values against a tight quadrature of the density,
// ravlo's values bit for bit where they must be, quantiles, weights, and the
// calls that draw the plot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <strings.h>
#include <vector>

#include "common.h"
#include "estimation/bandwidth.h"
#include "estimation/bandwidth_select.h"
#include "estimation/bounds.h"
#include "estimation/kde2_job.h"
#include "estimation/quantile.h"
#include "estimation/quantile_points.h"
#include "host/fake_host.h"
#include "job.h"
#include "long_sum.h"
#include "mex/kde_options.h"
#include "random_sample.h"
#include "ravlo_reference.h"
#include "reference_cdf.h"

namespace {

// ravlo(xi, x, args...) through the test host.
std::vector<double> ravlo(const std::vector<const mxArray*>& in)
{
    const host::Result r = host::callEntry(ravloEntry(), 1, in);
    EXPECT_FALSE(r.errored) << r.error;
    return r.errored ? std::vector<double>{} : host::doubles(r.out);
}

const std::vector<double> kExp = randomSample(400, 3, [](double u) { return -std::log(u); });
const std::vector<double> kBeta = randomSample(300, 4, [](double u) { return u * u; });
const std::vector<double> kNormal = normalSample(250, 1, 2);

// Every output of a call with three outputs asked for, expecting no error.
struct Call {
    host::Result r;
    std::vector<double> f, xi;
    std::vector<size_t> fDims, xiDims;
    double h = kNaN;
};

Call kde(const std::vector<const mxArray*>& in)
{
    Call c;
    c.r = host::call(3, in);
    EXPECT_FALSE(c.r.errored) << c.r.error;
    EXPECT_EQ(c.r.unfreed, 0);
    EXPECT_EQ(c.r.badReads, 0);
    EXPECT_TRUE(c.r.hostCalls.empty());
    if (!c.r.errored) {
        c.f = host::doubles(c.r.outs[0]);
        c.xi = host::doubles(c.r.outs[1]);
        c.h = host::doubles(c.r.outs[2]).at(0);
        c.fDims = c.r.outs[0]->dims;
        c.xiDims = c.r.outs[1]->dims;
    }
    return c;
}

std::vector<double> f(const std::vector<const mxArray*>& in) { return kde(in).f; }

class KdeEntry : public ::testing::Test {
protected:
    void TearDown() override { host::reset(); }
};

mxArray* text(const char* s) { return host::text(s); }
mxArray* num(double v) { return host::real({v}); }
mxArray* pair(double a, double b) { return host::real({a, b}); }

// "'a', 'b' or 'c'", as the messages list names.
std::string listed(std::vector<std::string> names)
{
    std::string s;
    for (size_t k = 0; k < names.size(); ++k)
        s += (k == 0 ? "" : (k + 1 == names.size() ? " or " : ", ")) + ("'" + names[k] + "'");
    return s;
}

std::string listed(const KdeNames& values) { return listed({values.names, values.names + values.count}); }

// The options' names, in the order of the alphabet.
std::string optionList()
{
    std::vector<std::string> names;
    for (const KdeOptionRow& row : kKdeOptions)
        names.push_back(row.name);
    std::sort(names.begin(), names.end());
    return listed(names);
}

} // namespace

TEST_F(KdeEntry, NoArgumentsPrintsTheManual)
{
    const host::Result r = host::call(0, {});
    EXPECT_FALSE(r.errored);
    EXPECT_EQ(r.out, nullptr);
    EXPECT_EQ(r.printed.rfind(" Kernel density, distribution and quantile estimates", 0), 0u);
    for (const char* part : {"rug", "Examples:"})
        EXPECT_NE(r.printed.find(part), std::string::npos) << part;
    // Every option's rows, in the table's order, each option's name and its
    // text values among them.
    size_t at = 0;
    for (const KdeOptionRow& option : kKdeOptions) {
        std::string rows;
        for (const char* const* row = option.help; *row != nullptr; ++row)
            rows += *row;
        const size_t found = r.printed.find(rows, at);
        ASSERT_NE(found, std::string::npos) << option.name;
        EXPECT_EQ(rows.find(std::string("   '") + option.name + "'"), 0u) << option.name;
        for (int k = 0; option.values != nullptr && k < option.values->count; ++k)
            EXPECT_NE(rows.find(std::string("'") + option.values->names[k] + "'"), std::string::npos)
                << option.values->names[k];
        at = found + rows.size();
    }
    EXPECT_NE(r.printed.find("\n This is version " RAVLO_VERSION_TEXT " of ravlo_kde.\n\n"), std::string::npos);
    EXPECT_TRUE(r.hostCalls.empty());
}

TEST_F(KdeEntry, EveryWrongArgumentIsRefusedNamingIt)
{
    const mxArray* x = host::real({0.5, 1, 1.5, 2.5});
    const struct Row {
        std::vector<const mxArray*> in;
        const char* id;
        std::string message; // the whole text
    } rows[] = {
        // The sample and the points.
        {{text("abc")},
         "ravlo:badSample",
         "Input 1 (the sample x) must be a real, full numeric or logical array! Please convert it with double() or "
         "full()."},
        {{host::complexArray({1, 2}, {0, 1})},
         "ravlo:badSample",
         "Input 1 (the sample x) must be a real, full numeric or logical array! Please convert it with double() or "
         "full()."},
        {{host::sparseDouble({1, 2})},
         "ravlo:badSample",
         "Input 1 (the sample x) must be a real, full numeric or logical array! Please convert it with double() or "
         "full()."},
        {{host::real({})}, "ravlo:badSample", "Input 1 (the sample x) is empty!"},
        {{host::real({kNaN, kNaN})}, "ravlo:badSample", "Input 1 (the sample x) holds only NaN values!"},
        {{host::real({1, kInf})}, "ravlo:badSample", "Input 1 (the sample x) holds 1 infinite value!"},
        {{x, host::ofClass(Cls::Cell, {})},
         "ravlo:badPoints",
         "Input 2 (the points xi) must be a real, full numeric or logical array! Please convert it with double() or "
         "full()."},
        {{host::real({-0.5, 1, -2}), text("Support"), text("positive")},
         "ravlo:sampleOutsideSupport",
         "Input 1 (the sample x) holds 2 values outside the 'Support' [0 inf], the first x(1) = -0.5!"},
        {{x, text("Support"), pair(1, 2)},
         "ravlo:sampleOutsideSupport",
         "Input 1 (the sample x) holds 2 values outside the 'Support' [1 2], the first x(1) = 0.5!"},
        // Names.
        {{x, host::real({0, 1}), num(3)},
         "ravlo:badOptionName",
         "Input 3 must be an option name (one row of characters): " + optionList() + ", each followed by its value!"},
        {{x, text("Colour"), num(1)},
         "ravlo:unknownOption",
         "Option name 'Colour' (input 2) is unknown: use " + optionList() + "!"},
        {{x, text("n"), num(1)},
         "ravlo:ambiguousOption",
         "Option name 'n' (input 2) is ambiguous: use " + optionList() + "!"},
        {{x, text("BandwidthX"), num(1)},
         "ravlo:unknownOption",
         "Option name 'BandwidthX' (input 2) is unknown: use " + optionList() + "!"},
        {{x, host::real({0, 1}), text("Function")}, "ravlo:missingValue", "Option 'Function' (input 3) has no value!"},
        {{x, text("f"), text("pdf"), text("FUNC"), text("cdf")},
         "ravlo:repeatedOption",
         "Option 'Function' is given twice (again as input 4)!"},
        // Values.
        {{x, text("Summary"), num(-1)},
         "ravlo:badSummary",
         "Option 'Summary' must be the bandwidth of the summary's lattice (positive and finite) or [] for the "
         "statistics alone!"},
        {{x, text("Summary"), text("normal")},
         "ravlo:badSummary",
         "Option 'Summary' must be the bandwidth of the summary's lattice (positive and finite) or [] for the "
         "statistics alone!"},
        {{x, text("Summary"), num(0.5), text("Kernel"), text("box")},
         "ravlo:badSummary",
         "Option 'Summary' takes 'Weights', 'Tolerance' and 'Scale' alone: the estimate's other options are given "
         "when estimating from the summary!"},
        {{x, text("Summary"), num(0.5), text("Scale"), num(1.5)},
         "ravlo:badScale",
         "Option 'Scale' must be a whole number E from -900 to 900 (every weight at most 2^E)!"},
        {{x, text("Summary"), num(0.5), text("Weights"), host::real({1, 1, 1, 4}), text("Scale"), num(1)},
         "ravlo:badScale",
         "Option 'Scale': a weight is above 2^1! Give every part the same, larger 'Scale'."},
        {{x, text("Function"), text("pmf")},
         "ravlo:badFunction",
         "Option 'Function': 'pmf' is unknown: use " + listed(kKdeFunctions) + "!"},
        {{x, text("Function"), text("c")},
         "ravlo:badFunction",
         "Option 'Function': 'c' is ambiguous: use " + listed(kKdeFunctions) + "!"},
        {{x, text("Function"), num(1)},
         "ravlo:badFunction",
         "Option 'Function' must be one row of characters: " + listed(kKdeFunctions) + "!"},
        {{x, text("Support"), text("negative")},
         "ravlo:badSupport",
         "Option 'Support': 'negative' is unknown: use " + listed(kKdeSupports) + "!"},
        {{x, text("Support"), host::real({0, 1, 2})},
         "ravlo:badSupport",
         "Option 'Support' must be 'unbounded', 'positive' or a real pair [lb ub] (-Inf or Inf for an open side)!"},
        {{x, text("Support"), pair(3, 0)},
         "ravlo:badSupport",
         "Option 'Support' [3 0] must have lb < ub (neither NaN)!"},
        {{x, text("Support"), pair(kNaN, 3)},
         "ravlo:badSupport",
         "Option 'Support' [nan 3] must have lb < ub (neither NaN)!"},
        {{x, text("Bandwidth"), num(-1)},
         "ravlo:badBandwidth",
         "Option 'Bandwidth' must be positive and finite (not -1)!"},
        {{x, text("Bandwidth"), num(kInf)},
         "ravlo:badBandwidth",
         "Option 'Bandwidth' must be positive and finite (not inf)!"},
        {{x, text("Bandwidth"), pair(1, 2)},
         "ravlo:badBandwidth",
         "Option 'Bandwidth' must be a real positive number or a rule: " + listed(kKdeMethods) + "!"},
        {{x, text("Bandwidth"), text("s")},
         "ravlo:badBandwidth",
         "Option 'Bandwidth': 's' is ambiguous: use " + listed(kKdeMethods) + "!"},
        {{x, text("Bandwidth"), text("scott")},
         "ravlo:badBandwidth",
         "Option 'Bandwidth': 'scott' is unknown: use " + listed(kKdeMethods) + "!"},
        {{host::real({2, 2, 2}), text("Bandwidth"), text("sj")},
         "ravlo:badBandwidth",
         "Option 'Bandwidth': the rule 'sj' needs at least two sample values, not all equal! Give the bandwidth as "
         "a number."},
        {{num(2)},
         "ravlo:badBandwidth",
         "Option 'Bandwidth': the rule 'normal' needs at least two sample values, not all equal! Give the bandwidth "
         "as a number."},
        {{x, text("Kernel"), text("cosine")},
         "ravlo:badKernel",
         "Option 'Kernel': a kernel of your own (a function handle or a function's name) is not supported: use "
         "'normal', 'box', 'triangle' or 'epanechnikov'!"},
        {{x, text("Kernel"), host::ofClass(Cls::Cell, {})},
         "ravlo:badKernel",
         "Option 'Kernel': a kernel of your own (a function handle or a function's name) is not supported: use "
         "'normal', 'box', 'triangle' or 'epanechnikov'!"},
        {{x, text("BoundaryCorrection"), text("mirror")},
         "ravlo:badBoundaryCorrection",
         "Option 'BoundaryCorrection': 'mirror' is unknown: use 'linear', 'reflection' or 'log'!"},
        {{x, text("PlotFcn"), text("surf")},
         "ravlo:badPlotFcn",
         "Option 'PlotFcn' is for a sample of two variables (x of two columns)!"},
        {{x, text("Censoring"), host::real({0, 1})},
         "ravlo:badCensoring",
         "Option 'Censoring' must hold one flag per sample value: 2 flags for 4 values!"},
        {{x, text("Censoring"), host::real({0, 1, 0.5, 0})},
         "ravlo:badCensoring",
         "Option 'Censoring' must hold 0 and 1 (false and true): c(3) = 0.5!"},
        {{host::real({0, 1, 2}), text("Support"), text("positive"), text("BoundaryCorrection"), text("log")},
         "ravlo:logOnBound",
         "Option 'BoundaryCorrection' 'log': the sample value 0 lies on a bound of the 'Support' [0 inf], where the "
         "log transform is infinite! Use 'linear' or 'reflection', or widen the 'Support'."},
        {{x, text("Weights"), host::real({1, 2, 3})},
         "ravlo:badWeights",
         "Option 'Weights' must hold one weight per sample value: 3 weights for 4 values!"},
        {{x, text("Weights"), text("abcd")},
         "ravlo:badWeights",
         "Option 'Weights' must be a real, full numeric or logical array!"},
        {{x, text("Weights"), host::real({1, 2, -1, 1})},
         "ravlo:badWeights",
         "Option 'Weights' must be non-negative: w(3) = -1!"},
        {{x, text("Weights"), host::real({1, kNaN, 1, 1})},
         "ravlo:badWeights",
         "Option 'Weights' must be finite: w(2) = nan!"},
        {{x, text("Weights"), host::real({0, 0, 0, 0})},
         "ravlo:badWeights",
         "Option 'Weights' are all zero: at least one must be positive!"},
        {{x, text("Weights"), host::real({1, 2, 1, 1}), text("Bandwidth"), text("ucv")},
         "ravlo:noWeightedForm",
         "Option 'Bandwidth': the rule 'ucv' has no weighted form, and the 'Weights' differ! Give the bandwidth as "
         "a number, or use 'normal'."},
        {{x, text("Normalize"), num(2)},
         "ravlo:badNormalize",
         "Option 'Normalize' must be true or false (a logical or 0 or 1)!"},
        {{x, text("Normalize"), text("yes")},
         "ravlo:badNormalize",
         "Option 'Normalize' must be true or false (a logical or 0 or 1)!"},
        {{x, text("NumPoints"), num(1)},
         "ravlo:badNumPoints",
         "Option 'NumPoints' must be a whole number from 2 to 2^31-1!"},
        {{x, text("NumPoints"), num(2.5)},
         "ravlo:badNumPoints",
         "Option 'NumPoints' must be a whole number from 2 to 2^31-1!"},
        {{x, host::real({0, 1}), text("NumPoints"), num(5)},
         "ravlo:badNumPoints",
         "Option 'NumPoints' cannot be used with the points xi given!"},
        // The support too narrow for the bandwidth.
        {{x, text("Support"), pair(0.5, 2.5), text("Bandwidth"), num(1e80)},
         "ravlo:narrowSupport",
         "The 'Support' [0.5 2.5] is too narrow for the bandwidth h = 1e+80: the boundary correction cannot be "
         "formed! Use a smaller 'Bandwidth' or a wider 'Support'."},
    };
    for (const Row& row : rows) {
        const host::Result r = host::call(1, row.in);
        EXPECT_TRUE(r.errored) << row.message;
        EXPECT_EQ(r.errorId, row.id) << row.message;
        EXPECT_EQ(r.error, row.message);
        EXPECT_EQ(r.unfreed, 0) << row.message;
        EXPECT_EQ(r.badReads, 0) << row.message;
    }
    const host::Result r = host::call(5, {x});
    EXPECT_EQ(r.errorId, "ravlo:tooManyOutputs");
    EXPECT_EQ(r.error, "Too many output arguments (at most four: [f, xi, h, err])!");
    EXPECT_EQ(r.printed.rfind("Function call : [f, xi, h] = ravlo_kde(x)\n", 0), 0u);
}

TEST_F(KdeEntry, NamesAndTextValuesMatchInAnyCaseAndByUniquePrefix)
{
    const mxArray* x = host::real(kNormal);
    const std::vector<double> want = f({x, host::real({0, 1}), text("Function"), text("cumhazard")});
    for (const char* name : {"Function", "function", "FUNC", "f"})
        for (const char* value : {"cumhazard", "CumHazard", "cu"})
            EXPECT_TRUE(sameBits(f({x, host::real({0, 1}), text(name), text(value)}), want)) << name << value;
    // The bandwidth rule by prefix, the support by name.
    EXPECT_TRUE(sameBits(kde({x, text("band"), text("SIL")}).h, kde({x, text("Bandwidth"), text("silverman")}).h));
    EXPECT_TRUE(sameBits(f({x, text("Supp"), text("UNB")}), f({x})));
    // The one kernel, the default, by name and by prefix.
    EXPECT_TRUE(sameBits(f({x, text("KERNEL"), text("Normal")}), f({x})));
    EXPECT_TRUE(
        sameBits(f({x, text("k"), text("n"), text("Function"), text("cdf")}), f({x, text("Function"), text("cdf")})));
}

// Every option of the table is reached by its name in capitals and by a
// prefix of it that no other shares, and its reader refuses a value of no
// option's kind (a cell) in its own name.
TEST_F(KdeEntry, EveryOptionOfTheTableIsReadByItsReader)
{
    const mxArray* x = host::real({0.5, 1, 1.5, 2.5});
    for (const KdeOptionRow& option : kKdeOptions) {
        std::string upper = option.name, prefix;
        for (char& ch : upper)
            ch = static_cast<char>(std::toupper(ch));
        // The shortest prefix no other name begins with, in any case.
        for (size_t len = 1; len <= upper.size() && prefix.empty(); ++len) {
            int sharing = 0;
            for (const KdeOptionRow& other : kKdeOptions)
                sharing += strncasecmp(other.name, option.name, len) == 0;
            if (sharing == 1)
                prefix = upper.substr(0, len);
        }
        for (const std::string& name : {upper, prefix}) {
            const host::Result r = host::call(1, {x, text(name.c_str()), host::ofClass(Cls::Cell, {})});
            EXPECT_TRUE(r.errored) << name;
            EXPECT_EQ(r.error.rfind(std::string("Option '") + option.name + "'", 0), 0u) << name << ": " << r.error;
            EXPECT_EQ(r.unfreed, 0) << name;
        }
    }
}

TEST_F(KdeEntry, TheDefaultGrid)
{
    const uint32_t n = static_cast<uint32_t>(kNormal.size());
    const double h = defaultBandwidth(kNormal.data(), n);
    const double lo = *std::min_element(kNormal.begin(), kNormal.end());
    const double hi = *std::max_element(kNormal.begin(), kNormal.end());
    const Call c = kde({host::real(kNormal)});
    EXPECT_TRUE(sameBits(c.h, h));
    ASSERT_EQ(c.xi.size(), 100u);
    EXPECT_EQ(c.xiDims, (std::vector<size_t>{1, 100}));
    EXPECT_EQ(c.fDims, c.xiDims);
    EXPECT_EQ(c.xi.front(), lo - 3 * h);
    EXPECT_EQ(c.xi.back(), hi + 3 * h);
    for (size_t k = 1; k < c.xi.size(); ++k)
        EXPECT_NEAR(c.xi[k] - c.xi[k - 1], (hi - lo + 6 * h) / 99, 1e-13);

    // Cut to the support at either end; 'NumPoints' sets the count.
    const double expHi = *std::max_element(kExp.begin(), kExp.end());
    const double top = expHi + defaultBandwidth(kExp.data(), static_cast<uint32_t>(kExp.size()));
    const Call cut = kde({host::real(kExp), text("Support"), pair(0, top), text("NumPoints"), num(7)});
    ASSERT_EQ(cut.xi.size(), 7u);
    EXPECT_EQ(cut.xi.front(), 0);
    EXPECT_EQ(cut.xi.back(), top);
    const Call open = kde({host::real(kExp), text("Support"), text("positive")});
    EXPECT_EQ(open.xi.front(), 0);
    EXPECT_EQ(open.xi.back(), expHi + 3 * open.h);

    // For quantiles, the probabilities k / (m + 1).
    const Call q = kde({host::real(kNormal), text("Function"), text("icdf"), text("NumPoints"), num(4)});
    EXPECT_EQ(q.xi, (std::vector<double>{1 / 5.0, 2 / 5.0, 3 / 5.0, 4 / 5.0}));
}

// A grid whose width overflows, or whose ends three bandwidths out do, stays
// finite, increasing and over the data, from max(lb, lo - 3h) to
// min(ub, hi + 3h) cut to the finite doubles: it was NaN and infinite
// (b - a = inf, times 0 at the first point).
TEST_F(KdeEntry, TheDefaultGridOfAnOverflowingWidth)
{
    const struct Row {
        std::vector<double> x;
        std::vector<const mxArray*> options;
        double lb, ub;
    } rows[] = {
        {{-1e308, 0, 1e308}, {}, -kInf, kInf},
        {{-1e308, 1e308}, {text("Bandwidth"), num(1e307)}, -kInf, kInf},
        {{0, 1}, {text("Bandwidth"), num(1e308)}, -kInf, kInf},
    };
    for (const Row& row : rows) {
        std::vector<const mxArray*> in = {host::real(row.x)};
        in.insert(in.end(), row.options.begin(), row.options.end());
        const Call c = kde(in);
        ASSERT_FALSE(c.xi.empty());
        const double lo = *std::min_element(row.x.begin(), row.x.end());
        const double hi = *std::max_element(row.x.begin(), row.x.end());
        EXPECT_EQ(c.xi.front(), std::fmax(row.lb, std::fmax(-DBL_MAX, lo - 3 * c.h)));
        EXPECT_EQ(c.xi.back(), std::fmin(row.ub, std::fmin(DBL_MAX, hi + 3 * c.h)));
        for (size_t k = 1; k < c.xi.size(); ++k)
            EXPECT_LT(c.xi[k - 1], c.xi[k]) << k;
    }
}

TEST_F(KdeEntry, ShapesAndClassesOfThePointsAndTheSample)
{
    const std::vector<double> p = {-1, 0, 0.5, 1, 2, 3};
    const std::vector<double> want = f({host::real(kNormal), host::real(p)});
    // The points' shape, of any number of dimensions, for every function.
    for (const std::vector<size_t>& dims : {std::vector<size_t>{2, 3}, {6, 1}, {1, 3, 2}, {3, 1, 2}, {1, 2, 1, 3}}) {
        const Call c = kde({host::real(kNormal), host::real(p, dims)});
        EXPECT_EQ(c.fDims, dims);
        EXPECT_EQ(c.xiDims, dims);
        EXPECT_TRUE(sameBits(c.f, want));
        EXPECT_EQ(c.xi, p);
        const Call q = kde({host::real(kExp), host::real({0.1, 0.2, 0.3, 0.4, 0.5, 0.6}, dims), text("Function"),
                            text("icdf"), text("Support"), text("positive")});
        EXPECT_EQ(q.fDims, dims);
    }
    // A sample is a vector, or an array with one row: more than one row and
    // more than two columns (or of more dimensions) would be a sample of
    // more variables; two columns are two variables.
    for (const std::vector<size_t>& dims : {std::vector<size_t>{1, 250}, {250, 1}, {1, 5, 50}})
        EXPECT_TRUE(sameBits(f({host::real(kNormal, dims), host::real(p)}), want));
    const struct {
        std::vector<size_t> dims;
        const char* shape;
    } multivariate[] = {{{50, 5}, "50x5"}, {{2, 125}, "2x125"}, {{125, 1, 2}, "125x1x2"}, {{5, 5, 10}, "5x5x10"}};
    for (const auto& m : multivariate) {
        const host::Result r = host::call(1, {host::real(kNormal, m.dims), host::real(p)});
        EXPECT_EQ(r.errorId, "ravlo:badSample");
        EXPECT_EQ(r.error, std::string("Input 1 (the sample x) is ") + m.shape +
                               ": its columns would be the variables of a multivariate sample, which ravlo_kde "
                               "estimates for two variables only! Give one variable as a vector, two as the columns "
                               "of an n-by-2 array, or x(:) to pool the values.");
        EXPECT_EQ(r.unfreed, 0);
    }
    // Points and sample of other classes: the values as doubles.
    const std::vector<double> ints = {1, 2, 2, 3, 5, 8, 13};
    const std::vector<double> atInts = f(
        {host::real(ints), host::real(p), text("Support"), text("positive"), text("Function"), text("cdf")});
    for (Cls cls : {Cls::Single, Cls::Int8, Cls::UInt16, Cls::Int64}) {
        EXPECT_TRUE(sameBits(f({host::ofClass(cls, ints), host::ofClass(Cls::Double, p), text("Support"),
                                text("positive"), text("Function"), text("cdf")}),
                             atInts))
            << host::className(cls);
    }
    EXPECT_TRUE(sameBits(f({host::real(kNormal), host::ofClass(Cls::Int16, p)}),
                         f({host::real(kNormal), host::real({-1, 0, 1, 1, 2, 3})})));
    // No points: empty results of the points' shape.
    const Call none = kde({host::real(kNormal), host::real({}, {0, 3})});
    EXPECT_EQ(none.fDims, (std::vector<size_t>{0, 3}));
}

// Unbounded, the mass is 1 and every function is formed from ravlo's exact
// sums: the density and distribution function are ravlo's bits, Normalize
// or not; so are they bounded with Normalize false.
TEST_F(KdeEntry, RavlosOwnValuesBitForBit)
{
    const std::vector<double> p = grid(-4, 8, 0.05);
    const mxArray* x = host::real(kNormal);
    const mxArray* at = host::real(p);
    for (double norm : {0.0, 1.0}) {
        EXPECT_TRUE(sameBits(f({x, at, text("Normalize"), num(norm)}), ravlo({at, x})));
        EXPECT_TRUE(sameBits(f({x, at, text("Function"), text("cdf"), text("Normalize"), num(norm)}),
                             ravlo({at, x, text("cdf")})));
    }
    const mxArray* e = host::real(kExp);
    const mxArray* ep = host::real(grid(0, 9, 0.05));
    const mxArray* h = num(0.3);
    EXPECT_TRUE(
        sameBits(f({e, ep, text("Support"), pair(0, kInf), text("Normalize"), host::ofClass(Cls::Logical, {0})}),
                 ravlo({ep, e, pair(0, kInf)})));
    EXPECT_TRUE(sameBits(f({e, ep, text("Support"), text("positive"), text("Normalize"), num(0), text("Bandwidth"), h,
                            text("Function"), text("cdf")}),
                         ravlo({ep, e, h, pair(0, kInf), text("cdf")})));
    const mxArray* b = host::real(kBeta);
    const mxArray* bp = host::real(grid(-0.5, 1.5, 0.01));
    EXPECT_TRUE(
        sameBits(f({b, bp, text("Support"), pair(0, 1), text("Normalize"), num(0), text("Function"), text("cdf")}),
                 ravlo({bp, b, pair(0, 1), text("cdf")})));
}

// Bounded with Normalize true: the density divided by its integral over the
// support, and F / mass, against a tight quadrature of ravlo's density
// (tests/reference_cdf.h) on random samples.
TEST_F(KdeEntry, NormalisedAgainstATightQuadrature)
{
    const struct Row {
        const char* what;
        const std::vector<double>& d;
        double lb, ub;
    } rows[] = {{"Exp(1) on [0 inf]", kExp, 0, kInf}, {"Beta-like on [0 1]", kBeta, 0, 1}};
    for (const Row& row : rows) {
        const uint32_t n = static_cast<uint32_t>(row.d.size());
        const double h = defaultBandwidth(row.d.data(), n);
        double lb, ub;
        supportBounds(row.lb, row.ub, &lb, &ub);
        const double top = std::min(ub, *std::max_element(row.d.begin(), row.d.end()) + 40 * h);
        std::vector<double> p = randomSample(200, 9, [&](double u) { return lb + u * (top - lb); });
        // Up to just below ub, where the reference reads the integral (at ub it reads 1).
        const double mass = referenceCdf(gaussParam(row.d, h, lb, ub), {std::nextafter(top, -kInf)}, top)[0];
        const std::vector<double> F = referenceCdf(gaussParam(row.d, h, lb, ub), p, top);
        const mxArray* x = host::real(row.d);
        const mxArray* at = host::real(p);
        const mxArray* support = pair(row.lb, row.ub);
        const std::vector<double> plain = ravlo({at, x, support});
        const std::vector<double> pdf = f({x, at, text("Support"), support});
        const std::vector<double> cdf = f({x, at, text("Support"), support, text("Function"), text("cdf")});
        const std::vector<double> S = f({x, at, text("Support"), support, text("Function"), text("survivor")});
        const std::vector<double> H = f({x, at, text("Support"), support, text("Function"), text("cumhazard")});
        EXPECT_GT(std::fabs(mass - 1), 1e-3) << row.what << ": the mass is not 1, so normalising shows";
        for (size_t i = 0; i < p.size(); ++i) {
            EXPECT_NEAR(pdf[i], plain[i] / mass, 1e-5 * plain[i] / mass + 1e-300) << row.what << " at " << p[i];
            EXPECT_NEAR(cdf[i], F[i] / mass, 2e-6) << row.what << " at " << p[i];
            EXPECT_NEAR(S[i], 1 - F[i] / mass, 2e-6) << row.what << " at " << p[i];
            if (1 - F[i] / mass > 1e-9) {
                EXPECT_NEAR(H[i], -std::log(1 - F[i] / mass), 2e-6 / (1 - F[i] / mass)) << row.what << " at " << p[i];
            }
        }
        // The ends and beyond: F from 0 to 1, S from 1 to 0, H from 0 to inf;
        // NaN points give NaN.
        const std::vector<double> ends = {lb - 1, lb, row.ub == kInf ? 1e300 : row.ub, kNaN};
        const mxArray* e = host::real(ends);
        const std::vector<double> Fe = f({x, e, text("Support"), support, text("Function"), text("cdf")});
        EXPECT_TRUE(Fe[0] == 0 && Fe[1] == 0 && Fe[2] == 1 && std::isnan(Fe[3])) << row.what;
        const std::vector<double> Se = f({x, e, text("Support"), support, text("Function"), text("survivor")});
        const std::vector<double> He = f({x, e, text("Support"), support, text("Function"), text("cumhazard")});
        EXPECT_TRUE(Se[0] == 1 && Se[1] == 1 && Se[2] == 0 && std::isnan(Se[3])) << row.what;
        EXPECT_TRUE(He[0] == 0 && He[1] == 0 && He[2] == kInf && std::isnan(He[3])) << row.what;
        // So does the density (ravlo's reads 0 there, and so it does with
        // Normalize false).
        const std::vector<double> Pe = f({x, e, text("Support"), support});
        EXPECT_TRUE(Pe[0] == 0 && std::isnan(Pe[3])) << row.what;
        EXPECT_EQ(f({x, e, text("Support"), support, text("Normalize"), num(0)})[3], 0) << row.what;
    }
}

// Unbounded, S = 1 - F and H = -log(S) from ravlo's F; far in the upper
// tail S keeps its relative accuracy against the complementary sums
// (1/n) sum erfc((x - x_i) / (h sqrt 2)) / 2, and in the lower tail H
// against F itself (H = F + F^2/2 + ... for small F).
TEST_F(KdeEntry, SurvivorAndCumulativeHazardInTheTails)
{
    const uint32_t n = static_cast<uint32_t>(kNormal.size());
    const double h = defaultBandwidth(kNormal.data(), n);
    const double hi = *std::max_element(kNormal.begin(), kNormal.end());
    const double lo = *std::min_element(kNormal.begin(), kNormal.end());
    const std::vector<double> p = {lo - 8 * h, lo - 4 * h, 1.0, hi + 2 * h, hi + 4 * h, hi + 5 * h};
    const mxArray* x = host::real(kNormal);
    const mxArray* at = host::real(p);
    const std::vector<double> F = ravlo({at, x, text("cdf")});
    const std::vector<double> S = f({x, at, text("Function"), text("survivor")});
    const std::vector<double> H = f({x, at, text("Function"), text("cumhazard")});
    // Each tail an erfc sum of its own, against the same sums formed here;
    // 1 - F agrees with S to rounding.
    for (size_t i = 0; i < p.size(); ++i) {
        double tail = 0, below = 0;
        for (double v : kNormal) {
            tail += 0.5 * std::erfc((p[i] - v) / (h * std::sqrt(2.0)));
            below += 0.5 * std::erfc((v - p[i]) / (h * std::sqrt(2.0)));
        }
        tail /= n;
        below /= n;
        EXPECT_NEAR(S[i], tail, 1e-12 * tail) << p[i];
        EXPECT_NEAR(S[i], 1 - F[i], 0x1p-52) << p[i];
        const double hazard = tail <= 0.5 ? -std::log(tail) : -std::log1p(-below);
        EXPECT_NEAR(H[i], hazard, 1e-12 * hazard) << p[i];
    }
    EXPECT_LT(S.back(), 1e-7); // the tail is really reached
    EXPECT_LT(F.front(), 1e-12);

    // Without Normalize, a bounded F that passes 1 gives S below 0, as it is.
    const std::vector<double> crowded = {0.01, 0.02, 0.03, 0.97, 0.98, 0.99};
    const mxArray* c = host::real(crowded);
    const mxArray* cp = host::real(grid(0.05, 0.95, 0.05));
    const std::vector<double> rawF = ravlo({cp, c, num(0.2), pair(0, 1), text("cdf")});
    const std::vector<double> rawS = f({c, cp, text("Support"), pair(0, 1), text("Bandwidth"), num(0.2),
                                        text("Function"), text("survivor"), text("Normalize"), num(0)});
    for (size_t i = 0; i < rawF.size(); ++i)
        EXPECT_TRUE(sameBits(rawS[i], 1 - rawF[i]));
    EXPECT_GT(rawF.back(), 1) << "the crowded sample's F passes 1 unnormalised";
}

// The tails where S is small, through the module, each against an
// independent computation: without bounds the erfc sums in long double
// (y = randn(1,1000)-like, at max(y) + 8h, where M - F gave a cumulative
// hazard of Inf and it is 41.9, and where S is about 1e-12, 1e-15 and
// 1e-100); on [0 inf] a tight quadrature of the corrected density from x to
// the end of its support (an exponential sample, at max + 8h and where S is
// about 1e-12 and 1e-90; a sample piled within a bandwidth of 0, ten
// bandwidths out, S = 4e-21); on
// [0 1], next to the point where a wide bandwidth's density is clipped to 0
// and ends (beta(0.3,1), ten times the default bandwidth; M - F was off by
// 2% to 170% there). S to a relative 1e-10, H = -log(S) likewise.
TEST_F(KdeEntry, TailsKeepTheirRelativeAccuracyWhereSIsSmall)
{
    const std::vector<double> normal = randomSample(1000, 61, probit);
    const std::vector<double> expo = randomSample(1000, 62, [](double u) { return -std::log(u); });
    const std::vector<double> piled = randomSample(300, 63, [](double u) { return 0.001 * u * u; });
    const std::vector<double> beta = randomSample(1000, 64, [](double u) { return std::pow(u, 1 / 0.3); });
    struct Row {
        const char* what;
        const std::vector<double>& d;
        double lb, ub, h;       // h 0: ten times the default
        std::vector<double> at; // in bandwidths beyond max(d); (for [0 1], below where the density ends)
    } rows[] = {
        {"normal, unbounded", normal, -kInf, kInf, -1, {8, 6.1, 7.03, 21.3}},
        {"exponential, [0 inf]", expo, 0, kInf, -1, {8, 6.1, 20}},
        {"piled within 0.001 of 0, [0 inf]", piled, 0, kInf, 0.001, {9}},
        {"beta(0.3,1), h x 10, [0 1]", beta, 0, 1, 0, {0.01, 0.001, 0.0001}},
    };
    for (const Row& r : rows) {
        const uint32_t n = static_cast<uint32_t>(r.d.size());
        const double h = r.h > 0 ? r.h : defaultBandwidth(r.d.data(), n) * (r.h == 0 ? 10 : 1);
        const double top = *std::max_element(r.d.begin(), r.d.end());
        double lb, ub;
        supportBounds(r.lb, r.ub, &lb, &ub);
        const KernelEstParam par = gaussParam(r.d, h, lb, ub);
        // Where the density ends below ub: the first zero above the middle.
        double end = std::fmin(ub, top + kPdfReach * h);
        if (r.ub == 1) {
            end = densityEnd(par, 0.5);
            ASSERT_LT(end, 1) << r.what;
        }
        std::vector<double> x;
        for (double a : r.at)
            x.push_back(r.ub == 1 ? end - a : top + a * h);
        const mxArray* support = pair(r.lb, r.ub);
        const std::vector<const mxArray*> common = {host::real(r.d), host::real(x),     text("Support"),
                                                    support,         text("Bandwidth"), num(h)};
        std::vector<const mxArray*> sArgs = common, hArgs = common;
        sArgs.insert(sArgs.end(), {text("Function"), text("survivor")});
        hArgs.insert(hArgs.end(), {text("Function"), text("cumhazard")});
        const std::vector<double> S = f(sArgs), H = f(hArgs);
        const long double mass = r.lb == -kInf ? 1.0L
                                               : referenceTailIntegral(par, lb, end) +
                                                     referenceTailIntegral(par, end, std::fmin(ub, top + 40 * h));
        for (size_t i = 0; i < x.size(); ++i) {
            long double tail = 0;
            if (r.lb == -kInf) {
                for (double v : r.d)
                    tail += erfcl((static_cast<long double>(x[i]) - v) / h / sqrtl(2.0L)) / 2;
                tail /= n;
            } else {
                tail = x[i] < end ? referenceTailIntegral(par, x[i], end) : 0;
                tail += referenceTailIntegral(par, std::fmax(x[i], end), std::fmin(ub, top + 40 * h));
                tail /= mass;
            }
            ASSERT_GT(tail, DBL_MIN) << r.what << " at " << x[i];
            EXPECT_LT(std::fabs((S[i] - tail) / tail), 1e-10)
                << r.what << " at " << x[i] << ": " << S[i] << " against " << static_cast<double>(tail);
            EXPECT_LT(std::fabs((H[i] + logl(tail)) / logl(tail)), 1e-10) << r.what << " at " << x[i];
        }
    }
}

// F(q(p)) = p: the quantiles against the distribution function the module
// gives, bounded (normalised or not) and unbounded, and p = 0 and 1 at the
// support's ends.
TEST_F(KdeEntry, QuantilesInvertTheDistributionFunction)
{
    const std::vector<double> probs = randomSample(50, 5, [](double u) { return u; });
    const struct Row {
        const std::vector<double>& d;
        double lb, ub;
        double norm;
    } rows[] = {{kExp, 0, kInf, 1}, {kBeta, 0, 1, 1}, {kNormal, -kInf, kInf, 1}, {kExp, 0, kInf, 0}};
    for (const Row& row : rows) {
        const mxArray* x = host::real(row.d);
        const mxArray* support = pair(row.lb, row.ub);
        const mxArray* norm = num(row.norm);
        const Call q = kde(
            {x, host::real(probs), text("Function"), text("icdf"), text("Support"), support, text("Normalize"), norm});
        EXPECT_EQ(q.xi, probs);
        const std::vector<double> F = f(
            {x, host::real(q.f), text("Function"), text("cdf"), text("Support"), support, text("Normalize"), norm});
        for (size_t j = 0; j < probs.size(); ++j)
            EXPECT_NEAR(F[j], probs[j], 1e-8) << row.lb << " " << row.ub << " p = " << probs[j];
        for (size_t j = 1; j < probs.size(); ++j)
            EXPECT_EQ(q.f[j] > q.f[j - 1], probs[j] > probs[j - 1]);
    }
    const std::vector<double> ends = f({host::real(kBeta), host::real({0, 1, kNaN, 1.5}), text("Function"),
                                        text("icdf"), text("Support"), pair(0, 1)});
    EXPECT_EQ(ends[0], 0);
    EXPECT_EQ(ends[1], 1);
    EXPECT_TRUE(std::isnan(ends[2]) && std::isnan(ends[3]));
}

// A support of any width in bandwidths: once refused (ravlo:wideSupport)
// where its width overflowed, the moments of an end that far out are their
// full-line values. Tiny data on 'positive' give the result of the same
// call at scale 1, scaled; bounds too wide to subtract give ravlo's plain
// density bit for bit (the moments are exactly 1, 0 and 1 there), and its
// distribution function and quantiles to the integral's accuracy.
TEST_F(KdeEntry, ASupportOfAnyWidthForTheBandwidth)
{
    for (const char* fn : {"pdf", "cdf", "icdf"}) {
        const std::string name = fn;
        const std::vector<double> p = name == "icdf" ? std::vector<double>{0.2, 0.5} : std::vector<double>{1, 2};
        std::vector<double> tiny = p;
        for (double& v : tiny)
            v *= name == "icdf" ? 1 : 1e-290;
        for (const mxArray* support : {text("positive"), pair(-1e200, 10)}) {
            const std::vector<double> unit = f(
                {host::real({1, 2, 3}), host::real(p), text("Support"), support, text("Function"), text(fn)});
            const mxArray* scaledSupport = support->cls == Cls::Char ? support : pair(-1e-90, 1e-289);
            const std::vector<double> scaled = f({host::real({1e-290, 2e-290, 3e-290}), host::real(tiny),
                                                  text("Support"), scaledSupport, text("Function"), text(fn)});
            ASSERT_EQ(scaled.size(), 2u) << fn;
            for (size_t k = 0; k < 2; ++k) {
                const double want = name == "pdf" ? unit[k] * 1e290 : name == "icdf" ? unit[k] * 1e-290 : unit[k];
                EXPECT_NEAR(scaled[k] / want, 1, 1e-9) << fn << " " << k;
            }
        }
    }
    const mxArray* x = host::real({1, 1.5, 2});
    const auto call = [&](const char* fn, const std::vector<double>& points, bool wide) {
        std::vector<const mxArray*> in = {x,        host::real(points), text("Function"),
                                          text(fn), text("Bandwidth"),  num(0.5)};
        if (wide)
            in.insert(in.end(), {text("Support"), pair(-1.7e308, 1.7e308), text("Normalize"), num(0)});
        return f(in);
    };
    EXPECT_TRUE(sameBits(call("pdf", {0.5, 1.2}, true), call("pdf", {0.5, 1.2}, false)));
    const std::vector<double> F = call("cdf", {0.5, 1.2}, true), plainF = call("cdf", {0.5, 1.2}, false);
    const std::vector<double> q = call("icdf", {0.25, 0.5}, true), plainQ = call("icdf", {0.25, 0.5}, false);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_NEAR(F[k], plainF[k], 1e-6) << k;
        EXPECT_NEAR(q[k], plainQ[k], 1e-5) << k;
    }
}

// Unbounded quantiles of an estimate of any span: once refused
// (ravlo:spanOverflow) beyond 2^42 bandwidths or the largest double, each
// is now the least point where F reaches p, to within 1e-10 bandwidths or
// a spacing of the doubles: F there reaches p, and a step of the points
// below it does not. A value of weight 0 widens nothing; the data's reach
// at p = 0 and 1 (40 bandwidths out) may pass the doubles.
TEST_F(KdeEntry, QuantilesOfAnEstimateOfAnySpan)
{
    const std::vector<double> p = {0, 1e-12, 0.25, 0.5, 0.75, 1};
    const struct Row {
        std::vector<double> x, w;
        double h; // 0: the rule's
    } rows[] = {
        {{-8.9884657747655115e307, 1, 2, 3}, {}, 0},
        {{0, 1}, {}, 1e307},
        {{0, 1e13}, {}, 1},
        {{12.875, -2.8457268659787141e-183, 0.625, 12, -3.125, -2.3754089683824707e+102},
         {2.0000001490116119, 0, 0, 1844668287.3708336, 34815.999508381006, 2.1085034878393539e-242},
         0},
    };
    for (const Row& row : rows) {
        std::vector<const mxArray*> in = {host::real(row.x), host::real(p), text("Function"), text("icdf")};
        if (!row.w.empty())
            in.insert(in.end(), {text("Weights"), host::real(row.w)});
        if (row.h > 0)
            in.insert(in.end(), {text("Bandwidth"), num(row.h)});
        const Call c = kde(in);
        ASSERT_EQ(c.f.size(), p.size());
        const QuantilePoints points = quantilePoints(c.h);
        std::vector<double> below;
        for (size_t k = 1; k + 1 < p.size(); ++k) {
            EXPECT_TRUE(std::isfinite(c.f[k])) << row.x[0] << " " << p[k];
            below.push_back(quantilePointAt(&points, quantilePointIndex(&points, c.f[k]) - 1));
        }
        std::vector<const mxArray*> at = in, before = in;
        at[1] = host::real(std::vector<double>(c.f.begin() + 1, c.f.end() - 1));
        before[1] = host::real(below);
        at[3] = before[3] = text("cdf");
        const std::vector<double> Fq = f(at), Fb = f(before);
        for (size_t k = 0; k < Fq.size(); ++k) {
            EXPECT_GE(Fq[k], p[k + 1]) << row.x[0] << " " << p[k + 1];
            EXPECT_LT(Fb[k], p[k + 1]) << row.x[0] << " " << p[k + 1];
        }
        for (size_t k = 1; k < p.size(); ++k)
            EXPECT_GE(c.f[k], c.f[k - 1]) << row.x[0];
    }
    const std::vector<double> zeroWeight = f({host::real({-1e308, 0, 1, 2}), host::real(p), text("Function"),
                                              text("icdf"), text("Weights"), host::real({0, 1, 1, 1}),
                                              text("Bandwidth"), num(0.5)});
    const std::vector<double> without = f(
        {host::real({0, 1, 2}), host::real(p), text("Function"), text("icdf"), text("Bandwidth"), num(0.5)});
    EXPECT_TRUE(sameBits(zeroWeight, without));
    const std::vector<double> reach = f(
        {host::real({0, 1}), host::real(p), text("Function"), text("icdf"), text("Bandwidth"), num(5e306)});
    EXPECT_EQ(reach[0], -kInf);
    EXPECT_EQ(reach[5], kInf);
}

// Points too many for the plot's one row are refused before they are read
// (the count was cast to an int); the values can still be asked for.
TEST_F(KdeEntry, PointsTooManyToPlot)
{
    const host::Result r = host::call(0, {host::real({1, 2, 3}), host::shapeOnly({2, size_t(1) << 30})});
    EXPECT_EQ(r.errorId, "ravlo:badPoints");
    EXPECT_EQ(r.error, "Input 2 (the points xi) has too many elements to plot (at most 2^31-1)! Ask for the values: "
                       "f = ravlo_kde(x, xi, ...).");
    EXPECT_EQ(r.badReads, 0);
    EXPECT_TRUE(r.hostCalls.empty());
    const host::Result drawn = host::call(0, {host::real({1, 2, 3}), host::real(std::vector<double>(5, 1.5))});
    EXPECT_FALSE(drawn.errored);
    ASSERT_FALSE(drawn.hostCalls.empty());
    EXPECT_EQ(drawn.hostCalls[0].name, "newplot");
}

// A sample of any size on a half-open support: once refused
// (ravlo:openSideReach) where its reach passed 1e20, where the open side
// stood, it gives the result of the same call at scale 1, scaled.
TEST_F(KdeEntry, ASampleOfAnySizeOnAHalfOpenSupport)
{
    const struct Row {
        std::vector<double> x, at;
        double lb, ub, s; // the support and the scale at scale 1
    } rows[] = {
        {{1, 2, 3}, {0.5, 2, 5}, 0, kInf, 1e25},
        {{-3, -2}, {-4, -2.5, -1}, -kInf, 0, 1e25},
        {{2.5, 3}, {2.6, 2.9, 3.5}, 2, kInf, 1e20},
    };
    for (const Row& r : rows)
        for (const char* fn : {"pdf", "cdf", "survivor"}) {
            const std::vector<double> unit = f(
                {host::real(r.x), host::real(r.at), text("Support"), pair(r.lb, r.ub), text("Function"), text(fn)});
            std::vector<double> x = r.x, at = r.at;
            for (double& v : x)
                v *= r.s;
            for (double& v : at)
                v *= r.s;
            const std::vector<double> big = f({host::real(x), host::real(at), text("Support"),
                                               pair(r.lb * r.s, r.ub * r.s), text("Function"), text(fn)});
            const double scale = std::string(fn) == "pdf" ? 1 / r.s : 1;
            ASSERT_EQ(big.size(), unit.size());
            for (size_t k = 0; k < unit.size(); ++k)
                EXPECT_NEAR(big[k], unit[k] * scale, 1e-12 * (std::fabs(unit[k]) * scale + (scale < 1 ? 0 : 1)))
                    << fn << " " << k;
        }
}

// Unit weights are no weights, bit for bit, on every path; integer weights
// agree with repeating the values to rounding; a zero weight drops its value.
TEST_F(KdeEntry, Weights)
{
    const mxArray* x = host::real(kExp);
    const mxArray* ones = host::real(std::vector<double>(kExp.size(), 1.0));
    const mxArray* at = host::real(grid(0, 6, 0.25));
    for (const char* fn : {"pdf", "cdf", "survivor", "cumhazard", "icdf"}) {
        const mxArray* pts = std::string(fn) == "icdf" ? host::real({0.1, 0.5, 0.9}) : at;
        for (const mxArray* support : std::vector<const mxArray*>{text("unbounded"), pair(0, kInf)}) {
            const Call plain = kde({x, pts, text("Function"), text(fn), text("Support"), support});
            const Call unit = kde(
                {x, pts, text("Function"), text(fn), text("Support"), support, text("Weights"), ones});
            EXPECT_TRUE(sameBits(plain.f, unit.f)) << fn;
            EXPECT_TRUE(sameBits(plain.h, unit.h)) << fn;
        }
    }
    const Call sj = kde({x, text("Bandwidth"), text("sj")});
    EXPECT_TRUE(sameBits(kde({x, text("Bandwidth"), text("sj"), text("Weights"), ones}).h, sj.h));

    const std::vector<double> d = {0.4, 1.1, 1.3, 2.0, 2.8};
    const std::vector<double> repeated = {0.4, 0.4, 0.4, 1.1, 2.0, 2.0, 2.8};
    const mxArray* w = host::ofClass(Cls::UInt8, {3, 1, 0, 2, 1});
    for (const char* fn : {"pdf", "cdf"}) {
        const std::vector<double> weighted = f({host::real(d), at, text("Function"), text(fn), text("Support"),
                                                text("positive"), text("Weights"), w, text("Bandwidth"), num(0.4)});
        const std::vector<double> rep = f({host::real(repeated), at, text("Function"), text(fn), text("Support"),
                                           text("positive"), text("Bandwidth"), num(0.4)});
        for (size_t i = 0; i < rep.size(); ++i)
            EXPECT_NEAR(weighted[i], rep[i], 1e-6 * std::fabs(rep[i]) + 1e-12) << fn << " at " << i;
    }
}

// With no output: the estimate drawn on newplot's axes by plot, the rug by
// line (no colour of the axes' order taken, no hold state changed), hidden
// from legends, in the curve's colour lightened (grey where the host gives
// no colour), a title and labels; nothing assigned.
TEST_F(KdeEntry, ThePlotsCalls)
{
    const std::vector<double> d = {0.5, 1.5, 2.0};
    auto named = [](const host::Result& r, const std::string& name) {
        std::vector<const host::HostCall*> found;
        for (const host::HostCall& c : r.hostCalls)
            if (c.name == name)
                found.push_back(&c);
        return found;
    };
    for (bool held : {false, true}) {
        host::setAxes(held, -0.1, 0.9);
        const host::Result r = host::call(0, {host::real(d), text("Bandwidth"), num(0.5), text("NumPoints"), num(5)});
        ASSERT_FALSE(r.errored) << r.error;
        EXPECT_EQ(r.out, nullptr);
        EXPECT_EQ(r.unfreed, 0);
        EXPECT_EQ(r.hostCalls.at(0).name, "newplot");
        EXPECT_TRUE(named(r, "hold").empty());
        // The estimate: the grid and ravlo's values, on newplot's axes.
        ASSERT_EQ(named(r, "plot").size(), 1u);
        const host::HostCall& curve = *named(r, "plot")[0];
        ASSERT_EQ(curve.args.size(), 3u);
        EXPECT_EQ(curve.args[0].values, (std::vector<double>{host::kAxes}));
        const std::vector<double>& xi = curve.args[1].values;
        EXPECT_EQ(xi, (std::vector<double>{-1, 0.125, 1.25, 2.375, 3.5})); // 0.5 - 3 h to 2 + 3 h
        EXPECT_TRUE(sameBits(curve.args[2].values, ravlo({host::real(xi), host::real(d), num(0.5)})));
        // The rug: a vertical tick at each value from the lower y limit up
        // 4 % of the axis, NaN between ticks.
        ASSERT_EQ(named(r, "line").size(), 1u);
        const host::HostCall& rug = *named(r, "line")[0];
        ASSERT_EQ(rug.args.size(), 7u);
        EXPECT_EQ(rug.args[0].values, (std::vector<double>{host::kAxes}));
        EXPECT_EQ(rug.args[3].text, "Color");
        EXPECT_EQ(rug.args[4].values, (std::vector<double>{0.55, 0.55, 0.55}));
        EXPECT_EQ(rug.args[5].text, "HandleVisibility");
        EXPECT_EQ(rug.args[6].text, "off");
        ASSERT_EQ(rug.args[1].values.size(), 9u);
        for (size_t i = 0; i < d.size(); ++i) {
            EXPECT_EQ(rug.args[1].values[3 * i], d[i]);
            EXPECT_EQ(rug.args[1].values[3 * i + 1], d[i]);
            EXPECT_TRUE(std::isnan(rug.args[1].values[3 * i + 2]));
            EXPECT_EQ(rug.args[2].values[3 * i], -0.1);
            EXPECT_NEAR(rug.args[2].values[3 * i + 1], -0.1 + 0.04, 1e-15);
        }
        ASSERT_EQ(named(r, "title").size(), 1u);
        EXPECT_EQ(named(r, "title")[0]->args.at(1).text, "Density estimate (bandwidth 0.5)");
        EXPECT_EQ(named(r, "xlabel").at(0)->args.at(1).text, "x");
        EXPECT_EQ(named(r, "ylabel").at(0)->args.at(1).text, "Density f(x)");
    }
    // Quantiles: p along x, the rug along the y axis (the sample's values).
    host::setAxes(false, 0, 1);
    const host::Result q = host::call(0, {host::real(d), text("Function"), text("icdf"), text("Bandwidth"), num(0.5)});
    ASSERT_FALSE(q.errored) << q.error;
    ASSERT_EQ(named(q, "line").size(), 1u);
    EXPECT_EQ(named(q, "line")[0]->args[2].values[0], 0.5);
    EXPECT_EQ(named(q, "line")[0]->args[1].values[0], 0.0);
    EXPECT_EQ(named(q, "xlabel").at(0)->args.at(1).text, "Probability p");
    EXPECT_EQ(named(q, "title").at(0)->args.at(1).text, "Quantile function estimate (bandwidth 0.5)");
}

TEST_F(KdeEntry, WorkerThreadsGiveTheSameBits)
{
    const std::vector<double> d = randomSample(3000, 8, [](double u) { return -std::log(u); });
    const mxArray* x = host::real(d);
    const mxArray* at = host::real(grid(0, 8, 0.01));
    std::vector<std::vector<double>> results;
    for (const char* threads : {"1", "2", "4"}) {
        setenv("RAVLO_THREADS", threads, 1);
        for (const char* fn : {"pdf", "cdf", "icdf"})
            results.push_back(f({x, std::string(fn) == "icdf" ? host::real({0.01, 0.5, 0.99}) : at, text("Function"),
                                 text(fn), text("Support"), text("positive")}));
    }
    unsetenv("RAVLO_THREADS");
    for (size_t k = 3; k < results.size(); ++k)
        EXPECT_TRUE(sameBits(results[k], results[k % 3])) << k;
}

// The fast engine's moments, polynomials and points shared among workers:
// the same bits, and the same bounds, at every thread count, weighted too.
TEST_F(KdeEntry, TheFastEngineOnWorkerThreadsGivesTheSameBits)
{
    const std::vector<double> d = randomSample(70000, 13, [](double u) { return std::exp(probit(u)); });
    const std::vector<double> w = randomSample(70000, 14, [](double u) { return 0.5 + u; });
    const mxArray* x = host::real(d);
    const mxArray* at = host::real(randomSample(20000, 15, [](double u) { return 25 * u * u - 0.5; }));
    std::vector<std::vector<double>> results;
    for (const char* threads : {"1", "3", "8"}) {
        setenv("RAVLO_THREADS", threads, 1);
        for (const char* fn : {"pdf", "survivor"})
            for (bool weighted : {false, true}) {
                std::vector<const mxArray*> in = {x, at, text("Function"), text(fn)};
                if (weighted) {
                    in.push_back(text("Weights"));
                    in.push_back(host::real(w));
                }
                const host::Result r = host::call(4, in);
                ASSERT_FALSE(r.errored) << r.error;
                results.push_back(host::doubles(r.outs[0]));
                results.push_back(host::doubles(r.outs[3]));
            }
    }
    unsetenv("RAVLO_THREADS");
    for (size_t k = 8; k < results.size(); ++k)
        EXPECT_TRUE(sameBits(results[k], results[k % 8])) << k;
}

TEST_F(KdeEntry, UnboundedQuantilesOnWorkerThreadsAreTheExactSearchsBitForBit)
{
    // Probabilities shared among workers: every thread count gives the
    // quantiles the core's search over exact sums alone gives, weighted too.
    const std::vector<double> d = randomSample(4000, 11, [](double u) { return std::log(u / (1 - u)); });
    const std::vector<double> w = randomSample(4000, 12, [](double u) { return u < 0.1 ? 0 : 2 * u; });
    std::vector<double> p = randomSample(500, 13, [](double u) { return u; });
    p.insert(p.end(), {0, 1, 1e-12, 1 - 1e-12, 0.5});
    const double h = 0.3;
    for (bool weighted : {false, true}) {
        JobRun run;
        ASSERT_EQ(run.run(Request(d).bandwidth(h).distribution().weights(weighted ? w.data() : nullptr)), EstimateDone);
        std::vector<double> exact(p.size());
        ASSERT_EQ(estimateQuantilesReference(&run.job, 1, p.data(), exact.data(), static_cast<uint32_t>(p.size()),
                                             nullptr, nullptr),
                  EstimateDone);
        for (const char* threads : {"1", "2", "3", "auto"}) {
            setenv("RAVLO_THREADS", threads, 1);
            std::vector<const mxArray*> in = {host::real(d), host::real(p),     text("Function"),
                                              text("icdf"),  text("Bandwidth"), host::real({h})};
            if (weighted) {
                in.push_back(text("Weights"));
                in.push_back(host::real(w));
            }
            EXPECT_TRUE(sameBits(f(in), exact)) << weighted << " " << threads;
        }
        unsetenv("RAVLO_THREADS");
    }
}

TEST_F(KdeEntry, CtrlCEndsTheCallAndFreesWhatItTook)
{
    const std::vector<double> d = randomSample(20000, 2, [](double u) { return -std::log(u); });
    for (const char* fn : {"pdf", "cdf", "icdf"}) {
        host::interruptAfter(0);
        const host::Result r = host::call(1, {host::real(d), text("Function"), text(fn), text("Support"),
                                              text("positive"), text("Bandwidth"), text("sj")});
        host::interruptAfter(-1);
        EXPECT_TRUE(r.errored) << fn;
        EXPECT_EQ(r.errorId, "ravlo:interrupted") << fn;
        EXPECT_EQ(r.error, "Interrupted by the user (Ctrl-C)!") << fn;
        EXPECT_EQ(r.unfreed, 0) << fn;
    }
    // Unbounded quantiles, asked between their rounds, on one thread and on
    // workers.
    for (const char* threads : {"1", "4"}) {
        setenv("RAVLO_THREADS", threads, 1);
        for (int after : {0, 3}) {
            host::interruptAfter(after);
            const host::Result r = host::call(1,
                                              {host::real(d), host::real(std::vector<double>(2000, 0.3)),
                                               text("Function"), text("icdf"), text("Bandwidth"), host::real({0.1})});
            host::interruptAfter(-1);
            EXPECT_TRUE(r.errored) << threads << " " << after;
            EXPECT_EQ(r.errorId, "ravlo:interrupted") << threads << " " << after;
            EXPECT_EQ(r.unfreed, 0) << threads << " " << after;
        }
    }
    unsetenv("RAVLO_THREADS");
}

// Where the integral cannot be had, every function that needs it (the
// density's normalisation included) ends with ravlo's error, with the
// numbers; the density without normalisation needs none.
TEST_F(KdeEntry, AnIntegralThatCannotBeHadIsAnError)
{
    const mxArray* x = host::real({1, 1.5, 2});
    const struct Row {
        const mxArray* support;
        double h;
        const char* id;
        const char* message;
    } rows[] = {
        {pair(0, 3), 1e-300, "ravlo:unresolvable",
         "The bandwidth h = 1e-300 is too small for the values near 1: the CDF cannot be "
         "integrated in double precision there! Use a larger 'Bandwidth'."},
    };
    for (const Row& row : rows) {
        for (const char* fn : {"pdf", "cdf", "survivor", "icdf"}) {
            const host::Result r = host::call(1, {x, host::real({0.5, 1.2}), text("Support"), row.support,
                                                  text("Bandwidth"), num(row.h), text("Function"), text(fn)});
            EXPECT_EQ(r.errorId, row.id) << fn;
            EXPECT_EQ(r.error, row.message) << fn;
            EXPECT_EQ(r.unfreed, 0) << fn;
        }
        const host::Result raw = host::call(1, {x, host::real({0.5, 1.2}), text("Support"), row.support,
                                                text("Bandwidth"), num(row.h), text("Normalize"), num(0)});
        EXPECT_FALSE(raw.errored) << raw.error;
    }
}

namespace {

// The unbounded density, F and S (the upper tail as itself) at y from the
// sample x with bandwidth h, from their formulas in long double, the sums
// compensated: within 2^-60 of each value (within a few ulps of double
// where long double is double, as under valgrind: far inside the
// tolerances tested).
struct Exact {
    long double pdf, F, S;
    long double of(const std::string& function) const
    {
        return function == "pdf"        ? pdf
               : function == "cdf"      ? F
               : function == "survivor" ? S
               : F < 0.5L               ? -log1pl(-F)
                                        : -logl(S);
    }
};

Exact exactFunctions(double y, const std::vector<double>& x, double h)
{
    const long double sqrt2 = 1.414213562373095048801688724209698079L;
    CompensatedSum pdf, F, S;
    for (double v : x) {
        const long double u = (static_cast<long double>(y) - v) / h;
        pdf.add(expl(-u * u / 2));
        F.add(0.5L * erfcl(-u / sqrt2));
        S.add(0.5L * erfcl(u / sqrt2));
    }
    const long double n = x.size();
    return {pdf.total() / (n * h * 2.506628274631000502415765284811045253L), F.total() / n, S.total() / n};
}

} // namespace

// 'Tolerance': from 65536 values on, unbounded, each value lies within its
// fourth output of the exact value and that bound within the tolerance of
// it (H: twice, from F or S); 'Tolerance' 0 or a smaller sample give the
// exact sums, bit for bit, with a bound of NaN; a bounded support takes its
// corrected density from the engine, its values within the integral's
// tolerance of the exact sums' (fast_corrected_test.cpp), with a bound of
// NaN.
TEST_F(KdeEntry, TheToleranceCertifiesEachValueAndZeroGivesTheExactSums)
{
    const std::vector<double> x = randomSample(66000, 41, [](double u) { return std::exp(probit(u)); });
    std::vector<double> y = randomSample(30, 42, [](double u) { return -1 + 30 * u * u; });
    for (double d : {-1.5, -1.0, 40.0, 80.0})
        y.push_back(d);
    const mxArray* X = host::real(x);
    const mxArray* Y = host::real(y);
    const double h = kde({X, host::real({1.0})}).h;
    std::vector<Exact> all;
    for (double v : y)
        all.push_back(exactFunctions(v, x, h));
    for (const char* function : {"pdf", "cdf", "survivor", "cumhazard"}) {
        const double times = std::string(function) == "cumhazard" ? 2 : 1;
        const host::Result zero = host::call(4, {X, Y, text("Function"), text(function), text("Tolerance"), num(0)});
        for (double e : host::doubles(zero.outs[3]))
            EXPECT_TRUE(std::isnan(e));
        for (double tol : {1e-12, 1e-6}) {
            const host::Result r = host::call(4, {X, Y, text("Function"), text(function), text("Tolerance"), num(tol)});
            ASSERT_FALSE(r.errored) << r.error;
            EXPECT_EQ(r.unfreed, 0);
            const std::vector<double> v = host::doubles(r.outs[0]), err = host::doubles(r.outs[3]);
            EXPECT_EQ(r.outs[3]->dims, r.outs[0]->dims);
            for (size_t i = 0; i < y.size(); ++i) {
                const long double exact = all[i].of(function);
                EXPECT_LE(fabsl(v[i] - exact), err[i] + 0x1p-60L * exact + 0x1p-1074L)
                    << function << " at " << y[i] << ", tolerance " << tol;
                EXPECT_LE(err[i], times * tol * std::fmax(static_cast<double>(exact), DBL_MIN))
                    << function << " at " << y[i] << ", tolerance " << tol;
            }
        }
    }
    // The exact sums where the engine does not serve: with 'Tolerance' 0
    // ravlo's own values, bit for bit; a smaller sample.
    EXPECT_TRUE(sameBits(f({X, Y, text("Tolerance"), num(0)}), ravlo({Y, X, num(h)})));
    EXPECT_TRUE(sameBits(f({X, Y, text("Function"), text("cdf"), text("Tolerance"), num(0)}),
                         ravlo({Y, X, num(h), text("cdf")})));
    const std::vector<double> small(x.begin(), x.begin() + 1000);
    EXPECT_TRUE(sameBits(host::doubles(host::call(4, {host::real(small), Y}).outs[0]),
                         f({host::real(small), Y, text("Tolerance"), num(0)})));
    const host::Result bounded = host::call(4, {X, Y, text("Support"), text("positive")});
    const std::vector<double> bv = host::doubles(bounded.outs[0]),
                              bx = f({X, Y, text("Support"), text("positive"), text("Tolerance"), num(0)});
    for (size_t i = 0; i < y.size(); ++i)
        EXPECT_LE(std::fabs(bv[i] - bx[i]), 1e-4 * bx[i] + 1e-300) << "bounded, at " << y[i];
    EXPECT_TRUE(std::isnan(host::doubles(bounded.outs[3])[0]));
    // Censored: the engine takes the Kaplan-Meier jumps as weights, as the
    // exact sums do (the density's terms are positive: the exact sums in
    // double are within (n + 3 * 40^2 + 16) 2^-53 of the exact value).
    std::vector<double> flags(x.size());
    for (size_t i = 0; i < flags.size(); ++i)
        flags[i] = i % 3 == 0;
    const mxArray* C = host::real(flags);
    const host::Result cen = host::call(4, {X, Y, text("Censoring"), C});
    ASSERT_FALSE(cen.errored) << cen.error;
    const std::vector<double> cv = host::doubles(cen.outs[0]), ce = host::doubles(cen.outs[3]);
    const std::vector<double> cx = f({X, Y, text("Censoring"), C, text("Tolerance"), num(0)});
    const double own = (x.size() + 3 * 40 * 40 + 16) * 0x1p-53;
    for (size_t i = 0; i < y.size(); ++i) {
        EXPECT_LE(std::fabs(cv[i] - cx[i]), ce[i] + own * cx[i] + 0x1p-1074) << "censored, at " << y[i];
        EXPECT_LE(ce[i], 1e-12 * (1 + own) * cx[i] + 1e-12 * DBL_MIN) << "censored, at " << y[i];
    }
    for (double bad : {-1.0, 1e-15, 0.2, kNaN}) {
        const host::Result r = host::call(1, {X, text("Tolerance"), num(bad)});
        EXPECT_EQ(r.errorId, "ravlo:badTolerance");
        EXPECT_EQ(r.error, "Option 'Tolerance' must be 0 (the exact sums) or a relative error from 1e-14 to 0.1!");
    }
}

// ------------------------------------------------------- two variables

namespace {

// n pairs (X1, X2), X1 exponential, X2 = X1/2 + exponential: both positive,
// as one n x 2 array (column-major: the first column, then the second).
std::vector<double> pairsOf(int n, unsigned seed)
{
    std::mt19937_64 g(seed);
    std::exponential_distribution<double> e;
    std::vector<double> x1, x2;
    for (int i = 0; i < n; ++i) {
        x1.push_back(e(g));
        x2.push_back(0.5 * x1.back() + 0.7 * e(g));
    }
    x1.insert(x1.end(), x2.begin(), x2.end());
    return x1;
}

const std::vector<double> kPairs = pairsOf(300, 21);

mxArray* sampleOfTwo(const std::vector<double>& v) { return host::real(v, {v.size() / 2, 2}); }

// The core's job for the same request, at the points xi (m x 2).
std::vector<double> coreValues(Kde2Request r, const std::vector<double>& xi)
{
    JobRun memory;
    const Kde2Env env = {JobRun::alloc, &memory, nullptr, nullptr, nullptr,
                         nullptr,       nullptr, nullptr, nullptr, nullptr};
    Kde2Job job;
    EXPECT_EQ(kde2Setup(&job, &r, &env), Kde2Ok);
    const uint32_t m = static_cast<uint32_t>(xi.size() / 2);
    std::vector<double> f(m);
    EXPECT_EQ(kde2Estimate(&job, xi.data(), xi.data() + m, f.data(), m, &env), Kde2Ok);
    return f;
}

Kde2Request requestOf(const std::vector<double>& x)
{
    Kde2Request r = {};
    r.n = static_cast<uint32_t>(x.size() / 2);
    r.x1 = x.data();
    r.x2 = x.data() + r.n;
    r.lb[0] = r.lb[1] = -kInf;
    r.ub[0] = r.ub[1] = kInf;
    r.method = KdeNormal;
    r.normalize = true;
    return r;
}

} // namespace

// [f, xi, h] = ravlo_kde(X): 900 points of a 30 x 30 grid from each
// variable's least value less three bandwidths to its greatest plus three,
// f a column of the core's values there, h the two bandwidths.
TEST_F(KdeEntry, ASampleOfTwoColumnsGivesItsDensityOnAGridOfThirtyByThirty)
{
    const Call c = kde({sampleOfTwo(kPairs)});
    ASSERT_EQ(c.fDims, (std::vector<size_t>{900, 1}));
    ASSERT_EQ(c.xiDims, (std::vector<size_t>{900, 2}));
    ASSERT_EQ(c.r.outs[2]->dims, (std::vector<size_t>{1, 2}));
    // The fourth output: NaN at every point, the values being exact sums.
    const host::Result four = host::call(4, {sampleOfTwo(kPairs)});
    ASSERT_FALSE(four.errored) << four.error;
    EXPECT_EQ(four.outs[3]->dims, (std::vector<size_t>{900, 1}));
    EXPECT_TRUE(std::isnan(host::doubles(four.outs[3])[0]));
    const std::vector<double> h = host::doubles(c.r.outs[2]);
    const double* x1 = kPairs.data();
    const double* x2 = kPairs.data() + 300;
    EXPECT_EQ(h[0], kde2NormalBandwidth(x1, nullptr, 300));
    EXPECT_EQ(h[1], kde2NormalBandwidth(x2, nullptr, 300));
    EXPECT_EQ(c.xi[0], *std::min_element(x1, x1 + 300) - 3 * h[0]);
    EXPECT_EQ(c.xi[899], *std::max_element(x1, x1 + 300) + 3 * h[0]);
    EXPECT_EQ(c.xi[900], *std::min_element(x2, x2 + 300) - 3 * h[1]);
    EXPECT_EQ(c.xi[900 + 29], *std::max_element(x2, x2 + 300) + 3 * h[1]);
    EXPECT_EQ(c.xi[30], c.xi[31]); // the second variable runs fastest
    EXPECT_TRUE(sameBits(c.f, coreValues(requestOf(kPairs), c.xi)));
}

// The options of two variables reach the core as given: each row's values
// are the core job's for the same request, bit for bit.
TEST_F(KdeEntry, TheOptionsOfTwoVariablesReachTheCore)
{
    const std::vector<double> xi = {0, 0.5, 1, 3, 0, 0.3, 2, 0.1};
    std::vector<double> w(300);
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = 0.5 + (i % 7);
    const mxArray* XI = host::real(xi, {4, 2});
    struct Row {
        std::vector<const mxArray*> options;
        void (*set)(Kde2Request*);
    };
    static std::vector<double> weights;
    weights = w;
    const Row rows[] = {
        {{}, [](Kde2Request*) {}},
        {{text("Bandwidth"), num(0.3)}, [](Kde2Request* r) { r->hGiven = true, r->h[0] = r->h[1] = 0.3; }},
        {{text("Bandwidth"), pair(0.3, 0.2)}, [](Kde2Request* r) { r->hGiven = true, r->h[0] = 0.3, r->h[1] = 0.2; }},
        {{text("Support"), text("positive")}, [](Kde2Request* r) { r->lb[0] = r->lb[1] = 0; }},
        {{text("Support"), host::real({0, 10, -kInf, kInf}, {2, 2}), text("Function"), text("cdf")},
         [](Kde2Request* r) { r->lb[0] = 0, r->ub[0] = 10, r->distribution = true; }},
        {{text("Support"), text("positive"), text("Normalize"), num(0)},
         [](Kde2Request* r) { r->lb[0] = r->lb[1] = 0, r->normalize = false; }},
        {{text("Function"), text("cdf"), text("Weights"), host::real(w)},
         [](Kde2Request* r) { r->distribution = true, r->w = weights.data(); }},
        {{text("Bandwidth"), text("silverman")}, [](Kde2Request* r) { r->method = KdeSilverman; }},
    };
    for (const Row& row : rows) {
        std::vector<const mxArray*> in = {sampleOfTwo(kPairs), XI};
        in.insert(in.end(), row.options.begin(), row.options.end());
        const Call c = kde(in);
        EXPECT_EQ(c.fDims, (std::vector<size_t>{4, 1})) << (&row - rows);
        EXPECT_EQ(c.xi, xi);
        Kde2Request r = requestOf(kPairs);
        row.set(&r);
        EXPECT_TRUE(sameBits(c.f, coreValues(r, xi))) << (&row - rows);
    }
    // 'NumPoints', k: k x k points.
    EXPECT_EQ(kde({sampleOfTwo(kPairs), text("NumPoints"), num(7)}).fDims, (std::vector<size_t>{49, 1}));
}

TEST_F(KdeEntry, TheRefusalsOfTwoVariablesSayWhatTheyNeed)
{
    const mxArray* X = sampleOfTwo(kPairs);
    const struct Row {
        std::vector<const mxArray*> in;
        const char* id;
        std::string message;
    } rows[] = {
        {{X, host::real({1, 2, 3}, {1, 3})},
         "ravlo:badPoints",
         "Input 2 (the points xi) must have two columns, one point (x1, x2) per row, for a sample of two variables (x "
         "of two columns)!"},
        {{X, text("Function"), text("icdf")},
         "ravlo:badFunction",
         "Option 'Function' 'icdf' needs a sample of one variable: for two (x of two columns) use 'pdf' or 'cdf'!"},
        {{X, text("Function"), text("survivor")},
         "ravlo:badFunction",
         "Option 'Function' 'survivor' needs a sample of one variable: for two (x of two columns) use 'pdf' or "
         "'cdf'!"},
        {{X, text("Support"), pair(0, 1)},
         "ravlo:badSupport",
         "Option 'Support' for two variables must be 'unbounded', 'positive' or a real 2-by-2 matrix [L1 L2; U1 U2] "
         "(-Inf or Inf for an open side)!"},
        {{X, text("Support"), host::real({0, 10, 3, 3}, {2, 2})},
         "ravlo:badSupport",
         "Option 'Support': column 2 [3; 3] must have L < U (neither NaN)!"},
        {{X, text("Support"), host::real({0, 10, 0.5, 10}, {2, 2})},
         "ravlo:sampleOutsideSupport",
         "Input 1 (the sample x) holds "},
        {{X, text("Bandwidth"), host::real({1, 2, 3})},
         "ravlo:badBandwidth",
         "Option 'Bandwidth' for two variables must be a real positive number, a pair [h1 h2] or a rule: " +
             listed(kKdeMethods) + "!"},
        {{X, text("Bandwidth"), pair(1, -2)},
         "ravlo:badBandwidth",
         "Option 'Bandwidth' must be positive and finite (not -2)!"},
        {{X, text("NumPoints"), num(50000)},
         "ravlo:badNumPoints",
         "Option 'NumPoints' for two variables must be a whole number from 2 to 46340 (k-by-k points)!"},
        {{host::real({1, 2, 3, 5, 5, 5}, {3, 2})},
         "ravlo:badBandwidth",
         "Option 'Bandwidth': the rule 'normal' needs at least two values, not all equal, in each variable, and "
         "x(:,2) has not! Give the bandwidths as numbers."},
        {{host::real({1, 2, 3, 5, 5, 5}, {3, 2}), text("Support"), text("positive"), text("Bandwidth"), num(1e-5)},
         "ravlo:spanOverflow",
         "The sample spreads over too many bandwidths"},
        {{host::real({kNaN, 1, 2, 5}, {2, 2})}, "ravlo:badBandwidth", "Option 'Bandwidth': the rule 'normal' needs"},
        {{host::real({kNaN, 1, 2, kNaN}, {2, 2})},
         "ravlo:badSample",
         "Input 1 (the sample x) holds a NaN in every row!"},
        {{host::real({0.5, 1, 2}), text("PlotFcn"), text("surf")},
         "ravlo:badPlotFcn",
         "Option 'PlotFcn' is for a sample of two variables (x of two columns)!"},
        {{host::real({1, 2, 3, 5, 0, 4}, {3, 2}), text("Support"), text("positive"), text("BoundaryCorrection"),
          text("log")},
         "ravlo:logOnBound",
         "Option 'BoundaryCorrection' 'log': the sample value x(2,2) = 0 lies on a bound of the 'Support' [0 inf] of "
         "x(:,2), where the log transform is infinite!"},
        {{X, text("Censoring"), host::real(std::vector<double>(300, 0))},
         "ravlo:badCensoring",
         "Option 'Censoring' needs a sample of one variable: x of two columns is two!"},
    };
    for (const Row& row : rows) {
        const host::Result r = host::call(1, row.in);
        ASSERT_TRUE(r.errored) << row.message;
        EXPECT_EQ(r.errorId, row.id) << row.message;
        EXPECT_EQ(r.error.substr(0, row.message.size()), row.message);
        EXPECT_EQ(r.unfreed, 0) << row.message;
    }
}

// A row holding a NaN is left out, with its weight, as a NaN value is for
// one variable.
TEST_F(KdeEntry, TwoVariablesLeaveOutTheRowsThatHoldANaN)
{
    // Rows (0.5, NaN) after the first and (NaN, 2) at the end, weights 7
    // and 9; the others weigh 1 + i % 3.
    std::vector<double> c1(kPairs.begin(), kPairs.begin() + 300), c2(kPairs.begin() + 300, kPairs.end());
    std::vector<double> w(300), wWith;
    for (int i = 0; i < 300; ++i)
        w[i] = 1 + i % 3;
    c1.insert(c1.begin() + 1, 0.5);
    c2.insert(c2.begin() + 1, kNaN);
    c1.push_back(kNaN);
    c2.push_back(2);
    wWith = w;
    wWith.insert(wWith.begin() + 1, 7);
    wWith.push_back(9);
    std::vector<double> with = c1;
    with.insert(with.end(), c2.begin(), c2.end());
    const mxArray* XI = host::real({0, 1, 2, 0.5, 0.5, 1}, {3, 2});
    EXPECT_TRUE(sameBits(f({sampleOfTwo(with), XI, text("Weights"), host::real(wWith)}),
                         f({sampleOfTwo(kPairs), XI, text("Weights"), host::real(w)})));
}

// The points are shared among the workers; each point's value is formed
// alone, so every thread count gives the same bits.
TEST_F(KdeEntry, TwoVariablesGiveTheSameBitsAtEveryThreadCount)
{
    const std::vector<const mxArray*> calls[] = {
        {sampleOfTwo(kPairs)},
        {sampleOfTwo(kPairs), text("Support"), text("positive")},
        {sampleOfTwo(kPairs), text("Support"), text("positive"), text("Function"), text("cdf")},
        {sampleOfTwo(kPairs), text("Kernel"), text("epanechnikov")},
        {sampleOfTwo(kPairs), text("Kernel"), text("box"), text("Function"), text("cdf")},
        {sampleOfTwo(kPairs), text("Support"), text("positive"), text("Kernel"), text("triangle"), text("Normalize"),
         num(0)},
        {sampleOfTwo(kPairs), text("Support"), text("positive"), text("BoundaryCorrection"), text("reflection"),
         text("Function"), text("cdf")},
        {sampleOfTwo(kPairs), text("Support"), text("positive"), text("BoundaryCorrection"), text("log"),
         text("Kernel"), text("box")},
    };
    for (const auto& in : calls) {
        const std::vector<double> one = f(in);
        for (const char* t : {"2", "5", "auto"}) {
            setenv("RAVLO_THREADS", t, 1);
            EXPECT_TRUE(sameBits(f(in), one)) << t;
            unsetenv("RAVLO_THREADS");
        }
    }
}

// 'Tolerance' with two variables: from 65536 pairs on, the unbounded
// density from the fast engine, each value within its fourth output of the
// exact sum (long double, written here) and that bound within the
// tolerance of it; 'Tolerance' 0 and the distribution function give the
// exact sums, bit for bit, with a bound of NaN (a bounded support too:
// ASampleOfTwoColumnsGivesItsDensityOnAGridOfThirtyByThirty).
namespace {

const std::vector<double> kManyPairs = pairsOf(66000, 51);
const std::vector<double> kEnginePoints = {0.01, 0.5, 2, 9, 30, 0.2, -1, 0.4, 1.5, 7, 3, 25, -2, 60};

} // namespace

TEST_F(KdeEntry, TwoVariablesTakeTheToleranceFromTheFastEngine)
{
    const std::vector<double>& x = kManyPairs;
    const std::vector<double>& xi = kEnginePoints;
    const size_t n = x.size() / 2, m = xi.size() / 2;
    const mxArray* X = sampleOfTwo(x);
    const mxArray* XI = host::real(xi, {m, 2});
    const host::Result zero = host::call(4, {X, XI, text("Tolerance"), num(0)});
    ASSERT_FALSE(zero.errored) << zero.error;
    const std::vector<double> h = host::doubles(zero.outs[2]);
    for (double e : host::doubles(zero.outs[3]))
        EXPECT_TRUE(std::isnan(e));
    Kde2Request r = requestOf(x);
    EXPECT_TRUE(sameBits(host::doubles(zero.outs[0]), coreValues(r, xi)));
    for (double tol : {1e-12, 1e-6}) {
        const host::Result c = host::call(4, {X, XI, text("Tolerance"), num(tol)});
        ASSERT_FALSE(c.errored) << c.error;
        EXPECT_EQ(c.unfreed, 0);
        const std::vector<double> v = host::doubles(c.outs[0]), err = host::doubles(c.outs[3]);
        EXPECT_EQ(c.outs[3]->dims, c.outs[0]->dims);
        for (size_t j = 0; j < m; ++j) {
            long double s = 0;
            for (size_t i = 0; i < n; ++i) {
                const long double u1 = (static_cast<long double>(xi[j]) - x[i]) / h[0];
                const long double u2 = (static_cast<long double>(xi[m + j]) - x[n + i]) / h[1];
                s += expl(-(u1 * u1 + u2 * u2) / 2);
            }
            const long double exact = s / (6.283185307179586476925286766559005768L * n * h[0] * h[1]);
            EXPECT_LE(fabsl(v[j] - exact), err[j] + 0x1p-58L * exact + 0x1p-1074L) << "point " << j << ", " << tol;
            EXPECT_LE(err[j], tol * std::fmax(static_cast<double>(exact), DBL_MIN)) << "point " << j << ", " << tol;
        }
    }
    r.distribution = true;
    const host::Result cdf = host::call(4, {X, XI, text("Function"), text("cdf")});
    EXPECT_TRUE(sameBits(host::doubles(cdf.outs[0]), coreValues(r, xi)));
    EXPECT_TRUE(std::isnan(host::doubles(cdf.outs[3])[0]));
}

// The engine's moments and points are shared among the workers; each cell's
// moments and each point's value are formed alone, so every thread count
// gives the same values and bounds.
TEST_F(KdeEntry, TwoVariablesFromTheEngineGiveTheSameBitsAtEveryThreadCount)
{
    const size_t m = kEnginePoints.size() / 2;
    const std::vector<const mxArray*> in = {sampleOfTwo(kManyPairs), host::real(kEnginePoints, {m, 2})};
    const host::Result one = host::call(4, in);
    ASSERT_FALSE(one.errored) << one.error;
    EXPECT_FALSE(std::isnan(host::doubles(one.outs[3])[0])); // the engine's
    for (const char* t : {"3", "auto"}) {
        setenv("RAVLO_THREADS", t, 1);
        const host::Result again = host::call(4, in);
        unsetenv("RAVLO_THREADS");
        EXPECT_TRUE(sameBits(host::doubles(again.outs[0]), host::doubles(one.outs[0]))) << t;
        EXPECT_TRUE(sameBits(host::doubles(again.outs[3]), host::doubles(one.outs[3]))) << t;
    }
}

// With no output: the surface (or the contours over the sample's points, or
// the points in 3-D) on newplot's axes, titled and labelled.
TEST_F(KdeEntry, TwoVariablesArePlottedAsTheyAskToBe)
{
    const struct Row {
        std::vector<const mxArray*> extra;
        const char* drawn;
        size_t values; // of the drawn function's last input
    } rows[] = {
        {{}, "surf", 900},
        {{text("PlotFcn"), text("contour")}, "contour", 900},
        {{text("PlotFcn"), text("surfc"), text("NumPoints"), num(5)}, "surfc", 25},
        {{text("PlotFcn"), text("plot3")}, "plot3", 1},
        {{host::real({0, 1, 2, 0.5, 0.5, 0.5}, {3, 2})}, "plot3", 1},
    };
    for (const Row& row : rows) {
        std::vector<const mxArray*> in = {sampleOfTwo(kPairs)};
        in.insert(in.end(), row.extra.begin(), row.extra.end());
        const host::Result r = host::call(0, in);
        ASSERT_FALSE(r.errored) << r.error;
        EXPECT_EQ(r.out, nullptr);
        ASSERT_FALSE(r.hostCalls.empty());
        EXPECT_EQ(r.hostCalls[0].name, "newplot");
        std::vector<std::string> names;
        std::string title;
        for (const host::HostCall& hc : r.hostCalls) {
            names.push_back(hc.name);
            if (hc.name == "title")
                title = hc.args.back().text;
        }
        EXPECT_NE(std::find(names.begin(), names.end(), row.drawn), names.end()) << row.drawn;
        EXPECT_EQ(title.rfind("Density estimate (bandwidths ", 0), 0u) << title;
        for (const char* label : {"xlabel", "ylabel"})
            EXPECT_NE(std::find(names.begin(), names.end(), label), names.end()) << label;
        EXPECT_EQ(r.unfreed, 0);
    }
}

// Every kernel with every boundary method, weighted, censored and not,
// through every function: no error, no memory left, no read outside an
// input; the normal kernel with the local-linear correction named gives the
// default's bits; F normalised runs from 0 to 1 over a bounded support.
TEST_F(KdeEntry, EveryKernelAndBoundaryMethodThroughEveryFunction)
{
    const std::vector<double> t = randomSample(120, 3, [](double u) { return -std::log(u); });
    std::vector<double> w(t.size()), c(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        w[i] = 0.5 + (i % 4);
        c[i] = i % 5 == 0 ? 1 : 0;
    }
    const mxArray* at = host::real({0, 0.25, 1, 3, kNaN});
    const mxArray* p = host::real({0, 0.1, 0.5, 0.99, 1});
    for (const char* kernel : {"normal", "box", "triangle", "epanechnikov"})
        for (const char* method : {"linear", "reflection", "log"})
            for (int extra = 0; extra < 3; ++extra)
                for (const char* fn : {"pdf", "cdf", "icdf", "survivor", "cumhazard"}) {
                    const bool icdf = std::string(fn) == "icdf";
                    std::vector<const mxArray*> in = {host::real(t),
                                                      icdf ? p : at,
                                                      text("Support"),
                                                      pair(0, kInf),
                                                      text("Kernel"),
                                                      text(kernel),
                                                      text("BoundaryCorrection"),
                                                      text(method),
                                                      text("Function"),
                                                      text(fn)};
                    if (extra == 1)
                        in.insert(in.end(), {text("Weights"), host::real(w)});
                    if (extra == 2)
                        in.insert(in.end(), {text("Censoring"), host::real(c)});
                    const std::string what = std::string(kernel) + " " + method + " " + fn + " " +
                                             std::to_string(extra);
                    const Call r = kde(in);
                    ASSERT_EQ(r.f.size(), 5u) << what;
                    for (size_t k = 0; k + 1 < 5; ++k)
                        EXPECT_FALSE(std::isnan(r.f[k])) << what << " at " << k;
                    if (icdf) {
                        EXPECT_EQ(r.f[0], 0.0) << what;
                        EXPECT_TRUE(std::is_sorted(r.f.begin(), r.f.end())) << what;
                    }
                    if (std::string(fn) == "cdf") {
                        EXPECT_EQ(r.f[0], 0.0) << what;
                    }
                }
    const std::vector<const mxArray*> plain = {host::real(t), at, text("Support"), pair(0, kInf)};
    std::vector<const mxArray*> named = plain;
    named.insert(named.end(), {text("Kernel"), text("normal"), text("BoundaryCorrection"), text("linear")});
    EXPECT_TRUE(sameBits(f(plain), f(named)));
}
