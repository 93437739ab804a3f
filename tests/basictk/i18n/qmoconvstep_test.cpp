/*
** The conversion steps and the character codecs: the cut of a full target
** on character boundaries (ICU's offsets, a pair across the 512-unit piece
** and scratch boundaries), the uniCharMap steps over an injected table, and
** the wide form while the OS code page is UTF-8.
*/
#include "basictk/i18n/qmoconvstep.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "basictk/i18n/qmoi18nstate.h"
#include "basictk/rtlcore/qmomem.h"

namespace {

enum { UTF8 = 1, ISO_8859_1 = 11, SJIS = 47, ISO_2022_JP = 60 };

/* ---- codecs ---- */

TEST(QmoCodec, CharacterCodecs)
{
    unsigned cp = 0;
    char16_t u[2] = {};
    char b[4] = {};
    EXPECT_EQ(qmoCodecUtf8ToCode("\xC3\xA9", 2, &cp), 2);
    EXPECT_EQ(cp, 0xE9u);
    EXPECT_EQ(qmoCodecUtf8ToCode("\xF4\x8F\xBF\xBF", 4, &cp), 4);
    EXPECT_EQ(cp, 0x10FFFFu);
    EXPECT_EQ(qmoCodecUtf8ToCode("\xF0\x9F\x98\x80", 3, &cp), -EILSEQ); // cut by the bound
    EXPECT_EQ(qmoCodecUtf8ToCode("\xED\xA0\x80", 3, &cp), -EILSEQ);     // a surrogate
    EXPECT_EQ(qmoCodecUtf8ToCode("\xC0\x80", 2, &cp), -EILSEQ);         // overlong
    EXPECT_EQ(qmoCodecUtf8ToUtf16("\xF0\x9F\x98\x80", 4, u, 1), -E2BIG);
    EXPECT_EQ(qmoCodecUtf8ToUtf16("\xF0\x9F\x98\x80", 4, u, 2), 4);
    EXPECT_EQ(u[0], 0xD83D);
    EXPECT_EQ(u[1], 0xDE00);
    EXPECT_EQ(qmoCodecUtf8zToUtf16("\xE2\x82", u, 2), -EILSEQ); // the NUL inside
    EXPECT_EQ(qmoCodecUtf8zToCode("\xE2\x82\xAC", &cp), 3);
    EXPECT_EQ(cp, 0x20ACu);
    EXPECT_EQ(qmoCodecCodeToUtf8(0x20AC, b, 2), -E2BIG);
    EXPECT_EQ(qmoCodecCodeToUtf8(0x20AC, b, 3), 3);
    EXPECT_EQ(std::string(b, 3), "\xE2\x82\xAC");
    EXPECT_EQ(qmoCodecCodeToUtf8(0xDC00, b, 4), -EILSEQ);
    EXPECT_EQ(qmoCodecCodeToUtf8(0x110000, b, 4), -EILSEQ);
    const char16_t pair[] = {0xD83D, 0xDE00}, low[] = {0xDC00, 0x41}, high[] = {0xD800, 0x41};
    EXPECT_EQ(qmoCodecUtf16ToUtf8(pair, 2, b, 4), 4);
    EXPECT_EQ(std::string(b, 4), "\xF0\x9F\x98\x80");
    EXPECT_EQ(qmoCodecUtf16ToUtf8(pair, 1, b, 4), -EILSEQ);
    EXPECT_EQ(qmoCodecUtf16ToUtf8(low, 2, b, 4), -EILSEQ);
    EXPECT_EQ(qmoCodecUtf16ToUtf8(high, 2, b, 4), -EILSEQ);
    EXPECT_EQ(qmoCodecCodeToUtf16(0x1F600, u, 1), -E2BIG);
    EXPECT_EQ(qmoCodecCodeToUtf16(0xD800, u, 2), -EILSEQ);
    EXPECT_EQ(qmoCodecCodeToUtf16(0x4E00, u, 1), 1);
}

/* ---- converter steps ---- */

TEST(QmoConvStep, FromUnicodeTakesBackTheCutCharacter)
{
    // Two CJK characters are two bytes each in SJIS. With room for three
    // bytes ICU writes one byte of the second; with four it fills the target
    // exactly and the NUL would not fit. Either way the second goes.
    const char16_t src[] = u"\u4E9C\u4E00";
    for (int room : {3, 4}) {
        qmoStepFromU<char16_t> step(SJIS, 0, nullptr);
        ASSERT_TRUE(step.Open());
        char out[8] = {};
        char *o = out;
        const char16_t *s = src;
        step.Convert(&o, out + room, &s, src + 2);
        EXPECT_EQ(step.status, U_BUFFER_OVERFLOW_ERROR) << room;
        EXPECT_EQ(step.Result(), E_BUFFER_OVERFLOW);
        EXPECT_EQ(std::string(out, o - out), "\x88\x9F") << room;
        step.Close();
    }
}

TEST(QmoConvStep, FromUnicodePairAcrossThePieceBoundary)
{
    // 511 ASCII units, then a pair whose high half ends the first 512-unit
    // piece: its bytes come out of the second piece with offset -1.
    std::u16string src(511, u'a');
    src += u"\U0001F600b";
    std::string all(511, 'a');
    all += "\xF0\x9F\x98\x80"
           "b";
    struct Case {
        size_t room;
        size_t kept;
    } cases[] = {{511 + 4, 511}, {511 + 5, 515}, {511 + 6, 516}};
    for (const Case &c : cases) {
        qmoStepFromU<char16_t> step(UTF8, 0, nullptr);
        ASSERT_TRUE(step.Open());
        std::vector<char> out(c.room);
        char *o = out.data();
        const char16_t *s = src.data();
        step.Convert(&o, out.data() + c.room, &s, src.data() + src.size());
        EXPECT_EQ(std::string(out.data(), o - out.data()), all.substr(0, c.kept)) << c.room;
        EXPECT_EQ(step.Result(), c.kept == all.size() ? E_OK : E_BUFFER_OVERFLOW) << c.room;
    }
    // The same through UTF-32 and UTF-8 sources, whose scratch never splits a pair.
    std::vector<unsigned> src32(511, 'a');
    src32.push_back(0x1F600);
    src32.push_back('b');
    qmoStepFromU<unsigned> s32(UTF8, 0, nullptr);
    ASSERT_TRUE(s32.Open());
    std::vector<char> out(516);
    char *o = out.data();
    const unsigned *p32 = src32.data();
    s32.Convert(&o, out.data() + 515, &p32, src32.data() + src32.size());
    EXPECT_EQ(std::string(out.data(), o - out.data()), all.substr(0, 511));
    EXPECT_EQ(s32.Result(), E_BUFFER_OVERFLOW);
}

TEST(QmoConvStep, FromUnicodeAPieceOfEscapes)
{
    // Nine bytes for every unit of a 512-unit piece: the offsets still
    // cover the piece, and a roomy target is never taken for a full one.
    std::u16string src(1100, u'\u4E00');
    qmoStepFromU<char16_t> step(ISO_8859_1, -1, nullptr);
    ASSERT_TRUE(step.Open());
    std::vector<char> out(1100 * 9 + 1);
    char *o = out.data();
    const char16_t *s = src.data();
    step.Convert(&o, out.data() + out.size(), &s, src.data() + src.size());
    EXPECT_EQ(step.Result(), E_OK);
    EXPECT_EQ(o - out.data(), 1100 * 9);
    EXPECT_EQ(std::string(out.data(), 9), "=%%%IF-%=");
    // One byte short of the NUL's room: the last escape goes whole.
    qmoStepFromU<char16_t> tight(ISO_8859_1, -1, nullptr);
    ASSERT_TRUE(tight.Open());
    o = out.data();
    s = src.data();
    tight.Convert(&o, out.data() + 1100 * 9, &s, src.data() + src.size());
    EXPECT_EQ(tight.Result(), E_BUFFER_OVERFLOW);
    EXPECT_EQ(o - out.data(), 1099 * 9);
}

TEST(QmoConvStep, FromUnicodeInvalidSourceKeepsTheTextBefore)
{
    const char src[] = "ab\xC3\xA9\xFF"
                       "cd";
    qmoStepFromU<char> step(ISO_8859_1, 0, nullptr);
    ASSERT_TRUE(step.Open());
    char out[16];
    char *o = out;
    const char *s = src;
    step.Convert(&o, out + sizeof out, &s, src + strlen(src));
    EXPECT_EQ(std::string(out, o - out), "ab\xE9");
    EXPECT_EQ(step.Result(), E_INVALID_CHAR_SEQUENCE);
    size_t n = 0;
    qmoStepFromU<char> counter(ISO_8859_1, 0, nullptr);
    ASSERT_TRUE(counter.Open());
    counter.Count(src, src + strlen(src), &n);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(counter.Result(), E_INVALID_CHAR_SEQUENCE);
}

TEST(QmoConvStep, ToUtf8HighSurrogateAtTheScratchBoundary)
{
    // ICU's 512-unit scratch ends with the high half of U+1F600; the step
    // holds it back and joins it to the low half of the next round.
    std::string src(511, 'a');
    src += "\xF0\x9F\x98\x80z";
    std::string want = src;

    qmoStepToU<char> step(UTF8);
    ASSERT_TRUE(step.Open());
    std::vector<char> out(600);
    char *o = out.data();
    const char *s = src.data();
    step.Convert(&o, out.data() + out.size(), &s, src.data() + src.size());
    EXPECT_EQ(step.Result(), E_OK);
    EXPECT_EQ(std::string(out.data(), o - out.data()), want);

    size_t n = 0;
    step.Count(src.data(), src.data() + src.size(), &n);
    EXPECT_EQ(n, want.size());

    qmoChrXBuf<char> buf;
    buf.Init();
    char *g = buf.inlineChunk;
    const char *ge = buf.inlineChunk + buf.INLINE_UNITS;
    s = src.data();
    step.ConvertGrow(&buf, &g, &ge, &s, src.data() + src.size());
    bool failed;
    int len;
    char *joined = buf.Finish(&len, g, const_cast<char *>(ge), &failed);
    buf.Release();
    EXPECT_FALSE(failed);
    EXPECT_EQ(std::string(joined, len), want);
    qmoStrFree(joined);

    qmoStepToU<unsigned> s32(UTF8);
    ASSERT_TRUE(s32.Open());
    std::vector<unsigned> out32(600);
    unsigned *o32 = out32.data();
    s = src.data();
    s32.Convert(&o32, out32.data() + out32.size(), &s, src.data() + src.size());
    ASSERT_EQ(o32 - out32.data(), 513);
    EXPECT_EQ(out32[511], 0x1F600u);
}

TEST(QmoConvStep, ToUtf16TakesBackAWholePair)
{
    const char src[] = "a\xF0\x9F\x98\x80";
    for (int room : {2, 3}) {
        qmoStepToU<char16_t> step(UTF8);
        ASSERT_TRUE(step.Open());
        char16_t out[4];
        char16_t *o = out;
        const char *s = src;
        step.Convert(&o, out + room, &s, src + 5);
        EXPECT_EQ(o - out, 1) << room;
        EXPECT_EQ(out[0], u'a');
        EXPECT_EQ(step.Result(), E_BUFFER_OVERFLOW);
    }
}

TEST(QmoConvStep, EuroWriterNeedsOneUnitToSpare)
{
    qmoStepToU<char> step(ISO_8859_1);
    char out[4];
    char *o = out;
    step.WriteEuro(&o, out + 3);
    EXPECT_EQ(o, out);
    EXPECT_EQ(step.Result(), E_BUFFER_OVERFLOW);
    qmoStepToU<char> ok(ISO_8859_1);
    ok.WriteEuro(&o, out + 4);
    EXPECT_EQ(std::string(out, o - out), "\xE2\x82\xAC");
    EXPECT_EQ(ok.Result(), E_OK);
}

TEST(QmoConvStep, TranscodePairStatefulAndOpenFailure)
{
    qmoStepTranscode jis(ISO_2022_JP, SJIS, 0, nullptr);
    EXPECT_TRUE(jis.Stateful());
    qmoStepTranscode plain(UTF8, SJIS, 0, nullptr);
    EXPECT_FALSE(plain.Stateful());
    ASSERT_TRUE(plain.Open());
    const char src[] = "\x88\x9F"
                       "x";
    char out[8];
    char *o = out;
    const char *s = src;
    plain.Convert(&o, out + sizeof out, &s, src + 3);
    EXPECT_EQ(std::string(out, o - out), "\xE4\xBA\x9C"
                                         "x");
    EXPECT_EQ(plain.Result(), E_OK);

    qmoStepTranscode none(UTF8, 7, 0, nullptr); // a row without a converter
    EXPECT_FALSE(none.Open());
    EXPECT_NE(none.Result(), E_OK);
}

/* ---- table steps ---- */

/* A small uniCharMap: three legacy wide units and an entry whose code
** point is a surrogate; the OS code page is not UTF-8. */
class QmoTableStep : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = qmoI18n();
        entries = {{0x8140, 0x3000}, {0x82A0, 0x3042}, {0x889F, 0x4E9C}, {0x9999, 0xD800}};
        byWide = entries;
        byCode = entries;
        qsort(byWide.data(), byWide.size(), sizeof(UniMapEntry), qmoUniMapCompareWide);
        qsort(byCode.data(), byCode.size(), sizeof(UniMapEntry), qmoUniMapCompareCode);
        qmoI18n().uniCharMap = {byWide.data(), byCode.data(), (int32_t)entries.size()};
        qmoI18n().osIsUtf8 = 0;
    }
    void TearDown() override { qmoI18n() = saved; }

    qmoI18nState saved;
    std::vector<UniMapEntry> entries, byWide, byCode;
};

template <class U>
std::u16string toWide(const U *src, size_t n, char16_t substitute, QmoErrorT *rc, int *flag, int room = 64)
{
    qmoStepToWide<U> step(substitute, flag);
    std::vector<char16_t> out((size_t)room);
    char16_t *o = out.data();
    const U *s = src;
    step.Convert(&o, out.data() + room, &s, src + n);
    *rc = step.Result();
    return std::u16string(out.data(), o);
}

template <class U> std::basic_string<U> fromWide(const char16_t *src, size_t n, QmoErrorT *rc, int room = 16)
{
    qmoStepFromWide<U> step;
    std::vector<U> out((size_t)room);
    U *o = out.data();
    const char16_t *s = src;
    step.Convert(&o, out.data() + room, &s, src + n);
    *rc = step.Result();
    return std::basic_string<U>(out.data(), o);
}

TEST_F(QmoTableStep, TowardsWide)
{
    QmoErrorT rc;
    int flag = 7;
    const char16_t text[] = u"a\u3042\u4E9C";
    EXPECT_EQ(toWide(text, 3, 0, &rc, &flag), std::u16string(u"a\x82A0\x889F"));
    EXPECT_EQ(rc, E_OK);
    EXPECT_EQ(flag, 0);

    const char16_t loneHigh[] = {u'a', 0x3042, 0xD83D};
    EXPECT_EQ(toWide(loneHigh, 3, 0, &rc, &flag), std::u16string(u"a\x82A0"));
    EXPECT_EQ(rc, E_INVALID_CHAR_SEQUENCE);

    const char16_t unknown[] = u"x\u4E00y";
    EXPECT_EQ(toWide(unknown, 3, 0, &rc, &flag), u"x");
    EXPECT_EQ(rc, E_INVALID_CHAR_SEQUENCE);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(toWide(unknown, 3, u'?', &rc, &flag), u"x?y");
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(toWide(unknown, 3, 0xFFFF, &rc, &flag), u"x=%%%IF-%=y");
    EXPECT_EQ(rc, E_OK);
    // The escape needs its nine units and one to spare.
    EXPECT_EQ(toWide(unknown + 1, 1, 0xFFFF, &rc, &flag, 9), u"");
    EXPECT_EQ(rc, E_BUFFER_OVERFLOW);
    EXPECT_EQ(toWide(unknown + 1, 1, 0xFFFF, &rc, &flag, 10), u"=%%%IF-%=");
    EXPECT_EQ(rc, E_OK);

    const unsigned emoji[] = {0x1F600}, tooBig[] = {0x110000}, surrogate[] = {0xDC00};
    EXPECT_EQ(toWide(emoji, 1, 0xFFFF, &rc, &flag).size(), 12u);
    EXPECT_EQ(toWide(tooBig, 1, 0xFFFF, &rc, &flag), u"");
    EXPECT_EQ(rc, E_INVALID_CHAR_SEQUENCE);
    EXPECT_EQ(toWide(surrogate, 1, u'?', &rc, &flag), u"");
    EXPECT_EQ(rc, E_INVALID_CHAR_SEQUENCE);

    const char utf8[] = "\xE3\x81\x82\xE4\xBA\x9C!";
    EXPECT_EQ(toWide(utf8, 7, 0, &rc, &flag), std::u16string(u"\x82A0\x889F!"));
    // Fixed mode keeps one unit free: the character that fills the target goes.
    EXPECT_EQ(toWide(utf8, 7, 0, &rc, &flag, 2), std::u16string(u"\x82A0"));
    EXPECT_EQ(rc, E_BUFFER_OVERFLOW);

    size_t n = 0;
    qmoStepToWide<char16_t> counter(0xFFFF, nullptr);
    counter.Count(unknown, unknown + 3, &n);
    EXPECT_EQ(n, 11u);
}

TEST_F(QmoTableStep, TowardsUnicode)
{
    QmoErrorT rc;
    const char16_t wide[] = {u'a', 0x82A0, 0x889F};
    EXPECT_EQ(fromWide<char>(wide, 3, &rc), "a\xE3\x81\x82\xE4\xBA\x9C");
    EXPECT_EQ(rc, E_OK);

    std::basic_string<unsigned> u32 = fromWide<unsigned>(wide, 3, &rc, 4);
    ASSERT_EQ(u32.size(), 3u);
    EXPECT_EQ(u32[2], 0x4E9Cu);

    for (char16_t bad : {(char16_t)0x8888, (char16_t)0x9999}) {
        const char16_t src[] = {u'x', bad};
        EXPECT_EQ(fromWide<char16_t>(src, 2, &rc, 4).size(), 1u);
        EXPECT_EQ(rc, E_INVALID_CHAR_SEQUENCE) << std::hex << (unsigned)bad;
    }
}

TEST_F(QmoTableStep, WideIsUtf16WhileTheOsCodePageIsUtf8)
{
    qmoI18n().osIsUtf8 = 1;
    QmoErrorT rc;
    int flag;
    const char utf8[] = "\xC3\xA9\xF0\x9F\x98\x80";
    EXPECT_EQ(toWide(utf8, 6, 0, &rc, &flag), std::u16string(u"\u00E9\U0001F600"));
    EXPECT_EQ(rc, E_OK);

    const char16_t wide[] = u"\u00E9\U0001F600";
    EXPECT_EQ(fromWide<char>(wide, 3, &rc), utf8);
    const char16_t lone[] = {0xDC00};
    fromWide<char>(lone, 1, &rc);
    EXPECT_EQ(rc, E_INVALID_CHAR_SEQUENCE);
}

} // namespace
