// Sums of many vectors kept in levels of 16: each vector is added into the
// lowest level, and a level that has taken 16 is carried into the next and
// cleared, so a term passes through few additions however many are summed
// (the fast engines' moments, fast_gauss.cpp and fast_gauss2.cpp).
#pragma once

#include <cstdint>

template <uint32_t Levels, uint32_t Width>
struct LeveledSums {
    double s[Levels][Width];
    uint32_t count[Levels];
};

// v's first `count` entries added in; the top level takes whatever comes,
// so Levels sets how many vectors are summed before it takes more than 16.
template <uint32_t Levels, uint32_t Width>
void levelAdd(LeveledSums<Levels, Width>* L, uint32_t count, const double* v)
{
    for (uint32_t k = 0; k < count; ++k)
        L->s[0][k] = L->s[0][k] + v[k];
    for (uint32_t l = 0; ++L->count[l] == 16 && l + 1 < Levels; ++l) {
        for (uint32_t k = 0; k < count; ++k) {
            L->s[l + 1][k] = L->s[l + 1][k] + L->s[l][k];
            L->s[l][k] = 0;
        }
        L->count[l] = 0;
    }
}
