// Test integrands that count their calls. The number of refinement steps
// follows from the count: 13 + 5 per Lobatto step, 3 + 2 per Simpson step.
#pragma once

#include <cmath>

struct Counted {
    double (*g)(double x);
    int calls = 0;
};

// The Integrand shape: data is a Counted.
inline double countedCall(double x, void* data)
{
    Counted* c = static_cast<Counted*>(data);
    ++c->calls;
    return c->g(x);
}

inline double sqrtFn(double x) { return std::sqrt(x); }
inline double squareFn(double x) { return x * x; }
inline double nanFn(double) { return std::nan(""); }
