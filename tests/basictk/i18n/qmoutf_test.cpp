/*
** The Unicode kernel: strictness against Python's decoder, the per-character
** functions, the buffer and allocating conventions and the in-band escape.
*/
#include "basictk/i18n/qmoutf.h"
#include "platform/platutf.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtesthex.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

/* UTF-8 -> UTF-16 into a buffer of n units; the units before the NUL. */
std::u16string toU16(const std::string &in, int n, QmoErrorT *rc, int mode = 0)
{
    std::vector<char16_t> out((size_t)n + 1, 0xFFFF);
    int len = -1;
    *rc = qmoStrUtf8ToUtf16Ex(out.data(), n, &len, in.data(), (int)in.size(), mode);
    EXPECT_GE(len, 0);
    EXPECT_LT(len, n);
    EXPECT_EQ(out[(size_t)len], 0) << "always NUL-terminated";
    return std::u16string(out.data(), (size_t)len);
}

} // namespace

TEST(QmoUtf, Utf8VerdictAndPrefixMatchPythonStrictDecoder)
{
    static const unsigned char interesting[] = {0x41, 0x01, 0x02, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0,
                                                0xC1, 0xC2, 0xDF, 0xE0, 0xED, 0xEE, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    std::mt19937 rng(20261214);
    std::vector<std::string> inputs;
    for (int i = 0; i < 3000; i++) {
        std::string s;
        int len = (int)(rng() % 12) + 1;
        for (int k = 0; k < len; k++) {
            unsigned b = rng() % 3 ? interesting[rng() % sizeof interesting] : 1 + rng() % 255;
            s += (char)b; /* never 0: the conversions end at a NUL */
        }
        inputs.push_back(s);
    }
    std::vector<PyUtf8Verdict> verdicts = pythonStrictUtf8(inputs);
    ASSERT_EQ(verdicts.size(), inputs.size()) << "python3 gave no verdict for every input";
    for (size_t i = 0; i < inputs.size(); i++) {
        const std::string &want = verdicts[i].utf16leHex;
        const std::string &in = inputs[i];
        char16_t out[64];
        int len = -1;
        QmoErrorT rc = qmoStrUtf8ToUtf16(out, 64, &len, in.data(), (int)in.size());
        EXPECT_EQ(rc, verdicts[i].ok ? E_OK : E_INVALID_CHAR_SEQUENCE) << testHex(in);
        EXPECT_EQ(testHexUtf16le(out, len), want) << testHex(in);
        /* Counting and the allocating form agree with the buffer form. */
        int counted = -1;
        EXPECT_EQ(qmoStrUtf8ToUtf16(nullptr, 0, &counted, in.data(), (int)in.size()), rc);
        EXPECT_EQ(counted, len) << testHex(in);
        char16_t *a = nullptr;
        int alen = -1;
        EXPECT_EQ(qmoStrUtf8ToUtf16Alloc(&a, &alen, in.data(), (int)in.size()), rc);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(testHexUtf16le(a, alen), want);
        qmoStrFree(a);
        if (rc == E_OK) {
            /* Valid text encodes back to the same bytes, through UTF-16 and UTF-32. */
            char back[64];
            int blen;
            EXPECT_EQ(qmoStrUtf16ToUtf8(back, 64, &blen, out, len), E_OK);
            EXPECT_EQ(std::string(back, (size_t)blen), in);
            unsigned u32[64];
            int ulen;
            EXPECT_EQ(qmoStrUtf8ToUtf32(u32, 64, &ulen, in.data(), -1), E_OK);
            EXPECT_EQ(qmoStrUtf32ToUtf8(back, 64, &blen, u32, ulen), E_OK);
            EXPECT_EQ(std::string(back, (size_t)blen), in);
        }
    }
}

/* UTF-16 -> UTF-8 one character at a time: the bytes, the output length
** after each whole character (ends[0] = 0) and whether a bad unit stopped it. */
bool utf8ByCharacterRule(const std::u16string &w, std::string *want, std::vector<size_t> *ends)
{
    *ends = {0};
    const char16_t *q = w.data(), *qe = q + w.size();
    while (q < qe) {
        char32_t c;
        if (!platUtf16DecodeOne(&q, qe, &c))
            return true;
        char b[4];
        want->append(b, platUtf8EncodeOne(c, b));
        ends->push_back(want->size());
    }
    return false;
}

/* Converts src into buffers of every size from 1 to a few units past the
** result and checks the plain character rule: whole characters while each
** fits with the NUL's unit, then E_BUFFER_OVERFLOW; E_INVALID_CHAR_SEQUENCE
** when everything before a bad unit fit; never a write past the buffer.
** ends[k] is the output length after k whole characters. */
template <class D, class S, class F>
void checkEverySize(const std::basic_string<S> &src, const std::basic_string<D> &want, const std::vector<size_t> &ends,
                    bool bad, F convert, const std::string &label)
{
    for (int size = 1; size <= (int)want.size() + 3; size++) {
        std::vector<D> out((size_t)size + 4, (D)0x55);
        int len = -1;
        QmoErrorT rc = convert(out.data(), size, &len, src.data(), (int)src.size());
        size_t fit = 0;
        for (size_t n : ends)
            if (n + 1 <= (size_t)size)
                fit = n;
        QmoErrorT expect = fit < want.size() ? E_BUFFER_OVERFLOW : bad ? E_INVALID_CHAR_SEQUENCE : E_OK;
        ASSERT_EQ(rc, expect) << label << " size " << size;
        ASSERT_TRUE(std::basic_string<D>(out.data(), (size_t)len) == want.substr(0, fit)) << label << " size " << size;
        ASSERT_EQ(out[(size_t)len], 0);
        ASSERT_EQ(out[(size_t)size], (D)0x55) << "wrote past the buffer";
    }
}

/* The word-at-a-time and in-line paths against the plain character rule at
** every buffer size, on text mixing ASCII stretches, every UTF-8 length and
** bad units. */
TEST(QmoUtf, FastPathsAgreeWithCharacterRuleAtEveryBufferSize)
{
    std::mt19937 rng(7);
    static const char *forms[] = {
        "abcdefghij", "x",        "\xC3\xA9", "\xE4\xB8\x80", "\xF0\x9F\x98\x80", "\xED\xA0\x80", "\xE0\x80\x80",
        "\xC3",       "\xE4\xB8", "\x80",     "\xFF"};
    for (int i = 0; i < 400; i++) {
        std::string in;
        while (in.size() < (size_t)(rng() % 40 + 1)) {
            unsigned k = rng() % 100;
            in += forms[k < 30 ? 0 : k < 50 ? 1 : k < 60 ? 2 : k < 80 ? 3 : k < 90 ? 4 : 5 + k % 6];
        }
        std::u16string want;
        std::vector<size_t> ends{0};
        bool bad = false;
        const unsigned char *p = (const unsigned char *)in.data(), *e = p + in.size();
        while (p < e) {
            char32_t c;
            if (!platUtf8DecodeOne(&p, e, &c)) {
                bad = true;
                break;
            }
            char16_t u[2];
            want.append(u, platUtf16EncodeOne(c, u));
            ends.push_back(want.size());
        }
        checkEverySize(in, want, ends, bad, qmoStrUtf8ToUtf16, testHex(in));

        /* Back again, with a lone surrogate now and then. */
        std::u16string w = want;
        if (rng() % 4 == 0)
            w.insert(rng() % (w.size() + 1), 1, (char16_t)(0xD800 + rng() % 0x800));
        std::string want8;
        std::vector<size_t> ends8;
        bool bad16 = utf8ByCharacterRule(w, &want8, &ends8);
        checkEverySize(w, want8, ends8, bad16, qmoStrUtf16ToUtf8, testHex(in));
    }
}

/* The eight-unit blocks of UTF-16 -> UTF-8: one unit that a block must not
** take (a pair, a lone surrogate) or that changes the byte count, at every
** offset of a run of three-byte units and of a run cycling through the
** edges of each byte count, at every buffer size. */
TEST(QmoUtf, Utf16ToUtf8BlocksAtEveryOffset)
{
    static const std::u16string odd[] = {u"a",          u"\u00E9",          u"\u0080",         u"\u07FF",
                                         u"\u0800",     u"\uD7FF",          u"\uE000",         u"\uFFFF",
                                         u"\U0001F600", {(char16_t)0xD800}, {(char16_t)0xDFFF}};
    static const char16_t edges[] = {0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0x4E00, 0x2, 0xE9};
    for (int run = 0; run < 2; run++) {
        std::u16string base;
        for (int i = 0; i < 19; i++)
            base += run ? edges[i % 10] : u'\u4E00';
        for (const std::u16string &u : odd)
            for (size_t at = 0; at <= base.size(); at++) {
                std::u16string w = base;
                w.insert(at, u);
                std::string want;
                std::vector<size_t> ends;
                bool bad = utf8ByCharacterRule(w, &want, &ends);
                checkEverySize(w, want, ends, bad, qmoStrUtf16ToUtf8,
                               "run " + std::to_string(run) + " at " + std::to_string(at) + " unit " +
                                   std::to_string((unsigned)u[0]));
            }
    }
}

TEST(QmoUtf, ShortestFormVectors)
{
    struct {
        const char *bytes;
        int want; /* character length, or -1 for invalid */
    } cases[] = {
        {"\xC0\x80", -1},         {"\xE0\x9F\xBF", -1},     {"\xED\xA0\x80", -1}, {"\xF0\x8F\xBF\xBF", -1},
        {"\xF4\x90\x80\x80", -1}, {"\xF5\x80\x80\x80", -1}, {"\xC1\xBF", -1},     {"\xE2\x82", -1},
        {"\xEF\xBF\xBF", 3},      {"\xF4\x8F\xBF\xBF", 4},  {"\xED\x9F\xBF", 3},  {"\xC2\x80", 2},
    };
    for (auto &c : cases) {
        size_t n = strlen(c.bytes);
        errno = 0;
        EXPECT_EQ(qmo_u8clen(c.bytes, n), c.want) << testHex(c.bytes);
        EXPECT_EQ(qmo_u8sclen(c.bytes), c.want) << testHex(c.bytes);
        if (c.want < 0) {
            EXPECT_EQ(errno, EILSEQ);
        }
    }
    /* A bound that cuts a valid character. */
    EXPECT_EQ(qmo_u8clen("\xEF\xBF\xBF", 2), -1);
    unsigned cp = 0;
    EXPECT_EQ(qmo_u8tou32(&cp, "\xF4\x8F\xBF\xBF", 4), 4);
    EXPECT_EQ(cp, 0x10FFFFu);
}

TEST(QmoUtf, PerCharacterFunctions)
{
    char16_t w[2] = {0, 0};
    errno = 0;
    EXPECT_EQ(qmo_u8tou16(w, "\xF0\x9F\x98\x80", 4), -1);
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(qmo_u8tou16_s(w, 2, "\xF0\x9F\x98\x80", 4), 4);
    EXPECT_EQ(w[0], 0xD83D);
    EXPECT_EQ(w[1], 0xDE00);
    EXPECT_EQ(qmo_u8tou16(nullptr, "\xF0\x9F\x98\x80", 4), 4) << "null out measures";
    EXPECT_EQ(qmo_u8tou16(w, "", 1), 0);
    EXPECT_EQ(qmo_u8tou16(w, nullptr, 4), 0);
    EXPECT_EQ(qmo_u8sctou16_s(w, 2, "\xC3"), -1) << "a NUL inside a sequence";

    char b[4] = {};
    errno = 0;
    EXPECT_EQ(qmo_u16tou8(b, 0xD800), -1);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(qmo_u16tou8(b, 0x20AC), 3);
    EXPECT_EQ(std::string(b, 3), "\xE2\x82\xAC");
    EXPECT_EQ(qmo_u16tou8n(b, 0x20AC, 2), -1);
    EXPECT_EQ(errno, E2BIG);
    const char16_t pair[] = {0xD83D, 0xDE00, 0};
    EXPECT_EQ(qmo_u16tou8n_s(b, 4, pair, 2), 4);
    EXPECT_EQ(std::string(b, 4), "\xF0\x9F\x98\x80");
    EXPECT_EQ(qmo_u16tou8n_s(b, 4, pair, 1), -1) << "a high surrogate at the bound";
    unsigned u = 0;
    EXPECT_EQ(qmo_u16sctou32(&u, pair), 2);
    EXPECT_EQ(u, 0x1F600u);
    const char16_t lone[] = {0xDC00, 0};
    EXPECT_EQ(qmo_u16sclen(lone), -1);
    EXPECT_EQ(qmo_u16clen(pair, 2), 2);

    EXPECT_EQ(qmo_u32tou8(b, 0x110000), -1);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(qmo_u32tou16(w, 0x1F600, 1), -1);
    EXPECT_EQ(errno, E2BIG);
    EXPECT_EQ(qmo_u32tou16(w, 0x1F600, 2), 2);
    const unsigned s32[] = {0xDFFF, 0};
    EXPECT_EQ(qmo_u32sctou32(&u, s32), -1);
    EXPECT_EQ(qmo_u32sclen(s32 + 1), 0);

    /* The lenient length. */
    EXPECT_EQ(qmo_u8mbclen(""), 1);
    EXPECT_EQ(qmo_u8mbclen("\xE2\x82\xAC"), 3);
    EXPECT_EQ(qmo_u8mbclen("\xE2\x82"), 2);
    EXPECT_EQ(qmo_u8mbclen("\xF0\x9F\x98\x80"), 4);
    EXPECT_EQ(qmo_u8mbclen("\x80\xC3"), 1);
    EXPECT_EQ(qmo_u8mbclen("\x80\x80\x80"), 3);
}

TEST(QmoUtf, Kernels)
{
    const char16_t src[] = u"a\u00E9\U0001F600";
    const char16_t *p = src;
    unsigned count = 0;
    EXPECT_EQ(u16stou8sPreflightLow(&count, &p, src + 4), 0);
    EXPECT_EQ(count, 7u);

    /* Safe keeps a unit free: 7 bytes of room hold only "a" and the é. */
    char out[8];
    char *o = out;
    p = src;
    EXPECT_EQ(u16stou8sConvertSafeLow(&o, out + 7, &p, src + 4), -E2BIG);
    EXPECT_EQ(o - out, 3);
    EXPECT_EQ(p - src, 2);
    /* Plain convert fills to the last unit. */
    char16_t back[4];
    char16_t *q = back;
    const char *s8 = "a\xC3\xA9\xF0\x9F\x98\x80";
    const char *r = s8;
    EXPECT_EQ(u8stou16sConvertLow(&q, back + 4, &r, s8 + 7), 2);
    EXPECT_EQ(q - back, 4);
    /* An invalid character leaves the source at it. */
    const char16_t bad[] = {0x41, 0xDC00, 0x42};
    p = bad;
    count = 0;
    EXPECT_EQ(u16stou8sPreflightLow(&count, &p, bad + 3), -EILSEQ);
    EXPECT_EQ(p - bad, 1);
    EXPECT_EQ(count, 1u);
    const unsigned u32[] = {0x1F600, 0x41};
    const unsigned *pu = u32;
    q = back;
    EXPECT_EQ(u32stou16sConvertLow(&q, back + 2, &pu, u32 + 2), -E2BIG);
    EXPECT_EQ(q - back, 2);
}

TEST(QmoUtf, BufferConventions)
{
    struct {
        const char16_t *in;
        int inLen, outCount;
        QmoErrorT rc;
        const char *want;
        int len;
    } cases[] = {
        {u"abc", -1, 4, E_OK, "abc", 3},
        {u"abc", -1, 3, E_BUFFER_OVERFLOW, "ab", 2},
        {u"abc", -1, 1, E_BUFFER_OVERFLOW, "", 0},
        {u"abc", 2, 8, E_OK, "ab", 2},
        {u"ab\0c", 4, 8, E_OK, "ab", 2},
        {u"A\xD800"
         u"B",
         -1, 8, E_INVALID_CHAR_SEQUENCE, "A", 1},
        {u"\u00E9\u00E9", -1, 4, E_BUFFER_OVERFLOW, "\xC3\xA9", 2},
        {u"\u00E9\u00E9", -1, 5, E_OK, "\xC3\xA9\xC3\xA9", 4},
        {u"", -1, 4, E_OK, "", 0},
    };
    for (auto &c : cases) {
        char out[16];
        memset(out, 'X', sizeof out);
        int len = -1;
        EXPECT_EQ(qmoStrUtf16ToUtf8(out, c.outCount, &len, c.in, c.inLen), c.rc) << c.want;
        EXPECT_EQ(len, c.len) << c.want;
        EXPECT_STREQ(out, c.want);
    }
    int len = -1;
    EXPECT_EQ(qmoStrUtf16ToUtf8(nullptr, 0, &len, u"a\u00E9", -1), E_OK);
    EXPECT_EQ(len, 3);
    char one = 'X';
    EXPECT_EQ(qmoStrUtf16ToUtf8(&one, 0, &len, u"abc", -1), E_INVALID_ARG);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(one, 'X');
    /* Counting, then converting into the count plus one, never overflows. */
    const char16_t mixed[] = u"x\u00E9\x01\x85\x02\U0001F600y";
    EXPECT_EQ(qmoStrUtf16ToUtf8(nullptr, 0, &len, mixed, -1), E_OK);
    std::vector<char> buf((size_t)len + 1);
    int got;
    EXPECT_EQ(qmoStrUtf16ToUtf8(buf.data(), len + 1, &got, mixed, -1), E_OK);
    EXPECT_EQ(got, len);
}

TEST(QmoUtf, AllocatingConventions)
{
    char16_t *out = (char16_t *)1;
    int len = -1;
    EXPECT_EQ(qmoStrUtf8ToUtf16Alloc(&out, &len, nullptr, -1), E_OK);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(qmoStrUtf8ToUtf16Alloc(&out, &len, "", -1), E_OK);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0], 0);
    qmoStrFree(out);
    EXPECT_EQ(qmoStrUtf8ToUtf16Alloc(&out, &len,
                                     "A\xFF"
                                     "B",
                                     -1),
              E_INVALID_CHAR_SEQUENCE);
    EXPECT_EQ(std::u16string(out), u"A");
    EXPECT_EQ(len, 1);
    qmoStrFree(out);
    EXPECT_EQ(qmoStrUtf8ToUtf16Alloc(nullptr, &len, "a\xC3\xA9", -1), E_OK);
    EXPECT_EQ(len, 2);

    /* Beyond the inline chunk, with characters and escapes straddling chunk
    ** ends: the same as the buffer form. */
    for (int n : {1000, 3000}) {
        std::u16string in;
        for (int i = 0; in.size() < (size_t)n; i++)
            in += i % 7 == 0    ? u"\U0001F600"
                  : i % 11 == 0 ? u"\x01"
                                  u"ab\x85\x02"
                  : i % 3 ? u"\u00E9"
                          : u"q";
        char *a = nullptr;
        EXPECT_EQ(qmoStrUtf16ToUtf8Alloc(&a, &len, in.data(), (int)in.size()), E_OK);
        std::vector<char> b((size_t)n * 4);
        int blen;
        EXPECT_EQ(qmoStrUtf16ToUtf8(b.data(), (int)b.size(), &blen, in.data(), (int)in.size()), E_OK);
        EXPECT_EQ(std::string(a, (size_t)len), std::string(b.data(), (size_t)blen));
        EXPECT_EQ(a[len], 0);
        qmoStrFree(a);
    }
    std::string ascii(1000, 'z');
    EXPECT_EQ(qmoStrUtf8ToUtf16Alloc(&out, &len, ascii.data(), -1), E_OK);
    EXPECT_EQ(len, 1000);
    qmoStrFree(out);
}

TEST(QmoUtf, InbandEscapeBodyLimit)
{
    /* A recognised escape is cut as a whole when it does not fit; ordinary
    ** text keeps as many characters as fit. 6 units of room tell them apart. */
    QmoErrorT rc;
    std::string body17 = std::string("\x01").append(17, 'A').append("\x02");
    std::string body18 = std::string("\x01").append(18, 'A').append("\x02");
    EXPECT_EQ(toU16(body17, 6, &rc), u"\x01"
                                     u"AAA\x02");
    EXPECT_EQ(rc, E_BUFFER_OVERFLOW);
    EXPECT_EQ(toU16(body18, 6, &rc), u"\x01"
                                     u"AAAA");
    EXPECT_EQ(rc, E_BUFFER_OVERFLOW);
    /* Whole when it fits. */
    EXPECT_EQ(toU16(body17, 20, &rc).size(), 19u);
    EXPECT_EQ(rc, E_OK);
    /* Not escapes: the bound, a NUL, U+00A0 in the body. */
    EXPECT_EQ(toU16(std::string("\x01"
                                "AB\x02",
                                3),
                    6, &rc),
              u"\x01"
              u"AB");
    std::string withNul("\x01"
                        "A\0\x02",
                        4);
    EXPECT_EQ(toU16(withNul, 6, &rc), u"\x01"
                                      u"A");
    EXPECT_EQ(toU16("\x01"
                    "A\xC2\xA0\x02",
                    4, &rc),
              u"\x01"
              u"A\u00A0");
    EXPECT_EQ(rc, E_BUFFER_OVERFLOW);
    EXPECT_EQ(toU16("\x01"
                    "A\xC2\x85\x02",
                    4, &rc),
              u"\x01"
              u"A\x02")
        << "C2 85 is an escape character";
}

TEST(QmoUtf, InbandEscapeCutting)
{
    QmoErrorT rc;
    /* 5 units left where the sequence begins: the 0x01, A, B, a closing 0x02. */
    EXPECT_EQ(toU16("\x01"
                    "ABCD\x02",
                    5, &rc),
              u"\x01"
              u"AB\x02");
    EXPECT_EQ(rc, E_BUFFER_OVERFLOW);
    EXPECT_EQ(toU16("xy\x01"
                    "ABCD\x02",
                    7, &rc),
              u"xy\x01"
              u"AB\x02");
    /* 3 units left: nothing of it stays. */
    EXPECT_EQ(toU16("\x01"
                    "ABCD\x02",
                    3, &rc),
              u"");
    EXPECT_EQ(rc, E_BUFFER_OVERFLOW);
    EXPECT_EQ(toU16("xy\x01"
                    "ABCD\x02",
                    5, &rc),
              u"xy");
    /* Into UTF-8, an escape character from 0x80 takes two bytes. */
    char out[8];
    int len;
    EXPECT_EQ(qmoStrUtf16ToUtf8(out, 6, &len, u"\x01\x85\x86\x87\x02", -1), E_BUFFER_OVERFLOW);
    EXPECT_EQ(std::string(out, (size_t)len), "\x01\xC2\x85\x02");
}

TEST(QmoUtf, InbandEscapeModeOne)
{
    const char16_t wide[] = {0x01, 0x41, 0x85, 0x02, 0};
    char out[8];
    int len;
    EXPECT_EQ(qmoStrUtf16ToUtf8(out, 8, &len, wide, -1), E_OK);
    EXPECT_EQ(std::string(out, (size_t)len), "\x01\x41\xC2\x85\x02");
    EXPECT_EQ(qmoStrUtf16ToUtf8Ex(out, 8, &len, wide, -1, 1), E_OK);
    EXPECT_EQ(std::string(out, (size_t)len), "\x01\x41\x85\x02");
    EXPECT_EQ(qmoStrUtf16ToUtf8Ex(nullptr, 0, &len, wide, -1, 1), E_OK);
    EXPECT_EQ(len, 4);

    QmoErrorT rc;
    EXPECT_EQ(toU16("\x01\x41\xC2\x85\x02", 8, &rc), std::u16string(wide));
    EXPECT_EQ(rc, E_OK);
    EXPECT_EQ(toU16("\x01\x41\x85\x02", 8, &rc, 1), std::u16string(wide));
    EXPECT_EQ(rc, E_OK);
    /* In mode 0 the lone 0x85 byte is no escape character and not UTF-8. */
    EXPECT_EQ(toU16("\x01\x41\x85\x02", 8, &rc), u"\x01"
                                                 u"A");
    EXPECT_EQ(rc, E_INVALID_CHAR_SEQUENCE);

    char16_t *a;
    EXPECT_EQ(qmoStrUtf8ToUtf16AllocEx(&a, &len, "\x01\x41\x85\x02", -1, 1), E_OK);
    EXPECT_EQ(std::u16string(a), std::u16string(wide));
    qmoStrFree(a);
    char *n;
    EXPECT_EQ(qmoStrUtf32ToUtf8AllocEx(&n, &len, (const unsigned[]){1, 0x41, 0x85, 2, 0}, -1, 1), E_OK);
    EXPECT_EQ(std::string(n), "\x01\x41\x85\x02");
    qmoStrFree(n);
}
