// The memory one call of an entry takes from the host, block by block: the
// host frees it should the call be abandoned (an error, Ctrl-C); the entry
// frees it on every other way out, and before each error it raises itself.
#pragma once

#include <cstddef>

#include "mex/host.h"

// Room for every block a call takes: the converted inputs, a rule's
// scratch, and for each of at most two jobs the plan's sorted sample, the
// sort's buffer, the pieces and the leaves; the rest to spare.
const int kScratchBlocks = 16;
struct Scratch {
    void* block[kScratchBlocks];
    int count;
};

// Keeps a block to free (none for null).
inline void keepBlock(Scratch* s, void* p)
{
    if (p != nullptr)
        s->block[s->count++] = p;
}

// An AllocFn (estimation/estimate.h) with a Scratch as its context: null
// once the room is used up.
inline void* scratchAlloc(size_t bytes, void* ctx)
{
    Scratch* s = static_cast<Scratch*>(ctx);
    if (s->count == kScratchBlocks)
        return nullptr;
    void* p = mxMalloc(bytes > 0 ? bytes : 1);
    keepBlock(s, p);
    return p;
}

inline void freeScratch(Scratch* s)
{
    for (int k = 0; k < s->count; ++k)
        mxFree(s->block[k]);
    s->count = 0;
}
