/*
** Multibyte-character string functions. See platmbcs.h.
**
** Everything walks the text character by character with platCsCharLen,
** which never reads past a NUL; a function with a byte count never writes
** part of a character.
*/
#include "platform/platmbcs.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/platcodeset.h"
#include "platform/platlocale.h"

namespace {

typedef const unsigned char *Ptr;

// Gives 0 only at the NUL, so the loops here can use the length both as their step and as their
// end test.
size_t charLen(const platCodeSet *cs, Ptr p) { return *p ? platCsCharLen(cs, p) : 0; }

// Packs the first byte highest: 0x82 0xA0 gives 0x82A0. A length of 0 gives 0, a value no real
// character has, since its first byte is never NUL.
unsigned value(Ptr p, size_t len)
{
    unsigned v = 0;
    for (size_t i = 0; i < len; i++)
        v = (v << 8) | p[i];
    return v;
}

unsigned foldedValue(const platCodeSet *cs, Ptr p, size_t len, bool fold)
{
    // Only one-byte values go through the locale's lower case; longer ones compare by their bytes
    // even when folding.
    if (fold && len == 1)
        return (unsigned)tolower_l(*p, cs->locale);
    return value(p, len);
}

/* Bytes of a character value: 1 to 4, the first byte highest. */
size_t valueBytes(unsigned c, unsigned char out[4])
{
    // The size comes from the value alone: 0x82A0 is above 0xFF and gives the two bytes 82 A0. The
    // value 0 still gives one byte, a NUL.
    size_t n = c > 0xFFFFFF ? 4 : c > 0xFFFF ? 3 : c > 0xFF ? 2 : 1;
    for (size_t i = 0; i < n; i++)
        out[i] = (unsigned char)(c >> (8 * (n - 1 - i)));
    return n;
}

bool inSet(const platCodeSet *cs, Ptr p, size_t len, Ptr set)
{
    // Lengths are compared before bytes, so a one-byte member of set never matches the first byte
    // of a longer character.
    for (size_t l; (l = charLen(cs, set)) != 0; set += l)
        if (l == len && memcmp(p, set, len) == 0)
            return true;
    return false;
}

/* Byte offset of the first character of str that is (want true) or is not
** in set. */
size_t span(const char *str, const char *set, bool want)
{
    if (!str || !set) {
        errno = EINVAL;
        return 0;
    }
    const platCodeSet *cs = platCodeSetCurrent();
    Ptr p = (Ptr)str;
    // When no character stops the walk, p ends on the NUL and the result is the length of str.
    // Callers rely on this to tell "none found" by looking at the byte there.
    for (size_t l; (l = charLen(cs, p)) != 0; p += l)
        if (inSet(cs, p, l, (Ptr)set) == want)
            break;
    return (size_t)(p - (Ptr)str);
}

/* Bytes of the first count characters (fewer at the NUL). */
size_t bytesOfChars(const platCodeSet *cs, Ptr p, size_t count)
{
    Ptr s = p;
    // The count is tested first, so a count of 0 does not touch the text.
    for (size_t l; count > 0 && (l = charLen(cs, p)) != 0; count--)
        p += l;
    return (size_t)(p - s);
}

/* Compares character values: at most maxChars characters and maxBytes bytes
** (a character cut by maxBytes counts with its bytes inside it). */
int compare(const char *a, const char *b, size_t maxChars, size_t maxBytes, bool fold)
{
    if (!a || !b) {
        errno = EINVAL;
        return PLAT_NLSCMPERROR;
    }
    const platCodeSet *cs = platCodeSetCurrent();
    Ptr p = (Ptr)a, q = (Ptr)b;
    size_t used = 0;
    // While the values are equal both texts advance by the same number of bytes, so used follows a
    // alone and still holds for b.
    for (size_t n = 0; n < maxChars && used < maxBytes; n++) {
        size_t lp = charLen(cs, p), lq = charLen(cs, q);
        size_t left = maxBytes - used;
        // Clips a character that crosses the byte limit. With maxBytes 2, E2 82 AC and E2 82 AD
        // both become 0xE282 and compare equal; used then grows to 3 and the loop ends with 0.
        size_t cp = lp < left ? lp : left, cq = lq < left ? lq : left;
        unsigned vp = foldedValue(cs, p, cp, fold), vq = foldedValue(cs, q, cq, fold);
        if (vp != vq)
            return vp < vq ? -1 : 1;
        // Equal values with lp at 0 mean that b is at its NUL too, as any other character has a
        // value above 0.
        if (lp == 0)
            return 0;
        p += lp;
        q += lq;
        used += lp;
    }
    return 0;
}

/* Copies the whole characters of src that fit into room bytes (stopping at
** the NUL, which is not copied); returns the bytes copied. */
size_t copyChars(const platCodeSet *cs, char *dst, const char *src, size_t room, size_t maxChars)
{
    Ptr s = (Ptr)src;
    size_t used = 0;
    // A character that does not fit ends the copy, even if a shorter one after it would fit. With
    // room 4, two three-byte characters give 3 bytes.
    for (size_t n = 0, l; n < maxChars && (l = charLen(cs, s + used)) != 0 && used + l <= room; n++)
        used += l;
    // memmove, so the two ranges may overlap. No NUL is written: each caller adds its own end or
    // padding.
    memmove(dst, src, used);
    return used;
}

/* Fills n bytes with copies of the character c; bytes too few for a whole
** copy become blanks. */
void fill(char *p, size_t n, unsigned c)
{
    unsigned char bytes[4];
    size_t len = valueBytes(c, bytes);
    size_t i = 0;
    // With n 5 and the character 0x82A0 two copies fill 4 bytes and the last byte becomes a blank.
    // Exactly n bytes are written, so a NUL behind them stays in place.
    for (; i + len <= n; i += len)
        memcpy(p + i, bytes, len);
    for (; i < n; i++)
        p[i] = ' ';
}

/* Position of the first (last when last is set) character with value c;
** c 0 finds the NUL. */
char *find(const char *str, unsigned c, bool last)
{
    if (!str) {
        errno = EINVAL;
        return nullptr;
    }
    const platCodeSet *cs = platCodeSetCurrent();
    Ptr p = (Ptr)str, found = nullptr;
    // Comparing whole characters keeps a search for a one-byte value from matching a trail byte
    // with the same value.
    for (size_t l; (l = charLen(cs, p)) != 0; p += l)
        if (value(p, l) == c) {
            found = p;
            if (!last)
                break;
        }
    // The loop never matches 0, so p is at the NUL here, whether the first or the last match was
    // asked for.
    if (c == 0)
        found = p;
    return (char *)found;
}

/* Collation of the first count characters of a and b. */
int collateChars(const char *a, const char *b, size_t count, bool fold)
{
    if (!a || !b) {
        errno = EINVAL;
        return PLAT_NLSCMPERROR;
    }
    const platCodeSet *cs = platCodeSetCurrent();
    // The count is in characters but the collation takes bytes, so each text is measured by
    // itself: the same count can be a different number of bytes in a and b.
    return platStrcollBytes(a, bytesOfChars(cs, (Ptr)a, count), b, bytesOfChars(cs, (Ptr)b, count), fold);
}

// Where platMbstok goes on when called with a null str; null once the text is used up.
thread_local char *tokenNext;

} // namespace

size_t platMbclen(const char *c)
{
    if (!c) {
        errno = EINVAL;
        return 0;
    }
    // The NUL counts as one byte here, unlike in charLen, which gives 0 for it.
    return *c ? platCsCharLen(platCodeSetCurrent(), (Ptr)c) : 1;
}

size_t platMbscspn(const char *str, const char *set) { return span(str, set, true); }

size_t platMbsspn(const char *str, const char *set) { return span(str, set, false); }

char *platMbslwr(char *str) { return platStrlwr(str); }

char *platMbsupr(char *str) { return platStrupr(str); }

// Turns a count of characters into bytes; platMbsnccnt goes the other way. For "a" followed by E2
// 82 AC, 2 characters are 4 bytes.
size_t platMbsnbcnt(const char *str, size_t count)
{
    return str ? bytesOfChars(platCodeSetCurrent(), (Ptr)str, count) : 0;
}

size_t platMbsnccnt(const char *str, size_t count)
{
    if (!str)
        return 0;
    const platCodeSet *cs = platCodeSetCurrent();
    Ptr p = (Ptr)str;
    size_t used = 0, n = 0;
    // A character cut by count is not counted: "a" followed by E2 82 AC has one character in its
    // first 3 bytes.
    for (size_t l; used < count && (l = charLen(cs, p + used)) != 0 && used + l <= count; used += l)
        n++;
    return n;
}

char *platMbsstr(const char *str, const char *part)
{
    if (!str || !part) {
        errno = EINVAL;
        return nullptr;
    }
    size_t n = strlen(part);
    // An empty part matches at the start, even when str is empty too; the loop below would not run
    // for an empty str.
    if (n == 0)
        return (char *)str;
    const platCodeSet *cs = platCodeSetCurrent();
    // Tries a match only where a character starts. A plain strstr could find part inside a
    // character, as trail bytes of some double-byte sets have ASCII values.
    for (Ptr p = (Ptr)str; *p; p += platCsCharLen(cs, p))
        if (strncmp((const char *)p, part, n) == 0)
            return (char *)p;
    return nullptr;
}

int platIsmbslead(const char *str, const char *current)
{
    if (!str || !current)
        return 0;
    const platCodeSet *cs = platCodeSetCurrent();
    // Walks from the start of the text because a byte alone does not show its role in a
    // double-byte set. If current is inside a character, p steps over it and the result is 0. The
    // cost grows with the distance from str.
    for (Ptr p = (Ptr)str;;) {
        size_t l = charLen(cs, p);
        if (l == 0 || p > (Ptr)current)
            return 0;
        if (p == (Ptr)current)
            return l > 1 ? -1 : 0;
        p += l;
    }
}

int platIsmbstrail(const char *str, const char *current)
{
    if (!str || !current)
        return 0;
    const platCodeSet *cs = platCodeSetCurrent();
    for (Ptr p = (Ptr)str; p <= (Ptr)current;) {
        size_t l = charLen(cs, p);
        if (l == 0)
            return 0;
        // Strictly between the first byte and the end of the character, so a lead byte gives 0.
        // For E2 82 AC, offsets 1 and 2 give -1.
        if ((Ptr)current > p && (Ptr)current < p + l)
            return -1;
        p += l;
    }
    return 0;
}

// One byte can be both lead and trail in a double-byte set, so type, the type of the byte before,
// decides which reading applies. In UTF-8 a trail byte after a trail byte is accepted without
// counting how many came before, and any other byte there is read as the start of a new character.
int platMbbtype(unsigned char c, int type)
{
    const platCodeSet *cs = platCodeSetCurrent();
    int kind = platCsByteKind(cs, c);
    /* After a lead byte comes a trail byte; UTF-8 takes up to three. */
    if (type == PLAT_MBC_LEAD || (cs->utf8 && type == PLAT_MBC_TRAIL && (kind & PLAT_BYTE_TRAIL)))
        return (kind & PLAT_BYTE_TRAIL) ? PLAT_MBC_TRAIL : PLAT_MBC_ILLEGAL;
    if (kind & PLAT_BYTE_LEAD)
        return PLAT_MBC_LEAD;
    return (kind & PLAT_BYTE_SINGLE) ? PLAT_MBC_SINGLE : PLAT_MBC_ILLEGAL;
}

void platMbccpy(char *dst, const char *src)
{
    if (!dst || !src)
        return;
    // A NUL is copied as one byte. Otherwise no NUL is added, so dst needs room for the character
    // only.
    size_t l = *src ? platCsCharLen(platCodeSetCurrent(), (Ptr)src) : 1;
    memcpy(dst, src, l);
}

int platMbsbtype(const char *str, size_t count)
{
    if (!str)
        return PLAT_MBC_ILLEGAL;
    const platCodeSet *cs = platCodeSetCurrent();
    Ptr p = (Ptr)str, at = (Ptr)str + count;
    for (;;) {
        size_t l = charLen(cs, p);
        if (l == 0)
            return PLAT_MBC_ILLEGAL; /* the NUL comes at or before count */
        // at is never before p here, so it lies in this character. For 82 A0 as one double-byte
        // character, count 0 gives lead and count 1 gives trail.
        if (at < p + l)
            return l == 1 ? PLAT_MBC_SINGLE : at == p ? PLAT_MBC_LEAD : PLAT_MBC_TRAIL;
        p += l;
    }
}

char *platMbschr(const char *str, unsigned int c) { return find(str, c, false); }

int platMbscmp(const char *a, const char *b) { return compare(a, b, (size_t)-1, (size_t)-1, false); }

int platMbscoll(const char *a, const char *b) { return platStrcoll(a, b); }

// Finds the character before current by walking forward from start, as stepping back byte by byte
// could stop inside a character. If current is itself inside a character, the result is the start
// of that one. At or before start there is nothing to step back to and the result is null.
char *platMbsdec(const char *start, const char *current)
{
    if (!start || !current || start >= current)
        return nullptr;
    const platCodeSet *cs = platCodeSetCurrent();
    Ptr p = (Ptr)start, prev = p;
    while (p < (Ptr)current) {
        size_t l = charLen(cs, p);
        prev = p;
        // A current past the NUL ends the walk here, with the NUL's position as the result.
        if (l == 0)
            break;
        p += l;
    }
    return (char *)prev;
}

int platMbsicmp(const char *a, const char *b) { return compare(a, b, (size_t)-1, (size_t)-1, true); }

int platMbsicoll(const char *a, const char *b) { return platStricoll(a, b); }

char *platMbsinc(const char *current)
{
    if (!current)
        return nullptr;
    // Steps over a NUL by one byte, so a caller that loops has to test for the end itself.
    return (char *)current + (*current ? platCsCharLen(platCodeSetCurrent(), (Ptr)current) : 1);
}

size_t platMbslen(const char *str)
{
    if (!str)
        return 0;
    const platCodeSet *cs = platCodeSetCurrent();
    size_t n = 0;
    for (Ptr p = (Ptr)str; *p; p += platCsCharLen(cs, p))
        n++;
    return n;
}

char *platMbsnbcat(char *dst, const char *src, size_t count)
{
    if (!dst || !src)
        return dst;
    char *end = dst + strlen(dst);
    // count limits the bytes added, and the NUL comes on top: dst needs its old length plus count
    // plus 1 bytes at most.
    end[copyChars(platCodeSetCurrent(), end, src, count, (size_t)-1)] = 0;
    return dst;
}

int platMbsnbcmp(const char *a, const char *b, size_t count) { return compare(a, b, (size_t)-1, count, false); }

int platMbsnbcoll(const char *a, const char *b, size_t count) { return platStrncoll(a, b, count); }

// Writes exactly count bytes, so there is no NUL when whole characters fill them. With count 4,
// two three-byte characters give 3 bytes and one NUL.
char *platMbsnbcpy(char *dst, const char *src, size_t count)
{
    if (!dst || !src)
        return dst;
    size_t used = copyChars(platCodeSetCurrent(), dst, src, count, (size_t)-1);
    memset(dst + used, 0, count - used); /* the NUL, a cut character, the rest */
    return dst;
}

int platMbsnbicmp(const char *a, const char *b, size_t count) { return compare(a, b, (size_t)-1, count, true); }

int platMbsnbicoll(const char *a, const char *b, size_t count) { return platStrnicoll(a, b, count); }

char *platMbsnbset(char *str, unsigned int c, size_t count)
{
    if (!str)
        return str;
    // Limits the fill to the text before its NUL, so a count beyond the length does not lengthen
    // it.
    size_t n = strnlen(str, count);
    fill(str, n, c);
    return str;
}

char *platMbsncat(char *dst, const char *src, size_t count)
{
    if (!dst || !src)
        return dst;
    char *end = dst + strlen(dst);
    // Here count is in characters and the bytes are unlimited, so dst needs room for the full byte
    // length of those characters.
    end[copyChars(platCodeSetCurrent(), end, src, (size_t)-1, count)] = 0;
    return dst;
}

int platMbsncmp(const char *a, const char *b, size_t count) { return compare(a, b, count, (size_t)-1, false); }

int platMbsncoll(const char *a, const char *b, size_t count) { return collateChars(a, b, count, false); }

char *platMbsncpy(char *dst, const char *src, size_t count)
{
    if (!dst || !src)
        return dst;
    const platCodeSet *cs = platCodeSetCurrent();
    Ptr s = (Ptr)src;
    size_t used = 0, n = 0;
    // count is in characters: with count 2, two three-byte characters write 6 bytes and no NUL. A
    // dst sized by count alone is enough only for one-byte characters.
    for (size_t l; n < count && (l = charLen(cs, s + used)) != 0; n++)
        used += l;
    memmove(dst, src, used);
    /* Fewer characters than count: one NUL for each one missing. */
    memset(dst + used, 0, count - n);
    return dst;
}

unsigned int platMbsnextc(const char *str)
{
    if (!str)
        return 0;
    return value((Ptr)str, charLen(platCodeSetCurrent(), (Ptr)str));
}

int platMbsnicmp(const char *a, const char *b, size_t count) { return compare(a, b, count, (size_t)-1, true); }

int platMbsnicoll(const char *a, const char *b, size_t count) { return collateChars(a, b, count, true); }

char *platMbsninc(const char *str, size_t count)
{
    if (!str)
        return nullptr;
    return (char *)str + bytesOfChars(platCodeSetCurrent(), (Ptr)str, count);
}

char *platMbsnset(char *str, unsigned int c, size_t count)
{
    if (!str)
        return str;
    // Keeps the byte length, not the number of characters: three one-byte characters set to 0x82A0
    // become one copy and a blank.
    fill(str, bytesOfChars(platCodeSetCurrent(), (Ptr)str, count), c);
    return str;
}

char *platMbspbrk(const char *str, const char *set)
{
    if (!str || !set) {
        errno = EINVAL;
        return nullptr;
    }
    // The null test above has to come first: span gives 0 for a null argument, and the next line
    // would then read through str.
    char *p = (char *)str + span(str, set, true);
    return *p ? p : nullptr;
}

char *platMbsrchr(const char *str, unsigned int c) { return find(str, c, true); }

char *platMbsrev(char *str)
{
    if (!str)
        return str;
    const platCodeSet *cs = platCodeSetCurrent();
    size_t n = strlen(str);
    /* Reverse each character's bytes, then the whole text: characters come
    ** out in reverse order with their bytes in order. */
    for (size_t i = 0; i < n;) {
        size_t l = platCsCharLen(cs, (Ptr)str + i);
        for (size_t a = i, b = i + l - 1; a < b; a++, b--) {
            char t = str[a];
            str[a] = str[b];
            str[b] = t;
        }
        i += l;
    }
    // For "a" followed by E2 82 AC, the first pass gives a AC 82 E2 and this one E2 82 AC a. The
    // test of n keeps b from wrapping round for an empty text.
    for (size_t a = 0, b = n ? n - 1 : 0; a < b; a++, b--) {
        char t = str[a];
        str[a] = str[b];
        str[b] = t;
    }
    return str;
}

char *platMbsset(char *str, unsigned int c)
{
    if (str)
        fill(str, strlen(str), c);
    return str;
}

char *platMbsspnp(const char *str, const char *set)
{
    if (!str || !set) {
        errno = EINVAL;
        return nullptr;
    }
    char *p = (char *)str + span(str, set, false);
    return *p ? p : nullptr;
}

char *platMbstok(char *str, const char *delim)
{
    if (!delim) {
        errno = EINVAL;
        return nullptr;
    }
    char *p = str ? str : tokenNext;
    if (!p)
        return nullptr;
    // Skips delimiters at the front, so a run of them never gives an empty token.
    p += span(p, delim, false);
    if (!*p) {
        tokenNext = nullptr;
        return nullptr;
    }
    char *end = p + span(p, delim, true);
    if (*end) {
        size_t l = platCsCharLen(platCodeSetCurrent(), (Ptr)end);
        // Clears every byte of the delimiter character, not just its first, and the next call
        // starts behind all of them. The caller's text is changed and must stay in place until the
        // last token is taken.
        memset(end, 0, l);
        tokenNext = end + l;
    } else {
        tokenNext = nullptr;
    }
    return p;
}

size_t platMbstrlen(const char *str)
{
    if (!str) {
        errno = EINVAL;
        return (size_t)-1;
    }
    const platCodeSet *cs = platCodeSetCurrent();
    size_t n = 0;
    for (const char *p = str; *p; n++) {
        char16_t units[2];
        int u;
        // The end given to the decoder is at the NUL or mbCurMax bytes on, whichever is nearer, so
        // a character cut by the NUL cannot draw in bytes behind it. platMbslen, by contrast,
        // counts an invalid byte as a character.
        int r = platCsDecode(cs, p, p + strnlen(p, (size_t)cs->mbCurMax), units, &u);
        if (r < 0) {
            errno = EILSEQ;
            return (size_t)-1;
        }
        p += r;
    }
    return n;
}
