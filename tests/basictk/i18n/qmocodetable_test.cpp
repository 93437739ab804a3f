/*
 * Checks conversion between multibyte text and 16-bit text through sorted lookup tables, with ICU
 * as the reference. InjectedTable asks an ICU converter for its mappings and sorts them twice, by
 * unit and by bytes; CodeTable points the shared i18n state at the result and restores that state
 * after each test. The edge-case tests cover two calling conventions: the qmo_ functions, which
 * report through a count or pointer and errno, and the qmoStr ones, which return a status and a
 * length. The last test compares random text with ICU's own output. A table must be injected
 * before converting and must outlive its use.
 */
#include "basictk/i18n/qmocodetable.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>
#include <unicode/uset.h>

#include <cerrno>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "basictk/rtlcore/qmomem.h"

namespace {

/* A table built from an ICU converter's round-trip set, wide character =
** code point (what a UTF-16 "wide" gives): the tests inject it in place of
** the set-up's, so they never depend on an installed legacy locale. */
struct InjectedTable {
    std::vector<CharMapEntry> byWide, byBytes;
    std::vector<char16_t> chars; /* every mapped BMP character >= 0x80 */

    explicit InjectedTable(const char *icuName)
    {
        UErrorCode ec = U_ZERO_ERROR;
        UConverter *cnv = ucnv_open(icuName, &ec);
        USet *set = uset_openEmpty();
        ucnv_getUnicodeSet(cnv, set, UCNV_ROUNDTRIP_SET, &ec);
        EXPECT_TRUE(U_SUCCESS(ec)) << icuName;
        for (int32_t r = 0; r < uset_getItemCount(set); r++) {
            UChar32 lo, hi;
            uset_getItem(set, r, &lo, &hi, nullptr, 0, &ec);
            // Starts at 0x80 because ASCII is converted without the table, and ends below 0x10000
            // because an entry's wc holds a single 16-bit unit.
            for (UChar32 c = lo < 0x80 ? 0x80 : lo; c <= hi && c < 0x10000; c++) {
                if (c >= 0xD800 && c <= 0xDFFF)
                    continue;
                UChar u = (UChar)c;
                char b[8];
                // ICU calls do nothing once the status is a failure, so without this reset one
                // unconvertible character would drop the rest.
                ec = U_ZERO_ERROR;
                int32_t n = ucnv_fromUChars(cnv, b, sizeof b, &u, 1, &ec);
                if (U_FAILURE(ec) || n < 1 || n > 4)
                    continue;
                // Zeroed first, so a short sequence such as A4 A2 leaves no stray values in the
                // rest of bytes.
                CharMapEntry e{};
                e.wc = (char16_t)c;
                memcpy(e.bytes, b, (size_t)n);
                byWide.push_back(e);
                chars.push_back((char16_t)c);
            }
        }
        uset_close(set);
        ucnv_close(cnv);
        byBytes = byWide;
        qsort(byWide.data(), byWide.size(), sizeof(CharMapEntry), qmoCharMapCompareWide);
        qsort(byBytes.data(), byBytes.size(), sizeof(CharMapEntry), qmoCharMapCompareBytes);
    }
    // Lends pointers into the two vectors: the table must stay alive, and the vectors unchanged,
    // while the state refers to it.
    qmoCharMap map() { return qmoCharMap{byWide.data(), byBytes.data(), (int32_t)byWide.size()}; }
};

/* Puts a table in place of both of the set-up's byte tables for one test. */
class CodeTable : public ::testing::Test {
protected:
    // One table serves both roles, so an Euc function here works in whatever encoding t was built
    // from; osUtf8 steers the code-page functions to UTF-8 instead.
    void inject(InjectedTable &t, bool osUtf8 = false)
    {
        qmoI18n().eucCharMap = t.map();
        qmoI18n().osCharMap = t.map();
        qmoI18n().osIsUtf8 = osUtf8;
    }
    void SetUp() override { saved_ = qmoI18n(); }
    void TearDown() override { qmoI18n() = saved_; }
    qmoI18nState saved_;
};

std::string icuFrom(const char *name, const std::u16string &u)
{
    UErrorCode ec = U_ZERO_ERROR;
    UConverter *cnv = ucnv_open(name, &ec);
    std::string out(u.size() * 4 + 4, '\0');
    int32_t n = ucnv_fromUChars(cnv, out.data(), (int32_t)out.size(), (const UChar *)u.data(), (int32_t)u.size(), &ec);
    ucnv_close(cnv);
    EXPECT_TRUE(U_SUCCESS(ec));
    out.resize((size_t)n);
    return out;
}

} // namespace

TEST_F(CodeTable, RuntimeConventionEdges)
{
    InjectedTable t("EUC-JP");
    inject(t);
    char16_t out[8];
    for (auto &u : out)
        u = 0xEEEE;
    EXPECT_EQ(qmo_mbstowcs_euc(out, "abc", 3), 3u);
    EXPECT_EQ(out[3], 0xEEEE) << "a full output gets no NUL";
    EXPECT_EQ(qmo_mbstowcs_euc(out, "abc", 4), 3u);
    EXPECT_EQ(out[3], 0);
    // Four bytes, of which A4 A2 make one character, count as 3 units; the limit of 0 plays no
    // part.
    EXPECT_EQ(qmo_mbstowcs_euc(nullptr, "a\xA4\xA2z", 0), 3u) << "a null output counts";
    EXPECT_EQ(qmo_mbstowcs_euc(out, "a\xA4\xA2z", 8), 3u);
    EXPECT_EQ(std::u16string(out), u"a\u3042z");

    errno = 0;
    EXPECT_EQ(qmo_mbstowcs_euc(out, "a\xA4", 8), (size_t)-1) << "a cut sequence";
    EXPECT_EQ(errno, EILSEQ);
    errno = 0;
    EXPECT_EQ(qmo_wcstombs_euc(nullptr, u"\x0E01", 0), (size_t)-1) << "a unit the table lacks";
    EXPECT_EQ(errno, EILSEQ);

    /* An in-band escape arrives unit for unit, also its bytes 0x80..0x9F. */
    const char esc[] = "x\x01"
                       "A\x85"
                       "\x02y";
    EXPECT_EQ(qmo_mbstowcs_euc(out, esc, 8), 6u);
    // Six units: x, 01, A, 85, 02, y. The literal is split because \x01A would be read as one hex
    // escape.
    EXPECT_EQ(std::u16string(out), std::u16string(u"x\x01"
                                                  u"A\x85\x02y"));
    char back[16];
    EXPECT_EQ(qmo_wcstombs_euc(back, out, sizeof back), 6u);
    EXPECT_STREQ(back, esc);

    /* ASCII never consults a table: an empty one converts it. */
    qmoI18n().eucCharMap = qmoCharMap{};
    EXPECT_EQ(qmo_mbstowcs_euc(out, "plain", 8), 5u);
    EXPECT_EQ(qmo_mbstowcs_euc(out, "\xA4\xA2", 8), (size_t)-1);
}

TEST_F(CodeTable, TranscodingConventionEdges)
{
    InjectedTable t("Shift_JIS");
    inject(t);
    char16_t w[8];
    int len = -1;
    /* The text before a sequence the table lacks stays. */
    EXPECT_EQ(qmoStrCodePageToWide(w, 8, &len, "ab\x82\xA0\xFF", -1), E_INVALID_CHAR_SEQUENCE);
    EXPECT_EQ(std::u16string(w, (size_t)len), u"ab\u3042");
    // A zero-sized buffer is refused, while a null output with size 0, as below, asks for the
    // length.
    EXPECT_EQ(qmoStrCodePageToWide(w, 0, &len, "ab", -1), E_INVALID_ARG);
    /* Two characters with room for one and the NUL. */
    char b[4];
    EXPECT_EQ(qmoStrWideToCodePage(b, 4, &len, u"\u3042\u3044", -1), E_BUFFER_OVERFLOW);
    // Both characters and the NUL would need 2 + 2 + 1 = 5 bytes, so the second is dropped whole
    // and len is 2.
    EXPECT_EQ(std::string(b, (size_t)len), "\x82\xA0");
    EXPECT_EQ(qmoStrWideToCodePage(nullptr, 0, &len, u"\u3042\u3044x", -1), E_OK);
    EXPECT_EQ(len, 5);

    char *a = nullptr;
    EXPECT_EQ(qmoStrWideToEucAlloc(&a, &len, u"x\u3042", -1), E_OK);
    EXPECT_STREQ(a, "x\x82\xA0");
    qmoStrFree(a);
    errno = 0;
    // The prefix is returned even on failure, so the result must be freed, and errno is what tells
    // a cut text from a complete one.
    char16_t *wa = qmo_mbstowcs_codepage_alloc("q\x82\xA0\xFF\xFF");
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(std::u16string(wa), u"q\u3042") << "the text before the failure";
    qmoStrFree(wa);
    EXPECT_EQ(qmo_mbstowcs_codepage_alloc(nullptr), nullptr);

    /* A UTF-8 OS code page writes UTF-8. */
    inject(t, true);
    char u8[8];
    EXPECT_EQ(qmo_wcstombs_codepage(u8, u"\u00E9", sizeof u8), 2u);
    EXPECT_STREQ(u8, "\xC3\xA9");
}

/* Random representable text through the table both ways equals ICU's own
** conversion, and comes back unchanged. */
TEST_F(CodeTable, RoundTripsMatchIcu)
{
    for (const char *name : {"EUC-JP", "Shift_JIS", "windows-1252", "GB2312", "Big5", "EUC-KR"}) {
        InjectedTable t(name);
        inject(t);
        ASSERT_FALSE(t.chars.empty()) << name;
        std::mt19937 rng(3);
        for (int i = 0; i < 50; i++) {
            std::u16string u;
            // Lengths run from 0 to 59, so empty text is possible; about three units in four come
            // from the table, the rest are letters a to z.
            for (int k = (int)(rng() % 60); k > 0; k--)
                u += rng() % 4 ? t.chars[rng() % t.chars.size()] : (char16_t)('a' + rng() % 26);
            std::string want = icuFrom(name, u);
            char *bytes = nullptr;
            int blen = -1;
            ASSERT_EQ(qmoStrWideToCodePageAlloc(&bytes, &blen, u.c_str(), -1), E_OK) << name;
            EXPECT_EQ(std::string(bytes, (size_t)blen), want) << name;
            char16_t *back = nullptr;
            int wlen = -1;
            // The way out used the OS table and the way back uses the EUC table; inject made them
            // the same.
            ASSERT_EQ(qmoStrEucToWideAlloc(&back, &wlen, bytes, blen), E_OK) << name;
            EXPECT_TRUE(std::u16string(back, (size_t)wlen) == u) << name;
            std::vector<char16_t> fixed(u.size() + 1);
            EXPECT_EQ(qmo_mbstowcs_euc(fixed.data(), bytes, fixed.size()), u.size()) << name;
            qmoStrFree(bytes);
            qmoStrFree(back);
        }
    }
}
