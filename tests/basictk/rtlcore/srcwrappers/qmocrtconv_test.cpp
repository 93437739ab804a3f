/*
 * Tests the fixed-buffer converters between the multibyte code set and UTF-16, and the functions
 * built like those of the C library: mbstowcs, mbtowc, mbrtowc, mbsrtowcs and their opposites. The
 * helpers toWide and toBytes call a converter with a guard unit behind the buffer and return
 * status, text and length for the tests to compare with literals or iconv. The Conv tests expect
 * UTF-8. The ConvLegacy tests generate a Shift_JIS or CP1252 locale, set up the core, select the
 * locale and clean up at the end, or skip if the locale cannot be made.
 */
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"

#include <cerrno>
#include <clocale>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>

#include "basictk/rtlcore/qmortlcore.h"
#include "platform/platutf.h"
#include "tests/support/qmochars_testutil.h"

namespace {

using charstest::appendScalar;
using charstest::bytesOf;
using charstest::GeneratedLocale;
using charstest::iconvAll;
using charstest::randomScalar;
using charstest::unitsOf;

class Conv : public charstest::CoreInC {};

// text is what stands before the NUL and len is what the converter reported. They are kept apart
// so that a test can check one against the other.
struct ToWide {
    QmoErrorT status;
    std::u16string text;
    int len;
};

// Converts into a buffer of dstSize units. dstSize must be at least 1, because the helper demands
// a NUL and a converter given no room writes none.
ToWide toWide(const std::string &src, int dstSize, int srcLen = -1)
{
    // One unit more than the converter is told of serves as a guard, and the fill value makes both
    // a write past the end and a missing NUL visible.
    std::u16string buf((size_t)dstSize + 1, u'\x5A5A');
    int len = -1;
    QmoErrorT st = qmoStrMultibyteToWide(buf.data(), dstSize, &len, src.c_str(), srcLen);
    EXPECT_EQ(buf[(size_t)dstSize], u'\x5A5A') << "written past dstSize";
    size_t nul = buf.find(u'\0');
    EXPECT_NE(nul, std::u16string::npos) << "no NUL";
    return {st, buf.substr(0, nul), len};
}

struct ToBytes {
    QmoErrorT status;
    std::string text;
    int len;
};

// The opposite of toWide, with the same guard and the same need for a dstSize of at least 1; here
// sizes and lengths count bytes.
ToBytes toBytes(const std::u16string &src, int dstSize, int srcLen = -1)
{
    std::string buf((size_t)dstSize + 1, 'Z');
    int len = -1;
    QmoErrorT st = qmoStrWideToMultibyte(buf.data(), dstSize, &len, src.c_str(), srcLen);
    EXPECT_EQ(buf[(size_t)dstSize], 'Z') << "written past dstSize";
    size_t nul = buf.find('\0');
    EXPECT_NE(nul, std::string::npos) << "no NUL";
    return {st, buf.substr(0, nul), len};
}

/* ---- the transcoding convention ---- */

TEST_F(Conv, ConventionOfTheConverterSlots)
{
    int len = -1;
    // A null destination asks for the length alone: dstSize is ignored, and the count leaves out
    // the NUL.
    EXPECT_EQ(qmoStrMultibyteToWide(nullptr, 0, &len, "a\xC3\xA9\xF0\x9F\x98\x80", -1), E_OK);
    EXPECT_EQ(len, 4) << "a, e-acute, a surrogate pair";
    EXPECT_EQ(qmoStrWideToMultibyte(nullptr, 0, &len, u"a\u00e9", -1), E_OK);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(qmoStrWideToMultibyte(nullptr, 0, nullptr, u"abc", -1), E_OK) << "outLen may be null";

    // A destination without room for even a NUL is an argument error, not an overflow. The buffer
    // must stay as it was, and the length is set to 0.
    char16_t untouched[2] = {u'x', u'y'};
    EXPECT_EQ(qmoStrMultibyteToWide(untouched, 0, &len, "abc", -1), E_INVALID_ARG);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(untouched[0], u'x');
    EXPECT_EQ(qmoStrMultibyteToWide(untouched, -3, &len, "abc", -1), E_INVALID_ARG);
    EXPECT_EQ(untouched[0], u'x');

    // Size 1 is the smallest legal buffer. It holds only the NUL, so the result is a terminated
    // empty string and an overflow.
    ToWide one = toWide("abc", 1);
    EXPECT_EQ(one.status, E_BUFFER_OVERFLOW);
    EXPECT_EQ(one.text, u"");
    EXPECT_EQ(one.len, 0);

    EXPECT_EQ(toWide("abc", 10, 2).text, u"ab");
    EXPECT_EQ(toWide("ab\0cd", 10, 5).text, u"ab") << "the NUL ends the source within srcLen";
    ToWide none = toWide("", 4);
    EXPECT_EQ(none.status, E_OK);
    EXPECT_EQ(none.len, 0);
    // A null source counts as an empty text, so the call succeeds and still writes the NUL.
    EXPECT_EQ(qmoStrMultibyteToWide(untouched, 2, &len, nullptr, -1), E_OK);
    EXPECT_EQ(untouched[0], 0);

    // dstSize includes the NUL, so three letters need 4. With 3, the text is cut to "ab", and the
    // length is what was written, 2, not what would have been needed.
    ToBytes abc4 = toBytes(u"abc", 4), abc3 = toBytes(u"abc", 3);
    EXPECT_EQ(abc4.status, E_OK);
    EXPECT_EQ(abc4.text, "abc");
    EXPECT_EQ(abc4.len, 3);
    EXPECT_EQ(abc3.status, E_BUFFER_OVERFLOW);
    EXPECT_EQ(abc3.text, "ab");
    EXPECT_EQ(abc3.len, 2);
}

TEST_F(Conv, NonAsciiSurrogatePairsAndWantOfRoom)
{
    const std::string utf8 = "Gr\xC3\xBC\xC3\x9F \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80!";
    std::string ref;
    ASSERT_TRUE(iconvAll("UTF-16LE", "UTF-8", utf8, &ref));
    ToWide w = toWide(utf8, 64);
    EXPECT_EQ(w.status, E_OK);
    EXPECT_EQ(bytesOf(w.text), ref);
    EXPECT_EQ(w.len, (int)w.text.size());
    ToBytes b = toBytes(w.text, 64);
    EXPECT_EQ(b.status, E_OK);
    EXPECT_EQ(b.text, utf8);

    /* Whole characters only: a pair is never split, nor a UTF-8 sequence. */
    ToWide cut = toWide("a\xF0\x9F\x98\x80", 3);
    EXPECT_EQ(cut.status, E_BUFFER_OVERFLOW);
    EXPECT_EQ(cut.text, u"a");
    // The letter, the three bytes of the euro sign and the NUL need 5; with 4 the sign is left out
    // whole.
    ToBytes cutb = toBytes(u"a\u20ac", 4);
    EXPECT_EQ(cutb.status, E_BUFFER_OVERFLOW);
    EXPECT_EQ(cutb.text, "a");
    EXPECT_EQ(toBytes(u"a\u20ac", 5).text, "a\xE2\x82\xAC");
    /* Counting first and converting with that length plus one never overflows. */
    int need = 0;
    ASSERT_EQ(qmoStrMultibyteToWide(nullptr, 0, &need, utf8.c_str(), -1), E_OK);
    EXPECT_EQ(toWide(utf8, need + 1).status, E_OK);
    // need is 11 here, ten units up to and including the surrogate pair and one for the
    // exclamation mark. A buffer of 12 fits the text, while 11 lacks the place for the NUL.
    EXPECT_EQ(toWide(utf8, need).status, E_BUFFER_OVERFLOW);
}

TEST_F(Conv, InvalidAndTruncatedInputKeepsTheTextBefore)
{
    // The cases cover overlong forms (C0 80, E0 9F BF, F0 8F BF BF), an encoded surrogate (ED A0
    // 80), values above U+10FFFF (F4 90, F5), bytes that can start no character, and sequences cut
    // by the end.
    struct Case {
        const char *bytes;
        const char16_t *before;
    } cases[] = {
        {"A\xC0\x80"
         "B",
         u"A"},
        {"A\xE0\x9F\xBF", u"A"},
        {"A\xED\xA0\x80", u"A"},
        {"A\xF0\x8F\xBF\xBF", u"A"},
        {"A\xF4\x90\x80\x80", u"A"},
        {"A\xF5\x80\x80\x80", u"A"},
        {"A\xFF"
         "B",
         u"A"},
        {"\xC3\xA9\x80", u"\u00e9"},
        {"ab\xE2\x82", u"ab"},
        {"ab\xF0\x9F\x98", u"ab"},
        {"\xC3", u""},
    };
    for (const Case &c : cases) {
        std::string ref;
        // iconv must refuse the case as well, which guards the table itself; its output up to the
        // fault is a second reference beside before.
        EXPECT_FALSE(iconvAll("UTF-16LE", "UTF-8", c.bytes, &ref)) << "iconv accepts " << c.bytes;
        ToWide w = toWide(c.bytes, 16);
        EXPECT_EQ(w.status, E_INVALID_CHAR_SEQUENCE) << c.bytes;
        EXPECT_EQ(w.text, c.before) << c.bytes;
        EXPECT_EQ(bytesOf(w.text), ref) << c.bytes;
        int len = 0;
        // Counting checks the input too, so a caller that measures first learns of the fault
        // before it converts.
        EXPECT_EQ(qmoStrMultibyteToWide(nullptr, 0, &len, c.bytes, -1), E_INVALID_CHAR_SEQUENCE);
    }
    /* Valid extremes. */
    EXPECT_EQ(toWide("\xEF\xBF\xBF", 4).text, u"\xffff");
    EXPECT_EQ(toWide("\xF4\x8F\xBF\xBF", 4).text, u"\xdbff\xdfff");
    /* A valid text cut by srcLen is invalid at the cut. */
    ToWide cut = toWide("a\xC3\xA9", 8, 2);
    EXPECT_EQ(cut.status, E_INVALID_CHAR_SEQUENCE);
    EXPECT_EQ(cut.text, u"a");

    // A high surrogate followed by an ordinary unit, a low one with no high before it, and a high
    // one at the end of the text.
    const std::u16string lone[] = {std::u16string(u"A\xd800"
                                                  u"B"),
                                   std::u16string(u"A\xdc00"), std::u16string(u"A\xd800")};
    for (const std::u16string &s : lone) {
        ToBytes b = toBytes(s, 16);
        EXPECT_EQ(b.status, E_INVALID_CHAR_SEQUENCE);
        EXPECT_EQ(b.text, "A");
        EXPECT_EQ(b.len, 1);
    }
}

/* Random text, valid and not, against glibc iconv: the same verdict and the
** same text before the first fault. */
TEST_F(Conv, RandomTextMatchesIconv)
{
    std::mt19937 rng(20240611);
    auto pick = [&](unsigned n) { return (unsigned)(rng() % n); };
    for (int round = 0; round < 3000; round++) {
        std::string in;
        std::u16string win;
        // At most 24 pieces of up to 5 bytes give 120 bytes and so no more than 120 units, and 96
        // units give at most 288 bytes. Buffers of 200 and 400 therefore never overflow, and the
        // status depends on validity alone.
        int n = 1 + (int)pick(24);
        for (int i = 0; i < n; i++) {
            unsigned kind = pick(10);
            if (kind < 7) { /* a scalar value, encoded */
                appendScalar(randomScalar(pick), in, win);
            } else if (kind < 9) { /* a stray byte, a stray unit */
                // Adding 1 keeps zero out: a NUL would end the text for the converter, while iconv
                // is given the whole string.
                in.push_back((char)(1 + pick(255)));
                win.push_back((char16_t)(1 + pick(0xFFFF)));
            } else { /* an escape-shaped run */
                in += "\x01\xC2\x85z\x02";
                win += u"\x01\x85z\x02";
            }
        }
        std::string ref;
        bool ok = iconvAll("UTF-16LE", "UTF-8", in, &ref);
        ToWide w = toWide(in, 200);
        ASSERT_EQ(w.status, ok ? E_OK : E_INVALID_CHAR_SEQUENCE) << "round " << round;
        ASSERT_EQ(bytesOf(w.text), ref) << "round " << round;

        // The stray byte and the stray unit are drawn separately, so one text can be valid while
        // the other is not. The second direction needs its own verdict from iconv.
        ok = iconvAll("UTF-8", "UTF-16LE", bytesOf(win), &ref);
        ToBytes b = toBytes(win, 400);
        ASSERT_EQ(b.status, ok ? E_OK : E_INVALID_CHAR_SEQUENCE) << "round " << round;
        ASSERT_EQ(b.text, ref) << "round " << round;
    }
}

/* ---- the in-band escape ---- */

TEST_F(Conv, InBandEscapesPassThroughBothWays)
{
    // In UTF-8 the characters of an escape are encoded like others, so the unit 0x85 becomes C2
    // 85. In a single-byte code page it stays one byte, as the CP1252 test shows.
    EXPECT_EQ(toBytes(u"\x01"
                      u"A\x85\x02",
                      16)
                  .text,
              "\x01"
              "A\xC2\x85\x02");
    EXPECT_EQ(toWide("\x01"
                     "A\xC2\x85\x02",
                     16)
                  .text,
              u"\x01"
              u"A\x85\x02");
    EXPECT_EQ(toWide("\xC3\xA9\x01"
                     "ab\x02\xC3\xA9",
                     16)
                  .text,
              u"\u00e9\x01"
              u"ab\x02\u00e9");
    int len = 0;
    ASSERT_EQ(qmoStrWideToMultibyte(nullptr, 0, &len,
                                    u"\x01"
                                    u"A\x85\x02",
                                    -1),
              E_OK);
    // The bytes are 01, 41, C2, 85 and 02.
    EXPECT_EQ(len, 5);
}

TEST_F(Conv, AnEscapeThatDoesNotFitIsCutAndClosedOrDropped)
{
    /* "xy" first, so the sequence starts with 5 or 3 units of room left. */
    ToWide five = toWide("xy\x01"
                         "ABCD\x02",
                         7);
    EXPECT_EQ(five.status, E_BUFFER_OVERFLOW);
    EXPECT_EQ(five.text, u"xy\x01"
                         u"AB\x02");
    // Three units would hold only 01, 02 and the NUL, an escape with nothing in it, so the whole
    // sequence is dropped.
    ToWide three = toWide("xy\x01"
                          "ABCD\x02",
                          5);
    EXPECT_EQ(three.status, E_BUFFER_OVERFLOW);
    EXPECT_EQ(three.text, u"xy");

    /* 17 escape characters make an escape, cut with its 0x02; 18 are text. */
    std::string body17(17, 'q'), body18(18, 'q');
    // A buffer of 8 leaves seven units beside the NUL. As an escape they are 01, five q and the
    // closing 02; as plain text they are 01 and six q, with no 02 added.
    ToWide esc = toWide("\x01" + body17 + "\x02", 8);
    EXPECT_EQ(esc.text, u"\x01qqqqq\x02");
    ToWide text = toWide("\x01" + body18 + "\x02", 8);
    EXPECT_EQ(text.text, u"\x01qqqqqq") << "ordinary text fills the buffer";
    /* C2 A0 is no escape character: the 0x01 is text. */
    ToWide nbsp = toWide("\x01\xC2\xA0\x02"
                         "abc",
                         4);
    EXPECT_EQ(nbsp.text, u"\x01\x00a0\x02");
}

/* ---- the runtime convention: mbstowcs, wcstombs ---- */

TEST_F(Conv, MbstowcsAndWcstombsInTheRuntimeConvention)
{
    // With a null destination n is ignored, and the result is the full length without the NUL: 1 +
    // 1 + 2 units here, and 1 + 2 + 4 bytes below.
    EXPECT_EQ(qmo_mbstowcs(nullptr, "a\xC3\xA9\xF0\x9F\x98\x80", 0), 4u);
    EXPECT_EQ(qmo_wcstombs(nullptr, u"a\u00e9\xd83d\xde00", 0), 7u);

    char16_t w[8];
    for (char16_t &u : w)
        u = u'\x5A5A';
    EXPECT_EQ(qmo_mbstowcs(w, "abc", 3), 3u) << "a full output returns n";
    EXPECT_EQ(w[3], u'\x5A5A') << "and has no NUL";
    EXPECT_EQ(qmo_mbstowcs(w, "a\xC3\xA9", 8), 2u);
    EXPECT_EQ(std::u16string(w), u"a\u00e9");
    // A return of n means that the output was full or too small, not that n units were stored.
    // Here the a is stored, the pair does not fit in the one unit left, and a NUL takes its place.
    EXPECT_EQ(qmo_mbstowcs(w, "a\xF0\x9F\x98\x80", 2), 2u) << "no room for the pair: n";
    EXPECT_EQ(w[0], u'a');
    EXPECT_EQ(w[1], 0);
    errno = 0;
    // A fault has its own return value, but the text before it is still stored and terminated.
    EXPECT_EQ(qmo_mbstowcs(w, "a\xFF", 8), (size_t)-1);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(std::u16string(w), u"a") << "the text before the fault, terminated";
    errno = 0;
    EXPECT_EQ(qmo_mbstowcs(nullptr, "a\xE2\x82", 0), (size_t)-1);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(qmo_mbstowcs(w, "", 8), 0u);
    EXPECT_EQ(w[0], 0);
    // The seven units are x, y, 01, A, B, 02 and the NUL. Six were stored before the NUL, yet the
    // return is 7, as for other output that does not fit.
    EXPECT_EQ(qmo_mbstowcs(w,
                           "xy\x01"
                           "ABCD\x02",
                           7),
              7u)
        << "a cut escape is want of room";
    EXPECT_EQ(std::u16string(w), u"xy\x01"
                                 u"AB\x02");

    char b[8];
    memset(b, 'Z', sizeof b);
    EXPECT_EQ(qmo_wcstombs(b, u"a\u20ac", 3), 3u) << "the euro sign does not fit: n";
    EXPECT_STREQ(b, "a");
    EXPECT_EQ(qmo_wcstombs(b, u"a\u20ac", 8), 4u);
    EXPECT_STREQ(b, "a\xE2\x82\xAC");
    // Four bytes fill the output exactly and leave no NUL, so the result is compared as memory and
    // not as a string.
    EXPECT_EQ(qmo_wcstombs(b, u"\xd83d\xde00", 4), 4u);
    EXPECT_EQ(memcmp(b, "\xF0\x9F\x98\x80", 4), 0);
    errno = 0;
    EXPECT_EQ(qmo_wcstombs(b, u"ab\xdc00", 8), (size_t)-1);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_STREQ(b, "ab");
}

/* ---- the character functions ---- */

TEST_F(Conv, MbtowcMblenAndWctomb)
{
    char16_t w = 0;
    EXPECT_EQ(qmo_mbtowc(&w, "\xC3\xA9", 2), 2);
    EXPECT_EQ(w, 0xE9);
    EXPECT_EQ(qmo_mbtowc(&w, "\xE2\x82\xAC", 3), 3);
    EXPECT_EQ(w, 0x20AC);
    errno = 0;
    EXPECT_EQ(qmo_mbtowc(&w, "\xC3\xA9", 1), -1) << "cut by n";
    EXPECT_EQ(errno, EILSEQ);
    errno = 0;
    // The character is valid but needs two units, hence E2BIG and not EILSEQ. qmo_mbrtowc reports
    // EILSEQ for the same character, as the next test shows.
    EXPECT_EQ(qmo_mbtowc(&w, "\xF0\x9F\x98\x80", 4), -1) << "one unit cannot hold it";
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(qmo_mbtowc(nullptr, "\xF0\x9F\x98\x80", 4), 4) << "measuring it works";
    EXPECT_EQ(qmo_mbtowc(&w, "", 1), 0);
    EXPECT_EQ(w, 0);
    EXPECT_EQ(qmo_mbtowc(nullptr, nullptr, 0), 0);
    EXPECT_EQ(qmo_mblen("\xF0\x9F\x98\x80", 4), 4);
    EXPECT_EQ(qmo_mblen("", 4), 0);
    // The first five are whole sequences that look well formed but are overlong, surrogates or
    // above U+10FFFF; the last three cannot begin a character.
    const char *invalid[] = {"\xC0\x80",         "\xE0\x9F\xBF",     "\xED\xA0\x80", "\xF0\x8F\xBF\xBF",
                             "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\x80",         "\xFF"};
    for (const char *s : invalid) {
        errno = 0;
        EXPECT_EQ(qmo_mbtowc(&w, s, 4), -1) << s;
        EXPECT_EQ(errno, EILSEQ);
        EXPECT_EQ(qmo_mblen(s, 4), -1) << s;
    }

    char b[8] = {};
    EXPECT_EQ(qmo_wctomb(b, 0x20AC), 3);
    EXPECT_EQ(memcmp(b, "\xE2\x82\xAC", 3), 0);
    EXPECT_EQ(qmo_wctomb(b, u'a'), 1);
    errno = 0;
    // Half a pair is no character, and this function keeps no state between calls that could
    // supply the other half.
    EXPECT_EQ(qmo_wctomb(b, 0xD800), -1);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(qmo_wctomb(nullptr, 0x20AC), 0) << "no shift states";

    EXPECT_EQ(qmo_btowc('A'), u'A');
    // In UTF-8 a byte above 0x7F is only part of a character, so neither function has a
    // single-byte answer for 0xE9. In CP1252 such bytes do convert.
    EXPECT_EQ(qmo_btowc(0xE9), QMO_WEOF);
    EXPECT_EQ(qmo_btowc(EOF), QMO_WEOF);
    EXPECT_EQ(qmo_wctob(u'A'), 'A');
    EXPECT_EQ(qmo_wctob(0xE9), EOF);
}

TEST_F(Conv, RestartableDecodingAcrossCalls)
{
    // One state runs through the whole test, so the order of the calls matters: a call also shows
    // that the one before it left the state as it should be.
    qmo_mbstate_t st{};
    char16_t w = 0;
    // The value -2 means valid so far but incomplete. The byte is kept in the state, so the next
    // call passes only the bytes that follow.
    EXPECT_EQ(qmo_mbrtowc(&w, "\xC3", 1, &st), (size_t)-2);
    EXPECT_EQ(qmo_mbrtowc(&w, "\xA9", 1, &st), 1u);
    EXPECT_EQ(w, 0xE9);
    /* The euro sign a byte at a time. */
    EXPECT_EQ(qmo_mbrtowc(&w, "\xE2", 1, &st), (size_t)-2);
    EXPECT_EQ(qmo_mbrtowc(&w, "\x82", 1, &st), (size_t)-2);
    // The return counts the bytes taken in this call, 1, not the three of the character, and
    // "rest" is not consumed.
    EXPECT_EQ(qmo_mbrtowc(&w,
                          "\xAC"
                          "rest",
                          5, &st),
              1u);
    EXPECT_EQ(w, 0x20AC);
    errno = 0;
    EXPECT_EQ(qmo_mbrtowc(&w, "\xF0\x9F\x98\x80", 4, &st), (size_t)-1) << "one unit cannot hold it";
    EXPECT_EQ(errno, EILSEQ);
    // The full count of 4 shows that the failed call before it left nothing behind in the state;
    // measuring needs no unit to store the character in.
    EXPECT_EQ(qmo_mbrlen("\xF0\x9F\x98\x80", 4, &st), 4u);
    errno = 0;
    EXPECT_EQ(qmo_mbrtowc(&w, "\xE0\x80\x80", 3, &st), (size_t)-1);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(qmo_mbrtowc(&w, "\xE0", 1, &st), (size_t)-2);
    errno = 0;
    // After E0 only A0 to BF may follow, so the error comes with the second byte, without waiting
    // for a third.
    EXPECT_EQ(qmo_mbrtowc(&w, "\x80", 1, &st), (size_t)-1) << "E0 80 is no prefix";
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(qmo_mbrtowc(&w, "\xC3", 1, &st), (size_t)-2);
    errno = 0;
    EXPECT_EQ(qmo_mbrtowc(&w, "A", 1, &st), (size_t)-1) << "no continuation byte";
    // The failed call has dropped the pending C3. Were it still held, this NUL would be a bad
    // continuation byte and not the end of the text.
    EXPECT_EQ(qmo_mbrtowc(&w, "", 1, &st), 0u);
    EXPECT_EQ(qmo_mbrtowc(&w, "\xC3", 1, &st), (size_t)-2);
    // Without this reset the C3 from the line before would still be pending, and the A that
    // follows would fail as it did above.
    EXPECT_EQ(qmo_mbrtowc(nullptr, nullptr, 0, &st), 0u) << "a null text resets";
    EXPECT_EQ(qmo_mbrtowc(&w, "A", 1, &st), 1u);
    // No bytes to read is reported as an incomplete character, not as an error or the end of the
    // text.
    EXPECT_EQ(qmo_mbrtowc(&w, "A", 0, &st), (size_t)-2);

    /* The pair goes out over two calls of wcrtomb. */
    char b[8];
    // The high surrogate is held in the state and gives no bytes yet; the low one completes the
    // pair and gives all four at once.
    EXPECT_EQ(qmo_wcrtomb(b, 0xD83D, &st), 0u);
    EXPECT_EQ(qmo_wcrtomb(b, 0xDE00, &st), 4u);
    EXPECT_EQ(memcmp(b, "\xF0\x9F\x98\x80", 4), 0);
    EXPECT_EQ(qmo_wcrtomb(b, 0xD83D, &st), 0u);
    errno = 0;
    EXPECT_EQ(qmo_wcrtomb(b, u'a', &st), (size_t)-1) << "a high surrogate needs its low half";
    EXPECT_EQ(errno, EILSEQ);
    // The failure above has dropped the held high surrogate. If it were still there, this low one
    // would complete a pair and succeed.
    EXPECT_EQ(qmo_wcrtomb(b, 0xDC00, &st), (size_t)-1);
    EXPECT_EQ(qmo_wcrtomb(b, 0xE9, nullptr), 2u);
}

TEST_F(Conv, RestartableStringConversions)
{
    const char *text = "a\xF0\x9F\x98\x80"
                       "b";
    const char *src = text;
    char16_t w[8];
    qmo_mbstate_t st{};
    EXPECT_EQ(qmo_mbsrtowcs(nullptr, &src, 0, &st), 4u);
    EXPECT_EQ(src, text) << "counting leaves the source";
    // Two units hold the a but not the pair after it. The return is the 1 unit stored, and the
    // source pointer moves to the first character not converted, so that the next call can go on
    // from there.
    EXPECT_EQ(qmo_mbsrtowcs(w, &src, 2, &st), 1u) << "a pair is never split";
    EXPECT_EQ(src, text + 1);
    // The call resumes behind the unit already stored, with the room reduced to match. It returns
    // 3 without the NUL, and the source pointer becomes null because the end of the text was
    // reached.
    EXPECT_EQ(qmo_mbsrtowcs(w + 1, &src, 7, &st), 3u);
    EXPECT_EQ(src, nullptr);
    EXPECT_EQ(std::u16string(w), u"a\xd83d\xde00"
                                 u"b");
    const char *bad = "ab\xFF";
    src = bad;
    errno = 0;
    EXPECT_EQ(qmo_mbsrtowcs(w, &src, 8, &st), (size_t)-1);
    EXPECT_EQ(errno, EILSEQ);
    // On a fault the source pointer stays at the offending byte, so a caller can tell where the
    // text broke.
    EXPECT_EQ(src, bad + 2);

    const char16_t *wtext = u"a\xd83d\xde00";
    const char16_t *wsrc = wtext;
    char b[8];
    EXPECT_EQ(qmo_wcsrtombs(nullptr, &wsrc, 0, &st), 5u);
    // After the a only two bytes are left, too few for the four-byte character, so the pointer
    // stops before the pair and not inside it.
    EXPECT_EQ(qmo_wcsrtombs(b, &wsrc, 3, &st), 1u) << "the four bytes do not fit";
    EXPECT_EQ(wsrc, wtext + 1);
    EXPECT_EQ(qmo_wcsrtombs(b + 1, &wsrc, 7, &st), 4u);
    EXPECT_EQ(wsrc, nullptr);
    EXPECT_STREQ(b, "a\xF0\x9F\x98\x80");
    const char16_t *lone = u"x\xdc00";
    wsrc = lone;
    EXPECT_EQ(qmo_wcsrtombs(b, &wsrc, 8, &st), (size_t)-1);
    // As in the other direction, the pointer is left at the unit that failed.
    EXPECT_EQ(wsrc, lone + 1);
}

/* ---- legacy code sets, from locales generated for the test ---- */

TEST(ConvLegacy, ShiftJisThroughTheRuntimeConverters)
{
    GeneratedLocale loc("ja_JP", "SHIFT_JIS", "ja_JP.SJIS");
    if (loc.name().empty())
        GTEST_SKIP() << "localedef or the ja_JP sources are not installed";
    ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
    ASSERT_TRUE(loc.select());
    // This confirms that the code set really changed. In UTF-8 the byte values below would mean
    // something else.
    EXPECT_FALSE(platCodeSetCurrent()->utf8);

    ToWide hira = toWide("\x82\xA0", 4);
    EXPECT_EQ(hira.status, E_OK);
    EXPECT_EQ(hira.text, u"\u3042");
    ToWide tiny = toWide("\x82\xA0", 1);
    EXPECT_EQ(tiny.status, E_BUFFER_OVERFLOW);
    EXPECT_EQ(tiny.text, u"");

    /* Japanese text, 0x5C as a trail byte (U+8868) and ASCII between. */
    const std::string utf8 = "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E a \xE8\xA1\xA8\xE3\x82\xBD\xEF\xBD\xB6 b";
    std::string sjis, ref;
    ASSERT_TRUE(iconvAll("SHIFT_JIS", "UTF-8", utf8, &sjis));
    ASSERT_TRUE(iconvAll("UTF-16LE", "SHIFT_JIS", sjis, &ref));
    ToWide w = toWide(sjis, 64);
    EXPECT_EQ(w.status, E_OK);
    EXPECT_EQ(bytesOf(w.text), ref);
    ToBytes back = toBytes(w.text, 64);
    EXPECT_EQ(back.status, E_OK);
    EXPECT_EQ(back.text, sjis);
    // The function counts UTF-16 units, so the number must equal the units in iconv's output, not
    // the bytes of the source.
    EXPECT_EQ(qmo_mbstowcs(nullptr, sjis.c_str(), 0), unitsOf(ref).size());
    EXPECT_EQ(toWide("a\x82", 8).status, E_INVALID_CHAR_SEQUENCE) << "a lead byte at the end";

    char16_t c = 0;
    // The second byte, 5C, is a backslash when it stands alone. A function that looks at single
    // bytes would split this character, which is why it returns in the checks below.
    EXPECT_EQ(qmo_mbtowc(&c, "\x95\x5C", 2), 2);
    EXPECT_EQ(c, 0x8868);
    qmo_mbstate_t st{};
    EXPECT_EQ(qmo_mbrtowc(&c, "\x82", 1, &st), (size_t)-2);
    EXPECT_EQ(qmo_mbrtowc(&c, "\xA0", 1, &st), 1u);
    EXPECT_EQ(c, 0x3042);
    char b[8] = {};
    EXPECT_EQ(qmo_wctomb(b, 0x3042), 2);
    EXPECT_EQ(memcmp(b, "\x82\xA0", 2), 0);

    /* The string functions see double-byte characters. */
    EXPECT_EQ(qmo_mbclen("\x95\x5C"), 2u);
    // The second argument is the kind of the byte before. The byte 5C is a trail byte only because
    // a lead byte came first.
    EXPECT_EQ(qmo_mbbtype(0x95, QMO_MBC_SINGLE), QMO_MBC_LEAD);
    EXPECT_EQ(qmo_mbbtype(0x5C, QMO_MBC_LEAD), QMO_MBC_TRAIL);
    EXPECT_EQ(qmo_mbbtype(0xB6, QMO_MBC_SINGLE), QMO_MBC_SINGLE) << "half-width katakana";
    EXPECT_EQ(qmo_mbschr("a\x95\x5C", '\\'), nullptr) << "the trail byte is no backslash";
    char buf[8];
    memset(buf, 'Z', sizeof buf);
    // The count is in bytes: two take the a and half of the next character. The half is replaced
    // by a NUL, and the third byte of the buffer stays untouched.
    qmo_mbsnbcpy(buf, "a\x95\x5C", 2);
    EXPECT_EQ(memcmp(buf, "a\0Z", 3), 0);
    char up[] = "a\x82\x61z"; /* a, fullwidth B (trail byte 'a'), z */
    EXPECT_STREQ(qmo_strupr(up), "A\x82\x61Z") << "the trail byte stays";
    // Five bytes hold two double-byte characters and the x, so the length is 3 characters.
    EXPECT_EQ(qmo_mbslen("\x82\xA0\x82\xA2x"), 3u);
    qmoRtlCoreCleanup();
}

TEST(ConvLegacy, SingleByteCodePageAndTheByteFormOfTheEscape)
{
    GeneratedLocale loc("de_DE", "CP1252", "de_DE.CP1252");
    if (loc.name().empty())
        GTEST_SKIP() << "localedef or the de_DE sources are not installed";
    ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
    ASSERT_TRUE(loc.select());

    // Outside an escape the code page applies: 85 is the ellipsis U+2026 and 80 the euro sign
    // U+20AC, while E9 keeps its value. Each character is one byte and one unit.
    EXPECT_EQ(toWide("\x85\x80\xE9", 8).text, u"\u2026\u20ac\u00e9");
    EXPECT_EQ(toBytes(u"\u2026\u20ac\u00e9", 8).text, "\x85\x80\xE9");
    /* Inside an escape a byte stands for itself, and a unit for its low byte. */
    EXPECT_EQ(toWide("\x01\x85\x02", 8).text, u"\x01\x85\x02");
    EXPECT_EQ(toBytes(u"\x01\x85\x02", 8).text, "\x01\x85\x02");
    // CP1252 has no such character. The result is a fault with the text before it kept, not a
    // substitute character.
    ToBytes lacks = toBytes(u"a\u65e5", 8);
    EXPECT_EQ(lacks.status, E_INVALID_CHAR_SEQUENCE);
    EXPECT_EQ(lacks.text, "a");
    errno = 0;
    EXPECT_EQ(qmo_wcstombs(nullptr, u"\u65e5", 0), (size_t)-1);
    EXPECT_EQ(errno, EILSEQ);

    // Here a high byte is a whole character, so both functions answer where they gave QMO_WEOF and
    // EOF in UTF-8.
    EXPECT_EQ(qmo_btowc(0x80), 0x20AC);
    EXPECT_EQ(qmo_wctob(0x20AC), 0x80);
    EXPECT_EQ(qmo_mblen("\xE9", 1), 1);
    EXPECT_TRUE(qmo_iswalpha(0x00E9));
    char text[] = "\xE9t\xE9";
    // The letters E9 and C9 are a case pair only in this code page; as UTF-8 these bytes would not
    // even be valid text.
    EXPECT_STREQ(qmo_strupr(text), "\xC9T\xC9");
    EXPECT_EQ(qmo_mbsicmp("\xC9t\xE9", "\xE9T\xC9"), 0);
    qmoRtlCoreCleanup();
}

TEST(ConvLegacy, TheEnvironmentsLocaleGivesTheCodeSetAndTheHostsStays)
{
    GeneratedLocale loc("de_DE", "CP1252", "de_DE.CP1252");
    if (loc.name().empty())
        GTEST_SKIP() << "localedef or the de_DE sources are not installed";
    ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
    // Both values are copied into strings, because later calls of setlocale and setenv may
    // overwrite or release what the returned pointers refer to.
    std::string host = setlocale(LC_ALL, nullptr);
    const char *old = getenv("LC_ALL");
    std::string saved = old ? old : "";
    setenv("LC_ALL", loc.name().c_str(), 1);
    // With true, the code set follows LC_ALL from the environment, which is why it must be set
    // before this call.
    ASSERT_TRUE(loc.select(true));
    EXPECT_FALSE(platCodeSetCurrent()->utf8);
    EXPECT_STREQ(platCodeSetCurrent()->name, "CP1252");
    char16_t w = 0;
    EXPECT_EQ(qmo_mbtowc(&w, "\x80", 1), 1);
    EXPECT_EQ(w, 0x20AC);
    // A null locale only asks for the current setting, so the check itself changes nothing.
    EXPECT_EQ(setlocale(LC_ALL, nullptr), host) << "the host's locale is left alone";

    // The same call after LC_ALL has changed must give a new code set. The C locale is plain
    // ASCII, and the three-byte euro sign below proves that it is then read as UTF-8.
    setenv("LC_ALL", "C", 1);
    ASSERT_TRUE(loc.select(true));
    EXPECT_TRUE(platCodeSetCurrent()->utf8) << "an ASCII code set counts as UTF-8";
    EXPECT_EQ(qmo_mbtowc(&w, "\xE2\x82\xAC", 3), 3);
    EXPECT_EQ(w, 0x20AC);
    // Only whether old is null matters here, and the value comes from the copy. A variable that
    // was not set is removed again, since an empty one would not be the same environment for later
    // tests.
    if (old)
        setenv("LC_ALL", saved.c_str(), 1);
    else
        unsetenv("LC_ALL");
    qmoRtlCoreCleanup();
}

} // namespace
