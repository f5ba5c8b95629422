#include "estimation/estimate.h"

#include "estimation/kernel_est.h"

EstimateOutcome estimateRange(const EstimateJob* job, uint32_t begin, uint32_t end, StopFn stop, Adapt* adapt)
{
    const KernelEstParam* p = &job->param;
    if (job->mode == BoundedDistribution) {
        KernelEstCdfPlan plan = {job->support, job->sorted, stop, false};
        for (uint32_t i = begin; i < end; ++i) {
            job->out[i] = kernelEstBoundCDF(job->x[i], p, &plan, adapt);
            if (plan.stopped || (stop != nullptr && stop()))
                return EstimateStopped;
            if (adapt->toleranceMissed)
                return EstimateMissed;
        }
        return EstimateDone;
    }
    for (uint32_t i = begin; i < end; i += kEstimateChunk) {
        if (stop != nullptr && stop())
            return EstimateStopped;
        const uint32_t m = end - i < kEstimateChunk ? end - i : kEstimateChunk;
        const double* x = job->x + i;
        double* out = job->out + i;
        if (job->mode == UnboundedDensity)
            kernelEstPDFs(x, out, m, p->data, p->nData, p->h, p->kernel);
        else if (job->mode == UnboundedDistribution)
            kernelEstCDFs(x, out, m, p->data, p->nData, p->h, p->kernel);
        else
            kernelEstBoundPDFs(x, out, static_cast<int>(m), p, job->support.known);
    }
    return EstimateDone;
}

void estimateJobPlan(EstimateJob* job, double* scratch)
{
    const KernelEstCdfPlan plan = kernelEstCdfPlan(&job->param, scratch, nullptr);
    job->support = plan.support;
    job->sorted = plan.sorted;
}
