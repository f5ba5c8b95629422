// A call's job, as the core builds it from what the entry read, and the
// estimation of a range of its points.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "common.h"
#include "estimation/bandwidth.h"
#include "estimation/bounds.h"
#include "job.h"

// Checks how a request becomes an EstimateJob, and that evaluating the job in parts gives the same
// bits as evaluating it whole. Setup is tested alone, by comparing mode, bandwidth, bounds, kernel
// and pointers with expected values. The later tests split the stages: plan, then the pieces, then
// estimateJobFinish, then estimateRange over the points. Results are compared by bits rather than
// within a tolerance, since work may be divided differently from one run to another.
TEST(EstimateJob, SetUpFromWhatTheCallAsked)
{
    const std::vector<double> d = normalSample(300, 1, 0.5);
    const std::vector<double> x = {0, 1, 2};
    // The expected bandwidth comes from the same function over the same 300 values, so it can be
    // compared bit for bit; the rule's own accuracy is not tested here.
    const double rule = defaultBandwidth(d.data(), 300);
    // h counts only when hGiven is set, and b0 and b1 only when boundsGiven is; the zeros
    // elsewhere are fillers. An unbounded row expects lb and ub both 0, even when the call gave
    // -kInf and kInf.
    struct Row {
        const char* what;
        bool hGiven;
        double h;
        bool boundsGiven;
        double b0, b1;
        bool distribution;
        EstimateMode mode;
        double expectH, lb, ub;
        // A distribution takes gaussCdf only when unbounded. With bounds it keeps gaussPdf,
        // because the corrected density is integrated piece by piece instead.
        KernelFn kernel;
    } rows[] = {
        {"plain density, the rule's h", false, 0, false, 0, 0, false, UnboundedDensity, rule, 0, 0, gaussPdf},
        {"plain distribution", false, 0, false, 0, 0, true, UnboundedDistribution, rule, 0, 0, gaussCdf},
        {"a given h, unchanged even negative", true, -0.3, false, 0, 0, false, UnboundedDensity, -0.3, 0, 0, gaussPdf},
        {"bounded density", false, 0, true, 0.5, 2.5, false, BoundedDensity, rule, 0.5, 2.5, gaussPdf},
        {"bounds in either order", false, 0, true, 2.5, 0.5, true, BoundedDistribution, rule, 0.5, 2.5, gaussPdf},
        {"an open side stays open", true, 0.2, true, 0, kInf, true, BoundedDistribution, 0.2, 0, kInf, gaussPdf},
        {"both sides open: no bounds", true, 0.2, true, -kInf, kInf, true, UnboundedDistribution, 0.2, 0, 0, gaussCdf},
        {"[0 0]: no bounds", true, 0.2, true, 0, 0, false, UnboundedDensity, 0.2, 0, 0, gaussPdf},
    };
    for (const Row& r : rows) {
        Request q = Request(x, d).distribution(r.distribution);
        if (r.hGiven)
            q.bandwidth(r.h);
        if (r.boundsGiven)
            q.bounds(r.b0, r.b1);
        EstimateJob job;
        ASSERT_EQ(estimateJobSetup(&job, &q.r), SetupReady) << r.what;
        EXPECT_EQ(job.mode, r.mode) << r.what;
        EXPECT_TRUE(sameBits(job.param.h, r.expectH)) << r.what;
        EXPECT_EQ(job.param.lb, r.lb) << r.what;
        EXPECT_EQ(job.param.ub, r.ub) << r.what;
        EXPECT_EQ(job.param.kernel, r.kernel) << r.what;
        // Pointers are compared, not contents: the job refers to the caller's arrays, so d and x
        // must outlive it.
        EXPECT_EQ(job.param.data, d.data()) << r.what;
        EXPECT_EQ(job.x, x.data()) << r.what;
        EXPECT_EQ(job.m, 3u) << r.what;
    }
    // Read as written, an end at -+1e20 is an end like any other.
    const struct {
        double b0, b1, lb, ub;
    } written[] = {{-1e20, kInf, -1e20, kInf}, {-1e20, 1e20, -1e20, 1e20}, {-kInf, 1e20, -kInf, 1e20}};
    for (const auto& w : written) {
        const Request q = Request(x, d).bandwidth(0.2).support(w.b0, w.b1);
        EstimateJob job;
        ASSERT_EQ(estimateJobSetup(&job, &q.r), SetupReady);
        EXPECT_EQ(job.mode, BoundedDensity);
        EXPECT_EQ(job.param.lb, w.lb);
        EXPECT_EQ(job.param.ub, w.ub);
    }
    // Bounds 1e-71 bandwidths wide cannot carry the correction.
    const Request q = Request(x, d).bandwidth(1e71).bounds(0, 1);
    EstimateJob job;
    EXPECT_EQ(estimateJobSetup(&job, &q.r), SetupNarrowBounds);
}

TEST(EstimateJob, ARangeOfPointsIsTheWholeCallsSlice)
{
    // Every path: the points [begin, end) alone get the bits the whole
    // call gives them, and the others are left as they were.
    const std::vector<double> d = normalSample(500, 0, 1);
    const std::vector<double> x = grid(-3, 3, 0.1);
    for (bool bounded : {false, true})
        for (bool distribution : {false, true}) {
            Request q = Request(x, d).distribution(distribution);
            if (bounded)
                q.bounds(-2, 4);
            JobRun whole;
            ASSERT_EQ(whole.run(q), EstimateDone);
            JobRun part;
            ASSERT_TRUE(part.plan(q));
            ASSERT_EQ(estimatePieces(&part.job, 0, estimatePieceCount(&part.job), nullptr, nullptr), EstimateDone);
            estimateJobFinish(&part.job);
            // Points 17 to 43, about -1.3 to 1.3, lie inside the bounds -2 and 4. The end index 44
            // is excluded, so x[44] must stay untouched.
            ASSERT_EQ(estimateRange(&part.job, 17, 44, nullptr, nullptr), EstimateDone);
            for (size_t i = 0; i < x.size(); ++i) {
                if (i >= 17 && i < 44)
                    EXPECT_TRUE(sameBits(part.out[i], whole.out[i])) << bounded << distribution << " at " << x[i];
                else
                    EXPECT_EQ(part.out[i], -1) << bounded << distribution << " at " << x[i];
            }
        }
}

TEST(EstimateJob, PiecesInAnyOrderGiveTheSameBits)
{
    // What the workers rely on: each piece's integral is its own.
    const std::vector<double> d = normalSample(800, 2, 0.5);
    const std::vector<double> x = grid(0, 4, 0.01);
    const Request q = Request(x, d).bounds(0, kInf).distribution();
    JobRun forward, backward;
    ASSERT_EQ(forward.run(q), EstimateDone);
    ASSERT_TRUE(backward.plan(q));
    // The index is tested before it is decremented, so a count of 3 visits 2, 1, 0 and a count of
    // 0 visits nothing. With an unsigned p, a p >= 0 test would never end.
    for (uint64_t p = estimatePieceCount(&backward.job); p-- > 0;)
        ASSERT_EQ(estimatePieces(&backward.job, p, p + 1, nullptr, nullptr), EstimateDone);
    // Finishing waits until every piece is done. A running sum kept across the pieces would be
    // added backwards here and could round differently.
    estimateJobFinish(&backward.job);
    ASSERT_EQ(estimateRange(&backward.job, 0, backward.job.m, nullptr, nullptr), EstimateDone);
    EXPECT_TRUE(sameBits(forward.out, backward.out));
}
