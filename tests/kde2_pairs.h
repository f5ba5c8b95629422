// What the suites of two variables share: a sample of pairs with weights,
// and the record of its sums on a support.
#pragma once

#include <algorithm>
#include <vector>

#include "common.h"
#include "estimation/kde2_sum.h"
#include "estimation/weights.h"

namespace kde2test {

struct Pairs {
    std::vector<double> x1, x2, w;
};

inline Kde2Param paramOf(const Pairs& s, double h1, double h2, bool weighted, bool bounded, double lb1 = 0,
                         double ub1 = kInf, double lb2 = 0, double ub2 = kInf, KernelKind kernel = KernelNormal)
{
    Kde2Param p = {};
    p.kernel = kernel;
    // The window sums of a compact kernel need the pairs sorted by x1.
    p.sorted1 = std::is_sorted(s.x1.begin(), s.x1.end());
    p.x1 = s.x1.data();
    p.x2 = s.x2.data();
    p.n = static_cast<uint32_t>(s.x1.size());
    p.h1 = h1;
    p.h2 = h2;
    p.wt = sampleWeights(weighted ? s.w.data() : nullptr, p.n, 1);
    p.bounded = bounded;
    p.lb1 = lb1;
    p.ub1 = ub1;
    p.lb2 = lb2;
    p.ub2 = ub2;
    return p;
}

} // namespace kde2test
