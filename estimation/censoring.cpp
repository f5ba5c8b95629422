#include "estimation/censoring.h"

#include <algorithm>

void kaplanMeierWeights(const double* x, const double* censored, const double* w, uint32_t n, uint32_t* order,
                        double* jumps)
{
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i) {
        jumps[i] = 0;
        const double wi = w != nullptr ? w[i] : 1;
        if (wi > 0)
            order[kept++] = i;
    }
    // By value, then by index, so that the order (and every sum) is the
    // same however the sort runs. The values at one t are taken as a group:
    // all of them are at risk at t, the uncensored falling before the
    // censored.
    std::sort(order, order + kept, [&](uint32_t a, uint32_t b) { return x[a] < x[b] || (x[a] == x[b] && a < b); });
    // The weight at risk at each distinct value, summed from the largest
    // value down, and kept in the jump of the value's first index until its
    // group is reached. (A running total less the weight that has left
    // cancels: weights 1, 1e300, 1 leave a risk of 0 after the second, and
    // the third's jump d / 0.) Unweighted, both are exact counts.
    double risk = 0;
    for (uint32_t k = kept; k-- > 0;) {
        risk = risk + (w != nullptr ? w[order[k]] : 1);
        if (k == 0 || x[order[k - 1]] != x[order[k]])
            jumps[order[k]] = risk;
    }
    double S = 1;
    for (uint32_t g = 0, next; g < kept; g = next) {
        const double t = x[order[g]];
        const double atRisk = jumps[order[g]];
        jumps[order[g]] = 0;
        double d = 0, all = 0;
        for (next = g; next < kept && x[order[next]] == t; ++next) {
            const uint32_t i = order[next];
            const double wi = w != nullptr ? w[i] : 1;
            all = all + wi;
            if (censored[i] == 0)
                d = d + wi;
        }
        const bool last = next == kept;
        const double jump = last ? S : S * (d / atRisk);
        const double share = last ? all : d;
        if (share > 0)
            for (uint32_t k = g; k < next; ++k) {
                const uint32_t i = order[k];
                if (last || censored[i] == 0)
                    jumps[i] = jump * ((w != nullptr ? w[i] : 1) / share);
            }
        S = S - jump;
    }
}
