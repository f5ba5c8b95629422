#include "estimation/cdf_readout.h"

#include <cmath>

#include "estimation/barycentric.h"
#include "quadrature/lobatto_tables.h"

namespace {

// The nodes on [-1, 1] at which a leaf of count values was evaluated: all 13
// of the first estimate, the 7 of a refinement step, or the two ends.
void leafNodes(int count, double* z)
{
    if (count == 13) {
        for (int k = 0; k < 13; ++k)
            z[k] = kLobattoNodes[k];
    } else if (count == 7) {
        for (int k = 0; k < 7; ++k)
            z[k] = kLobattoNodes[kWhole7Index[k]];
    } else {
        z[0] = -1;
        z[1] = 1;
    }
}

// The integral of max(0, interpolant) over [-1, s], by the Legendre rule
// mapped onto it: exact where the interpolant stays above 0.
double positivePart(const double* z, const double* y, const double* lambda, int count, double s)
{
    const double half = (s + 1) * 0.5;
    double sum = 0;
    for (int j = 0; j < 7; ++j) {
        const double sigma = half * (kLegendre7Nodes[j] + 1) - 1;
        sum = sum + kLegendre7Weights[j] * std::fmax(barycentricAt(z, y, lambda, count, sigma), 0.0);
    }
    return half * sum;
}

// The integral over [-1, s] of the straight lines through (z, max(0, y)).
double linearPart(const double* z, const double* y, int count, double s)
{
    double sum = 0;
    for (int k = 0; k + 1 < count && z[k] < s; ++k) {
        const double y0 = std::fmax(y[k], 0.0), y1 = std::fmax(y[k + 1], 0.0);
        const double w = z[k + 1] - z[k];
        if (s >= z[k + 1]) {
            sum = sum + (y0 + y1) * 0.5 * w;
        } else {
            const double d = s - z[k];
            const double ys = y0 + (y1 - y0) * (d / w);
            sum = sum + (y0 + ys) * 0.5 * d;
        }
    }
    return sum;
}

} // namespace

double cdfLeafPart(const CdfLeaf* leaf, double t)
{
    const int count = leaf->count;
    double z[13], lambda[13];
    leafNodes(count, z);
    barycentricWeights(z, count, lambda);
    // t in the leaf's own coordinate s in [-1, 1].
    const double width = leaf->tb - leaf->ta;
    double s = ((t - leaf->ta) - (leaf->tb - t)) / width;
    s = std::fmin(std::fmax(s, -1.0), 1.0);
    // The density is never negative, but its interpolant can dip below 0
    // between nodes where the density is 0 or nearly (where it is clipped):
    // integrated as it is, the part up to s would fall there. The interpolant
    // clipped at 0 is integrated instead, and scaled so that the whole leaf
    // still gives the leaf's value: rising in s, and where the interpolant
    // stays above 0 (everywhere else) the same integral to rounding.
    // Where the density is exactly 0 at some nodes and not at others, it was
    // clipped (or meets the edge of its support) inside the leaf, and the
    // interpolant of such a kink swings around 0 far more than the leaf's
    // small mass can afford; there the straight lines between the nodes are
    // read instead, exactly, scaled the same way.
    bool zero = false, positive = false;
    for (int k = 0; k < count; ++k) {
        zero = zero || leaf->y[k] == 0;
        positive = positive || leaf->y[k] > 0;
    }
    const bool lines = zero && positive;
    const double part = lines ? linearPart(z, leaf->y, count, s) : positivePart(z, leaf->y, lambda, count, s);
    const double whole = lines ? linearPart(z, leaf->y, count, 1) : positivePart(z, leaf->y, lambda, count, 1);
    if (!(whole > 0))
        return leaf->value * ((s + 1) * 0.5);
    return leaf->value * (part / whole);
}
