// Every fast path against the straightforward evaluation, bit for bit, over
// the awkward inputs: zero, negative, tiny, huge and non-finite bandwidths;
// NaN and infinite samples and points; points far away, on samples, at the
// reach of the kernels and at the bounds; open and equal bounds; samples of
// one element and of none.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common.h"
#include "counting.h"
#include "estimation/bound_pdf.h"
#include "estimation/kernel_est.h"
#include "quadrature/adapt.h"

namespace {

struct Sample {
    const char* what;
    std::vector<double> d;
};

std::vector<Sample> samples()
{
    std::vector<double> withNaN = normalSample(40, 0, 1);
    withNaN[7] = kNaN;
    std::vector<double> withInf = normalSample(40, 0, 1);
    withInf[3] = kInf;
    withInf[9] = -kInf;
    return {{"empty", {}},
            {"one element", {1.5}},
            {"normal, 300", normalSample(300, 0, 1)},
            {"ties and a far outlier", {0.25, 0.25, 0.25, 1, 1e6}},
            {"with a NaN", withNaN},
            {"with infinities", withInf}};
}

const double kBandwidths[] = {0, -0.0, -0.3, 5e-324, 1e-300, 0.3, 1e300, kInf, kNaN};

// Points that stress the shortcuts: a grid, far points, non-finite points,
// every sample, and points at and one ulp around each kernel's reach of a
// sample.
std::vector<double> points(const std::vector<double>& d, double h)
{
    std::vector<double> p = grid(-5, 5, 0.37);
    for (double v : {0.0, -0.0, 1e6, -1e6, 1e300, kInf, -kInf, kNaN})
        p.push_back(v);
    for (size_t i = 0; i < d.size() && i < 5; ++i) {
        p.push_back(d[i]);
        for (double reach : {kPdfReach, kCdfReach})
            for (double side : {-1.0, 1.0}) {
                const double at = d[i] + side * reach * std::fabs(h);
                p.push_back(at);
                p.push_back(std::nextafter(at, kInf));
                p.push_back(std::nextafter(at, -kInf));
            }
    }
    return p;
}

double triangle(double u) { return std::fabs(u) < 1 ? 1 - std::fabs(u) : 0; }

// The same bits, or both NaN: where two NaNs meet in an addition, which one
// comes out (its sign and payload) is the compiler's choice of operand
// order, in the straightforward code as much as in the fast one.
bool same(double a, double b) { return sameBits(a, b) || (std::isnan(a) && std::isnan(b)); }

} // namespace

TEST(FastPaths, PlainEstimatesAreBitIdenticalToThePointByPointSums)
{
    for (const Sample& s : samples())
        for (double h : kBandwidths) {
            const std::vector<double> x = points(s.d, h);
            const uint32_t n = static_cast<uint32_t>(s.d.size());
            const uint32_t m = static_cast<uint32_t>(x.size());
            struct Path {
                const char* name;
                void (*fast)(const double*, double*, uint32_t, const double*, uint32_t, double, KernelFn);
                double (*slow)(double, const double*, uint32_t, double, KernelFn);
                KernelFn kernel;
            } paths[] = {{"density", kernelEstPDFs, kernelEstPDF, gaussPdf},
                         {"distribution", kernelEstCDFs, kernelEstCDF, gaussCdf},
                         {"density, another kernel", kernelEstPDFs, kernelEstPDF, triangle}};
            for (const Path& p : paths) {
                std::vector<double> fast(m);
                p.fast(x.data(), fast.data(), m, s.d.data(), n, h, p.kernel);
                for (uint32_t j = 0; j < m; ++j) {
                    const double slow = p.slow(x[j], s.d.data(), n, h, p.kernel);
                    EXPECT_TRUE(same(fast[j], slow)) << p.name << ", " << s.what << ", h = " << h << ", x = " << x[j]
                                                     << ": " << fast[j] << " vs " << slow;
                }
            }
        }
}

TEST(FastPaths, CorrectedDensityInBatchesIsBitIdenticalToThePointByPointForm)
{
    const double bounds[][2] = {{-1, 1}, {0, 1e20}, {-1e20, 0.5}, {1, 1}, {-2, 3}, {-0.01, 0.01}};
    for (const Sample& s : samples())
        for (double h : kBandwidths)
            for (const auto& b : bounds) {
                const KernelEstParam p = gaussParam(s.d, h, b[0], b[1]);
                const bool known = kernelEstBoundSupport(&p).known;
                std::vector<double> x = points(s.d, h);
                x.push_back(b[0]);
                x.push_back(b[1]);
                x.push_back(std::nextafter(b[0], -kInf));
                x.push_back(std::nextafter(b[1], kInf));
                for (size_t j0 = 0; j0 < x.size(); j0 += kBoundBatch) {
                    const int count = static_cast<int>(std::min<size_t>(kBoundBatch, x.size() - j0));
                    double y[kBoundBatch];
                    kernelEstBoundPDFs(x.data() + j0, y, count, &p, known);
                    for (int k = 0; k < count; ++k) {
                        const double slow = kernelEstBoundPDF(x[j0 + k], (void*)&p);
                        EXPECT_TRUE(same(y[k], slow)) << s.what << ", h = " << h << ", [" << b[0] << ", " << b[1]
                                                      << "], x = " << x[j0 + k] << ": " << y[k] << " vs " << slow;
                    }
                }
            }
}

namespace {

struct Counting {
    const KernelEstParam* p;
    bool skipFar;
    int calls;
};

double oneAtATime(double x, void* data)
{
    Counting* c = static_cast<Counting*>(data);
    ++c->calls;
    return kernelEstBoundPDF(x, (void*)c->p);
}

void inBatches(const double* x, double* y, int count, void* data)
{
    Counting* c = static_cast<Counting*>(data);
    c->calls += count;
    kernelEstBoundPDFs(x, y, count, c->p, c->skipFar);
}

} // namespace

TEST(FastPaths, BatchIntegrationTakesTheSameStepsToTheSameBitsAndFlags)
{
    struct Row {
        const char* what;
        std::vector<double> d;
        double h, lb, ub, a, b;
    } rows[] = {
        {"uniform, in bounds", uniformSample(500, 0.5, 2.5), 0.05, 0.5, 2.5, 0.5, 1.7},
        {"undersmoothed normal", normalSample(200, 0, 1), 1e-3, -10, 10, -2, 2},
        {"far lower bound", normalSample(100, 2, 0.5), 0.1, -1e20, 4, -1e20, 3},
        {"NaN sample: gives up at once", {1, kNaN, 2}, 0.3, 0, 3, 0, 1.5},
        {"h = 0", {1, 1.5, 2}, 0, 0, 3, 0, 1.7},
        {"a reversed interval", uniformSample(50, 0, 1), 0.1, 0, 1, 0.9, 0.1},
    };
    for (const Row& r : rows) {
        const KernelEstParam p = gaussParam(r.d, r.h, r.lb, r.ub);
        Counting one = {&p, false, 0};
        Counting batch = {&p, kernelEstBoundSupport(&p).known, 0};
        Adapt a(1e-4), b(1e-4);
        const double v1 = a.integrate_lobatto(oneAtATime, r.a, r.b, &one);
        const double v2 = b.integrate_lobatto_batch(inBatches, r.a, r.b, &batch);
        EXPECT_TRUE(same(v1, v2)) << r.what << ": " << v1 << " vs " << v2;
        EXPECT_EQ(one.calls, batch.calls) << r.what;
        EXPECT_EQ(a.toleranceMissed, b.toleranceMissed) << r.what;
        EXPECT_EQ(a.withinTolerance, b.withinTolerance) << r.what;
        EXPECT_TRUE(sameBits(a.effTol, b.effTol)) << r.what;
    }
}

TEST(FastPaths, TheKernelsAreExactBeyondTheirReach)
{
    // The thresholds the shortcuts rely on, with their margins. (The kernels
    // themselves round to 0 or 1 a little earlier than exp and erf: the
    // division by sqrt(2*pi), and the + 1, take the last subnormal and the
    // last ulp below 1.)
    EXPECT_GT(gaussPdf(38.5), 0);
    for (double u : {38.61, 39.0, std::nextafter(kPdfReach, 0.0), kPdfReach, 1e10, 1e300}) {
        EXPECT_TRUE(sameBits(gaussPdf(u), +0.0)) << u;
        EXPECT_TRUE(sameBits(gaussPdf(-u), +0.0)) << -u;
    }
    EXPECT_LT(gaussCdf(8.2), 1);
    EXPECT_GT(gaussCdf(-8.37), 0);
    for (double u : {8.38, std::nextafter(kCdfReach, 0.0), kCdfReach, 1e10, 1e300}) {
        EXPECT_EQ(gaussCdf(u), 1) << u;
        EXPECT_TRUE(sameBits(gaussCdf(-u), +0.0)) << -u;
    }
}
