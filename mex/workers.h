// Opt-in worker threads over the points of one call. Workers compute only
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

// The estimates of job's m points on up to threads workers, with the outcome
// estimateRange would give for the whole range on one thread (a stop before
// a miss). Small calls, and calls whose workers cannot be started, run on
// the calling thread, which then asks stop itself.
EstimateOutcome estimatePoints(const EstimateJob* job, uint32_t m, int threads, StopFn stop, Adapt* adapt);
