/*
 * Checks the toolkit's narrow, wide and multibyte character functions against glibc where it has a
 * counterpart, and against fixed results elsewhere. The comparisons run tables of cases through
 * both sides; the copy tests fill their buffers with a pattern first, so that a write past the end
 * shows up. The fixture gives the C locale, in which the toolkit reads bytes beyond ASCII as
 * UTF-8. The last test replaces entries of the dispatch table that these functions go through, and
 * has to put them back in a fixed order.
 */
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <cwctype>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "tests/support/qmochars_testutil.h"

namespace {

/* Every test runs set up, in the C locale's code set (ASCII: UTF-8 mode). */
class Chars : public charstest::CoreInC {};

/* ---- POSIX extras against glibc ---- */

TEST_F(Chars, NarrowExtrasMatchGlibcBufferForBuffer)
{
    // The counts lie above, below and at the text's length, since padding, cutting and the missing
    // NUL depend on that. The last case stops after the first byte of é: these functions count
    // bytes, not characters.
    struct Case {
        const char *src;
        size_t count;
    } cases[] = {{"ab", 5}, {"abcdef", 3}, {"abc", 3}, {"abc", 4}, {"", 0}, {"", 4}, {"h\xC3\xA9llo", 2}};
    for (const Case &c : cases) {
        char ours[16], ref[16];
        // Both buffers start with the same pattern and are compared in full, so a missing pad byte
        // and a write beyond the count are both caught.
        memset(ours, 0x5A, sizeof ours);
        memset(ref, 0x5A, sizeof ref);
        char *a = qmo_stpncpy(ours, c.src, c.count);
        char *b = stpncpy(ref, c.src, c.count);
        // The results point into different buffers, so their offsets are compared.
        EXPECT_EQ(a - ours, b - ref) << c.src << " " << c.count;
        EXPECT_EQ(memcmp(ours, ref, sizeof ours), 0) << c.src << " " << c.count;

        memset(ours, 0x5A, sizeof ours);
        memset(ref, 0x5A, sizeof ref);
        EXPECT_EQ(qmo_stpcpy(ours, c.src) - ours, stpcpy(ref, c.src) - ref);
        EXPECT_EQ(memcmp(ours, ref, sizeof ours), 0);
        for (size_t limit : {(size_t)0, (size_t)1, (size_t)3, (size_t)100})
            EXPECT_EQ(qmo_strnlen(c.src, limit), strnlen(c.src, limit));
    }
    /* The cases the runtime documents. */
    char buf[8];
    memset(buf, 'x', sizeof buf);
    // The result points at the first NUL written. Bytes 2 to 4 are padding and bytes 5 to 7 keep
    // their x.
    EXPECT_EQ(qmo_stpncpy(buf, "ab", 5), buf + 2);
    EXPECT_EQ(memcmp(buf, "ab\0\0\0xxx", 8), 0);
    memset(buf, 'x', sizeof buf);
    // Three characters use up the count, so no NUL is written and the result points just past the
    // copy.
    EXPECT_EQ(qmo_stpncpy(buf, "abcdef", 3), buf + 3);
    EXPECT_EQ(memcmp(buf, "abcxxxxx", 8), 0);
}

TEST_F(Chars, WideExtrasMatchGlibcOnTheSameUnits)
{
    const std::u16string texts[] = {u"ab", u"abcdef", u"", u"\u00e9t\u00e9", u"\xd83d\xde00x"};
    for (const std::u16string &t : texts) {
        // Copies unit by unit, not by character: a surrogate pair becomes two wchar_t. That way
        // glibc counts the same units as the 16-bit functions.
        std::wstring w(t.begin(), t.end());
        for (size_t count : {(size_t)0, (size_t)2, (size_t)3, (size_t)7}) {
            char16_t ours[10];
            wchar_t ref[10];
            for (int i = 0; i < 10; i++) {
                ours[i] = 0x5A5A;
                ref[i] = 0x5A5A;
            }
            size_t a = qmo_wcpncpy(ours, t.c_str(), count) - ours;
            size_t b = wcpncpy(ref, w.c_str(), count) - ref;
            EXPECT_EQ(a, b);
            for (int i = 0; i < 10; i++)
                EXPECT_EQ((wchar_t)ours[i], ref[i]) << "unit " << i;
            EXPECT_EQ(qmo_wcsnlen(t.c_str(), count), wcsnlen(w.c_str(), count));
        }
        char16_t ours[10];
        wchar_t ref[10];
        EXPECT_EQ(qmo_wcpcpy(ours, t.c_str()) - ours, wcpcpy(ref, w.c_str()) - ref);
        EXPECT_EQ(std::u16string(ours), t);
    }
}

/* The copy is always count + 1 units, NUL-filled past the text; the text
** itself agrees with glibc's strndup (and wcsnlen for the wide form). */
TEST_F(Chars, StrndupAndWcsndupGiveCountPlusOneUnits)
{
    // A count of 5 gives 6 units although the text has 3: 6 bytes here and 12 in the wide form
    // below.
    char *p = qmo_strndup("abc", 5);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(memcmp(p, "abc\0\0\0", 6), 0);
    EXPECT_GE(getmem_area_size(p), 6u);
    qmoStrFree(p);
    char16_t *w = qmo_wcsndup(u"abc", 5);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(memcmp(w, u"abc\0\0\0", 12), 0);
    EXPECT_GE(getmem_area_size(w), 12u);
    qmoStrFree(w);

    struct Case {
        const char16_t *text;
        size_t count;
    } cases[] = {{u"abcdef", 3}, {u"ab", 2}, {u"", 0}, {u"", 4}, {u"\u00e9t\xd83d\xde00", 3}, {nullptr, 2}};
    // A null text counts as empty and still yields a block, filled with NULs. In the case with the
    // surrogate pair, a count of 3 keeps only the first half, as units are counted; it also stops
    // before 0xDE00, whose low byte would end the narrow text early.
    for (const Case &c : cases) {
        std::u16string t = c.text ? c.text : u"";
        std::string narrow(t.begin(), t.end()); /* low bytes: a text of the same length */
        char *a = qmo_strndup(c.text ? narrow.c_str() : nullptr, c.count);
        char *ref = strndup(narrow.c_str(), c.count);
        ASSERT_NE(a, nullptr);
        EXPECT_STREQ(a, ref);
        // Runs up to and including c.count, the extra unit. For an empty text and a count of 4
        // that is five NULs.
        for (size_t i = strlen(ref); i <= c.count; i++)
            EXPECT_EQ(a[i], 0) << "byte " << i;
        // The reference comes from glibc's strndup and goes to free; the toolkit's copy goes to
        // qmoStrFree.
        free(ref);
        qmoStrFree(a);

        w = qmo_wcsndup(c.text, c.count);
        ASSERT_NE(w, nullptr);
        std::wstring wt(t.begin(), t.end());
        size_t n = wcsnlen(wt.c_str(), c.count);
        for (size_t i = 0; i < n; i++)
            EXPECT_EQ((wchar_t)w[i], wt[i]);
        for (size_t i = n; i <= c.count; i++)
            EXPECT_EQ(w[i], 0) << "unit " << i;
        qmoStrFree(w);
    }
    EXPECT_EQ(qmo_strndup("abc", SIZE_MAX), nullptr) << "count + 1 wraps";
    // Here the byte size wraps, not the unit count: with a 64-bit size_t, SIZE_MAX / 2 + 1 is 2^63
    // units, and two bytes for each makes 2^64.
    EXPECT_EQ(qmo_wcsndup(u"abc", SIZE_MAX / 2), nullptr);
}

TEST_F(Chars, WcsnchrAndWcsnrchrSearchBeforeTheNulAndTheLimit)
{
    const char16_t *s = u"abcabc";
    EXPECT_EQ(qmo_wcsnchr(s, u'c', 6), s + 2);
    EXPECT_EQ(qmo_wcsnrchr(s, u'c', 6), s + 5);
    // The c's are at 2 and 5. A limit of 5 covers positions 0 to 4, so the last one seen is at 2.
    EXPECT_EQ(qmo_wcsnrchr(s, u'c', 5), s + 2);
    EXPECT_EQ(qmo_wcsnchr(s, u'c', 2), nullptr);
    EXPECT_EQ(qmo_wcsnchr(s, 0, 100), nullptr) << "the NUL ends the search";
    EXPECT_EQ(qmo_wcsnrchr(s, 0, 100), nullptr);
    // The limit would reach the b, but the NUL at position 1 stops the search first.
    EXPECT_EQ(qmo_wcsnchr(u"a\0b", u'b', 3), nullptr);
}

/* ---- strftime against glibc in the C locale ---- */

TEST_F(Chars, StrftimeMatchesGlibcInTheCLocale)
{
    const char *formats[] = {"%a %A %b %B %h",
                             "%c",
                             "%C %d %D %e %F",
                             "%g %G %j %u %V %w %U %W",
                             "%H %I %M %S %p %r",
                             "%R %T %x %X",
                             "%y %Y %m",
                             "%z %Z %%",
                             "%n%t",
                             "plain \xC3\xA9t\xC3\xA9",
                             ""};
    // The dates take in a leap day, which is day 060 for %j, and the last second of a year, where
    // the week-based years and week numbers are most easily off by one.
    time_t stamps[] = {0, 951782400 /* 2000-02-29 */, 1700000000, 4102444799 /* 2099-12-31 23:59:59 */};
    for (time_t t : stamps) {
        struct tm tm;
        gmtime_r(&t, &tm);
        for (const char *f : formats) {
            char ours[200], ref[200];
            size_t a = qmo_strftime(ours, sizeof ours, f, &tm);
            size_t b = strftime(ref, sizeof ref, f, &tm);
            EXPECT_EQ(a, b) << f;
            EXPECT_STREQ(ours, ref) << f;
        }
    }
    struct tm tm;
    time_t t = 1700000000;
    gmtime_r(&t, &tm);
    char small[8];
    memset(small, 'x', sizeof small);
    // The date needs 10 characters and a NUL, more than the 8 bytes given.
    EXPECT_EQ(qmo_strftime(small, sizeof small, "%Y-%m-%d", &tm), 0u) << "does not fit";
    EXPECT_EQ(small[0], 0) << "and leaves an empty text";
    EXPECT_EQ(qmo_strftime(nullptr, 10, "%Y", &tm), 0u);
    EXPECT_EQ(qmo_strftime(small, 0, "%Y", &tm), 0u);
    // Cleared first, so that EINVAL can only come from the call with the null format.
    errno = 0;
    EXPECT_EQ(qmo_strftime(small, sizeof small, nullptr, &tm), 0u);
    EXPECT_EQ(errno, EINVAL);
}

/* ---- classes and case ---- */

TEST_F(Chars, WideClassesOnAsciiMatchGlibc)
{
    ASSERT_STREQ(setlocale(LC_ALL, nullptr), "C"); /* the reference's locale */
    // The blank class has no direct function in this table and is tested through its handle only,
    // hence the null pointer and the check for it in the loop.
    struct Class {
        const char *name;
        int (*ours)(qmo_wint_t);
        int (*ref)(wint_t);
    } classes[] = {
        {"alnum", qmo_iswalnum, iswalnum}, {"alpha", qmo_iswalpha, iswalpha},    {"cntrl", qmo_iswcntrl, iswcntrl},
        {"digit", qmo_iswdigit, iswdigit}, {"graph", qmo_iswgraph, iswgraph},    {"lower", qmo_iswlower, iswlower},
        {"print", qmo_iswprint, iswprint}, {"punct", qmo_iswpunct, iswpunct},    {"space", qmo_iswspace, iswspace},
        {"upper", qmo_iswupper, iswupper}, {"xdigit", qmo_iswxdigit, iswxdigit}, {"blank", nullptr, iswblank},
    };
    for (const Class &k : classes) {
        qmo_wctype_t handle = platWctype(k.name);
        ASSERT_NE(handle, 0) << k.name;
        wctype_t refHandle = wctype(k.name);
        for (qmo_wint_t c = 0; c < 0x80; c++) {
            if (k.ours) {
                // Compared as true or false, because a class function may return any nonzero value
                // for a match.
                EXPECT_EQ(k.ours(c) != 0, k.ref(c) != 0) << k.name << " " << c;
            }
            EXPECT_EQ(qmo_iswctype(c, handle) != 0, iswctype(c, refHandle) != 0) << k.name << " " << c;
        }
    }
    qmo_wctrans_t up = platWctrans("toupper"), low = platWctrans("tolower");
    for (qmo_wint_t c = 0; c < 0x80; c++) {
        EXPECT_EQ(qmo_towupper(c), (qmo_wint_t)towupper(c));
        EXPECT_EQ(qmo_towlower(c), (qmo_wint_t)towlower(c));
        EXPECT_EQ(qmo_towctrans(c, up), (qmo_wint_t)towupper(c));
        EXPECT_EQ(qmo_towctrans(c, low), (qmo_wint_t)towlower(c));
        EXPECT_EQ(qmo_towctrans(c, 7), c) << "an unknown handle maps nothing";
    }
    EXPECT_EQ(platWctype("nonsense"), 0);
    EXPECT_EQ(qmo_iswalpha(QMO_WEOF), 0);
}

TEST_F(Chars, WideClassesBeyondAsciiAndSurrogates)
{
    /* The C locale's code set counts as UTF-8: its classes are Unicode's. */
    EXPECT_TRUE(qmo_iswalpha(0x00E9));
    EXPECT_TRUE(qmo_iswupper(0x0416));
    EXPECT_EQ(qmo_towupper(0x00E9), 0x00C9);
    EXPECT_EQ(qmo_towlower(0x0416), 0x0436);
    EXPECT_TRUE(qmo_iswspace(0x3000));
    // Half of a surrogate pair is no letter, and the case mapping returns it unchanged.
    EXPECT_FALSE(qmo_iswalpha(0xD83D));
    EXPECT_EQ(qmo_towupper(0xDE00), 0xDE00);
    /* Masks that name no class match any of their bits. */
    EXPECT_TRUE(qmo_iswctype(u'7', PLAT_CT_UPPER | PLAT_CT_DIGIT));
    EXPECT_FALSE(qmo_iswctype(u'!', PLAT_CT_UPPER | PLAT_CT_DIGIT));
}

TEST_F(Chars, ToolkitDefaultsAsciiTestAndRightToLeft)
{
    EXPECT_EQ(rtl_iswascii(0x7F), 1);
    EXPECT_EQ(rtl_iswascii(0x80), 0);
    // The low byte, 0x41, is ASCII by itself, so the test has to look at the whole unit.
    EXPECT_EQ(rtl_iswascii(0xFF41), 0);
    EXPECT_EQ(qmo_iswascii(0x41), 1);
    // The default answers 0 even for letters that are written from right to left, so the result
    // says nothing about the text's direction.
    EXPECT_EQ(qmo_iswrtol(0x05D0), 0) << "Hebrew alef";
    EXPECT_EQ(qmo_iswrtol(0x0627), 0) << "Arabic alef";
    EXPECT_EQ(rtl_iswrtol(0x05D0), 0);
}

/* ---- narrow collation and case ---- */

int sign(int v) { return (v > 0) - (v < 0); }

TEST_F(Chars, NarrowCollationAndCaseInTheCLocale)
{
    const char *words[] = {"", "a", "B", "b", "ab", "aB", "abc", "\xC3\xA9", "z", "Z", "a b"};
    // Takes each word with each other one in both orders, and with itself. Only the signs are
    // compared, as the size of a nonzero result is not fixed.
    for (const char *a : words)
        for (const char *b : words) {
            EXPECT_EQ(sign(qmo_strcoll(a, b)), sign(strcoll(a, b))) << a << "|" << b;
            EXPECT_EQ(sign(qmo_strcasecoll(a, b)), sign(strcasecmp(a, b))) << a << "|" << b;
            EXPECT_EQ(sign(qmo_strncoll(a, b, 1)), sign(strncmp(a, b, 1))) << a << "|" << b;
            EXPECT_EQ(sign(qmo_strncasecoll(a, b, 2)), sign(strncasecmp(a, b, 2))) << a << "|" << b;
        }
    // The literal is split because c is a hex digit and would otherwise become part of the escape.
    char text[] = "\xC3\x89"
                  "cole \xC3\xA9t\xC3\xA9 Mixed";
    EXPECT_EQ(qmo_strupr(text), text);
    EXPECT_STREQ(text, "\xC3\x89"
                       "COLE \xC3\xA9T\xC3\xA9 MIXED")
        << "only single-byte characters change";
    EXPECT_EQ(qmo_strlwr(text), text);
    EXPECT_STREQ(text, "\xC3\x89"
                       "cole \xC3\xA9t\xC3\xA9 mixed");
    EXPECT_EQ(qmo_mbsupr(text), text) << "returns its argument";
    EXPECT_EQ(qmo_mbslwr(text), text);
}

TEST_F(Chars, WideCollationAndCaseInsensitiveComparison)
{
    EXPECT_EQ(qmo_wcscoll(u"abc", u"abc"), 0);
    EXPECT_LT(qmo_wcscoll(u"abc", u"abd"), 0);
    // Unit by unit the pair would sort lower, since 0xD83D is below 0xFFFF; as U+1F600 it sorts
    // higher.
    EXPECT_GT(qmo_wcscoll(u"\xd83d\xde00", u"\xffff"), 0) << "a pair collates by its code point";
    EXPECT_EQ(qmo_wcscasecmp(u"\u00c9COLE", u"\u00e9cole"), 0);
    EXPECT_LT(qmo_wcscasecmp(u"A", u"b"), 0);
    EXPECT_GT(qmo_wcscasecmp(u"ab", u"A"), 0);
    // Three units leave out the X and the y; the fourth brings in the difference.
    EXPECT_EQ(qmo_wcsncasecmp(u"abcX", u"ABCy", 3), 0);
    EXPECT_NE(qmo_wcsncasecmp(u"abcX", u"ABCy", 4), 0);
}

/* ---- multibyte-character strings (UTF-8) ---- */

/* a, é, €, U+1F600, z: 1 + 2 + 3 + 4 + 1 bytes. */
const char kMixed[] = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";

TEST_F(Chars, MultibyteCountsAndPositionsFollowUtf8Characters)
{
    // The characters start at bytes 0, 1, 3, 6 and 10, and the NUL is at 11. The offsets below
    // come from this.
    const char *s = kMixed;
    EXPECT_EQ(qmo_mbclen(s), 1u);
    EXPECT_EQ(qmo_mbclen(s + 1), 2u);
    EXPECT_EQ(qmo_mbclen(s + 3), 3u);
    EXPECT_EQ(qmo_mbclen(s + 6), 4u);
    EXPECT_EQ(qmo_mbclen("\xC3("), 1u) << "an invalid sequence is a byte of its own";
    EXPECT_EQ(qmo_mbclen("\xE2\x82"), 1u) << "a cut one too";
    EXPECT_EQ(qmo_mbslen(s), 5u);
    EXPECT_EQ(qmo_mbstrlen(s), 5u);
    // The two lengths differ on bad input: qmo_mbslen counts the stray byte as a character, while
    // qmo_mbstrlen fails and sets errno.
    EXPECT_EQ(qmo_mbslen("a\xFF"), 2u);
    errno = 0;
    EXPECT_EQ(qmo_mbstrlen("a\xFF"), (size_t)-1);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(qmo_mbsnbcnt(s, 3), 6u);
    EXPECT_EQ(qmo_mbsnbcnt(s, 99), 11u);
    // Five bytes hold a, é and two of the three bytes of the euro sign, which is therefore not
    // counted.
    EXPECT_EQ(qmo_mbsnccnt(s, 5), 2u) << "whole characters only";
    EXPECT_EQ(qmo_mbsnccnt(s, 6), 3u);
    EXPECT_EQ(qmo_mbsinc(s + 1), s + 3);
    EXPECT_EQ(qmo_mbsninc(s, 2), s + 3);
    EXPECT_EQ(qmo_mbsdec(s, s + 6), s + 3);
    EXPECT_EQ(qmo_mbsdec(s, s), nullptr);
    // A character's code is its bytes put together with the first one highest: C3 A9 gives 0xC3A9.
    // The searches and fills below take characters in the same form.
    EXPECT_EQ(qmo_mbsnextc(s + 1), 0xC3A9u);
    // True is -1 here, not 1. The start of the string is passed along so that a byte can be judged
    // by its place in a character.
    EXPECT_EQ(qmo_ismbslead(s, s + 3), -1);
    EXPECT_EQ(qmo_ismbslead(s, s + 4), 0);
    EXPECT_EQ(qmo_ismbstrail(s, s + 4), -1);
    EXPECT_EQ(qmo_ismbstrail(s, s), 0);
    EXPECT_EQ(qmo_mbsbtype(s, 0), QMO_MBC_SINGLE);
    EXPECT_EQ(qmo_mbsbtype(s, 1), QMO_MBC_LEAD);
    EXPECT_EQ(qmo_mbsbtype(s, 2), QMO_MBC_TRAIL);
    EXPECT_EQ(qmo_mbsbtype(s, 11), QMO_MBC_ILLEGAL) << "the NUL";
    EXPECT_EQ(qmo_mbbtype('a', QMO_MBC_SINGLE), QMO_MBC_SINGLE);
    EXPECT_EQ(qmo_mbbtype(0xC3, QMO_MBC_SINGLE), QMO_MBC_LEAD);
    // The second argument is the type of the byte before. After a lead byte only a trail byte will
    // do, which is why the plain A below is illegal.
    EXPECT_EQ(qmo_mbbtype(0xA9, QMO_MBC_LEAD), QMO_MBC_TRAIL);
    EXPECT_EQ(qmo_mbbtype('A', QMO_MBC_LEAD), QMO_MBC_ILLEGAL);
    EXPECT_EQ(qmo_mbbtype(0xFF, QMO_MBC_SINGLE), QMO_MBC_ILLEGAL);
}

TEST_F(Chars, MultibyteSearchesMatchWholeCharactersOnly)
{
    const char *s = kMixed;
    const char *ee = "\xC3\xA9\xC3\xA9";
    EXPECT_EQ(qmo_mbsstr(ee, "\xA9\xC3"), nullptr) << "strstr would find it inside two characters";
    EXPECT_NE(strstr(ee, "\xA9\xC3"), nullptr);
    EXPECT_EQ(qmo_mbsstr(s, "\xE2\x82\xAC"), s + 3);
    EXPECT_EQ(rtl_mbsstr(s, ""), s);
    // The result is in bytes, not characters: one for a and two for é.
    EXPECT_EQ(qmo_mbsspn(s, "a\xC3\xA9"), 3u);
    EXPECT_EQ(qmo_mbscspn(s, "\xF0\x9F\x98\x80"), 6u);
    EXPECT_EQ(qmo_mbscspn("\xC3\xA9", "\xC3\xA8"), 2u) << "a shared lead byte is no match";
    EXPECT_EQ(qmo_mbschr(s, 0xE282ACu), s + 3);
    EXPECT_EQ(qmo_mbschr(s, 0xACu), nullptr) << "a trail byte is no character";
    EXPECT_EQ(qmo_mbschr(s, 0), s + 11);
    const char *twice = "\xC3\xA9x\xC3\xA9";
    EXPECT_EQ(qmo_mbsrchr(twice, 0xC3A9u), twice + 3);
}

TEST_F(Chars, MultibyteCopiesNeverCutACharacter)
{
    char buf[16];
    memset(buf, 0x5A, sizeof buf);
    EXPECT_EQ(qmo_mbsnbcpy(buf, "a\xC3\xA9\xE2\x82\xAC", 4), buf);
    EXPECT_EQ(memcmp(buf, "a\xC3\xA9\0\x5A", 5), 0) << "the euro sign does not fit; one NUL pads";
    memset(buf, 0x5A, sizeof buf);
    // This count is in characters, unlike the one above: two are copied and two NULs follow, five
    // bytes in all, so the sixth keeps its pattern.
    qmo_mbsncpy(buf, "a\xC3\xA9", 4);
    EXPECT_EQ(memcmp(buf, "a\xC3\xA9\0\0\x5A", 6), 0) << "a NUL for each missing character";
    strcpy(buf, "x");
    // Of the 4 bytes allowed, é takes 2 and the euro sign needs 3, so it is left out.
    EXPECT_STREQ(qmo_mbsnbcat(buf, "\xC3\xA9\xE2\x82\xAC", 4), "x\xC3\xA9");
    strcpy(buf, "x");
    EXPECT_STREQ(qmo_mbsncat(buf, "\xC3\xA9\xE2\x82\xACz", 2), "x\xC3\xA9\xE2\x82\xAC");
    memset(buf, 0, sizeof buf);
    qmo_mbccpy(buf, "\xE2\x82\xAC!");
    EXPECT_STREQ(buf, "\xE2\x82\xAC");
    strcpy(buf, "a\xC3\xA9\xE2\x82\xAC");
    // The characters change places, but the bytes within each keep their order.
    EXPECT_STREQ(qmo_mbsrev(buf), "\xE2\x82\xAC\xC3\xA9"
                                  "a");
    strcpy(buf, "abcde");
    EXPECT_STREQ(qmo_mbsset(buf, 0xC3A9u), "\xC3\xA9\xC3\xA9 ") << "a blank where a whole copy does not fit";
    strcpy(buf, "abcde");
    EXPECT_STREQ(qmo_mbsnset(buf, 'x', 2), "xxcde");
    strcpy(buf, "abc");
    // The fill stops at the end of the text even though 5 bytes are allowed; one euro sign covers
    // the 3 bytes of abc exactly.
    EXPECT_STREQ(qmo_mbsnbset(buf, 0xE282ACu, 5), "\xE2\x82\xAC");
    char *dup = qmo_mbsdup(kMixed);
    EXPECT_STREQ(dup, kMixed);
    // This copy is released with free, unlike those of qmo_strndup.
    free(dup);
}

TEST_F(Chars, MultibyteComparisonsAndTokens)
{
    EXPECT_GT(qmo_mbscmp("\xC3\xA9", "z"), 0);
    EXPECT_EQ(qmo_mbscmp(kMixed, kMixed), 0);
    EXPECT_EQ(qmo_mbsicmp("\xC3\x80"
                          "B",
                          "\xC3\x80"
                          "b"),
              0);
    EXPECT_NE(qmo_mbsicmp("\xC3\x89", "\xC3\xA9"), 0) << "characters beyond one byte keep their case";
    EXPECT_EQ(qmo_mbsncmp("a\xC3\xA9X", "a\xC3\xA9Y", 2), 0);
    EXPECT_EQ(qmo_mbsnbcmp("a\xC3\xA9X", "a\xC3\xA9Y", 3), 0);
    // The fourth byte is the first one that differs. The count of 2 further up covers the same
    // three bytes, as it is in characters.
    EXPECT_LT(qmo_mbsnbcmp("a\xC3\xA9X", "a\xC3\xA9Y", 4), 0);
    EXPECT_EQ(qmo_mbsnicmp("ABc", "abd", 2), 0);
    EXPECT_EQ(qmo_mbsnbicmp("ABc", "abd", 2), 0);
    EXPECT_EQ(sign(qmo_mbscoll("a", "b")), -1);
    EXPECT_EQ(qmo_mbsicoll("ABC", "abc"), 0);
    EXPECT_EQ(qmo_mbsncoll("abX", "abY", 2), 0);
    EXPECT_EQ(qmo_mbsnicoll("ABX", "abY", 2), 0);
    EXPECT_EQ(qmo_mbsnbcoll("abX", "abY", 2), 0);
    EXPECT_EQ(qmo_mbsnbicoll("ABX", "abY", 2), 0);

    char text[] = "a\xE2\x82\xAC"
                  "b\xE2\x82\xAC\xE2\x82\xAC"
                  "c";
    std::vector<std::string> tokens;
    // The first call passes the text and the later ones null, to go on from where the last token
    // ended. The two euro signs in a row give no empty token.
    for (char *t = qmo_mbstok(text, "\xE2\x82\xAC"); t; t = qmo_mbstok(nullptr, "\xE2\x82\xAC"))
        tokens.push_back(t);
    EXPECT_EQ(tokens, (std::vector<std::string>{"a", "b", "c"}));
    const char *s = "aab";
    EXPECT_EQ(qmo_mbsspnp(s, "a"), s + 2);
    EXPECT_EQ(qmo_mbsspnp("aa", "a"), nullptr);
    const char *p = "ab\xC3\xA9\xE2\x82\xAC";
    // The earliest match in the text wins, not the first character of the set: é comes second in
    // the set but first in p.
    EXPECT_EQ(qmo_mbspbrk(p, "\xE2\x82\xAC\xC3\xA9"), p + 2);
    EXPECT_EQ(qmo_mbspbrk(p, "xyz"), nullptr);
}

/* ---- replacing the single slots ---- */

int fakeAlpha(qmo_wint_t) { return 42; }
// The fakes return values that the real functions would not give for the short texts below, so a
// result shows which function answered.
size_t fakeMbstowcs(char16_t *, const char *, size_t) { return 4242; }
size_t fakeWcstombs(char *, const char16_t *, size_t) { return 77; }
QmoErrorT fakeToWide(char16_t *, int, int *len, const char *, int)
{
    *len = 9;
    return E_UNSUPPORTED;
}

TEST_F(Chars, SingleSlotsAreReplacedThroughInstallBaseOnly)
{
    qmoDispatchFill();
    // Four entries are set. Their neighbours, such as rtl_mbstowcs and the native converter, are
    // checked below to still have their defaults.
    qmoDispatchOps ops;
    ops.qmo_iswalpha = fakeAlpha;
    ops.qmo_mbstowcs = fakeMbstowcs;
    ops.rtl_wcstombs = fakeWcstombs;
    ops.qmoStrMultibyteToWide = fakeToWide;

    qmoDispatchInstallInterceptors(&ops);
    EXPECT_EQ(qmo_iswalpha(u'a'), 1) << "interceptors never reach single slots";

    qmoDispatchInstallBase(&ops);
    int len = 0;
    // Asks about a digit, for which the real function returns 0, so 42 can only come from the
    // fake.
    EXPECT_EQ(qmo_iswalpha(u'1'), 42);
    EXPECT_EQ(qmo_mbstowcs(nullptr, "abc", 0), 4242u);
    EXPECT_EQ(rtl_mbstowcs(nullptr, "abc", 0), 3u) << "its own slot, not replaced";
    EXPECT_EQ(qmo_wcstombs(nullptr, u"abc", 0), 77u) << "the default continues at rtl_wcstombs's slot";
    EXPECT_EQ(qmoStrMultibyteToWide(nullptr, 0, &len, "abc", -1), E_UNSUPPORTED);
    EXPECT_EQ(qmoStrNativeToWide(nullptr, 0, &len, "abc", -1), E_OK) << "the native slot is another";

    qmoDispatchRestoreLegacy(); /* every single slot but the converters */
    EXPECT_EQ(qmo_iswalpha(u'1'), 0);
    EXPECT_EQ(qmo_mbstowcs(nullptr, "abc", 0), 3u);
    EXPECT_EQ(qmo_wcstombs(nullptr, u"abc", 0), 3u);
    EXPECT_EQ(qmoStrMultibyteToWide(nullptr, 0, &len, "abc", -1), E_UNSUPPORTED);
    // The restore leaves the converters alone, so the fake stays in its slot until this call.
    // Without it, later tests in the same process would still reach the fake.
    qmoInstallCrtConverters();
    EXPECT_EQ(qmoStrMultibyteToWide(nullptr, 0, &len, "abc", -1), E_OK);
    // The fake had set len to 9, so 3 shows that the real converter is back and has measured the
    // text without its NUL.
    EXPECT_EQ(len, 3);
}

} // namespace
