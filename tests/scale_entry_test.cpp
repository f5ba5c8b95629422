// The same call at every scale: ravlo and ravlo_kde, loaded and called by
// our own test host, on a sample and points multiplied by s give the
// results of the call at scale 1, scaled (densities divided by s, points and
// quantiles multiplied by it, the other functions unchanged), on every
// support, from 1e-300 to 1e300. Multiplying by a power of two is exact and
// so is every step of the estimates then (x - X, u = (x - X)/h and the
// pieces of the integral all scale by it), so there the results are the
// scale-1 ones bit for bit; at the decimal scales the sample is rounded
// once, and the results agree within tight tolerances. Beside the table,
// the calls that once went wrong at large or small scales, each against an
// independent computation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common.h"
#include "host/fake_host.h"
#include "random_sample.h"
#include "ravlo_reference.h"

namespace {

class Scale : public ::testing::Test {
protected:
    void TearDown() override { host::reset(); }
};

// exp(z), z standard normal: a lognormal sample, of positive values spread
// over two decades.
const std::vector<double> kLognormal = randomSample(1000, 21, [](double u) { return std::exp(probit(u)); });

std::vector<double> scaled(const std::vector<double>& v, double s)
{
    std::vector<double> r = v;
    for (double& x : r)
        x *= s;
    return r;
}

std::string scaleName(double s)
{
    char text[32];
    std::snprintf(text, sizeof text, "%a", s);
    return text;
}

std::vector<double> negated(const std::vector<double>& v) { return scaled(v, -1); }

// One call's outputs: f and, from ravlo_kde, the bandwidth; or its error.
struct Out {
    std::vector<double> f;
    double h = kNaN;
    std::string errorId, error;
};

Out ravloCall(const std::vector<const mxArray*>& in)
{
    const host::Result r = host::callEntry(ravloEntry(), 1, in);
    Out o;
    if (r.errored) {
        o.error = r.error;
        return o;
    }
    o.f = host::doubles(r.out);
    return o;
}

Out kdeCall(const std::vector<const mxArray*>& in)
{
    const host::Result r = host::call(3, in);
    Out o;
    if (r.errored) {
        o.errorId = r.errorId;
        o.error = r.error;
        return o;
    }
    o.f = host::doubles(r.outs[0]);
    o.h = host::doubles(r.outs[2]).at(0);
    return o;
}

// How a function's values change with the scale s of sample and points.
enum Kind { Density, Unitless, Location };

double rescaled(double v, Kind kind, double s) { return kind == Density ? v / s : kind == Location ? v * s : v; }

// A support of ravlo_kde, as given at scale 1 (its finite ends scale).
struct Support {
    const char* name; // a name the option takes, or null for the pair
    double lb, ub;
};

const Support kSupports[] = {
    {"positive", 0, kInf}, {nullptr, 0, kInf}, {nullptr, -kInf, 0}, {"unbounded", -kInf, kInf}, {nullptr, 0.04, 40},
};

const mxArray* supportArg(const Support& sp, double s)
{
    return sp.name != nullptr ? host::text(sp.name) : host::real({sp.lb * s, sp.ub * s});
}

// The sample of a support: the lognormal one, negated for [-inf 0].
std::vector<double> sampleFor(const Support& sp) { return sp.ub == 0 ? negated(kLognormal) : kLognormal; }

struct Function {
    const char* name;
    Kind kind;
};

const Function kFunctions[] = {
    {"pdf", Density}, {"cdf", Unitless}, {"survivor", Unitless}, {"cumhazard", Unitless}, {"icdf", Location}};

// Points for every function but icdf: the sample's range and beyond,
// inside every support's finite end; probabilities for icdf.
std::vector<double> pointsFor(const Support& sp, const Function& fn)
{
    if (fn.kind == Location)
        return {1e-6, 0.01, 0.25, 0.5, 0.9, 0.999, 1 - 1e-9};
    const std::vector<double> x = {0.06, 0.2, 0.7, 1, 1.6, 3.9, 12, 39};
    return sp.ub == 0 ? negated(x) : x;
}

// Each scale, and whether its arithmetic is exact (a power of two).
const struct ScaleRow {
    double s;
    bool exact;
} kScales[] = {{0x1p-997, true}, {0x1p-66, true}, {0x1p63, true}, {0x1p66, true}, {0x1p997, true},
               {1e-300, false},  {1e-20, false},  {1e19, false},  {1e20, false},  {1e300, false}};

// Compares a call at scale s with the call at scale 1: bit for bit where
// the scale is exact; else each value within 1e-12 of it (absolutely for
// the unitless functions up to 10, whose values near 0 are differences, and
// relatively beyond), and each quantile within 2.5e-10 bandwidths: the
// searches' points are 1e-10 bandwidths apart, and at a decimal scale they
// fall elsewhere among the data.
void expectScaled(const Out& at, const Out& unit, Kind kind, const ScaleRow& sc, const std::string& what)
{
    ASSERT_EQ(at.error, "") << what;
    ASSERT_EQ(at.f.size(), unit.f.size()) << what;
    for (size_t i = 0; i < unit.f.size(); ++i) {
        const double want = rescaled(unit.f[i], kind, sc.s);
        if (sc.exact) {
            EXPECT_TRUE(sameBits(at.f[i], want)) << what << " #" << i << ": " << at.f[i] << " vs " << want;
        } else if (want == 0 || std::isinf(want)) {
            EXPECT_EQ(at.f[i], want) << what << " #" << i;
        } else if (kind == Location) {
            EXPECT_NEAR(at.f[i], want, 2.5e-10 * unit.h * sc.s) << what << " #" << i;
        } else if (kind == Unitless && !(unit.f[i] > 10)) {
            EXPECT_NEAR(at.f[i], want, 1e-12) << what << " #" << i;
        } else {
            EXPECT_NEAR(at.f[i] / want, 1, 1e-12) << what << " #" << i << ": " << at.f[i] << " vs " << want;
        }
    }
}

} // namespace

// ravlo with a half-open support, [0 inf] and [-inf 0], and bounds of the
// sample's own size, at every scale: the density and the distribution
// function. (An open side once stood at 1e20, which cut through samples of
// that size: [1 1] for 1e20 * [1 2] where scale 1 gives [0.489 0.765].)
TEST_F(Scale, RavloGivesTheUnitResultScaledOnEverySupport)
{
    const double bounds[][2] = {{0, kInf}, {-kInf, 0}, {0.05, 40}};
    for (const auto& b : bounds) {
        const std::vector<double> x = b[1] == 0 ? negated(kLognormal) : kLognormal;
        const std::vector<double> xi = b[1] == 0 ? negated(std::vector<double>{0.06, 1, 2, 12})
                                                 : std::vector<double>{0.06, 1, 2, 12};
        for (bool cdf : {false, true}) {
            const auto call = [&](double s) {
                std::vector<const mxArray*> in = {host::real(scaled(xi, s)), host::real(scaled(x, s)),
                                                  host::real({b[0] * s, b[1] * s})};
                if (cdf)
                    in.push_back(host::text("cdf"));
                return ravloCall(in);
            };
            const Out unit = call(1);
            ASSERT_EQ(unit.error, "");
            for (const ScaleRow& sc : kScales)
                expectScaled(call(sc.s), unit, cdf ? Unitless : Density, sc,
                             std::string(cdf ? "cdf" : "pdf") + " [" + std::to_string(b[0]) + " " +
                                 std::to_string(b[1]) + "] at " + scaleName(sc.s));
        }
    }
    // The reported call: scale 1 against 1e20.
    const Out unit = ravloCall({host::real({1, 2}), host::real(kLognormal), host::real({0, kInf}), host::text("cdf")});
    const Out big = ravloCall(
        {host::real({1e20, 2e20}), host::real(scaled(kLognormal, 1e20)), host::real({0, kInf}), host::text("cdf")});
    ASSERT_EQ(big.f.size(), 2u);
    EXPECT_NEAR(big.f[0], unit.f[0], 1e-12);
    EXPECT_NEAR(big.f[1], unit.f[1], 1e-12);
    EXPECT_GT(unit.f[0], 0.3);
    EXPECT_LT(unit.f[1], 0.9);
}

// ravlo_kde: every function on every support at every scale, the default
// bandwidth included (it scales with the sample).
TEST_F(Scale, KdeGivesTheUnitResultScaledForEveryFunctionAndSupport)
{
    for (const Support& sp : kSupports) {
        const std::vector<double> x = sampleFor(sp);
        for (const Function& fn : kFunctions) {
            const std::vector<double> xi = pointsFor(sp, fn);
            const auto call = [&](double s) {
                return kdeCall({host::real(scaled(x, s)), host::real(fn.kind == Location ? xi : scaled(xi, s)),
                                host::text("Function"), host::text(fn.name), host::text("Support"), supportArg(sp, s)});
            };
            const Out unit = call(1);
            const std::string name = std::string(fn.name) + " on " +
                                     (sp.name != nullptr
                                          ? sp.name
                                          : "[" + std::to_string(sp.lb) + " " + std::to_string(sp.ub) + "]");
            ASSERT_EQ(unit.error, "") << name;
            for (const ScaleRow& sc : kScales) {
                const Out at = call(sc.s);
                expectScaled(at, unit, fn.kind, sc, name + " at " + scaleName(sc.s));
                if (sc.exact)
                    EXPECT_TRUE(sameBits(at.h, unit.h * sc.s)) << name;
                else
                    EXPECT_NEAR(at.h / (unit.h * sc.s), 1, 1e-12) << name;
            }
        }
    }
}

// The other kernels and the reflection, on every support at every scale,
// for every function: their bounded distribution functions are integrated
// in pieces as the normal kernel's are, and must not tie the rule's
// narrowest split to the data's units (the compact kernels' local-linear F
// once ended in "Required tolerance not reached" below a scale of about
// 1e-14, where a piece's halves grew narrower than 2.2e-16). The first 200
// values of the sample are enough for every kind of piece.
TEST_F(Scale, KdeGivesTheUnitResultScaledForEveryKernelAndReflection)
{
    const struct {
        const char *kernel, *method;
    } kCombos[] = {{"box", "linear"},        {"triangle", "linear"}, {"epanechnikov", "linear"},
                   {"normal", "reflection"}, {"box", "reflection"},  {"epanechnikov", "reflection"}};
    for (const auto& combo : kCombos)
        for (const Support& sp : kSupports) {
            if (sp.lb == -kInf && sp.ub == kInf && std::string(combo.method) != "linear")
                continue; // no bound to reflect at: the first rows' estimate
            const std::vector<double> whole = sampleFor(sp);
            const std::vector<double> x(whole.begin(), whole.begin() + 200);
            for (const Function& fn : kFunctions) {
                const std::vector<double> xi = pointsFor(sp, fn);
                const auto call = [&](double s) {
                    return kdeCall({host::real(scaled(x, s)), host::real(fn.kind == Location ? xi : scaled(xi, s)),
                                    host::text("Function"), host::text(fn.name), host::text("Support"),
                                    supportArg(sp, s), host::text("Kernel"), host::text(combo.kernel),
                                    host::text("BoundaryCorrection"), host::text(combo.method)});
                };
                const Out unit = call(1);
                const std::string name = std::string(combo.kernel) + ", " + combo.method + ", " + fn.name + " on [" +
                                         std::to_string(sp.lb) + " " + std::to_string(sp.ub) + "]";
                ASSERT_EQ(unit.error, "") << name;
                // The quantiles are searched by halving over the doubles in
                // their order, which a scale does not keep, where F lies
                // flat to its rounding: at every scale they agree to the
                // search's accuracy, not bit for bit.
                for (const ScaleRow& sc : kScales)
                    expectScaled(call(sc.s), unit, fn.kind, fn.kind == Location ? ScaleRow{sc.s, false} : sc,
                                 name + " at " + scaleName(sc.s));
            }
        }
}

// Where the rule must split a piece (the corrected density clipped at 0
// inside it: two tight clusters far apart, a bandwidth wider than the gap's
// fifth, bounds just outside), the compact kernels' F once ended in
// "Required tolerance not reached" at every scale below about 1e-14.
TEST_F(Scale, KdeCompactKernelsClippedDensityAtEveryScale)
{
    std::vector<double> x;
    for (int i = 0; i < 60; ++i)
        x.push_back(0.03 * i / 59);
    for (int i = 0; i < 60; ++i)
        x.push_back(50 + 0.03 * i / 59);
    for (const char* kernel : {"box", "triangle", "epanechnikov"})
        for (const Function& fn : kFunctions) {
            const std::vector<double> xi = fn.kind == Location ? std::vector<double>{0.01, 0.5, 0.99}
                                                               : std::vector<double>{1, 25, 60};
            const auto call = [&](double s) {
                return kdeCall({host::real(scaled(x, s)), host::real(fn.kind == Location ? xi : scaled(xi, s)),
                                host::text("Function"), host::text(fn.name), host::text("Support"),
                                host::real({-0.02 * s, 70 * s}), host::text("Bandwidth"), host::real({9.9 * s}),
                                host::text("Kernel"), host::text(kernel)});
            };
            const Out unit = call(1);
            const std::string name = std::string(kernel) + ", " + fn.name;
            ASSERT_EQ(unit.error, "") << name;
            for (const ScaleRow& sc : kScales)
                expectScaled(call(sc.s), unit, fn.kind, fn.kind == Location ? ScaleRow{sc.s, false} : sc,
                             name + " at " + scaleName(sc.s));
        }
}

// The calls that once went wrong, each against an independent computation.
// A support with an end at -+1e20 is read as written, an end far beyond the
// sample: its distribution, survivor and cumulative hazard functions are
// the unbounded ones (exact sums of erfs) to the integral's accuracy (they
// were read as no bounds and clamped to [0 0]: F = 1, S = 0, H = inf).
TEST_F(Scale, AnEndAtPlusOrMinus1e20IsAnEnd)
{
    const std::vector<double> at = {1, 2, 5};
    const double supports[][2] = {{-1e20, kInf}, {-kInf, 1e20}, {-1e20, 1e20}};
    for (const char* fn : {"cdf", "survivor", "cumhazard"}) {
        const Out plain = kdeCall({host::real(kLognormal), host::real(at), host::text("Function"), host::text(fn)});
        ASSERT_EQ(plain.error, "") << fn;
        for (const auto& sp : supports) {
            const Out written = kdeCall({host::real(kLognormal), host::real(at), host::text("Function"), host::text(fn),
                                         host::text("Support"), host::real({sp[0], sp[1]})});
            ASSERT_EQ(written.error, "") << fn;
            for (size_t k = 0; k < at.size(); ++k)
                EXPECT_NEAR(written.f[k], plain.f[k], 1e-6 * std::fmax(1, plain.f[k]))
                    << fn << " [" << sp[0] << " " << sp[1] << "] at " << at[k];
        }
    }
}

// Heavy tails: u^-2 for 10^5 values puts the largest some 10^14 'sj'
// bandwidths out (the quantile search once refused such spans, or answered
// to 1e-7). The median is the least point of the search where F, an exact
// sum of erfs (ravlo_kde's own 'cdf' at the same bandwidth), reaches 1/2:
// F there exceeds it by at most 4e-11, and one step of 1e-10 bandwidths
// below F is below it.
TEST_F(Scale, HeavyTailedQuantilesAnswerToTheirAccuracy)
{
    for (unsigned seed : {1u, 2u}) {
        const std::vector<double> y = randomSample(100000, seed, [](double u) { return 1 / (u * u); });
        const Out q = kdeCall({host::real(y), host::real({0.5, 0.9}), host::text("Function"), host::text("icdf"),
                               host::text("Bandwidth"), host::text("sj")});
        ASSERT_EQ(q.error, "") << seed;
        double yMax = 0;
        for (double v : y)
            yMax = std::fmax(yMax, v);
        EXPECT_GT(yMax / q.h, 0x1p42) << seed;
        std::vector<double> below = q.f;
        for (double& v : below)
            v -= 1e-10 * q.h;
        const auto F = [&](const std::vector<double>& x) {
            return kdeCall({host::real(y), host::real(x), host::text("Function"), host::text("cdf"),
                            host::text("Bandwidth"), host::real({q.h})})
                .f;
        };
        const std::vector<double> Fq = F(q.f), Fb = F(below);
        const double p[] = {0.5, 0.9};
        for (size_t k = 0; k < 2; ++k) {
            EXPECT_GE(Fq[k] - p[k], 0) << seed;
            EXPECT_LE(Fq[k] - p[k], 4e-11) << seed;
            EXPECT_LT(Fb[k], p[k]) << seed;
        }
    }
}

// Without normalising, a p above the density's mass M has no quantile: NaN
// for p in (M, 1] (it was the data's reach, 40 bandwidths out, on an open
// side, and ub on a finite one), while below M the quantile is where the
// unnormalised F reaches p. M is F just below ub, where ravlo's F has not
// yet jumped to 1.
TEST_F(Scale, UnnormalisedQuantilesPastTheMassAreNaN)
{
    const std::vector<double> mid = randomSample(400, 5, [](double u) { return 0.4 + 0.2 * u; });
    const double supports[][2] = {{0, 1}, {0, kInf}};
    for (const auto& sp : supports) {
        const std::vector<const mxArray*> common = {host::text("Support"),   host::real({sp[0], sp[1]}),
                                                    host::text("Bandwidth"), host::real({0.3}),
                                                    host::text("Normalize"), host::real({0})};
        std::vector<const mxArray*> in = {
            host::real(mid), host::real({std::nextafter(sp[1], 0.0) < 1e300 ? std::nextafter(sp[1], 0.0) : 50.0}),
            host::text("Function"), host::text("cdf")};
        in.insert(in.end(), common.begin(), common.end());
        const double M = kdeCall(in).f.at(0);
        ASSERT_LT(M, 0.95);
        in[1] = host::real({0.5 * M, M - 1e-6, M + 1e-6, 0.5 * (M + 1), 1});
        in[3] = host::text("icdf");
        const Out q = kdeCall(in);
        ASSERT_EQ(q.error, "");
        EXPECT_TRUE(std::isfinite(q.f[0]) && std::isfinite(q.f[1])) << sp[1];
        for (size_t k = 2; k < 5; ++k)
            EXPECT_TRUE(std::isnan(q.f[k])) << sp[1] << " #" << k << ": " << q.f[k];
    }
}
