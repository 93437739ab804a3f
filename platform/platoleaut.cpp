/*
 * Allocates length-prefixed strings and one-dimensional arrays on the C heap, and keeps what an
 * array owns apart from what its caller owns. An array is a zeroed header block plus a data block
 * of its own, and the caller sees only the SAFEARRAY inside the header. Element access goes
 * through locate, which turns an index into an address; string elements are then copied in or out
 * with the BSTR functions. Destroy and Redim refuse a locked array, because a caller may still be
 * using the data pointer it got. The lock count is a plain counter, so threads sharing an array
 * must serialize their calls.
 */
#include "platform/platoleaut.h"

#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

/* The array and its element type, allocated together. */
struct Header {
    VARTYPE vt;
    SAFEARRAY sa;
};

// Steps back from the SAFEARRAY to the block that contains it, so psa must come from
// SafeArrayCreate; one built by other means has no Header around it.
Header *headerOf(SAFEARRAY *psa)
{
    return reinterpret_cast<Header *>(reinterpret_cast<char *>(psa) - offsetof(Header, sa));
}

// 0 marks an unsupported type, which SafeArrayCreate answers with null.
ULONG elementSize(VARTYPE vt)
{
    switch (vt) {
    case VT_I4: return 4;
    case VT_R8: return 8;
    case VT_BSTR: return sizeof(BSTR);
    case VT_BOOL: return sizeof(VARIANT_BOOL);
    case VT_UI1: return 1;
    default: return 0;
    }
}

bool isBstr(SAFEARRAY *psa) { return (psa->fFeatures & FADF_BSTR) != 0; }

// Frees slots from up to but not including to. Each slot is nulled, so freeing the same range
// again does nothing.
void freeStrings(SAFEARRAY *psa, ULONG from, ULONG to)
{
    if (!isBstr(psa))
        return;
    BSTR *items = static_cast<BSTR *>(psa->pvData);
    for (ULONG i = from; i < to; i++) {
        SysFreeString(items[i]);
        items[i] = nullptr;
    }
}

/* The offset of the element, or DISP_E_BADINDEX. */
HRESULT locate(SAFEARRAY *psa, LONG *indices, char **at)
{
    if (!psa || !indices)
        return E_INVALIDARG;
    // Subtracted in 64 bits, since an index and a lower bound of opposite signs can differ by more
    // than a LONG holds. With lower bound 1 and five 4-byte elements, index 3 gives i = 2 and
    // offset 8, while index 6 gives i = 5 and is refused.
    int64_t i = (int64_t)indices[0] - psa->rgsabound[0].lLbound;
    if (i < 0 || i >= (int64_t)psa->rgsabound[0].cElements)
        return DISP_E_BADINDEX;
    *at = static_cast<char *>(psa->pvData) + (size_t)i * psa->cbElements;
    return S_OK;
}

} // namespace

/* ---- BSTR ---- */

BSTR SysAllocStringLen(const OLECHAR *text, UINT len)
{
    // Keeps 4 + len * 2 + 2 within 32 bits, so the byte count in the prefix cannot wrap.
    if (len > (UINT_MAX - 6) / 2)
        return nullptr;
    auto *block = static_cast<char *>(std::malloc(4 + (size_t)len * 2 + 2));
    if (!block)
        return nullptr;
    // The prefix leaves out the closing zero: two units store 4 here, in a block of 10 bytes.
    uint32_t bytes = len * 2;
    std::memcpy(block, &bytes, 4);
    BSTR s = reinterpret_cast<BSTR>(block + 4);
    if (text)
        std::memcpy(s, text, (size_t)len * 2);
    else
        std::memset(s, 0, (size_t)len * 2);
    s[len] = 0;
    return s;
}

BSTR SysAllocString(const OLECHAR *text)
{
    if (!text)
        return nullptr;
    UINT n = 0;
    while (text[n])
        n++;
    return SysAllocStringLen(text, n);
}

void SysFreeString(BSTR s)
{
    if (s)
        std::free(reinterpret_cast<char *>(s) - 4);
}

UINT SysStringByteLen(BSTR s)
{
    if (!s)
        return 0;
    uint32_t bytes;
    std::memcpy(&bytes, reinterpret_cast<char *>(s) - 4, 4);
    return bytes;
}

// The length comes from the prefix, so zero units inside the text are counted too.
UINT SysStringLen(BSTR s) { return SysStringByteLen(s) / 2; }

/* ---- SAFEARRAY ---- */

SAFEARRAY *SafeArrayCreate(VARTYPE vt, UINT dims, SAFEARRAYBOUND *bounds)
{
    ULONG size = elementSize(vt);
    if (dims != 1 || !bounds || !size)
        return nullptr;
    auto *h = static_cast<Header *>(std::calloc(1, sizeof(Header)));
    if (!h)
        return nullptr;
    ULONG count = bounds[0].cElements;
    h->vt = vt;
    h->sa.cDims = 1;
    h->sa.fFeatures = FADF_HAVEVARTYPE | (vt == VT_BSTR ? FADF_BSTR : 0);
    h->sa.cbElements = size;
    h->sa.rgsabound[0] = bounds[0];
    // An empty array keeps pvData null. Otherwise the zeroed data makes each string slot a null
    // BSTR, which can be freed or replaced like any other.
    if (count) {
        h->sa.pvData = std::calloc(count, size);
        if (!h->sa.pvData) {
            std::free(h);
            return nullptr;
        }
    }
    return &h->sa;
}

SAFEARRAY *SafeArrayCreateVector(VARTYPE vt, LONG lowerBound, ULONG count)
{
    SAFEARRAYBOUND bound{count, lowerBound};
    return SafeArrayCreate(vt, 1, &bound);
}

HRESULT SafeArrayDestroy(SAFEARRAY *psa)
{
    if (!psa)
        return S_OK;
    if (psa->cLocks)
        return DISP_E_ARRAYISLOCKED;
    // The strings go before the data block that holds their pointers, and the header goes last
    // because the bounds and features are read from it.
    freeStrings(psa, 0, psa->rgsabound[0].cElements);
    std::free(psa->pvData);
    std::free(headerOf(psa));
    return S_OK;
}

HRESULT SafeArrayGetVartype(SAFEARRAY *psa, VARTYPE *vt)
{
    if (!psa || !vt)
        return E_INVALIDARG;
    *vt = headerOf(psa)->vt;
    return S_OK;
}

UINT SafeArrayGetDim(SAFEARRAY *psa) { return psa ? psa->cDims : 0; }

UINT SafeArrayGetElemsize(SAFEARRAY *psa) { return psa ? psa->cbElements : 0; }

HRESULT SafeArrayGetLBound(SAFEARRAY *psa, UINT dim, LONG *bound)
{
    if (!psa || !bound)
        return E_INVALIDARG;
    if (dim != 1)
        return DISP_E_BADINDEX;
    *bound = psa->rgsabound[0].lLbound;
    return S_OK;
}

// The bound is inclusive: lower bound 1 with 5 elements gives 5, and an empty array with lower
// bound 0 gives -1.
HRESULT SafeArrayGetUBound(SAFEARRAY *psa, UINT dim, LONG *bound)
{
    if (!psa || !bound)
        return E_INVALIDARG;
    if (dim != 1)
        return DISP_E_BADINDEX;
    *bound = (LONG)((int64_t)psa->rgsabound[0].lLbound + psa->rgsabound[0].cElements - 1);
    return S_OK;
}

HRESULT SafeArrayLock(SAFEARRAY *psa)
{
    if (!psa)
        return E_INVALIDARG;
    if (psa->cLocks == 0xFFFF)
        return E_UNEXPECTED;
    psa->cLocks++;
    return S_OK;
}

HRESULT SafeArrayUnlock(SAFEARRAY *psa)
{
    if (!psa)
        return E_INVALIDARG;
    if (psa->cLocks == 0)
        return E_UNEXPECTED;
    psa->cLocks--;
    return S_OK;
}

HRESULT SafeArrayAccessData(SAFEARRAY *psa, void **data)
{
    if (!psa || !data)
        return E_INVALIDARG;
    HRESULT hr = SafeArrayLock(psa);
    if (SUCCEEDED(hr))
        *data = psa->pvData;
    return hr;
}

HRESULT SafeArrayUnaccessData(SAFEARRAY *psa) { return SafeArrayUnlock(psa); }

HRESULT SafeArrayPutElement(SAFEARRAY *psa, LONG *indices, void *value)
{
    char *at = nullptr;
    HRESULT hr = locate(psa, indices, &at);
    if (FAILED(hr))
        return hr;
    if (!isBstr(psa)) {
        if (!value)
            return E_INVALIDARG;
        std::memcpy(at, value, psa->cbElements);
        return S_OK;
    }
    BSTR copy = nullptr;
    if (value) {
        BSTR given = static_cast<BSTR>(value);
        // Copied before the old string is freed, so a slot's own string can be put back into it
        // and a failed allocation leaves the slot unchanged.
        copy = SysAllocStringLen(given, SysStringLen(given));
        if (!copy)
            return E_OUTOFMEMORY;
    }
    BSTR *slot = reinterpret_cast<BSTR *>(at);
    SysFreeString(*slot);
    *slot = copy;
    return S_OK;
}

HRESULT SafeArrayGetElement(SAFEARRAY *psa, LONG *indices, void *value)
{
    char *at = nullptr;
    HRESULT hr = locate(psa, indices, &at);
    if (FAILED(hr))
        return hr;
    if (!value)
        return E_INVALIDARG;
    if (!isBstr(psa)) {
        std::memcpy(value, at, psa->cbElements);
        return S_OK;
    }
    BSTR held = *reinterpret_cast<BSTR *>(at);
    BSTR copy = nullptr;
    // A null slot is handed out as null with S_OK; only a failed copy of a held string is an
    // error.
    if (held && !(copy = SysAllocStringLen(held, SysStringLen(held))))
        return E_OUTOFMEMORY;
    *static_cast<BSTR *>(value) = copy;
    return S_OK;
}

HRESULT SafeArrayRedim(SAFEARRAY *psa, SAFEARRAYBOUND *bound)
{
    if (!psa || !bound)
        return E_INVALIDARG;
    if (psa->cLocks)
        return DISP_E_ARRAYISLOCKED;
    ULONG old = psa->rgsabound[0].cElements;
    ULONG count = bound->cElements;
    // Strings beyond the new end must be freed while their slots still exist: going from 5
    // elements to 3 frees slots 3 and 4.
    if (count < old)
        freeStrings(psa, count, old);
    void *data = nullptr;
    if (count) {
        data = std::realloc(psa->pvData, (size_t)count * psa->cbElements);
        if (!data)
            return E_OUTOFMEMORY;
        // realloc leaves the added bytes undefined; they are zeroed so that new string slots read
        // as null.
        if (count > old)
            std::memset(static_cast<char *>(data) + (size_t)old * psa->cbElements, 0,
                        (size_t)(count - old) * psa->cbElements);
    } else {
        std::free(psa->pvData);
    }
    psa->pvData = data;
    psa->rgsabound[0] = *bound;
    return S_OK;
}
