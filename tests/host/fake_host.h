// A host of our own for the extension module: it provides the host
// operations the module imports, builds input arrays of any class and shape,
// calls an entry, records what is printed and which host functions it
// calls, and makes the error call end the call without returning. Where the entry comes from is the caller's: the
// unit tests load the built module (module_loader.cpp), the fuzz targets
// link the entry's sources in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

enum class Cls {
    Double,
    Single,
    Int8,
    UInt8,
    Int16,
    UInt16,
    Int32,
    UInt32,
    Int64,
    UInt64,
    Logical,
    Char,
    Cell,
    Struct,
    Function
};

struct mxArray_tag {
    Cls cls = Cls::Double;
    std::vector<size_t> dims;
    bool sparse = false;
    // Element values, for mxGetScalar and the text copy; the data itself is
    // in `raw`, in the array's own storage class and sized exactly, so that
    // a read past it is a read past a heap block. Results are written there.
    std::vector<double> re;
    std::vector<double> im;
    std::vector<unsigned char> raw;
    // The dimensions as the 32-bit sizes mxGetDimensions gives, formed when
    // it is asked.
    std::vector<int> dims32;
    // A 1-by-1 struct: its fields by name, in order of creation.
    std::vector<std::pair<std::string, mxArray_tag*>> fields;
};
typedef mxArray_tag mxArray;

namespace host {

size_t elements(const mxArray& a);
// The class as the host names it: "double", "int8", "logical", ...
const char* className(Cls cls);
// The doubles a double array holds, in storage order.
std::vector<double> doubles(const mxArray* a);

// Builders. Each array lives until the next reset().
mxArray* real(const std::vector<double>& v, std::vector<size_t> dims = {});
mxArray* complexArray(const std::vector<double>& re, const std::vector<double>& im);
mxArray* text(const std::string& s);
// The values converted to the class as the host converts them: integers
// rounded to nearest (halves away from zero) and saturated, NaN as 0;
// logical values 1 unless 0.
mxArray* ofClass(Cls cls, std::vector<double> values, std::vector<size_t> dims = {});
// 64-bit integer arrays with values no double holds.
mxArray* int64s(const std::vector<int64_t>& values);
mxArray* uint64s(const std::vector<uint64_t>& values);
mxArray* sparseDouble(const std::vector<double>& v);
// An array with the given shape and no data, for counts no data could back.
mxArray* shapeOnly(std::vector<size_t> dims);
// A 1-by-1 struct with the given fields (copied), and a field of one.
mxArray* structOf(const std::vector<std::pair<std::string, const mxArray*>>& fields);
const mxArray* field(const mxArray* s, const std::string& name);

struct Warning {
    std::string id;
    std::string text; // formatted
};

// An input of a host function the module called, as it was at the call.
struct CallArg {
    Cls cls = Cls::Double;
    std::vector<size_t> dims;
    std::vector<double> values; // the element values (of a char array, its character codes)
    std::string text;           // of a char array, its characters
};

// One call of mexCallMATLAB: the function's name, the outputs asked for and
// the inputs.
struct HostCall {
    std::string name;
    int nlhs = 0;
    std::vector<CallArg> args;
};

struct Result {
    bool errored = false;
    std::string error;               // the text given to the error call
    std::string errorId;             // its identifier ("" from mexErrMsgTxt)
    std::vector<HostCall> hostCalls; // mexCallMATLAB's calls, in order
    std::string printed;             // everything printed, in order
    std::vector<std::string> prints; // the same, one entry per print call
    std::vector<Warning> warnings;   // in order
    int printCalls = 0;
    mxArray* out = nullptr;   // first output slot, null when nothing was stored
    mxArray* outs[4] = {};    // every output slot, null where nothing was stored
    int badReads = 0;         // data of a non-double or sparse array taken as doubles, or of a non-numeric one at all
    long interruptPolls = 0;  // how often the module asked whether Ctrl-C was pressed
    int unfreed = 0;          // blocks from mxMalloc the module left to the host to free
    bool outOfMemory = false; // the call ended with the host's "Out of memory." (limitAllocations)
};

// Calls the function the module last registered with mexAtExit, if any, as
// the host does when it clears the module, and forgets it; whether there
// was one.
bool runExitFunction();

// From the next call on, the interrupt query answers true from its
// (polls + 1)-th question on; a negative polls never (the default).
void interruptAfter(long polls);

// From the next call on, a block from mxMalloc of more than blockBytes, or
// an array of more than arrayBytes of data, ends the call with the host's
// error "Out of memory.", as a host without that much memory to give would;
// 0 (the default): no limit but the machine's. Kept across reset().
void limitAllocations(size_t blockBytes, size_t arrayBytes);

// The graphics functions answer as an axes would with this hold state and
// these y limits (the x limits for an axes whose 'XLim' is asked): newplot
// gives the handle kAxes, ishold the hold state (a logical), get(ax, 'YLim')
// or get(ax, 'XLim') the limits; every other function gives 0 for each
// output. Kept until reset(); by default not held, [0, 1].
const double kAxes = 17;
void setAxes(bool held, double lo, double hi);

typedef void (*MexFunction)(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

// Calls entry with nlhs requested outputs, as the host would: an error call
// ends it, and the blocks it left allocated are freed (and counted).
Result callEntry(MexFunction entry, int nlhs, const std::vector<const mxArray*>& in);

// The same with mexFunction of the built module, loaded on first use
// (module_loader.cpp).
Result call(int nlhs, const std::vector<const mxArray*>& in);
// The same with one output, expecting no error; the values of the result.
std::vector<double> values(const std::vector<const mxArray*>& in);

// Unloads the built module as the host clears it: its exit function
// first (unless withExit is false), then dlclose; the next call loads it
// again.
void unload(bool withExit = true);

// The loaded module's version query.
void apiVersion(unsigned* builtByRelease, unsigned* targetApiVersion);

// Frees every array made since the last reset, and what the last call recorded.
void reset();

} // namespace host
