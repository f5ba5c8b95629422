// The bounded distribution function's tails, each integrated as itself:
// against a tight quadrature of the corrected density over the same
// interval, where M - F has no relative accuracy left.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "common.h"
#include "estimation/bandwidth.h"
#include "estimation/bound_tail.h"
#include "estimation/quantile.h"
#include "job.h"
#include "random_sample.h"
#include "reference_cdf.h"
#include "request.h"

namespace {

// A planned bounded distribution job of no points, and the tails' sums.
struct Tails {
    JobRun run;
    std::vector<double> values, below, above;
    const KernelEstCdfPlan* plan;
    Tails(const std::vector<double>& d, double h, double lb, double ub)
    {
        EXPECT_EQ(run.run(Request(d).bandwidth(h).bounds(lb, ub).distribution()), EstimateDone);
        plan = &run.job.cdf;
        values.resize(plan->nPieces);
        below.resize(plan->nPieces + 1);
        above.resize(plan->nPieces + 1);
        EXPECT_EQ(kernelEstTailPieces(plan, values.data(), below.data(), above.data(), nullptr, nullptr), CdfPieceDone);
    }
    double upper(double x) const
    {
        CdfPieceStatus s;
        const double v = kernelEstTailAbove(plan, above.data(), x, nullptr, nullptr, &s);
        EXPECT_EQ(s, CdfPieceDone) << x;
        return v;
    }
    double lower(double x) const
    {
        CdfPieceStatus s;
        const double v = kernelEstTailBelow(plan, below.data(), x, nullptr, nullptr, &s);
        EXPECT_EQ(s, CdfPieceDone) << x;
        return v;
    }
    // The x in [lo, hi] at which the upper tail falls to target.
    double where(double target, double lo, double hi) const
    {
        for (int k = 0; k < 200; ++k) {
            const double mid = lo + (hi - lo) / 2;
            if (mid == lo || mid == hi)
                break;
            (upper(mid) > target ? lo : hi) = mid;
        }
        return lo;
    }
    // The end of the density's support, from the sample's reach and ub.
    double top() const
    {
        const KernelEstParam& p = plan->param;
        return std::min(p.ub, p.data[p.nData - 1] + kPdfReach * std::fabs(p.h));
    }
};

} // namespace

// The reproducers of the tails on a bounded support: S at 1e-12, 1e-15,
// 1e-100 and near the smallest normal double, at max(X) + 8h, next to the
// point near ub where a wide bandwidth's corrected density is clipped to 0
// and ends, and 10 bandwidths above a sample piled at lb. Each upper tail
// against the tight quadrature over [x, top] to a relative 1e-10, and each
// lower one over [lb, x] the same.
TEST(BoundTail, TailsKeepTheirRelativeAccuracy)
{
    const std::vector<double> expo = randomSample(1000, 51, [](double u) { return -std::log(u); });
    const std::vector<double> piled = randomSample(300, 52, [](double u) { return 0.001 * u * u; });
    const std::vector<double> beta = randomSample(1000, 53, [](double u) { return std::pow(u, 1 / 0.3); });
    struct Row {
        const char* what;
        const std::vector<double>& d;
        double factor, lb, ub;
        bool deep; // the deep tail: S down to 1e-300
    } rows[] = {
        {"exponential, n = 1000, [0 inf]", expo, 1, 0, kInf, true},
        {"beta(0.3,1), n = 1000, h x 10, [0 1]", beta, 10, 0, 1, false},
        {"piled within 0.001 of 0, n = 300, h = 0.001, [0 inf]", piled, 0, 0, kInf, true},
    };
    for (const Row& r : rows) {
        const double h = r.factor > 0 ? defaultBandwidth(r.d.data(), static_cast<uint32_t>(r.d.size())) * r.factor
                                      : 0.001;
        const Tails t(r.d, h, r.lb, r.ub);
        const KernelEstParam& p = t.plan->param;
        const double top = t.top(), dMax = p.data[p.nData - 1];
        std::vector<double> xs;
        double end = top; // where the density ends, below ub
        if (r.deep) {
            xs.push_back(dMax + 8 * h);
            for (double target : {1e-12, 1e-15, 1e-100, 1e-300})
                xs.push_back(t.where(target * t.above[0], dMax - 10 * h, top));
            xs.push_back(p.lb + 10 * h);
        } else {
            // Points just below where the density ends; the reference
            // integrates on each side of it.
            end = densityEnd(p, p.lb + (p.ub - p.lb) / 2);
            ASSERT_LT(end, p.ub) << r.what << ": the density does not end before ub";
            for (double back : {1e-2, 1e-3, 1e-4})
                xs.push_back(end - back * (p.ub - p.lb));
        }
        for (double x : xs) {
            const long double ref = x < end ? referenceTailIntegral(p, x, end) + referenceTailIntegral(p, end, top)
                                            : referenceTailIntegral(p, x, top);
            const double S = t.upper(x);
            ASSERT_GT(ref, DBL_MIN) << r.what << " at " << x;
            EXPECT_LT(std::fabs((S - ref) / ref), 1e-10)
                << r.what << " at " << x << ": " << S << " against " << static_cast<double>(ref);
            const long double refLow = referenceTailIntegral(p, p.lb, x);
            EXPECT_LT(std::fabs((t.lower(x) - refLow) / refLow), 1e-10) << r.what << " at " << x;
        }
        // And the whole mass both ways.
        EXPECT_LT(std::fabs(t.above[0] / t.below.back() - 1), 1e-13) << r.what;
    }
}

// Many points at once, each piece's part shared among the points within it
// from its far end inward, over a fine grid with ties, the pieces' ends, lb
// and points beyond both ends, in shuffled order; for cumulative hazards, a
// subset. Every 25th point of each run against the tight quadrature, to a
// relative 1e-10 where the tail is within the normal range the tails are
// claimed for (above 2^-990: bound_tail.cpp scales by 2^1000 at most); 0
// beyond the top.
TEST(BoundTail, TailsOfManyPointsAtOnceKeepTheirRelativeAccuracy)
{
    const std::vector<double> expo = randomSample(1000, 51, [](double u) { return -std::log(u); });
    const std::vector<double> beta = randomSample(1000, 53, [](double u) { return std::pow(u, 1 / 0.3); });
    struct Row {
        const char* what;
        const std::vector<double>& d;
        double factor, lb, ub;
        bool ends; // the density ends below ub, at a kink the reference splits at
    } rows[] = {
        {"exponential, n = 1000, [0 inf]", expo, 1, 0, kInf, false},
        {"beta(0.3,1), n = 1000, h x 10, [0 1]", beta, 10, 0, 1, true},
    };
    for (const Row& r : rows) {
        const double h = defaultBandwidth(r.d.data(), static_cast<uint32_t>(r.d.size())) * r.factor;
        const Tails t(r.d, h, r.lb, r.ub);
        const KernelEstParam& p = t.plan->param;
        const double top = t.top();
        const double end = r.ends ? densityEnd(p, p.lb + (p.ub - p.lb) / 2) : top;
        std::vector<double> xs = {p.lb, p.lb - 1, top + 1, p.data[3], p.data[3], p.data[3]};
        for (int k = 0; k <= 700; ++k)
            xs.push_back(p.lb + (top - p.lb) * k / 700);
        for (uint64_t q = 0; q < t.plan->nPieces; q += 7) {
            xs.push_back(t.plan->pieces[q].a);
            xs.push_back(std::nextafter(t.plan->pieces[q].b, -kInf));
        }
        if (r.ub < kInf)
            xs.push_back(r.ub);
        std::vector<double> x(xs.size());
        for (size_t i = 0; i < xs.size(); ++i)
            x[shuffled(static_cast<int>(i), static_cast<int>(xs.size()))] = xs[i];
        std::vector<uint32_t> order(x.size()), subset;
        for (uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::sort(order.begin(), order.end(), [&x](uint32_t a, uint32_t b) { return x[a] < x[b]; });
        for (size_t j = 0; j < order.size(); j += 3)
            subset.push_back(order[j]);
        int checked = 0;
        // By kernelEstTailsAt after kernelEstTailPieces, and read off the
        // pieces' leaves in one pass (kernelEstTailsRead), which gives the
        // pieces' sums of kernelEstTailPieces bit for bit.
        for (bool read : {false, true})
            for (bool upper : {true, false})
                for (const std::vector<uint32_t>* o : {&order, &subset}) {
                    std::vector<double> out(x.size(), kNaN);
                    const uint32_t k = static_cast<uint32_t>(o->size());
                    if (read) {
                        const size_t n = t.plan->nPieces;
                        std::vector<double> values(n), below(n + 1), above(n + 1), other(x.size(), kNaN);
                        std::vector<TailRead> work(k);
                        std::vector<uint32_t> redo(k);
                        EXPECT_EQ(kernelEstTailsRead(t.plan, values.data(), below.data(), above.data(), x.data(),
                                                     o->data(), k, upper ? out.data() : other.data(),
                                                     upper ? other.data() : out.data(), work.data(), redo.data(),
                                                     nullptr, nullptr),
                                  CdfPieceDone);
                        EXPECT_TRUE(values == t.values && below == t.below && above == t.above) << r.what;
                    } else {
                        EXPECT_EQ(kernelEstTailsAt(t.plan, upper ? t.above.data() : t.below.data(), upper, x.data(),
                                                   o->data(), k, out.data(), nullptr, nullptr),
                                  CdfPieceDone);
                    }
                    for (size_t j = 0; j < o->size(); j += 25) {
                        const uint32_t i = (*o)[j];
                        const double v = std::min(std::max(x[i], p.lb), top);
                        long double ref;
                        if (upper)
                            ref = v < end ? referenceTailIntegral(p, v, end) + referenceTailIntegral(p, end, top)
                                          : referenceTailIntegral(p, v, top);
                        else
                            ref = v > end ? referenceTailIntegral(p, p.lb, end) + referenceTailIntegral(p, end, v)
                                          : referenceTailIntegral(p, p.lb, v);
                        const char* side = upper ? ", upper" : ", lower";
                        const char* how = read ? ", read" : ", integrated";
                        if (upper && x[i] >= top) {
                            EXPECT_EQ(out[i], 0) << r.what << side << how << " at " << x[i];
                        } else if (ref > 0x1p-990) {
                            EXPECT_LT(std::fabs((out[i] - ref) / ref), 1e-10)
                                << r.what << side << how << " at " << x[i] << ": " << out[i] << " against "
                                << static_cast<double>(ref);
                            ++checked;
                        }
                    }
                }
        EXPECT_GT(checked, 100) << r.what;
    }
}

namespace {

long nodesFormed = 0;
void countedNodeSum(int k, void* sums)
{
    ++nodesFormed;
    kernelEstCdfNodeSum(k, sums);
}

} // namespace

// Read off the pieces' leaves in one pass: points in smooth pieces (S from
// 0.9 down to 1e-4 of the mass) add fewer density evaluations to the
// pieces' own than two of their tails integrated on their own would (13
// each at least); the deep tail (S of 1e-100 and 1e-300, where the leaves'
// errors, small beside a piece, are not small beside S) and the piece where
// the density ends (a kink, which no leaf's polynomial follows: S from 0.1
// down, and next to the end) are integrated on their own, and every point
// is within a relative 1e-10 of the tight quadrature, both tails.
TEST(BoundTail, ReadTailsAreIntegratedOnTheirOwnWhereTheLeavesCannotVouchForThem)
{
    const std::vector<double> expo = randomSample(1000, 51, [](double u) { return -std::log(u); });
    const std::vector<double> beta = randomSample(1000, 53, [](double u) { return std::pow(u, 1 / 0.3); });
    struct Row {
        const char* what;
        const std::vector<double>& d;
        double factor, lb, ub;
        bool ends;
        std::vector<double> read, own; // S / M where read, and integrated on its own
    } rows[] = {
        {"exponential, n = 1000, [0 inf]", expo, 1, 0, kInf, false, {0.9, 0.5, 0.1, 1e-2, 1e-4}, {1e-100, 1e-300}},
        {"beta(0.3,1), n = 1000, h x 10, [0 1]", beta, 10, 0, 1, true, {0.9, 0.5}, {0.1, 1e-2, 1e-4}},
    };
    for (const Row& r : rows) {
        const double h = defaultBandwidth(r.d.data(), static_cast<uint32_t>(r.d.size())) * r.factor;
        const Tails t(r.d, h, r.lb, r.ub);
        const KernelEstParam& p = t.plan->param;
        const double top = t.top();
        const double end = r.ends ? densityEnd(p, p.lb + (p.ub - p.lb) / 2) : top;
        std::vector<double> bulk, deep;
        for (double target : r.read)
            bulk.push_back(t.where(target * t.above[0], p.lb, top));
        for (double target : r.own)
            deep.push_back(t.where(target * t.above[0], p.lb, top));
        if (r.ends)
            deep.push_back(end - 1e-4 * (p.ub - p.lb));
        KernelEstCdfPlan counted = *t.plan;
        counted.nodeSum = countedNodeSum;
        for (const std::vector<double>* xs : {&bulk, &deep}) {
            std::vector<double> x = *xs;
            std::sort(x.begin(), x.end());
            const uint32_t k = static_cast<uint32_t>(x.size());
            std::vector<uint32_t> order(k), redo(k);
            for (uint32_t i = 0; i < k; ++i)
                order[i] = i;
            const size_t n = t.plan->nPieces;
            std::vector<double> values(n), below(n + 1), above(n + 1), S(k), F(k);
            std::vector<TailRead> work(k);
            nodesFormed = 0;
            EXPECT_EQ(kernelEstTailPieces(&counted, values.data(), below.data(), above.data(), nullptr, nullptr),
                      CdfPieceDone);
            const long pieces = nodesFormed;
            nodesFormed = 0;
            EXPECT_EQ(kernelEstTailsRead(&counted, values.data(), below.data(), above.data(), x.data(), order.data(), k,
                                         S.data(), F.data(), work.data(), redo.data(), nullptr, nullptr),
                      CdfPieceDone);
            if (xs == &bulk)
                EXPECT_LT(nodesFormed - pieces, 2 * 13) << r.what;
            else
                EXPECT_GT(nodesFormed, pieces) << r.what;
            for (uint32_t i = 0; i < k; ++i) {
                const long double ref = x[i] < end
                                            ? referenceTailIntegral(p, x[i], end) + referenceTailIntegral(p, end, top)
                                            : referenceTailIntegral(p, x[i], top);
                const long double refLow = referenceTailIntegral(p, p.lb, x[i]);
                EXPECT_LT(std::fabs((S[i] - ref) / ref), 1e-10)
                    << r.what << " at " << x[i] << ": " << S[i] << " against " << static_cast<double>(ref);
                EXPECT_LT(std::fabs((F[i] - refLow) / refLow), 1e-10) << r.what << " at " << x[i];
            }
        }
    }
}

// The nodes the peak, the sizing and the value share, formed once and kept
// in the memo: the same bits as each formed where the rule asks for it, over
// the pieces, spans within them, spans across several, a span of one ulp,
// the deep tail and where the density ends; at a tolerance tight enough that
// the memo fills up, too.
TEST(BoundTail, SharedNodesGiveTheSameBitsAsNodesFormedAgain)
{
    const std::vector<double> expo = randomSample(1000, 51, [](double u) { return -std::log(u); });
    const std::vector<double> beta = randomSample(1000, 53, [](double u) { return std::pow(u, 1 / 0.3); });
    struct Row {
        const std::vector<double>& d;
        double factor, lb, ub;
    } rows[] = {{expo, 1, 0, kInf}, {beta, 10, 0, 1}};
    int filled = 0;
    for (const Row& r : rows) {
        const double h = defaultBandwidth(r.d.data(), static_cast<uint32_t>(r.d.size())) * r.factor;
        const Tails t(r.d, h, r.lb, r.ub);
        const KernelEstCdfPlan* plan = t.plan;
        const double top = t.top();
        std::vector<std::pair<double, double>> spans;
        for (uint64_t q = 0; q < plan->nPieces; q += 5) {
            const CdfPiece& c = plan->pieces[q];
            spans.push_back({c.a, c.b});
            spans.push_back({c.a + (c.b - c.a) / 3, c.b});
            spans.push_back({c.a, std::nextafter(c.a, kInf)});
        }
        spans.push_back({plan->param.lb, top});
        spans.push_back({top - 2 * h, top});
        spans.push_back({plan->pieces[0].a, plan->pieces[plan->nPieces / 2].b});
        for (double tol : {kTailTolerance, kTailPointTolerance, 1e-14})
            for (const auto& s : spans) {
                CdfSpanMemo memo;
                memo.count = 0;
                CdfPieceStatus shared, again;
                const double a = kernelEstTailIntegralWith(plan, s.first, s.second, tol, nullptr, nullptr, &shared,
                                                           &memo);
                const double b = kernelEstTailIntegralWith(plan, s.first, s.second, tol, nullptr, nullptr, &again,
                                                           nullptr);
                EXPECT_TRUE(sameBits(a, b))
                    << "[" << s.first << ", " << s.second << "], tol " << tol << ": " << a << " vs " << b;
                EXPECT_EQ(shared, again);
                filled += memo.count == kSpanMemoBatches;
            }
    }
    EXPECT_GT(filled, 0); // a memo that filled up, and the rule went on without it
}
