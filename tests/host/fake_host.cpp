#include "fake_host.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct State {
    std::vector<std::unique_ptr<mxArray>> arrays;
    host::Result result;
    std::jmp_buf errorJump;
    std::vector<void*> blocks; // from mxMalloc, not yet freed
    long interruptAfter = -1;
};
State g;

mxArray* keep(std::unique_ptr<mxArray> a)
{
    g.arrays.push_back(std::move(a));
    return g.arrays.back().get();
}

template <typename T>
void store(mxArray& a, const std::vector<double>& v)
{
    a.raw.resize(v.size() * sizeof(T));
    for (size_t i = 0; i < v.size(); ++i) {
        const T t = static_cast<T>(v[i]);
        std::memcpy(a.raw.data() + i * sizeof(T), &t, sizeof(T));
    }
}

bool isNumeric(const mxArray* a) { return a->cls == Cls::Double || a->cls == Cls::Single || a->cls == Cls::Int32; }

} // namespace

namespace host {

size_t elements(const mxArray& a)
{
    size_t n = 1;
    for (size_t d : a.dims)
        n *= d;
    return n;
}

std::vector<double> doubles(const mxArray* a)
{
    std::vector<double> v(a->raw.size() / sizeof(double));
    if (!v.empty())
        std::memcpy(v.data(), a->raw.data(), a->raw.size());
    return v;
}

mxArray* ofClass(Cls cls, std::vector<double> values, std::vector<size_t> dims)
{
    auto a = std::make_unique<mxArray>();
    a->cls = cls;
    a->dims = dims.empty() ? std::vector<size_t>{1, values.size()} : dims;
    a->re = std::move(values);
    switch (cls) {
    case Cls::Double: store<double>(*a, a->re); break;
    case Cls::Single: store<float>(*a, a->re); break;
    case Cls::Int32: store<int32_t>(*a, a->re); break;
    case Cls::Logical: store<unsigned char>(*a, a->re); break;
    case Cls::Char: store<char16_t>(*a, a->re); break;
    default: break; // cells, structs and handles carry no numeric data
    }
    return keep(std::move(a));
}

mxArray* real(const std::vector<double>& v, std::vector<size_t> dims)
{
    return ofClass(Cls::Double, v, std::move(dims));
}

mxArray* complexArray(const std::vector<double>& re, const std::vector<double>& im)
{
    mxArray* a = real(re);
    a->im = im;
    return a;
}

mxArray* text(const std::string& s)
{
    std::vector<double> codes(s.begin(), s.end());
    return ofClass(Cls::Char, codes, {s.empty() ? 0u : 1u, s.size()});
}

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

Result callEntry(MexFunction entry, int nlhs, const std::vector<const mxArray*>& in)
{
    g.result = Result();
    static mxArray* slots[4];
    slots[0] = nullptr;
    if (setjmp(g.errorJump) == 0)
        entry(nlhs, slots, static_cast<int>(in.size()), const_cast<const mxArray**>(in.data()));
    else
        g.result.errored = true;
    g.result.out = slots[0];
    // Like the host, free what the call left; count it, so that tests can
    // hold the module to freeing its own memory.
    g.result.unfreed = static_cast<int>(g.blocks.size());
    for (void* p : g.blocks)
        std::free(p);
    g.blocks.clear();
    return g.result;
}

void interruptAfter(long polls) { g.interruptAfter = polls; }

void reset()
{
    g.arrays.clear();
    g.result = Result();
}

} // namespace host

// The host operations, under the names the module imports.
extern "C" {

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

void mexErrMsgTxt(const char* text)
{
    g.result.error = text;
    std::longjmp(g.errorJump, 1);
}

bool mxIsComplex(const mxArray* a) { return !a->im.empty(); }
bool mxIsChar(const mxArray* a) { return a->cls == Cls::Char; }
bool mxIsDouble(const mxArray* a) { return a->cls == Cls::Double; }
bool mxIsSparse(const mxArray* a) { return a->sparse; }
bool mxIsNumeric(const mxArray* a) { return isNumeric(a); }
bool mxIsLogical(const mxArray* a) { return a->cls == Cls::Logical; }
size_t mxGetM(const mxArray* a) { return a->dims.empty() ? 0 : a->dims[0]; }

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

double mxGetScalar(const mxArray* a)
{
    if (!isNumeric(a) && a->cls != Cls::Logical && a->cls != Cls::Char) {
        ++g.result.badReads;
        return 0;
    }
    return a->re.empty() ? 0 : a->re[0];
}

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
    void* p = std::malloc(n > 0 ? n : 1);
    if (p == nullptr) {
        g.result.error = "Out of memory.";
        std::longjmp(g.errorJump, 1);
    }
    g.blocks.push_back(p);
    return p;
}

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

mxArray* mxCreateDoubleMatrix_700(int m, int n, int /*complexity*/)
{
    mxArray* a = host::real(std::vector<double>(static_cast<size_t>(m) * n, 0.0),
                            {static_cast<size_t>(m), static_cast<size_t>(n)});
    return a;
}

} // extern "C"
