// The paths of the other kernels and boundary methods: each against its
// formula where it is a formula, and its quantiles against its F.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "common.h"
#include "estimation/kde_methods.h"
#include "estimation/kernel_est.h"
#include "estimation/monotone_inverse.h"
#include "random_sample.h"

namespace {

// Owns the blocks that allocate hands out and frees them together when it goes out of scope. Each
// test declares it before its MethodJob, so it is destroyed after the job and the job's memory
// outlives the job.
struct Memory {
    std::vector<void*> blocks;
    ~Memory()
    {
        for (void* b : blocks)
            std::free(b);
    }
};

// The allocation callback given to methodJobPlan, with a Memory as ctx. A failed malloc is
// recorded and returned as null like any other result, which is harmless to the destructor because
// free accepts null.
void* allocate(size_t bytes, void* ctx)
{
    void* b = std::malloc(bytes);
    static_cast<Memory*>(ctx)->blocks.push_back(b);
    return b;
}

} // namespace

TEST(KdeMethods, QuantilesInvertEachPathsDistributionFunction)
{
    const std::vector<double> t = randomSample(200, 11, [](double u) { return -std::log(u); });
    std::vector<double> w(t.size());
    // The weights cycle through 0.5, 1.5 and 2.5, so they are unequal and sum to 299 rather than
    // to 1 or to the count of 200. An estimate that forgot to divide by their sum would show up in
    // the mass.
    for (size_t i = 0; i < w.size(); ++i)
        w[i] = 0.5 + (i % 3);
    struct Row {
        const char* what;
        double lb, ub;
        BoundaryMethod method;
    } rows[] = {
        {"the line", -kInf, kInf, BoundaryLinear},
        {"[0 inf], local-linear", 0, kInf, BoundaryLinear},
        {"[0 12], reflection", 0, 12, BoundaryReflection},
        {"[0 inf], reflection", 0, kInf, BoundaryReflection},
        {"[0 inf], log", 0, kInf, BoundaryLog},
        {"[-inf 12], log", -kInf, 12, BoundaryLog},
        {"[0 12], log", 0, 12, BoundaryLog},
    };
    for (const Row& r : rows)
        for (KernelKind kind : {KernelNormal, KernelBox, KernelTriangle, KernelEpanechnikov})
            for (bool weighted : {false, true}) {
                // Only the second row meets this condition. It drops the normal kernel there,
                // weighted and unweighted, and keeps the other three kernels.
                if (kind == KernelNormal && r.method == BoundaryLinear && r.lb > -kInf)
                    continue; // the default path's
                Memory memory;
                MethodJob job;
                const MethodRequest q = {t.data(), 200, weighted ? w.data() : nullptr, 0.3, r.lb, r.ub, kind, r.method};
                ASSERT_EQ(methodJobPlan(&job, &q, true, allocate, &memory, nullptr, nullptr), MethodReady) << r.what;
                const double mass = methodMass(&job);
                // The local-linear correction does not hold the total at exactly 1, so its rows
                // get the wide tolerance. The unbounded row carries the same method value and so
                // shares it. The mass is then passed on to methodQuantile below.
                EXPECT_NEAR(mass, 1, r.method == BoundaryLinear ? 0.05 : 1e-3) << r.what << ", kernel " << kind;
                // Starting from 0 makes the first comparison a check that F(-1) is not negative.
                // The slack of 1e-12 allows for rounding between neighbouring sums.
                double previous = 0;
                // The step is exact in binary, so the grid has 57 points and lands on 0 and 12
                // themselves. It runs one unit past either bound, which covers x outside the
                // support too.
                for (double x = -1; x <= 13; x += 0.25) {
                    const double F = methodDistribution(&job, x);
                    EXPECT_GE(F, previous - 1e-12) << r.what << ", kernel " << kind << " at " << x;
                    EXPECT_GE(methodDensity(&job, x), 0) << r.what << ", kernel " << kind << " at " << x;
                    previous = F;
                }
                for (double p : {0.001, 0.1, 0.5, 0.9, 0.999}) {
                    const double x = methodQuantile(&job, p, mass);
                    // This branch compares with p itself, without the factor mass, and leaves out
                    // the neighbour test that the other methods get below.
                    if (r.method == BoundaryLog) {
                        // Found on the transform's line and mapped back: F
                        // there within the rounding of the map.
                        EXPECT_NEAR(methodDistribution(&job, x), p, 1e-12) << r.what << ", kernel " << kind;
                        continue;
                    }
                    // The quantile is the least double at which F reaches p * mass: F holds there
                    // and fails one double lower. With a mass of 0.98, p = 0.5 asks for the least
                    // x with F(x) >= 0.49. The product must be formed the same way here as in the
                    // search, since one rounding step could move the answer.
                    EXPECT_GE(methodDistribution(&job, x), p * mass) << r.what << ", kernel " << kind << ", p " << p;
                    EXPECT_LT(methodDistribution(&job, std::nextafter(x, -kInf)), p * mass)
                        << r.what << ", kernel " << kind << ", p " << p;
                }
                EXPECT_TRUE(std::isnan(methodQuantile(&job, 1.5, mass)));
                // With p = 0 the target is 0, which F meets everywhere, so the answer has to come
                // from the support: its lower bound. Rows without a finite lower bound are left
                // out of this check.
                if (r.lb > -kInf) {
                    EXPECT_EQ(methodQuantile(&job, 0, mass), r.lb) << r.what;
                }
            }
}

// Unnormalised, a p above the mass F reaches has no quantile: no x has
// F(x) >= p, whatever the end of F or the support's finite end would say.
// The sample piles towards 0 (or, flipped, towards 1) away from the bound,
// and the bandwidth is wide, so that each path's mass falls short of 1.
TEST(KdeMethods, AProbabilityAboveTheUnnormalisedMassHasNoQuantile)
{
    std::vector<double> t(100), flipped(100);
    // Cubing (i + 0.5) / 100 gives values from 1.25e-7 up to about 0.985, half of them below
    // 0.125. The flipped copy mirrors them, so it is dense near 1 and thin near 0.
    for (size_t i = 0; i < t.size(); ++i) {
        t[i] = std::pow((static_cast<double>(i) + 0.5) / 100, 3);
        flipped[i] = 1 - t[i];
    }
    struct Row {
        const char* what;
        double lb, ub;
        BoundaryMethod method;
        KernelKind kind;
        bool flip;
    } rows[] = {
        {"[-inf 1], local-linear, box", -kInf, 1, BoundaryLinear, KernelBox, false},
        {"[-inf 1], local-linear, triangle", -kInf, 1, BoundaryLinear, KernelTriangle, false},
        {"[0 inf], local-linear, epanechnikov", 0, kInf, BoundaryLinear, KernelEpanechnikov, true},
        {"[0 1], reflection, normal", 0, 1, BoundaryReflection, KernelNormal, false},
    };
    for (const Row& r : rows) {
        Memory memory;
        MethodJob job;
        // The bandwidth of 0.4 is large against a sample that spans less than 1.
        const MethodRequest q = {r.flip ? flipped.data() : t.data(), 100, nullptr, 0.4, r.lb, r.ub, r.kind, r.method};
        ASSERT_EQ(methodJobPlan(&job, &q, true, allocate, &memory, nullptr, nullptr), MethodReady) << r.what;
        const double mass = methodMass(&job);
        ASSERT_LT(mass, 1) << r.what; // the fixture's premise
        // Passing 1 as the mass switches the normalisation off, so p is compared with F directly.
        // (1 + mass) / 2 lies halfway between the mass and 1: with a mass of 0.9 it is 0.95, which
        // F never reaches, so the answer must be NaN and not the support's end.
        EXPECT_TRUE(std::isnan(methodQuantile(&job, (1 + mass) / 2, 1))) << r.what;
        EXPECT_TRUE(std::isnan(methodQuantile(&job, 1, 1))) << r.what;
        // Just below the mass, the quantile is where F reaches p.
        const double p = mass * (1 - 1e-6);
        const double x = methodQuantile(&job, p, 1);
        // This must be fatal, because the two checks that follow take F at x and at its neighbour,
        // which mean nothing for a NaN.
        ASSERT_TRUE(std::isfinite(x)) << r.what;
        EXPECT_GE(methodDistribution(&job, x), p) << r.what;
        EXPECT_LT(methodDistribution(&job, std::nextafter(x, -kInf)), p) << r.what;
        // Normalised, every p in [0, 1] has one, 1 included.
        EXPECT_TRUE(std::isfinite(methodQuantile(&job, 1, mass))) << r.what;
        // The p refused above is accepted here, since the target becomes p * mass. With a mass of
        // 0.9, p = 0.95 asks for 0.855, which F does reach.
        EXPECT_TRUE(std::isfinite(methodQuantile(&job, (1 + mass) / 2, mass))) << r.what;
    }
}

TEST(KdeMethods, TheLogTransformIsTheLinesEstimateMappedBack)
{
    const std::vector<double> t = randomSample(150, 5, [](double u) { return -std::log(u); });
    std::vector<double> y;
    for (double v : t)
        y.push_back(std::log(v));
    Memory memory;
    MethodJob job;
    const double h = 0.4;
    const MethodRequest q = {t.data(), 150, nullptr, h, 0, kInf, KernelNormal, BoundaryLog};
    ASSERT_EQ(methodJobPlan(&job, &q, true, allocate, &memory, nullptr, nullptr), MethodReady);
    for (double x : {0.01, 0.3, 1.0, 2.5, 7.0}) {
        // With y = log x the density on the line has to be divided by x, the derivative of the
        // map. At x = 0.01 that multiplies g by 100, so the tolerance is relative to g / x,
        // whereas F needs no such factor and gets an absolute one.
        const double g = kernelEstPDF(std::log(x), y.data(), 150, h, gaussPdf);
        EXPECT_NEAR(methodDensity(&job, x), g / x, 1e-14 * g / x) << x;
        EXPECT_NEAR(methodDistribution(&job, x), kernelEstCDF(std::log(x), y.data(), 150, h, gaussCdf), 1e-15) << x;
    }
    // The formula would divide by zero at the bound and take the log of a negative number below
    // it. The results are therefore required to be exact zeros.
    EXPECT_EQ(methodDensity(&job, 0), 0.0);
    EXPECT_EQ(methodDistribution(&job, 0), 0.0);
    EXPECT_EQ(methodDensity(&job, -1), 0.0);
}

namespace {

// The context that lineRefCdf receives through its void pointer. It only borrows y and w, and a
// null w stands for equal weights.
struct LineRef {
    const std::vector<double>* y;
    const double* w;
    double wsum;
    double h;
};

// kernelEstCDF with gaussCdf, the straightforward sum, as the line's F.
double lineRefCdf(double y, const void* ctx)
{
    const LineRef* r = static_cast<const LineRef*>(ctx);
    const SampleWeights wt = {r->w, r->wsum, 0};
    return kernelEstCDF(y, r->y->data(), static_cast<uint32_t>(r->y->size()), r->h, gaussCdf, &wt);
}

// Gives methodDistribution the signature that leastReaching expects. The cast is legal because the
// caller's job is not itself const. The reference searched this way is the job's own F, which the
// test compares with reflectionRef for the normal kernel.
double pathRefCdf(double x, const void* ctx)
{
    return methodDistribution(const_cast<MethodJob*>(static_cast<const MethodJob*>(ctx)), x);
}

// The reflection's F term by term from its formula, every C by gaussCdf.
double reflectionRef(double x, const std::vector<double>& d, const std::vector<double>& w, double wsum, double h,
                     double lb, double ub)
{
    if (x <= lb)
        return 0;
    // Above a finite upper bound F stays at its value there, so x = 30 on [0 12] is computed as x
    // = 12.
    const double at = x < ub ? x : ub;
    double s = 0;
    for (size_t i = 0; i < d.size(); ++i) {
        const double X = d[i];
        double t = gaussCdf((at - X) / h) - gaussCdf((lb - X) / h);
        // The image of X in the lower bound sits at 2 * lb - X. Its share between lb and x is the
        // difference of two kernel integrals: with lb = 0 and X = 0.1, the image is at -0.1 and
        // the arguments are (x + 0.1) / h and 0.1 / h.
        if (lb > -kInf)
            t = t + (gaussCdf((at + X - 2 * lb) / h) - gaussCdf((X - lb) / h));
        // The image in the upper bound is at 2 * ub - X. The symmetry of the kernel turns C(-a)
        // into 1 - C(a), which is why the term at lb comes first and the term at x is subtracted.
        if (ub < kInf)
            t = t + (gaussCdf((2 * ub - lb - X) / h) - gaussCdf((2 * ub - at - X) / h));
        // The result is compared bit for bit, so the grouping and order of these additions are
        // part of the reference. Rearranging them can change the last digit.
        s = (w.empty() ? 1 : w[i]) * t + s;
    }
    return s / wsum;
}

} // namespace

// The quantiles of the line, the log transform and the reflection come from
// a search that takes fewer steps than the bisection: each must be the
// bisection's double over the straightforward F, and the F's themselves
// (which skip the erf of terms beyond kCdfReach bandwidths) the
// straightforward sums, bit for bit, far from the sample as near it.
TEST(KdeMethods, FastQuantilesAreTheBisectionsDoubles)
{
    const std::vector<double> t = randomSample(800, 17, [](double u) { return -std::log(u); });
    std::vector<double> w(t.size());
    double wsum = 0;
    for (size_t i = 0; i < w.size(); ++i) {
        // The weights run from 0.25 to 3.25 in steps of 0.5. They and their partial sums are exact
        // doubles, so wsum is 1397.5 in whatever order it is added.
        w[i] = 0.25 + (i % 7) * 0.5;
        wsum = w[i] + wsum;
    }
    struct Row {
        const char* what;
        double lb, ub;
        BoundaryMethod method;
        KernelKind kind;
    } rows[] = {
        {"the line, normal", -kInf, kInf, BoundaryLinear, KernelNormal},
        {"the line, triangle", -kInf, kInf, BoundaryLinear, KernelTriangle},
        {"the line, box", -kInf, kInf, BoundaryLinear, KernelBox},
        {"[0 inf], log", 0, kInf, BoundaryLog, KernelNormal},
        {"[-inf 12], log", -kInf, 12, BoundaryLog, KernelNormal},
        {"[0 12], log", 0, 12, BoundaryLog, KernelNormal},
        {"[0 12], log, epanechnikov", 0, 12, BoundaryLog, KernelEpanechnikov},
        {"[0 inf], reflection", 0, kInf, BoundaryReflection, KernelNormal},
        {"[0 12], reflection", 0, 12, BoundaryReflection, KernelNormal},
        {"[0 12], reflection, triangle", 0, 12, BoundaryReflection, KernelTriangle},
    };
    for (const Row& r : rows)
        for (bool weighted : {false, true}) {
            Memory memory;
            MethodJob job;
            // A narrow bandwidth puts much of the sample far outside a kernel's reach: from x = 9,
            // a value at 1 is about 114 bandwidths away. That brings in the terms whose erf is
            // skipped.
            const double h = 0.07;
            const MethodRequest q = {t.data(), 800, weighted ? w.data() : nullptr, h, r.lb, r.ub, r.kind, r.method};
            ASSERT_EQ(methodJobPlan(&job, &q, true, allocate, &memory, nullptr, nullptr), MethodReady) << r.what;
            const double mass = methodMass(&job);
            const std::vector<double> none;
            const std::vector<double>& wv = weighted ? w : none;
            const double W = weighted ? wsum : 800;
            if (r.method == BoundaryReflection && r.kind == KernelNormal) {
                for (double x : {-1.0, 0.0, 1e-9, 0.01, 0.3, 1.0, 4.0, 9.0, 11.99, 12.0, 30.0})
                    EXPECT_EQ(methodDistribution(&job, x), reflectionRef(x, t, wv, W, h, r.lb, r.ub))
                        << r.what << " at " << x;
            }
            // The line's values: the sample's, or their transform.
            std::vector<double> y(t);
            if (r.method == BoundaryLog) {
                const LogTransform tr = {r.lb, r.ub};
                for (double& v : y)
                    v = logForward(&tr, v);
            }
            const LineRef line = {&y, weighted ? w.data() : nullptr, wsum, h};
            if (r.method == BoundaryLog && r.kind == KernelNormal) {
                // A transform that decreases reverses the order of the points, so what lies below
                // x is what lies above its image, and F is 1 minus the line's F.
                for (double x : {1e-12, 0.001, 0.3, 1.0, 4.0, 9.0, 11.99})
                    EXPECT_EQ(methodDistribution(&job, x), logIncreasing(&job.transform)
                                                               ? lineRefCdf(logForward(&job.transform, x), &line)
                                                               : 1 - lineRefCdf(logForward(&job.transform, x), &line))
                        << r.what << " at " << x;
            }
            for (int k = 1; k < 120; ++k) {
                // The ends are replaced by 1e-6 and 1 - 1e-6 to reach into the tails. The rest are
                // even steps, with k = 60 giving 0.5.
                const double p = k == 1 ? 1e-6 : (k == 119 ? 1 - 1e-6 : k / 120.0);
                double ref;
                if (r.method == BoundaryReflection) {
                    ref = leastReaching(pathRefCdf, &job, job.lineLo, job.lineHi, p * mass);
                } else {
                    const bool up = r.method != BoundaryLog || logIncreasing(&job.transform);
                    // For a decreasing transform the p-quantile of x is the (1 - p)-quantile on
                    // the line, so p = 0.1 is looked up as 0.9 there.
                    const double pp = up ? p : 1 - p;
                    double yq;
                    // Where F at the top of the bracket falls short of pp, the reference is the
                    // bracket's end itself and no search is made. The negated comparison sends a
                    // NaN the same way.
                    if (r.kind == KernelNormal)
                        yq = !(lineRefCdf(job.lineHi, &line) >= pp)
                                 ? job.lineHi
                                 : leastReaching(lineRefCdf, &line, job.lineLo, job.lineHi, pp);
                    else
                        yq = leastReaching(
                            [](double v, const void* c) {
                                // The other kernels are summed over the job's own sorted values
                                // and kernel, so for them the bisection runs over the same
                                // windowed sum that the job holds.
                                const MethodJob* j = static_cast<const MethodJob*>(c);
                                return windowEstCDF(v, &j->sorted, j->wt.sum, j->request.h, &j->kernel);
                            },
                            &job, job.lineLo, job.lineHi, pp);
                    ref = r.method == BoundaryLog ? logInverse(&job.transform, yq) : yq;
                }
                const double fast = methodQuantile(&job, p, mass);
                // The equality below counts -0.0 and 0.0 as the same, so the sign bit is compared
                // separately. A NaN on either side fails that equality.
                ASSERT_EQ(std::signbit(fast), std::signbit(ref)) << r.what << ", p " << p;
                ASSERT_EQ(fast, ref) << r.what << (weighted ? ", weighted" : "") << ", p " << p;
            }
        }
}

TEST(LeastReachingFast, GivesTheBisectionsDoubleForSmoothStepAndFlatFunctions)
{
    struct Case {
        const char* what;
        ValueFn F;
        double lo, hi;
        // Targets include the values at both ends, such as -8 and 27 for the cube on [-2, 3], and
        // values between two steps: for the steps, 0.1 is first reached at 0.25. For the cube,
        // target 0 has a tiny negative answer, because the cubes of such numbers underflow to
        // zero.
        std::vector<double> targets;
    } cases[] = {
        {"cube", [](double x, const void*) { return x * x * x; }, -2, 3, {-8, -7.9, -1e-300, 0, 1e-300, 2, 26.9, 27}},
        {"cube, wide", [](double x, const void*) { return x * x * x; }, -1e100, 1e100, {-5, 0, 1e-30, 3}},
        {"steps", [](double x, const void*) { return std::floor(x * 4) / 4; }, -3, 5, {-2.9, -0.25, 0, 0.1, 4.75}},
        {"exp", [](double x, const void*) { return std::exp(x); }, -700, 700, {1e-300, 1e-5, 1, 2.5, 1e300}},
        {"flat then steep",
         [](double x, const void*) { return x < 1 ? 0 : std::pow(x - 1, 9); },
         -1,
         3,
         {1e-200, 1e-20, 0.5, 511}},
    };
    for (const Case& c : cases)
        for (double target : c.targets) {
            const double ref = leastReaching(c.F, nullptr, c.lo, c.hi, target);
            const double fast = leastReachingFast(c.F, nullptr, c.lo, c.hi, target);
            EXPECT_EQ(std::signbit(fast), std::signbit(ref)) << c.what << " " << target;
            EXPECT_TRUE(fast == ref || (std::isnan(fast) && std::isnan(ref))) << c.what << " " << target;
            // Guesses near the answer, beside it, beyond the range, one-sided
            // and none change nothing but the steps.
            const double at = std::isnan(ref) ? 0.5 : ref;
            // These are offsets from the reference answer, so {at + 0.1, at + 0.2} lies wholly
            // above it and {at - 0.2, at - 0.1} wholly below. A NaN marks a side without a guess.
            const double guesses[][2] = {
                {at - 1e-3, at + 1e-3}, {at + 0.1, at + 0.2}, {at - 0.2, at - 0.1}, {c.lo - 1, c.hi + 1}, {at, at},
                {kNaN, at + 1e-9},      {at - 1e-9, kNaN},    {kNaN, kNaN}};
            for (const auto& g : guesses) {
                const double near = leastReachingNear(c.F, nullptr, c.lo, c.hi, target, g[0], g[1]);
                EXPECT_EQ(std::signbit(near), std::signbit(ref)) << c.what << " " << target << " near " << g[0];
                EXPECT_TRUE(near == ref || (std::isnan(near) && std::isnan(ref)))
                    << c.what << " " << target << " near " << g[0] << ", " << g[1];
            }
        }
    // A single jump from 0 to 1 at a chosen point gives the search no slope to use. For a jump at
    // 0 the answer is -0.0, since -0.0 >= 0.0 holds and -0.0 is ordered before 0.0; the sign bit
    // check below tells the two apart.
    for (double at : {0.0, -1e-300, 1e-300, 0.1, -7.5, 1e200}) {
        const double got = leastReachingFast(
            [](double x, const void* a) { return x >= *static_cast<const double*>(a) ? 1.0 : 0.0; }, &at, -1e300, 1e300,
            0.5);
        EXPECT_EQ(got, at == 0 ? -0.0 : at) << at;
        EXPECT_EQ(std::signbit(got), at == 0 || at < 0) << at;
    }
    const ValueFn cube = [](double x, const void*) { return x * x * x; };
    // On [1, 2] the cube runs from 1 to 8. A target of 9 is not reached and gives NaN, as does a
    // NaN target, while 0.5 is already met at the lower end, which is then the answer.
    EXPECT_TRUE(std::isnan(leastReachingFast(cube, nullptr, 1, 2, 9)));
    EXPECT_TRUE(std::isnan(leastReachingFast(cube, nullptr, 1, 2, kNaN)));
    EXPECT_EQ(leastReachingFast(cube, nullptr, 1, 2, 0.5), 1.0);
}
