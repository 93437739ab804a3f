/*
 * Converts zero-terminated text between an external encoding and wide characters. A process-wide
 * mode picks the encoding: EUC-JP when it is 1, otherwise the process code set. readChar and
 * writeChar test the mode for each character, and the string loops are built on them. The EUC path
 * goes through Shift-JIS: the byte pair is rearranged by arithmetic, then a cached ICU converter
 * maps it to or from one UTF-16 unit. The unsized loops carry on past a character that does not
 * convert, while the counted ones return (unsigned)-1. The multibyte functions at the end go by
 * way of a temporary wide string.
 */
#include "basictk/i18n/qmojis.h"

#include <atomic>
#include <cstring>
#include <langinfo.h>
#include <memory>
#include <new>

#include "basictk/i18n/qmoconvcache.h"
#include "basictk/i18n/qmoicudir.h"
#include "basictk/i18n/qmolang.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "platform/platcodeset.h"

namespace {

/* One character of code page 932 (one or two bytes) through the converter
** cache's Shift-JIS row to exactly one UTF-16 unit. */
bool qmoCp932ToUnit(const unsigned char *bytes, int length, char16_t *unit)
{
    UErrorCode st = U_ZERO_ERROR;
    UConverter *cnv = qmoConvCacheTake(ENCODING_SJIS, &st);
    if (!cnv)
        return false;
    // Room for two units, so a result longer than one unit shows up as t - out == 2 and is refused
    // below.
    UChar out[2];
    UChar *t = out;
    const char *s = reinterpret_cast<const char *>(bytes);
    qmoIcuToU::Convert(cnv, &t, out + 2, &s, s + length, nullptr, true, &st);
    // Given back before the result is examined, so the failure return cannot keep a converter out
    // of the cache.
    qmoConvCacheGive(ENCODING_SJIS, cnv);
    if (U_FAILURE(st) || t - out != 1 || s != reinterpret_cast<const char *>(bytes) + length)
        return false;
    *unit = out[0];
    return true;
}

/* One unit to its code page 932 bytes (room for 4); 0 when it has none. */
int qmoCp932FromUnit(char16_t unit, unsigned char *out)
{
    UErrorCode st = U_ZERO_ERROR;
    UConverter *cnv = qmoConvCacheTake(ENCODING_SJIS, &st);
    if (!cnv)
        return 0;
    char bytes[4];
    char *t = bytes;
    const UChar *s = &unit;
    qmoIcuFromU::Convert(cnv, &t, bytes + 4, &s, s + 1, nullptr, true, &st);
    qmoConvCacheGive(ENCODING_SJIS, cnv);
    int n = static_cast<int>(t - bytes);
    if (U_FAILURE(st) || n <= 0)
        return 0;
    for (int i = 0; i < n; i++)
        out[i] = static_cast<unsigned char>(bytes[i]);
    return n;
}

// Relaxed order is enough because no other data is published through these two values. A mode
// change during a conversion takes effect from the next character.
std::atomic<int> g_mode{0};
std::atomic<int> g_cLocale{1};

bool eucMode() { return g_mode.load(std::memory_order_relaxed) == 1; }

/* One character of the external text at p: its units in out (1 or 2), the
** bytes it takes in *used; false when it does not convert. */
bool readChar(const unsigned char *p, char16_t out[2], int *units, int *used)
{
    *units = 1;
    if (!eucMode()) {
        const platCodeSet *cs = platCodeSetCurrent();
        // qmoJisToWide steps on by this length even when decoding fails, so it has to be at least
        // 1 for that loop to end.
        int len = (int)platCsCharLen(cs, p);
        *used = len;
        return platCsDecode(cs, (const char *)p, (const char *)p + len, out, units) > 0;
    }
    return qmoEucJpCharToUnit(p, &out[0], used) != 0;
}

/* One character of wide text at p: its bytes in out (room for 4 in EUC mode,
** PLAT_MB_MAX otherwise), the units it takes in *taken; 0 when it does not
** convert. */
int writeChar(const char16_t *p, unsigned char *out, int *taken)
{
    *taken = 1;
    if (!eucMode()) {
        // Offers the next unit too, so that a surrogate pair can be encoded whole. Reading p[1] is
        // allowed because the callers stop at a zero unit, so p[0] is never the terminator.
        const char16_t *end = p + (p[1] ? 2 : 1);
        int n = platCsEncode(platCodeSetCurrent(), p, end, (char *)out, taken);
        return n > 0 ? n : 0;
    }
    return qmoUnitToEucJp(*p, out);
}

} // namespace

int qmoJisSetMode(int mode)
try {
    g_mode.store(mode, std::memory_order_relaxed);
    /* The runtime's current character-type locale, read without changing it. */
    const char *name = nl_langinfo(_NL_LOCALE_NAME(LC_CTYPE));
    if (!name || !*name) {
        g_cLocale.store(0, std::memory_order_relaxed);
        return -1;
    }
    // The result is the sign of this comparison: 0 for "C", 1 for a name such as "ja_JP.UTF-8". A
    // missing name also gives -1, but by then the mode is already stored.
    int c = strcmp(name, "C");
    g_cLocale.store(c == 0, std::memory_order_relaxed);
    return c < 0 ? -1 : c > 0;
}
QMO_C_CATCH(qmoCrtConv)

int qmoEucJpCharToUnit(const unsigned char *p, char16_t *unit, int *used)
try {
    unsigned char b[2] = {p[0], 0};
    int n = 1;
    *used = 1;
    if (p[0] == 0x8E) {
        unsigned char next = p[1];
        if (!next) {
            // The text ends after the introducer. 0xFF, which is no Shift-JIS trail byte, fills
            // the gap, and *used stays 1 so that the caller's next read is the terminator.
            b[1] = 0xFF, n = 2;
        } else {
            *used = 2;
            if (next > 0xA0 && next < 0xE0)
                b[0] = next; /* half-width katakana: one Shift-JIS byte */
            else
                b[1] = next, n = 2;
        }
    } else if (p[0] > 0xA0 && p[0] != 0xFF) {
        unsigned char second = p[1];
        n = 2;
        if (!second) {
            b[1] = 0xFF;
        } else {
            *used = 2;
            b[1] = second;
            if (second > 0xA0 && second != 0xFF) {
                // Clearing the high bits turns EUC into JIS: A4 A2 becomes 24 22, then Shift-JIS
                // 82 A0, which is U+3042. A second byte outside A1..FE skips this and goes to the
                // converter unchanged, though both bytes still count as used.
                b[0] &= 0x7F, b[1] &= 0x7F;
                if (b[0])
                    qmoJisToShiftJis(&b[0], &b[1]);
            }
        }
    }
    return qmoCp932ToUnit(b, n, unit) ? 1 : 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

int qmoUnitToEucJp(char16_t unit, unsigned char *out)
try {
    unsigned char b[4];
    int n = qmoCp932FromUnit(unit, b);
    // Half-width katakana is one byte in Shift-JIS but needs the 0x8E prefix in EUC: B1 becomes 8E
    // B1.
    if (n == 1 && b[0] >= 0xA1 && b[0] <= 0xDF) {
        out[0] = 0x8E, out[1] = b[0];
        return 2;
    }
    if (n == 2) {
        qmoShiftJisToJis(&b[0], &b[1]);
        out[0] = b[0] | 0x80, out[1] = b[1] | 0x80;
        return 2;
    }
    // With n 0 this copies nothing, and the 0 returned tells the caller that the unit has no
    // bytes.
    memcpy(out, b, (size_t)n);
    return n;
}
QMO_C_CATCH(qmoCrtZeroConv)

int qmoJisGetMode(void)
try {
    return g_mode.load(std::memory_order_relaxed);
}
QMO_C_CATCH(qmoCrtConv)

int qmoJisIsCLocale(void)
try {
    return g_cLocale.load(std::memory_order_relaxed);
}
QMO_C_CATCH(qmoCrtConv)

void qmoJisToShiftJis(unsigned char *first, unsigned char *second)
try {
    unsigned c1 = *first, c2 = *second;
    if (!c1)
        return;
    *first = (unsigned char)(((c1 + 1) >> 1) + (c1 < 0x5F ? 0x70 : 0xB0));
    // Two JIS rows share a lead byte: an odd row takes trails 40..9E, skipping 7F, and an even one
    // 9F..FC. So 23 41 gives 82 60, and 24 22 gives 82 A0. The lead offset changes at 5F to jump
    // over the katakana bytes A0..DF.
    if (c1 & 1)
        *second = (unsigned char)(c2 + (c2 > 0x5F ? 0x20 : 0x1F));
    else
        *second = (unsigned char)(c2 + 0x7E);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void qmoShiftJisToJis(unsigned char *first, unsigned char *second)
try {
    unsigned s1 = *first, s2 = *second;
    if (!s1)
        return;
    // Yields the even row of the pair; a trail below 9F means the odd row before it. For 82 60, 2
    // * 12 (hex) is 24, lowered to 23.
    unsigned r = 2 * (s1 < 0xA0 ? s1 - 0x70 : s1 - 0xB0);
    if (s2 < 0x9F)
        r--;
    *first = (unsigned char)r;
    if (s2 >= 0x9F)
        *second = (unsigned char)(s2 - 0x7E);
    else
        *second = (unsigned char)(s2 - 0x1F - (s2 > 0x7F ? 1 : 0));
}
QMO_C_CATCH_VOID(qmoCrtConv)

int qmoJisToWide(const unsigned char *text, char16_t *out)
try {
    // There is no limit on out: the caller provides up to two units for each byte and one for the
    // terminator, which the returned count includes.
    int w = 0;
    for (const unsigned char *p = text; *p;) {
        char16_t units[2];
        int n, used;
        if (readChar(p, units, &n, &used)) {
            for (int i = 0; i < n; i++)
                out[w++] = units[i];
        } else if (eucMode()) {
            // Holds the place of the failed character; outside EUC mode such a character is
            // dropped.
            out[w++] = 0;
        }
        p += used;
    }
    out[w++] = 0;
    return w;
}
QMO_C_CATCH(qmoCrtConv)

unsigned qmoJisToWideN(char16_t *out, const unsigned char *text, unsigned count)
try {
    unsigned w = 0;
    for (const unsigned char *p = text; *p;) {
        char16_t units[2];
        int n, used;
        if (!readChar(p, units, &n, &used))
            return (unsigned)-1;
        if (out) {
            // A character that does not fit whole ends the copy, so a pair is never split. The
            // units written so far are returned with no terminator.
            if (w + (unsigned)n > count)
                return w;
            for (int i = 0; i < n; i++)
                out[w + i] = units[i];
        }
        w += (unsigned)n;
        p += used;
    }
    if (out) {
        if (w >= count)
            return w;
        out[w] = 0;
    }
    return w + 1;
}
QMO_C_CATCH(qmoCrtConv)

int qmoWideToJis(unsigned char *out, const char16_t *text)
try {
    int w = 0;
    for (const char16_t *p = text; *p;) {
        unsigned char b[PLAT_MB_MAX];
        int taken;
        int n = writeChar(p, b, &taken);
        if (n == 0) {
            out[w++] = ' ';
            // Steps over just the failed unit, whatever the encoder stored in taken; n is 0, so
            // the memcpy below adds nothing after the space.
            taken = 1;
        }
        memcpy(out + w, b, (size_t)n);
        w += n;
        p += taken;
    }
    out[w++] = 0;
    return w;
}
QMO_C_CATCH(qmoCrtConv)

unsigned qmoWideToJisN(unsigned char *out, const char16_t *text, unsigned count)
try {
    unsigned w = 0;
    for (const char16_t *p = text; *p;) {
        unsigned char b[PLAT_MB_MAX];
        int taken;
        int n = writeChar(p, b, &taken);
        if (n == 0)
            return (unsigned)-1;
        if (out) {
            if (w + (unsigned)n > count) {
                // Unlike qmoJisToWideN, a cut result is terminated if a byte is left: with count 3
                // and two two-byte characters, the first is kept, a 0 follows and 3 is returned.
                if (w < count)
                    out[w++] = 0;
                return w;
            }
            memcpy(out + w, b, (size_t)n);
        }
        w += (unsigned)n;
        p += taken;
    }
    if (out) {
        if (w >= count)
            return w;
        out[w] = 0;
    }
    return w + 1;
}
QMO_C_CATCH(qmoCrtConv)

int qmoMbsToJis(const char *text, unsigned char *buffer, int size)
try {
    if (!text)
        return -1;
    size_t units = qmo_mbstowcs(nullptr, text, strlen(text) + 1);
    if (units == (size_t)-1)
        return -1;
    std::unique_ptr<char16_t[]> wide(new (std::nothrow) char16_t[units + 1]);
    /* At most PLAT_MB_MAX bytes a character, and every character a unit at least. */
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[units * PLAT_MB_MAX + 1]);
    if (!wide || !bytes)
        return -1;
    qmo_mbstowcs(wide.get(), text, units + 1);
    wide[units] = 0;
    int n = qmoWideToJis(bytes.get(), wide.get());
    // n includes the terminator. "abc" in a buffer of 3 returns 4, the size needed; a buffer of 4
    // is filled and 0 returned.
    if (!buffer || n > size)
        return n;
    memcpy(buffer, bytes.get(), (size_t)n);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int qmoJisToMbs(const char *text, char *buffer, unsigned size)
try {
    if (!text)
        return -1;
    size_t len = strlen(text);
    // Each character takes at least one byte and gives at most two units, which bounds the unsized
    // conversion below.
    std::unique_ptr<char16_t[]> wide(new (std::nothrow) char16_t[2 * len + 1]);
    if (!wide)
        return -1;
    qmoJisToWide((const unsigned char *)text, wide.get());
    size_t need = qmo_wcstombs(nullptr, wide.get(), (2 * len + 1) * PLAT_MB_MAX);
    if (need == (size_t)-1)
        return -1;
    // need leaves out the terminator, so one more byte is required here and in the size reported.
    if (!buffer || need + 1 > size)
        return (int)need + 1;
    qmo_wcstombs(buffer, wide.get(), size);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)
