/*
 * Runs a MEX entry point in an ordinary process by supplying the mx and mex functions it calls. A
 * test builds inputs with the host builders and passes them to callEntry, which runs the entry
 * under setjmp and returns what was printed, warned, raised, called back and left allocated. The
 * extern "C" functions and the builders share the single State g, which owns the arrays until
 * reset. An array holds its values twice: raw is the memory the module reads and writes, while re
 * keeps them as doubles from creation.
 */
#include "fake_host.h"

#include <cmath>
#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Shared by everything below, since the imported functions receive no context argument; calls must
// therefore come from one thread, and one callEntry must end before the next begins. result starts
// afresh with each callEntry, while the interrupt count, the limits and the exit function stay
// until they are set again.
struct State {
    std::vector<std::unique_ptr<mxArray>> arrays;
    host::Result result;
    std::jmp_buf errorJump;
    std::vector<void*> blocks; // from mxMalloc, not yet freed
    long interruptAfter = -1;
    size_t blockLimit = 0, arrayLimit = 0; // 0: none
    void (*exitFcn)(void) = nullptr;       // from mexAtExit
    bool held = false;
    double limits[2] = {0, 1};
};
State g;

// Takes ownership and hands out a plain pointer. Each array has its own heap object, so the
// pointer stays valid while the vector grows, until reset.
mxArray* keep(std::unique_ptr<mxArray> a)
{
    g.arrays.push_back(std::move(a));
    return g.arrays.back().get();
}

template <typename T>
void store(mxArray& a, const std::vector<T>& v)
{
    // raw becomes exactly count times sizeof(T) bytes: three int16 values take 6. For no values
    // the copy is skipped, as data() may then be null.
    a.raw.resize(v.size() * sizeof(T));
    if (!v.empty())
        std::memcpy(a.raw.data(), v.data(), a.raw.size());
}

// The host's conversion of a double to an integer class: to nearest, halves
// away from zero, saturated at the class's ends; NaN gives 0.
template <typename T>
T toInteger(double v)
{
    // Must come first: a NaN fails both comparisons below and would reach the cast, which is
    // undefined for it.
    if (std::isnan(v))
        return 0;
    const double r = std::round(v);
    // For uint8, -2.5 rounds to -3 and gives 0. For int8, 127.4 rounds to 127 and is cast, while
    // 127.5 rounds to 128, which is 2^7, and gives 127.
    if (r <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    // The largest 64-bit values round up to 2^63 or 2^64 as doubles: compare
    // with the power of two itself.
    if (r >= std::ldexp(1.0, std::numeric_limits<T>::digits))
        return std::numeric_limits<T>::max();
    return static_cast<T>(r);
}

// The values in the class T, stored, and what each became, as doubles, for
// mxGetScalar.
template <typename T>
void storeConverted(mxArray& a, T (*convert)(double))
{
    std::vector<T> v(a.re.size());
    for (size_t i = 0; i < v.size(); ++i) {
        v[i] = convert(a.re[i]);
        // Writes the converted value back, so both copies agree: 300 as uint8 is 255 in raw and
        // 255.0 in re.
        a.re[i] = static_cast<double>(v[i]);
    }
    store(a, v);
}

// Drops any fraction and checks no range, so the value must fit T.
template <typename T>
T plain(double v)
{
    return static_cast<T>(v);
}

// To nearest; beyond the largest single, infinite (the conversion itself
// would be undefined there).
float toSingle(double v)
{
    if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max())
        return v > 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
    return static_cast<float>(v);
}

// NaN compares unequal to 0 and so gives 1.
unsigned char truth(double v) { return v != 0 ? 1 : 0; }

// Relies on the order of Cls: the floating and integer classes come first and end with UInt64.
bool isNumeric(const mxArray* a) { return a->cls <= Cls::UInt64; }

// The host's answer to a request of more memory than it has to give: the
// call ends with its error.
[[noreturn]] void outOfMemory()
{
    g.result.error = "Out of memory.";
    g.result.outOfMemory = true;
    std::longjmp(g.errorJump, 1);
}

// A limit of 0 means none, and a request of exactly the limit passes. Sizes are compared as
// doubles so that a huge product cannot wrap round to a small one.
bool beyondLimit(double bytes, size_t limit) { return limit > 0 && bytes > static_cast<double>(limit); }

} // namespace

namespace host {

// Counts by shape, not by stored data: an array from shapeOnly reports the product of its dims
// though it holds no values.
size_t elements(const mxArray& a)
{
    size_t n = 1;
    for (size_t d : a.dims)
        n *= d;
    return n;
}

// Reads raw, and so sees what the module wrote through mxGetPr, which re does not show. The array
// must be of class Double, so that raw is a whole number of doubles.
std::vector<double> doubles(const mxArray* a)
{
    std::vector<double> v(a->raw.size() / sizeof(double));
    if (!v.empty())
        std::memcpy(v.data(), a->raw.data(), a->raw.size());
    return v;
}

// Indexed by the enum's value, so the table must keep the order of Cls.
const char* className(Cls cls)
{
    static const char* const names[] = {"double",  "single", "int8",   "uint8",  "int16",
                                        "uint16",  "int32",  "uint32", "int64",  "uint64",
                                        "logical", "char",   "cell",   "struct", "function_handle"};
    return names[static_cast<int>(cls)];
}

// Without dims the result is a 1-by-n row. Given dims are taken as they are, not checked against
// the number of values.
mxArray* ofClass(Cls cls, std::vector<double> values, std::vector<size_t> dims)
{
    auto a = std::make_unique<mxArray>();
    a->cls = cls;
    // The size must be read here, before the next line moves values away.
    a->dims = dims.empty() ? std::vector<size_t>{1, values.size()} : dims;
    a->re = std::move(values);
    switch (cls) {
    case Cls::Double: storeConverted<double>(*a, plain<double>); break;
    case Cls::Single: storeConverted<float>(*a, toSingle); break;
    case Cls::Int8: storeConverted<int8_t>(*a, toInteger<int8_t>); break;
    case Cls::UInt8: storeConverted<uint8_t>(*a, toInteger<uint8_t>); break;
    case Cls::Int16: storeConverted<int16_t>(*a, toInteger<int16_t>); break;
    case Cls::UInt16: storeConverted<uint16_t>(*a, toInteger<uint16_t>); break;
    case Cls::Int32: storeConverted<int32_t>(*a, toInteger<int32_t>); break;
    case Cls::UInt32: storeConverted<uint32_t>(*a, toInteger<uint32_t>); break;
    case Cls::Int64: storeConverted<int64_t>(*a, toInteger<int64_t>); break;
    case Cls::UInt64: storeConverted<uint64_t>(*a, toInteger<uint64_t>); break;
    case Cls::Logical: storeConverted<unsigned char>(*a, truth); break;
    case Cls::Char: storeConverted<char16_t>(*a, plain<char16_t>); break;
    default: break; // cells, structs and handles carry no numeric data
    }
    return keep(std::move(a));
}

// Stores the integers directly instead of through ofClass, whose doubles cannot hold every 64-bit
// value: 2^53 + 1 stays exact in raw, and only its copy in re is rounded to 2^53.
template <typename T>
mxArray* integers(Cls cls, const std::vector<T>& values)
{
    auto a = std::make_unique<mxArray>();
    a->cls = cls;
    a->dims = {1, values.size()};
    for (T v : values)
        a->re.push_back(static_cast<double>(v));
    store(*a, values);
    return keep(std::move(a));
}

mxArray* int64s(const std::vector<int64_t>& values) { return integers(Cls::Int64, values); }
mxArray* uint64s(const std::vector<uint64_t>& values) { return integers(Cls::UInt64, values); }

mxArray* real(const std::vector<double>& v, std::vector<size_t> dims)
{
    return ofClass(Cls::Double, v, std::move(dims));
}

// The imaginary part goes to im alone, never to raw; mxIsComplex tests whether im is non-empty, so
// an empty im leaves the array real.
mxArray* complexArray(const std::vector<double>& re, const std::vector<double>& im)
{
    mxArray* a = real(re);
    a->im = im;
    return a;
}

// An empty string becomes 0-by-0, other text 1-by-n. The dims always have two entries, so ofClass
// does not put its 1-by-0 default in their place.
mxArray* text(const std::string& s)
{
    std::vector<double> codes(s.begin(), s.end());
    return ofClass(Cls::Char, codes, {s.empty() ? 0u : 1u, s.size()});
}

// Only the flag differs: the values are stored in full, and taking a data pointer to them counts
// as a bad read.
mxArray* sparseDouble(const std::vector<double>& v)
{
    mxArray* a = real(v);
    a->sparse = true;
    return a;
}

mxArray* shapeOnly(std::vector<size_t> dims)
{
    auto a = std::make_unique<mxArray>();
    a->dims = std::move(dims);
    return keep(std::move(a));
}

// Each field gets its own copy, so writes through the struct leave the caller's array alone. The
// copy is shallow: a struct within a field still shares its own fields with the original. No value
// may be null.
mxArray* structOf(const std::vector<std::pair<std::string, const mxArray*>>& fields)
{
    auto a = std::make_unique<mxArray>();
    a->cls = Cls::Struct;
    a->dims = {1, 1};
    for (const auto& f : fields)
        a->fields.emplace_back(f.first, keep(std::make_unique<mxArray>(*f.second)));
    return keep(std::move(a));
}

const mxArray* field(const mxArray* s, const std::string& name)
{
    for (const auto& f : s->fields)
        if (f.first == name)
            return f.second;
    return nullptr;
}

// nlhs must be at most 4, the number of slots. The returned arrays still belong to g and last
// until reset; outputs set before an error are reported too.
Result callEntry(MexFunction entry, int nlhs, const std::vector<const mxArray*>& in)
{
    g.result = Result();
    // Static, because automatic variables changed between setjmp and longjmp have indeterminate
    // values after the jump; cleared each time so no output of an earlier call remains.
    static mxArray* slots[4];
    for (mxArray*& slot : slots)
        slot = nullptr;
    // The entry runs on the direct return, 0. The error functions jump back here with 1, which
    // leads to the else branch, so they may be called only while this function is active.
    if (setjmp(g.errorJump) == 0)
        entry(nlhs, slots, static_cast<int>(in.size()), const_cast<const mxArray**>(in.data()));
    else
        g.result.errored = true;
    g.result.out = slots[0];
    for (int k = 0; k < 4; ++k)
        g.result.outs[k] = slots[k];
    // Like the host, free what the call left; count it, so that tests can
    // hold the module to freeing its own memory.
    g.result.unfreed = static_cast<int>(g.blocks.size());
    for (void* p : g.blocks)
        std::free(p);
    g.blocks.clear();
    return g.result;
}

// The first polls requests answer no and later ones yes: with 2, the third poll is the first to
// report an interrupt, and with 0 the very first does. A negative number turns this off. Polls are
// counted anew in each callEntry.
void interruptAfter(long polls) { g.interruptAfter = polls; }

void limitAllocations(size_t blockBytes, size_t arrayBytes)
{
    g.blockLimit = blockBytes;
    g.arrayLimit = arrayBytes;
}

// Clears the pointer before the call, so a function runs once per registration, and one registered
// during the call is kept for next time.
bool runExitFunction()
{
    void (*f)(void) = g.exitFcn;
    g.exitFcn = nullptr;
    if (f != nullptr)
        f();
    return f != nullptr;
}

void setAxes(bool held, double lo, double hi)
{
    g.held = held;
    g.limits[0] = lo;
    g.limits[1] = hi;
}

// Every array pointer handed out before, including those in returned Results, is dangling after
// this. Interrupt count, allocation limits and exit function are not touched.
void reset()
{
    g.arrays.clear();
    g.result = Result();
    setAxes(false, 0, 1);
}

} // namespace host

// The host operations, under the names the module imports.
extern "C" {

// Text beyond 4095 characters is cut in the record, but the return value is the full formatted
// length: 5000 characters store 4095 and return 5000.
int mexPrintf(const char* format, ...)
{
    char buf[4096];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    g.result.printed += buf;
    g.result.prints.push_back(buf);
    ++g.result.printCalls;
    return n;
}

int mexAtExit(void (*exitFcn)(void))
{
    g.exitFcn = exitFcn;
    return 0;
}

void mexWarnMsgIdAndTxt(const char* id, const char* format, ...)
{
    char buf[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    g.result.warnings.push_back(host::Warning{id, buf});
}

void mexErrMsgTxt(const char* text)
{
    g.result.error = text;
    std::longjmp(g.errorJump, 1);
}

// The message is copied into g.result before the jump, since buf ends with this frame.
void mexErrMsgIdAndTxt(const char* id, const char* format, ...)
{
    char buf[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    g.result.errorId = id;
    g.result.error = buf;
    std::longjmp(g.errorJump, 1);
}

// Records the call with copies of its inputs, and answers as setAxes says.
int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name)
{
    host::HostCall call;
    call.name = name;
    call.nlhs = nlhs;
    for (int k = 0; k < nrhs; ++k) {
        host::CallArg arg;
        arg.cls = prhs[k]->cls;
        arg.dims = prhs[k]->dims;
        // The module fills doubles through mxGetPr, which changes raw alone, so re would show the
        // values from creation. Other classes are recorded from re.
        if (prhs[k]->cls == Cls::Double && !prhs[k]->raw.empty())
            arg.values = host::doubles(prhs[k]); // results are written to the raw data
        else
            arg.values = prhs[k]->re;
        if (prhs[k]->cls == Cls::Char)
            arg.text.assign(prhs[k]->re.begin(), prhs[k]->re.end());
        call.args.push_back(arg);
    }
    g.result.hostCalls.push_back(call);
    const std::string fn = name;
    // The count is tested before prhs[1] is read. Any two-argument get with a text property is
    // answered with the axis limits, whatever the property.
    const bool limits = fn == "get" && nrhs == 2 && prhs[1]->cls == Cls::Char;
    for (int k = 0; k < nlhs; ++k) {
        if (fn == "newplot")
            plhs[k] = host::real({host::kAxes});
        else if (fn == "ishold")
            plhs[k] = host::ofClass(Cls::Logical, {g.held ? 1.0 : 0.0});
        else if (limits)
            plhs[k] = host::real({g.limits[0], g.limits[1]});
        else
            plhs[k] = host::real({0});
    }
    return 0;
}

bool mxIsComplex(const mxArray* a) { return !a->im.empty(); }
bool mxIsChar(const mxArray* a) { return a->cls == Cls::Char; }
bool mxIsDouble(const mxArray* a) { return a->cls == Cls::Double; }
bool mxIsSparse(const mxArray* a) { return a->sparse; }
bool mxIsNumeric(const mxArray* a) { return isNumeric(a); }
bool mxIsLogical(const mxArray* a) { return a->cls == Cls::Logical; }
bool mxIsSingle(const mxArray* a) { return a->cls == Cls::Single; }
bool mxIsInt8(const mxArray* a) { return a->cls == Cls::Int8; }
bool mxIsUint8(const mxArray* a) { return a->cls == Cls::UInt8; }
bool mxIsInt16(const mxArray* a) { return a->cls == Cls::Int16; }
bool mxIsUint16(const mxArray* a) { return a->cls == Cls::UInt16; }
bool mxIsInt32(const mxArray* a) { return a->cls == Cls::Int32; }
bool mxIsUint32(const mxArray* a) { return a->cls == Cls::UInt32; }
bool mxIsInt64(const mxArray* a) { return a->cls == Cls::Int64; }
bool mxIsUint64(const mxArray* a) { return a->cls == Cls::UInt64; }
size_t mxGetM(const mxArray* a) { return a->dims.empty() ? 0 : a->dims[0]; }

// All dimensions after the first are multiplied together: 2-by-3-by-4 gives 12.
size_t mxGetN(const mxArray* a)
{
    size_t n = 1;
    for (size_t k = 1; k < a->dims.size(); ++k)
        n *= a->dims[k];
    return n;
}

// Like the host's own: the data pointer, whatever the class; taking it from
// a non-double or sparse array is recorded as a fault.
double* mxGetPr(const mxArray* a)
{
    if (a->cls != Cls::Double || a->sparse)
        ++g.result.badReads;
    return reinterpret_cast<double*>(const_cast<unsigned char*>(a->raw.data()));
}

// The data in the array's own class; of a cell, struct or handle (which
// have none here) or a sparse array, recorded as a fault.
void* mxGetData(const mxArray* a)
{
    if ((!isNumeric(a) && a->cls != Cls::Logical && a->cls != Cls::Char) || a->sparse)
        ++g.result.badReads;
    return const_cast<unsigned char*>(a->raw.data());
}

// Reads re, the value at creation; later writes through mxGetPr do not show here. An empty array
// gives 0.
double mxGetScalar(const mxArray* a)
{
    if (!isNumeric(a) && a->cls != Cls::Logical && a->cls != Cls::Char) {
        ++g.result.badReads;
        return 0;
    }
    return a->re.empty() ? 0 : a->re[0];
}

// Returns 0 only if the whole text fitted with its terminator. With buflen 4, "abc" gives 0, while
// "abcd" stores "abc" and gives 1. An array that is not text leaves buf untouched.
int mxGetString_700(const mxArray* a, char* buf, int buflen)
{
    if (a->cls != Cls::Char || buflen <= 0)
        return 1;
    const size_t n = a->re.size();
    size_t k = 0;
    for (; k + 1 < static_cast<size_t>(buflen) && k < n; ++k)
        buf[k] = static_cast<char>(a->re[k]);
    buf[k] = '\0';
    return k < n ? 1 : 0;
}

void* mxMalloc(size_t n)
{
    if (beyondLimit(static_cast<double>(n), g.blockLimit))
        outOfMemory();
    // malloc(0) may return null, so at least one byte is requested and null means failure alone.
    void* p = std::malloc(n > 0 ? n : 1);
    if (p == nullptr)
        outOfMemory();
    g.blocks.push_back(p);
    return p;
}

// Frees only blocks still listed by mxMalloc; null or an unknown pointer is ignored. Removing the
// entry keeps callEntry from freeing the block again.
void mxFree(void* p)
{
    for (size_t k = 0; k < g.blocks.size(); ++k)
        if (g.blocks[k] == p) {
            std::free(p);
            g.blocks.erase(g.blocks.begin() + static_cast<long>(k));
            return;
        }
}

bool utIsInterruptPending()
{
    ++g.result.interruptPolls;
    return g.interruptAfter >= 0 && g.result.interruptPolls > g.interruptAfter;
}

mxArray* mxCreateString(const char* text) { return host::text(text); }

int mxGetNumberOfDimensions_700(const mxArray* a) { return a->dims.size() < 2 ? 2 : static_cast<int>(a->dims.size()); }

const int* mxGetDimensions_700(const mxArray* a)
{
    mxArray* m = const_cast<mxArray*>(a);
    // The array itself holds the returned sizes, valid until the next call for the same array.
    // Filling with 1 first pads to two dimensions: {5} becomes {5, 1}.
    m->dims32.assign(static_cast<size_t>(mxGetNumberOfDimensions_700(a)), 1);
    for (size_t k = 0; k < a->dims.size(); ++k)
        m->dims32[k] = static_cast<int>(a->dims[k]);
    return m->dims32.data();
}

// As the host's: the new sizes must hold the elements the array has.
int mxSetDimensions_700(mxArray* a, const int* dims, int ndim)
{
    size_t count = 1;
    for (int k = 0; k < ndim; ++k)
        count *= static_cast<size_t>(dims[k]);
    if (count != host::elements(*a))
        std::abort();
    a->dims.assign(dims, dims + ndim);
    return 0;
}

mxArray* mxCreateDoubleMatrix_700(int m, int n, int /*complexity*/)
{
    // Starting with 8.0 makes the whole product a double, so m * n cannot overflow int. The check
    // precedes the allocation, as the jump in outOfMemory runs no destructors.
    if (beyondLimit(8.0 * m * n, g.arrayLimit))
        outOfMemory();
    mxArray* a = host::real(std::vector<double>(static_cast<size_t>(m) * n, 0.0),
                            {static_cast<size_t>(m), static_cast<size_t>(n)});
    return a;
}

bool mxIsStruct(const mxArray* a) { return a->cls == Cls::Struct; }

// Of a 1-by-1 struct alone; any other index or array is a fault the host
// would not survive either.
mxArray* mxGetField_700(const mxArray* a, int index, const char* name)
{
    if (a->cls != Cls::Struct || index != 0)
        std::abort();
    return const_cast<mxArray*>(host::field(a, name));
}

// Stores the pointer without copying; the replaced array stays owned by g until reset. A name the
// struct was not created with aborts.
void mxSetField_700(mxArray* a, int index, const char* name, mxArray* value)
{
    if (a->cls != Cls::Struct || index != 0)
        std::abort();
    for (auto& f : a->fields)
        if (f.first == name) {
            f.second = value;
            return;
        }
    std::abort();
}

mxArray* mxCreateStructMatrix_700(int m, int n, int nfields, const char** names)
{
    if (m != 1 || n != 1)
        std::abort();
    auto a = std::make_unique<mxArray>();
    a->cls = Cls::Struct;
    a->dims = {1, 1};
    // Each field starts as its own 0-by-0 double, so mxGetField_700 returns null only for a name
    // that does not exist.
    for (int k = 0; k < nfields; ++k)
        a->fields.emplace_back(names[k], host::real({}, {0, 0}));
    return keep(std::move(a));
}

mxArray* mxCreateNumericMatrix_700(int m, int n, int cls, int /*complexity*/)
{
    const size_t count = static_cast<size_t>(m) * static_cast<size_t>(n);
    if (beyondLimit(8.0 * count, g.arrayLimit))
        outOfMemory();
    if (cls == 6)
        return mxCreateDoubleMatrix_700(m, n, 0);
    if (cls != 14) // int64 alone is made by the module
        std::abort();
    mxArray* a = host::int64s(std::vector<int64_t>(count, 0));
    // int64s made a 1-by-count row; the shape is replaced while the zeros stay in place.
    a->dims = {static_cast<size_t>(m), static_cast<size_t>(n)};
    return a;
}

} // extern "C"
