/*
 * Lays out a fast Gauss plan for the job's sample, then runs two passes over it: the cells'
 * moments, then the points. Both passes share one task holding the plan and the caller's arrays.
 * Each range writes through that task.
 */
#include "estimation/kde2_engine.h"

#include "estimation/fast_gauss2.h"

namespace {

struct EngineTask {
    FastGauss2Plan* plan;
    const double* x1;
    const double* x2;
    double* f;
    double* b;
};

void momentRange(void* arg, uint32_t begin, uint32_t end)
{
    fastGauss2CellMoments(static_cast<EngineTask*>(arg)->plan, begin, end);
}

void pointRange(void* arg, uint32_t begin, uint32_t end)
{
    const EngineTask* t = static_cast<const EngineTask*>(arg);
    fastGauss2Points(t->plan, t->x1, t->x2, begin, end, t->f, t->b);
}

// Points between two questions to stop on the calling thread.
constexpr uint32_t kRangeItems = 16;

} // namespace

bool kde2EngineServes(const Kde2Job* job)
{
    const Kde2Request& r = job->request;
    // A NaN tolerance fails the comparison too, leaving the job to the exact sums.
    return !r.distribution && !job->bounded && r.kernel == KernelNormal && r.tolerance > 0 && r.n >= kKdeEngineMin;
}

Kde2Status kde2EngineEstimate(const Kde2Job* job, const double* x1, const double* x2, double* f, double* bound,
                              uint32_t m, const Kde2Env* env, bool* served)
{
    const Kde2Param& p = job->param;
    // Capped at 0.1: a request of 0.5 runs at 0.1, one of 0.01 unchanged.
    const double eps = job->request.tolerance < 0.1 ? job->request.tolerance : 0.1;
    FastGauss2Plan plan;
    *served = false;
    // Either failure returns Kde2Ok with served still false, so kde2Estimate goes on to the exact
    // sums.
    if (!fastGauss2Layout(&plan, p.x1, p.x2, p.wt.w, p.n, p.h1, p.h2, eps) ||
        !fastGauss2Place(&plan, env->alloc, env->allocCtx))
        return Kde2Ok;
    *served = true;
    EngineTask task = {&plan, x1, x2, f, bound};
    // The moments' run must finish before the points start; a stop in either skips the rest.
    if (!kdeRunRanges(plan.cells, kRangeItems, momentRange, &task, env) ||
        !kdeRunRanges(m, kRangeItems, pointRange, &task, env))
        return Kde2Stopped;
    return Kde2Ok;
}
