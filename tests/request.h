// The request of a call, as the entry fills it from the call's arguments,
// built from what a test or a benchmark names: Request(x, d) is ravlo(x, d),
// the density at the points x of the sample d with the normal-reference
// bandwidth, no bounds and no weights; bandwidth(h), bounds(lb, ub),
// distribution() and weights(w) add what the call gives. For instance
// Request(x, d).bandwidth(0.3).bounds(0, kInf).distribution() is
// ravlo(x, d, 0.3, [0 inf], 'cdf').
#pragma once

#include <cstdint>
#include <vector>

#include "estimation/estimate.h"

struct Request {
    EstimateRequest r;

    Request(const std::vector<double>& x, const std::vector<double>& d) : r()
    {
        r.x = x.data();
        r.m = static_cast<uint32_t>(x.size());
        r.data = d.data();
        r.n = static_cast<uint32_t>(d.size());
    }
    // No points: a job whose points (or probabilities) come later.
    explicit Request(const std::vector<double>& d) : r()
    {
        r.data = d.data();
        r.n = static_cast<uint32_t>(d.size());
    }
    Request& bandwidth(double h)
    {
        r.hGiven = true;
        r.h = h;
        return *this;
    }
    // The pair as given, in either order, ends possibly infinite.
    Request& bounds(double b0, double b1)
    {
        r.boundsGiven = true;
        r.b0 = b0;
        r.b1 = b1;
        return *this;
    }
    // The support as written (ravlo_kde's 'Support'): every finite end an end.
    Request& support(double b0, double b1)
    {
        bounds(b0, b1);
        r.boundsAsWritten = true;
        return *this;
    }
    Request& distribution(bool yes = true)
    {
        r.distribution = yes;
        return *this;
    }
    // One weight per sample value; null: none.
    Request& weights(const double* w)
    {
        r.w = w;
        return *this;
    }
    operator const EstimateRequest&() const { return r; }
};
