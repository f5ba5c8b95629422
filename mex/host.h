// The host the module is built for, chosen here and nowhere else: MATLAB
// through our own declarations (the default), GNU Octave through its mex.h
// when RAVLO_HOST_OCTAVE is defined. Where a host operation does not do on
// one host what the entry relies on, the host* wrappers below make it so.
#pragma once

#include <cstddef>

#if defined(RAVLO_HOST_OCTAVE)
#include <mex.h>
#include <octave/quit.h>
#else
#include "mex/matlab_api.h"
#endif

// The exported entry points take the host's visibility and C linkage.
#define RAVLO_EXPORT extern "C" __attribute__((visibility("default")))

// Copies at most len - 1 characters of the char array a, in storage order,
// and a terminating NUL: a longer text is cut.
inline void hostGetString(const mxArray* a, char* buf, int len)
{
#if defined(RAVLO_HOST_OCTAVE)
    // Octave's mxGetString copies nothing at all, and leaves the buffer as it
    // was, when the text does not fit; copy the leading characters ourselves.
    const mxChar* chars = mxGetChars(a);
    const size_t n = chars != nullptr ? mxGetNumberOfElements(a) : 0;
    int k = 0;
    for (; k < len - 1 && static_cast<size_t>(k) < n; ++k)
        buf[k] = static_cast<char>(chars[k]);
    buf[k] = '\0';
#else
    mxGetString(a, buf, len);
#endif
}

// Gives a the shape of like, whose element count it has: an array of any
// number of dimensions keeps them all. (Both hosts take the sizes in the
// type their own mxGetDimensions gives.)
inline void hostShapeLike(mxArray* a, const mxArray* like)
{
    mxSetDimensions(a, mxGetDimensions(like), mxGetNumberOfDimensions(like));
}

// Whether the user has pressed Ctrl-C since the call began. Cheap enough to
// ask before every integrand evaluation.
inline bool hostInterruptPending()
{
#if defined(RAVLO_HOST_OCTAVE)
    // Octave's SIGINT handler sets this flag (above 0: an interrupt is
    // pending) and leaves the handling to the running code.
    return octave_interrupt_state > 0;
#else
    return utIsInterruptPending();
#endif
}
