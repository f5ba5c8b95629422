// Link-time stand-ins for the host's libmx, libmex and libut: built as
// libmx.so, libmex.so and libut.so only so that the module records those
// libraries as its dependencies, as the host's loader expects of an
// extension. They are never loaded by a host (the module carries no run path
// to them); at run time the host's own libraries provide these symbols.
// Which third is built is chosen by RAVLO_STUB_MEX or RAVLO_STUB_UT.
#include "mex/matlab_api.h"

#if defined(RAVLO_STUB_MEX)
int mexPrintf(const char*, ...) { return 0; }
void mexErrMsgTxt(const char*) {}
void mexWarnMsgIdAndTxt(const char*, const char*, ...) {}
int mexAtExit(void (*)(void)) { return 0; }
void mexErrMsgIdAndTxt(const char*, const char*, ...) {}
int mexCallMATLAB(int, mxArray**, int, mxArray**, const char*) { return 1; }
#elif defined(RAVLO_STUB_UT)
bool utIsInterruptPending(void) { return false; }
#else
bool mxIsComplex(const mxArray*) { return false; }
bool mxIsChar(const mxArray*) { return false; }
bool mxIsDouble(const mxArray*) { return false; }
bool mxIsSparse(const mxArray*) { return false; }
bool mxIsNumeric(const mxArray*) { return false; }
bool mxIsLogical(const mxArray*) { return false; }
bool mxIsSingle(const mxArray*) { return false; }
bool mxIsInt8(const mxArray*) { return false; }
bool mxIsUint8(const mxArray*) { return false; }
bool mxIsInt16(const mxArray*) { return false; }
bool mxIsUint16(const mxArray*) { return false; }
bool mxIsInt32(const mxArray*) { return false; }
bool mxIsUint32(const mxArray*) { return false; }
bool mxIsInt64(const mxArray*) { return false; }
bool mxIsUint64(const mxArray*) { return false; }
size_t mxGetM(const mxArray*) { return 0; }
size_t mxGetN(const mxArray*) { return 0; }
double* mxGetPr(const mxArray*) { return nullptr; }
void* mxGetData(const mxArray*) { return nullptr; }
double mxGetScalar(const mxArray*) { return 0; }
void* mxMalloc(size_t) { return nullptr; }
void mxFree(void*) {}
int mxGetString(const mxArray*, char*, int) { return 1; }
mxArray* mxCreateDoubleMatrix(int, int, mxComplexity) { return nullptr; }
int mxGetNumberOfDimensions(const mxArray*) { return 0; }
const int* mxGetDimensions(const mxArray*) { return nullptr; }
int mxSetDimensions(mxArray*, const int*, int) { return 1; }
mxArray* mxCreateString(const char*) { return nullptr; }
bool mxIsStruct(const mxArray*) { return false; }
mxArray* mxGetField(const mxArray*, int, const char*) { return nullptr; }
void mxSetField(mxArray*, int, const char*, mxArray*) {}
mxArray* mxCreateStructMatrix(int, int, int, const char**) { return nullptr; }
mxArray* mxCreateNumericMatrix(int, int, mxClassID, mxComplexity) { return nullptr; }
#endif
