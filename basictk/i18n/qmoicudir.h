/*
** ICU's two conversion directions as types, for the code that drives a
** converter the same way in either: to Unicode (bytes to UTF-16) and from
** Unicode (UTF-16 to bytes). Each gives its unit types S (source) and D
** (target), the conversion call, the units of a cut character the converter
** holds, and the reset of that direction.
**
** The ICU functions are template arguments, so a direction is a compile-time
** choice: every call is a direct one, never one through a pointer.
*/
#pragma once

#include <cstdint>
#include <unicode/ucnv.h>

template <class Src, class Dst,
          void (*ConvertFn)(UConverter *, Dst **, const Dst *, const Src **, const Src *, int32_t *, UBool,
                            UErrorCode *),
          int32_t (*PendingFn)(const UConverter *, UErrorCode *), void (*ResetFn)(UConverter *)>
struct qmoIcuDir {
    typedef Src S;
    typedef Dst D;

    static void Convert(UConverter *cnv, D **t, const D *tl, const S **s, const S *sl, int32_t *offsets, bool flush,
                        UErrorCode *e)
    {
        ConvertFn(cnv, t, tl, s, sl, offsets, flush, e);
    }
    /* Units of a cut character the converter holds; 0 on an error. */
    static int Pending(UConverter *cnv)
    {
        UErrorCode e = U_ZERO_ERROR;
        int n = PendingFn(cnv, &e);
        return U_SUCCESS(e) ? n : 0;
    }
    static void Reset(UConverter *cnv) { ResetFn(cnv); }
};

typedef qmoIcuDir<char, UChar, ucnv_toUnicode, ucnv_toUCountPending, ucnv_resetToUnicode> qmoIcuToU;
typedef qmoIcuDir<UChar, char, ucnv_fromUnicode, ucnv_fromUCountPending, ucnv_resetFromUnicode> qmoIcuFromU;
