// What the two parts of engine_vs_r share: memory freed with its holder, a
// clock, raw doubles written for R, and one run of ravlo_kde's core job
// (kde_job.h) timed.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "estimation/kde_job.h"
#include "mex/workers.h"

struct Blocks {
    std::vector<void*> v;
    ~Blocks()
    {
        for (void* p : v)
            std::free(p);
    }
    static void* alloc(size_t bytes, void* ctx)
    {
        void* p = std::malloc(bytes + 16);
        static_cast<Blocks*>(ctx)->v.push_back(p);
        return p;
    }
};

inline EstimateOutcome runAll(EstimateJob* job, void*) { return estimateAll(job, nullptr, nullptr); }

inline double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline void writeDoubles(const std::string& path, const std::vector<double>& v)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(v.data(), sizeof(double), v.size(), f) != v.size()) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
    std::fclose(f);
}

// The function at y on [lb, inf) (lb = -inf: unbounded) by ravlo_kde's core
// job with the local-linear correction, the given tolerance, on `threads`
// workers (1: the calling thread alone); its time.
inline double timedKde(const std::vector<double>& x, double h, KdeFunction fn, double lb, const std::vector<double>& y,
                       double tol, int threads, std::vector<double>* f)
{
    Blocks mem;
    KdeEnv env = {Blocks::alloc, &mem, nullptr, nullptr, runAll, nullptr, nullptr, nullptr, nullptr, nullptr};
    if (threads > 1) {
        env.parallel = rangesOnWorkers;
        env.parallelCtx = &threads;
    }
    const KdeRequest r = {x.data(),
                          nullptr,
                          static_cast<uint32_t>(x.size()),
                          fn,
                          lb,
                          INFINITY,
                          true,
                          h,
                          KdeNormal,
                          true,
                          KernelNormal,
                          BoundaryLinear,
                          nullptr,
                          tol};
    f->assign(y.size(), 0);
    const double t0 = now();
    KdeJob job;
    if (kdeSetup(&job, &r, &env) != KdeOk ||
        kdeEstimate(&job, y.data(), f->data(), static_cast<uint32_t>(y.size()), &env) != KdeOk) {
        std::fprintf(stderr, "the estimate failed\n");
        std::exit(1);
    }
    return now() - t0;
}
