// The built ravlo_kde module, loaded and called by our own test host beside
// the built ravlo module: its manual, every option's errors, the grid, the
// shapes, the normalised values against a tight quadrature of the density,
// ravlo's values bit for bit where they must be, quantiles, weights, and the
// calls that draw the plot.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "common.h"
#include "estimation/bandwidth.h"
#include "estimation/bandwidth_select.h"
#include "estimation/bounds.h"
#include "estimation/quantile.h"
#include "host/fake_host.h"
#include "job.h"
#include "random_sample.h"
#include "reference_cdf.h"

namespace {

// ravlo's own mexFunction, from the built ravlo module.
host::MexFunction ravloEntry()
{
    static const host::MexFunction entry = [] {
        void* h = dlopen(RAVLO_REFERENCE_MEXA64_PATH, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr)
            std::abort();
        return reinterpret_cast<host::MexFunction>(dlsym(h, "mexFunction"));
    }();
    return entry;
}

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

} // namespace

TEST_F(KdeEntry, NoArgumentsPrintsTheManual)
{
    const host::Result r = host::call(0, {});
    EXPECT_FALSE(r.errored);
    EXPECT_EQ(r.out, nullptr);
    EXPECT_EQ(r.printed.rfind(" Kernel density, distribution and quantile estimates", 0), 0u);
    for (const char* part : {"'Function'", "'Support'", "'Bandwidth'", "'Weights'", "'Normalize'", "'NumPoints'",
                             "'icdf'", "'survivor'", "'cumhazard'", "'positive'", "rug", "Examples:"})
        EXPECT_NE(r.printed.find(part), std::string::npos) << part;
    EXPECT_NE(r.printed.find("\n This is version 3.0 of ravlo_kde.\n\n"), std::string::npos);
    EXPECT_TRUE(r.hostCalls.empty());
}

TEST_F(KdeEntry, EveryWrongArgumentIsRefusedNamingIt)
{
    const mxArray* x = host::real({0.5, 1, 1.5, 2.5});
    const std::vector<double> bad = {0.5, kNaN, 1, kNaN};
    const struct Row {
        std::vector<const mxArray*> in;
        const char* id;
        const char* message; // the whole text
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
        {{host::real(bad)},
         "ravlo:badSample",
         "Input 1 (the sample x) holds 2 NaN values: remove them first, they are not dropped!"},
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
         "Input 3 must be an option name (one row of characters): 'Bandwidth', 'Function', 'Normalize', "
         "'NumPoints', 'Support' or 'Weights', each followed by its value!"},
        {{x, text("Colour"), num(1)},
         "ravlo:unknownOption",
         "Option name 'Colour' (input 2) is unknown: use 'Bandwidth', 'Function', 'Normalize', 'NumPoints', "
         "'Support' or 'Weights'!"},
        {{x, text("n"), num(1)},
         "ravlo:ambiguousOption",
         "Option name 'n' (input 2) is ambiguous: use 'Bandwidth', 'Function', 'Normalize', 'NumPoints', 'Support' "
         "or 'Weights'!"},
        {{x, text("BandwidthX"), num(1)},
         "ravlo:unknownOption",
         "Option name 'BandwidthX' (input 2) is unknown: use 'Bandwidth', 'Function', 'Normalize', 'NumPoints', "
         "'Support' or 'Weights'!"},
        {{x, host::real({0, 1}), text("Function")}, "ravlo:missingValue", "Option 'Function' (input 3) has no value!"},
        {{x, text("f"), text("pdf"), text("FUNC"), text("cdf")},
         "ravlo:repeatedOption",
         "Option 'Function' is given twice (again as input 4)!"},
        // Values.
        {{x, text("Function"), text("pmf")},
         "ravlo:badFunction",
         "Option 'Function': 'pmf' is unknown: use 'pdf', 'cdf', 'icdf', 'survivor' or 'cumhazard'!"},
        {{x, text("Function"), text("c")},
         "ravlo:badFunction",
         "Option 'Function': 'c' is ambiguous: use 'pdf', 'cdf', 'icdf', 'survivor' or 'cumhazard'!"},
        {{x, text("Function"), num(1)},
         "ravlo:badFunction",
         "Option 'Function' must be one row of characters: 'pdf', 'cdf', 'icdf', 'survivor' or 'cumhazard'!"},
        {{x, text("Support"), text("negative")},
         "ravlo:badSupport",
         "Option 'Support': 'negative' is unknown: use 'unbounded' or 'positive'!"},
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
         "Option 'Bandwidth' must be a real positive number or a rule: 'normal', 'silverman', 'sj' or 'ucv'!"},
        {{x, text("Bandwidth"), text("s")},
         "ravlo:badBandwidth",
         "Option 'Bandwidth': 's' is ambiguous: use 'normal', 'silverman', 'sj' or 'ucv'!"},
        {{x, text("Bandwidth"), text("scott")},
         "ravlo:badBandwidth",
         "Option 'Bandwidth': 'scott' is unknown: use 'normal', 'silverman', 'sj' or 'ucv'!"},
        {{host::real({2, 2, 2}), text("Bandwidth"), text("sj")},
         "ravlo:badBandwidth",
         "Option 'Bandwidth': the rule 'sj' needs at least two sample values, not all equal! Give the bandwidth as "
         "a number."},
        {{num(2)},
         "ravlo:badBandwidth",
         "Option 'Bandwidth': the rule 'normal' needs at least two sample values, not all equal! Give the bandwidth "
         "as a number."},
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
    const host::Result r = host::call(4, {x});
    EXPECT_EQ(r.errorId, "ravlo:tooManyOutputs");
    EXPECT_EQ(r.error, "Too many output arguments (at most three: [f, xi, h])!");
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
    for (const std::vector<size_t>& dims : {std::vector<size_t>{2, 3}, {6, 1}, {1, 3, 2}}) {
        const Call c = kde({host::real(kNormal), host::real(p, dims)});
        EXPECT_EQ(c.fDims, (std::vector<size_t>{dims[0], p.size() / dims[0]}));
        EXPECT_EQ(c.xiDims, c.fDims);
        EXPECT_TRUE(sameBits(c.f, want));
        EXPECT_EQ(c.xi, p);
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
    for (size_t i = 0; i < p.size(); ++i) {
        double tail = 0;
        for (double v : kNormal)
            tail += 0.5 * std::erfc((p[i] - v) / (h * std::sqrt(2.0)));
        tail /= n;
        EXPECT_NEAR(S[i], tail, 1e-15 + 1e-5 * tail) << p[i];
        EXPECT_TRUE(sameBits(S[i], 1 - F[i])) << p[i];
        EXPECT_NEAR(H[i], -std::log(tail), 1e-5 * -std::log(tail) + 1e-15) << p[i];
        if (F[i] < 1e-6) {
            EXPECT_NEAR(H[i], F[i], 1e-6 * F[i]) << p[i];
        }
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

// A support more bandwidths wide than a double holds (an open side ending
// at 1e20) is an error: the boundary correction's moments were NaN at every
// point where a bound is that far, and so was the density.
TEST_F(KdeEntry, ASupportTooWideForTheBandwidthIsAnError)
{
    const mxArray* x = host::real({1e-290, 2e-290, 3e-290});
    const mxArray* at = host::real({1e-290, 2e-290});
    const struct Row {
        const mxArray* support;
        const char* message;
    } rows[] = {
        {text("positive"),
         "The 'Support' [0 inf] is too wide for the bandwidth h = 8.5090605546584454e-291: more bandwidths across "
         "than a double holds (an open side ends at 1e20), and the boundary correction cannot be formed! Use a "
         "larger 'Bandwidth' or a narrower 'Support'."},
        {pair(-1e200, 1),
         "The 'Support' [-1e+200 1] is too wide for the bandwidth h = 8.5090605546584454e-291: more bandwidths "
         "across than a double holds, and the boundary correction cannot be formed! Use a larger 'Bandwidth' or a "
         "narrower 'Support'."},
    };
    for (const Row& row : rows)
        for (double norm : {0.0, 1.0}) {
            const host::Result r = host::call(1, {x, at, text("Support"), row.support, text("Normalize"), num(norm)});
            EXPECT_EQ(r.errorId, "ravlo:wideSupport");
            EXPECT_EQ(r.error, row.message);
            EXPECT_EQ(r.unfreed, 0);
        }
    // A width that overflows itself (this ended the functions that need the
    // integral with ravlo's "Required tolerance not reached", and gave NaN
    // densities without normalisation).
    for (const char* fn : {"pdf", "cdf", "icdf"}) {
        const host::Result r = host::call(1, {host::real({1, 1.5, 2}), host::real({0.5, 1.2}), text("Support"),
                                              pair(-1.7e308, 1.7e308), text("Bandwidth"), num(0.5), text("Function"),
                                              text(fn), text("Normalize"), num(0)});
        EXPECT_EQ(r.errorId, "ravlo:wideSupport") << fn;
        EXPECT_EQ(r.error, "The 'Support' [-1.7e+308 1.7e+308] is too wide for the bandwidth h = 0.5: more bandwidths "
                           "across than a double holds, and the boundary correction cannot be formed! Use a larger "
                           "'Bandwidth' or a narrower 'Support'.")
            << fn;
    }
    // Narrower, the same bandwidth gives the density.
    for (double v : f({x, at, text("Support"), pair(0, 1), text("Normalize"), num(0)}))
        EXPECT_TRUE(v > 0 && v < kInf) << v;
}

// Where the span the unbounded quantiles are searched in (9 bandwidths
// beyond the values of positive weight) is wider than the largest double,
// quantiles are an error: they were NaN for every p in (0, 1). A value of
// weight 0 does not widen it; the data's reach at p = 0 and 1 (40
// bandwidths out) may overflow where the span does not.
TEST_F(KdeEntry, QuantilesOfAnEstimateWiderThanTheDoubles)
{
    const mxArray* p = host::real({0, 1e-12, 0.5, 1});
    const struct Row {
        std::vector<const mxArray*> in;
        const char* message;
    } rows[] = {
        {{host::real({-8.9884657747655115e307, 1, 2, 3}), p, text("Function"), text("icdf")},
         "Option 'Function' 'icdf': the estimate spreads wider than the largest double (from "
         "-8.9884657747655115e+307 to 3, and 9 bandwidths h = 3.6103511178158087e+307 beyond either): its quantiles "
         "cannot be searched for! Use a smaller 'Bandwidth', or scale the sample."},
        {{host::real({0, 1}), p, text("Function"), text("icdf"), text("Bandwidth"), num(1e307)},
         "Option 'Function' 'icdf': the estimate spreads wider than the largest double (from 0 to 1, and 9 "
         "bandwidths h = 9.9999999999999999e+306 beyond either): its quantiles cannot be searched for! Use a "
         "smaller 'Bandwidth', or scale the sample."},
        // Finite, but wider than the search's grid resolves: it stepped over
        // the sample's whole mass and gave the upper end for every p (or
        // searched for minutes).
        {{host::real({0, 1e13}), p, text("Function"), text("icdf"), text("Bandwidth"), num(1)},
         "Option 'Function' 'icdf': the estimate spreads over more than 2^42 bandwidths h = 1 (from 0 to 10000000000000): its "
         "quantiles cannot be resolved there! Use a larger 'Bandwidth', or leave out the far values."},
        {{host::real({12.875, -2.8457268659787141e-183, 0.625, 12, -3.125, -2.3754089683824707e+102}), text("Weights"),
          host::real({2.0000001490116119, 0, 0, 1844668287.3708336, 34815.999508381006, 2.1085034878393539e-242}),
          text("Function"), text("icdf")},
         "Option 'Function' 'icdf': the estimate spreads over more than 2^42 bandwidths h = 11.336279369271541 (from "
         "-2.3754089683824707e+102 to 12.875): its quantiles cannot be resolved there! Use a larger 'Bandwidth', or "
         "leave out the far values."},
    };
    for (const Row& row : rows) {
        const host::Result r = host::call(1, row.in);
        EXPECT_EQ(r.errorId, "ravlo:spanOverflow");
        EXPECT_EQ(r.error, row.message);
        EXPECT_EQ(r.unfreed, 0);
    }
    const std::vector<double> zeroWeight = f({host::real({-1e308, 0, 1, 2}), p, text("Function"), text("icdf"),
                                              text("Weights"), host::real({0, 1, 1, 1}), text("Bandwidth"), num(0.5)});
    const std::vector<double> without = f(
        {host::real({0, 1, 2}), p, text("Function"), text("icdf"), text("Bandwidth"), num(0.5)});
    EXPECT_TRUE(sameBits(zeroWeight, without));
    // Just inside the limit the grid still resolves the mass near both values.
    const std::vector<double> wide = f({host::real({0, 4e12, 1}), host::real({0.25, 0.5, 0.75}), text("Function"),
                                        text("icdf"), text("Bandwidth"), num(1)});
    EXPECT_NEAR(wide[0], 0.14, 0.01);
    EXPECT_NEAR(wide[1], 1.26, 0.01);
    EXPECT_NEAR(wide[2], 4e12, 1);
    const std::vector<double> reach = f(
        {host::real({0, 1}), p, text("Function"), text("icdf"), text("Bandwidth"), num(5e306)});
    EXPECT_EQ(reach[0], -kInf);
    EXPECT_EQ(reach[3], kInf);
    EXPECT_TRUE(std::isfinite(reach[1]) && std::isfinite(reach[2]));
    EXPECT_LT(reach[1], reach[2]);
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

// On a half-open support the estimate ends the open side at 1e20
// (estimation/bounds.h); a sample that reaches past it, with the 40
// bandwidths beyond it where its density ends, is an error that names the
// value: its density read 0, its F 1 and its quantiles 1e20 below every
// value. A finite end there gives the estimate, as it does at any scale.
TEST_F(KdeEntry, ASampleReachingPastTheOpenSidesEndIsAnError)
{
    const struct Row {
        std::vector<const mxArray*> in;
        const char* message;
    } rows[] = {
        {{host::real({1e25, 2e25, 3e25}), text("Support"), text("positive")},
         "Input 1 (the sample x): x(3) = 3.0000000000000001e+25 and the 40 bandwidths (h = 8.5090605546584465e+24) "
         "beyond it reach past 1e+20, where the estimate ends the open side of the 'Support' [0 inf]! Give that "
         "side a finite end beyond the sample."},
        {{host::real({-3e25, -2e25}), text("Support"), pair(-kInf, 0), text("Bandwidth"), num(1e24)},
         "Input 1 (the sample x): x(1) = -3.0000000000000001e+25 and the 40 bandwidths (h = 9.9999999999999998e+23) "
         "beyond it reach past -1e+20, where the estimate ends the open side of the 'Support' [-inf 0]! Give that "
         "side a finite end beyond the sample."},
        {{host::real({2.5e20, 3e20}), text("Support"), pair(2e20, kInf), text("Bandwidth"), num(1e18)},
         "Input 1 (the sample x): x(2) = 3e+20 and the 40 bandwidths (h = 1e+18) beyond it reach past 1e+20, where "
         "the estimate ends the open side of the 'Support' [2e+20 inf]! Give that side a finite end beyond the "
         "sample."},
    };
    for (const Row& row : rows) {
        const host::Result r = host::call(1, row.in);
        EXPECT_EQ(r.errorId, "ravlo:openSideReach");
        EXPECT_EQ(r.error, row.message);
        EXPECT_EQ(r.unfreed, 0);
    }
    // Inside it, and with a finite end: the estimate of the sample scaled.
    EXPECT_FALSE(
        host::call(1, {host::real({1, 2, 9e19}), text("Support"), text("positive"), text("Bandwidth"), num(1e17)})
            .errored);
    const std::vector<double> unit = {1, 2, 3, 2.5, 4.5};
    std::vector<double> big = unit;
    for (double& v : big)
        v *= 1e25;
    for (const char* fn : {"pdf", "cdf"}) {
        const std::vector<double> small = f(
            {host::real(unit), host::real({0.5, 2, 5}), text("Support"), pair(0, 10), text("Function"), text(fn)});
        const std::vector<double> large = f({host::real(big), host::real({0.5e25, 2e25, 5e25}), text("Support"),
                                             pair(0, 1e26), text("Function"), text(fn)});
        const double scale = std::string(fn) == "pdf" ? 1e-25 : 1;
        for (size_t k = 0; k < small.size(); ++k)
            EXPECT_NEAR(large[k], small[k] * scale, 1e-6 * small[k] * scale) << fn << " " << k;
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

// With no output: the estimate drawn on newplot's axes, the rug with the
// axes held, the hold state put back, a title and labels; nothing assigned.
TEST_F(KdeEntry, ThePlotsCalls)
{
    const std::vector<double> d = {0.5, 1.5, 2.0};
    for (bool held : {false, true}) {
        host::setAxes(held, -0.1, 0.9);
        const host::Result r = host::call(0, {host::real(d), text("Bandwidth"), num(0.5), text("NumPoints"), num(5)});
        ASSERT_FALSE(r.errored) << r.error;
        EXPECT_EQ(r.out, nullptr);
        EXPECT_EQ(r.unfreed, 0);
        std::vector<std::string> names;
        for (const host::HostCall& c : r.hostCalls)
            names.push_back(c.name + (c.args.size() > 1 && c.args[1].cls == Cls::Char ? " " + c.args[1].text : ""));
        std::vector<std::string> want = {"newplot", "ishold", "plot", "hold on", "get YLim", "plot"};
        if (!held)
            want.push_back("hold off");
        for (const char* s : {"title Density estimate (bandwidth 0.5)", "xlabel x", "ylabel Density f(x)"})
            want.push_back(s);
        EXPECT_EQ(names, want);
        ASSERT_EQ(r.hostCalls.size(), want.size());
        // Every call after newplot names its axes.
        for (size_t k = 1; k < r.hostCalls.size(); ++k)
            EXPECT_EQ(r.hostCalls[k].args.at(0).values, (std::vector<double>{host::kAxes})) << names[k];
        EXPECT_EQ(r.hostCalls[0].nlhs, 1);
        // The estimate: the grid and ravlo's values.
        const host::HostCall& line = r.hostCalls[2];
        ASSERT_EQ(line.args.size(), 3u);
        const std::vector<double>& xi = line.args[1].values;
        EXPECT_EQ(xi, (std::vector<double>{-1, 0.125, 1.25, 2.375, 3.5})); // 0.5 - 3 h to 2 + 3 h
        EXPECT_TRUE(sameBits(line.args[2].values, ravlo({host::real(xi), host::real(d), num(0.5)})));
        // The rug: a vertical tick at each value from the lower y limit up
        // 4 % of the axis, NaN between ticks, in black.
        const host::HostCall& rug = r.hostCalls[5];
        ASSERT_EQ(rug.args.size(), 4u);
        EXPECT_EQ(rug.args[3].text, "k-");
        ASSERT_EQ(rug.args[1].values.size(), 9u);
        for (size_t i = 0; i < d.size(); ++i) {
            EXPECT_EQ(rug.args[1].values[3 * i], d[i]);
            EXPECT_EQ(rug.args[1].values[3 * i + 1], d[i]);
            EXPECT_TRUE(std::isnan(rug.args[1].values[3 * i + 2]));
            EXPECT_EQ(rug.args[2].values[3 * i], -0.1);
            EXPECT_NEAR(rug.args[2].values[3 * i + 1], -0.1 + 0.04, 1e-15);
        }
    }
    // Quantiles: p along x, the rug along the y axis (the sample's values).
    host::setAxes(false, 0, 1);
    const host::Result q = host::call(0, {host::real(d), text("Function"), text("icdf"), text("Bandwidth"), num(0.5)});
    ASSERT_FALSE(q.errored) << q.error;
    ASSERT_EQ(q.hostCalls.size(), 10u);
    EXPECT_EQ(q.hostCalls[4].args[1].text, "XLim");
    EXPECT_EQ(q.hostCalls[5].args[2].values[0], 0.5);
    EXPECT_EQ(q.hostCalls[8].args[1].text, "Probability p");
    EXPECT_EQ(q.hostCalls[7].args[1].text, "Quantile function estimate (bandwidth 0.5)");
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
        EstimateRequest r = {};
        r.data = d.data();
        r.n = static_cast<uint32_t>(d.size());
        r.hGiven = true;
        r.h = h;
        r.distribution = true;
        r.w = weighted ? w.data() : nullptr;
        JobRun run;
        ASSERT_EQ(run.run(r), EstimateDone);
        std::vector<double> exact(p.size());
        ASSERT_EQ(
            estimateQuantiles(&run.job, 1, p.data(), exact.data(), static_cast<uint32_t>(p.size()), nullptr, nullptr),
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
