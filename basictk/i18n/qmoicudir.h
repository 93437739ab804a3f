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
#include <cstring>
#include <unicode/ucnv.h>

/* IBM's Shift-JIS tables (ICU's "SJIS" and "windows-932") trade three ASCII
** controls: byte 1A is U+001C, 1C is U+007F, 7F is U+001A. The scanners write
** an ASCII byte itself where no run is pending, so every conversion call here
** undoes that view: one meaning for bytes below 0x80 in every position, and
** chunked conversion equals whole. None of the three is ever a trail byte. */
inline bool qmoIcuTradesAsciiControls(const UConverter *cnv)
{
    UErrorCode e = U_ZERO_ERROR;
    const char *name = ucnv_getName(cnv, &e);
    return U_SUCCESS(e) && name && std::strncmp(name, "ibm-943", 7) == 0;
}

inline void qmoIcuAsciiControls(UChar *a, const UChar *b)
{
    for (; a < b; ++a)
        *a = *a == 0x001C ? 0x001A : *a == 0x007F ? 0x001C : *a == 0x001A ? 0x007F : *a;
}

/* Out of line: inlined into a caller with a small fixed buffer, g++ 12 warns
** about the vectorised path it cannot prove unused (ICU never writes past the
** limit it is given). */
__attribute__((noinline)) inline void qmoIcuAsciiControls(char *a, const char *b)
{
    for (; a < b; ++a)
        *a = *a == 0x7F ? 0x1A : *a == 0x1A ? 0x1C : *a == 0x1C ? 0x7F : *a;
}

/* What a conversion callback writes passes through the same undo: the
** value to write so that the undo leaves c. */
inline char qmoIcuAsciiControlToWrite(char c) { return c == 0x1A ? 0x7F : c == 0x1C ? 0x1A : c == 0x7F ? 0x1C : c; }
inline UChar qmoIcuAsciiControlToWrite(UChar u)
{
    return u == 0x001A ? 0x001C : u == 0x001C ? 0x007F : u == 0x007F ? 0x001A : u;
}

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
        D *t0 = *t;
        ConvertFn(cnv, t, tl, s, sl, offsets, flush, e);
        if (*t > t0 && qmoIcuTradesAsciiControls(cnv))
            qmoIcuAsciiControls(t0, *t);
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
