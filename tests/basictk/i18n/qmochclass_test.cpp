/*
** Character classes and case against ICU (from 0x80 on) and glibc's C locale
** (ASCII), the handle forms, collation, and the case-insensitive comparisons
** against ICU's u_strcasecmp / u_strncasecmp on random text rich in
** characters whose full folding differs from their simple one.
*/
#include "basictk/i18n/qmochclass.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "platform/platlocale.h"
#include "platform/platutf.h"

namespace {

int sign(int v) { return (v > 0) - (v < 0); }

struct ClassCase {
    const char *name;
    int (*u16)(uint16_t);
    int (*u32)(unsigned);
    UBool (*icu)(UChar32);
    int (*ascii)(int);
};

const ClassCase kClasses[] = {
    {"alnum", qmo_u16isalnum, qmo_u32isalnum, u_isalnum, isalnum},
    {"alpha", qmo_u16isalpha, qmo_u32isalpha, u_isalpha, isalpha},
    {"blank", qmo_u16isblank, qmo_u32isblank, u_isblank, nullptr},
    {"cntrl", qmo_u16iscntrl, qmo_u32iscntrl, u_iscntrl, iscntrl},
    {"digit", qmo_u16isdigit, qmo_u32isdigit, u_isdigit, isdigit},
    {"graph", qmo_u16isgraph, qmo_u32isgraph, u_isgraph, isgraph},
    {"lower", qmo_u16islower, qmo_u32islower, u_islower, islower},
    {"print", qmo_u16isprint, qmo_u32isprint, u_isprint, isprint},
    {"punct", qmo_u16ispunct, qmo_u32ispunct, u_ispunct, ispunct},
    {"space", qmo_u16isspace, qmo_u32isspace, u_isspace, isspace},
    {"upper", qmo_u16isupper, qmo_u32isupper, u_isupper, isupper},
    {"xdigit", qmo_u16isxdigit, qmo_u32isxdigit, u_isxdigit, isxdigit},
};

/* The process never calls setlocale, so the plain ctype functions are the C
** locale's. Every BMP value, then a stride through the supplementary planes. */
TEST(QmoChClass, ClassesAndCaseMatchCLocaleAndIcu)
{
    auto check = [](unsigned c, bool u16) {
        for (const ClassCase &k : kClasses) {
            bool want = (c < 0x80 && k.ascii) ? k.ascii((int)c) != 0 : k.icu((UChar32)c) != 0;
            ASSERT_EQ(k.u32(c) != 0, want) << k.name << " " << std::hex << c;
            if (u16) {
                ASSERT_EQ(k.u16((uint16_t)c) != 0, want) << k.name << " " << std::hex << c;
            }
        }
        unsigned up = c < 0x80 ? (unsigned)toupper((int)c) : (unsigned)u_toupper((UChar32)c);
        unsigned low = c < 0x80 ? (unsigned)tolower((int)c) : (unsigned)u_tolower((UChar32)c);
        ASSERT_EQ(qmo_u32toupper(c), up) << std::hex << c;
        ASSERT_EQ(qmo_u32tolower(c), low) << std::hex << c;
        if (u16) {
            ASSERT_EQ(qmo_u16toupper((uint16_t)c), (uint16_t)up) << std::hex << c;
            ASSERT_EQ(qmo_u16tolower((uint16_t)c), (uint16_t)low) << std::hex << c;
            ASSERT_EQ(qmo_u16isascii((uint16_t)c) != 0, c < 0x80);
        }
    };
    for (unsigned c = 0; c < 0x10000; c++)
        check(c, true);
    for (unsigned c = 0x10000; c < 0x110000; c += 37)
        check(c, false);
    check(0x1E900, false); /* ADLAM CAPITAL ALIF */
    for (unsigned c : {0x110000u, 0xFFFFFFFFu}) {
        for (const ClassCase &k : kClasses)
            EXPECT_EQ(k.u32(c), 0) << k.name;
        EXPECT_EQ(qmo_u32toupper(c), c);
        EXPECT_EQ(qmo_u32isascii(c), 0);
    }
    EXPECT_FALSE(qmo_u16isblank(0x85));
    EXPECT_TRUE(qmo_u16isspace(0x85));
    EXPECT_TRUE(qmo_u16isblank(0x09));
    EXPECT_FALSE(qmo_u16isblank(0x0A));
}

TEST(QmoChClass, HandlesSelectTheirClassAndMapping)
{
    for (int round = 0; round < 2; round++) { /* lazily first, then after the set-up's look-up */
        for (const ClassCase &k : kClasses) {
            uint16_t h = platWctype(k.name);
            ASSERT_NE(h, 0) << k.name;
            for (unsigned c : {0x09u, 0x20u, 0x41u, 0x61u, 0x37u, 0x2Cu, 0x85u, 0xA0u, 0xDFu, 0x3A3u, 0x663u, 0xFF21u,
                               0xFF10u, 0xE000u, 0xD800u, 0x2028u, 0x1D7CEu}) {
                if (c < 0x10000) {
                    EXPECT_EQ(qmo_u16isctype((uint16_t)c, h), k.u16((uint16_t)c)) << k.name << " " << std::hex << c;
                }
                EXPECT_EQ(qmo_u32isctype(c, h), k.u32(c)) << k.name << " " << std::hex << c;
                /* only the low 16 bits of a UTF-32 handle count */
                EXPECT_EQ(qmo_u32isctype(c, 0x50000u | h), k.u32(c)) << k.name << " " << std::hex << c;
            }
        }
        uint16_t xdigit = platWctype("xdigit");
        EXPECT_TRUE(qmo_u16isctype(0x0663, xdigit)); /* ARABIC-INDIC DIGIT THREE */
        EXPECT_TRUE(qmo_u16isctype(0x41, xdigit));
        EXPECT_FALSE(qmo_u16isctype(0x47, xdigit));
        for (uint16_t bad : {(uint16_t)0, (uint16_t)0x8000, (uint16_t)(PLAT_CT_UPPER | PLAT_CT_DIGIT)})
            EXPECT_EQ(qmo_u16isctype(0x41, bad), 0) << bad;

        char16_t up = platWctrans("toupper"), low = platWctrans("tolower");
        EXPECT_EQ(qmo_u16toctrans(u'a', up), u'A');
        EXPECT_EQ(qmo_u16toctrans(0x3C3, up), 0x3A3);
        EXPECT_EQ(qmo_u16toctrans(0x130, low), 0x69);
        EXPECT_EQ(qmo_u32toctrans(0x10428, up), 0x10400u);
        EXPECT_EQ(qmo_u32toctrans(0x10400, 0x70000u | low), 0x10428u);
        EXPECT_EQ(qmo_u16toctrans(u'a', 0), u'a');
        EXPECT_EQ(qmo_u16toctrans(0x3C3, 0x77), 0x3C3);
        EXPECT_EQ(qmo_u32toctrans(0x10428, 0x77), 0x10428u);
        qmoCharClassesInit();
    }
}

TEST(QmoChClass, CollationIsUnsignedByteAndUnitOrder)
{
    EXPECT_EQ(qmo_u8scoll("\xC3\xA9", "z"), 1);
    EXPECT_EQ(qmo_u8scoll("z", "\xC3\xA9"), -1);
    EXPECT_EQ(qmo_u8scoll("abc", "abc"), 0);
    EXPECT_EQ(qmo_u8scoll("ab", "abc"), -1);
    EXPECT_EQ(qmo_u8scoll("", ""), 0);
    EXPECT_EQ(sign(qmo_u8sncoll("abX", "abY", 2)), 0);
    EXPECT_GT(qmo_u8sncoll("\xC3\xA9", "z", 1), 0);
    EXPECT_LT(qmo_u8sncoll("abX", "abY", 3), 0);
    EXPECT_EQ(qmo_u8scoll(nullptr, nullptr), 0);
    EXPECT_LT(qmo_u8scoll(nullptr, ""), 0);
    EXPECT_GT(qmo_u8sncoll("", nullptr, 1), 0);
}

/* ---- case-insensitive comparison ---- */

std::string toU8(const std::u16string &s)
{
    std::string out;
    EXPECT_TRUE(platUtf16ToUtf8(s.data(), s.size(), out));
    return out;
}

std::vector<unsigned> toU32(const std::u16string &s)
{
    std::vector<unsigned> out;
    for (size_t i = 0; i < s.size();) {
        UChar32 c;
        U16_NEXT(s.data(), i, (int32_t)s.size(), c);
        out.push_back((unsigned)c);
    }
    out.push_back(0);
    return out;
}

int icuCaseCmp(const std::u16string &a, const std::u16string &b)
{
    UErrorCode st = U_ZERO_ERROR;
    int r = u_strCaseCompare(a.data(), -1, b.data(), -1, U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER, &st);
    EXPECT_TRUE(U_SUCCESS(st));
    EXPECT_EQ(sign(r), sign(u_strcasecmp(a.c_str(), b.c_str(), U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER)));
    return r;
}

TEST(QmoChClass, CaseCompareEdgeCases)
{
    EXPECT_EQ(qmo_u16scasecmp(u"STRASSE", u"stra\u00DFe"), 0);
    EXPECT_EQ(qmo_u8scasecmp("STRASSE", "stra\xC3\x9F"
                                        "e"),
              0);
    EXPECT_EQ(qmo_u32scasecmp(toU32(u"STRASSE").data(), toU32(u"stra\u00DFe").data()), 0);
    EXPECT_LT(qmo_u16scasecmp(u"\uE000", u"\U00010000"), 0); /* code point order */
    EXPECT_GT(qmo_u16scasecmp(u"\U00010000", u"\uFFFF"), 0);
    EXPECT_EQ(qmo_u16sncasecmp(u"abcX", u"ABCy", 3), 0);
    EXPECT_NE(qmo_u16sncasecmp(u"abcX", u"ABCy", 4), 0);
    EXPECT_EQ(qmo_u16sncasecoll(u"ab", u"AB\u00DF", 99), -1);
    /* the escape's body is compared exactly, the text around it folded */
    EXPECT_NE(qmo_u8scasecmp("a\x01"
                             "B\x02",
                             "A\x01"
                             "b\x02"),
              0);
    EXPECT_EQ(qmo_u8scasecmp("a\x01"
                             "B\x02"
                             "c",
                             "A\x01"
                             "B\x02"
                             "C"),
              0);
    EXPECT_EQ(qmo_u8scasecoll("\x01"
                              "b\x02"
                              "X",
                              "\x01"
                              "b\x02"
                              "x"),
              0);
    /* the character at the bound still folds */
    EXPECT_EQ(qmo_u8sncasecmp("\xC3\xA9", "\xC3\x89", 2), 0);
    EXPECT_EQ(qmo_u8sncasecmp("x\xC3\xA9",
                              "X\xC3\x89"
                              "z",
                              3),
              0);
    /* characters differing in their last byte: ROMAN NUMERAL ONE, DESERET CAPITAL LONG I */
    EXPECT_EQ(qmo_u8sncasecoll("\xE2\x85\xA0", "\xE2\x85\xB0", 3), 0);
    EXPECT_EQ(qmo_u8sncasecmp("\xF0\x90\x90\x80", "\xF0\x90\x90\xA8", 4), 0);
    EXPECT_GT(qmo_u16sncasecmp(u"\u00DF", u"ss", 1), 0); /* the bound limits the text, not its folding */
    /* a trail byte without its lead, or an invalid sequence, does not fold */
    EXPECT_LT(qmo_u8scasecmp("\x89", "\xA9"), 0);
    EXPECT_LT(qmo_u8scasecmp("\xC0\x81", "\xC0\xA1"), 0);
    EXPECT_EQ(qmo_u32sncasecmp(toU32(u"\U00010400x").data(), toU32(u"\U00010428Y").data(), 1), 0);
    const unsigned big[] = {0xFFFFFFFFu, 0}, small[] = {1, 0};
    EXPECT_GT(qmo_u32scasecmp(big, small), 0);
    EXPECT_LT(qmo_u32scasecoll(small, big), 0);
    EXPECT_EQ(qmo_u16scasecmp(nullptr, nullptr), 0);
    EXPECT_LT(qmo_u16scasecmp(nullptr, u""), 0);
    EXPECT_GT(qmo_u8sncasecmp("", nullptr, 0), 0);
}

/* Groups of texts that fold alike, and a few loners: lone surrogates (two of
** them the halves of U+10428), characters from above 0xE000 and beyond the
** BMP, and characters whose full folding has several code points. */
const std::vector<std::vector<std::u16string>> kGroups = {
    {u"s", u"S", u"\u017F"},
    {u"ss", u"SS", u"sS", u"\u00DF", u"\u1E9E"},
    {u"\u03C3", u"\u03C2", u"\u03A3"},
    {u"\uFB03", u"ffi", u"FFI", u"fFi"},
    {u"k", u"K", u"\u212A"},
    {u"i\u0307", u"\u0130"},
    {u"i", u"I"},
    {u"\u0131"},
    {u"\u00E9", u"\u00C9"},
    {u"e\u0301"},
    {u"\U00010428", u"\U00010400"},
    {u"\U0001E922", u"\U0001E900"},
    {u"\u0390", u"\u03B9\u0308\u0301"},
    {u"\u1F88", u"\u1F80", u"\u1F00\u03B9"},
    {u"\u00B5", u"\u03BC", u"\u039C"},
    {u"a", u"A"},
    {u"z"},
    {u"0"},
    {u"\uE000"},
    {u"\uFFFF"},
    {u"\U00010000"},
    {u"\U0010FFFD"},
    {std::u16string(1, (char16_t)0xD800)},
    {std::u16string(1, (char16_t)0xDC00)},
    {std::u16string(1, (char16_t)0xD801)},
    {std::u16string(1, (char16_t)0xDC28)},
};

bool hasLoneSurrogate(const std::u16string &s)
{
    for (size_t i = 0; i < s.size(); i++) {
        if (U16_IS_LEAD(s[i]) && i + 1 < s.size() && U16_IS_TRAIL(s[i + 1]))
            i++;
        else if (U16_IS_SURROGATE(s[i]))
            return true;
    }
    return false;
}

TEST(QmoChClass, CaseCompareSignAgreesWithIcu)
{
    std::mt19937 rng(20240611);
    auto pick = [&](size_t n) { return (size_t)std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    int checkedOther = 0;
    for (int iter = 0; iter < 30000; iter++) {
        std::u16string a, b;
        size_t len = pick(7);
        for (size_t i = 0; i < len; i++) {
            const auto &g = kGroups[pick(kGroups.size())];
            a += g[pick(g.size())];
            if (pick(8) == 0)
                b += kGroups[pick(kGroups.size())][0];
            else if (pick(16) != 0)
                b += g[pick(g.size())];
        }
        if (pick(6) == 0)
            b += kGroups[pick(kGroups.size())][0];
        int want = sign(icuCaseCmp(a, b));
        ASSERT_EQ(sign(qmo_u16scasecmp(a.c_str(), b.c_str())), want);
        ASSERT_EQ(sign(qmo_u16scasecoll(a.c_str(), b.c_str())), want);
        size_t n = pick(std::max(a.size(), b.size()) + 2);
        ASSERT_EQ(
            sign(qmo_u16sncasecmp(a.c_str(), b.c_str(), n)),
            sign(u_strncasecmp(a.c_str(), b.c_str(), (int32_t)n, U_FOLD_CASE_DEFAULT | U_COMPARE_CODE_POINT_ORDER)))
            << "n " << n;

        if (hasLoneSurrogate(a) || hasLoneSurrogate(b))
            continue;
        checkedOther++;
        std::string a8 = toU8(a), b8 = toU8(b);
        ASSERT_EQ(sign(qmo_u8scasecmp(a8.c_str(), b8.c_str())), want) << a8 << " / " << b8;
        ASSERT_EQ(sign(qmo_u8sncasecmp(a8.c_str(), b8.c_str(), a8.size() + b8.size())), want);
        std::vector<unsigned> a32 = toU32(a), b32 = toU32(b);
        ASSERT_EQ(sign(qmo_u32scasecmp(a32.data(), b32.data())), want);
        ASSERT_EQ(sign(qmo_u32sncasecoll(a32.data(), b32.data(), a32.size() + b32.size())), want);
    }
    EXPECT_GT(checkedOther, 10000);
}

} // namespace
