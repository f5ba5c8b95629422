// What the entry fuzz targets share: one call of an extension's mexFunction
// read from the input (outputs, inputs of any class and shape, Ctrl-C), and
// the call printed back in the notation of seeds.py.
//
// Input (fuzz_bytes.h: a "value" is one palette byte, or 255 and 8 raw bytes):
//   nlhs     byte % the format's output choices (3 unless a target says)
//   nrhs     byte % the format's input choices (8 unless a target says)
//   ctrl-c   byte c: c < 192 never pressed; else pressed from poll
//            (c - 192) * 8 + 1 on
//   then nrhs inputs, each
//     class  byte % 20: 0 double, 1 single, 2 int32, 3 logical, 4 char,
//            5 cell, 6 struct, 7 function handle, 8 sparse double,
//            9 complex double, 10 int8, 11 uint8, 12 int16, 13 uint16,
//            14 uint32, 15 int64, 16 uint64, 17-19 double (or what the
//            target's format reads for them)
//     shape  byte s: 2 + s % 2 dimensions, then one byte per dimension,
//            % 33; while the product exceeds 32 the largest is halved
//     data   per element, in storage order: a value (double, sparse);
//            a value rounded to float (single); a value truncated and
//            saturated into an integer class (NaN 0); a value, 1 unless 0
//            (logical); a byte & 0x7f (char); two values, real and
//            imaginary part (complex); none for cells, structs and handles
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "fuzz_bytes.h"
#include "host/fake_host.h"

constexpr int kMaxElements = 32;

struct Call {
    int nlhs;
    std::vector<const mxArray*> in;
    long interruptAfter; // -1: never
};

// How a target's input is read: the counts of outputs and inputs chosen
// from, and for the class bytes 17 to 19 an input of the target's own
// (given the byte and the inputs read before), or null for a double array.
struct CallFormat {
    int outputChoices;
    int inputChoices;
    const mxArray* (*extra)(int cls, FuzzBytes& b, const std::vector<const mxArray*>& before);
};
const CallFormat kPlainFormat = {3, 8, nullptr};

inline std::vector<size_t> readShape(FuzzBytes& b)
{
    std::vector<size_t> dims(2 + takeByte(b) % 2);
    for (size_t& d : dims)
        d = takeByte(b) % 33;
    for (;;) {
        size_t n = 1;
        for (size_t d : dims)
            n *= d;
        if (n <= kMaxElements)
            return dims;
        size_t* largest = &dims[0];
        for (size_t& d : dims)
            if (d > *largest)
                largest = &d;
        *largest /= 2;
    }
}

// A value truncated toward zero into the range of the integer type T, as a
// double (the test host stores it in the class); NaN gives 0.
template <typename T>
double truncatedInto(double v)
{
    if (std::isnan(v))
        return 0;
    const double lo = static_cast<double>(std::numeric_limits<T>::min());
    // The largest 64-bit values round up to 2^63 and 2^64 as doubles; the
    // host saturates those to the largest value.
    const double hi = static_cast<double>(std::numeric_limits<T>::max());
    return std::trunc(std::fmax(lo, std::fmin(hi, v)));
}

inline double toSingle(double v)
{
    if (std::isfinite(v) && std::fabs(v) > FLT_MAX)
        return std::copysign(HUGE_VAL, v);
    return static_cast<float>(v);
}

inline const mxArray* readInput(FuzzBytes& b, const CallFormat& format, const std::vector<const mxArray*>& before)
{
    const int cls = takeByte(b) % 20;
    if (cls >= 17 && format.extra != nullptr)
        return format.extra(cls, b, before);
    const std::vector<size_t> dims = readShape(b);
    size_t n = 1;
    for (size_t d : dims)
        n *= d;
    std::vector<double> re(n), im;
    // The integer classes by their class byte, with the conversion of their values.
    struct Integer {
        Cls cls;
        double (*into)(double);
    };
    const Integer integers[] = {{Cls::Int8, truncatedInto<int8_t>},     {Cls::UInt8, truncatedInto<uint8_t>},
                                {Cls::Int16, truncatedInto<int16_t>},   {Cls::UInt16, truncatedInto<uint16_t>},
                                {Cls::UInt32, truncatedInto<uint32_t>}, {Cls::Int64, truncatedInto<int64_t>},
                                {Cls::UInt64, truncatedInto<uint64_t>}};
    mxArray* a = nullptr;
    switch (cls) {
    case 1:
        for (double& v : re)
            v = toSingle(takeValue(b));
        return host::ofClass(Cls::Single, re, dims);
    case 2:
        for (double& v : re)
            v = truncatedInto<int32_t>(takeValue(b));
        return host::ofClass(Cls::Int32, re, dims);
    case 3:
        for (double& v : re)
            v = takeValue(b) != 0;
        return host::ofClass(Cls::Logical, re, dims);
    case 4:
        for (double& v : re)
            v = takeByte(b) & 0x7f;
        return host::ofClass(Cls::Char, re, dims);
    case 5: return host::ofClass(Cls::Cell, {}, dims);
    case 6: return host::ofClass(Cls::Struct, {}, dims);
    case 7: return host::ofClass(Cls::Function, {}, dims);
    case 8:
        for (double& v : re)
            v = takeValue(b);
        a = host::sparseDouble(re);
        break;
    case 9:
        im.resize(n);
        for (size_t k = 0; k < n; ++k) {
            re[k] = takeValue(b);
            im[k] = takeValue(b);
        }
        a = host::complexArray(re, im);
        break;
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16: {
        const Integer& integer = integers[cls - 10];
        for (double& v : re)
            v = integer.into(takeValue(b));
        return host::ofClass(integer.cls, re, dims);
    }
    default:
        for (double& v : re)
            v = takeValue(b);
        return host::real(re, dims);
    }
    a->dims = dims;
    return a;
}

inline Call readCall(FuzzBytes& b, const CallFormat& format)
{
    Call c;
    c.nlhs = takeByte(b) % format.outputChoices;
    const int nrhs = takeByte(b) % format.inputChoices;
    const int ctrlC = takeByte(b);
    c.interruptAfter = ctrlC < 192 ? -1 : (ctrlC - 192) * 8L;
    for (int i = 0; i < nrhs; ++i)
        c.in.push_back(readInput(b, format, c.in));
    return c;
}

// ------------------------------------------------------- the call, readable

inline void printValues(const std::vector<double>& v, const std::vector<size_t>& dims)
{
    std::fprintf(stderr, "reshape([");
    for (size_t k = 0; k < v.size(); ++k) {
        std::fprintf(stderr, k ? " " : "");
        printValue(v[k]);
    }
    std::fprintf(stderr, "]");
    for (size_t d : dims)
        std::fprintf(stderr, ", %zu", d);
    std::fprintf(stderr, ")");
}

// In the notation of seeds.py, every array as reshape([...], dims) in
// storage order, wrapped in its class.
inline void printArray(const mxArray* a)
{
    if (a->cls == Cls::Cell || a->cls == Cls::Struct || a->cls == Cls::Function) {
        std::fprintf(stderr, "%s(", a->cls == Cls::Function ? "handle" : host::className(a->cls));
        for (size_t k = 0; k < a->dims.size(); ++k)
            std::fprintf(stderr, k ? ", %zu" : "%zu", a->dims[k]);
        std::fprintf(stderr, ")");
        return;
    }
    const bool wrapped = a->cls != Cls::Double || a->sparse || !a->im.empty();
    if (wrapped)
        std::fprintf(stderr, "%s(", a->sparse ? "sparse" : !a->im.empty() ? "complex" : host::className(a->cls));
    printValues(a->re, a->dims);
    if (!a->im.empty()) {
        std::fprintf(stderr, ", ");
        printValues(a->im, a->dims);
    }
    if (wrapped)
        std::fprintf(stderr, ")");
}

inline void printCall(const char* name, const Call& c)
{
    const char* outputs[] = {"", "f = ", "[f, g] = ", "[f, g, h] = ", "[f, g, h, k] = "};
    std::fprintf(stderr, "%s%s(", outputs[c.nlhs], name);
    for (size_t i = 0; i < c.in.size(); ++i) {
        std::fprintf(stderr, i ? ", " : "");
        printArray(c.in[i]);
    }
    std::fprintf(stderr, ")");
    if (c.interruptAfter >= 0)
        std::fprintf(stderr, "  %% Ctrl-C pressed after %ld polls", c.interruptAfter);
    std::fprintf(stderr, "\n");
}

[[noreturn]] inline void violation(const char* name, const Call& c, const host::Result& r, const std::string& what)
{
    std::fprintf(stderr, "violation: %s\n", what.c_str());
    printCall(name, c);
    if (r.errored)
        std::fprintf(stderr, "error: %s\n", r.error.c_str());
    std::fprintf(stderr, "interrupt polls: %ld\n", r.interruptPolls);
    std::abort();
}

// What every entry's call is held to whatever it did: it read no array as
// what it is not, and (unless the host ended it for want of memory) freed
// what it took from the host; without inputs it printed the help text,
// stored nothing and raised nothing; where the counts of outputs and inputs
// are wrong (countError, null where they are not) it raised that error.
// True when the call got past the counts, its error or result still to be
// judged.
inline bool passesTheCommonChecks(const char* name, const Call& c, const host::Result& r, const char* countError)
{
    if (r.badReads != 0)
        violation(name, c, r, "the data of a non-numeric or sparse array read, or of a non-double one as doubles");
    // The host refused memory (host::limitAllocations) and ended the call:
    // the module had no way to free what it held, and the host frees it.
    if (r.outOfMemory)
        return false;
    if (r.unfreed != 0)
        violation(name, c, r, "blocks from mxMalloc left unfreed");
    if (c.in.empty()) {
        if (r.errored || r.out != nullptr)
            violation(name, c, r, "a call without inputs prints the help text, stores nothing and raises nothing");
        return false;
    }
    if (countError != nullptr) {
        if (!r.errored || r.error != countError)
            violation(name, c, r, std::string("expected the error \"") + countError + "\"");
        return false;
    }
    return true;
}

typedef void (*MexEntry)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// One input of a fuzz target: the call it describes (printed first with
// RAVLO_FUZZ_DESCRIBE set), made through the test host, and judged by check.
inline int fuzzOneCall(const char* name, MexEntry entry, const uint8_t* data, size_t size,
                       void (*check)(const Call&, const host::Result&), const CallFormat& format = kPlainFormat)
{
    FuzzBytes b{data, size, 0};
    const Call c = readCall(b, format);
    if (std::getenv("RAVLO_FUZZ_DESCRIBE") != nullptr)
        printCall(name, c);
    host::interruptAfter(c.interruptAfter);
    const host::Result r = host::callEntry(entry, c.nlhs, c.in);
    check(c, r);
    host::reset();
    return 0;
}
