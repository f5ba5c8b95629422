// The built module, loaded with dlopen from RAVLO_MEXA64_PATH: the host
// operations it imports bind to the test host's definitions, which the
// executable exports.
#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fake_host.h"

namespace {

// Loads the module on first need and keeps one shared handle, through which entries are looked up
// by name; unloading clears it, so the next lookup loads the module again.
typedef void (*ApiVersion)(unsigned*, unsigned*);

void* handle = nullptr;

void* module()
{
    if (handle == nullptr) {
        // RTLD_NOW resolves every imported function here, so a missing host operation fails the
        // load, not a later call.
        handle = dlopen(RAVLO_MEXA64_PATH, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            std::fprintf(stderr, "cannot load %s: %s\n", RAVLO_MEXA64_PATH, dlerror());
            std::abort();
        }
    }
    return handle;
}

template <typename T>
T symbol(const char* name)
{
    // Looked up on each use, since an address kept across unload() would dangle.
    void* p = dlsym(module(), name);
    if (p == nullptr) {
        std::fprintf(stderr, "no %s in the module\n", name);
        std::abort();
    }
    return reinterpret_cast<T>(p);
}

} // namespace

namespace host {

Result call(int nlhs, const std::vector<const mxArray*>& in)
{
    return callEntry(symbol<MexFunction>("mexFunction"), nlhs, in);
}

std::vector<double> values(const std::vector<const mxArray*>& in)
{
    const Result r = call(1, in);
    // NaN equals nothing, itself included, so a failed call cannot match an expected value.
    if (r.errored || r.out == nullptr)
        return {std::nan("error")};
    return doubles(r.out);
}

void unload(bool withExit)
{
    // Must precede dlclose, which may unmap the exit function's code.
    if (withExit)
        runExitFunction();
    if (handle != nullptr && dlclose(handle) != 0) {
        std::fprintf(stderr, "cannot unload %s: %s\n", RAVLO_MEXA64_PATH, dlerror());
        std::abort();
    }
    handle = nullptr;
}

void apiVersion(unsigned* builtByRelease, unsigned* targetApiVersion)
{
    symbol<ApiVersion>("mexfilerequiredapiversion")(builtByRelease, targetApiVersion);
}

} // namespace host
