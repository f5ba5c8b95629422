// The built extension module, loaded and called by our own test host.
#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <regex>
#include <string>
#include <vector>

#include "common.h"
#include "estimation/bandwidth.h"
#include "estimation/kernel_est.h"
#include "host/fake_host.h"
#include "job.h"
#include "quadrature/adapt.h"

namespace {

// The module prints this text as one string and then raises the matching error, so the error tests
// compare it with the whole of what was printed. A changed space or line break in the module's
// usage text fails every row that expects it.
const char* const kUsage = "Function call : [fi] = ravlo(xi,x,[h],[lb,ub],[type])\n"
                           "                [fi] = ravlo(xi,x,[lb,ub],[type])\n"
                           "                [fi] = ravlo(xi,x,[type])\n";
// The newline at the end belongs to the raised error text itself; comparisons against this
// constant are exact, so it cannot be trimmed on one side only.
const char* const kTolerance = "Required tolerance not reached in f() to calculate the CDF!\n";

// Fixture for the calls through the host. A test builds input arrays with the host's helpers,
// passes them to host::call with the number of requested outputs, and reads the error, the printed
// text and the result from the returned host::Result. The tests never free the arrays themselves;
// the fixture's only cleanup is the host::reset after each test, so no array pointer may be kept
// from one test to the next.
class Entry : public ::testing::Test {
protected:
    void TearDown() override { host::reset(); }

    // What the call raised; "" when it returned normally.
    static std::string errorOf(const host::Result& r) { return r.errored ? r.error : ""; }
};

} // namespace

TEST_F(Entry, VersionQuery)
{
    // Both start at 0, a value neither expectation accepts, so a query that leaves its arguments
    // unwritten fails here.
    unsigned release = 0, api = 0;
    host::apiVersion(&release, &api);
    EXPECT_EQ(release, 0x2016Bu);
    EXPECT_EQ(api, 0x07000000u);
}

// ---------------------------------------------------------------- help text

TEST_F(Entry, NoArgumentsPrintsTheHelpTextAndAssignsNothing)
{
    // Without inputs even 3 requested outputs are no error, while a call with inputs is refused at
    // 2. The check for "no arguments" therefore has to come before the check of the output count.
    for (int nlhs : {0, 1, 3}) {
        const host::Result r = host::call(nlhs, {});
        EXPECT_FALSE(r.errored) << nlhs;
        EXPECT_EQ(r.out, nullptr) << nlhs;
        // Print calls and lines are counted apart: 73 calls give 75 newlines, because two of the
        // rows (the blank one before the version line and the last one) end in two newlines each.
        EXPECT_EQ(r.printCalls, 73) << nlhs;
        size_t lines = 0;
        for (char c : r.printed)
            lines += c == '\n';
        EXPECT_EQ(lines, 75u);
    }
}

TEST_F(Entry, HelpTextRows)
{
    // Row by row, one print call each: the rows given word for word, and
    // the shape of the rows whose wording is ours (references, plot lines).
    const std::string plot = "'\\.-',x,fi,'\\.r'\\); legend\\('Matlab','[^']+'\\); grid on;\n";
    // The version text goes into a pattern below, where a bare dot would match any character.
    // Escaping turns 1.2 into 1\.2, so only the real version passes.
    const std::string version = std::regex_replace(RAVLO_VERSION_TEXT, std::regex("\\."), "\\.");
    // One entry for each print call, in the order of printing. An entry starting with ~ is a
    // regular expression for the whole row, newline included; the others are compared character by
    // character. No literal row starts with ~, which is what keeps the mark unambiguous.
    const std::vector<std::string> rows = {
        " Function to calculate the kernel density estimate.\n",
        "\n",
        "    [f] = ravlo(xi,x,[h],[lb,ub],[type])\n",
        "    [f] = ravlo(xi,x,[h],[type])\n",
        "    [f] = ravlo(xi,x,[lb,ub],[type])\n",
        "\n",
        " Function provides a kernel estimator using the data points x\n",
        " at the x-values xi with smoothing factor h.\n",
        "\n",
        " Please note that in cases where the CDF shall be estimated\n",
        " and a boundary is used, a numerical integration according to [3]\n",
        " is used.\n",
        "\n",
        " Input : xi = points to be evaluated.\n",
        "         x = data to calculate the pdf from.\n",
        "         h = smoothing factor (optional)\n",
        "         [lb,ub] = lower and upper bound for bounded pdfs.\n",
        "         type = either 'pdf' or 'cdf' for pdf of cdf calculation.\n",
        "                type='pdf' is default.\n",
        " Ouput : fi = density estimate at points xi.\n",
        "\n",
        "~ \\[1\\] [^\n]*Density Estimation[^\n]*\n",
        "~     [^ \n][^\n]*1986\\.?\n",
        "~ \\[2\\] [^\n]*[Bb]oundary correction[^\n]*\n",
        "~     [^ \n][^\n]*1993[^\n]*\n",
        "~ \\[3\\] [^\n]*Adaptive [Qq]uadrature[^\n]*\n",
        "~     [^ \n][^\n]*2000[^\n]* \n",
        "~     http[^ \n]+\n",
        "\n",
        "  For testing use:\n",
        "    % test using the same PDF kernel estimation method, no boundaries\n",
        "   x = 0:0.1:50;\n",
        "   data = randn(1,1000)*2+30;\n",
        "   fx = ones(length(data),1)*x-data(:)*ones(1,length(x));\n",
        "   h = 1.06*std(data)*length(data)^(-1/5);\n",
        "   y = sum(exp(-0.5*(fx./h).^2))/(length(data)*h)/sqrt(2*pi);\n",
        "    fi = ravlo(x,data);\n",
        "~   plot\\(x,y," + plot,
        "~   fprintf\\('[^']*[Ss]um[^']*differences[^']* : '\\);\n",
        "   sum(abs(y-fi)) \n",
        "\n",
        " or\n",
        "   % test using the boundary PDF kernel estimation method\n",
        "  x = 0:0.01:3;\n",
        "  data = rand(1,10000)*2+0.5;\n",
        "  y = zeros(1,length(x)); y((x>0.5)&(x<=2.5))=1/2;   % true pdf\n",
        "  fi = ravlo(x,data,[0.5,2.5]);\n",
        "~  plot\\(x,y," + plot,
        "\n",
        " or\n",
        "   % test using the CDF kernel estimation method\n",
        "  x = 0:0.1:50;\n",
        "  data = randn(1,1000)*2+30;\n",
        "  fi = ravlo(x,data,'cdf');  % estimate the CDF\n",
        "~  plot\\(x,0\\.5\\*\\(1\\+erf\\(\\(x-30\\)\\./sqrt\\(2\\*4\\)\\)\\)," + plot,
        "\n",
        " or\n",
        "   % test using the CDF kernel estimation method\n",
        "  x = 0:0.01:3;\n",
        "  data = rand(1,10000)*2+0.5;\n",
        "  y = 0.5*x-0.25;  y(x<0.5)=0; y(x>=2.5)=1;   % true cdf\n",
        "  fi = ravlo(x,data,[0.5,2.5],'cdf');\n",
        "~  plot\\(x,y," + plot,
        "\n",
        " or (stats toolbox needed)\n",
        "   % test using a Weibull distribution\n",
        "  x = 0:0.01:3;\n",
        "  data = wblrnd(1,1.2,1,10000);  % scale = 1, form = 1.2\n",
        "  fi = ravlo(x,data,[0,inf],'cdf');\n",
        "~  plot\\(x,wblcdf\\(x,1,1\\.2\\)," + plot,
        "\n\n",
        "~ This is version " + version + " from [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{4} of file [^\n]*help\\.cpp\\.\n",
        "  Here the LOBATTO rule is used.\n\n",
    };
    // Guards the table itself: a comma lost between two entries would silently join them into one
    // string, and the size would then be 72.
    ASSERT_EQ(rows.size(), 73u);
    const host::Result r = host::call(0, {});
    // This has to stop the test and not merely report, since the loop indexes r.prints by the
    // positions of the table and would run past the end of a shorter list.
    ASSERT_EQ(r.prints.size(), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        // regex_match needs the pattern to cover the row from start to end, so extra text before
        // or after fails just as a missing word does. substr(1) drops the mark.
        if (rows[i][0] == '~') // a pattern for a row whose wording is ours
            EXPECT_TRUE(std::regex_match(r.prints[i], std::regex(rows[i].substr(1))))
                << "row " << i + 1 << ": " << r.prints[i];
        else
            EXPECT_EQ(r.prints[i], rows[i]) << "row " << i + 1;
    }
}

// ------------------------------------------------------------------- errors

TEST_F(Entry, ErrorsInTheirOrder)
{
    // Some rows break two rules at once to pin which check wins: two outputs with one input
    // reports the outputs, and a complex sample beside a three-element option reports the complex
    // value. Reordering the checks in the module shows up here even if each message stays the
    // same.
    const mxArray* xi = host::real({1, 2});
    const mxArray* x = host::real({1, 2, 3});
    // The first imaginary part is 0 and the second is 1, so the refusal cannot rest on the first
    // element alone.
    const mxArray* z = host::complexArray({1, 2}, {0, 1});
    const mxArray* zh = host::complexArray({0.3}, {1});
    // clang-format off
    struct Row {
        const char* what;
        int nlhs;
        // The rows share their input arrays, so a call that changed its inputs would also spoil
        // the rows after it.
        std::vector<const mxArray*> in;
        // Printed text and error text are separate channels. Wrong argument counts print the
        // usage, an unrecognized option prints its position, and complex values print nothing. The
        // position is that of the first option that finds no free slot: with two pairs of bounds
        // and a bandwidth it is 4, and input 5 is never reported.
        std::string printed;
        std::string error;
    } rows[] = {
        {"two outputs", 2, {xi, x}, kUsage, "Too many ouput arguments!"},
        {"outputs before inputs", 2, {xi}, kUsage, "Too many ouput arguments!"},
        {"one input", 1, {xi}, kUsage, "Wrong number of input arguments!"},
        {"six inputs", 1, {xi, x, x, x, x, x}, kUsage, "Wrong number of input arguments!"},
        {"complex points", 1, {z, x}, "", "Some values are complex! This is invalid."},
        {"complex sample", 1, {xi, z}, "", "Some values are complex! This is invalid."},
        {"complex input 3", 1, {xi, x, zh}, "", "Some values are complex! This is invalid."},
        {"complex input 4 of four", 1, {xi, x, host::real({0.3}), zh}, "",
         "Some values are complex! This is invalid."},
        {"complex before unrecognized", 1, {xi, z, host::real({1, 2, 3})}, "",
         "Some values are complex! This is invalid."},
        {"two bandwidths", 1, {xi, x, host::real({0.3}), host::real({0.4})},
         "Parameter 4 is unrecognized! Please check!\n", "Wrong parameter! \n"},
        {"three elements", 1, {xi, x, host::real({0.3}), host::real({1, 2, 3})},
         "Parameter 4 is unrecognized! Please check!\n", "Wrong parameter! \n"},
        {"two types", 1, {xi, x, host::text("cdf"), host::text("pdf")},
         "Parameter 4 is unrecognized! Please check!\n", "Wrong parameter! \n"},
        {"empty option", 1, {xi, x, host::real({}, {0, 0})},
         "Parameter 3 is unrecognized! Please check!\n", "Wrong parameter! \n"},
        {"two bounds", 1, {xi, x, host::real({0, 1}), host::real({0, 2}), host::real({0.3})},
         "Parameter 4 is unrecognized! Please check!\n", "Wrong parameter! \n"},
        {"NaN sample on the bounded distribution path", 1,
         {xi, host::real({1, kNaN}), host::real({0, 3}), host::text("cdf")}, "", kTolerance},
    };
    // clang-format on
    for (const Row& r : rows) {
        const host::Result res = host::call(r.nlhs, r.in);
        EXPECT_EQ(errorOf(res), r.error) << r.what;
        EXPECT_EQ(res.printed, r.printed) << r.what;
    }
}

TEST_F(Entry, UntestedComplexInputsAreReadForTheirRealPart)
{
    // Input 4 of five and input 5 are not tested; the host's scalar gives the real part.
    const mxArray* xi = host::real({0.5, 1.5});
    const mxArray* x = host::real({1, 2, 3});
    const mxArray* zh = host::complexArray({0.3}, {1});
    // The reference has the real bandwidth 0.3 and bounds [0, 4] and leaves the type out, so it
    // also relies on the density being the default. The two calls below reach the same settings
    // with the complex scalar as input 4 of five and as input 5.
    const std::vector<double> plain = host::values({xi, x, host::real({0.3}), host::real({0, 4})});
    EXPECT_TRUE(sameBits(host::values({xi, x, host::real({0, 4}), zh, host::text("pdf")}), plain));
    EXPECT_TRUE(sameBits(host::values({xi, x, host::real({0, 4}), host::text("pdf"), zh}), plain));
}

// -------------------------------------------------------------- recognition

TEST_F(Entry, RecognitionByCountThenClass)
{
    const std::vector<double> xv = grid(0, 4, 0.25);
    const std::vector<double> data = normalSample(50, 2, 0.7);
    const mxArray* xi = host::real(xv);
    const mxArray* x = host::real(data);
    const double h0 = defaultBandwidth(data.data(), 50);
    // The expected values come from the core's kernel functions, called point by point with the
    // bandwidth the row should lead to. Since the module is expected to do the same arithmetic,
    // the results are compared bit for bit, and a wrong choice of path or bandwidth cannot hide
    // within a tolerance.
    auto pdf = [&](double h) {
        std::vector<double> v;
        for (double p : xv)
            v.push_back(kernelEstPDF(p, data.data(), 50, h, gaussPdf));
        return v;
    };
    auto cdf = [&](double h) {
        std::vector<double> v;
        for (double p : xv)
            v.push_back(kernelEstCDF(p, data.data(), 50, h, gaussCdf));
        return v;
    };
    // clang-format off
    struct Row {
        // The element count is looked at before the class. A single character is therefore a
        // bandwidth while that slot is free: "c" has the code 99 and gives pdf(99). Once a
        // bandwidth is set, the same "c" is taken as the type, and as it is not "cdf" the result
        // is a density.
        const char* what;
        // Several pairs here count as "no bounds" and must give the unbounded result exactly,
        // among them [0, 0] and pairs made of infinities or 1e20 in either order. Do not read 1e20
        // as a threshold: a later test expects the integration error of the bounded path for
        // [-1e300, 1e300].
        std::vector<const mxArray*> in;
        std::vector<double> expected;
    } rows[] = {
        {"defaults: density, normal-reference bandwidth", {xi, x}, pdf(h0)},
        {"'cdf' selects the distribution", {xi, x, host::text("cdf")}, cdf(h0)},
        {"case-sensitive", {xi, x, host::text("CDF")}, pdf(h0)},
        {"anything else is a density", {xi, x, host::text("pdfx")}, pdf(h0)},
        {"only three characters are read", {xi, x, host::text("cdfx")}, cdf(h0)},
        {"a shorter text never matches", {xi, x, host::real({0.3}), host::text("cd ")}, pdf(0.3)},
        {"empty text is a type", {xi, x, host::text("")}, pdf(h0)},
        {"one character as bandwidth: its code", {xi, x, host::text("c")}, pdf(99)},
        {"one character after a bandwidth is the type", {xi, x, host::real({0.3}), host::text("c")}, pdf(0.3)},
        {"given bandwidth", {xi, x, host::real({0.3}), host::text("cdf")}, cdf(0.3)},
        {"any order", {xi, x, host::text("cdf"), host::real({0.3})}, cdf(0.3)},
        {"[0, 0] is no bounds", {xi, x, host::real({0, 0}), host::real({0.3})}, pdf(0.3)},
        {"[-inf, inf] is no bounds", {xi, x, host::real({-kInf, kInf})}, pdf(h0)},
        {"[inf, inf] is no bounds", {xi, x, host::real({kInf, kInf})}, pdf(h0)},
        {"[1e20, -1e20] is no bounds", {xi, x, host::real({1e20, -1e20}), host::text("cdf")}, cdf(h0)},
        {"[-inf, 1e20] is no bounds", {xi, x, host::real({-kInf, 1e20})}, pdf(h0)},
        {"[-1e20, inf] is no bounds", {xi, x, host::real({-1e20, kInf}), host::text("cdf")}, cdf(h0)},
        {"logical bandwidth", {xi, x, host::ofClass(Cls::Logical, {1})}, pdf(1)},
        {"integer bandwidth", {xi, x, host::ofClass(Cls::Int32, {2})}, pdf(2)},
        {"zero bandwidth passes through", {xi, x, host::real({0})}, pdf(0)},
        {"negative bandwidth passes through", {xi, x, host::real({-0.3})}, pdf(-0.3)},
    };
    // clang-format on
    for (const Row& r : rows) {
        const host::Result res = host::call(1, r.in);
        // Stops before the result is read, because a call that raised an error has no output to
        // take doubles from.
        ASSERT_FALSE(res.errored) << r.what << ": " << res.error;
        EXPECT_TRUE(sameBits(host::doubles(res.out), r.expected)) << r.what;
        // Counted even though the values already match: the logical, integer and char options must
        // be read in the way their class allows, not just happen to give the right number.
        EXPECT_EQ(res.badReads, 0) << r.what;
    }
}

TEST_F(Entry, BoundedPathsAgainstTheCore)
{
    // The grid runs from 0 to 3 while the bounds are 0.5 and 2.5, so points below, inside and
    // above the bounds are all compared.
    const std::vector<double> xv = grid(0, 3, 0.05);
    const std::vector<double> data = uniformSample(2000, 0.5, 2.5);
    const double h = defaultBandwidth(data.data(), 2000);
    // The parameter block is built from the same sample, bandwidth and bounds that the module
    // should arrive at by itself, with the bandwidth left to its default in the calls below.
    KernelEstParam p = gaussParam(data, h, 0.5, 2.5);
    std::vector<double> pdf;
    for (double x : xv)
        pdf.push_back(kernelEstBoundPDF(x, &p));
    EstimateOutcome outcome;
    const std::vector<double> cdf = boundedCdf(xv, data, h, 0.5, 2.5, &outcome);
    // The reference has to be a finished integration before it may serve as the expected value;
    // otherwise the comparison below would be against a partial result.
    ASSERT_EQ(outcome, EstimateDone);
    const mxArray* xi = host::real(xv);
    const mxArray* x = host::real(data);
    EXPECT_TRUE(sameBits(host::values({xi, x, host::real({0.5, 2.5})}), pdf));
    EXPECT_TRUE(sameBits(host::values({xi, x, host::real({2.5, 0.5})}), pdf)) << "either order";
    EXPECT_TRUE(sameBits(host::values({xi, x, host::real({0.5, 2.5}), host::text("cdf")}), cdf));
    // At the bounds themselves the distribution is compared for equality, not closeness: exactly 0
    // at 0.5 and exactly 1 at 2.5. Any rounding left over from the integration has to be gone at
    // the upper bound.
    const std::vector<double> ends = host::values(
        {host::real({0.5, 2.5}), x, host::real({0.5, 2.5}), host::text("cdf")});
    EXPECT_EQ(ends, (std::vector<double>{0, 1}));
}

TEST_F(Entry, SpecialBounds)
{
    const mxArray* x = host::real(normalSample(40, 2, 0.5));
    // One point below, at and above each finite bound used in the table, and a NaN point last. The
    // NaN point is expected to give 0 in all rows, as it lies inside no pair of bounds.
    const mxArray* pts = host::real({-1, 0, 0.5, 1, 1.5, kNaN});
    // clang-format off
    struct Row {
        // The place of the NaN matters. As the second bound it spreads to both, so no point is
        // inside and the result is 0 throughout. As the first bound it is replaced by the other
        // one, which leaves [1, 1]: the density is NaN at the point 1 alone, and the distribution
        // is still 0 at 1 and becomes 1 at 1.5.
        const char* what;
        std::vector<const mxArray*> in;
        // An entry of -1 is a mark for "strictly between 0 and 1". It is free for this because no
        // true expected value in the table is negative.
        std::vector<double> expected; // NaN where NaN is expected
    } rows[] = {
        {"NaN second bound: both NaN, all zero", {pts, x, host::real({0, kNaN})}, {0, 0, 0, 0, 0, 0}},
        {"NaN second bound, distribution", {pts, x, host::real({0, kNaN}), host::text("cdf")}, {0, 0, 0, 0, 0, 0}},
        {"NaN first bound: [1, 1], density NaN at 1", {pts, x, host::real({kNaN, 1})}, {0, 0, 0, kNaN, 0, 0}},
        {"[1, 1] distribution: a step at 1", {pts, x, host::real({1, 1}), host::text("cdf")}, {0, 0, 0, 0, 1, 0}},
        {"[0, inf]: at or below 0 exactly 0", {pts, x, host::real({0, kInf}), host::text("cdf")}, {0, 0, -1, -1, -1, 0}},
    };
    // clang-format on
    for (const Row& r : rows) {
        const std::vector<double> v = host::values(r.in);
        ASSERT_EQ(v.size(), r.expected.size()) << r.what;
        for (size_t i = 0; i < v.size(); ++i) {
            if (r.expected[i] == -1) // some value strictly between 0 and 1
                EXPECT_TRUE(v[i] > 0 && v[i] < 1) << r.what << " at " << i << ": " << v[i];
            else if (std::isnan(r.expected[i]))
                EXPECT_TRUE(std::isnan(v[i])) << r.what << " at " << i;
            else
                EXPECT_EQ(v[i], r.expected[i]) << r.what << " at " << i;
        }
    }
}

TEST_F(Entry, ShapesOfTheResult)
{
    // The sample is passed as a 2 by 2 matrix but has to be used as four values, which is what the
    // reference with a count of 4 checks.
    const std::vector<double> sample = {1, 2, 3, 4};
    const mxArray* x = host::real(sample, {2, 2});
    const double h = defaultBandwidth(sample.data(), 4);
    struct Row {
        // The result is always a matrix: the rows are the first dimension of the points and the
        // columns the product of the others. Points of 2 by 3 by 4 give 2 by 12, and 0 by 5 stays
        // 0 by 5 instead of collapsing to 0 by 0.
        std::vector<size_t> dims;
        size_t rows, cols;
    } rows[] = {{{3, 4}, 3, 4}, {{2, 3, 4}, 2, 12}, {{0, 5}, 0, 5}, {{1, 1}, 1, 1}, {{7, 1}, 7, 1}};
    for (const Row& r : rows) {
        // Multiplies up to three dimensions, taking a missing one as 1; a row with a fourth
        // dimension would need this line extended.
        std::vector<double> v(r.dims[0] * (r.dims.size() > 1 ? r.dims[1] : 1) * (r.dims.size() > 2 ? r.dims[2] : 1));
        for (size_t i = 0; i < v.size(); ++i)
            v[i] = 0.1 * i;
        // No output is requested here, yet the result must still be stored, as a call without an
        // assignment fills the default answer from it.
        const host::Result res = host::call(0, {host::real(v, r.dims), x});
        ASSERT_FALSE(res.errored);
        ASSERT_NE(res.out, nullptr) << "stored even with no output requested";
        // The shape is compared as well as the values, since the elements keep their linear order
        // whatever the dimensions say and would not reveal a wrong split into rows and columns.
        EXPECT_EQ(res.out->dims, (std::vector<size_t>{r.rows, r.cols}));
        const std::vector<double> out = host::doubles(res.out);
        for (size_t i = 0; i < v.size(); ++i)
            EXPECT_EQ(out[i], kernelEstPDF(v[i], sample.data(), 4, h, gaussPdf)) << i;
    }
}

TEST_F(Entry, DegenerateInputOnThePlainPathsFlowsThrough)
{
    const mxArray* xi = host::real({0, 1});
    // An empty sample leaves nothing to average, and the plain path passes on the resulting NaN
    // instead of raising an error. The bounded distribution treats the same input differently and
    // ends with the tolerance error.
    const std::vector<double> empty = host::values({xi, host::real({}, {0, 0})});
    EXPECT_TRUE(std::isnan(empty[0]) && std::isnan(empty[1]));
    // A single sample value gives the default bandwidth 0. At the point 0 the distance -1 divided
    // by 0 is minus infinity, whose distribution value is 0; at the point 1 it is 0/0 and the
    // result is NaN.
    const std::vector<double> one = host::values({xi, host::real({1}), host::text("cdf")});
    EXPECT_EQ(one[0], 0) << "h = 0: fraction strictly below";
    EXPECT_TRUE(std::isnan(one[1]));
}

// -------------------------------------------------- inputs handled unsafely

TEST_F(Entry, InputsWithoutNumericValuesAreRefused)
{
    const mxArray* xi = host::real({1, 2});
    const mxArray* x = host::real({1, 2, 3});
    const mxArray* pair = host::real({0, 4});
    // The number in these messages is the place in the call, not the role. The bounds are reported
    // as input 3 or input 4 depending on where the caller put them, and the role is named in
    // brackets for the options only.
    const std::string noValues1 =
        "Input 1 must be a full numeric or logical array! Please convert it with double() or full().";
    const std::string noValues2 =
        "Input 2 must be a full numeric or logical array! Please convert it with double() or full().";
    const std::string noBounds3 = "Input 3 (the bounds [lb,ub]) must be a full numeric or logical array! Please "
                                  "convert it with double() or full().";
    // clang-format off
    struct Row {
        // The slot is again found by element count, so the class is judged only afterwards. The
        // text "cd" has two elements, lands in the bounds slot and is refused there, while a cell,
        // struct or handle of size 1 by 1 is refused as a bandwidth. A single character would be
        // accepted as a bandwidth.
        const char* what;
        std::vector<const mxArray*> in;
        std::string error;
    } rows[] = {
        {"text points", {host::text("abc"), x}, noValues1},
        {"sparse sample", {xi, host::sparseDouble({1, 2, 3})}, noValues2},
        {"cell points", {host::ofClass(Cls::Cell, {}, {1, 2}), x}, noValues1},
        {"struct sample", {xi, host::ofClass(Cls::Struct, {}, {1, 1})}, noValues2},
        {"function handle sample", {xi, host::ofClass(Cls::Function, {}, {1, 1})}, noValues2},
        {"two characters land in the bounds slot", {xi, x, host::text("cd")}, noBounds3},
        {"sparse bounds", {xi, x, host::sparseDouble({0, 4})}, noBounds3},
        {"cell bounds after a bandwidth", {xi, x, host::real({0.3}), host::ofClass(Cls::Cell, {}, {1, 2})},
         "Input 4 (the bounds [lb,ub]) must be a full numeric or logical array! Please convert it with double() or "
         "full()."},
        {"cell bandwidth", {xi, x, pair, host::ofClass(Cls::Cell, {}, {1, 1})},
         "Input 4 (the smoothing factor h) must be a numeric, logical or char scalar!"},
        {"struct bandwidth", {xi, x, host::ofClass(Cls::Struct, {}, {1, 1})},
         "Input 3 (the smoothing factor h) must be a numeric, logical or char scalar!"},
        {"function handle bandwidth", {xi, x, host::text("cdf"), host::ofClass(Cls::Function, {}, {1, 1})},
         "Input 4 (the smoothing factor h) must be a numeric, logical or char scalar!"},
        {"sparse bandwidth", {xi, x, host::sparseDouble({0.3})},
         "Input 3 (the smoothing factor h) must be a numeric, logical or char scalar!"},
    };
    // clang-format on
    for (const Row& r : rows) {
        const host::Result res = host::call(1, r.in);
        EXPECT_EQ(errorOf(res), r.error) << r.what;
        // The refusal has to come before the values are touched, and it must leave nothing
        // allocated although the call ends through an error. Both counts are therefore checked on
        // top of the message.
        EXPECT_EQ(res.badReads, 0) << r.what;
        EXPECT_EQ(res.unfreed, 0) << r.what;
    }
}

// Points, sample and bounds of any numeric class or logical give, on every
// path, the bits of the call with the same values as doubles (what double()
// makes of them), and free what the conversion took.
TEST_F(Entry, OtherClassesGiveTheBitsOfTheDoubleCall)
{
    // Values every class holds: small integers, with a few negatives where the
    // class has them.
    const std::vector<double> pts = {0, 1, 2, 3, 4, 5, 6, 7};
    const std::vector<double> sample = {1, 2, 2, 3, 3, 3, 4, 5, 6, 2, 3, 4};
    const std::vector<double> signedPts = {-3, -1, 0, 1, 2, 3, 4, 8};
    const std::vector<double> signedSample = {-2, 1, 2, 3, 3, 3, 4, 5, 6, -1, 3, 4};
    const Cls classes[] = {Cls::Single, Cls::Int8,   Cls::UInt8, Cls::Int16,  Cls::UInt16,
                           Cls::Int32,  Cls::UInt32, Cls::Int64, Cls::UInt64, Cls::Logical};
    // The four paths, and the bounds slot; the bounds [0, 7] or [7, 0] in force
    // where given.
    struct Path {
        const char* what;
        bool bounds, cdf;
    } paths[] = {{"density", false, false},
                 {"distribution", false, true},
                 {"bounded density", true, false},
                 {"bounded distribution", true, true}};
    for (Cls cls : classes) {
        // Single is listed with the signed integers only because it can hold the negative test
        // values too.
        const bool isSigned = cls == Cls::Single || cls == Cls::Int8 || cls == Cls::Int16 || cls == Cls::Int32 ||
                              cls == Cls::Int64;
        // Logical arrays hold just 0 and 1 and need lists of their own. The choice mixes a
        // temporary with named vectors, so it yields a new vector, and binding it to the reference
        // keeps that vector alive to the end of the loop body.
        const std::vector<double>& p = cls == Cls::Logical ? std::vector<double>{0, 1, 1, 0}
                                       : isSigned          ? signedPts
                                                           : pts;
        const std::vector<double>& d = cls == Cls::Logical ? std::vector<double>{1, 0, 1, 1, 0}
                                       : isSigned          ? signedSample
                                                           : sample;
        for (const Path& path : paths) {
            // A bit mask: 1 stands for the points, 2 for the sample and 4 for the bounds, so 5
            // converts points and bounds and leaves the sample double. Starting at 1 skips the
            // call with nothing converted, which would be compared with itself.
            for (int converted = 1; converted < 8; ++converted) { // which of points, sample, bounds are not double
                // Without bounds the bit 4 has nothing to act on; masks 4 to 7 would only repeat 0
                // to 3.
                if (!path.bounds && (converted & 4))
                    continue;
                std::vector<const mxArray*> asDouble = {host::real(p), host::real(d)};
                std::vector<const mxArray*> asClass = {converted & 1 ? host::ofClass(cls, p) : host::real(p),
                                                       converted & 2 ? host::ofClass(cls, d) : host::real(d)};
                if (path.bounds) {
                    // The pair is given in falling order, so the bounds are put in order after
                    // their conversion as well. Logical uses [1, 0], the only pair of different
                    // values it has.
                    const std::vector<double> b = cls == Cls::Logical ? std::vector<double>{1, 0}
                                                                      : std::vector<double>{7, 0};
                    asDouble.push_back(host::real(b));
                    asClass.push_back(converted & 4 ? host::ofClass(cls, b) : host::real(b));
                }
                if (path.cdf) {
                    asDouble.push_back(host::text("cdf"));
                    asClass.push_back(host::text("cdf"));
                }
                const host::Result want = host::call(1, asDouble);
                const host::Result got = host::call(1, asClass);
                const std::string what = std::string(host::className(cls)) + ", " + path.what + ", inputs " +
                                         std::to_string(converted);
                ASSERT_FALSE(want.errored) << what << ": " << want.error;
                ASSERT_FALSE(got.errored) << what << ": " << got.error;
                // The result is double even when points and sample are both single or integer; the
                // class of the inputs does not carry over.
                EXPECT_EQ(got.out->cls, Cls::Double) << what;
                EXPECT_EQ(got.out->dims, want.out->dims) << what;
                EXPECT_TRUE(sameBits(host::doubles(got.out), host::doubles(want.out))) << what;
                EXPECT_EQ(got.badReads, 0) << what;
                EXPECT_EQ(got.unfreed, 0) << what;
            }
        }
    }
}

// single keeps its fractions and its NaN and infinities; the 64-bit integers
// beyond 2^53 round to the nearest double, as double() rounds them.
TEST_F(Entry, ConversionsKeepEveryValueTheClassHolds)
{
    // The f suffix makes these values exact in single: 0.1f widened to double is not 0.1. The
    // double array then holds the very values of the single one, and any difference between the
    // two calls comes from the conversion.
    const std::vector<double> fractions = {0.1f, -2.75f, 1e-30f, 3.4e38f, kNaN, kInf, -kInf, 0.5f};
    const std::vector<double> sample = {0.3f, 0.7f, 1.9f, -0.4f};
    const mxArray* s = host::ofClass(Cls::Single, fractions);
    EXPECT_TRUE(sameBits(host::values({s, host::ofClass(Cls::Single, sample), host::text("cdf")}),
                         host::values({host::real(fractions), host::real(sample), host::text("cdf")})));
    const int64_t big = (int64_t(1) << 53) + 1; // the nearest double is 2^53 (ties to even)
    const std::vector<int64_t> wide = {big, -big, INT64_MAX, INT64_MIN, 3};
    // INT64_MAX is 2^63-1, which no double holds; the nearest is 2^63. INT64_MIN is exactly -2^63
    // and needs no rounding.
    const std::vector<double> rounded = {0x1p53, -0x1p53, 0x1p63, -0x1p63, 3};
    EXPECT_TRUE(sameBits(host::values({host::int64s(wide), host::int64s({1, 2, big})}),
                         host::values({host::real(rounded), host::real({1, 2, 0x1p53})})));
    // 2^53+3 lies midway between the doubles 2^53+2 and 2^53+4, and ties to even picks the upper
    // one. This catches a conversion that cuts off the low bits, which 2^53+1 above would not, as
    // there both ways give 2^53.
    EXPECT_TRUE(sameBits(host::values({host::uint64s({UINT64_MAX, 7}), host::uint64s({(uint64_t(1) << 53) + 3, 5})}),
                         host::values({host::real({0x1p64, 7}), host::real({0x1p53 + 4, 5})})));
}

// A bounded call whose sample has values outside the bounds warns once, with
// the count and the identifier users turn it off by; its results are those
// of the same sample without the warning (the core's, bit for bit). Calls
// without bounds in force, or with every value inside, do not warn.
TEST_F(Entry, SampleValuesOutsideTheBoundsAreWarnedAboutOnce)
{
    // Against [0, 2] the values -0.5, 2.6 and -0.1 lie outside, which gives the count 3 of 8. With
    // the upper side open only the two negative ones remain, and [-1, 3] holds all of them.
    const std::vector<double> d = {-0.5, 0.2, 0.4, 0.9, 1.3, 2.6, 0.7, -0.1};
    const double h = defaultBandwidth(d.data(), 8);
    const mxArray* x = host::real(d);
    const mxArray* xi = host::real({0, 0.5, 1, 2});
    KernelEstParam p = gaussParam(d, h, 0, 2);
    std::vector<double> pdf;
    for (double v : {0.0, 0.5, 1.0, 2.0})
        pdf.push_back(kernelEstBoundPDF(v, &p));
    const std::string three = "3 of the 8 sample values lie outside the bounds ";
    struct Row {
        // The warning quotes the pair as the caller wrote it, so [2, 0] appears as [2,0] although
        // the calculation puts it in order. It does not depend on the points either: a call with
        // no points to evaluate still warns. A NaN bound makes each comparison false, so no value
        // counts as outside.
        const char* what;
        std::vector<const mxArray*> in;
        std::string text; // "" for no warning
    } rows[] = {
        {"bounded density", {xi, x, host::real({0, 2})}, three + "[0,2]: they are used as given."},
        {"the pair as given", {xi, x, host::real({2, 0}), host::text("cdf")}, three + "[2,0]: they are used as given."},
        {"a given bandwidth, no points",
         {host::real({}, {0, 0}), x, host::real({0.3}), host::real({0, 2})},
         three + "[0,2]: they are used as given."},
        {"an open side",
         {xi, x, host::real({0, kInf})},
         "2 of the 8 sample values lie outside the bounds [0,inf]: "
         "they are used as given."},
        {"every value inside", {xi, x, host::real({-1, 3})}, ""},
        {"no bounds", {xi, x}, ""},
        {"[0, 0] is no bounds", {xi, x, host::real({0, 0})}, ""},
        {"[-inf, inf] is no bounds", {xi, x, host::real({-kInf, kInf}), host::text("cdf")}, ""},
        {"NaN bounds compare false", {xi, x, host::real({0, kNaN})}, ""},
    };
    for (const Row& r : rows) {
        const host::Result res = host::call(1, r.in);
        ASSERT_FALSE(res.errored) << r.what << ": " << res.error;
        if (r.text.empty()) {
            // The text after << is evaluated only if the expectation fails, and then there is at
            // least one warning to index.
            EXPECT_TRUE(res.warnings.empty()) << r.what << ": " << res.warnings[0].text;
            continue;
        }
        ASSERT_EQ(res.warnings.size(), 1u) << r.what;
        EXPECT_EQ(res.warnings[0].id, "ravlo:sampleOutsideBounds") << r.what;
        EXPECT_EQ(res.warnings[0].text, r.text) << r.what;
        // The warning must go out through the host's warning channel; printed text could not be
        // turned off by its identifier.
        EXPECT_EQ(res.printed, "") << r.what << ": a warning, not a print";
    }
    // The core's density with the full sample is the yardstick. Dropping or clipping the three
    // outside values would change these bits.
    EXPECT_TRUE(sameBits(host::values({xi, x, host::real({0, 2})}), pdf)) << "used as given";
}

TEST_F(Entry, CountsThatDoNotFitThirtyTwoBitsAreRefused)
{
    const mxArray* x = host::real({1, 2, 3});
    // 65536 x 65537 elements: the 32-bit count would wrap to 65536.
    const mxArray* wide = host::shapeOnly({65536, 65537});
    // 2^31 rows fit the count but not the result's 32-bit dimensions.
    const mxArray* tall = host::shapeOnly({size_t(1) << 31, 1});
    // 641 x 6700417 = 2^32 + 1: wrapped, the count would look like a bandwidth.
    const mxArray* wrapsToOne = host::shapeOnly({641, 6700417});
    // clang-format off
    struct Row {
        // The limit on rows appears only in the message for input 1, because the points give the
        // result its shape while the sample does not. The option of 2^32+1 elements gets no
        // message about its size: it has neither one nor two elements and simply counts as
        // unrecognized.
        const char* what;
        std::vector<const mxArray*> in;
        std::string printed, error;
    } rows[] = {
        {"points", {wide, x}, "", "Input 1 has too many elements (at most 2^32-1, and 2^31-1 rows or columns)!"},
        {"rows of the points", {tall, x}, "", "Input 1 has too many elements (at most 2^32-1, and 2^31-1 rows or columns)!"},
        {"sample", {x, wide}, "", "Input 2 has too many elements (at most 2^32-1)!"},
        {"option count compared in full", {x, x, wrapsToOne}, "Parameter 3 is unrecognized! Please check!\n",
         "Wrong parameter! \n"},
    };
    // clang-format on
    for (const Row& r : rows) {
        const host::Result res = host::call(1, r.in);
        EXPECT_EQ(errorOf(res), r.error) << r.what;
        EXPECT_EQ(res.printed, r.printed) << r.what;
    }
}

TEST_F(Entry, DegenerateBoundedDistributionEndsWithTheToleranceError)
{
    // Points strictly inside [0, 3], where the value has to come from the integration; at or
    // beyond a bound it would be known without it.
    const mxArray* xi = host::real({0.5, 1, 2});
    const mxArray* x = host::real({1, 1.5, 2});
    const mxArray* cdf = host::text("cdf");
    // clang-format off
    struct Row {
        // Each row makes the density unusable in its own way: no values, a bandwidth of 0 or NaN,
        // or a sample with NaN or infinity. On the plain paths such input flows through into the
        // result, but an integral that cannot converge is reported as an error instead.
        const char* what;
        std::vector<const mxArray*> in;
    } rows[] = {
        {"empty sample", {xi, host::real({}, {1, 0}), host::real({0, 3}), cdf}},
        {"one sample: h = 0", {xi, host::real({1.2}), host::real({0, 3}), cdf}},
        {"h = 0 given", {xi, x, host::real({0}), host::real({0, 3}), cdf}},
        {"NaN h", {xi, x, host::real({kNaN}), host::real({0, 3}), cdf}},
        {"NaN sample", {xi, host::real({1, kNaN, 2}), host::real({0, 3}), cdf}},
        {"infinite sample", {xi, host::real({1, kInf, 2}), host::real({0, 3}), cdf}},
    };
    // clang-format on
    for (const Row& r : rows) {
        const host::Result res = host::call(1, r.in);
        EXPECT_EQ(errorOf(res), kTolerance) << r.what;
    }
    // A bandwidth 1e-300 beside values near 1: the pieces of the integral
    // cannot be laid out of the doubles there, said with the numbers.
    const host::Result res = host::call(1, {xi, x, host::real({1e-300}), host::real({-1e300, 1e300}), cdf});
    // Doubles near 1 are about 2.2e-16 apart, so 1 + 1e-300 is 1 again and no interval of the
    // width of h can be formed there. The message names both numbers so that the user can tell
    // which of them to change.
    EXPECT_EQ(errorOf(res), "The smoothing factor h = 1e-300 is too small for the values near 1: the "
                            "CDF cannot be integrated in double precision there! Use a larger h.");
    EXPECT_EQ(res.unfreed, 0);
}

// --------------------------------------------- far bounds on the cdf path

TEST_F(Entry, FarBoundsChangeTheDistributionOnlySlightly)
{
    // Sample around 2; the unbounded distribution function is the yardstick.
    const std::vector<double> data = normalSample(1000, 2, 0.5);
    const mxArray* x = host::real(data);
    // The points stay below 4, the smallest upper bound in the table, so none of them is cut off
    // from above and each can be compared with the unbounded value.
    const std::vector<double> pts = {-3, 0, 1, 1.5, 2, 2.5, 3, 3.9};
    const std::vector<double> plain = host::values({host::real(pts), x, host::text("cdf")});
    struct Row {
        const char* what;
        double lb, ub;
    } rows[] = {{"[-inf, 4]", -kInf, 4}, {"[-50, 50]", -50, 50}, {"[0, inf]", 0, kInf}, {"[-1e6, 1e6]", -1e6, 1e6}};
    for (const Row& r : rows) {
        const host::Result res = host::call(1, {host::real(pts), x, host::real({r.lb, r.ub}), host::text("cdf")});
        ASSERT_FALSE(res.errored) << r.what << ": " << res.error;
        const std::vector<double> v = host::doubles(res.out);
        for (size_t i = 0; i < pts.size(); ++i) {
            // A point at the lower bound counts as below it. For [0, inf] this covers -3 and 0,
            // where the value must be exactly 0 although the unbounded distribution is positive;
            // the other rows have no point this low.
            if (pts[i] <= r.lb)
                EXPECT_EQ(v[i], 0) << r.what;
            else
                EXPECT_NEAR(v[i], plain[i], 2e-3) << r.what << " at " << pts[i];
        }
    }
}

TEST_F(Entry, BoundedDistributionStaysPutBeyondTheSample)
{
    const std::vector<double> data = normalSample(1000, 2, 0.5);
    const mxArray* x = host::real(data);
    // The points begin at the far tail of the sample and end at 1e6, with the upper side left
    // open. An integration that took steps in proportion to the distance could miss the narrow
    // peak near 2 and return too little for the distant points.
    const std::vector<double> v = host::values(
        {host::real({4, 100, 1e3, 1e6}), x, host::real({0, kInf}), host::text("cdf")});
    EXPECT_NEAR(v[0], 1, 1e-3);
    // Beyond 40 bandwidths of the last sample the density is exactly zero,
    // so the integral no longer moves.
    EXPECT_EQ(v[1], v[2]);
    // Equality and not closeness: if the distance still entered the sum, the last bits would
    // differ between 1e3 and 1e6.
    EXPECT_EQ(v[2], v[3]);
    EXPECT_NEAR(v[1], 1, 1e-3);
}

// ------------------------------------------------------------- robustness

TEST_F(Entry, TheReproducersOfPastFaultsEndWithTheRightOutcome)
{
    // The bandwidth is written with 17 significant digits, at which 1e300 reads
    // 1.0000000000000001e+300. Fewer digits would print a different text here.
    const std::string narrow =
        "The bounds [-3,3] are too narrow for the smoothing factor h = 1.0000000000000001e+300: the "
        "boundary correction cannot be formed! Use a smaller h or wider bounds.";
    // In the last row the samples 0 and 1e6 each carry half of the mass, in peaks about 1 wide.
    // Halfway between them one whole sample lies below, which gives 0.5; at 1e6 half of the second
    // is added, giving 0.75. An integration that stepped over either peak would lose its half.
    struct Row {
        const char* what;
        std::vector<const mxArray*> in;
        std::string error;
        std::vector<double> expected; // within 1e-3, where no error is expected
    } rows[] = {
        {"bounds a 1e-300th of h: refused, with the numbers",
         {host::real({0}), host::real({0}), host::real({1e300}), host::real({-3, 3}), host::text("cdf")},
         narrow,
         {}},
        {"a far outlier over narrow bounds: the density is formed from the series",
         {host::real({-4.9946594238247011}), host::real({-1e6, 3.5319596563567757}),
          host::real({-4.9836485204243521, -4.9999999999999858}), host::text("cdf")},
         "",
         {12469206}},
        {"two samples a million bandwidths apart keep their mass",
         {host::real({5e5, 1e6}), host::real({0, 1e6}), host::real({1}), host::real({-10, 1e6 + 10}),
          host::text("cdf")},
         "",
         {0.5, 0.75}},
    };
    for (const Row& r : rows) {
        const host::Result res = host::call(1, r.in);
        EXPECT_EQ(errorOf(res), r.error) << r.what;
        EXPECT_EQ(res.unfreed, 0) << r.what;
        // A wrong error is already reported above without stopping the test, so the result is read
        // only if there is one.
        if (!r.expected.empty() && !res.errored) {
            const std::vector<double> v = host::doubles(res.out);
            ASSERT_EQ(v.size(), r.expected.size()) << r.what;
            // The deviation is relative, since the expected values run from 0.5 to 12469206: the
            // first may be off by 0.0005, the last by about 12469.
            for (size_t i = 0; i < v.size(); ++i)
                EXPECT_NEAR(v[i] / r.expected[i], 1, 1e-3) << r.what << " at " << i;
        }
    }
}

TEST_F(Entry, TheDefaultBandwidthOfHugeValuesDoesNotOverflow)
{
    // The sample 1e200 * {-1, 0, 1, 2} has the shape of {-1, 0, 1, 2}: the
    // distribution function is the same, the density 1e-200 times it.
    const mxArray* pts = host::real({-1e200, 0, 5e199, 3e200});
    // The same points divided by 1e200, so 5e199 corresponds to 0.5 and 3e200 to 3.
    const mxArray* unitPts = host::real({-1, 0, 0.5, 3});
    // Squaring deviations of this size would give about 1e400, beyond the largest double of about
    // 1.8e308. The spread behind the default bandwidth has to be scaled before it is squared, or
    // the bandwidth becomes infinite.
    const std::vector<double> cdf = host::values({pts, host::real({-1e200, 0, 1e200, 2e200}), host::text("cdf")});
    const std::vector<double> unitCdf = host::values({unitPts, host::real({-1, 0, 1, 2}), host::text("cdf")});
    const std::vector<double> pdf = host::values({pts, host::real({-1e200, 0, 1e200, 2e200})});
    const std::vector<double> unitPdf = host::values({unitPts, host::real({-1, 0, 1, 2})});
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(cdf[i], unitCdf[i], 1e-14) << i;
        // A density has the unit 1/x, so it is multiplied by 1e200 before the ratio is formed.
        EXPECT_NEAR(pdf[i] * 1e200 / unitPdf[i], 1, 1e-14) << i;
    }
}

TEST_F(Entry, CtrlCEndsTheCallPromptlyAndFreesWhatItTook)
{
    // A long bounded distribution call (thousands of pieces), and
    // the plain paths, each with an interrupt pending after k questions.
    const std::vector<double> d = normalSample(400, 0, 1);
    const mxArray* x = host::real(d);
    const mxArray* pts = host::real(grid(-2, 2, 0.5));
    const mxArray* many = host::real(grid(-2, 2, 0.01)); // several chunks of points
    struct Row {
        const char* what;
        std::vector<const mxArray*> in;
        // The number of times the host answers "no interrupt" before it reports one. With 0 the
        // first question already ends the call; 2000 lands in the middle of the integration.
        long after;
    } rows[] = {
        {"bounded distribution, at once", {pts, x, host::real({1e-3}), host::real({-10, 10}), host::text("cdf")}, 0},
        {"bounded distribution, while its integral is built",
         {pts, x, host::real({1e-3}), host::real({-10, 10}), host::text("cdf")},
         2000},
        {"bounded density, between points", {many, x, host::real({-10, 10})}, 3},
        {"plain density, between points", {many, x}, 2},
        {"plain distribution, at once", {many, x, host::text("cdf")}, 0},
    };
    for (const Row& r : rows) {
        // Armed directly before the call and disarmed directly after it; a pending interrupt left
        // behind would end the next call, including the uninterrupted one at the end of this test.
        host::interruptAfter(r.after);
        const host::Result res = host::call(1, r.in);
        host::interruptAfter(-1);
        EXPECT_EQ(errorOf(res), "Interrupted by the user (Ctrl-C)!") << r.what;
        // For a setting of 3 at most 5 questions are allowed. Code that kept asking while it
        // unwound would go over this.
        EXPECT_LE(res.interruptPolls, r.after + 2) << r.what << ": not asked again once seen";
        EXPECT_EQ(res.unfreed, 0) << r.what;
    }
    // With no interrupt the same long call completes and frees its scratch.
    const host::Result done = host::call(1, rows[0].in);
    EXPECT_FALSE(done.errored) << done.error;
    EXPECT_EQ(done.unfreed, 0);
    EXPECT_GT(done.interruptPolls, 2000) << "asked before every integration step";
}

TEST_F(Entry, NonFiniteDensitiesEndWithTheToleranceErrorAtOnce)
{
    // A NaN sample makes the density NaN everywhere inside the bounds.
    const host::Result res = host::call(
        1, {host::real({0.5, 1, 2}), host::real({1, kNaN}), host::real({0, 3}), host::text("cdf")});
    EXPECT_EQ(errorOf(res), kTolerance);
    // As there is a question before each integration step, the small count shows that a NaN
    // estimate ends the work at once instead of splitting the interval again and again.
    EXPECT_LE(res.interruptPolls, 2) << "one first estimate and one step";
    EXPECT_EQ(res.unfreed, 0);
}

// ---------------------------------------------------------------- threads

namespace {

// Sets RAVLO_THREADS for the calls in its scope, and unsets it after.
struct Threads {
    // The last argument replaces a value that is already set, so a Threads object created inside
    // the scope of another takes effect from there on.
    explicit Threads(const char* v) { setenv("RAVLO_THREADS", v, 1); }
    // Removes the variable instead of putting back an earlier value. When two objects overlap, the
    // end of the inner one leaves the variable unset for the rest of the outer scope, and the
    // second removal does nothing.
    ~Threads() { unsetenv("RAVLO_THREADS"); }
};

} // namespace

TEST_F(Entry, WorkerThreadsGiveTheSameBitsAndTheSameErrors)
{
    // Large enough that every path is shared out (2000 values at 161 points:
    // above the 2^16 kernel terms below which a call stays on one thread).
    const std::vector<double> d = normalSample(2000, 0, 1);
    std::vector<double> withNaN = d;
    withNaN[1234] = kNaN;
    const mxArray* x = host::real(d);
    // Large enough that the bounded distribution function's sample is
    // sorted on two workers and more.
    const mxArray* large = host::real(normalSample(17000, 0, 1));
    // Ties, and zeros of both signs, across the runs the workers sort and merge.
    std::vector<double> ties = normalSample(17000, 0, 1);
    // Rounding to quarters creates many equal values: 0.3 becomes 0.25, and -0.25 at an odd index.
    // A rounded 0 multiplied by -1 is -0, which compares equal to 0 but has other bits, so an
    // unstable order in the merge could show in the result.
    for (size_t i = 0; i < ties.size(); ++i)
        ties[i] = std::round(ties[i] * 4) / 4 * (i % 2 == 0 ? 1 : -1);
    const mxArray* pts = host::real(grid(-4, 4, 0.05));
    // NaN, both infinities and a huge value, together with two points that equal sample values.
    // For those two the distance is 0, and with the bandwidth 0 below the division is 0/0.
    const mxArray* awkward = host::real({kNaN, kInf, -kInf, 0, d[0], d[1], 1e300, -2, 2, 3.99});
    struct Row {
        const char* what;
        std::vector<const mxArray*> in;
    } rows[] = {
        {"plain density", {pts, x}},
        {"plain distribution", {pts, x, host::text("cdf")}},
        {"bounded density", {pts, x, host::real({-1, 2})}},
        {"bounded distribution", {pts, x, host::real({-1, 2}), host::text("cdf")}},
        {"bounded distribution, a sample sorted on workers",
         {host::real(grid(-2, 2, 0.2)), large, host::real({-1, 2}), host::text("cdf")}},
        {"bounded distribution, a sample of ties sorted on workers",
         {host::real(grid(-2, 2, 0.2)), host::real(ties), host::real({-1, 2}), host::text("cdf")}},
        {"bounded distribution, undersmoothed",
         {host::real(grid(-1, 1, 0.1)), x, host::real({1e-3}), host::real({-10, 10}), host::text("cdf")}},
        {"awkward points, density", {awkward, x, host::real({0})}},
        {"awkward points, distribution", {awkward, x, host::real({-0.3}), host::text("cdf")}},
        {"a NaN sample: the tolerance error", {pts, host::real(withNaN), host::real({-1, 2}), host::text("cdf")}},
    };
    for (const Row& r : rows) {
        // The reference runs with RAVLO_THREADS unset. The errors are compared too, so a failure
        // on a worker must reach the caller with the same text as on one thread.
        const host::Result one = host::call(1, r.in);
        const std::vector<double> expected = one.errored ? std::vector<double>{} : host::doubles(one.out);
        // Besides plain counts the list has "auto", an empty text, a word and 0. Whatever number
        // of threads these lead to, the call must neither fail nor change its bits.
        for (const char* t : {"1", "2", "7", "auto", "", "banana", "0"}) {
            Threads threads(t);
            const host::Result res = host::call(1, r.in);
            EXPECT_EQ(errorOf(res), errorOf(one)) << r.what << ", RAVLO_THREADS=" << t;
            EXPECT_EQ(res.unfreed, 0) << r.what << ", RAVLO_THREADS=" << t;
            if (!res.errored && !one.errored) {
                EXPECT_TRUE(sameBits(host::doubles(res.out), expected)) << r.what << ", RAVLO_THREADS=" << t;
            }
        }
    }
}

TEST_F(Entry, CtrlCStopsTheWorkersToo)
{
    const std::vector<double> d = normalSample(2000, 0, 1);
    const std::vector<const mxArray*> after = {host::real(grid(-2, 2, 0.02)), host::real(d), host::real({-1, 2}),
                                               host::text("cdf")};
    // Computed before the interrupted calls and with the variable unset, so it does not depend on
    // the workers under test.
    const std::vector<double> expected = host::values(after);
    for (const char* t : {"4", "auto"}) {
        Threads threads(t);
        // Long enough (some 35,000 pieces) that the host's thread asks between
        // many shares, however the workers are scheduled: with fewer pieces a
        // loaded machine could run the whole call within three asks.
        host::interruptAfter(1);
        const host::Result res = host::call(1, {host::real(grid(-3, 3, 0.005)), host::real(d), host::real({2e-4}),
                                                host::real({-10, 10}), host::text("cdf")});
        host::interruptAfter(-1);
        EXPECT_EQ(errorOf(res), "Interrupted by the user (Ctrl-C)!") << "RAVLO_THREADS=" << t;
        EXPECT_EQ(res.unfreed, 0) << "RAVLO_THREADS=" << t;
        // The workers kept from the stopped call serve the next one in full.
        Threads other("7");
        EXPECT_TRUE(sameBits(host::values(after), expected)) << "after a stop with RAVLO_THREADS=" << t;
    }
}

namespace {

// The threads of this process, as the kernel lists them.
int threadCount()
{
    // On Linux this directory has one entry for each thread of the process, named by its number.
    // The entries "." and ".." are listed as well and are skipped by their first character.
    DIR* dir = opendir("/proc/self/task");
    // A negative count cannot be mistaken for a real one; the test below asserts that its base is
    // above 0.
    if (dir == nullptr)
        return -1;
    int n = 0;
    while (const dirent* e = readdir(dir))
        n += e->d_name[0] != '.';
    closedir(dir);
    return n;
}

// The thread count once it is want, or what it still is after two seconds:
// a thread that has been joined leaves the kernel's list a moment later.
int threadCountSettled(int want)
{
    // The steady clock keeps the two seconds right even if the system time is changed. On a
    // timeout the last count is returned, not an error, so the caller's comparison shows how many
    // threads are left.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    int n = threadCount();
    while (n != want && std::chrono::steady_clock::now() < end)
        n = threadCount();
    return n;
}

} // namespace

TEST_F(Entry, WorkersStayBetweenCallsAndEndWhenTheModuleIsCleared)
{
    // Earlier tests may have left workers running. Unloading first makes the base the count
    // without any, and all later counts are measured from it.
    host::unload();
    const int base = threadCount();
    ASSERT_GT(base, 0);
    const std::vector<double> d = normalSample(2000, 0, 1);
    const mxArray* large = host::real(normalSample(17000, 0, 1));
    const std::vector<std::vector<const mxArray*>> calls = {
        {host::real(grid(-4, 4, 0.05)), host::real(d)},
        {host::real(grid(-2, 2, 0.2)), large, host::real({-1, 2}), host::text("cdf")},
    };
    std::vector<std::vector<double>> expected;
    // These calls load the module again and run with the variable unset, on one thread. They have
    // to come before the first Threads scope, because the two checks after them require that no
    // worker has been started yet.
    for (const auto& in : calls)
        expected.push_back(host::values(in));
    EXPECT_FALSE(host::runExitFunction()) << "one thread registers nothing";
    EXPECT_EQ(threadCount(), base);
    // Workers are started as a call first needs them, and kept for the next
    // calls whatever their thread count.
    const struct {
        // The calling thread takes a share itself, so a setting of n needs n-1 workers: 2 keeps 1
        // and 7 keeps 6. A smaller setting afterwards ends none of them, which is why 3 and 1
        // still show 6.
        const char* threads;
        int kept;
    } steps[] = {{"2", 1}, {"7", 6}, {"3", 6}, {"1", 6}, {"7", 6}};
    for (const auto& step : steps) {
        Threads threads(step.threads);
        for (size_t c = 0; c < calls.size(); ++c)
            EXPECT_TRUE(sameBits(host::values(calls[c]), expected[c]))
                << "call " << c << ", RAVLO_THREADS=" << step.threads;
        // Read without waiting, as started workers are in the list by the time the call returns;
        // only ended ones may linger.
        EXPECT_EQ(threadCount(), base + step.kept) << "RAVLO_THREADS=" << step.threads;
    }
    // Clearing the module ends them; the next call starts them again.
    EXPECT_TRUE(host::runExitFunction());
    EXPECT_EQ(threadCountSettled(base), base);
    {
        Threads threads("4");
        EXPECT_TRUE(sameBits(host::values(calls[1]), expected[1]));
        // Exactly 3 new workers for the setting 4: the 6 from before must not come back, as the
        // restart begins from none.
        EXPECT_EQ(threadCount(), base + 3);
    }
    host::unload();
    EXPECT_EQ(threadCountSettled(base), base);
    // Unloaded with live workers and no exit function, the module ends them
    // itself, and loads and runs again.
    {
        Threads threads("auto");
        EXPECT_TRUE(sameBits(host::values(calls[0]), expected[0]));
        // How many threads "auto" picks is not fixed by this test, so it only asks for more than
        // the base.
        EXPECT_GT(threadCount(), base);
    }
    host::unload(false);
    EXPECT_EQ(threadCountSettled(base), base);
    // Runs after the Threads scope has closed, so the reloaded module is checked on one thread
    // against the results from the beginning.
    EXPECT_TRUE(sameBits(host::values(calls[0]), expected[0]));
}
