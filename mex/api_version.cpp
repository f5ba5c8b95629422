// The host's query for the interface a module was built against, the same
// for every module of the project.
#include "mex/host.h"

// The release of the build environment (0x2016B) and the version of the
// array interface the module targets (0x07000000, the one with 32-bit
// dimensions).
RAVLO_EXPORT void mexfilerequiredapiversion(unsigned int* builtByRelease, unsigned int* targetApiVersion)
{
    *builtByRelease = 0x2016B;
    *targetApiVersion = 0x07000000;
}
