/*
** Narrow and wide conversion: against Python's strict codecs on random text,
** the in-band escape, the status codes of the buffer forms, the sizing rule
** under AddressSanitizer, and the packed EUC code.
*/
#include "basictk/i18n/qmolang.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "tests/coretools/ctwcfun/coretools_testutil.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// The lead byte carries the length mark and the top bits, each following byte six more. U+00E9
// gives 0xC0|0x03 and 0x80|0x29, that is C3 A9. Surrogate values are not refused here, so the
// caller must keep them out.
void putUtf8(std::string &s, char32_t c)
{
    if (c < 0x80) {
        s += (char)c;
    } else if (c < 0x800) {
        s += (char)(0xC0 | c >> 6);
        s += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // Shifts bind tighter than & and |, so no further parentheses are needed: U+65E5 gives E6,
        // then 0x197 & 0x3F for 97, then A5.
        s += (char)(0xE0 | c >> 12);
        s += (char)(0x80 | (c >> 6 & 0x3F));
        s += (char)(0x80 | (c & 0x3F));
    } else {
        s += (char)(0xF0 | c >> 18);
        s += (char)(0x80 | (c >> 12 & 0x3F));
        s += (char)(0x80 | (c >> 6 & 0x3F));
        s += (char)(0x80 | (c & 0x3F));
    }
}

/* Random UTF-8 of ASCII, Latin, CJK and supplementary characters; every
** third string gets one damaged byte (never a NUL). */
std::vector<std::string> randomUtf8(int count)
{
    // The seed is fixed and the generator's sequence is set by the standard, so each run sees the
    // same strings and a failure can be repeated.
    std::mt19937 rng(26);
    std::vector<std::string> out;
    for (int i = 0; i < count; i++) {
        std::string s;
        int n = 1 + rng() % 40;
        for (int k = 0; k < n; k++) {
            unsigned r = rng() % 4;
            // The four ranges are 0x20 to 0x7E, 0x80 to 0x7FF, 0x3000 to 0xCFFF and 0x10000 to
            // 0x10FFFE, one for each UTF-8 length. They leave out NUL, which would end the C
            // string early, and the surrogates, which UTF-8 may not encode.
            char32_t c = r == 0   ? 0x20 + rng() % 0x5F
                         : r == 1 ? 0x80 + rng() % 0x780
                         : r == 2 ? 0x3000 + rng() % 0xA000
                                  : 0x10000 + rng() % 0xFFFFF;
            putUtf8(s, c);
        }
        // The new byte lies in 0x80 to 0xFE. It can land on a continuation byte and leave the text
        // well formed, so damage does not imply refusal and the verdict is left to Python.
        if (i % 3 == 0)
            s[rng() % s.size()] = (char)(0x80 + rng() % 0x7F);
        out.push_back(s);
    }
    return out;
}

TEST(NarrowWideConversion, Utf8ToUtf16MatchesPythonStrictDecoder)
{
    std::vector<std::string> inputs = randomUtf8(600);
    std::vector<PyUtf8Verdict> py = pythonStrictUtf8(inputs);
    // The loop indexes both vectors alike, so a short answer from Python has to stop the test
    // here.
    ASSERT_EQ(py.size(), inputs.size()) << "python3 is needed";
    int bad = 0;
    for (size_t i = 0; i < inputs.size(); i++) {
        // One unit per byte is enough, since a four-byte character makes only two units. The
        // nonzero fill keeps a forgotten terminator from being hidden by a zero already there.
        std::vector<wchar16> w(inputs[i].size() + 1, 0xAAAA);
        wchar16 *r = vyr_str_to_wstr(w.data(), inputs[i].c_str());
        ASSERT_EQ(r != nullptr, py[i].ok) << testHex(inputs[i]);
        if (r) {
            EXPECT_EQ(testHexUtf16le(std::u16string(r)), py[i].utf16leHex) << testHex(inputs[i]);
        }
        bad += !py[i].ok;
    }
    // 200 of the 600 strings are damaged; this keeps the test from passing with hardly any
    // refusals among them.
    EXPECT_GT(bad, 100);
}

TEST(NarrowWideConversion, Utf16ToUtf8MatchesPythonStrictEncoder)
{
    std::mt19937 rng(7);
    std::vector<std::u16string> inputs;
    std::vector<std::string> hex;
    for (int i = 0; i < 600; i++) {
        std::u16string w;
        int n = 1 + rng() % 40;
        for (int k = 0; k < n; k++) {
            // Values 0 to 2 add one unit outside the surrogates (the upper range ends at 0xD7FF),
            // 3 adds a pair, and 4 adds a pair except in every fourth string.
            unsigned r = rng() % 5;
            // Two of these may by chance fall together as a valid pair, so again Python decides
            // what is ill formed.
            if (r == 4 && i % 4 == 0)
                w += (char16_t)(0xD800 + rng() % 0x800); /* a lone surrogate, now and then */
            else if (r >= 3) {
                char32_t c = 0x10000 + rng() % 0xFFFFF;
                // The offset from 0x10000 is split into two halves of ten bits: U+1F600 leaves
                // 0xF600, which gives D83D and DE00.
                w += (char16_t)(0xD800 + ((c - 0x10000) >> 10));
                w += (char16_t)(0xDC00 + ((c - 0x10000) & 0x3FF));
            } else
                w += (char16_t)(r == 0 ? 0x20 + rng() % 0x5F : 0x80 + rng() % 0xD780);
        }
        inputs.push_back(w);
        hex.push_back(testHexUtf16le(w));
    }
    // Only the decoding step can fail, on an unpaired surrogate; what decodes can also be encoded.
    // Each input gives one line, either "ok" with the hex or "bad".
    std::vector<std::string> py =
        coretest::pythonPerLine(hex, "  try:\n"
                                     "    print(\"ok\", b.decode(\"utf-16-le\").encode(\"utf-8\").hex())\n"
                                     "  except UnicodeDecodeError:\n"
                                     "    print(\"bad\")\n");
    ASSERT_EQ(py.size(), inputs.size()) << "python3 is needed";
    int bad = 0;
    for (size_t i = 0; i < inputs.size(); i++) {
        // Three bytes is the most one unit can need, and a pair needs four for its two units, so
        // four per unit plus the terminator leaves room to spare.
        std::vector<char> out(4 * inputs[i].size() + 1);
        char *r = vyr_wstr_to_str(out.data(), inputs[i].c_str());
        ASSERT_EQ(r != nullptr, py[i] != "bad") << hex[i];
        if (r) {
            EXPECT_EQ("ok " + testHex(r), py[i]) << hex[i];
        }
        bad += py[i] == "bad";
    }
    EXPECT_GT(bad, 20);
}

/* Short text is converted in line up to a bound and handed to the general
** converter after it: whatever stands at the hand-over (a pair, a three-byte
** form, an ill-formed sequence, the end) must come out as ICU's strict
** converters have it, for every position around the bound. */
TEST(NarrowWideConversion, ShortTextHandOverMatchesIcu)
{
    // In order: a pair, a three-byte and a two-byte character, a lone high and a lone low
    // surrogate, a high surrogate before an ordinary letter, and nothing. The "z" added later
    // makes sure text follows each probe.
    const char16_t *probes[] = {u"\U0001F600", u"\u65e5", u"\u00e9", u"\xD83D", u"\xDE00", u"\xD83D\x41", u""};
    // An encoded surrogate, two overlong forms, a stray continuation byte and a sequence cut short
    // by the following "z". The last entry is well formed (U+1F600) and has to convert.
    const char *badBytes[] = {"\xED\xA0\x80", "\xE0\x80\x80", "\xC0\xAF", "\x80", "\xE6\x97", "\xF0\x9F\x98\x80"};
    for (const char16_t *fill : {u"a", u"\u00e9", u"\u65e5"})
        for (int k = 28; k <= 36; ++k) {
            // The three fills take one, two and three bytes per unit, so 28 units are 28, 56 or 84
            // bytes. A bound counted in units and one counted in bytes are thus met at different
            // places.
            std::u16string prefix;
            for (int i = 0; i < k; ++i)
                prefix += fill;
            for (const char16_t *probe : probes) {
                std::u16string w = prefix + probe + u"z";
                SCOPED_TRACE(testing::Message() << "units " << k << " probe " << testHexUtf16le(probe));
                // ICU calls do nothing when handed a failed status, so every conversion needs a
                // fresh one.
                UErrorCode ec = U_ZERO_ERROR;
                int32_t len = 0;
                std::vector<char> want(4 * w.size() + 1);
                // The length -1 tells ICU that the source ends at its NUL, the same rule the
                // tested function follows.
                u_strToUTF8(want.data(), (int32_t)want.size(), &len, w.c_str(), -1, &ec);
                std::vector<char> got(4 * w.size() + 1);
                char *r = vyr_wstr_to_str(got.data(), w.c_str());
                ASSERT_EQ(r != nullptr, U_SUCCESS(ec));
                if (r) {
                    EXPECT_STREQ(got.data(), want.data());
                }
            }
            std::vector<char> narrow(4 * prefix.size() + 1);
            // The narrow prefix comes from the converter itself; the fills are well formed, so a
            // null here is already a failure.
            ASSERT_TRUE(vyr_wstr_to_str(narrow.data(), prefix.c_str()));
            for (const char *bad : badBytes) {
                std::string s = std::string(narrow.data()) + bad + "z";
                SCOPED_TRACE(testing::Message() << "units " << k << " bytes " << testHex(bad));
                UErrorCode ec = U_ZERO_ERROR;
                int32_t len = 0;
                std::vector<UChar> want(s.size() + 1);
                u_strFromUTF8(want.data(), (int32_t)want.size(), &len, s.c_str(), -1, &ec);
                std::vector<wchar16> got(s.size() + 1);
                wchar16 *r = vyr_str_to_wstr(got.data(), s.c_str());
                ASSERT_EQ(r != nullptr, U_SUCCESS(ec));
                if (r) {
                    EXPECT_EQ(std::u16string(got.data()), std::u16string(want.data()));
                }
            }
        }
}

TEST(NarrowWideConversion, InBandRunPassesUnchangedBothWays)
{
    const char narrow[] = "a\x01\x41\x42\xC2\x85\x02\xC3\xA9";
    // sizeof counts the terminator too, giving ten units where the nine bytes need only seven and
    // a zero: C2 85 and C3 A9 each become one unit.
    wchar16 w[sizeof narrow];
    ASSERT_TRUE(vyr_str_to_wstr(w, narrow));
    EXPECT_EQ(std::u16string(w), std::u16string(u"a\x01\x41\x42\x85\x02\u00e9"));
    char back[4 * sizeof narrow];
    ASSERT_TRUE(vyr_wstr_to_str(back, w));
    EXPECT_STREQ(back, narrow);
}

TEST(NarrowWideConversion, NullArgumentsGiveNull)
{
    wchar16 w[4];
    char n[4];
    EXPECT_EQ(vyr_str_to_wstr(nullptr, "a"), nullptr);
    EXPECT_EQ(vyr_str_to_wstr(w, nullptr), nullptr);
    EXPECT_EQ(vyr_wstr_to_str(nullptr, u"a"), nullptr);
    EXPECT_EQ(vyr_wstr_to_str(n, nullptr), nullptr);
}

/* Destinations of exactly the rule's size, in heap blocks, so AddressSanitizer
** sees the first byte beyond them. */
TEST(NarrowWideConversion, DestinationsSizedByTheRuleAreNeverOverrun)
{
    for (const std::string &s : randomUtf8(200)) {
        std::unique_ptr<wchar16[]> w(new wchar16[s.size() + 1]);
        // Refused text has no length to go on with, but its conversion has already run against the
        // exactly sized block, so an overrun before the refusal would still be seen.
        if (!vyr_str_to_wstr(w.get(), s.c_str()))
            continue;
        // The way back is sized from the wide length, not from the source's byte count, as a
        // caller holding only wide text would do it.
        size_t n = std::char_traits<wchar16>::length(w.get());
        std::unique_ptr<char[]> b(new char[4 * n + 1]);
        ASSERT_TRUE(vyr_wstr_to_str(b.get(), w.get()));
        EXPECT_EQ(std::string(b.get()), s);
    }
    /* Long text: one wide character per three bytes each way. */
    std::u16string longText(5000, u'\u65e5');
    std::unique_ptr<char[]> b(new char[4 * longText.size() + 1]);
    ASSERT_TRUE(vyr_wstr_to_str(b.get(), longText.c_str()));
    EXPECT_EQ(strlen(b.get()), 15000u);
}

/* A source, a destination size, the status and the destination's text. */
struct BufferCase {
    const char16_t *src;
    int size;
    int code;
    // Null means the text is too long to list and only its length is checked. "x" is what the
    // destination held before the call, so it stands for "not touched".
    const char *text;
};

TEST(NarrowWideConversion, BufferFormStatusCodes)
{
    // 3000 characters of two bytes make 6000 bytes, so 6001 is the smallest size that works. The
    // table keeps a pointer into this string, which must outlive it.
    const std::u16string longText(3000, u'\u00e9');
    // The size includes the terminator. Status 1 (too small) and 11 (ill formed) leave an empty
    // destination, while 92 (bad argument) leaves it as it was.
    BufferCase cases[] = {
        {u"abc", 4, 0, "abc"},
        {u"abc", 3, 1, ""}, /* exactly the size: no room for the terminator */
        {u"\u00e9", 3, 0, "\xC3\xA9"},
        {u"\u00e9", 2, 1, ""},
        {u"a\xD800", 10, 11, ""}, /* lone surrogate */
        {u"abc", 0, 92, "x"},
        {u"abc", -1, 92, "x"},
        {nullptr, 10, 92, "x"},
        {longText.c_str(), 6001, 0, nullptr}, /* through a heap buffer */
        {longText.c_str(), 6000, 1, ""},
    };
    for (const BufferCase &c : cases) {
        // Refilled for each case so that the text reads "x" beforehand, and larger than any size
        // passed.
        std::vector<char> dst(8000, 'x');
        dst[1] = 0;
        EXPECT_EQ(vyr_wstr_to_str_buf(c.src, dst.data(), c.size), c.code) << c.size;
        if (c.text) {
            EXPECT_STREQ(dst.data(), c.text) << c.size;
        } else {
            EXPECT_EQ(strlen(dst.data()), 6000u);
        }
    }
    EXPECT_EQ(vyr_wstr_to_str_buf(u"a", nullptr, 4), 92);
}

TEST(NarrowWideConversion, CutFormStopsAtACharacterBoundary)
{
    // Unlike the form above, too little room is no error here: the status stays 0 and whole
    // characters are kept as far as they fit in size minus one bytes.
    BufferCase cases[] = {
        {u"abc", 10, 0, "abc"},
        {u"abc", 3, 0, "ab"},
        {u"a\u00e9", 3, 0, "a"}, /* the two-byte character does not fit */
        {u"a\u00e9", 4, 0, "a\xC3\xA9"},
        {u"\U0001F600z", 4, 0, ""}, /* four bytes need five with the terminator */
        {u"\U0001F600z", 5, 0, "\xF0\x9F\x98\x80"},
        {u"abc", 0, 92, "x"},
        {nullptr, 4, 92, "x"},
    };
    for (const BufferCase &c : cases) {
        char dst[16] = "x";
        EXPECT_EQ(vyr_wstr_to_str_n(c.src, dst, c.size), c.code) << c.size;
        EXPECT_STREQ(dst, c.text) << c.size;
    }
}

TEST(NarrowWideConversion, CharacterLengths)
{
    EXPECT_EQ(vyr_mb_char_len(0x41), 1);
    EXPECT_EQ(vyr_mb_char_len(0xC3), 2);
    EXPECT_EQ(vyr_mb_char_len(0xE3), 3);
    // In EUC only 0x8F leads three bytes; 0xE3, which leads three in UTF-8, leads two here.
    EXPECT_EQ(vyr_euc_char_len(0x8F), 3);
    EXPECT_EQ(vyr_euc_char_len(0xE3), 2);
    EXPECT_EQ(vyr_euc_char_len(0xC3), 2);
    EXPECT_EQ(vyr_euc_char_len(0x41), 1);
    // As a plain char this value is negative where char is signed, and it must still be read as
    // the byte 0x8F.
    EXPECT_EQ(vyr_euc_char_len((char)0x8F), 3);

    wchar16 c = 0;
    // The result is the number of bytes used, so the "z" is not counted; a sequence cut by the
    // limit gives a negative value.
    EXPECT_EQ(vyr_mbtowc_any(&c, "\xC3\xA9z", 3), 2);
    EXPECT_EQ(c, 0xE9);
    EXPECT_LT(vyr_mbtowc_any(&c, "\xC3", 1), 0);
}

TEST(NarrowWideConversion, PackedEucCodes)
{
    struct Case {
        // A two-byte character keeps both bytes, 8E is dropped, and 8F is dropped with the last
        // byte's high bit cleared, which keeps B0 A1 after 8F (B021) apart from a plain B0 A1. The
        // second row holds sequences cut by the terminator, which yield what is there.
        const char *bytes;
        int used;
        unsigned code;
    } cases[] = {
        {"\xA4\xA2", 2, 0xA4A2}, {"\x8E\xB1", 2, 0xB1}, {"\x8F\xB0\xA1", 3, 0xB021}, {"A", 1, 0x41},
        {"\xA4", 1, 0xA4},       {"\x8E", 1, 0x8E},     {"\x8F\xB0", 2, 0xB0},       {"\x8F", 1, 0x8F},
    };
    for (const Case &c : cases) {
        wchar16 w = 0;
        EXPECT_EQ(vyr_mbtowc_euc(&w, c.bytes, -1), c.used) << testHex(c.bytes);
        EXPECT_EQ(w, c.code) << testHex(c.bytes);
    }
    wchar16 w = 0;
    // Cut by the count instead of the terminator, the same lead byte uses nothing and returns 0.
    EXPECT_EQ(vyr_mbtowc_euc(&w, "\xA4\xA2", 1), 0);

    struct Back {
        unsigned code;
        const char *bytes;
    } back[] = {{0xB021, "\x8F\xB0\xA1"}, {0xA4A2, "\xA4\xA2"}, {0x00B1, "\x8E\xB1"}, {0x0041, "A"}};
    for (const Back &b : back) {
        char out[4] = {};
        int n = wc16_to_euc_bytes(out, b.code);
        EXPECT_EQ(std::string(out, n), std::string(b.bytes)) << b.code;
    }
    // The first set has both high bits on (0x2422 | 0x8080), the third only the upper one (0x3021
    // | 0x8000). Going back clears both, and single-byte codes pass through unchanged.
    EXPECT_EQ(wc16_cs1(0x2422), 0xA4A2u);
    EXPECT_EQ(wc16_cs3(0x3021), 0xB021u);
    EXPECT_EQ(wc16_to_jis(0xA4A2), 0x2422u);
    EXPECT_EQ(wc16_to_jis(0xB021), 0x3021u);
    EXPECT_EQ(wc16_cs1(0x41), 0x41u);
    EXPECT_EQ(wc16_to_jis(0xB1), 0xB1u);
}

} // namespace

namespace {

/* ICU's bytes for one character in the current language's EUC encoding, '?'
** standing for what it lacks, as a big-endian number. (The euro sign is
** left out: the toolkit gives it the language's euro byte where ICU has
** none.) */
int icuEuc(char16_t c)
{
    // The status is carried through the calls and looked at once at the end. A result of -2 means
    // no converter could be opened, -1 that the conversion failed.
    UErrorCode ec = U_ZERO_ERROR;
    UConverter *conv = ucnv_open(qmoLangEucEncodingName(qmoLangGetCurrent()), &ec);
    if (U_FAILURE(ec))
        return -2;
    ucnv_setSubstChars(conv, "?", 1, &ec);
    char bytes[8];
    int n = ucnv_fromUChars(conv, bytes, sizeof bytes, &c, 1, &ec);
    ucnv_close(conv);
    int value = 0;
    for (int i = 0; i < n; i++)
        value = value << 8 | (unsigned char)bytes[i];
    return U_FAILURE(ec) ? -1 : value;
}

TEST(NarrowWideConversion, EucOfOneCharacterMatchesIcu)
{
    // Which of these the encoding has depends on the current language; a character it lacks must
    // give '?' on both sides.
    for (char16_t c : {u'A', u'\u00e9', u'\u65e5', u'\u3042', u'\uff71'})
        EXPECT_EQ(vyr_wchar_to_euc(c), icuEuc(c))
            << (unsigned)c << " in " << qmoLangEucEncodingName(qmoLangGetCurrent());
}

TEST(NarrowWideConversion, ModeOneGivesTheNativeEncoding)
{
    // The native text is checked with ASCII only, so the expected bytes do not depend on the
    // language. Modes 0 and 2 both give UTF-8, and an unpaired surrogate is refused in mode 1 too.
    char utf8[16], native[16];
    ASSERT_TRUE(vyr_wstr_to_str_mode(utf8, u"a\u00e9", 0));
    EXPECT_STREQ(utf8, "a\xC3\xA9");
    ASSERT_TRUE(vyr_wstr_to_str_mode(utf8, u"a\u00e9", 2));
    EXPECT_STREQ(utf8, "a\xC3\xA9");
    ASSERT_TRUE(vyr_wstr_to_str_mode(native, u"abc", 1));
    EXPECT_STREQ(native, "abc");
    EXPECT_EQ(vyr_wstr_to_str_mode(native, u"a\xDC00", 1), nullptr);
}

} // namespace
