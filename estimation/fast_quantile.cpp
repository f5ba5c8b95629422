#include "estimation/fast_quantile.h"

#include <cmath>

namespace {

// F / mass at x, as the engine gives it.
double scaledF(const FastGaussPlan* plan, double x, double mass)
{
    double v;
    fastGaussPoints(plan, &x, 0, 1, &v, nullptr);
    return v / mass;
}

} // namespace

void fastQuantiles(const FastGaussPlan* plan, double mass, double lo, double hi, const double* p, double* q,
                   uint32_t begin, uint32_t end)
{
    const double width = kFastQuantileWidth * plan->h;
    for (uint32_t j = begin; j < end; ++j) {
        const double pj = p[j];
        if (!(pj >= 0 && pj <= 1)) {
            q[j] = NAN;
            continue;
        }
        if (pj == 0 || pj == 1) {
            q[j] = pj == 0 ? lo : hi;
            continue;
        }
        // F / mass < p at lo (F is 0 there but for the bound's slack) and
        // reaches p by hi; where it does not (a p above what F / mass
        // reaches), hi.
        double a = lo, b = hi;
        if (!(scaledF(plan, b, mass) >= pj)) {
            q[j] = hi;
            continue;
        }
        while (b - a > width) {
            const double m = a + (b - a) * 0.5;
            if (!(m > a && m < b))
                break;
            if (scaledF(plan, m, mass) >= pj)
                b = m;
            else
                a = m;
        }
        q[j] = b;
    }
}
