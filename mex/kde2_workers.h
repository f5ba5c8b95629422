// The points of a two-variable estimate shared among the worker threads of
// the pool (mex/pool.h): each point's value is formed alone, so the values
// are the same, bit for bit, at every thread count.
#pragma once

#include <cstdint>

#include "estimation/kde2_job.h"

// A Kde2RunFn: the ranges of count points on up to *(int*)ctx workers, the
// calling thread among them, which asks the host about Ctrl-C between its
// ranges and while it waits; false when that stopped the work.
bool kde2RunOnWorkers(uint32_t count, Kde2RangeFn fn, void* arg, void* ctx);
