/*
 * Keeps account of the memory that one call takes from the host, and ends a call with an error
 * once that memory is given back. Allocation records its block in the caller's Scratch, and both
 * the normal way out and the error path release it through freeScratch. The remaining functions
 * are small tests and a table from status to text.
 */
#include "mex/entry.h"

#include <cstdarg>
#include <cstdio>

#include "mex/host_values.h"

bool keepBlock(Scratch* s, void* p)
{
    if (p == nullptr)
        return true;
    if (s->count == kScratchBlocks) {
        mxFree(p);
        return false;
    }
    s->block[s->count++] = p;
    return true;
}

void* scratchAlloc(size_t bytes, void* ctx)
{
    Scratch* s = static_cast<Scratch*>(ctx);
    if (s->count == kScratchBlocks)
        return nullptr;
    // A request for 0 bytes still takes one, so that null keeps the single meaning of failure. The
    // room was tested above, so keepBlock cannot refuse this block.
    void* p = mxMalloc(bytes > 0 ? bytes : 1);
    keepBlock(s, p);
    return p;
}

void freeScratch(Scratch* s)
{
    for (int k = 0; k < s->count; ++k)
        mxFree(s->block[k]);
    // With the count back at 0, a second call frees nothing twice.
    s->count = 0;
}

bool raiseError(Scratch* s, const char* id, const char* format, ...)
{
    // Longer than every text a module raises, the option lists included.
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // The text is formatted before this, since its arguments may point into the blocks freed here;
    // the error calls below do not return, so later would be too late.
    if (s != nullptr)
        freeScratch(s);
    if (id == nullptr)
        mexErrMsgTxt(text);
    else
        mexErrMsgIdAndTxt(id, "%s", text);
    return false;
}

bool isReal(const mxArray* a) { return hostHasValues(a) && !mxIsComplex(a); }

bool interrupted(void*) { return hostInterruptPending(); }

const char* statusText(const BandwidthTexts& texts, BandwidthStatus status)
{
    switch (status) {
    case BandwidthNoSpread: return texts.noSpread;
    case BandwidthTooSparse: return texts.tooSparse;
    case BandwidthNoRoot: return texts.noRoot;
    case BandwidthStepLimit: return texts.stepLimit;
    case BandwidthOverflow: return texts.overflow;
    case BandwidthUnderflow: return texts.underflow;
    case BandwidthStopped: return texts.stopped;
    case BandwidthOk:
    case BandwidthNoWeightedForm: return texts.other;
    }
    return texts.other;
}
