#include "estimation/estimate.h"

#include <algorithm>

#include "estimation/bandwidth.h"
#include "estimation/bounds.h"
#include "estimation/kernel_est.h"
#include "estimation/moments.h"
#include "estimation/quantile.h"
#include "estimation/weights.h"

namespace {

// Leaves kept per piece, on average, before pieces are integrated again for
// each point inside them: pieces of one bandwidth mostly take one.
const uint64_t kLeavesPerPiece = 4;
// The most leaves kept in all (1.2 MB a thousand): beyond that, only the
// points in pieces that kept none pay, each with one piece's integral.
const uint64_t kMaxLeaves = 1 << 16;

} // namespace

EstimateSetup estimateJobSetup(EstimateJob* job, const EstimateRequest* r)
{
    *job = EstimateJob{};
    const double h = r->hGiven ? r->h : defaultBandwidthWeighted(r->data, r->w, r->n);
    double lb = 0, ub = 0;
    if (r->boundsGiven && r->boundsAsWritten)
        supportAsWritten(r->b0, r->b1, &lb, &ub);
    else if (r->boundsGiven)
        supportBounds(r->b0, r->b1, &lb, &ub);
    const bool bounded = boundsInForce(lb, ub);
    if (bounded)
        job->mode = r->distribution ? BoundedDistribution : BoundedDensity;
    else
        job->mode = r->distribution ? UnboundedDistribution : UnboundedDensity;
    const KernelFn kernel = job->mode == UnboundedDistribution ? gaussCdf : gaussPdf;
    job->weightScale = r->w != nullptr ? weightScale(r->w, r->n) : 1;
    job->param = KernelEstParam{r->data, r->n,     h,        lb,       ub,
                                kernel,  gauss_a0, gauss_a1, gauss_a2, sampleWeights(r->w, r->n, job->weightScale)};
    job->x = r->x;
    job->m = r->m;
    if (bounded && !kernelEstBoundFormable(&job->param))
        return SetupNarrowBounds;
    return SetupReady;
}

namespace {

// A sample value and its weight, ordered by value and then by weight: a
// total order on the pairs that can differ, so that every correct sort
// gives the same sequence and the sums over it the same bits.
struct WeightedValue {
    double x, w;
};

bool valueBefore(const WeightedValue& a, const WeightedValue& b) { return a.x < b.x || (a.x == b.x && a.w < b.w); }

// The values of positive weight, each with its weight times scale, sorted
// into sorted->data and sorted->wt.w (one block: the values, then the
// weights), with a block of pairs to sort in. A value of weight 0 adds +0 or
// -0 to every sum of a record that is not degenerate, which leaves the sum
// as it is: leaving it out gives the same bits, and its reach extends
// nothing.
bool sortWeighted(KernelEstParam* sorted, double scale, AllocFn alloc, void* ctx)
{
    const uint32_t n = sorted->nData;
    const double* w = sorted->wt.w;
    WeightedValue* pairs = static_cast<WeightedValue*>(alloc(sizeof(WeightedValue) * n, ctx));
    if (pairs == nullptr)
        return false;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (w[i] > 0)
            pairs[kept++] = WeightedValue{sorted->data[i], w[i] * scale};
    std::sort(pairs, pairs + kept, valueBefore);
    double* out = static_cast<double*>(alloc(sizeof(double) * 2 * static_cast<size_t>(kept), ctx));
    if (out == nullptr)
        return false;
    for (uint32_t i = 0; i < kept; ++i) {
        out[i] = pairs[i].x;
        out[kept + i] = pairs[i].w;
    }
    sorted->data = out;
    sorted->nData = kept;
    sorted->wt.w = out + kept;
    return true;
}

} // namespace

bool estimateJobPlan(EstimateJob* job, AllocFn alloc, void* ctx)
{
    const bool weighted = job->param.wt.w != nullptr;
    if (weighted && job->weightScale != 1 && job->mode != BoundedDistribution) {
        // Weights out of range, scaled (exactly) into it.
        const uint32_t n = job->param.nData;
        double* w = static_cast<double*>(alloc(sizeof(double) * n, ctx));
        if (w == nullptr)
            return false;
        for (uint32_t i = 0; i < n; ++i)
            w[i] = job->param.wt.w[i] * job->weightScale;
        job->param.wt.w = w;
        job->weightScale = 1;
    }
    if (job->mode == BoundedDensity)
        job->support = kernelEstBoundSupport(&job->param);
    if (job->mode != BoundedDistribution)
        return true;
    KernelEstParam sorted = job->param;
    const bool degenerate = kernelEstCdfDegenerate(&job->param);
    if (!degenerate && weighted) {
        if (!sortWeighted(&sorted, job->weightScale, alloc, ctx))
            return false;
    } else if (!degenerate) {
        double* copy = static_cast<double*>(alloc(sizeof(double) * job->param.nData, ctx));
        if (copy == nullptr)
            return false;
        std::copy(job->param.data, job->param.data + job->param.nData, copy);
        if (job->sort != nullptr)
            job->sort(copy, job->param.nData, alloc, ctx, job->sortCtx);
        else
            std::sort(copy, copy + job->param.nData);
        sorted.data = copy;
    }
    return estimateJobPieces(job, &sorted, degenerate, alloc, ctx);
}

bool estimateJobPieces(EstimateJob* job, const KernelEstParam* laid, bool degenerate, AllocFn alloc, void* ctx)
{
    const uint64_t nPieces = degenerate ? 0 : kernelEstCdfLayout(laid, nullptr);
    if (nPieces > SIZE_MAX / sizeof(CdfPiece))
        return false;
    CdfPiece* pieces = nullptr;
    CdfLeaf* leaves = nullptr;
    const uint64_t nLeaves = std::min(kLeavesPerPiece * nPieces, kMaxLeaves);
    if (nPieces > 0) {
        pieces = static_cast<CdfPiece*>(alloc(sizeof(CdfPiece) * nPieces, ctx));
        leaves = static_cast<CdfLeaf*>(alloc(sizeof(CdfLeaf) * nLeaves, ctx));
        if (pieces == nullptr || leaves == nullptr)
            return false;
        kernelEstCdfLayout(laid, pieces);
    }
    job->cdf = kernelEstCdfPlan(laid, degenerate, pieces, nPieces, leaves, nLeaves);
    return true;
}

uint64_t estimatePieceCount(const EstimateJob* job) { return job->mode == BoundedDistribution ? job->cdf.nPieces : 0; }

EstimateOutcome estimatePieces(EstimateJob* job, uint64_t begin, uint64_t end, StopFn stop, void* ctx)
{
    for (uint64_t p = begin; p < end; ++p) {
        kernelEstCdfIntegrate(&job->cdf, p, stop, ctx);
        if (job->cdf.pieces[p].status == CdfPieceStopped)
            return EstimateStopped;
    }
    return EstimateDone;
}

void estimateJobFinish(EstimateJob* job)
{
    if (job->mode == BoundedDistribution)
        kernelEstCdfFinish(&job->cdf);
}

EstimateOutcome estimateRange(const EstimateJob* job, uint32_t begin, uint32_t end, StopFn stop, void* ctx)
{
    if (job->mode == UnboundedInverse)
        return estimateQuantileRange(job, begin, end, stop, ctx);
    const KernelEstParam* p = &job->param;
    for (uint32_t i = begin; i < end; i += kEstimateChunk) {
        if (stop != nullptr && stop(ctx))
            return EstimateStopped;
        const uint32_t m = end - i < kEstimateChunk ? end - i : kEstimateChunk;
        const double* x = job->x + i;
        double* out = job->out + i;
        if (job->mode == UnboundedDensity) {
            kernelEstPDFs(x, out, m, p->data, p->nData, p->h, p->kernel, &p->wt);
        } else if (job->mode == UnboundedDistribution) {
            kernelEstCDFs(x, out, m, p->data, p->nData, p->h, p->kernel, &p->wt);
        } else if (job->mode == BoundedDensity) {
            kernelEstBoundPDFs(x, out, static_cast<int>(m), p, &job->support);
        } else {
            for (uint32_t k = 0; k < m; ++k) {
                CdfPieceStatus s;
                out[k] = kernelEstCdfAt(&job->cdf, x[k], stop, ctx, &s);
                if (s != CdfPieceDone)
                    return estimateOutcomeOf(s);
            }
        }
    }
    return EstimateDone;
}

EstimateOutcome estimateAll(EstimateJob* job, StopFn stop, void* ctx)
{
    const EstimateOutcome o = estimatePieces(job, 0, estimatePieceCount(job), stop, ctx);
    if (o != EstimateDone)
        return o;
    estimateJobFinish(job);
    return estimateRange(job, 0, job->m, stop, ctx);
}

EstimateOutcome estimateOutcomeOf(CdfPieceStatus s)
{
    switch (s) {
    case CdfPieceDone: return EstimateDone;
    case CdfPieceStopped: return EstimateStopped;
    case CdfPieceUnresolvable: return EstimateUnresolvable;
    default: return EstimateMissed;
    }
}
