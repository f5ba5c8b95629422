// A binary search over a sorted sample by a predicate of the index.
#pragma once

#include <cstdint>

// The first index in [lo, hi) at which before(i) is false (hi where it is
// true throughout), for a predicate that is true and then false over the
// sorted sample.
template <class Before>
uint32_t firstNot(uint32_t lo, uint32_t hi, Before before)
{
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (before(mid))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}
