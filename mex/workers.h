// Opt-in worker threads over the work of one call: the pieces of a bounded
// distribution function's integral, then the points. Workers compute only
// and never call the host; the host's thread waits for them, asks the host
// about Ctrl-C meanwhile, and makes every host call itself.
#pragma once

#include <cstdint>

#include "estimation/estimate.h"

// The threads a call may use, from the environment variable RAVLO_THREADS,
// read at every call: unset, empty, 1 or anything unreadable, 1 (the host's
// thread alone); a number N, N workers; "auto", as many as the process's CPU
// affinity allows.
int requestedThreads();

// The whole job on up to threads workers: its integral's pieces, their sums,
// then the estimates of its points, with the outcome the calling thread
// alone would give (a stop before a miss). The values are the same, bit for
// bit, at every thread count. Small work, and work whose workers cannot be
// started, runs on the calling thread, which then asks stop itself.
EstimateOutcome estimateJob(EstimateJob* job, int threads, StopFn stop, void* ctx);
