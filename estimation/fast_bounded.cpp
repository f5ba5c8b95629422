/*
 * Plans the bounded distribution function's integral from the extremes of the fast engine's cells
 * instead of a sorted sample, and evaluates the corrected density over ranges of points from the
 * same engine sums.
 */
#include "estimation/fast_bounded.h"

#include <cfloat>
#include <cmath>

#include "estimation/bound_term.h"

bool fastBoundedPlan(EstimateJob* job, const FastCorrected* fc, AllocFn alloc, void* ctx)
{
    const FastGaussPlan* p = &fc->density;
    const bool degenerate = kernelEstCdfDegenerate(&job->param);
    KernelEstParam laid = job->param;
    if (!degenerate) {
        // Two ends per fine cell: with 4 fine cells to a cell, 10 cells need room for 80 doubles.
        double* ends = static_cast<double*>(alloc(sizeof(double) * 2 * kFastFine * p->cells, ctx));
        if (ends == nullptr)
            return false;
        laid.data = ends;
        laid.nData = fastCorrectedEnds(p, ends);
    }
    // Without a value of positive weight there are no ends, so the layout is the degenerate one.
    if (!estimateJobPieces(job, &laid, degenerate || laid.nData == 0, alloc, ctx))
        return false;
    // The record as given: its bandwidth and bounds; the sums from fc.
    job->cdf.param = job->param;
    job->cdf.fast = fastCorrectedNode;
    job->cdf.fastCtx = fc;
    return true;
}

void fastBoundedDensities(const FastCorrected* fc, const KernelEstParam* param, const double* x, uint32_t begin,
                          uint32_t end, double* f, double* bound)
{
    for (uint32_t i = begin; i < end; ++i) {
        const double y = x[i];
        double v = 0, b = 0;
        // As bound_pdf.cpp: outside, at a NaN point and at an infinite one, 0.
        if (y >= param->lb && y <= param->ub && std::fabs(y) <= DBL_MAX) {
            const BoundMoments m = boundMoments((param->lb - y) / param->h, (param->ub - y) / param->h, param);
            v = fastCorrectedAt(fc, y, m.A2, m.A1, m.den, &b);
            // The bound survives clipping: at -0.01 within 0.02 the exact value is at most 0.01,
            // so 0 is still within 0.02.
            v = v < 0 ? +0.0 : v;
        }
        f[i] = v;
        if (bound != nullptr)
            bound[i] = b;
    }
}
