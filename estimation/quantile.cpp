/*
 * Routes quantile requests to the search that fits the job's mode and index, and fills in NaN
 * where none applies. Both public entry points share one dispatcher and differ only in the
 * unbounded search they hand it. Work to be split into ranges travels as a copied job in inverse
 * mode, which the range function turns back into distribution mode before searching.
 */
#include "estimation/quantile.h"

#include <limits>

#include "estimation/quantile_search.h"

double estimateMass(const EstimateJob* job)
{
    if (job->mode == UnboundedDensity || job->mode == UnboundedDistribution)
        return 1;
    if (job->mode != BoundedDistribution)
        return kQuantileNaN;
    const KernelEstCdfPlan* plan = &job->cdf;
    // firstBad equal to nPieces means that no piece failed.
    if (plan->degenerate || plan->firstBad < plan->nPieces)
        return kQuantileNaN;
    if (plan->nPieces == 0)
        return 0;
    // before already sums the earlier pieces, so one addition gives the total: 0.7 before and 0.2
    // here make 0.9.
    const CdfPiece* last = &plan->pieces[plan->nPieces - 1];
    return last->before + last->value;
}

namespace {

typedef EstimateOutcome (*QuantileSearchFn)(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m,
                                            StopFn stop, void* ctx);

// The bounded search, or the given one of the unbounded function; NaN for
// every q of the other paths and masses.
EstimateOutcome quantilesBy(QuantileSearchFn unbounded, const EstimateJob* job, double mass, const double* p, double* q,
                            uint32_t m, StopFn stop, void* ctx)
{
    // A NaN mass fails both comparisons, so it ends in the NaN fill below, like a zero, negative
    // or infinite one.
    const bool divisible = mass > 0 && mass < std::numeric_limits<double>::infinity();
    if (job->mode == BoundedDistribution && divisible)
        return boundedQuantiles(job, mass, p, q, m, stop, ctx);
    if (job->mode == UnboundedDistribution && divisible)
        return unbounded(job, mass, p, q, m, stop, ctx);
    for (uint32_t j = 0; j < m; ++j)
        q[j] = kQuantileNaN;
    return EstimateDone;
}

} // namespace

EstimateOutcome estimateQuantiles(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m,
                                  StopFn stop, void* ctx)
{
    const QuantileSearchFn search = !job->quantiles.indexed
                                        ? exactQuantiles
                                        : (job->quantiles.seriesOnly ? seriesQuantiles : indexedQuantiles);
    return quantilesBy(search, job, mass, p, q, m, stop, ctx);
}

EstimateOutcome estimateQuantilesReference(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m,
                                           StopFn stop, void* ctx)
{
    return quantilesBy(exactQuantiles, job, mass, p, q, m, stop, ctx);
}

EstimateJob quantileJob(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m)
{
    EstimateJob j = *job;
    // quantilesBy would answer this mode with NaN throughout; only estimateQuantileRange undoes
    // it.
    j.mode = UnboundedInverse;
    j.x = p;
    j.out = q;
    j.m = m;
    j.quantiles.mass = mass;
    return j;
}

EstimateOutcome estimateQuantileRange(const EstimateJob* job, uint32_t begin, uint32_t end, StopFn stop, void* ctx)
{
    EstimateJob dist = *job;
    dist.mode = UnboundedDistribution;
    // Needs begin <= end, as the unsigned difference would wrap: 100 to 164 passes 64
    // probabilities.
    return estimateQuantiles(&dist, job->quantiles.mass, job->x + begin, job->out + begin, end - begin, stop, ctx);
}
