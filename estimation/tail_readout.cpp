#include "estimation/tail_readout.h"

#include <cmath>

#include "estimation/barycentric.h"
#include "quadrature/lobatto_tables.h"

namespace {

// An interpolant through count nodes z with values y (barycentric.h).
struct Interpolant {
    int count;
    double z[13], y[13], lambda[13];
    void set(const double* nodes, const double* values, const int* idx, int n)
    {
        count = n;
        for (int k = 0; k < n; ++k) {
            z[k] = nodes[idx[k]];
            y[k] = values[idx[k]];
        }
        barycentricWeights(z, n, lambda);
    }
    double at(double s) const { return barycentricAt(z, y, lambda, count, s); }
    // The integral over [lo, hi] (within [-1, 1]) by the Legendre rule
    // mapped onto it, exact for the polynomial up to rounding.
    double integral(double lo, double hi) const
    {
        const double half = (hi - lo) * 0.5;
        double sum = 0;
        for (int j = 0; j < 7; ++j)
            sum = sum + kLegendre7Weights[j] * at(lo + half * (kLegendre7Nodes[j] + 1));
        return half * sum;
    }
};

// The 7 nodes of a refinement step on [-1, 1], in the order of its values.
double stepNode(int k) { return kLobattoNodes[kWhole7Index[k]]; }

// The interpolants of a leaf through all its values and through the two
// lower-order rules' nodes: 13, the 7 Kronrod and the 4 Lobatto nodes of a
// first estimate; 7, the 4 Lobatto nodes and the two ends of a step.
const int kEnds[2] = {0, 6};

void interpolants(const double* y, int count, Interpolant* high, Interpolant* mid, Interpolant* low)
{
    if (count == 13) {
        high->set(kLobattoNodes, y, kWhole13Index, 13);
        mid->set(kLobattoNodes, y, kWhole7Index, 7);
        low->set(kLobattoNodes, y, kWhole4Index, 4);
        return;
    }
    double z[7];
    for (int k = 0; k < 7; ++k)
        z[k] = stepNode(k);
    high->set(z, y, kStep7Index, 7);
    mid->set(z, y, kStep4Index, 4);
    low->set(z, y, kEnds, 2);
}

// The error of the highest-order part, from the distances d between it and
// the next (dHigh) and between that and the lowest (dLow): dHigh times
// their ratio where that is below 1, the step from one order to the next
// taken to shrink the error at least as much again (the extrapolation of
// Gander and Gautschi's error ratio, sec. 3, here for a part of the leaf);
// dHigh itself where it is not.
double partError(double dHigh, double dLow)
{
    if (!(dHigh > 0))
        return dHigh == 0 ? 0 : INFINITY;
    return dHigh < dLow ? dHigh * (dHigh / dLow) : dHigh;
}

// A rule over [ta, tb] as the integrator forms it, each term (L * w) * y
// summed from 0 in index order.
double rule(double L, const double* w, const double* y, const int* idx, int n)
{
    double s = 0;
    for (int k = 0; k < n; ++k)
        s = s + (L * w[k]) * y[idx[k]];
    return s;
}

} // namespace

bool tailLeafReadable(const double* y, int count)
{
    if (count != 13 && count != 7)
        return false;
    bool zero = false, positive = false;
    for (int k = 0; k < count; ++k) {
        if (!(y[k] >= 0) || !std::isfinite(y[k]))
            return false;
        zero = zero || y[k] == 0;
        positive = positive || y[k] > 0;
    }
    return !(zero && positive);
}

double tailLeafError(double ta, double tb, const double* y, int count)
{
    const double L = tb - ta;
    if (count == 13)
        return std::fabs(rule(L, kKronrod7, y, kWhole7Index, 7) - rule(L, kKronrod13, y, kWhole13Index, 13));
    if (count == 7)
        return std::fabs(rule(L, kLobatto4, y, kStep4Index, 4) - rule(L, kKronrod7, y, kStep7Index, 7));
    return INFINITY;
}

void tailLeafParts(double ta, double tb, const double* y, int count, double t, double* low, double* up, double* lowErr,
                   double* upErr)
{
    Interpolant high, mid, lower;
    interpolants(y, count, &high, &mid, &lower);
    // t in the leaf's own coordinate s in [-1, 1]; a part in t is half the
    // leaf's width times the part in s.
    const double width = tb - ta;
    double s = ((t - ta) - (tb - t)) / width;
    s = std::fmin(std::fmax(s, -1.0), 1.0);
    const double half = width * 0.5;
    const double l = half * high.integral(-1, s), u = half * high.integral(s, 1);
    const double lm = half * mid.integral(-1, s), um = half * mid.integral(s, 1);
    const double ll = half * lower.integral(-1, s), ul = half * lower.integral(s, 1);
    *low = l;
    *up = u;
    *lowErr = partError(std::fabs(l - lm), std::fabs(lm - ll));
    *upErr = partError(std::fabs(u - um), std::fabs(um - ul));
}
