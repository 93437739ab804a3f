/*
** The runtime multibyte converters over the process code set. See
** qmocrtconv.h; the scans are qmocrtconvscan.h's.
*/
#include "basictk/rtlcore/srcwrappers/qmocrtconv.h"

#include "basictk/rtlcore/srcwrappers/qmocrtconvscan.h"
#include "platform/platcodeset.h"

using namespace qmocrtscan;

namespace {

// Both directions take the narrow escape form from here, as the source's form in BytesToWide and
// the target's in WideToBytes, so an escape is read and written alike within one code set.
qmoEscForm narrowForm(const platCodeSet *cs) { return cs->utf8 ? QMO_ESC_UTF8 : QMO_ESC_BYTE; }

/* Narrow bytes to UTF-16. */
struct BytesToWide {
    typedef char S;
    typedef char16_t D;
    typedef const platCodeSet *Ctx;
    static Ctx context() { return platCodeSetCurrent(); }

    static const S *scan(const S *p, const S *end, const platCodeSet *cs, qmoInbandSeq *seq, const S **stop)
    {
        return qmoInbandScan(p, end, narrowForm(cs), seq, stop);
    }
    static qmoEscForm target(const platCodeSet *) { return QMO_ESC_UTF16; }
    /* One character at p: its units in out (room for PLAT_MB_MAX), the
    ** source units taken; or -42. */
    static int one(const platCodeSet *cs, const S *p, const S *end, D *out, int *taken)
    {
        int units;
        // The step returns the bytes it read and hands back the units made through its pointer,
        // while convertRun wants the reverse, hence the swap below. In UTF-8 the bytes E2 82 AC
        // give r 3 and units 1, so *taken is 3 and the result 1.
        int r = platCsDecode(cs, p, end, out, &units);
        if (r < 0)
            return kInvalid;
        *taken = r;
        return units;
    }
};

/* UTF-16 to narrow bytes. */
struct WideToBytes {
    typedef char16_t S;
    typedef char D;
    typedef const platCodeSet *Ctx;
    static Ctx context() { return platCodeSetCurrent(); }

    static const S *scan(const S *p, const S *end, const platCodeSet *, qmoInbandSeq *seq, const S **stop)
    {
        return qmoInbandScan(p, end, seq, stop);
    }
    static qmoEscForm target(const platCodeSet *cs) { return narrowForm(cs); }
    static int one(const platCodeSet *cs, const S *p, const S *end, D *out, int *taken)
    {
        // No swap here: the result is already the output count. U+20AC in UTF-8 returns 3 with
        // *taken 1. A failure becomes kInvalid, so the scans cannot take it for want of room or
        // memory.
        int r = platCsEncode(cs, p, end, out, taken);
        return r < 0 ? kInvalid : r;
    }
};

} // namespace

QmoErrorT qmoCrtWideToBytes(char *dst, int dstSize, int *outLen, const char16_t *src, int srcLen)
{
    // With one unit kept for the NUL, ASCII "abc" needs a dstSize of 4; a size of 3 gives "ab" and
    // E_BUFFER_OVERFLOW.
    return transcode<WideToBytes>(dst, dstSize, outLen, src, srcLen);
}

QmoErrorT qmoCrtBytesToWide(char16_t *dst, int dstSize, int *outLen, const char *src, int srcLen)
{
    return transcode<BytesToWide>(dst, dstSize, outLen, src, srcLen);
}

QmoErrorT qmoCrtWideToBytesAlloc(char **result, int *outLen, const char16_t *src, int srcLen)
{
    return transcodeAlloc<WideToBytes>(result, outLen, src, srcLen);
}

QmoErrorT qmoCrtBytesToWideAlloc(char16_t **result, int *outLen, const char *src, int srcLen)
{
    return transcodeAlloc<BytesToWide>(result, outLen, src, srcLen);
}

// A dst filled to its last unit gets no NUL: "abc" with n 3 returns 3 unterminated, with n 4 it
// returns 3 and is terminated.
size_t qmoCrtMbsToWcs(char16_t *dst, const char *src, size_t n) { return runtimeConvert<BytesToWide>(dst, src, n); }

size_t qmoCrtWcsToMbs(char *dst, const char16_t *src, size_t n) { return runtimeConvert<WideToBytes>(dst, src, n); }

char16_t *qmoCrtMbsToWcsAlloc(const char *src) { return runtimeAlloc<BytesToWide>(src); }

char *qmoCrtWcsToMbsAlloc(const char16_t *src) { return runtimeAlloc<WideToBytes>(src); }
