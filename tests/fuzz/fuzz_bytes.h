// How the fuzz targets read their input: bytes taken one at a time from the
// front, 0 once they run out (so every input, even an empty one, describes a
// call), and values drawn from a palette of the doubles that matter here.
//
// A value is one byte v:
//   v < kPaletteSize          kPalette[v]
//   kPaletteSize <= v < 255   the grid value (v - kGridZero) / 8, ordinary
//                             values in steps of 0.125 around 0 (kGridZero
//                             lies midway between the palette's end and 254)
//   v == 255                  the next 8 bytes, little-endian, as a double
//                             (any value, for reproducers written by hand)
#pragma once

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>

struct FuzzBytes {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

inline uint8_t takeByte(FuzzBytes& b) { return b.pos < b.size ? b.data[b.pos++] : 0; }

inline double takeRawDouble(FuzzBytes& b)
{
    uint64_t bits = 0;
    for (int k = 0; k < 8; ++k)
        bits |= static_cast<uint64_t>(takeByte(b)) << (8 * k);
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// The special doubles: zeros of both signs, the ends of the normal and
// subnormal ranges, the infinities and NaN, the values near the overflow
// limit, the open-bound stand-in 1e20 (estimation/bounds.h), tiny and huge
// bandwidths, the narrowest bounds the corrected density is formed for
// (1e-70 bandwidths, estimation/bound_cdf.cpp), the kernel's reach of 40
// bandwidths (estimation/bound_pdf.h), the largest sample magnitude, in
// bandwidths, for which its support is known (2^40), and the module's
// tolerance 1e-4.
// clang-format off
constexpr double kPalette[] = {
    0.0, -0.0, 1, -1, 0.5, 2, 3, -3,
    std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(), 1e308, -1e308, DBL_MAX, -DBL_MAX,
    std::numeric_limits<double>::denorm_min(), -std::numeric_limits<double>::denorm_min(),
    DBL_MIN - std::numeric_limits<double>::denorm_min(), DBL_MIN, 1e-300, -1e-300, 1e300, -1e300,
    1e20, -1e20, 1e-20, 1e6, -1e6, 1e10, 1e200, -1e200, 0.1, 1.06, 1e-10, 1e-70,
    40, 0x1p40, 1e15, 1e-4, 1e-6, DBL_EPSILON, 1 - DBL_EPSILON / 2, 1 + DBL_EPSILON,
};
// clang-format on
constexpr int kPaletteSize = sizeof kPalette / sizeof kPalette[0];
constexpr int kGridZero = (kPaletteSize + 254) / 2;
static_assert(kPaletteSize < 64, "room for the grid");

inline double takeValue(FuzzBytes& b)
{
    const int v = takeByte(b);
    if (v < kPaletteSize)
        return kPalette[v];
    if (v < 255)
        return (v - kGridZero) / 8.0;
    return takeRawDouble(b);
}

// A value as the readable descriptions of seeds.py write it: NaN, Inf, -Inf,
// -0, or 17 significant digits, which name the double exactly.
inline void printValue(double v)
{
    if (std::isnan(v))
        std::fprintf(stderr, "NaN");
    else if (std::isinf(v))
        std::fprintf(stderr, v > 0 ? "Inf" : "-Inf");
    else if (v == 0 && std::signbit(v))
        std::fprintf(stderr, "-0");
    else
        std::fprintf(stderr, "%.17g", v);
}
