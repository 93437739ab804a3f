/*
** The process code set and its character steps. See platcodeset.h.
*/
#include "platform/platcodeset.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <langinfo.h>
#include <new>
#include <strings.h>

#include "platform/platutf.h"

namespace {

// Converts narrow text to and from UTF-16 one character at a time, under a code set taken from a
// locale. makeCodeSet fills a record and links it into a list under listLock; the first
// platCodeSetCurrent call or platCodeSetSelect then publishes one through an atomic pointer, whose
// release and acquire ordering shows readers a finished record. The character steps take the
// record as an argument and branch on its utf8 flag, to the platutf.h codec or to glibc's
// conversions inside a platCsScope. platCodeSetUtf8 keeps its own record, apart from the current
// one.
std::atomic<const platCodeSet *> current{nullptr};
std::mutex listLock;
platCodeSet *allSets = nullptr; /* keeps every record reachable */

// The first spelling is the one glibc reports for the C locale.
bool isAsciiName(const char *cs)
{
    return strcmp(cs, "ANSI_X3.4-1968") == 0 || strcasecmp(cs, "ASCII") == 0 || strcasecmp(cs, "US-ASCII") == 0;
}

// Null when the locale cannot be had or memory runs out, and then nothing is listed. Otherwise the
// record keeps the locale handle for good.
platCodeSet *makeCodeSet(const char *localeName)
{
    locale_t loc = newlocale(LC_ALL_MASK, localeName, (locale_t)0);
    if (!loc)
        return nullptr;
    platCodeSet *cs = new (std::nothrow) platCodeSet;
    if (!cs) {
        freelocale(loc);
        return nullptr;
    }
    const char *name = nl_langinfo_l(CODESET, loc);
    if (!name)
        name = "";
    snprintf(cs->name, sizeof cs->name, "%s", name);
    bool ascii = isAsciiName(name);
    cs->utf8 = ascii || strcasecmp(name, "UTF-8") == 0 || strcasecmp(name, "UTF8") == 0;
    if (ascii) {
        /* ASCII counts as UTF-8: give the locale UTF-8 character classes,
        ** keeping its collation and time names. On failure loc stays. */
        locale_t wide = newlocale(LC_CTYPE_MASK, "C.UTF-8", loc);
        // On success newlocale has consumed loc as its base, so the old handle must not be used
        // again and the returned one replaces it.
        if (wide)
            loc = wide;
    }
    cs->locale = loc;
    if (cs->utf8) {
        cs->mbCurMax = 4;
    } else {
        // MB_CUR_MAX reads the calling thread's locale, so loc is installed just for the read and
        // the former locale is put back.
        locale_t old = uselocale(loc);
        cs->mbCurMax = (int)MB_CUR_MAX;
        uselocale(old);
    }
    memset(cs->kinds, 0, sizeof cs->kinds);
    std::lock_guard<std::mutex> hold(listLock);
    cs->next = allSets;
    allSets = cs;
    return cs;
}

const platCodeSet *environmentCodeSet()
{
    const platCodeSet *cs = makeCodeSet("");
    if (!cs)
        cs = makeCodeSet("C"); /* an environment naming a locale that is not installed */
    return cs;
}

/* The record of last resort when not even the C locale's record can be made. */
platCodeSet *fallbackCodeSet()
{
    // Static storage needs no allocation, so this record is available even when new fails. It is
    // not linked into allSets.
    static platCodeSet fallback;
    static std::once_flag once;
    std::call_once(once, [] {
        fallback.utf8 = true;
        fallback.mbCurMax = 4;
        fallback.locale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
        snprintf(fallback.name, sizeof fallback.name, "ANSI_X3.4-1968");
        fallback.next = nullptr;
    });
    return &fallback;
}

/* Valid-prefix test for the legacy byte kinds: what glibc makes of [p, p+n). */
size_t legacyLength(const char *p, size_t n)
{
    mbstate_t st;
    memset(&st, 0, sizeof st);
    return mbrtowc(nullptr, p, n, &st);
}

} // namespace

const platCodeSet *platCodeSetCurrent()
{
    const platCodeSet *cs = current.load(std::memory_order_acquire);
    if (cs)
        return cs;
    const platCodeSet *made = environmentCodeSet();
    if (!made)
        made = fallbackCodeSet();
    const platCodeSet *expected = nullptr;
    // An exchange against null, not a plain store, so a record that platCodeSetSelect published
    // meanwhile is not overwritten. On failure expected receives the record that is current.
    if (current.compare_exchange_strong(expected, made, std::memory_order_acq_rel))
        return made;
    return expected; /* another thread was first; our record stays listed */
}

const platCodeSet *platCodeSetUtf8()
{
    static const platCodeSet *const utf8 = [] {
        const platCodeSet *cs = makeCodeSet("C.UTF-8");
        if (!cs || !cs->utf8)
            cs = makeCodeSet("C"); /* ASCII, which counts as UTF-8 */
        return cs ? cs : fallbackCodeSet();
    }();
    return utf8;
}

bool platCodeSetSelect(const char *localeName)
{
    const platCodeSet *cs = localeName ? makeCodeSet(localeName) : environmentCodeSet();
    if (!cs)
        return false;
    current.store(cs, std::memory_order_release);
    return true;
}

int platCsDecode(const platCodeSet *cs, const char *p, const char *end, char16_t out[2], int *units)
{
    unsigned char b = (unsigned char)*p;
    // Needs no locale in either mode. A zero byte is decoded too: one unit of value 0, one byte
    // taken.
    if (b < 0x80) {
        out[0] = b;
        *units = 1;
        return 1;
    }
    char32_t cp;
    int taken;
    if (cs->utf8) {
        const unsigned char *q = (const unsigned char *)p;
        if (!platUtf8DecodeOne(&q, (const unsigned char *)end, &cp))
            return -EILSEQ;
        taken = (int)(q - (const unsigned char *)p);
    } else {
        platCsScope scope(cs);
        wchar_t wc;
        mbstate_t st;
        // A cleared state for each call means no shift state carries over from one character to
        // the next.
        memset(&st, 0, sizeof st);
        size_t r = mbrtowc(&wc, p, (size_t)(end - p), &st);
        if (r == (size_t)-1 || r == (size_t)-2)
            return -EILSEQ;
        cp = (char32_t)wc;
        // mbrtowc returns 0 for a decoded null character; counting it as one byte keeps the caller
        // moving forward.
        taken = r == 0 ? 1 : (int)r;
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return -EILSEQ;
    }
    *units = (int)platUtf16EncodeOne(cp, out); /* a scalar value: checked above */
    return taken;
}

int platCsEncode(const platCodeSet *cs, const char16_t *p, const char16_t *end, char *out, int *taken)
{
    char32_t c = *p;
    if (c < 0x80) {
        out[0] = (char)c;
        *taken = 1;
        return 1;
    }
    *taken = 1;
    // taken is already 1, so after a lone surrogate the caller can step over one unit. The pair
    // D83D DE00 gives c = 0x1F600 and taken = 2, and four bytes in UTF-8.
    const char16_t *q = p;
    if (!platUtf16DecodeOne(&q, end, &c))
        return -EILSEQ;
    *taken = (int)(q - p);
    if (cs->utf8)
        return (int)platUtf8EncodeOne(c, out);
    platCsScope scope(cs);
    mbstate_t st;
    memset(&st, 0, sizeof st);
    size_t r = wcrtomb(out, (wchar_t)c, &st);
    if (r == (size_t)-1 || r == 0)
        return -EILSEQ;
    return (int)r;
}

size_t platCsCharLen(const platCodeSet *cs, const unsigned char *p)
{
    if (*p < 0x80)
        return 1;
    /* The bound never passes the NUL: strnlen reads no further than it. */
    size_t avail = strnlen((const char *)p, (size_t)cs->mbCurMax);
    if (cs->utf8) {
        // E2 82 AC gives 3. For E2 82 followed by the NUL, avail is 2, decoding fails and the
        // length is 1.
        const unsigned char *q = p;
        char32_t cp;
        return platUtf8DecodeOne(&q, p + avail, &cp) ? (size_t)(q - p) : 1;
    }
    platCsScope scope(cs);
    size_t r = legacyLength((const char *)p, avail);
    return (r == (size_t)-1 || r == (size_t)-2 || r == 0) ? 1 : r;
}

int platCsByteKind(const platCodeSet *cs, unsigned char b)
{
    if (cs->utf8) {
        if (b < 0x80)
            return PLAT_BYTE_SINGLE;
        // C0, C1 and F5 to FF occur in no valid UTF-8, so they match none of the tests and get 0.
        if (b >= 0xC2 && b <= 0xF4)
            return PLAT_BYTE_LEAD;
        if (b <= 0xBF)
            return PLAT_BYTE_TRAIL;
        return 0;
    }
    platCodeSet *mut = const_cast<platCodeSet *>(cs); /* the table is a cache */
    // Filled once per record; threads that arrive during the build wait for it, so the read below
    // sees a complete table.
    std::call_once(mut->kindsOnce, [mut] {
        platCsScope scope(mut);
        for (int b = 0; b < 0x80; b++)
            mut->kinds[b] |= PLAT_BYTE_SINGLE;
        for (int lead = 0x80; lead < 0x100; lead++) {
            char one[1] = {(char)lead};
            // For a byte alone, 1 means a whole character, -2 the start of a longer one, and -1
            // neither.
            size_t r = legacyLength(one, 1);
            if (r == 1)
                mut->kinds[lead] |= PLAT_BYTE_SINGLE;
            if (r != (size_t)-2)
                continue;
            mut->kinds[lead] |= PLAT_BYTE_LEAD;
            // Second bytes below 0x80 are tried as well, since some double-byte sets use them. In
            // Shift_JIS 83 5C is one character, so 5C ends up with SINGLE and TRAIL, 4 + 2 = 6. A
            // result of -2 also counts, for characters of three bytes or more.
            for (int t = 1; t < 0x100; t++) {
                char two[2] = {(char)lead, (char)t};
                size_t r = legacyLength(two, 2);
                if (r == 2 || r == (size_t)-2)
                    mut->kinds[t] |= PLAT_BYTE_TRAIL;
            }
        }
    });
    return cs->kinds[b];
}
