/*
** Legacy wide text to and from Unicode (see vyrunitable.h).
**
** The tables are process-wide, built once and never released; they are
** settled before any other thread converts. The forward table has an entry
** for every 16-bit value (0xFFFF included), so no value indexes past it. The
** reverse table holds one pair per forward entry plus, when the florin
** character has none, one more; it is sorted by wide character.
*/
#include "coretools/ctwcfun/vyrunitable.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "basictk/i18n/qmoi18nsetup.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctmemmgr/vyrbisect.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrjis.h"
#include "coretools/vyrlang.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"

namespace {

// NO_VALUE is above the 0 to 63 that an alphabet character can have, so it marks a character
// outside the alphabet. FLORIN_BYTE serves twice, as the narrow byte to look up and as the Unicode
// value shown with the display switch on.
enum { VALUES = 65536, ALPHABET = 64, ASCII = 128, NO_VALUE = 0xFFFF, FLORIN_BYTE = 164, EURO = 8364 };

// One row of the reverse table. The table is ordered by wc alone, so uni may be changed in place
// without sorting again.
struct Pair {
    wchar16 wc;
    wchar16 uni;
};

// A character's position is its value: '-' is 0, '0' is 1, 'A' is 11, '_' is 37 and 'z' is 63.
// Neither '=' nor '%' may be added, since the decoder tells the run markers from triplets by their
// absence here.
constexpr char kAlphabet[] = "-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz";
constexpr wchar16 kBegin[] = u"=%%%";
constexpr wchar16 kEnd[] = u"%=";

// Indexed by Unicode value; 0 means that the locale has no wide character for it.
wchar16 forwardTbl[VALUES];
bool forwardMade;
Pair reverseTbl[VALUES + 1];
int reverseCount;
bool reverseMade;
// The value of each ASCII character in kAlphabet, or NO_VALUE; filled by SetUpTables.
wchar16 alphabetInverse[ASCII];
// Negative until florin() has looked it up; no 16-bit character can be negative.
int florinChar = -1;
int displayFlorin;

bool startsWith(const wchar16 *s, const wchar16 *mark)
{
    // A terminator in the text differs from the mark's character, so the comparison ends there and
    // reads nothing beyond it.
    for (; *mark; s++, mark++)
        if (*s != *mark)
            return false;
    return true;
}

/* The wide character of the byte 164, found once. */
int florin(const char *name, const char *note)
{
    if (florinChar < 0) {
        const char narrow[] = {(char)FLORIN_BYTE, 0};
        wchar16 wide[4] = {};
        // Only a result of exactly one character counts as the florin.
        if (vyr_str_to_wstr(wide, narrow) && wide[0] && !wide[1]) {
            florinChar = wide[0];
        } else {
            dbg_order_debug(name, note, FLORIN_BYTE);
            // The fallback is cached as well, so a failed lookup is reported once and not tried
            // again.
            florinChar = FLORIN_BYTE;
        }
    }
    return florinChar;
}

wchar16 florinUnicode() { return displayFlorin ? FLORIN_BYTE : EURO; }

/* The pair of the wide character, or null. */
Pair *findWide(wchar16 wc)
{
    // A binary search, valid only once fill_reverse_tbl has sorted the table and set reverseCount.
    int pos = 0;
    if (!vyrBisect(
            reverseCount, [&](int i) { return (int)wc - (int)reverseTbl[i].wc; }, &pos))
        return nullptr;
    return &reverseTbl[pos];
}

// True when the narrow form of the character converts back to that one character and nothing more.
// SetUpTables uses this to decide which values the locale holds.
bool roundTrips(wchar16 v)
{
    const wchar16 one[2] = {v, 0};
    char narrow[16] = {};
    wchar16 back[16] = {};
    return vyr_wstr_to_str(narrow, one) && narrow[0] && vyr_str_to_wstr(back, narrow) && back[0] == v && !back[1];
}

void printForward()
{
    vyr_printf("\n\tFILLED UNICODE->WCHAR_T TABLE\n");
    // VALUES is a multiple of 8, so the inner loop stays inside the table on the last row.
    for (int i = 0; i < VALUES; i += 8) {
        vyr_printf("%4x ", i);
        for (int k = 0; k < 8; k++)
            vyr_printf(" %4x", forwardTbl[i + k]);
        vyr_printf("\n");
    }
}

void printReverse()
{
    vyr_printf("\n\tWCHAR_T->UNICODE TABLE\n");
    vyr_printf("INDEX   wchar_t  Uni   wchar_t  Uni   wchar_t  Uni   wchar_t  Uni\n");
    for (int i = 0; i < reverseCount; i += 4) {
        vyr_printf("%5d", i);
        // The last row may be short, hence the second bound.
        for (int k = i; k < i + 4 && k < reverseCount; k++)
            vyr_printf("   %7x %4x", reverseTbl[k].wc, reverseTbl[k].uni);
        vyr_printf("\n");
    }
}

void printEucEquivalents()
{
    vyr_printf("\n\tEUC equivalents of supported wchar_t:\n");
    for (int i = 0; i < reverseCount; i++) {
        char bytes[16] = {};
        int n = qmo_wctomb(bytes, reverseTbl[i].wc);
        wchar16 back = 0;
        // The sign of n is tested first, so a failed conversion is not cast to a huge size; such a
        // row shows no bytes and is marked (XX).
        bool ok = n > 0 && qmo_mbtowc(&back, bytes, (size_t)n) == n && back == reverseTbl[i].wc;
        vyr_printf("%6x:", reverseTbl[i].wc);
        for (int k = 0; k < n && k < (int)sizeof bytes; k++)
            vyr_printf(" %02x", (unsigned char)bytes[k]);
        vyr_printf(" %s\n", ok ? "(OK)" : "(XX)");
    }
}

/* The three there-and-back reports over every value. */
void printTranslatable()
{
    struct Way {
        const char *heading;
        bool (*trip)(wchar16);
    } ways[] = {
        {"{,un}translatable wchar_t, per wctomb/mbtowc\n",
         [](wchar16 v) {
             char bytes[16] = {};
             wchar16 back = 0;
             int n = qmo_wctomb(bytes, v);
             return n > 0 && qmo_mbtowc(&back, bytes, (size_t)n) == n && back == v;
         }},
        {"{,un}translatable wchar_t, per wcstombs/mbstowcs\n",
         [](wchar16 v) {
             const wchar16 one[2] = {v, 0};
             char bytes[16] = {};
             wchar16 back[16] = {};
             // One byte is held back from the conversion, so the zeroed buffer stays terminated
             // for the trip back.
             return qmo_wcstombs(bytes, one, sizeof bytes - 1) != (size_t)-1 && qmo_mbstowcs(back, bytes, 15) == 1 &&
                    back[0] == v;
         }},
        {"{,un}translatable wchar_t, per wstrtos/strtows\n", roundTrips},
    };
    for (const Way &way : ways) {
        vyr_printf("%s", way.heading);
        int good = 0, bad = 0;
        // Zero is left out because it is the terminator and cannot stand as a one-character
        // string.
        for (int v = 1; v < VALUES; v++)
            (way.trip((wchar16)v) ? good : bad)++;
        vyr_printf("\ttranslatable %d, untranslatable %d\n", good, bad);
    }
}

void ensureTables()
{
    // SetUpTables reports a second call as an error, so the entry points come through this test
    // instead of calling it directly.
    if (!forwardMade)
        SetUpTables();
}

bool debugIo()
{
    // Either mode traces the input and output of the safe conversions; the table dumps need
    // VYR_SAFEMODE_DEBUG itself.
    int mode = get_run_mode();
    return mode == VYR_SAFEMODE_DEBUG || mode == VYR_SAFEMODE_DEBUG_IO;
}

void printChars(const char *name, const char *label, const wchar16 *s, const char *format, size_t n)
{
    vyr_printf("%s%s", name, label);
    for (size_t i = 0; i < n; i++)
        vyr_printf(format, s[i]);
}

size_t lengthWithin(const wchar16 *s, unsigned count)
{
    size_t n = 0;
    // The bound is tested before the character, so text with no terminator within count is not
    // read past it.
    while (n < count && s[n])
        n++;
    return n;
}

/* Reports a null input or output under the function's name. */
bool nullArgument(const char *name, const wchar16 *src, const wchar16 *dst)
{
    if (src && dst)
        return false;
    // When both are null, the input is the one reported.
    dbg_err_crash(name, !src ? "illegal NULL input" : "illegal NULL output");
    return true;
}

// The range test keeps the index inside the 128 entries; a character from 128 up has no value.
int alphabetValue(wchar16 c) { return c < ASCII ? (int)alphabetInverse[c] : (int)NO_VALUE; }

/* The second or third character of a triplet: its value (below 32), or -1
** after the report when it is missing or out of range. */
int trailingValue(const char *name, wchar16 c, const char *missing, const char *nonAscii)
{
    if (!c) {
        dbg_err_crash(name, "%s", missing);
        return -1;
    }
    int v = alphabetValue(c);
    // A non-ASCII character is reported here and again below, where its value is NO_VALUE and so
    // fails the range test.
    if (c >= ASCII)
        dbg_err_crash(name, nonAscii, (int)c);
    // The two trailing characters carry five bits each, so only the first half of the alphabet is
    // valid: 'U' is 31 and passes, 'V' is 32 and is refused.
    if (v >= 32) {
        dbg_err_crash(name, "invalid input(1a): %d", v == NO_VALUE ? (int)c : v);
        return -1;
    }
    return v;
}

/* Output of the Unicode-to-wide walk: every piece counts, a piece is written
** only while it and the terminator fit, and nothing after a piece that did
** not fit. */
struct Sink {
    wchar16 *dst;
    unsigned size;
    unsigned length = 0;
    unsigned written = 0;
    bool full = false;
    void put(const wchar16 *piece, unsigned n)
    {
        // The strict comparison keeps one unit for the terminator. With size 8, "=%%%" brings the
        // length to 4 and a triplet to 7, but "%=" would need 9 and is dropped: written stays 7
        // while length becomes 9. A result of size or more thus tells the caller that the output
        // was cut.
        if (!full && length + n < size) {
            memcpy(dst + length, piece, n * sizeof(wchar16));
            written = length + n;
        } else {
            full = true;
        }
        length += n;
    }
};

/* Stores forward[uni] = wc from a loader, with the note of the debug run. */
void storeForward(unsigned uni, wchar16 wc)
{
    // Entry 0 must stay 0, as the encoder copies terminators through it. A negative number from a
    // row becomes a huge unsigned value and is dropped here too.
    if (uni == 0 || uni >= VALUES)
        return;
    if (get_run_mode() == VYR_SAFEMODE_DEBUG && forwardTbl[uni] && forwardTbl[uni] != wc)
        vyr_printf("UNICODE: for 0x%x value 0x%x overwrites by 0x%x\n", uni, forwardTbl[uni], wc);
    forwardTbl[uni] = wc;
}

// The loop shared by the four loaders. Each passes a convert function that turns one row into a
// wide character or returns false; a failed row is counted and skipped, and the rest still load.
template <class Convert>
int parseRows(const int32_t (*rows)[3], int count, int uni_column, bool bracketEnd, Convert convert)
{
    if (!rows || uni_column < 0 || uni_column > 2)
        return 0;
    // The tables must exist before any row is stored, because SetUpTables writes its own entries
    // over whatever the forward table holds.
    ensureTables();
    int read = 0, failed = 0;
    // The last row counted is not read: a count of 5 loads rows 0 to 3, and a count of 1 or less
    // loads none.
    for (int r = 0; r + 1 < count; r++) {
        wchar16 wc = 0;
        if (convert(rows[r], r, &wc)) {
            storeForward((unsigned)rows[r][uni_column], wc);
            read++;
        } else {
            failed++;
        }
    }
    if (get_run_mode() == VYR_SAFEMODE_DEBUG) {
        // The flag only selects the wording of the summary line.
        if (bracketEnd)
            vyr_printf("\t [Read %d codes, Failed %d codes]\n", read, failed);
        else
            vyr_printf("\t(read %d codes, failed %d)\n", read, failed);
    }
    return read;
}

// True for a valid index into a row of three numbers.
bool column(int c) { return c >= 0 && c <= 2; }

/* The runtime's conversion of exactly these bytes into one character. */
bool mbtowcExact(const char *bytes, int n, wchar16 *wc) { return qmo_mbtowc(wc, bytes, (size_t)n) == n; }

} // namespace

extern "C" {

void SetUpTables(void)
{
    if (forwardMade) {
        dbg_err_crash("SetUpTables", "safe2uni already allocated!");
        return;
    }
    lang_get_language();
    // The forward table begins as an identity map: a value that survives the narrow round trip
    // maps to itself, and the others keep their static 0. Loaders may replace entries later.
    for (int v = 1; v < VALUES; v++)
        if (roundTrips((wchar16)v))
            forwardTbl[v] = (wchar16)v;
    forwardMade = true;
    fill_reverse_tbl();
    /* Every ASCII code, 127 included, starts outside the alphabet. */
    for (int i = 0; i < ASCII; i++)
        alphabetInverse[i] = NO_VALUE;
    // This must follow the NO_VALUE fill, which would otherwise wipe the values out.
    for (int i = 0; i < ALPHABET; i++)
        alphabetInverse[(unsigned char)kAlphabet[i]] = (wchar16)i;
    // The reports come last because they read both finished tables.
    if (get_run_mode() == VYR_SAFEMODE_DEBUG) {
        printForward();
        printReverse();
        printEucEquivalents();
        printTranslatable();
    }
}

void fill_reverse_tbl(void)
{
    // The table is built only once, so the forward table has to be filled before this call;
    // entries added to it afterwards are not picked up here.
    if (reverseMade) {
        dbg_err_crash("fill_reverse_tbl", "wchr2uni_tbl already allocated!");
        return;
    }
    int n = 0;
    for (int u = 1; u < VALUES; u++)
        if (forwardTbl[u])
            reverseTbl[n++] = {forwardTbl[u], (wchar16)u};
    // The florin's pair is overridden whatever the forward table says, so that its Unicode value
    // follows the display switch.
    int f = florin("fill_reverse_tbl", "no wchar_t for florin (%x); using default");
    Pair *pair = nullptr;
    // A linear search, since the pairs are still in Unicode order and findWide cannot be used yet.
    for (int i = 0; i < n && !pair; i++)
        if (reverseTbl[i].wc == f)
            pair = &reverseTbl[i];
    // The appended pair is the reason the array has one element more than VALUES.
    if (!pair)
        pair = &reverseTbl[n++];
    *pair = {(wchar16)f, florinUnicode()};
    // findWide depends on this order, so the sort has to come after the last pair is added.
    std::sort(reverseTbl, reverseTbl + n, [](const Pair &a, const Pair &b) { return a.wc < b.wc; });
    reverseCount = n;
    reverseMade = true;
}

int VyrWstrToUnicode(const wchar16 *src, wchar16 *dst)
{
    // UINT_MAX makes the copy unbounded: in both modes dst must have room for the whole text and
    // its terminator.
    if (qmoUnicodeIsEnabled())
        return VyrWstrToUnicode_cast(src, dst, UINT_MAX);
    return VyrWstrToUnicode_force(src, dst);
}

int VyrWstrToUnicode_cast(const wchar16 *src, wchar16 *dst, unsigned count)
{
    if (nullArgument("VyrWstrToUnicode_cast", src, dst))
        return -1;
    unsigned n = 0;
    for (; n < count && src[n]; n++)
        dst[n] = src[n];
    // Text that fills count exactly gets no terminator: "abc" with a count of 3 writes three
    // characters and returns 3, while "ab" also gets its zero.
    if (n < count)
        dst[n] = 0;
    return (int)n;
}

int VyrWstrToUnicode_force(const wchar16 *src, wchar16 *dst)
{
    if (nullArgument("VyrWstrToUnicode_force", src, dst))
        return -1;
    // With the display switch on, f is -1, which no 16-bit character equals, so the loop becomes a
    // plain copy. Otherwise the florin character is written as the euro sign. The tables are not
    // used.
    int f = displayFlorin ? -1 : florin("(Windows)VyrWstrToUnicode_force", "no wchar_t for char %x");
    int n = 0;
    for (; src[n]; n++)
        dst[n] = src[n] == f ? (wchar16)EURO : src[n];
    dst[n] = 0;
    return n;
}

int VyrWstrToSizedUnicode(const wchar16 *src, wchar16 *dst, int count)
{
    // Only the legacy path decodes runs; in Unicode mode a marker is copied like other text.
    if (qmoUnicodeIsEnabled())
        return VyrWstrToUnicode_cast(src, dst, (unsigned)count);
    return VyrsafeWstrToSizedUnicode_low(src, 1, dst, (unsigned)count);
}

int VyrsafeWstrToSizedUnicode(const wchar16 *src, wchar16 *dst, int count)
{
    return VyrsafeWstrToSizedUnicode_low(src, 1, dst, (unsigned)count);
}

// Walks the text with one state, inside a run or outside it. Outside, each wide character is
// looked up in the reverse table; inside, three characters make one Unicode value. Markers are
// recognised before anything else and do not count as taken.
int VyrsafeWstrToSizedUnicode_low(const wchar16 *src, int may_be_encoded, wchar16 *dst, unsigned count)
{
    static const char name[] = "VyrsafeWstrToSizedUnicode_low";
    if (nullArgument(name, src, dst))
        return -1;
    ensureTables();
    bool io = debugIo();
    if (io)
        printChars(name, " input:", src, " %8x", lengthWithin(src, UINT_MAX));
    unsigned taken = 0, written = 0;
    bool inRun = false;
    const wchar16 *p = src;
    for (;;) {
        if (startsWith(p, kBegin)) {
            // Runs do not nest, so a second opening marker ends the conversion.
            if (inRun) {
                dbg_err_crash(name, "BEGIN_SAFEMODE_MARK found in '%ws' while in safemode", src);
                break;
            }
            // This is only a report; the run is still decoded.
            if (!may_be_encoded)
                dbg_err_crash(name, "BEGIN_SAFEMODE_MARK found in allegedly unencoded widestring '%ws'", src);
            p += 4;
            inRun = true;
            if (!*p) {
                dbg_err_crash(name, "no input after begin-encoding marker");
                break;
            }
            continue;
        }
        if (inRun && startsWith(p, kEnd)) {
            p += 2;
            inRun = false;
            continue;
        }
        if (!*p)
            break;
        // Counting goes on after the room is used up. With a count of 4, three characters are
        // written and later ones only counted, so a count of 0 measures without touching dst. A
        // character that then fails to convert is already included in the result.
        taken++;
        bool writes = taken < count;
        if (inRun) {
            /* A triplet: a character outside the alphabet has no value, so
            ** the text stops there. */
            int v0 = alphabetValue(p[0]);
            if (v0 == NO_VALUE) {
                dbg_err_crash(name, "invalid input(0): %d", (int)p[0]);
                break;
            }
            int v1 = trailingValue(name, p[1], "input too short (1)", "invalid input(1): %d");
            // The third character is read only if the second was valid, because the second may be
            // the terminator.
            int v2 = v1 < 0 ? -1 : trailingValue(name, p[2], "input too short(2)", "invalid input(2): %d");
            if (v2 < 0)
                break;
            // The triplet "74B" has the values 8, 5 and 12, giving 8 * 1024 + 5 * 32 + 12 = 8364.
            // The largest, 63, 31 and 31, gives 65535, so the result fits 16 bits.
            if (writes)
                dst[written++] = (wchar16)(v0 * 1024 + v1 * 32 + v2);
            p += 3;
            continue;
        }
        if (writes) {
            Pair *pair = findWide(*p);
            // A character without a pair ends the text here, with a report only in the debug mode.
            // The lookup is made only for characters that are written, so one beyond the room is
            // merely counted.
            if (!pair) {
                if (get_run_mode() == VYR_SAFEMODE_DEBUG)
                    dbg_err_crash(name, "no Unicode for wchar 0x%x", (unsigned)*p);
                dst[written++] = 0;
                break;
            }
            dst[written++] = pair->uni;
        }
        p++;
    }
    if (count > 0)
        dst[written < count ? written : count - 1] = 0;
    // This also fires after an error inside a run, as a second report.
    if (inRun)
        dbg_err_crash(name, "string ended in encoded mode");
    if (io) {
        printChars("", "\toutput:", dst, " %8x", lengthWithin(dst, count));
        vyr_printf("\n");
        fflush(stdout);
    }
    return (int)taken;
}

int VyrUnicodeToWstr(int count, const wchar16 *src, wchar16 *dst)
{
    // Tested before the mode, since the cast to unsigned below would turn a negative count into a
    // huge one.
    if (count < 0) {
        dbg_err_crash("VyrUnicodeToWstr", "illegal in_len");
        return -1;
    }
    if (qmoUnicodeIsEnabled())
        return VyrUnicodeToWstr_cast(src, (unsigned)count, dst, UINT_MAX);
    if (nullArgument("VyrUnicodeToWstr", src, dst))
        return -1;
    int n = 0;
    for (; n < count && src[n]; n++)
        dst[n] = src[n];
    // With count characters copied, the terminator lands at dst[count], so dst needs count + 1
    // units.
    dst[n] = 0;
    return n;
}

int VyrUnicodeToWstr_cast(const wchar16 *src, unsigned src_count, wchar16 *dst, unsigned dst_count)
{
    if (nullArgument("VyrUnicodeToWstr_cast", src, dst))
        return -1;
    unsigned n = 0;
    // Stops at the first of three limits: the source count, the room, or a terminator in the
    // source.
    for (; n < src_count && n < dst_count && src[n]; n++)
        dst[n] = src[n];
    if (n < dst_count)
        dst[n] = 0;
    return (int)n;
}

int VyrUnicodeToSizedWstr(const wchar16 *src, int count, wchar16 *dst, int size)
{
    // The copy stops at a zero in the source, whereas the safe path below handles all count
    // characters, zeros included.
    if (qmoUnicodeIsEnabled())
        return VyrUnicodeToWstr_cast(src, (unsigned)count, dst, (unsigned)size);
    return VyrsafeUnicodeToSizedWstr_low(src, (unsigned)count, 1, dst, (unsigned)size);
}

int VyrsafeUnicodeToSizedWstr(const wchar16 *src, int count, wchar16 *dst, int size)
{
    return VyrsafeUnicodeToSizedWstr_low(src, (unsigned)count, 1, dst, (unsigned)size);
}

// The reverse of VyrsafeWstrToSizedUnicode_low: a value with a forward entry is written as its
// wide character, and neighbouring values without one share a single run of triplets.
int VyrsafeUnicodeToSizedWstr_low(const wchar16 *src, unsigned count, int may_encode, wchar16 *dst, unsigned size)
{
    static const char name[] = "VyrsafeUnicodeToSizedWstr_low";
    if (nullArgument(name, src, dst))
        return -1;
    ensureTables();
    bool io = debugIo();
    if (io)
        printChars(name, " input:", src, " %4x", count);
    Sink out{dst, size};
    bool inRun = false;
    for (unsigned i = 0; i < count; i++) {
        wchar16 c = src[i];
        // Zero has no entry but is let through, and forwardTbl[0] writes it out as zero. An open
        // run is closed first, or the decoder would read the plain character as part of a triplet.
        if (c == 0 || forwardTbl[c]) {
            if (inRun)
                out.put(kEnd, 2);
            inRun = false;
            out.put(&forwardTbl[c], 1);
            continue;
        }
        // Without encoding the output ends here, and the result covers only what came before this
        // character.
        if (!may_encode) {
            dbg_order_debug(name, "received out-of-locale Unicode %x", (unsigned)c);
            break;
        }
        if (!inRun)
            out.put(kBegin, 4);
        inRun = true;
        // Splits the value into 6, 5 and 5 bits. For 8364 these are 8, 5 and 12, so the triplet is
        // "74B" and the whole run is "=%%%74B%=", 9 characters that need a size of 10.
        const wchar16 triplet[3] = {(wchar16)kAlphabet[c / 1024], (wchar16)kAlphabet[(c / 32) % 32],
                                    (wchar16)kAlphabet[c % 32]};
        out.put(triplet, 3);
        if (get_run_mode() == VYR_SAFEMODE_DEBUG)
            trace_printf("UNICODE -- unknown symbol 0x%x\n", (unsigned)c);
    }
    if (inRun)
        out.put(kEnd, 2);
    // The sink keeps written below size, so the terminator always has its place.
    if (size > 0)
        dst[out.written] = 0;
    if (io) {
        printChars("", "\toutput:", dst, " %4x", out.written);
        vyr_printf("\n");
        fflush(stdout);
    }
    return (int)out.length;
}

int set__display_florin(int on)
{
    displayFlorin = on ? 1 : 0;
    // Before the reverse table exists it is enough to store the switch, as fill_reverse_tbl reads
    // it. Afterwards the florin's pair is updated in place, which leaves the sort order intact.
    if (reverseMade) {
        Pair *pair = findWide((wchar16)florinChar);
        if (pair)
            pair->uni = florinUnicode();
        else
            dbg_err_crash("set__display_florin", "could not find wchar_t %x in existing table", florinChar);
    }
    return displayFlorin;
}

int get_display_florin(void) { return displayFlorin; }

int unicode_parse_euc_tbl(const int32_t (*rows)[3], int count, int uni_column, int jis_column, int sjis_column, int cs3)
{
    // The Shift-JIS column is considered only when jis_column is exactly -1.
    if (!column(jis_column) && !(jis_column == -1 && column(sjis_column)))
        return 0;
    return parseRows(rows, count, uni_column, false, [&](const int32_t *row, int, wchar16 *wc) {
        unsigned code;
        if (jis_column >= 0) {
            code = (unsigned)row[jis_column] & 0xFFFF;
        } else {
            // The code is split into lead and trail byte, which sjis_to_jis converts in place.
            unsigned char b1 = (unsigned char)(row[sjis_column] >> 8), b2 = (unsigned char)row[sjis_column];
            sjis_to_jis(&b1, &b2);
            code = (unsigned)b1 << 8 | b2;
        }
        // Sets the high bits that mark the code set. JIS 0x2422 becomes 0xA4A2 in set 1 and gives
        // the bytes A4 A2; 0x3021 in set 3 becomes 0xB021 and gives 8F B0 A1. Codes below 256 are
        // unchanged.
        code = cs3 == 1 ? wc16_cs3(code) : wc16_cs1(code);
        char bytes[8] = {};
        int n = wc16_to_euc_bytes(bytes, code);
        return n > 0 && mbtowcExact(bytes, n, wc);
    });
}

int unicode_parse_packed_tbl(const int32_t (*rows)[3], int count, int uni_column, int code_column, int subtract)
{
    if (!column(code_column))
        return 0;
    return parseRows(rows, count, uni_column, true, [&](const int32_t *row, int, wchar16 *wc) {
        // The final mask keeps the difference within 16 bits: 0x10 less 0x20 becomes 0xFFF0.
        unsigned code = (((unsigned)row[code_column] & 0xFFFF) - (unsigned)subtract) & 0xFFFF;
        char bytes[8] = {};
        int n = wc16_to_euc_bytes(bytes, code);
        return n > 0 && mbtowcExact(bytes, n, wc);
    });
}

int unicode_parse_single_byte_tbl(const int32_t (*rows)[3], int count, int uni_column, int code_column)
{
    if (!column(code_column))
        return 0;
    return parseRows(rows, count, uni_column, true, [&](const int32_t *row, int, wchar16 *wc) {
        const char narrow[2] = {(char)(row[code_column] & 0xFF), 0};
        wchar16 wide[4] = {};
        // A zero byte would make an empty string, so it fails, as does a byte that does not give
        // exactly one character.
        if (!narrow[0] || !vyr_str_to_wstr(wide, narrow) || !wide[0] || wide[1])
            return false;
        *wc = wide[0];
        return true;
    });
}

int unicode_parse_chinese_tw_tbl(const int32_t (*rows)[3], int count, int uni_column, int code_column)
{
    if (!column(code_column))
        return 0;
    return parseRows(rows, count, uni_column, false, [&](const int32_t *row, int r, wchar16 *wc) {
        unsigned code = (unsigned)row[code_column] & 0xFFFF;
        // The high byte comes first. Both bytes are passed on even when the code is below 256 and
        // the first is zero.
        const char bytes[3] = {(char)(code >> 8), (char)(code & 0xFF), 0};
        if (mbtowcExact(bytes, 2, wc))
            return true;
        // Unlike the other loaders, this one reports each failing row, numbered from 1.
        dbg_order_debug("unicode_parse_chinese_tw_tbl", "Unable to convert char-#[%d] [%X] \n", r + 1, code);
        return false;
    });
}

// A 16-bit index cannot leave the table. Asking before set-up does not build the tables.
wchar16 unicode_forward_entry(wchar16 u) { return forwardMade ? forwardTbl[u] : 0; }

wchar16 unicode_private_area_char(wchar16 c)
{
    unsigned low = c & 0xFF;
    // For example 0xF040 gives 0xF000 and 0xF8FC gives 0xF8BC, while 0xF03F has a low byte of 63
    // and gives 0, the answer for a character outside the range.
    return c >= 0xF000 && c <= 0xF8FF && low >= 64 && low <= 252 ? (wchar16)(c - 64) : 0;
}

} // extern "C"
