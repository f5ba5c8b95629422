// A call's job run through the core as the entry runs it, with the plan's
// memory from malloc, freed with the runner.
#pragma once

#include <cstdlib>
#include <vector>

#include "estimation/estimate.h"
#include "request.h"

struct JobRun {
    EstimateJob job;
    std::vector<void*> blocks;
    std::vector<double> out;
    EstimateOutcome outcome = EstimateDone;
    EstimateSetup setup = SetupReady;

    JobRun() = default;
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;
    ~JobRun()
    {
        for (void* b : blocks)
            std::free(b);
    }

    static void* alloc(size_t bytes, void* ctx)
    {
        void* p = std::malloc(bytes > 0 ? bytes : 1);
        static_cast<JobRun*>(ctx)->blocks.push_back(p);
        return p;
    }

    // Sets the job up and plans it; false when set-up refused it.
    bool plan(const EstimateRequest& r)
    {
        setup = estimateJobSetup(&job, &r);
        if (setup != SetupReady)
            return false;
        out.assign(r.m, -1);
        job.out = out.data();
        return estimateJobPlan(&job, alloc, this);
    }

    // The whole call on this thread.
    EstimateOutcome run(const EstimateRequest& r, StopFn stop = nullptr, void* ctx = nullptr)
    {
        if (plan(r))
            outcome = estimateAll(&job, stop, ctx);
        return outcome;
    }
};

// The bounded distribution function of the sample d at the points x.
inline std::vector<double> boundedCdf(const std::vector<double>& x, const std::vector<double>& d, double h, double lb,
                                      double ub, EstimateOutcome* outcome = nullptr)
{
    JobRun run;
    const EstimateOutcome o = run.run(Request(x, d).bandwidth(h).bounds(lb, ub).distribution());
    if (outcome != nullptr)
        *outcome = o;
    return run.out;
}
