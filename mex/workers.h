// Opt-in worker threads over the work of one call: the sort of a bounded
// distribution function's sample, the pieces of its integral, then the
// points. The host's thread is one of the workers; the others compute only
// and never call the host. The host's thread asks the host about Ctrl-C
// between its shares and while it waits for the others, and makes every
// host call itself.
#pragma once

#include <cstdint>

#include "estimation/estimate.h"
#include "estimation/kde_job.h"

// The threads a call may use, from the environment variable RAVLO_THREADS,
// read at every call: unset, empty, 1 or anything unreadable, 1 (the host's
// thread alone); a number N, N workers; "auto", as many as the process's CPU
// affinity allows.
int requestedThreads();

// Ends the workers kept between calls, which the calls of this module share
// (see mex/pool.h), and waits for them; the next call that needs them
// starts them again. For the host, as the module is cleared.
void endWorkers();

// A SampleSortFn for EstimateJob::sort: the sort on up to *(int*)ctx
// workers, the calling thread among them, with a buffer of n values from
// alloc; std::sort on the calling thread where the sample is small, or the
// buffer or a worker cannot be had.
void sortOnWorkers(double* v, uint32_t n, AllocFn alloc, void* allocCtx, void* ctx);

// The whole job on up to threads workers (the calling thread among them, as
// many as the work pays for): its integral's pieces, their sums, then the
// estimates of its points, with the outcome the calling thread alone would
// give (a stop before a miss). The values are the same, bit for bit, at
// every thread count. Work whose workers cannot be started runs on the
// threads that did start, the calling thread at least.
EstimateOutcome estimateJob(EstimateJob* job, int threads, StopFn stop, void* ctx);

// A KdeForFn for KdeEnv::parallel: the ranges on up to *(int*)env->parallelCtx
// workers, the calling thread among them, which asks env->stop between its
// ranges; the others stop taking ranges once it has said yes.
bool rangesOnWorkers(uint32_t count, uint32_t grain, KdeRangeFn fn, void* arg, const KdeEnv* env);
