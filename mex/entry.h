// What the entries of every module share: the memory one call takes from the
// host, raising an error (after freeing that memory), an array's count and
// kind, the host's Ctrl-C as a StopFn, and the bandwidth rules' refusals in
// each module's own words. Each mexFunction reads its arguments with these,
// calls the core, and writes its results.
#pragma once

#include <cstddef>
#include <cstdint>

#include "estimation/bandwidth_select.h"
#include "mex/host.h"

// The memory of one call, block by block: the host frees it should the call
// be abandoned (an error, Ctrl-C); the entry frees it on every other way
// out, and before each error it raises itself. Room for every block a call
// takes: the converted inputs, a rule's scratch, and for each of at most two
// jobs the plan's sorted sample, the sort's buffer, the pieces and the
// leaves; the Kaplan-Meier weights, the log transform and the other
// methods' sorted sample and pieces; the rest to spare.
const int kScratchBlocks = 32;
struct Scratch {
    void* block[kScratchBlocks];
    int count;
};

// Keeps a block to free (none for null); false, the block freed at once,
// when the room is used up.
bool keepBlock(Scratch* s, void* p);

// An AllocFn (estimation/estimate.h) with a Scratch as its context: null
// once the room is used up.
void* scratchAlloc(size_t bytes, void* ctx);

void freeScratch(Scratch* s);

// The host's error call, after freeing what s holds (none for null), with
// the identifier id and the formatted text; a null id raises the text
// without one. It does not return; false, so that a caller can end its own
// work should a host ever return.
bool raiseError(Scratch* s, const char* id, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Rows times columns in full, not their 32-bit remainder.
inline uint64_t countOf(const mxArray* a)
{
    return static_cast<uint64_t>(mxGetM(a)) * static_cast<uint64_t>(mxGetN(a));
}

// A real, full, numeric or logical array: its values can be read as doubles.
bool isReal(const mxArray* a);

// A StopFn asking the host whether Ctrl-C was pressed.
bool interrupted(void*);

// A module's texts for the refusals of the bandwidth rules
// (estimation/bandwidth_select.h), each in its own terms.
struct BandwidthTexts {
    const char* noSpread;
    const char* tooSparse;
    const char* noRoot;
    const char* stepLimit;
    const char* overflow;
    const char* underflow;
    const char* stopped;
    const char* other; // any other status: the rule gave no bandwidth
};

const char* statusText(const BandwidthTexts& texts, BandwidthStatus status);
