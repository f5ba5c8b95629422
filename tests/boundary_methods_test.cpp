// The reflection estimate and the log transform against their formulas, and
// the bisection that inverts a distribution function.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common.h"
#include "estimation/log_transform.h"
#include "estimation/monotone_inverse.h"
#include "estimation/reflection.h"
#include "quadrature/adapt.h"

namespace {

ReflectionParam reflectionOf(const std::vector<double>& d, const std::vector<double>& w, double h, double lb, double ub,
                             KernelKind kind)
{
    double sum = 0;
    for (double v : w)
        sum += v;
    return ReflectionParam{d.data(),
                           static_cast<uint32_t>(d.size()),
                           SampleWeights{w.empty() ? nullptr : w.data(), w.empty() ? d.size() : sum, 0},
                           h,
                           lb,
                           ub,
                           kernelOf(kind),
                           nullptr};
}

double pdfIntegrand(double x, void* p) { return reflectionPDF(x, static_cast<ReflectionParam*>(p)); }

} // namespace

TEST(Reflection, DensityIsTheSumWithMirrorImagesAndFIsItsIntegral)
{
    const std::vector<double> d = {0.05, 0.3, 0.31, 0.9, 1.4, 1.95, 0.6};
    const std::vector<double> w = {1, 2, 0.5, 0, 1, 3, 1};
    struct Row {
        const char* what;
        double lb, ub;
        std::vector<double> w;
        KernelKind kind;
    } rows[] = {
        {"[0 2], normal", 0, 2, {}, KernelNormal},
        {"[0 inf], normal, weighted", 0, kInf, w, KernelNormal},
        {"[-inf 2], epanechnikov", -kInf, 2, {}, KernelEpanechnikov},
        {"[0 2], triangle, weighted", 0, 2, w, KernelTriangle},
        {"[0 2], box", 0, 2, {}, KernelBox},
    };
    const double h = 0.25;
    for (const Row& r : rows) {
        ReflectionParam p = reflectionOf(d, r.w, h, r.lb, r.ub, r.kind);
        double W = 0;
        for (size_t i = 0; i < d.size(); ++i)
            W += r.w.empty() ? 1 : r.w[i];
        for (double x = -0.5; x <= 2.5; x += 0.0625) {
            // The formula, the mirror at each finite end.
            double s = 0;
            for (size_t i = 0; i < d.size(); ++i) {
                double k = p.kernel.pdf((x - d[i]) / h);
                if (r.lb > -kInf)
                    k += p.kernel.pdf((x + d[i] - 2 * r.lb) / h);
                if (r.ub < kInf)
                    k += p.kernel.pdf((2 * r.ub - x - d[i]) / h);
                s += (r.w.empty() ? 1 : r.w[i]) * k;
            }
            const double expected = x < r.lb || x > r.ub ? 0 : s / (W * h);
            EXPECT_NEAR(reflectionPDF(x, &p), expected, 1e-14) << r.what << " at " << x;
            // F against the density integrated by the adaptive rule, the
            // kernel's kinks at the pieces of a fine grid.
            const double from = r.lb > -kInf ? r.lb : -1.5;
            if (x <= from)
                continue;
            Adapt a(1e-13);
            double F = 0;
            for (double c = from; c < x; c += 0.03125)
                F += a.integrate_lobatto(pdfIntegrand, c, std::fmin(c + 0.03125, x), &p);
            const double at = std::fmin(x, r.ub);
            EXPECT_NEAR(reflectionCDF(x, &p), x > r.ub ? reflectionCDF(r.ub, &p) : F, 1e-9) << r.what << " at " << at;
        }
        EXPECT_EQ(reflectionCDF(r.lb, &p), 0.0) << r.what;
        EXPECT_TRUE(std::isnan(reflectionPDF(kNaN, &p)) && std::isnan(reflectionCDF(kNaN, &p))) << r.what;
    }
}

TEST(Reflection, OneFiniteEndKeepsTheMassAndAFlatStart)
{
    const std::vector<double> d = normalSample(200, 1, 0.6);
    std::vector<double> positive;
    for (double v : d)
        positive.push_back(std::fabs(v));
    ReflectionParam p = reflectionOf(positive, {}, 0.2, 0, kInf, KernelNormal);
    EXPECT_NEAR(reflectionCDF(1e3, &p), 1, 1e-15);
    // The mirror makes the density's slope zero at the end.
    const double f0 = reflectionPDF(0, &p), f1 = reflectionPDF(1e-4, &p);
    EXPECT_NEAR((f1 - f0) / 1e-4, 0, 1e-3);
}

TEST(LogTransform, MapsInvertsAndScales)
{
    const LogTransform sides[] = {{0, kInf}, {-kInf, 3}, {-1, 3}, {2, 2.5}};
    for (const LogTransform& t : sides) {
        const double lo = t.lb > -kInf ? t.lb : -10, hi = t.ub < kInf ? t.ub : 10;
        for (int k = 1; k < 20; ++k) {
            const double x = lo + (hi - lo) * k / 20;
            const double y = logForward(&t, x);
            EXPECT_NEAR(logInverse(&t, y), x, 4e-16 * std::fabs(hi - lo) + 4e-16 * std::fabs(x))
                << t.lb << " " << t.ub << " at " << x;
            // |dy/dx| against a central difference of the map.
            const double e = 1e-6 * (hi - lo);
            const double slope = (logForward(&t, x + e) - logForward(&t, x - e)) / (2 * e);
            EXPECT_NEAR(logJacobian(&t, x), std::fabs(slope), 1e-6 * std::fabs(slope)) << t.lb << " " << t.ub;
            EXPECT_EQ(logIncreasing(&t), slope > 0);
        }
        EXPECT_TRUE(std::isnan(logForward(&t, lo - 1)) || t.lb == -kInf);
    }
    const LogTransform both = {-1, 3};
    EXPECT_EQ(logForward(&both, -1), -kInf);
    EXPECT_EQ(logForward(&both, 3), kInf);
    EXPECT_EQ(logInverse(&both, -800), -1.0);
    EXPECT_EQ(logInverse(&both, 800), 3.0);
}

// The two-sided Jacobian 1/(x - lb) + 1/(ub - x), at every scale of the
// support and on one as wide as the doubles: its two distances' product
// once overflowed to 0 on [0 realmax] and at scale 1e160, and underflowed
// to an infinite density at 1e-300 (and lost digits in the subnormals at
// 1e-160).
TEST(LogTransform, TheTwoSidedJacobianAtEveryScale)
{
    const double points[] = {0.5, 1, 2, 3, 7, 9.5};
    for (double s : {1e-300, 1e-160, 1e-20, 1.0, 1e20, 1e160, 1e300}) {
        const LogTransform t = {0, 10 * s};
        for (double x : points) {
            const double want = 1 / x + 1 / (10 - x); // at scale 1, divided by s below
            EXPECT_NEAR(logJacobian(&t, x * s) * s / want, 1, 1e-14) << "scale " << s << " at " << x;
        }
    }
    const LogTransform wide = {0, 1.7976931348623157e308};
    for (double x : points)
        EXPECT_NEAR(logJacobian(&wide, x) * x, 1, 1e-15) << x;
}

namespace {
double cube(double x, const void*) { return x * x * x; }
double step(double x, const void* at) { return x >= *static_cast<const double*>(at) ? 1 : 0; }
} // namespace

TEST(LeastReaching, FindsTheFirstDoubleThatReachesTheTarget)
{
    const double root = leastReaching(cube, nullptr, -2, 3, 2);
    EXPECT_GE(root * root * root, 2);
    const double below = std::nextafter(root, -kInf);
    EXPECT_LT(below * below * below, 2);
    for (double at : {0.0, -1e-300, 1e-300, 0.1, -7.5, 1e200}) {
        EXPECT_EQ(leastReaching(step, &at, -1e300, 1e300, 0.5), at == 0 ? -0.0 : at) << at;
    }
    EXPECT_EQ(leastReaching(cube, nullptr, 1, 2, 0.5), 1.0);        // reached at lo
    EXPECT_TRUE(std::isnan(leastReaching(cube, nullptr, 1, 2, 9))); // never reached
    EXPECT_TRUE(std::isnan(leastReaching(cube, nullptr, 1, 2, kNaN)));
}
