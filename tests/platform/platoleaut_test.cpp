/*
 * Exercises length-prefixed strings and one-dimensional safe arrays. The string test checks the
 * memory layout, and the array tests check copying of elements, bounds, type support, and locks
 * that hold off destroying and resizing. Strings put into or read from an array are copies, so
 * each test frees its own strings separately from the array.
 */
#include "platform/platoleaut.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(Bstr, LengthPrefixAndUtf16Text)
{
    /* é and a character outside the BMP (a surrogate pair). */
    const char16_t text[] = u"caf\u00e9 \U0001F600";
    BSTR s = SysAllocString(text);
    ASSERT_NE(s, nullptr);
    // "caf", é and the space are five units and the last character is a surrogate pair, which
    // makes 7 units or 14 bytes.
    EXPECT_EQ(SysStringLen(s), 7u);
    EXPECT_EQ(SysStringByteLen(s), 14u);
    uint32_t prefix;
    // The prefix is the four bytes just before the text and counts bytes without the terminator.
    std::memcpy(&prefix, reinterpret_cast<char *>(s) - 4, 4);
    EXPECT_EQ(prefix, 14u);
    // Building a string from the bare pointer reads up to a zero unit, so this also checks the
    // terminator.
    EXPECT_EQ(std::u16string(s), std::u16string(text));
    SysFreeString(s);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    // With no source text, the string gets the asked length and is filled with zeros.
    BSTR zeros = SysAllocStringLen(nullptr, 3);
    EXPECT_EQ(SysStringLen(zeros), 3u);
    EXPECT_EQ(zeros[0], 0);
    SysFreeString(zeros);
}

TEST(SafeArray, StringElementsAreCopies)
{
    SAFEARRAY *sa = SafeArrayCreateVector(VT_BSTR, 0, 2);
    ASSERT_NE(sa, nullptr);
    BSTR given = SysAllocString(u"\u00e9\U00010348");
    LONG at = 1;
    EXPECT_EQ(SafeArrayPutElement(sa, &at, given), S_OK);
    // Freed before the element is read back, so the read works only if the array made its own
    // copy. The string that comes out is a copy too, and the caller has to free it.
    SysFreeString(given);
    BSTR got = nullptr;
    EXPECT_EQ(SafeArrayGetElement(sa, &at, &got), S_OK);
    EXPECT_EQ(std::u16string(got), u"\u00e9\U00010348");
    SysFreeString(got);
    at = 0;
    // An element that was never set reads as a null string and still counts as success.
    EXPECT_EQ(SafeArrayGetElement(sa, &at, &got), S_OK);
    EXPECT_EQ(got, nullptr);
    /* Putting again frees the previous copy (the sanitizer would see a leak). */
    at = 1;
    BSTR again = SysAllocString(u"x");
    EXPECT_EQ(SafeArrayPutElement(sa, &at, again), S_OK);
    SysFreeString(again);
    EXPECT_EQ(SafeArrayDestroy(sa), S_OK);
}

TEST(SafeArray, ValueTypesBoundsAndIndexErrors)
{
    struct Case {
        VARTYPE vt;
        UINT size;
    } cases[] = {{VT_I4, 4}, {VT_UI1, 1}, {VT_BOOL, 2}, {VT_R8, 8}, {VT_BSTR, sizeof(BSTR)}};
    for (const Case &c : cases) {
        // The count comes first and the lower bound second: three elements from 5 give indexes 5
        // to 7, so 4 and 8 are the nearest ones outside.
        SAFEARRAYBOUND bound{3, 5};
        SAFEARRAY *sa = SafeArrayCreate(c.vt, 1, &bound);
        ASSERT_NE(sa, nullptr) << c.vt;
        EXPECT_EQ(SafeArrayGetElemsize(sa), c.size);
        EXPECT_EQ(SafeArrayGetDim(sa), 1u);
        VARTYPE vt = 0;
        EXPECT_EQ(SafeArrayGetVartype(sa, &vt), S_OK);
        EXPECT_EQ(vt, c.vt);
        LONG lo = 0, hi = 0;
        EXPECT_EQ(SafeArrayGetLBound(sa, 1, &lo), S_OK);
        EXPECT_EQ(SafeArrayGetUBound(sa, 1, &hi), S_OK);
        EXPECT_EQ(lo, 5);
        EXPECT_EQ(hi, 7);
        double value = 0;
        LONG below = 4, above = 8;
        EXPECT_EQ(SafeArrayGetElement(sa, &below, &value), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayPutElement(sa, &above, &value), DISP_E_BADINDEX);
        EXPECT_EQ(SafeArrayDestroy(sa), S_OK);
    }
    SAFEARRAYBOUND two[2] = {{1, 0}, {1, 0}};
    EXPECT_EQ(SafeArrayCreate(VT_I4, 2, two), nullptr);
    EXPECT_EQ(SafeArrayCreateVector(12, 0, 1), nullptr);
    EXPECT_EQ(SafeArrayGetElement(nullptr, nullptr, nullptr), E_INVALIDARG);

    SAFEARRAY *ints = SafeArrayCreateVector(VT_I4, 0, 2);
    int32_t v = -7, out = 0;
    LONG at = 1;
    EXPECT_EQ(SafeArrayPutElement(ints, &at, &v), S_OK);
    EXPECT_EQ(SafeArrayGetElement(ints, &at, &out), S_OK);
    EXPECT_EQ(out, -7);
    EXPECT_EQ(SafeArrayDestroy(ints), S_OK);
}

TEST(SafeArray, LocksRefuseDestroyAndRedim)
{
    SAFEARRAY *sa = SafeArrayCreateVector(VT_BSTR, 0, 3);
    BSTR text = SysAllocString(u"keep");
    // Each put stores its own copy, so one string fills three elements and is freed once.
    for (LONG i = 0; i < 3; i++)
        SafeArrayPutElement(sa, &i, text);
    SysFreeString(text);
    void *data = nullptr;
    EXPECT_EQ(SafeArrayAccessData(sa, &data), S_OK);
    EXPECT_EQ(data, sa->pvData);
    EXPECT_EQ(SafeArrayLock(sa), S_OK);
    // Accessing the data counts as a lock just like SafeArrayLock, so two are held and both must
    // be undone before the array can be resized or destroyed.
    EXPECT_EQ(sa->cLocks, 2u);
    EXPECT_EQ(SafeArrayDestroy(sa), DISP_E_ARRAYISLOCKED);
    SAFEARRAYBOUND one{1, 0};
    EXPECT_EQ(SafeArrayRedim(sa, &one), DISP_E_ARRAYISLOCKED);
    EXPECT_EQ(SafeArrayUnlock(sa), S_OK);
    EXPECT_EQ(SafeArrayUnaccessData(sa), S_OK);
    // With the count back at zero, one more release is refused.
    EXPECT_EQ(SafeArrayUnaccessData(sa), E_UNEXPECTED);
    /* Down frees the dropped strings; up adds empty elements. */
    EXPECT_EQ(SafeArrayRedim(sa, &one), S_OK);
    SAFEARRAYBOUND four{4, 0};
    // The size goes from 3 to 1 to 4: element 0 keeps its text throughout, while 1 to 3 are new
    // and empty.
    EXPECT_EQ(SafeArrayRedim(sa, &four), S_OK);
    LONG at = 3;
    // A non-null start value shows that the call really writes null for an empty element.
    BSTR got = reinterpret_cast<BSTR>(1);
    EXPECT_EQ(SafeArrayGetElement(sa, &at, &got), S_OK);
    EXPECT_EQ(got, nullptr);
    at = 0;
    EXPECT_EQ(SafeArrayGetElement(sa, &at, &got), S_OK);
    EXPECT_EQ(std::u16string(got), u"keep");
    SysFreeString(got);
    EXPECT_EQ(SafeArrayDestroy(sa), S_OK);
}

} // namespace
