/*
** The UTF string library: code point order against ICU, the character
** searches, span/break/token tables, the UTF-32 runtime-style functions and
** the mbstowcs-shaped conversions with their allocating forms.
*/
#include "basictk/i18n/qmoutfstr.h"

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "basictk/rtlcore/qmomem.h"

namespace {

// Folds a comparison result to -1, 0 or 1, because two libraries can agree on the order yet return
// different magnitudes: -37 becomes 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

TEST(QmoUtfStr, U16CompareIsCodePointOrder)
{
    // U+10000 is stored as D800 DC00, so comparing raw units would put it below E000. The expected
    // result therefore tells code point order from plain unit order.
    EXPECT_LT(qmo_u16scmp(u"\uE000", u"\U00010000"), 0);
    EXPECT_GT(qmo_u16scmp(u"\U00010000", u"\uFFFF"), 0);
    EXPECT_EQ(qmo_u16scmp(u"a\U0001F600", u"a\U0001F600"), 0);
    EXPECT_LT(qmo_u16scmp(u"ab", u"abc"), 0);
    EXPECT_EQ(qmo_u16sncmp(u"abX", u"abY", 2), 0);
    // The bound of 1 cuts the pair after D800. The lone half must still sort above FFFF, although
    // its value is lower.
    EXPECT_GT(qmo_u16sncoll(u"\U00010000", u"\uFFFF", 1), 0);
    // The first array has no terminator, so the comparison has to go by the count alone.
    const char16_t a[] = {0xD800, 0xDC00}, b[] = {0xE000, 0};
    EXPECT_GT(qmo_u16mcmp(a, b, 2), 0);
    EXPECT_EQ(qmo_u16mcmp(a, b, 0), 0);
    EXPECT_LT(qmo_u16scoll(u"\uE000", u"\U00010000"), 0);
}

/* Random well-formed UTF-16 drawn from a small alphabet around the
** surrogate boundary, so first differences often pit a pair against a
** high BMP unit. */
std::u16string randomText(std::mt19937 &rng)
{
    // The pool holds no zero, so a drawn string never ends early when it is passed on through
    // c_str().
    static const char32_t pool[] = {U'a', U'b', 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x10000, 0x1F600, 0x10FFFF};
    std::u16string s;
    int n = (int)(rng() % 6);
    for (int i = 0; i < n; i++) {
        char32_t c = pool[rng() % (sizeof pool / sizeof pool[0])];
        if (c >= 0x10000) {
            // D7C0 is D800 less 0x40, which takes off the 0x10000 offset in the same addition. For
            // 1F600 the shift gives 7D and the lead unit D83D; the low ten bits give 200 and the
            // trail unit DE00.
            s += (char16_t)(0xD7C0 + (c >> 10));
            s += (char16_t)(0xDC00 | (c & 0x3FF));
        } else {
            s += (char16_t)c;
        }
    }
    return s;
}

TEST(QmoUtfStr, U16CompareSignMatchesIcu)
{
    // The fixed seed repeats the same strings on each run, so the index printed with a failure is
    // enough to find the case again.
    std::mt19937 rng(12345);
    for (int i = 0; i < 20000; i++) {
        // About one time in four b is the first half of a, a common prefix that independent draws
        // would seldom give. Five units in a leave two in b.
        std::u16string a = randomText(rng), b = rng() % 4 ? randomText(rng) : a.substr(0, a.size() / 2);
        int ref = sign(u_strcmpCodePointOrder((const UChar *)a.c_str(), (const UChar *)b.c_str()));
        ASSERT_EQ(sign(qmo_u16scmp(a.c_str(), b.c_str())), ref) << i;
        /* A bound that cuts a pair makes ICU see a lone surrogate, which it
        ** sorts by value; our order always puts surrogates high, so the
        ** reference applies only at character boundaries. */
        size_t n = rng() % 8;
        // Tells whether unit i exists and is a lead surrogate, D800 to DBFF, meaning that a bound
        // just after it would cut a pair.
        auto lead = [](const std::u16string &s, size_t i) { return i < s.size() && (s[i] & 0xFC00) == 0xD800; };
        // The test for n > 0 comes first because n - 1 would wrap at zero. One step is enough: if
        // just one string has a lead there, the two already differ at or before that unit.
        if (n > 0 && (lead(a, n - 1) || lead(b, n - 1)))
            n++;
        int refn = sign(u_strncmpCodePointOrder((const UChar *)a.c_str(), (const UChar *)b.c_str(), (int32_t)n));
        ASSERT_EQ(sign(qmo_u16sncmp(a.c_str(), b.c_str(), n)), refn) << i << " n=" << n;
    }
}

TEST(QmoUtfStr, U16CharacterSearch)
{
    // The units are x at 0, a pair at 1 and 2, y at 3, a pair at 4 and 5, and the terminator at 6.
    // The offsets below count units, not characters.
    const char16_t *s = u"x\U0001F600y\U0001F600";
    EXPECT_EQ(qmo_u16schr(s, 0x1F600), s + 1);
    EXPECT_EQ(qmo_u16srchr(s, 0x1F600), s + 4);
    EXPECT_EQ(qmo_u16schr(s, 0), s + 6);
    EXPECT_EQ(qmo_u16schr(s, 0x110000), nullptr);
    EXPECT_EQ(qmo_u16schr(nullptr, 'x'), nullptr);
    EXPECT_EQ(qmo_u16schr(s, 'z'), nullptr);
    /* The pair must lie wholly inside n units. */
    EXPECT_EQ(qmo_u16mchr(s, 0x1F600, 2), nullptr);
    // The pair fills units 1 and 2, so three units are the smallest range that contains it.
    EXPECT_EQ(qmo_u16mchr(s, 0x1F600, 3), s + 1);
    EXPECT_EQ(qmo_u16sstr(s, u"y\U0001F600"), s + 3);
    EXPECT_EQ(qmo_u16sstr(s, u""), s);
    EXPECT_EQ(qmo_u16sstr(s, nullptr), s);
    EXPECT_EQ(qmo_u16sBeginsWith(s, u""), 1);
    EXPECT_EQ(qmo_u16sBeginsWith(s, u"x\U0001F600"), 1);
    EXPECT_EQ(qmo_u16sEndsWith(s, u"\U0001F600"), 1);
    // The suffix is longer than the text, so the answer is 0 even though both end in the same
    // letter.
    EXPECT_EQ(qmo_u16sEndsWith(u"a", u"ba"), 0);

    // The third unit is a guard: it must still be 1 after two units are set.
    char16_t buf[3] = {1, 1, 1};
    EXPECT_EQ(qmo_u16mset(buf, 0xE9, 2), buf);
    EXPECT_EQ(buf[1], 0xE9);
    EXPECT_EQ(buf[2], 1);
    errno = 0;
    EXPECT_EQ(qmo_u16mset(buf, 0xD800, 2), nullptr);
    EXPECT_EQ(errno, EILSEQ);
    // With a count of zero the buffer comes back even for a surrogate, which the call above
    // refuses for a count of 2.
    EXPECT_EQ(qmo_u16mset(buf, 0xD800, 0), buf);
}

TEST(QmoUtfStr, U8CharacterSearch)
{
    // Each accented letter takes two bytes, so the letters start at bytes 3 and 6 and the
    // terminator is at 8.
    const char *s = "caf\xC3\xA9 \xC3\xA9";
    EXPECT_EQ(qmo_u8schr(s, 0xE9), s + 3);
    EXPECT_EQ(qmo_u8srchr(s, 0xE9), s + 6);
    EXPECT_EQ(qmo_u8schr(s, 0), s + 8);
    // errno is cleared before the call so that the EILSEQ read afterwards can only come from it.
    errno = 0;
    EXPECT_EQ(qmo_u8schr(s, 0xD800), nullptr);
    EXPECT_EQ(errno, EILSEQ);
    errno = 0;
    EXPECT_EQ(qmo_u8schr(s, 0x110000), nullptr);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(qmo_u8schr("", 0xE9), nullptr);
    EXPECT_EQ(qmo_u8sstr(s, "\xC3\xA9 "), s + 3);
    EXPECT_EQ(qmo_u8sstr(s, "\xA9"), s + 4); /* a lone byte is a byte search */
    EXPECT_EQ(qmo_u8sBeginsWith(s, "caf"), 1);
    EXPECT_EQ(qmo_u8sEndsWith(s, " \xC3\xA9"), 1);
}

struct SpanCase {
    const char *s;
    const char *set;
    // Both lengths are in bytes of the UTF-8 text, while the set is matched by whole characters.
    size_t spn, cspn;
    long pbrk; /* offset, or -1 for none */
};

TEST(QmoUtfStr, U8AndU16SpansAgree)
{
    // The sixth row spans 2 + 1 + 3 = 6 bytes. Its literal is split after A9 because the following
    // letter a would otherwise be read as another hex digit of the escape.
    const SpanCase cases[] = {
        {"aaab", "a", 3, 0, 0},
        {"ab,c", ",;", 0, 2, 2},
        {"abc", "", 0, 3, -1},
        {"\xC3\xA9\xC3\xA9x", "\xC3\xA9", 4, 0, 0},          /* one character set */
        {"x\xF0\x9F\x98\x80y", "\xF0\x9F\x98\x80", 0, 1, 1}, /* supplementary */
        {"\xC3\xA9"
         "a\xE2\x82\xAC|",
         "a\xC3\xA9\xE2\x82\xAC", 6, 0, 0},
        {"xyz", "ab", 0, 3, -1},
    };
    for (const SpanCase &c : cases) {
        EXPECT_EQ(qmo_u8sspn(c.s, c.set), c.spn) << c.s;
        EXPECT_EQ(qmo_u8scspn(c.s, c.set), c.cspn) << c.s;
        char *hit = qmo_u8spbrk(c.s, c.set);
        EXPECT_EQ(hit ? hit - c.s : -1, c.pbrk) << c.s;

        /* The same table in UTF-16, positions converted by counting. */
        char16_t *s16 = qmo_u8stou16s_alloc(c.s), *set16 = qmo_u8stou16s_alloc(c.set);
        // Turns a byte offset into a UTF-16 offset by converting just that prefix with a null
        // destination, which only counts. Six bytes of the sixth row give 3 units. The offset must
        // lie on a character boundary, or the prefix would be ill-formed.
        auto u16at = [&](size_t bytes) {
            std::string prefix(c.s, bytes);
            return qmo_u8stou16s(nullptr, prefix.c_str(), 0);
        };
        EXPECT_EQ(qmo_u16sspn(s16, set16), u16at(c.spn)) << c.s;
        EXPECT_EQ(qmo_u16scspn(s16, set16), u16at(c.cspn)) << c.s;
        char16_t *hit16 = qmo_u16spbrk(s16, set16);
        // The -1 for no match is tested before the cast to size_t, where it would become a huge
        // prefix length.
        EXPECT_EQ(hit16 ? (long)(hit16 - s16) : -1L, c.pbrk < 0 ? -1L : (long)u16at((size_t)c.pbrk)) << c.s;
        qmoStrFree(s16);
        qmoStrFree(set16);
    }
    EXPECT_EQ(qmo_u16sspn(u"abc", u""), 0u);
    EXPECT_EQ(qmo_u16scspn(u"abc", nullptr), 3u);
    EXPECT_EQ(qmo_u16spbrk(u"abc", u""), nullptr);
}

TEST(QmoUtfStr, InvalidCharacterEndsTheWalk)
{
    // The spans return 4, the length of the whole string, and not 2, the place of the bad byte.
    // The z after that byte is not found either, so errno is what tells the caller that the text
    // was invalid.
    const char *s = "ab\xFFz";
    errno = 0;
    EXPECT_EQ(qmo_u8sspn(s, "abc"), 4u);
    EXPECT_EQ(errno, EILSEQ);
    errno = 0;
    EXPECT_EQ(qmo_u8scspn(s, "z,"), 4u);
    EXPECT_EQ(errno, EILSEQ);
    errno = 0;
    EXPECT_EQ(qmo_u8spbrk(s, "z,"), nullptr);
    EXPECT_EQ(errno, EILSEQ);
    const char16_t s16[] = {'a', 0xDC00, 'z', 0};
    EXPECT_EQ(qmo_u16spbrk(s16, u"z,"), nullptr);
    EXPECT_EQ(qmo_u16scspn(s16, u"z,"), 3u);
}

TEST(QmoUtfStr, TokensOverEachForm)
{
    // The text is a writable array because the tokenizer puts terminators into it.
    char16_t s16[] = u"a,,b";
    char16_t *save = nullptr;
    char16_t *t = qmo_u16stok(s16, u",", &save);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::u16string(t), u"a");
    t = qmo_u16stok(nullptr, u",", &save);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(std::u16string(t), u"b");
    // The saved pointer is null once the last token is handed out, and the next call then returns
    // null instead of reading on.
    EXPECT_EQ(save, nullptr);
    EXPECT_EQ(qmo_u16stok(nullptr, u",", &save), nullptr);
    EXPECT_EQ(save, nullptr);

    /* A multi-byte separator is cut whole. */
    char s8[] = "x\xC3\xA9y;\xC3\xA9\xC3\xA9z";
    char *save8 = nullptr;
    std::vector<std::string> got;
    // The run of one semicolon and two accented letters yields no empty tokens. If only the first
    // byte of a separator were cut, a stray A9 would open the next token.
    for (char *p = qmo_u8stok(s8, ";\xC3\xA9", &save8); p; p = qmo_u8stok(nullptr, ";\xC3\xA9", &save8))
        got.push_back(p);
    EXPECT_EQ(got, (std::vector<std::string>{"x", "y", "z"}));

    unsigned s32[] = {'a', ' ', ' ', 0x1F600, ' ', 0};
    const unsigned sp[] = {' ', 0};
    unsigned *save32 = nullptr;
    unsigned *t32 = qmo_u32stok(s32, sp, &save32);
    EXPECT_EQ(t32, s32);
    EXPECT_EQ(s32[1], 0u);
    t32 = qmo_u32stok(nullptr, sp, &save32);
    EXPECT_EQ(t32, s32 + 3);
    EXPECT_EQ(qmo_u32stok(nullptr, sp, &save32), nullptr);
}

TEST(QmoUtfStr, U32RuntimeFunctions)
{
    const unsigned two[] = {0x1F600, 'b', 0};
    unsigned buf[6];
    std::fill(std::begin(buf), std::end(buf), 7u);
    // Two units are copied and the rest of the five is filled with zeros; the sixth keeps its 7.
    EXPECT_EQ(qmo_u32sncpy(buf, two, 5), buf);
    EXPECT_EQ(std::vector<unsigned>(buf, buf + 6), (std::vector<unsigned>{0x1F600, 'b', 0, 0, 0, 7}));
    std::fill(std::begin(buf), std::end(buf), 7u);
    EXPECT_EQ(qmo_u32spncpy(buf, two, 5), buf + 2);
    // With room for one unit nothing terminates the copy, so the result points just past that
    // unit. The full copy on the next line restores the text that the following checks build on.
    EXPECT_EQ(qmo_u32spncpy(buf, two, 1), buf + 1);
    EXPECT_EQ(qmo_u32spcpy(buf, two), buf + 2);
    const unsigned c[] = {'c', 'd', 0};
    qmo_u32sncat(buf, c, 1);
    EXPECT_EQ(qmo_u32slen(buf), 3u);
    EXPECT_EQ(buf[2], 'c');
    EXPECT_EQ(qmo_u32snlen(buf, 2), 2u);
    // The text is now 1F600, b, c, c, d, which with its terminator fills the six units exactly.
    qmo_u32scat(buf, c);
    EXPECT_EQ(qmo_u32slen(buf), 5u);

    const unsigned big[] = {0xFFFFFFF0u, 0}, small[] = {1, 0};
    EXPECT_GT(qmo_u32scmp(big, small), 0); /* no wrap to a negative difference */
    EXPECT_LT(qmo_u32scoll(small, big), 0);
    EXPECT_EQ(qmo_u32sncmp(buf, two, 2), 0);
    EXPECT_EQ(qmo_u32schr(buf, 0), buf + 5);
    EXPECT_EQ(qmo_u32srchr(buf, 'c'), buf + 3);
    EXPECT_EQ(qmo_u32schr(nullptr, 'c'), nullptr);
    // The c at index 2 is followed by another c, so the search has to give up that partial match
    // and start again at 3.
    EXPECT_EQ(qmo_u32sstr(buf, c), buf + 3);
    EXPECT_EQ(qmo_u32spbrk(buf, c), buf + 2);
    EXPECT_EQ(qmo_u32sspn(buf, two), 2u);
    EXPECT_EQ(qmo_u32scspn(buf, c), 2u);
    EXPECT_EQ(qmo_u32sBeginsWith(buf, two), 1);
    EXPECT_EQ(qmo_u32sEndsWith(buf, c), 1);
    errno = 0;
    EXPECT_EQ(qmo_u32mset(buf, 0xDFFF, 2), nullptr);
    EXPECT_EQ(errno, EILSEQ);

    // This copy is released with free, but the bounded copy below with qmoStrFree. Keep each with
    // its own release call.
    unsigned *d = qmo_u32sdup(buf);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(qmo_u32scmp(d, buf), 0);
    free(d);
    unsigned *nd = qmo_u32sndup(buf, 2);
    ASSERT_NE(nd, nullptr);
    EXPECT_EQ(qmo_u32slen(nd), 2u);
    qmoStrFree(nd);
}

TEST(QmoUtfStr, U16ToU8CountingAndTruncation)
{
    char out[8];
    // The filler shows which bytes a call really wrote.
    memset(out, 'Z', sizeof out);
    EXPECT_EQ(qmo_u16stou8s(out, u"abcd", 4), 4u);
    EXPECT_EQ(std::string(out, 5), "abcdZ"); /* full: no terminator */
    EXPECT_EQ(qmo_u16stou8s(out, u"abcd", 5), 4u);
    EXPECT_STREQ(out, "abcd");
    EXPECT_EQ(qmo_u16stou8s(nullptr, u"abcd", 0), 4u);
    EXPECT_EQ(qmo_u16stou8s(nullptr, u"a\U0001F600", 0), 5u);

    /* A character that does not fit: count, terminated where it stopped. */
    memset(out, 'Z', sizeof out);
    // The last character needs three bytes and only two are left. The result is 4 although two
    // bytes were stored, so it cannot be taken as the length of the output.
    EXPECT_EQ(qmo_u16stou8s(out, u"ab\u20AC", 4), 4u);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(qmo_u16stou8s(out, u"", 4), 0u);
    EXPECT_EQ(out[0], 0);
    // A room of zero with a real destination gives 0; only a null destination asks for the full
    // count.
    EXPECT_EQ(qmo_u16stou8s(out, u"ab", 0), 0u);

    const char16_t bad[] = {0x61, 0xDC00, 0};
    errno = 0;
    EXPECT_EQ(qmo_u16stou8s(out, bad, 8), (size_t)-1);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_STREQ(out, "a");
    errno = 0;
    EXPECT_EQ(qmo_u16stou8s(nullptr, bad, 0), (size_t)-1);
    EXPECT_EQ(errno, EILSEQ);
}

TEST(QmoUtfStr, ConversionsRoundTripEveryForm)
{
    // The characters take 1, 2, 3, 4 and 1 bytes: 11 bytes, 6 UTF-16 units, 5 code points.
    const char *text = "A\xC3\xA9\xE4\xB8\x80\xF0\x9F\x98\x80z";
    char16_t u16[16];
    unsigned u32[16];
    char u8[32];
    // These steps are assertions because each one reads the buffer filled by the step before.
    ASSERT_EQ(qmo_u8stou16s(u16, text, 16), 6u);
    ASSERT_EQ(qmo_u16stou32s(u32, u16, 16), 5u);
    char16_t back16[16];
    ASSERT_EQ(qmo_u32stou16s(back16, u32, 16), 6u);
    EXPECT_EQ(std::u16string(back16), std::u16string(u16));
    ASSERT_EQ(qmo_u32stou8s(u8, u32, 32), strlen(text));
    EXPECT_STREQ(u8, text);
    ASSERT_EQ(qmo_u8stou32s(u32, text, 16), 5u);
    EXPECT_EQ(u32[3], 0x1F600u);
    const unsigned badu32[] = {'a', 0xD800, 0};
    errno = 0;
    EXPECT_EQ(qmo_u32stou16s(back16, badu32, 16), (size_t)-1);
    EXPECT_EQ(errno, EILSEQ);
    errno = 0;
    // C0 80 is an overlong form of zero and is refused even when the call only counts.
    EXPECT_EQ(qmo_u8stou16s(nullptr, "a\xC0\x80", 0), (size_t)-1);
    EXPECT_EQ(errno, EILSEQ);
}

TEST(QmoUtfStr, EscapePassesThroughConversions)
{
    /* 01 <body> 02: the escape is copied, not decoded. */
    const char *text = "x\x01"
                       "A\x02y";
    char16_t u16[16];
    // The length is not pinned to a number: the call must succeed, and the counting form must
    // agree with the writing form.
    size_t n = qmo_u8stou16s(u16, text, 16);
    ASSERT_NE(n, (size_t)-1);
    EXPECT_EQ(qmo_u8stou16s(nullptr, text, 0), n);
    char back[16];
    EXPECT_EQ(qmo_u16stou8s(back, u16, 16), strlen(text));
    EXPECT_STREQ(back, text);
}

TEST(QmoUtfStr, AllocatingForms)
{
    // An arbitrary value shows that null and empty input leave errno alone, whereas the long
    // conversion below sets it to 0.
    errno = 1234;
    EXPECT_EQ(qmo_u8stou16s_alloc(nullptr), nullptr);
    EXPECT_EQ(errno, 1234);
    char16_t *e = qmo_u8stou16s_alloc("");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(errno, 1234);
    qmoStrFree(e);

    /* Long enough to span several chunks. */
    std::string big;
    for (int i = 0; i < 3000; i++)
        big += "\xE4\xB8\x80"
               "a";
    char16_t *w = qmo_u8stou16s_alloc(big.c_str());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(std::u16string(w).size(), 6000u);
    char *b = qmo_u16stou8s_alloc(w);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(std::string(b), big);
    // Each conversion takes an earlier one's result, so a fault in one form shows up in the
    // comparisons at the end.
    unsigned *w32 = qmo_u16stou32s_alloc(w);
    char16_t *w16 = qmo_u32stou16s_alloc(w32);
    char *b8 = qmo_u32stou8s_alloc(w32);
    unsigned *v32 = qmo_u8stou32s_alloc(b8);
    EXPECT_EQ(std::u16string(w16), std::u16string(w));
    EXPECT_EQ(qmo_u32scmp(v32, w32), 0);
    for (void *p : {(void *)w, (void *)b, (void *)w32, (void *)w16, (void *)b8, (void *)v32})
        qmoStrFree(p);

    // The literal is split because c and d are hex digits. On bad input the converted part is
    // still returned, so a caller has to look at errno as well as the pointer, and must release
    // the part.
    char *part = qmo_u16stou8s_alloc(u"ab\xDC00"
                                     u"cd");
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_STREQ(part, "ab");
    qmoStrFree(part);
}

} // namespace
