// The manual pages' printer: rows printed as they are, then the line naming
// the module's version.
#pragma once

#include <cstddef>

#include "mex/host.h"

// The version, from the build: a bare number such as 3.0, made a text here.
#define RAVLO_TEXT(x) #x
#define RAVLO_STRING(x) RAVLO_TEXT(x)

// Each row as it is (a percent sign prints as itself).
inline void printRows(const char* const* rows, size_t count)
{
    for (size_t k = 0; k < count; ++k)
        mexPrintf("%s", rows[k]);
}

// " This is version V of NAME.", and an empty line.
inline void printVersionOf(const char* module)
{
    mexPrintf(" This is version %s of %s.\n\n", RAVLO_STRING(RAVLO_VERSION), module);
}
