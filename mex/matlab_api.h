// Our own declarations of the few operations of MATLAB's external interface
// that the module calls (libmx, libmex, libut), in the 32-bit-dimension
// compatibility form: the creation and text-copy operations bind to the
// library's "_700" entry points, the others keep their plain names. Arrays
// are opaque; the module only ever holds pointers to them.
#pragma once

#include <cstddef>

extern "C" {

typedef struct mxArray_tag mxArray;
typedef enum { mxREAL = 0, mxCOMPLEX = 1 } mxComplexity;

int mexPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Raises a MATLAB error with the text; does not return.
void mexErrMsgTxt(const char* text);
// Shows a warning with the identifier (which warning('off', id) silences)
// and the printf-style text; returns.
void mexWarnMsgIdAndTxt(const char* id, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Registers the function the host calls when it clears the module (and
// before it exits); the last one registered counts. Returns 0.
int mexAtExit(void (*exitFcn)(void));
// Raises a MATLAB error with the identifier (which a catch reads as the
// error's identifier) and the printf-style text; does not return.
void mexErrMsgIdAndTxt(const char* id, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Calls the function named name in the host with nrhs inputs and nlhs
// outputs, as a statement of the host's language would; the outputs are new
// arrays. An error in the called function ends the module's call as the
// module's own error call does. The counts are plain ints in every form of
// the interface, so the symbol keeps its plain name (no "_700" form).
int mexCallMATLAB(int nlhs, mxArray* plhs[], int nrhs, mxArray* prhs[], const char* name);

bool mxIsComplex(const mxArray* a);
bool mxIsChar(const mxArray* a);
bool mxIsDouble(const mxArray* a);
bool mxIsSparse(const mxArray* a);
bool mxIsNumeric(const mxArray* a);
bool mxIsLogical(const mxArray* a);
bool mxIsSingle(const mxArray* a);
bool mxIsInt8(const mxArray* a);
bool mxIsUint8(const mxArray* a);
bool mxIsInt16(const mxArray* a);
bool mxIsUint16(const mxArray* a);
bool mxIsInt32(const mxArray* a);
bool mxIsUint32(const mxArray* a);
bool mxIsInt64(const mxArray* a);
bool mxIsUint64(const mxArray* a);
size_t mxGetM(const mxArray* a);
size_t mxGetN(const mxArray* a);
double* mxGetPr(const mxArray* a);
// The real parts in the array's own storage class, in storage order.
void* mxGetData(const mxArray* a);
double mxGetScalar(const mxArray* a);

// Memory the host owns: freed by the host when the call ends, error or not.
void* mxMalloc(size_t n);
void mxFree(void* p);

int mxGetString(const mxArray* a, char* buf, int buflen) __asm__("mxGetString_700");
// The number of dimensions of a (at least 2) and their sizes, as 32-bit
// sizes in the compatibility form; and a's dimensions set to ndim sizes
// (their product its element count), returning 0.
int mxGetNumberOfDimensions(const mxArray* a) __asm__("mxGetNumberOfDimensions_700");
const int* mxGetDimensions(const mxArray* a) __asm__("mxGetDimensions_700");
int mxSetDimensions(mxArray* a, const int* dims, int ndim) __asm__("mxSetDimensions_700");
mxArray* mxCreateDoubleMatrix(int m, int n, mxComplexity flag) __asm__("mxCreateDoubleMatrix_700");
// A 1-by-strlen(text) char array of the NUL-terminated text; no dimension
// is passed, so the symbol keeps its plain name.
mxArray* mxCreateString(const char* text);

// Structs and numeric arrays of a given class, for the summaries that
// ravlo_kde returns and takes back. The class numbers are the interface's.
typedef enum {
    mxUNKNOWN_CLASS = 0,
    mxCELL_CLASS,
    mxSTRUCT_CLASS,
    mxLOGICAL_CLASS,
    mxCHAR_CLASS,
    mxVOID_CLASS,
    mxDOUBLE_CLASS,
    mxSINGLE_CLASS,
    mxINT8_CLASS,
    mxUINT8_CLASS,
    mxINT16_CLASS,
    mxUINT16_CLASS,
    mxINT32_CLASS,
    mxUINT32_CLASS,
    mxINT64_CLASS,
    mxUINT64_CLASS,
    mxFUNCTION_CLASS
} mxClassID;
bool mxIsStruct(const mxArray* a);
// The field name of element index of a struct array; null where a has no
// such field.
mxArray* mxGetField(const mxArray* a, int index, const char* name) __asm__("mxGetField_700");
// Stores value (which the struct then owns) in field name of element index.
void mxSetField(mxArray* a, int index, const char* name, mxArray* value) __asm__("mxSetField_700");
mxArray* mxCreateStructMatrix(int m, int n, int nfields, const char** names) __asm__("mxCreateStructMatrix_700");
mxArray* mxCreateNumericMatrix(int m, int n, mxClassID cls, mxComplexity flag) __asm__("mxCreateNumericMatrix_700");

// libut: true once the user has pressed Ctrl-C during the call.
bool utIsInterruptPending(void);
}
