// The values of a host array as doubles, whatever its numeric class: the
// estimates are defined on doubles, and users hand over single, integer and
// logical data as often as double.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mex/host.h"

// Whether the values of a can be read as doubles: a full numeric or logical
// array. Text, cells, structs, handles and sparse arrays cannot.
inline bool hostHasValues(const mxArray* a) { return (mxIsNumeric(a) || mxIsLogical(a)) && !mxIsSparse(a); }

namespace hostdetail {

template <typename T>
void widen(const void* data, size_t n, double* out)
{
    const T* v = static_cast<const T*>(data);
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<double>(v[i]);
}

} // namespace hostdetail

// The first n values of a (hostHasValues) into out, in storage order. Every
// class but the 64-bit integers converts exactly; those round to nearest
// beyond 2^53, as the host's double() rounds them. A logical value is 0 or 1.
inline void hostReadValues(const mxArray* a, size_t n, double* out)
{
    using hostdetail::widen;
    const void* data = n > 0 ? mxGetData(a) : nullptr;
    if (mxIsDouble(a))
        widen<double>(data, n, out);
    else if (mxIsSingle(a))
        widen<float>(data, n, out);
    else if (mxIsInt8(a))
        widen<int8_t>(data, n, out);
    else if (mxIsUint8(a))
        widen<uint8_t>(data, n, out);
    else if (mxIsInt16(a))
        widen<int16_t>(data, n, out);
    else if (mxIsUint16(a))
        widen<uint16_t>(data, n, out);
    else if (mxIsInt32(a))
        widen<int32_t>(data, n, out);
    else if (mxIsUint32(a))
        widen<uint32_t>(data, n, out);
    else if (mxIsInt64(a))
        widen<int64_t>(data, n, out);
    else if (mxIsUint64(a))
        widen<uint64_t>(data, n, out);
    else // logical: one byte a value, 0 or 1 (read as bytes, so that any non-zero byte is true)
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<const unsigned char*>(data)[i] != 0 ? 1.0 : 0.0;
}

// The first n values of a (hostHasValues) as doubles: a double array's own
// data, read in place; any other class converted into memory from the host,
// whose address is stored in *owned for the caller to mxFree (null when
// nothing was taken; the host frees it should the call be abandoned).
inline const double* hostDoubles(const mxArray* a, size_t n, double** owned)
{
    *owned = nullptr;
    if (mxIsDouble(a))
        return mxGetPr(a);
    if (n == 0)
        return nullptr;
    *owned = static_cast<double*>(mxMalloc(sizeof(double) * n));
    hostReadValues(a, n, *owned);
    return *owned;
}
