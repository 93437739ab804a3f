/*
** The transcoding scanner through its instances: entry checks, direct
** copies, in-band escapes, substitution escapes, euro bytes, stateful
** encodings, the three modes against each other, and random text against
** plain ICU conversion.
*/
#include "basictk/i18n/qmoscan.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/uset.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "basictk/i18n/qmoi18nstate.h"
#include "basictk/i18n/qmoutf.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/qmortlcore.h"

namespace {

enum {
    UTF8 = 1,
    ISO_8859_1 = 11,
    CP1252 = 37,
    GB2312 = 45,
    BIG5 = 46,
    SJIS = 47,
    EUC_KR = 48,
    EUC_JP = 49,
    GBK = 51,
    ISO_2022_JP = 60,
};

typedef std::basic_string<unsigned> u32string;

std::u16string u16(const char16_t *s, int n) { return std::u16string(s, (size_t)n); }

/* Bytes to UTF-16 in a single-byte encoding with its two euro bytes. */
QmoErrorT latinToU16(const std::string &src, std::u16string *out, int dstSize = 256, EncodingT enc = ISO_8859_1)
{
    // dstSize counts the terminator: a size of 8 leaves room for seven units. Small sizes are how
    // callers force an overflow, and len is used after a failure too, because the scanner reports
    // how much it wrote.
    std::vector<char16_t> buf((size_t)dstSize);
    int len = -1;
    // Both 0x80 and 0xA4 are given as euro bytes, whatever enc is, so either of them outside an
    // escape is read as U+20AC.
    QmoErrorT rc = qmoScanBytesToUtf16(buf.data(), dstSize, &len, src.c_str(), (int)src.size(), enc, 0x80, 0xA4);
    *out = u16(buf.data(), len);
    EXPECT_EQ(buf[(size_t)len], 0) << "the output ends with a NUL";
    return rc;
}

std::u16string icuToU16(EncodingT enc, const std::string &bytes)
{
    // ICU functions return at once when the status already holds a failure, so the single check at
    // the end covers ucnv_open as well as the conversion.
    UErrorCode st = U_ZERO_ERROR;
    UConverter *c = ucnv_open(qmoEncodingConverterName(enc), &st);
    std::vector<UChar> out(bytes.size() * 2 + 4);
    int32_t n = ucnv_toUChars(c, out.data(), (int32_t)out.size(), bytes.data(), (int32_t)bytes.size(), &st);
    ucnv_close(c);
    EXPECT_TRUE(U_SUCCESS(st)) << u_errorName(st);
    return std::u16string(out.data(), (size_t)n);
}

std::string icuFromU16(EncodingT enc, const std::u16string &text)
{
    UErrorCode st = U_ZERO_ERROR;
    UConverter *c = ucnv_open(qmoEncodingConverterName(enc), &st);
    // A character in ISO-2022-JP can cost a three-byte shift sequence besides its two bytes, and a
    // shift back to ASCII may follow the last one; eight bytes a unit and 16 spare cover that. ICU
    // by default replaces what an encoding lacks without an error, so texts passed here should be
    // ones it can hold.
    std::vector<char> out(text.size() * 8 + 16);
    int32_t n = ucnv_fromUChars(c, out.data(), (int32_t)out.size(), text.data(), (int32_t)text.size(), &st);
    ucnv_close(c);
    EXPECT_TRUE(U_SUCCESS(st)) << u_errorName(st);
    return std::string(out.data(), (size_t)n);
}

/* ---- entry checks and direct copies ---- */

TEST(QmoScan, AbcIntoFourAndThreeUnits)
{
    struct Row {
        const char *what;
        std::function<QmoErrorT(int, std::string *, int *)> run;
    };
    const Row rows[] = {
        {"utf16->sjis",
         [](int n, std::string *out, int *len) {
             char b[8];
             QmoErrorT rc = qmoScanUtf16ToBytes(b, n, len, SJIS, u"abc", -1, 0, nullptr);
             *out = std::string(b, *len);
             return rc;
         }},
        {"latin1->utf8",
         [](int n, std::string *out, int *len) {
             char b[8];
             QmoErrorT rc = qmoScanBytesToUtf8(b, n, len, "abc", -1, ISO_8859_1, 0x80, 0xA4);
             *out = std::string(b, *len);
             return rc;
         }},
        {"sjis->utf8 pair",
         [](int n, std::string *out, int *len) {
             char b[8];
             QmoErrorT rc = qmoScanBytesToBytes(b, n, len, UTF8, "abc", 3, SJIS, 0, nullptr);
             *out = std::string(b, *len);
             return rc;
         }},
        {"utf8->wide",
         [](int n, std::string *out, int *len) {
             char16_t b[8];
             QmoErrorT rc = qmoScanUtf8ToWide(b, n, len, "abc", -1, 0, nullptr);
             out->assign(b, b + *len);
             return rc;
         }},
        {"utf8 copy",
         [](int n, std::string *out, int *len) {
             char b[8];
             QmoErrorT rc = qmoScanUtf8Copy(b, n, len, "abc", -1);
             *out = std::string(b, *len);
             return rc;
         }},
    };
    // "abc" needs four units with its NUL. Size 3 keeps "ab", and size 1 has room for the NUL
    // alone, so the length is 0; both are reported as overflows.
    for (const Row &r : rows) {
        std::string out;
        int len = -1;
        EXPECT_EQ(r.run(4, &out, &len), E_OK) << r.what;
        EXPECT_EQ(out, "abc") << r.what;
        EXPECT_EQ(r.run(3, &out, &len), E_BUFFER_OVERFLOW) << r.what;
        EXPECT_EQ(out, "ab") << r.what;
        EXPECT_EQ(len, 2) << r.what;
        EXPECT_EQ(r.run(1, &out, &len), E_BUFFER_OVERFLOW) << r.what;
        EXPECT_EQ(len, 0) << r.what;
    }
}

TEST(QmoScan, EntryChecks)
{
    char16_t buf[4] = {u'x', u'x', u'x', u'x'};
    int len = -1;
    // A buffer of size 0 is refused when there is text to write and accepted when the source is
    // empty. In both cases the x put there beforehand shows that nothing was written, not even a
    // NUL.
    EXPECT_EQ(qmoScanBytesToUtf16(buf, 0, &len, "abc", -1, ISO_8859_1, 0x80, 0xA4), E_INVALID_ARG);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(buf[0], u'x');
    EXPECT_EQ(qmoScanBytesToUtf16(buf, 0, &len, "", -1, ISO_8859_1, 0x80, 0xA4), E_OK);
    EXPECT_EQ(buf[0], u'x');
    EXPECT_EQ(qmoScanBytesToUtf16(buf, 4, &len, nullptr, 5, ISO_8859_1, 0x80, 0xA4), E_OK);
    EXPECT_EQ(buf[0], 0);
    // srcLen shorter than the text, and the length only.
    EXPECT_EQ(qmoScanBytesToUtf16(nullptr, 0, &len, "abcdef", 2, ISO_8859_1, 0x80, 0xA4), E_OK);
    EXPECT_EQ(len, 2);
    // A row without a converter cannot be opened.
    EXPECT_NE(qmoScanBytesToUtf16(buf, 4, &len, "abc", -1, 7, 0, 0), E_OK);
    // Opening fails, yet the buffer still holds an empty string and len is 0, so callers can read
    // both after this error.
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(len, 0);

    // A non-null start value, so that the null written for a null source can be seen. An empty
    // source differs: it gives an allocated empty string.
    char16_t *res = (char16_t *)1;
    EXPECT_EQ(qmoScanBytesToUtf16Alloc(&res, &len, nullptr, -1, ISO_8859_1, 0x80, 0xA4), E_OK);
    EXPECT_EQ(res, nullptr);
    EXPECT_EQ(qmoScanBytesToUtf16Alloc(&res, &len, "", -1, ISO_8859_1, 0x80, 0xA4), E_OK);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res[0], 0);
    qmoStrFree(res);
    // The allocating form hands out an empty string on this failure as well, and the caller has to
    // free it.
    EXPECT_NE(qmoScanBytesToUtf16Alloc(&res, &len, "abc", -1, 7, 0, 0), E_OK);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res[0], 0);
    qmoStrFree(res);
    EXPECT_EQ(qmoScanBytesToUtf16Alloc(nullptr, &len, "abc\xE9", -1, ISO_8859_1, 0x80, 0xA4), E_OK);
    EXPECT_EQ(len, 4);
}

/* ---- substitution escapes ---- */

TEST(QmoScan, SubstitutionEscapes)
{
    // "=%%%" opens an escape, "%=" closes it, and three characters between them stand for one
    // UTF-16 unit: "IF-" gives U+4E00, and "q0S" with "rF-" gives the surrogate pair of U+1F600.
    // Text that turns out to be no escape is kept as it stood, while a low surrogate alone, or a
    // high one before another unit, ends the scan with an error.
    struct Case {
        const char *src;
        std::u16string want;
        QmoErrorT rc;
    } cases[] = {
        {"x=%%%IF-%=y", u"x\u4E00y", E_OK},
        {"x=%%%IF-y", u"x=%%%IF-y", E_OK},                       // no "%=": taken back, ordinary text
        {"=%%%q0SrF-%=", u"\U0001F600", E_OK},                   // a pair
        {"=%%%IF-q0S%=", u"\u4E00", E_OK},                       // a high surrogate at the end is dropped
        {"a=%%%IF-r--%=b", u"a\u4E00", E_INVALID_CHAR_SEQUENCE}, // a low surrogate alone
        {"a=%%%q0SIF-%=b", u"a", E_INVALID_CHAR_SEQUENCE},       // a high surrogate before another unit
        {"=%%%IF-r--", u"\u4E00", E_INVALID_CHAR_SEQUENCE},      // the surrogate rule wins over a missing end
        {"=%%%IF-junk%=z", u"\u4E00z", E_OK},                    // text up to "%=" dropped
        {"=%%%-22%=", u"=%%%-22%=", E_OK},                       // a group below U+0080 is no escape
        {"=%%%---%=", u"=%%%---%=", E_OK},                       // nor a NUL
        {"=%%x=%%%IF-%=", u"=%%x\u4E00", E_OK},                  // "=" without "%%%"
        {"=%%%IF-\001ab\002c", u"=%%%IF-\001ab\002c", E_OK},     // resumes at the 0x01
        {"\001a=%%%IF-%=", u"\001a\u4E00", E_OK},                // an invalid in-band escape passes an "="
    };
    for (const Case &c : cases) {
        std::u16string out;
        EXPECT_EQ(latinToU16(c.src, &out), c.rc) << c.src;
        EXPECT_EQ(out, c.want) << c.src;
        int len = -1;
        // Counting with a null buffer must give the same code and length as writing does, even
        // where the scan stops at an error.
        EXPECT_EQ(qmoScanBytesToUtf16(nullptr, 0, &len, c.src, -1, ISO_8859_1, 0x80, 0xA4), c.rc) << c.src;
        EXPECT_EQ(len, (int)c.want.size()) << c.src;
    }
    // The same decoding from wide text, and into UTF-8.
    char out8[32];
    int len = -1;
    EXPECT_EQ(qmoScanWideToUtf8(out8, 32, &len, u"=%%%q0SrF-%=!", -1), E_OK);
    EXPECT_EQ(std::string(out8, len), "\xF0\x9F\x98\x80!");
    // A decoded pair needs three free units, one unit two.
    char16_t o16[4];
    // The pair is not split: one unit and the NUL would fit into two, but nothing of it is written
    // and the length is 0.
    EXPECT_EQ(qmoScanWideToUtf16(o16, 2, &len, u"=%%%q0SrF-%=", -1), E_BUFFER_OVERFLOW);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(qmoScanWideToUtf16(o16, 3, &len, u"=%%%q0SrF-%=", -1), E_OK);
    EXPECT_EQ(len, 2);
    // Rows without substitution escapes take "=" as text.
    char outb[32];
    EXPECT_EQ(qmoScanUtf16ToBytes(outb, 32, &len, ISO_8859_1, u"=%%%IF-%=", -1, 0, nullptr), E_OK);
    EXPECT_EQ(std::string(outb, len), "=%%%IF-%=");
}

TEST(QmoScan, EscapeWrittenByAStepComesBack)
{
    // Mode -1 writes the escape of what ISO-8859-1 lacks; reading it back
    // restores the text.
    const std::u16string text = u"caf\u00E9 \u4E9C\U0001F600 =x";
    char bytes[64];
    int len = -1, substituted = 0;
    // U+00E9 exists in ISO-8859-1 and stays one byte; U+4E9C and U+1F600 do not and are written as
    // escapes. substituted is a flag, not a count: it is 1 though two characters were replaced.
    ASSERT_EQ(qmoScanUtf16ToBytes(bytes, 64, &len, ISO_8859_1, text.c_str(), -1, -1, &substituted), E_OK);
    EXPECT_EQ(substituted, 1);
    std::u16string back;
    EXPECT_EQ(latinToU16(std::string(bytes, len), &back), E_OK);
    EXPECT_EQ(back, text);
}

/* ---- euro bytes ---- */

TEST(QmoScan, EuroBytes)
{
    std::u16string out;
    // The literal is cut into pieces because a hex escape swallows all hex digits after it:
    // "\x80b" would be read as one escape.
    EXPECT_EQ(latinToU16("a\x80"
                         "b\xA4"
                         "\xE9",
                         &out),
              E_OK);
    EXPECT_EQ(out, u"a\u20ACb\u20AC\u00E9");
    unsigned o32[8];
    int len;
    EXPECT_EQ(qmoScanBytesToUtf32(o32, 8, &len, "\xA4\x80", -1, ISO_8859_1, 0x80, 0xA4), E_OK);
    EXPECT_EQ(u32string(o32, len), u32string({0x20AC, 0x20AC}));
    char o8[8];
    EXPECT_EQ(qmoScanBytesToUtf8(o8, 8, &len, "\x80", -1, ISO_8859_1, 0x80, 0xA4), E_OK);
    EXPECT_EQ(std::string(o8, len), "\xE2\x82\xAC");
    // The euro sign takes three bytes in UTF-8, so "a", the sign and the NUL need five. With four
    // the sign is left out whole, and the count below gives 4 without the NUL.
    EXPECT_EQ(qmoScanBytesToUtf8(o8, 4, &len, "a\x80", -1, ISO_8859_1, 0x80, 0xA4), E_BUFFER_OVERFLOW);
    EXPECT_EQ(std::string(o8, len), "a");
    EXPECT_EQ(qmoScanBytesToUtf8(nullptr, 0, &len, "a\x80", -1, ISO_8859_1, 0x80, 0xA4), E_OK);
    EXPECT_EQ(len, 4);
    // SJIS has no euro byte and is multibyte: 0x80 and 0xA4 go to the step,
    // which reads 0xA4 as a half-width comma and stops at 0x80.
    char16_t o16[8];
    EXPECT_EQ(qmoScanBytesToUtf16(o16, 8, &len, "a\xA4", -1, SJIS, 0, 0), E_OK);
    EXPECT_EQ(u16(o16, len), icuToU16(SJIS, "a\xA4"));
    EXPECT_EQ(u16(o16, len), u"a\uFF64");
    EXPECT_EQ(qmoScanBytesToUtf16(o16, 8, &len, "a\x80", -1, SJIS, 0, 0), E_INVALID_CHAR_SEQUENCE);
    EXPECT_EQ(u16(o16, len), u"a");
}

/* ---- stateful encodings ---- */

TEST(QmoScan, StatefulEncodingTakesTheWholeSource)
{
    // ISO-2022-JP: "=%%%...%=" and 0x01 ... 0x02 are ordinary text, and the
    // shift sequences stay in one conversion.
    const std::string src = "=%%%IF-%=\001ab\002 \x1B$B0!\x1B(B!";
    char16_t out[64];
    int len = -1;
    // The expected text is ICU's conversion of the whole string in one go. Cutting the source at
    // "=" or 0x01 could lose the shift state between the pieces, and the bytes after ESC $ B would
    // then be read as ASCII.
    EXPECT_EQ(qmoScanBytesToUtf16(out, 64, &len, src.c_str(), -1, ISO_2022_JP, 0, 0), E_OK);
    EXPECT_EQ(u16(out, len), icuToU16(ISO_2022_JP, src));
    EXPECT_EQ(qmoScanBytesToUtf16(nullptr, 0, &len, src.c_str(), -1, ISO_2022_JP, 0, 0), E_OK);
    EXPECT_EQ(len, (int)icuToU16(ISO_2022_JP, src).size());

    const std::u16string text = u"a\u4E9C\001b\002";
    char bytes[64];
    EXPECT_EQ(qmoScanUtf16ToBytes(bytes, 64, &len, ISO_2022_JP, text.c_str(), -1, 0, nullptr), E_OK);
    EXPECT_EQ(std::string(bytes, len), icuFromU16(ISO_2022_JP, text));
    char *alloc = nullptr;
    EXPECT_EQ(qmoScanBytesToBytesAlloc(&alloc, &len, SJIS, src.c_str(), -1, ISO_2022_JP, 0, nullptr), E_OK);
    EXPECT_EQ(std::string(alloc, len), icuFromU16(SJIS, icuToU16(ISO_2022_JP, src)));
    qmoStrFree(alloc);
}

/* ---- room ---- */

TEST(QmoScan, SjisRoomForThreeBytes)
{
    char out[8];
    int len = -1;
    // Each of the two characters takes two bytes in SJIS. Three bytes hold the first, 88 9F, and
    // the NUL; both together need five.
    EXPECT_EQ(qmoScanUtf16ToBytes(out, 3, &len, SJIS, u"\u4E9C\u4E00", -1, 0, nullptr), E_BUFFER_OVERFLOW);
    EXPECT_EQ(std::string(out, len), "\x88\x9F");
    EXPECT_EQ(out[len], 0);
    EXPECT_EQ(qmoScanUtf16ToBytes(out, 5, &len, SJIS, u"\u4E9C\u4E00", -1, 0, nullptr), E_OK);
    EXPECT_EQ(len, 4);
}

TEST(QmoScan, InbandEscapes)
{
    // CP1252 reads 0x85 as U+2026; inside an escape it keeps its value.
    const std::string body17 = std::string(16, 'a') + "\x85";
    std::u16string out;
    // 17 characters between 0x01 and 0x02 still make an escape, so 0x85 keeps its value. With one
    // more "a" the body has 18, the run is ordinary text, and CP1252 turns 0x85 into U+2026.
    EXPECT_EQ(latinToU16("\x01" + body17 + "\x02", &out, 64, CP1252), E_OK);
    EXPECT_EQ(out, u"\x01" + std::u16string(16, u'a') + u"\x85\x02");
    EXPECT_EQ(latinToU16("\001a" + body17 + "\x02", &out, 64, CP1252), E_OK);
    EXPECT_EQ(out, u"\x01" + std::u16string(17, u'a') + u"\u2026\x02");

    // An escape of ten units after "xy": with six units left it keeps its
    // first four and a closing 0x02; with three nothing of it stays.
    const std::string src = "xy\001abcdefgh\002z";
    // Eight units hold "xy", then 0x01 and "abc", the closing 0x02 and the NUL: 2 + 4 + 1 + 1. The
    // added 0x02 keeps the cut result a complete escape.
    EXPECT_EQ(latinToU16(src, &out, 2 + 6), E_BUFFER_OVERFLOW);
    EXPECT_EQ(out, u"xy\001abc\002");
    EXPECT_EQ(latinToU16(src, &out, 2 + 3), E_BUFFER_OVERFLOW);
    EXPECT_EQ(out, u"xy");
    int len = -1;
    EXPECT_EQ(qmoScanBytesToUtf16(nullptr, 0, &len, src.c_str(), -1, ISO_8859_1, 0x80, 0xA4), E_OK);
    EXPECT_EQ(len, 13);

    // Escape characters from 0x80 take two bytes in UTF-8 and one in a byte target.
    char o8[16];
    // Inside the escape 0x85 is not looked up in CP1252; it stands for U+0085, which UTF-8 writes
    // as C2 85. The next call turns the two bytes back into one.
    EXPECT_EQ(qmoScanBytesToUtf8(o8, 16, &len, "\x01\x85\x02", -1, CP1252, 0x80, 0), E_OK);
    EXPECT_EQ(std::string(o8, len), "\x01\xC2\x85\x02");
    EXPECT_EQ(qmoScanUtf8ToBytes(o8, 16, &len, ISO_8859_1, "\x01\xC2\x85\x02", -1, 0, nullptr), E_OK);
    EXPECT_EQ(std::string(o8, len), "\x01\x85\x02");
    char16_t w[8];
    EXPECT_EQ(qmoScanUtf32ToWide(w, 8, &len, std::vector<unsigned>{1, 0x9F, 2, 0}.data(), -1, 0, nullptr), E_OK);
    EXPECT_EQ(u16(w, len), u"\x01\x9F\x02");

    // The UTF-8 copy takes body bytes 0x20 to 0x9F as bytes.
    EXPECT_EQ(qmoScanUtf8Copy(o8, 7, &len, "ab\x01\x85\x86\x87\x02", -1), E_BUFFER_OVERFLOW);
    EXPECT_EQ(std::string(o8, len), "ab\x01\x85\x86\x02");
    EXPECT_EQ(qmoScanUtf8Copy(nullptr, 0, &len, "ab\x01\x85\x86\x87\x02", -1), E_OK);
    EXPECT_EQ(len, 7);
    char *copy = nullptr;
    // Length 4 ends inside the second U+00E9, and the lone C3 is copied: this row moves bytes and
    // does not check for whole sequences.
    EXPECT_EQ(qmoScanUtf8CopyAlloc(&copy, &len, "\xC3\xA9t\xC3\xA9", 4), E_OK);
    EXPECT_EQ(std::string(copy), "\xC3\xA9t\xC3");
    qmoStrFree(copy);
    char16_t w16[8];
    EXPECT_EQ(qmoScanUtf16Copy(w16, 3, &len, u"abc", -1), E_BUFFER_OVERFLOW);
    EXPECT_EQ(u16(w16, len), u"ab");
}

TEST(QmoScan, AllocatingTenThousandAscii)
{
    const std::string src(10000, 'q');
    char *res = nullptr;
    int len = -1;
    EXPECT_EQ(qmoScanBytesToUtf8Alloc(&res, &len, src.c_str(), -1, SJIS, 0, 0), E_OK);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(len, 10000);
    EXPECT_EQ(std::string(res), src);
    qmoStrFree(res);
}

/* ---- random text: the modes against each other and against ICU ---- */

/* Code points an encoding maps both ways, without the characters the
** scanner treats itself (controls, "=", the euro sign, bytes read as euro). */
std::vector<UChar32> representable(EncodingT enc)
{
    UErrorCode st = U_ZERO_ERROR;
    UConverter *c = ucnv_open(qmoEncodingConverterName(enc), &st);
    USet *set = uset_openEmpty();
    ucnv_getUnicodeSet(c, set, UCNV_ROUNDTRIP_SET, &st);
    ucnv_close(c);
    std::vector<UChar32> cps;
    int32_t n = uset_size(set);
    // Large sets are thinned to at most about 3000 characters: with n = 7000 the step is 1 + 2 =
    // 3, which leaves 2334.
    for (int32_t i = 0; i < n; i += 1 + n / 3000) {
        UChar32 cp = uset_charAt(set, i);
        // uset_size also counts strings in the set, for which uset_charAt gives -1; the test for
        // values under 0x20 drops those as well.
        if (cp < 0x20 || cp == '=' || cp == 0x20AC || (enc < 40 && (cp == 0xA4 || cp == 0x80)))
            continue;
        // Ids below 40 are the single-byte rows used here. A character whose byte is 0x80 or 0xA4
        // would be read back as the euro sign, so it is left out.
        if (enc < 40) {
            std::u16string one;
            one += (char16_t)cp;
            std::string b = icuFromU16(enc, one);
            if (b == "\x80" || b == "\xA4")
                continue;
        }
        cps.push_back(cp);
    }
    uset_close(set);
    return cps;
}

std::u16string randomText(std::mt19937 &rng, const std::vector<UChar32> &cps, size_t n)
{
    std::u16string s;
    for (size_t i = 0; i < n; i++) {
        // About one character in three is printable ASCII, 0x20 to 0x7E, so runs that are copied
        // directly alternate with runs that need the converter.
        UChar32 cp = rng() % 3 == 0 ? (UChar32)(0x20 + rng() % 0x5F) : cps[rng() % cps.size()];
        // With no "=" in the text no substitution escape can start by chance.
        if (cp == '=')
            cp = '+';
        if (cp < 0x10000)
            s += (char16_t)cp;
        else {
            // 0xD7C0 is 0xD800 less 0x40, which takes off the 0x10000 offset. U+1F600 shifted by
            // 10 is 0x7D, giving D83D, and its low ten bits 0x200 give DE00.
            s += (char16_t)(0xD7C0 + (cp >> 10));
            s += (char16_t)(0xDC00 | (cp & 0x3FF));
        }
    }
    return s;
}

std::string toUtf8(const std::u16string &s)
{
    // A unit that is no surrogate takes three bytes at most, and a surrogate pair four for its two
    // units, so three a unit plus the NUL suffices.
    std::string out(s.size() * 3 + 1, '\0');
    int len;
    qmoStrUtf16ToUtf8(out.data(), (int)out.size(), &len, s.c_str(), (int)s.size());
    out.resize((size_t)len);
    return out;
}

u32string toUtf32(const std::u16string &s)
{
    u32string out(s.size() + 1, 0);
    int len;
    qmoStrUtf16ToUtf32(out.data(), (int)out.size(), &len, s.c_str(), (int)s.size());
    out.resize((size_t)len);
    return out;
}

TEST(QmoScan, RandomTextMatchesIcu)
{
    std::mt19937 rng(20240611);
    for (EncodingT enc : {ISO_8859_1, CP1252, SJIS, GB2312, BIG5, EUC_KR, EUC_JP, GBK}) {
        std::vector<UChar32> cps = representable(enc);
        // Fatal, as randomText takes a remainder by the size of this list and an empty one would
        // divide by zero.
        ASSERT_GT(cps.size(), 50u) << enc;
        for (int round = 0; round < 6; round++) {
            std::u16string text = randomText(rng, cps, 1 + rng() % (round < 3 ? 40 : 1500));
            std::string bytes = icuFromU16(enc, text);
            const qmoEncodingInfo *row = qmoEncodingRow(enc);
            // 0xA4 is passed as a second euro byte for single-byte rows alone. In the multibyte
            // encodings it is part of ordinary characters, such as the lead byte of the hiragana
            // in EUC-JP.
            unsigned char e1 = row->euroByte, e2 = row->multibyte ? 0 : 0xA4;

            std::vector<char> b(bytes.size() + 1);
            int len = -1;
            ASSERT_EQ(qmoScanUtf16ToBytes(b.data(), (int)b.size(), &len, enc, text.c_str(), -1, 0, nullptr), E_OK);
            EXPECT_EQ(std::string(b.data(), len), bytes) << enc;
            u32string t32 = toUtf32(text);
            ASSERT_EQ(qmoScanUtf32ToBytes(b.data(), (int)b.size(), &len, enc, t32.c_str(), -1, 0, nullptr), E_OK);
            EXPECT_EQ(std::string(b.data(), len), bytes) << enc;
            std::string t8 = toUtf8(text);
            ASSERT_EQ(qmoScanUtf8ToBytes(b.data(), (int)b.size(), &len, enc, t8.c_str(), -1, 0, nullptr), E_OK);
            EXPECT_EQ(std::string(b.data(), len), bytes) << enc;

            std::vector<char16_t> u(text.size() + 1);
            ASSERT_EQ(qmoScanBytesToUtf16(u.data(), (int)u.size(), &len, bytes.c_str(), -1, enc, e1, e2), E_OK);
            EXPECT_EQ(u16(u.data(), len), icuToU16(enc, bytes)) << enc;
            std::vector<unsigned> u32(text.size() + 1);
            ASSERT_EQ(qmoScanBytesToUtf32(u32.data(), (int)u32.size(), &len, bytes.c_str(), -1, enc, e1, e2), E_OK);
            EXPECT_EQ(u32string(u32.data(), len), t32) << enc;
            std::vector<char> u8(t8.size() + 1);
            ASSERT_EQ(qmoScanBytesToUtf8(u8.data(), (int)u8.size(), &len, bytes.c_str(), -1, enc, e1, e2), E_OK);
            EXPECT_EQ(std::string(u8.data(), len), t8) << enc;

            std::vector<char> tr(t8.size() + 1);
            ASSERT_EQ(qmoScanBytesToBytes(tr.data(), (int)tr.size(), &len, UTF8, bytes.c_str(), -1, enc, 0, nullptr),
                      E_OK);
            EXPECT_EQ(std::string(tr.data(), len), t8) << enc;
        }
    }
}

/* One row run in the three modes: the length only, every buffer size, and
** the allocating form. */
template <class D, class Fixed, class Alloc> void checkModes(const char *what, Fixed fixed, Alloc alloc, bool everySize)
{
    int full = -1;
    QmoErrorT rcCount = fixed((D *)nullptr, 0, &full);
    // A fatal check ends this function, not the test that called it; the remaining rows still run.
    ASSERT_GE(full, 0) << what;
    std::vector<D> buf((size_t)full + 1);
    int len = -1;
    QmoErrorT rc = fixed(buf.data(), full + 1, &len);
    EXPECT_EQ(rc, rcCount) << what;
    if (rc == E_OK) {
        EXPECT_EQ(len, full) << what;
    }
    std::basic_string<D> whole(buf.data(), (size_t)len);

    D *res = nullptr;
    int alen = -1;
    // The allocating form must return a buffer after an error too, so it is compared with the
    // fixed result and freed in either case.
    EXPECT_EQ(alloc(&res, &alen), rc) << what;
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(std::basic_string<D>(res, (size_t)alen), whole) << what;
    qmoStrFree(res);

    if (!everySize || rc != E_OK)
        return;
    // full + 1 is the smallest size that fits, so all sizes up to full must overflow and leave a
    // terminated prefix of the whole text. For "abc" these are 1, 2 and 3. The number of runs
    // grows with the length, which is why callers ask for this on short texts.
    for (int size = 1; size <= full; size++) {
        std::vector<D> cut((size_t)size);
        QmoErrorT r = fixed(cut.data(), size, &len);
        ASSERT_EQ(r, E_BUFFER_OVERFLOW) << what << " size " << size;
        ASSERT_LT(len, size);
        ASSERT_EQ(cut[(size_t)len], 0);
        ASSERT_EQ(std::basic_string<D>(cut.data(), (size_t)len), whole.substr(0, (size_t)len))
            << what << " size " << size;
    }
}

TEST(QmoScan, ModesAgree)
{
    std::mt19937 rng(77);
    std::vector<UChar32> cps = representable(SJIS);
    cps.push_back(0x1F600); // unrepresentable: escaped under mode -1
    cps.push_back(0x00E9);
    for (int round = 0; round < 8; round++) {
        // Rounds with specials (in-band escapes, which a cut closes early;
        // valid and open substitution escapes) skip the every-size check.
        bool specials = round % 2;
        // Rounds 0, 2 and 4 are short and plain and get the every-size check; 1, 3 and 5 are short
        // with specials, 6 is long and plain, 7 long with specials.
        bool small = round < 6 && !specials;
        std::u16string text = randomText(rng, cps, round < 6 ? 1 + rng() % 30 : 2000 + rng() % 1000);
        if (specials) {
            text.insert(text.size() / 2, u"\001ab\002");
            text.insert(text.size() / 3, u"=%%%IF-%=");
            text.insert(0, u"=%%%");
        }
        std::string sjis;
        {
            int n = -1;
            qmoScanUtf16ToBytes(nullptr, 0, &n, SJIS, text.c_str(), -1, -1, nullptr);
            sjis.resize((size_t)n + 1);
            qmoScanUtf16ToBytes(sjis.data(), n + 1, &n, SJIS, text.c_str(), -1, -1, nullptr);
            sjis.resize((size_t)n);
        }
        std::string t8 = toUtf8(text);
        u32string t32 = toUtf32(text);

        checkModes<char>(
            "utf16->sjis",
            [&](char *d, int n, int *l) { return qmoScanUtf16ToBytes(d, n, l, SJIS, text.c_str(), -1, -1, nullptr); },
            [&](char **r, int *l) { return qmoScanUtf16ToBytesAlloc(r, l, SJIS, text.c_str(), -1, -1, nullptr); },
            small);
        checkModes<char>(
            "utf32->sjis",
            [&](char *d, int n, int *l) { return qmoScanUtf32ToBytes(d, n, l, SJIS, t32.c_str(), -1, -1, nullptr); },
            [&](char **r, int *l) { return qmoScanUtf32ToBytesAlloc(r, l, SJIS, t32.c_str(), -1, -1, nullptr); },
            small);
        checkModes<char>(
            "utf8->sjis",
            [&](char *d, int n, int *l) { return qmoScanUtf8ToBytes(d, n, l, SJIS, t8.c_str(), -1, -1, nullptr); },
            [&](char **r, int *l) { return qmoScanUtf8ToBytesAlloc(r, l, SJIS, t8.c_str(), -1, -1, nullptr); }, small);
        // From here the source is the SJIS text with the escapes written above, so these rows run
        // the decoding of substitution escapes as well.
        checkModes<char16_t>(
            "sjis->utf16",
            [&](char16_t *d, int n, int *l) { return qmoScanBytesToUtf16(d, n, l, sjis.c_str(), -1, SJIS, 0, 0); },
            [&](char16_t **r, int *l) { return qmoScanBytesToUtf16Alloc(r, l, sjis.c_str(), -1, SJIS, 0, 0); }, small);
        checkModes<unsigned>(
            "sjis->utf32",
            [&](unsigned *d, int n, int *l) { return qmoScanBytesToUtf32(d, n, l, sjis.c_str(), -1, SJIS, 0, 0); },
            [&](unsigned **r, int *l) { return qmoScanBytesToUtf32Alloc(r, l, sjis.c_str(), -1, SJIS, 0, 0); }, small);
        checkModes<char>(
            "sjis->utf8",
            [&](char *d, int n, int *l) { return qmoScanBytesToUtf8(d, n, l, sjis.c_str(), -1, SJIS, 0, 0); },
            [&](char **r, int *l) { return qmoScanBytesToUtf8Alloc(r, l, sjis.c_str(), -1, SJIS, 0, 0); }, small);
        checkModes<char>(
            "sjis->eucjp",
            [&](char *d, int n, int *l) {
                return qmoScanBytesToBytes(d, n, l, EUC_JP, sjis.c_str(), -1, SJIS, -1, nullptr);
            },
            [&](char **r, int *l) {
                return qmoScanBytesToBytesAlloc(r, l, EUC_JP, sjis.c_str(), -1, SJIS, -1, nullptr);
            },
            small);

        // The decoded text equals the source wherever SJIS could hold it.
        std::vector<char16_t> back(text.size() * 2 + 1);
        int len = -1;
        qmoScanBytesToUtf16(back.data(), (int)back.size(), &len, sjis.c_str(), -1, SJIS, 0, 0);
        // With specials the inserted escape comes back as U+4E00 in place of its nine characters,
        // so the text differs from the source.
        if (!specials) {
            EXPECT_EQ(u16(back.data(), len), text);
        }
    }
}

/* uniCharMap steps in the three modes over an injected table. */
TEST(QmoScan, WideRowsModesAgree)
{
    qmoI18nState saved = qmoI18n();
    std::vector<UniMapEntry> byWide, byCode;
    // Entry i pairs the wide unit 0x8140 + i with U+4E00 + 3i, so entry 2 is 0x8142 and U+4E06.
    // The step of 3 leaves code points between them that the table lacks.
    for (char16_t i = 0; i < 400; i++)
        byWide.push_back({(char16_t)(0x8140 + i), (int32_t)(0x4E00 + 3 * i)});
    // Both columns rise with i, so the same order is sorted by wide unit and by code point.
    byCode = byWide;
    // The state gets plain pointers into the two vectors, which must stay alive and unresized
    // until the state is restored.
    qmoI18n().uniCharMap = {byWide.data(), byCode.data(), (int32_t)byWide.size()};
    qmoI18n().osIsUtf8 = 0;

    std::mt19937 rng(5);
    for (int round = 0; round < 6; round++) {
        bool small = round < 4;
        std::u16string text;
        size_t n = small ? 1 + rng() % 25 : 1500 + rng() % 500;
        for (size_t i = 0; i < n; i++) {
            unsigned k = rng() % 10;
            // Four characters in ten come from the table, one is U+00E9, which the table lacks,
            // and five are small letters.
            text += k < 4 ? (char16_t)(0x4E00 + 3 * (rng() % 400)) : k < 5 ? u'\u00E9' : (char16_t)(u'a' + rng() % 26);
        }
        if (!small)
            text.insert(text.size() / 2, u"\001xy\002");
        u32string t32 = toUtf32(text);
        std::string t8 = toUtf8(text);
        checkModes<char16_t>(
            "utf16->wide",
            [&](char16_t *d, int n, int *l) { return qmoScanUtf16ToWide(d, n, l, text.c_str(), -1, 0xFFFF, nullptr); },
            [&](char16_t **r, int *l) { return qmoScanUtf16ToWideAlloc(r, l, text.c_str(), -1, 0xFFFF, nullptr); },
            small);
        checkModes<char16_t>(
            "utf32->wide",
            [&](char16_t *d, int n, int *l) { return qmoScanUtf32ToWide(d, n, l, t32.c_str(), -1, 0xFFFF, nullptr); },
            [&](char16_t **r, int *l) { return qmoScanUtf32ToWideAlloc(r, l, t32.c_str(), -1, 0xFFFF, nullptr); },
            small);
        checkModes<char16_t>(
            "utf8->wide",
            [&](char16_t *d, int n, int *l) { return qmoScanUtf8ToWide(d, n, l, t8.c_str(), -1, 0xFFFF, nullptr); },
            [&](char16_t **r, int *l) { return qmoScanUtf8ToWideAlloc(r, l, t8.c_str(), -1, 0xFFFF, nullptr); }, small);

        char16_t *wide = nullptr;
        int wlen = -1, flag = 0;
        ASSERT_EQ(qmoScanUtf16ToWideAlloc(&wide, &wlen, text.c_str(), -1, 0xFFFF, &flag), E_OK);
        EXPECT_EQ(flag, text.find(u'\u00E9') != std::u16string::npos);
        std::u16string w(wide, (size_t)wlen);
        qmoStrFree(wide);
        checkModes<char16_t>(
            "wide->utf16", [&](char16_t *d, int n, int *l) { return qmoScanWideToUtf16(d, n, l, w.c_str(), -1); },
            [&](char16_t **r, int *l) { return qmoScanWideToUtf16Alloc(r, l, w.c_str(), -1); }, small);
        checkModes<unsigned>(
            "wide->utf32", [&](unsigned *d, int n, int *l) { return qmoScanWideToUtf32(d, n, l, w.c_str(), -1); },
            [&](unsigned **r, int *l) { return qmoScanWideToUtf32Alloc(r, l, w.c_str(), -1); }, small);
        checkModes<char>(
            "wide->utf8", [&](char *d, int n, int *l) { return qmoScanWideToUtf8(d, n, l, w.c_str(), -1); },
            [&](char **r, int *l) { return qmoScanWideToUtf8Alloc(r, l, w.c_str(), -1); }, small);
        // Through the wide form and back, escapes decoded.
        std::vector<char16_t> back(text.size() + 1);
        int len = -1;
        // The escapes written for U+00E9 are decoded again, so the text returns whole and needs no
        // more than its own length and the NUL.
        ASSERT_EQ(qmoScanWideToUtf16(back.data(), (int)back.size(), &len, w.c_str(), -1), E_OK);
        EXPECT_EQ(u16(back.data(), len), text);
    }
    qmoI18n() = saved;
}

/* ---- a step of another kind plugs in ---- */

/* Bytes to 16-bit units through a table of its own, as the code-table
** converters do: a byte from 0x80 becomes 0x100 + byte, 0xFF has no unit. */
struct ToyTableStep {
    typedef char Src;
    typedef char16_t Dst;
    // With this off, "=%%%IF-%=" is plain text to the scanner, as the test below expects; with
    // readsEuro off, 0x80 goes to the table like other bytes.
    static constexpr bool decodesSubst = false;
    static constexpr bool readsEuro = false;
    // 0 while nothing has failed, otherwise a negative errno value. It is kept between calls, so a
    // step object serves one scan.
    int status = 0;
    int runs = 0;

    bool Open() { return true; }
    bool Stateful() const { return false; }
    // The forms tell how in-band escapes are read and written. In the test 0x90 inside an escape
    // comes out as 0x90, while the table would make it 0x190.
    qmoEscForm SrcForm() const { return QMO_ESC_BYTE; }
    qmoEscForm DstForm() const { return QMO_ESC_UTF16; }
    // The loop shared by counting, converting and growing; put takes one unit and returns false to
    // stop. *s is advanced after put accepts, so on a stop it points at the first byte not
    // converted.
    template <class Put> void walk(const char **s, const char *e, Put put)
    {
        runs++;
        for (; *s < e; ++*s) {
            unsigned char b = (unsigned char)**s;
            if (b == 0xFF) {
                status = -EILSEQ;
                return;
            }
            if (!put((char16_t)(b < 0x80 ? b : 0x100 + b)))
                return;
        }
    }
    // s comes by value, so counting does not move the caller's position. The comma expression adds
    // one and returns true, so counting has no room limit.
    void Count(const char *s, const char *e, size_t *n)
    {
        walk(&s, e, [n](char16_t) { return ++*n, true; });
    }
    void Convert(char16_t **d, const char16_t *de, const char **s, const char *e)
    {
        walk(s, e, [this, d, de](char16_t u) {
            // Two free units are asked for, one for u and one for the NUL that ends the output.
            // With one left nothing is stored and the scan ends as an overflow.
            if (de - *d < 2) {
                status = -E2BIG;
                return false;
            }
            *(*d)++ = u;
            return true;
        });
    }
    void ConvertGrow(qmoChrXBuf<char16_t> *buf, char16_t **d, const char16_t **de, const char **s, const char *e)
    {
        walk(s, e, [this, buf, d, de](char16_t u) {
            // d and de go by address, because growing can move the buffer under them. A failed
            // append is taken as lack of memory.
            if (qmoutf::append(buf, d, de, u))
                return true;
            status = -ENOMEM;
            return false;
        });
    }
    bool Failed() const { return status < 0; }
    void SetNoRoom() { status = -E2BIG; }
    void SetInvalid() { status = -EILSEQ; }
    void SetNoMemory() { status = -ENOMEM; }
    void Close() {}
    // A stored error becomes the scanner's code here: -EILSEQ from a 0xFF byte comes out as
    // E_INVALID_CHAR_SEQUENCE.
    QmoErrorT Result() const { return qmoTableStatus(status); }
};

TEST(QmoScan, AStepOfAnotherKindPlugsIn)
{
    const char src[] = "ab\x81"
                       "c\001\x90\002d=%%%IF-%=\xFF!";
    char16_t out[32];
    int len = -1;
    ToyTableStep step;
    EXPECT_EQ(qmoScanFixed(step, out, 32, &len, src, -1), E_INVALID_CHAR_SEQUENCE);
    // "ab" copied, the run "\x81c" through the step, the escape copied,
    // "d=%%%IF-%=" copied as text, and the step stops the run at 0xFF.
    EXPECT_EQ(u16(out, len), u"ab\x181"
                             "c\001\x90\002d=%%%IF-%=");
    // The step is called for "\x81c" and for the run that starts at 0xFF. Plain ASCII and the
    // escape are copied without it.
    EXPECT_EQ(step.runs, 2);
    ToyTableStep counter;
    EXPECT_EQ(qmoScanFixed(counter, (char16_t *)nullptr, 0, &len, "ab\x81\x82", -1), E_OK);
    EXPECT_EQ(len, 4);
    ToyTableStep grower;
    char16_t *res = nullptr;
    std::string big(1500, '\x85');
    EXPECT_EQ(qmoScanAlloc(grower, &res, &len, big.c_str(), -1), E_OK);
    ASSERT_EQ(len, 1500);
    EXPECT_EQ(std::u16string(res, 1500), std::u16string(1500, u'\x185'));
    qmoStrFree(res);
}

/* ---- the helpers with no caller ---- */

/* Row 0 made UTF-8 in Unicode mode for the time of a test; its cached
** converter goes with it. */
class QmoScanNative : public ::testing::Test {
protected:
    void SetUp() override
    {
        /* The row's idle converter is of the real code set: it goes before the
        ** row is saved, so that the test never gets it and the restored row
        ** never holds it again once the test has closed it. */
        UErrorCode st = U_ZERO_ERROR;
        ucnv_close(qmoConvCacheTake(0, &st));
        row = qmoEncodingRow(ENCODING_ROW_OS);
        saved = *row;
        row->converterName = "UTF-8";
        disabled = qmoRtlCoreUnicodeDisabled();
        qmoRtlCoreSetUnicodeDisabled(false);
    }
    void TearDown() override
    {
        // The test's UTF-8 converter is taken out and closed while the row still holds it. Writing
        // the saved row back first would leave it unclosed and out of reach.
        UErrorCode st = U_ZERO_ERROR;
        ucnv_close(qmoConvCacheTake(0, &st));
        *row = saved;
        qmoRtlCoreSetUnicodeDisabled(disabled);
    }
    qmoEncodingInfo *row;
    qmoEncodingInfo saved;
    bool disabled;
};

TEST_F(QmoScanNative, PairConversionsAndSingleCharacters)
{
    char n8[16];
    // These helpers return the number of units written, without the NUL, or -1. Here 1 + 2 + 4
    // bytes make 7, so a size of 7 has no place for the NUL and fails.
    EXPECT_EQ(qmoPairUtf16ToNative(n8, 16, u"a\u00E9\U0001F600", -1), 7);
    EXPECT_EQ(std::string(n8), "a\xC3\xA9\xF0\x9F\x98\x80");
    EXPECT_EQ(qmoPairUtf16ToNative(n8, 7, u"a\u00E9\U0001F600", -1), -1);
    const unsigned w32[] = {0xE9, 0x4E00, 0};
    EXPECT_EQ(qmoPairUtf32ToNative(n8, 16, w32, -1), 5);
    char16_t u[8];
    EXPECT_EQ(qmoPairNativeToUtf16(u, 8, "\xC3\xA9z", -1), 2);
    EXPECT_EQ(std::u16string(u), u"\u00E9z");
    EXPECT_EQ(qmoPairNativeToUtf16(u, 8, "\xC3", -1), -1);
    unsigned u32[4];
    EXPECT_EQ(qmoPairNativeToUtf32(u32, 4, "\xF0\x9F\x98\x80", -1), 1);
    EXPECT_EQ(u32[0], 0x1F600u);
    EXPECT_EQ(qmoPairNativeToUtf8(n8, 16, "ok", -1), 2);

    int len = -1, used = -1;
    // These calls move one character, not the text: three bytes are used and "x" is left for the
    // next call. Too small a buffer gives E_OVERFLOW, not the scanner's E_BUFFER_OVERFLOW.
    EXPECT_EQ(qmoChrCopyNativeToMultibyte(n8, 4, &len, "\xE4\xBA\x9Cx", 4, &used), E_OK);
    EXPECT_EQ(len, 3);
    EXPECT_EQ(used, 3);
    EXPECT_EQ(qmoChrCopyNativeToMultibyte(n8, 2, &len, "\xE4\xBA\x9Cx", 4, &used), E_OVERFLOW);
    EXPECT_EQ(qmoChrCopyMultibyteToNative(n8, 4, &len, "\xE4\xBA", 2, &used), E_INVALID_CHAR_SEQUENCE);
    EXPECT_EQ(qmoChrTranscode(n8, 4, &len, SJIS, "\xE4\xBA\x9C", 3, UTF8, &used), E_OK);
    EXPECT_EQ(std::string(n8, len), "\x88\x9F");
    char16_t wc = 0;
    EXPECT_EQ(qmoChrMultibyteToWide(&wc, "\xC3\xA9", 2, &used), E_OK);
    EXPECT_EQ(wc, 0xE9);
    EXPECT_EQ(qmoChrWideToMultibyte(n8, 4, &len, 0x4E00), E_OK);
    EXPECT_EQ(std::string(n8, len), "\xE4\xB8\x80");
}

} // namespace

/* After a Shift-JIS character the scanner's run reaches the controls 1A, 1C
** and 7F, which ICU's table trades; they mean themselves there as anywhere. */
TEST(QmoScan, ShiftJisControlsMeanThemselvesAfterARun)
{
    // The same controls stand before and after the character 82 A0, so they are met once as
    // leading text and once after a run has begun. Eight bytes make seven units; the lengths are
    // passed, leaving out the NUL of the literals.
    const char bytes[] = "\x1A\x1C\x7F\x82\xA0\x1A\x1C\x7F";
    const char16_t text[] = u"\x1A\x1C\x7F\u3042\x1A\x1C\x7F";
    char16_t wide[16];
    int n = -1;
    ASSERT_EQ(qmoScanBytesToUtf16(wide, 16, &n, bytes, 8, ENCODING_SJIS, 0, 0), E_OK);
    EXPECT_EQ(std::u16string(wide, n), std::u16string(text, 7));
    char back[16];
    ASSERT_EQ(qmoScanUtf16ToBytes(back, 16, &n, ENCODING_SJIS, text, 7, 0, nullptr), E_OK);
    EXPECT_EQ(std::string(back, n), std::string(bytes, 8));
    char utf8[32];
    ASSERT_EQ(qmoScanBytesToUtf8(utf8, 32, &n, bytes, 8, ENCODING_SJIS, 0, 0), E_OK);
    EXPECT_EQ(std::string(utf8, n), "\x1A\x1C\x7F\xE3\x81\x82\x1A\x1C\x7F");
}
