// Every fast path against the straightforward evaluation, bit for bit, over
// the awkward inputs: zero, negative, tiny, huge and non-finite bandwidths;
// NaN and infinite samples and points; points far away, on samples, at the
// reach of the kernels, where the sums are subnormal, and at the bounds;
// open and equal bounds; samples of one element and of none, and samples
// large enough that the terms too small to change a sum are left out, in
// shuffled and in sorted order; weighted, with weights small, large, zero
// and one far above the rest.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "common.h"
#include "counting.h"
#include "estimation/bound_pdf.h"
#include "estimation/kernel_est.h"
#include "estimation/negligible.h"
#include "estimation/weights.h"
#include "job.h"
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
    std::vector<double> sorted = normalSample(1500, 0, 1);
    std::sort(sorted.begin(), sorted.end());
    std::vector<double> large = normalSample(2000, 0, 1);
    large[1200] = kNaN; // late, when the cuts have shrunk
    return {{"empty", {}},
            {"one element", {1.5}},
            {"normal, 300", normalSample(300, 0, 1)},
            {"ties and a far outlier", {0.25, 0.25, 0.25, 1, 1e6}},
            {"with a NaN", withNaN},
            {"with infinities", withInf},
            {"normal, 1500, sorted", sorted},
            {"normal, 2000, a NaN late", large}};
}

const double kBandwidths[] = {0, -0.0, -0.3, 5e-324, 1e-300, 0.3, 1e300, kInf, kNaN};

// Points that stress the shortcuts: a grid, far points, non-finite points,
// the first samples, points at and one ulp around each kernel's reach of a
// sample, and points beyond the outermost samples by 36 to 38.6 bandwidths,
// where the density's sum is small or subnormal.
std::vector<double> points(const std::vector<double>& d, double h)
{
    std::vector<double> p = grid(-5, 5, 0.37);
    for (double v : {0.0, -0.0, 1e6, -1e6, 1e300, kInf, -kInf, kNaN})
        p.push_back(v);
    double lo = kInf, hi = -kInf;
    for (double v : d)
        if (std::isfinite(v)) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
    if (lo <= hi)
        for (double k : {36.0, 37.5, 38.3, 38.6}) {
            p.push_back(lo - k * std::fabs(h));
            p.push_back(hi + k * std::fabs(h));
        }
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

// Weights for a sample of n values, each pattern times its scale: in [0, 3)
// from a fixed generator with every fifth weight 0; or all 1e-6 but one of
// 1e6. Scales within [kWeightLow, kWeightHigh], where the loops take the
// weights as given.
struct Weights {
    const char* what;
    std::vector<double> w;
};

std::vector<Weights> weightSets(size_t n)
{
    std::vector<Weights> sets;
    for (double scale : {1.0, 0x1p250, 0x1p-280}) {
        std::vector<double> w(n);
        uint64_t state = 12345;
        for (size_t i = 0; i < n; ++i) {
            state = state * 6364136223846793005ULL + 1442695040888963407ULL;
            w[i] = i % 5 == 2 ? 0 : scale * 3 * static_cast<double>(state >> 11) * 0x1p-53;
        }
        sets.push_back({scale == 1  ? "random weights"
                        : scale > 1 ? "random weights, 2^250"
                                    : "random weights, 2^-280",
                        w});
    }
    std::vector<double> dominant(n, 1e-6);
    if (n > 0)
        dominant[n / 2] = 1e6;
    sets.push_back({"one weight far above the rest", dominant});
    return sets;
}

} // namespace

TEST(FastPaths, PlainEstimatesAreBitIdenticalToThePointByPointSums)
{
    // Unweighted (no weights at all), then with each set of weights.
    for (const Sample& s : samples()) {
        const std::vector<Weights> sets = weightSets(s.d.size());
        for (size_t weighted = 0; weighted <= sets.size(); ++weighted)
            for (double h : kBandwidths) {
                const std::vector<double> x = points(s.d, h);
                const uint32_t n = static_cast<uint32_t>(s.d.size());
                const uint32_t m = static_cast<uint32_t>(x.size());
                const char* what = weighted > 0 ? sets[weighted - 1].what : "unweighted";
                const SampleWeights wt = sampleWeights(n > 0 && weighted > 0 ? sets[weighted - 1].w.data() : nullptr, n,
                                                       1);
                const SampleWeights* w = weighted > 0 ? &wt : nullptr;
                struct Path {
                    const char* name;
                    void (*fast)(const double*, double*, uint32_t, const double*, uint32_t, double, KernelFn,
                                 const SampleWeights*);
                    double (*slow)(double, const double*, uint32_t, double, KernelFn, const SampleWeights*);
                    KernelFn kernel;
                } paths[] = {{"density", kernelEstPDFs, kernelEstPDF, gaussPdf},
                             {"distribution", kernelEstCDFs, kernelEstCDF, gaussCdf},
                             {"upper tail", kernelEstCDFs, kernelEstCDF, gaussUpper},
                             {"lower tail", kernelEstCDFs, kernelEstCDF, gaussLower},
                             {"density, another kernel", kernelEstPDFs, kernelEstPDF, triangle}};
                for (const Path& p : paths) {
                    std::vector<double> fast(m);
                    p.fast(x.data(), fast.data(), m, s.d.data(), n, h, p.kernel, w);
                    for (uint32_t j = 0; j < m; ++j) {
                        const double slow = p.slow(x[j], s.d.data(), n, h, p.kernel, w);
                        EXPECT_TRUE(same(fast[j], slow)) << p.name << ", " << s.what << ", " << what << ", h = " << h
                                                         << ", x = " << x[j] << ": " << fast[j] << " vs " << slow;
                    }
                }
            }
    }
}

TEST(FastPaths, CorrectedDensityInBatchesIsBitIdenticalToThePointByPointForm)
{
    // Unweighted, then with each set of weights.
    // Open sides and bounds too wide to subtract among them, with points
    // whose distances to the sample overflow in bandwidths.
    const double bounds[][2] = {{-1, 1},       {0, 1e20}, {-1e20, 0.5}, {1, 1},           {-2, 3},
                                {-0.01, 0.01}, {0, kInf}, {-kInf, 0.5}, {-1e308, 1.7e308}};
    for (const Sample& s : samples()) {
        const std::vector<Weights> sets = weightSets(s.d.size());
        for (double h : kBandwidths)
            for (const auto& b : bounds)
                for (size_t weighted = 0; weighted <= sets.size(); ++weighted) {
                    KernelEstParam p = gaussParam(s.d, h, b[0], b[1]);
                    const char* what = "unweighted";
                    if (weighted > 0 && !s.d.empty()) {
                        p.wt = sampleWeights(sets[weighted - 1].w.data(), p.nData, 1);
                        what = sets[weighted - 1].what;
                    }
                    const KernelEstSupport support = kernelEstBoundSupport(&p);
                    std::vector<double> x = points(s.d, h);
                    x.push_back(b[0]);
                    x.push_back(b[1]);
                    x.push_back(std::nextafter(b[0], -kInf));
                    x.push_back(std::nextafter(b[1], kInf));
                    x.push_back(1e300);
                    x.push_back(-DBL_MAX);
                    for (size_t j0 = 0; j0 < x.size(); j0 += kBoundBatch) {
                        const int count = static_cast<int>(std::min<size_t>(kBoundBatch, x.size() - j0));
                        double y[kBoundBatch];
                        kernelEstBoundPDFs(x.data() + j0, y, count, &p, &support);
                        for (int k = 0; k < count; ++k) {
                            const double slow = kernelEstBoundPDF(x[j0 + k], (void*)&p);
                            EXPECT_TRUE(same(y[k], slow))
                                << s.what << ", " << what << ", h = " << h << ", [" << b[0] << ", " << b[1]
                                << "], x = " << x[j0 + k] << ": " << y[k] << " vs " << slow;
                        }
                    }
                }
    }
}

namespace {

// One term of the corrected density at x, as kernelEstBoundPDF forms it.
double boundTerm(double x, double X, const KernelEstParam& p)
{
    const double lo = (p.lb - x) / p.h, hi = (p.ub - x) / p.h;
    const double A2 = p.a2(lo, hi), A1 = p.a1(-hi, -lo), A0 = p.a0(lo, hi);
    const double u = (x - X) / p.h;
    return ((A2 - A1 * u) * p.kernel(u)) / (A0 * A2 - A1 * A1);
}

} // namespace

TEST(FastPaths, CorrectedDensityWhoseSumFallsThroughEveryBinadeIsBitIdentical)
{
    // At the lower bound 0 of [0, 10] with h = 1, a term is positive for a
    // sample within 1.25 bandwidths above the point and negative beyond it.
    // Fifty samples at 0.05 raise the sum to about 105, samples at 1.9 bring
    // it down to 0.18; then each further sample is chosen (by bisection, with
    // the terms as the straightforward loop forms them) to take half the sum
    // off, so that it falls through every binade to about 1e-16, and after
    // each one samples from 8.8 to 10.4 bandwidths away add terms from -1e-16
    // to -1e-23: negligible beside a larger sum, not beside the smaller sums
    // on the way down. A cut that did not grow again in time as the sum falls
    // would lose them.
    const double x = 0;
    std::vector<double> d(50, 0.05);
    KernelEstParam p = gaussParam(d, 1, 0, 10);
    double s = 0;
    for (double X : d)
        s = boundTerm(x, X, p) + s;
    while (s > 0.18) {
        d.push_back(1.9); // a term of -0.186
        s = boundTerm(x, 1.9, p) + s;
    }
    while (d.size() < 2000 && std::fabs(s) > 1e-15) {
        double lo = 1.2, hi = 1.85; // the term falls from 0.05 through 0 to -0.19 over these
        for (int k = 0; k < 60; ++k) {
            const double mid = 0.5 * (lo + hi);
            (boundTerm(x, mid, p) + 0.5 * s > 0 ? lo : hi) = mid;
        }
        d.push_back(lo);
        s = boundTerm(x, lo, p) + s;
        for (double far = 8.8; far < 10.5; far += 0.2) {
            d.push_back(far);
            s = boundTerm(x, far, p) + s;
        }
    }
    ASSERT_LT(std::fabs(s), 1e-12);
    for (double h : {1.0, -1.0}) {
        // A negative h mirrors the sample about the point.
        std::vector<double> sample = d;
        if (h < 0)
            for (double& v : sample)
                v = -v;
        for (size_t len = 50; len <= sample.size(); len += 7) {
            p = gaussParam(std::vector<double>(sample.begin(), sample.begin() + len), h, h > 0 ? 0 : -10,
                           h > 0 ? 10 : 0);
            const std::vector<double> prefix(sample.begin(), sample.begin() + len);
            p.data = prefix.data();
            const KernelEstSupport support = kernelEstBoundSupport(&p);
            ASSERT_TRUE(support.known);
            double y;
            kernelEstBoundPDFs(&x, &y, 1, &p, &support);
            const double slow = kernelEstBoundPDF(x, (void*)&p);
            EXPECT_TRUE(sameBits(y, slow)) << "h = " << h << ", " << len << " samples: " << y << " vs " << slow;
        }
    }
}

TEST(FastPaths, DistributionTermsNearOneAtATieAreFormed)
{
    // 127 terms of exactly 1 and one more term c bring the sum into [127, 128);
    // where its last bit is odd, adding 1 is a tie, and where that tie goes up
    // to the even neighbour, adding the next term, 1 - 2^-53 (u = 8.2), goes
    // down instead: that term must be formed, not taken for 1.
    int ties = 0;
    for (double h : {1.0, -1.0})
        for (double c = 0.05; c < 2.5; c += 0.05) {
            std::vector<double> d(127, -100 * h);
            d.push_back(c * h);
            d.push_back(-8.2 * h);
            const double x = 0;
            double s = 0;
            for (size_t i = 0; i + 1 < d.size(); ++i)
                s = gaussCdf((x - d[i]) / h) + s;
            ties += !cdfOneKeeps(s, cdfNegligibleCuts(s).slack);
            double fast;
            kernelEstCDFs(&x, &fast, 1, d.data(), static_cast<uint32_t>(d.size()), h, gaussCdf);
            const double slow = kernelEstCDF(x, d.data(), static_cast<uint32_t>(d.size()), h, gaussCdf);
            EXPECT_TRUE(sameBits(fast, slow)) << "h = " << h << ", c = " << c << ": " << fast << " vs " << slow;
        }
    EXPECT_GT(ties, 0);
}

TEST(FastPaths, WeightedDistributionTermsNearTheirWeightAtATieAreFormed)
{
    // As above, with every value of weight v: k terms of exactly v and one
    // more, of v Phi(-c), bring the sum below the power of two P >= 512 v
    // that adding v may cross in a tie (k = floor(P / v) - 1), and the next
    // term, v (1 - 2^-53), beyond the cut for terms near v (8.13 bandwidths
    // there), must then be formed. Weights of 1 given as weights too.
    for (double v : {1.0, 3.0, 0.75, 5.5}) {
        const double P = std::exp2(std::ceil(std::log2(512 * v)));
        const size_t k = static_cast<size_t>(std::floor(P / v)) - 1;
        int ties = 0;
        for (double h : {1.0, -1.0})
            for (double c = -2.45; c < 2.5; c += 0.05) {
                std::vector<double> d(k, -100 * h);
                d.push_back(c * h);
                d.push_back(-8.2 * h);
                const std::vector<double> w(d.size(), v);
                const SampleWeights wt = sampleWeights(w.data(), static_cast<uint32_t>(w.size()), 1);
                const double x = 0;
                double s = 0;
                for (size_t i = 0; i + 1 < d.size(); ++i)
                    s = v * gaussCdf((x - d[i]) / h) + s;
                ties += !cdfOneKeepsTerm(s, v, cdfNegligibleCutsWeighted(s, wt.exp).slack);
                double fast;
                kernelEstCDFs(&x, &fast, 1, d.data(), static_cast<uint32_t>(d.size()), h, gaussCdf, &wt);
                const double slow = kernelEstCDF(x, d.data(), static_cast<uint32_t>(d.size()), h, gaussCdf, &wt);
                EXPECT_TRUE(sameBits(fast, slow))
                    << "v = " << v << ", h = " << h << ", c = " << c << ": " << fast << " vs " << slow;
            }
        EXPECT_GT(ties, 0) << v;
    }
}

namespace {

// The bounded distribution function of one call, its integral's pieces,
// their leaves with the integrand's values at their nodes, and the points, with the integrand's terms too small to
// change a sum left out and with every term formed: the same steps to the same bits.
void expectSameCall(const std::vector<double>& x, const std::vector<double>& d, double h, double lb, double ub,
                    const std::string& what, const double* w = nullptr)
{
    const Request r = Request(x, d).bandwidth(h).bounds(lb, ub).distribution().weights(w);
    JobRun skip, all;
    const bool planned = skip.plan(r);
    ASSERT_EQ(planned, all.plan(r)) << what;
    if (!planned)
        return;
    all.job.cdf.nodeSum = kernelEstCdfNodeSumReference;
    EXPECT_EQ(estimateAll(&skip.job, nullptr, nullptr), estimateAll(&all.job, nullptr, nullptr)) << what;
    const KernelEstCdfPlan &p = skip.job.cdf, &q = all.job.cdf;
    ASSERT_EQ(p.nPieces, q.nPieces) << what;
    for (uint64_t k = 0; k < p.nPieces; ++k) {
        EXPECT_TRUE(same(p.pieces[k].value, q.pieces[k].value)) << what << ", piece " << k;
        EXPECT_EQ(p.pieces[k].status, q.pieces[k].status) << what << ", piece " << k;
        EXPECT_EQ(p.pieces[k].leafCount, q.pieces[k].leafCount) << what << ", piece " << k;
    }
    // The integrand's values at the nodes of every kept leaf, where a term
    // left out would show even when the integral rounds it away.
    for (uint64_t k = 0; k < p.nPieces; ++k)
        for (uint32_t l = 0; l < p.pieces[k].leafCount && l < q.pieces[k].leafCount; ++l) {
            const CdfLeaf &a = p.leaves[p.pieces[k].firstLeaf + l], &b = q.leaves[q.pieces[k].firstLeaf + l];
            ASSERT_EQ(a.count, b.count) << what << ", piece " << k << ", leaf " << l;
            for (int i = 0; i < a.count; ++i)
                EXPECT_TRUE(same(a.y[i], b.y[i])) << what << ", piece " << k << ", leaf " << l << ", node " << i;
        }
    for (size_t j = 0; j < x.size(); ++j)
        EXPECT_TRUE(same(skip.out[j], all.out[j]))
            << what << ", x = " << x[j] << ": " << skip.out[j] << " vs " << all.out[j];
}

} // namespace

TEST(FastPaths, BoundedDistributionIsBitIdenticalToItsStraightforwardWindowSums)
{
    // The bounds cut through the data (where terms turn negative), lie
    // around it, inside it, far off one side, narrow and equal; the
    // bandwidths are tiny, small, negative, huge and non-finite; the samples
    // have ties, gaps and non-finite values (no pieces: nothing is
    // integrated).
    std::vector<double> gaps = uniformSample(300, 0, 1);
    for (int i = 0; i < 300; i += 3)
        gaps[i] += 40; // a second cluster, far beyond the first
    std::vector<double> withNaN = uniformSample(50, 0, 1);
    withNaN[20] = kNaN;
    const Sample sets[] = {{"uniform, 1500", uniformSample(1500, 0.5, 2.5)},
                           {"normal, 1000", normalSample(1000, 0, 1)},
                           {"ties", {0.5, 0.5, 0.5, 0.7, 0.7, 2, 2, 2, 2}},
                           {"two clusters", gaps},
                           {"one element", {1}},
                           {"with a NaN", withNaN}};
    const double bandwidths[] = {0, -0.3, 1e-300, 2e-3, 0.05, 0.3, 1e3, kInf, kNaN};
    const double bounds[][2] = {{0.5, 2.5},  {0, 1e20}, {-1e20, 0.6}, {-1, 1},
                                {0.9, 0.95}, {1, 1},    {0, kInf},    {-kInf, 0.6}};
    for (const Sample& set : sets)
        for (double h : bandwidths)
            for (const auto& b : bounds) {
                std::vector<double> x = grid(-1.5, 3, 0.13);
                for (size_t i = 0; i < set.d.size() && i < 5; ++i)
                    x.push_back(set.d[i]);
                for (double v : {b[0], b[1], std::nextafter(b[0], kInf), std::nextafter(b[1], -kInf), kNaN})
                    x.push_back(v);
                const std::string what = std::string(set.what) + ", h = " + std::to_string(h) + ", [" +
                                         std::to_string(b[0]) + ", " + std::to_string(b[1]) + "]";
                expectSameCall(x, set.d, h, b[0], b[1], what);
                for (const Weights& w : weightSets(set.d.size()))
                    expectSameCall(x, set.d, h, b[0], b[1], what + ", " + w.what, w.w.data());
            }
}

TEST(FastPaths, BoundedDistributionWhoseSumFallsThroughEveryBinadeIsBitIdentical)
{
    // The integrand's node at the lower bound 0 of [0, 10], h = 1, sums the
    // sorted sample: fifty samples at 0.05 raise the sum to about 105,
    // samples from 1.9 on (each term negative, smaller the farther the
    // sample) bring it down, each chosen by bisection to take about half the
    // sum off, through every binade to about 1e-15. Then the sum meets terms
    // that a cut taken from a larger sum would have left out.
    const std::vector<double> fifty(50, 0.05);
    const KernelEstParam p = gaussParam(fifty, 1, 0, 10);
    std::vector<double> d = fifty;
    double s = 0;
    for (double X : d)
        s = boundTerm(0, X, p) + s;
    double X = 1.9;
    for (; s > 0.18; X = std::nextafter(X, kInf)) {
        d.push_back(X);
        s = boundTerm(0, X, p) + s;
    }
    while (s > 1e-15 && X < 12) {
        double lo = X, hi = 12;
        for (int k = 0; k < 60; ++k) {
            const double mid = 0.5 * (lo + hi);
            (-boundTerm(0, mid, p) > 0.5 * s ? lo : hi) = mid;
        }
        X = hi;
        d.push_back(X);
        s = boundTerm(0, X, p) + s;
    }
    ASSERT_LT(s, 1e-14);
    for (double far = X; far < 10.5; far += 0.1)
        d.push_back(far);
    expectSameCall({0.5, 1, 5}, d, 1, 0, 10, "falling sum");
}

namespace {

struct Counting {
    const KernelEstParam* p;
    KernelEstSupport support;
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
    kernelEstBoundPDFs(x, y, count, c->p, &c->support);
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
        Counting one = {&p, {false, 0, 0}, 0};
        Counting batch = {&p, kernelEstBoundSupport(&p), 0};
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
    EXPECT_LT(gaussUpper(-8.29), 1);
    EXPECT_GT(gaussUpper(38.47), 0);
    for (double u : {38.48, std::nextafter(kPdfReach, 0.0), kPdfReach, 1e10, 1e300}) {
        EXPECT_TRUE(sameBits(gaussUpper(u), +0.0)) << u;
        EXPECT_TRUE(sameBits(gaussLower(-u), +0.0)) << -u;
    }
    for (double u : {8.3, std::nextafter(kCdfReach, 0.0), kCdfReach, 1e10, 1e300}) {
        EXPECT_EQ(gaussUpper(-u), 1) << -u;
        EXPECT_EQ(gaussLower(u), 1) << u;
    }
    for (double u : {8.38, std::nextafter(kCdfReach, 0.0), kCdfReach, 1e10, 1e300}) {
        EXPECT_EQ(gaussCdf(u), 1) << u;
        EXPECT_TRUE(sameBits(gaussCdf(-u), +0.0)) << -u;
    }
}

TEST(FastPaths, TheKernelsBeyondTheCutsAreFarBelowHalfTheSpacingOfTheSum)
{
    // The premise of the cuts, with a factor of two to spare: at a point just
    // inside each cut (the rounding of u may bring a term there), the computed
    // kernel is at most a quarter of the spacing of a sum in binade e, for
    // every binade where a cut is taken.
    for (int e = -1018; e <= 32; ++e) {
        const double s = std::ldexp(1.5, e);
        const double quarter = std::ldexp(1.0, e - 54);
        const double v = pdfNegligibleCut(s) * (1 - 0x1p-48);
        if (v < kPdfReach * (1 - 0x1p-48)) {
            EXPECT_LE(gaussPdf(v), quarter) << e;
        }
        const CdfCuts c = cdfNegligibleCuts(s);
        if (c.zero < kCdfReach) {
            EXPECT_LE(gaussCdf(-c.zero * (1 - 0x1p-48)), quarter) << e;
        }
        if (c.one < kCdfReach) {
            EXPECT_LE(1 - gaussCdf(c.one * (1 - 0x1p-48)), c.slack / 2) << e;
        }
        // The corrected density's factor M for the moments of a point at a
        // bound, and a narrower pair.
        for (double M : {186.0, 1e6}) {
            const double b = boundNegligibleCut(s, M, std::log(M), 1e3);
            if (b < kPdfReach && e >= -900) {
                EXPECT_LE(M * gaussPdf(b * (1 - 0x1p-48)), std::ldexp(1.0, e - 55)) << e << ", M = " << M;
            }
        }
    }
    // The tails: Phi(-u) beyond the cut, where it falls towards 0, is at
    // most a quarter of the spacing, weighted with weights up to 2^c too;
    // and no cut before Mills' ratio holds (e - c > 52).
    for (int c : {0, -280, 250})
        for (int e = -1000; e <= 60; ++e) {
            const double s = std::ldexp(1.5, e);
            const double v = tailNegligibleCut(s, c);
            if (e - c < -1000 || e - c > 52) {
                EXPECT_EQ(v, kPdfReach) << e << ", c = " << c;
                continue;
            }
            EXPECT_GE(v, 1) << e << ", c = " << c;
            if (v < kPdfReach) {
                const double u = v * (1 - 0x1p-48);
                EXPECT_LE(std::ldexp(gaussUpper(u), c), std::ldexp(1.0, e - 54)) << e << ", c = " << c;
                EXPECT_TRUE(sameBits(gaussLower(-u), gaussUpper(u))) << e;
            }
        }
    // No cut where the sum gives no spacing to work with.
    for (double s : {0.0, 5e-324, 1e-310, kInf, kNaN}) {
        EXPECT_EQ(pdfNegligibleCut(s), kPdfReach) << s;
        EXPECT_EQ(boundNegligibleCut(s, 1, 0, 1), kPdfReach) << s;
        EXPECT_EQ(cdfNegligibleCuts(s).zero, kCdfReach) << s;
        EXPECT_EQ(cdfNegligibleCuts(s).one, kCdfReach) << s;
        EXPECT_EQ(tailNegligibleCut(s), kPdfReach) << s;
    }
}

TEST(FastPaths, AOneAddsAsTheNearOneTermItStandsForOnlyWhereTheCheckSaysSo)
{
    // Every sum of the form 64 + k/16 ulps and its neighbours across a tie,
    // against the terms within the slack below 1: wherever cdfOneKeeps says
    // yes, each term rounds with the sum as 1 does.
    const double slack = std::ldexp(1.0, 6 - 56);
    int kept = 0, refused = 0;
    for (double base : {64.0, 100.0, 127.99999999999999, 4096.0 - 1}) {
        double sum = base;
        for (int k = 0; k < 64; ++k, sum = std::nextafter(sum, kInf)) {
            const bool keeps = cdfOneKeeps(sum, slack);
            (keeps ? kept : refused)++;
            if (!keeps)
                continue;
            for (double t = 1; t > 1 - slack; t = std::nextafter(t, 0.0))
                EXPECT_TRUE(sameBits(t + sum, 1 + sum)) << sum << " + " << t;
        }
    }
    EXPECT_GT(kept, 0);
    EXPECT_GT(refused, 0); // the ties that go up to an even neighbour
}

TEST(FastPaths, WeightedTermsBeyondTheCutsAreFarBelowHalfTheSpacingOfTheSum)
{
    // The same premise for terms of weight up to 2^c, over the range of c the
    // loops meet (weightScale keeps the largest weight within 2^-300 to
    // 2^301).
    for (int c : {-300, -40, -1, 0, 1, 7, 60, 301})
        for (int e = -1018; e <= 32 + c; ++e) {
            const double s = std::ldexp(1.5, e);
            const double quarter = std::ldexp(1.0, e - 54);
            const double v = pdfNegligibleCut(s, c) * (1 - 0x1p-48);
            if (v < kPdfReach * (1 - 0x1p-48)) {
                EXPECT_LE(std::ldexp(gaussPdf(v), c), quarter) << e << ", c = " << c;
            }
            const CdfCuts cuts = cdfNegligibleCutsWeighted(s, c);
            if (cuts.zero < kCdfReach) {
                EXPECT_LE(std::ldexp(gaussCdf(-cuts.zero * (1 - 0x1p-48)), c), quarter) << e << ", c = " << c;
            }
            if (cuts.one < kCdfReach) {
                // w (1 - Phi) and the product's rounding, within the slack.
                const double dev = std::ldexp(1 - gaussCdf(cuts.one * (1 - 0x1p-48)), c) + std::ldexp(1.0, c - 53);
                EXPECT_LE(dev, cuts.slack * 0.75) << e << ", c = " << c;
            }
            for (double M : {186.0, 1e6}) {
                const double b = boundNegligibleCut(s, M, std::log(M), 1e3, c);
                if (b < kPdfReach) {
                    EXPECT_LE(std::ldexp(M * gaussPdf(b * (1 - 0x1p-48)), c), std::ldexp(1.0, e - 55))
                        << e << ", c = " << c << ", M = " << M;
                }
            }
        }
    for (double s : {0.0, 5e-324, 1e-310, kInf, kNaN}) {
        EXPECT_EQ(pdfNegligibleCut(s, 5), kPdfReach) << s;
        EXPECT_EQ(boundNegligibleCut(s, 1, 0, 1, -5), kPdfReach) << s;
        EXPECT_EQ(cdfNegligibleCutsWeighted(s, -300).zero, kCdfReach) << s;
        EXPECT_EQ(cdfNegligibleCutsWeighted(s, -300).one, kCdfReach) << s;
    }
}

TEST(FastPaths, AWeightAddsAsTheNearWeightTermItStandsForOnlyWhereTheCheckSaysSo)
{
    // Sums around ties, weights v of several sizes, and the terms within the
    // slack below v: the doubles just below v and a spread of others down to
    // v - slack. Wherever cdfOneKeepsTerm says yes, each rounds with the sum
    // as v does; with v = 1 it answers as cdfOneKeeps.
    int kept = 0, refused = 0;
    for (double v : {1.0, 0.75, 3.0, 1e-6, 1000.0})
        for (double base : {64.0, 100.0, 127.99999999999999, 4096.0 - 1, 1e9}) {
            if (base < 64 * v)
                continue;
            double sum = base;
            const double slack = std::ldexp(1.0, std::ilogb(base) - 55);
            for (int k = 0; k < 64; ++k, sum = std::nextafter(sum, kInf)) {
                const bool keeps = cdfOneKeepsTerm(sum, v, slack);
                if (v == 1) {
                    EXPECT_EQ(keeps, cdfOneKeeps(sum, slack)) << sum;
                }
                (keeps ? kept : refused)++;
                if (!keeps)
                    continue;
                double t = v;
                for (int j = 0; j < 300 && t > v - slack; ++j, t = std::nextafter(t, 0.0))
                    EXPECT_TRUE(sameBits(t + sum, v + sum)) << sum << " + " << t << ", v = " << v;
                for (int j = 1; j < 64; ++j) {
                    const double u = v - slack * j / 64;
                    if (u > v - slack) {
                        EXPECT_TRUE(sameBits(u + sum, v + sum)) << sum << " + " << u << ", v = " << v;
                    }
                }
            }
        }
    EXPECT_GT(kept, 0);
    EXPECT_GT(refused, 0);
}
