// ravlo's own mexFunction, from the built ravlo module (the path the suite
// is compiled with, RAVLO_REFERENCE_MEXA64_PATH), for the suites of other
// modules that compare with ravlo's values.
#pragma once

#include <dlfcn.h>

#include <cstdlib>

#include "host/fake_host.h"

inline host::MexFunction ravloEntry()
{
    static const host::MexFunction entry = [] {
        void* h = dlopen(RAVLO_REFERENCE_MEXA64_PATH, RTLD_NOW | RTLD_LOCAL);
        if (h == nullptr)
            std::abort();
        return reinterpret_cast<host::MexFunction>(dlsym(h, "mexFunction"));
    }();
    return entry;
}
