/*
** Code-table converters. See qmocodetable.h; the scans are the runtime
** converters' (qmocrtconvscan.h) over a table step.
*/
#include "basictk/i18n/qmocodetable.h"

#include "basictk/i18n/qmoutfstr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmocrtconvscan.h"

using namespace qmocrtscan;

// The comparison takes in whole entries, so a lead byte alone does not match a longer entry. *out
// is written only on a match, and a map with no array or a count of zero gives -EILSEQ.
int qmoCharMapBytesToWide(const qmoCharMap &map, const unsigned char *p, size_t avail, char16_t *out)
{
    /* The array is sorted by the bytes compared in turn as signed values,
    ** each entry padded with zeros. An input byte past avail reads as zero,
    ** like a NUL, so input that ends inside an entry's bytes orders as the
    ** padding does and never matches it. */
    int lo = 0, hi = map.count - 1;
    const CharMapEntry *a = map.byBytes;
    if (!a)
        return -EILSEQ;
    while (lo <= hi) {
        int mid = lo + (hi - lo) / 2;
        const CharMapEntry &e = a[mid];
        int cmp = 0, i = 0;
        for (; i < 4; i++) {
            // Zero padding ends an entry from its second byte on; the first byte is compared even
            // when it is zero. With the entry A4 A2 00 00 and the input A4 A2 41, bytes 0 and 1
            // agree, the zero at index 2 stops the loop with cmp still 0, and 2 is returned.
            if (i > 0 && e.bytes[i] == 0)
                break; /* every byte of the entry matched */
            // The signed casts must agree with the order of byBytes: 0xA4 counts as -92 and sorts
            // before 0x41. An unsigned comparison would send the search into the wrong half.
            signed char in = i < (int)avail ? (signed char)p[i] : 0;
            cmp = in - (signed char)e.bytes[i];
            if (cmp)
                break;
        }
        if (cmp == 0) {
            *out = e.wc;
            return i;
        }
        if (cmp < 0)
            hi = mid - 1;
        else
            lo = mid + 1;
    }
    return -EILSEQ;
}

int qmoCharMapWideToBytes(const qmoCharMap &map, char16_t wc, unsigned char *out, size_t room)
{
    const CharMapEntry *e = qmoCharMapFindWide(map, wc);
    if (!e)
        return -EILSEQ;
    // Starting at 1 gives an entry whose first byte is zero a length of one. Later bytes count up
    // to the first zero, so A4 A2 00 00 has length 2.
    int n = 1;
    while (n < 4 && e->bytes[n])
        n++;
    // Tested before the copy, so a character that does not fit leaves out untouched instead of cut
    // in half.
    if ((size_t)n > room)
        return -E2BIG;
    memcpy(out, e->bytes, (size_t)n);
    return n;
}

namespace {

/* Which table a converter uses. */
const qmoCharMap *eucMap() { return &qmoI18n().eucCharMap; }
const qmoCharMap *osMap() { return &qmoI18n().osCharMap; }

// A step for the scan templates, with the table chosen at compile time. S is the source unit and D
// the target unit; one() converts a single character, returns the units written or a negative
// errno value, and stores the source units consumed in *taken.
template <const qmoCharMap *(*Map)()> struct BytesToWide {
    typedef char S;
    typedef char16_t D;
    typedef const qmoCharMap *Ctx;
    static Ctx context() { return Map(); }
    static const S *scan(const S *p, const S *end, Ctx, qmoInbandSeq *seq, const S **stop)
    {
        return qmoInbandScan(p, end, QMO_ESC_BYTE, seq, stop);
    }
    static qmoEscForm target(Ctx) { return QMO_ESC_UTF16; }
    static int one(Ctx map, const S *p, const S *end, D *out, int *taken)
    {
        unsigned char b = (unsigned char)*p;
        if (b < 0x80) {
            out[0] = b;
            *taken = 1;
            return 1;
        }
        // The lookup is told how many bytes are left before end, so a character cut off there
        // fails with -EILSEQ instead of reading on. *taken is not set on that path.
        int n = qmoCharMapBytesToWide(*map, (const unsigned char *)p, (size_t)(end - p), out);
        if (n < 0)
            return n;
        *taken = n;
        return 1;
    }
};

template <const qmoCharMap *(*Map)()> struct WideToBytes {
    typedef char16_t S;
    typedef char D;
    typedef const qmoCharMap *Ctx;
    static Ctx context() { return Map(); }
    static const S *scan(const S *p, const S *end, Ctx, qmoInbandSeq *seq, const S **stop)
    {
        return qmoInbandScan(p, end, seq, stop);
    }
    static qmoEscForm target(Ctx) { return QMO_ESC_BYTE; }
    // One source unit is consumed per call, so the end pointer is not needed, and each half of a
    // surrogate pair is looked up alone.
    static int one(Ctx map, const S *p, const S *, D *out, int *taken)
    {
        *taken = 1;
        if (*p < 0x80) {
            out[0] = (char)*p;
            return 1;
        }
        // The room passed is PLAT_MB_MAX, not the space really left, so out must have at least
        // that many bytes.
        return qmoCharMapWideToBytes(*map, *p, (unsigned char *)out, PLAT_MB_MAX);
    }
};

typedef BytesToWide<eucMap> EucToWide;
typedef WideToBytes<eucMap> WideToEuc;
typedef BytesToWide<osMap> CpToWide;
typedef WideToBytes<osMap> WideToCp;

} // namespace

extern "C" {

QmoErrorT qmoStrEucToWide(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen)
try {
    return transcode<EucToWide>(dst, dstSize, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrEucToWideAlloc(char16_t **result, int *outLen, const char *src, int srcLen)
try {
    return transcodeAlloc<EucToWide>(result, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrWideToEuc(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen)
try {
    return transcode<WideToEuc>(dst, dstSize, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrWideToEucAlloc(char **result, int *outLen, const char16_t *src, int srcLen)
try {
    return transcodeAlloc<WideToEuc>(result, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrCodePageToWide(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen)
try {
    return transcode<CpToWide>(dst, dstSize, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrCodePageToWideAlloc(char16_t **result, int *outLen, const char *src, int srcLen)
try {
    return transcodeAlloc<CpToWide>(result, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrWideToCodePage(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen)
try {
    return transcode<WideToCp>(dst, dstSize, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)
QmoErrorT qmoStrWideToCodePageAlloc(char **result, int *outLen, const char16_t *src, int srcLen)
try {
    return transcodeAlloc<WideToCp>(result, outLen, src, srcLen);
}
QMO_C_CATCH(qmoStatusConv)

size_t qmo_mbstowcs_euc(char16_t *dst, const char *src, size_t n)
try {
    return runtimeConvert<EucToWide>(dst, src, n);
}
QMO_C_CATCH(qmoCrtConv)
size_t qmo_wcstombs_euc(char *dst, const char16_t *src, size_t n)
try {
    return runtimeConvert<WideToEuc>(dst, src, n);
}
QMO_C_CATCH(qmoCrtConv)
size_t qmo_mbstowcs_codepage(char16_t *dst, const char *src, size_t n)
try {
    return runtimeConvert<CpToWide>(dst, src, n);
}
QMO_C_CATCH(qmoCrtConv)
size_t qmo_wcstombs_codepage(char *dst, const char16_t *src, size_t n)
try {
    // The flag is read at each call; when it is set, osCharMap is not consulted at all.
    if (qmoI18n().osIsUtf8)
        return qmo_u16stou8s(dst, src, n);
    return runtimeConvert<WideToCp>(dst, src, n);
}
QMO_C_CATCH(qmoCrtConv)
char16_t *qmo_mbstowcs_euc_alloc(const char *src)
try {
    return runtimeAlloc<EucToWide>(src);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_wcstombs_euc_alloc(const char16_t *src)
try {
    return runtimeAlloc<WideToEuc>(src);
}
QMO_C_CATCH(qmoCrtConv)
char16_t *qmo_mbstowcs_codepage_alloc(const char *src)
try {
    return runtimeAlloc<CpToWide>(src);
}
QMO_C_CATCH(qmoCrtConv)
char *qmo_wcstombs_codepage_alloc(const char16_t *src)
try {
    if (qmoI18n().osIsUtf8)
        return qmo_u16stou8s_alloc(src);
    return runtimeAlloc<WideToCp>(src);
}
QMO_C_CATCH(qmoCrtConv)

} // extern "C"
