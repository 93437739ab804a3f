/*
** BSTR and one-dimensional SAFEARRAYs, as the exported interface hands
** them to its callers.
**
** A BSTR is UTF-16 text (char16_t) after a 32-bit byte length and before a
** zero unit; the pointer is to the text. A SAFEARRAY here has one dimension
** and elements of VT_BSTR, VT_I4, VT_UI1, VT_BOOL or VT_R8. Element puts copy:
** a BSTR put is stored as a copy of its own, which destroy (or a shrinking
** Redim) frees; a BSTR got is a copy for the caller. An array with a lock
** (SafeArrayLock, SafeArrayAccessData) cannot be destroyed or resized.
*/
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

typedef int32_t HRESULT;
typedef uint16_t USHORT;
typedef uint16_t VARTYPE;
typedef int16_t VARIANT_BOOL;
typedef OLECHAR *BSTR;

#define S_OK ((HRESULT)0)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFu)
#define E_OUTOFMEMORY ((HRESULT)0x8007000Eu)
#define E_INVALIDARG ((HRESULT)0x80070057u)
#define DISP_E_BADINDEX ((HRESULT)0x8002000Bu)
#define DISP_E_ARRAYISLOCKED ((HRESULT)0x8002000Du)
#define SUCCEEDED(hr) ((HRESULT)(hr) >= 0)
#define FAILED(hr) ((HRESULT)(hr) < 0)

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

enum : VARTYPE {
    VT_I4 = 3,
    VT_R8 = 5,
    VT_BSTR = 8,
    VT_BOOL = 11,
    VT_UI1 = 17,
};

/* fFeatures */
enum : USHORT {
    FADF_BSTR = 0x0100,
    FADF_HAVEVARTYPE = 0x0080,
};

struct SAFEARRAYBOUND {
    ULONG cElements;
    LONG lLbound;
};

struct SAFEARRAY {
    USHORT cDims;
    USHORT fFeatures;
    ULONG cbElements;
    ULONG cLocks;
    void *pvData;
    SAFEARRAYBOUND rgsabound[1];
};

/* Null for a null text (SysAllocString) or on exhaustion. */
BSTR SysAllocString(const OLECHAR *text);
/* len units copied from text (zeros when text is null). */
BSTR SysAllocStringLen(const OLECHAR *text, UINT len);
void SysFreeString(BSTR s);
/* Units, 0 for null. */
UINT SysStringLen(BSTR s);
UINT SysStringByteLen(BSTR s);

/* Null for another dimension count or element type, or on exhaustion. */
SAFEARRAY *SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND *bounds);
SAFEARRAY *SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count);
HRESULT SafeArrayDestroy(SAFEARRAY *psa);
HRESULT SafeArrayGetVartype(SAFEARRAY *psa, VARTYPE *vt);
UINT SafeArrayGetDim(SAFEARRAY *psa);
UINT SafeArrayGetElemsize(SAFEARRAY *psa);
HRESULT SafeArrayGetLBound(SAFEARRAY *psa, UINT dim, LONG *bound);
HRESULT SafeArrayGetUBound(SAFEARRAY *psa, UINT dim, LONG *bound);
HRESULT SafeArrayLock(SAFEARRAY *psa);
HRESULT SafeArrayUnlock(SAFEARRAY *psa);
HRESULT SafeArrayAccessData(SAFEARRAY *psa, void **data);
HRESULT SafeArrayUnaccessData(SAFEARRAY *psa);
/* value: the BSTR itself for VT_BSTR, else the address of the element. */
HRESULT SafeArrayPutElement(SAFEARRAY *psa, LONG *indices, void *value);
/* value: where the element (a BSTR copy for VT_BSTR) is written. */
HRESULT SafeArrayGetElement(SAFEARRAY *psa, LONG *indices, void *value);
/* The only dimension's new count and lower bound. */
HRESULT SafeArrayRedim(SAFEARRAY *psa, SAFEARRAYBOUND *bound);
