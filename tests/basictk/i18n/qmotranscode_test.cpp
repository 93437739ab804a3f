/*
 * Runs the conversion functions through one shared set of checks on buffers, lengths and null
 * arguments, then tests the substitution modes, round trips against ICU and the native routes. The
 * functions differ in their parameter lists, so lambdas bind encoding, mode and flag and hand the
 * checks one uniform shape. The native functions depend on process-wide state, the osIsUtf8 flag
 * and the OS row of the encoding table, which tests change in place. The fixture copies both
 * before a test and restores them afterwards, so a test that changes them has to use the fixture.
 */
#include "basictk/i18n/qmotranscode.h"

#include <gtest/gtest.h>
#include <unicode/ucnv.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "basictk/i18n/qmocodetable.h"
#include "basictk/i18n/qmoi18nstate.h"
#include "basictk/rtlcore/qmomem.h"

namespace {

/* Saves what the tests change of the set-up's state and puts it back. */
class Transcode : public ::testing::Test {
protected:
    void SetUp() override
    {
        state_ = qmoI18n();
        // The row is copied by value with its converter pointer, which lets TearDown tell the
        // set-up's converter from one opened during the test.
        row0_ = *qmoEncodingRow(ENCODING_ROW_OS);
    }
    void TearDown() override
    {
        /* A converter the test's row 0 left in the cache is its own. */
        UConverter *cached = qmoEncodingRow(ENCODING_ROW_OS)->converter;
        // The close has to come before the row is restored, since that assignment overwrites the
        // pointer to the test's converter. A pointer equal to the saved one belongs to the set-up
        // and stays open.
        if (cached && cached != row0_.converter)
            ucnv_close(cached);
        qmoI18n() = state_;
        *qmoEncodingRow(ENCODING_ROW_OS) = row0_;
    }
    /* The OS code page as a legacy one, without touching the process locale. */
    void legacyNative(const char *icuName)
    {
        // This points into the shared table, so the writes below last until TearDown. The row
        // keeps the name as a bare pointer, so icuName has to outlive the test, as a string
        // literal does.
        qmoEncodingInfo *row = qmoEncodingRow(ENCODING_ROW_OS);
        row->converterName = icuName;
        row->converter = nullptr; /* the cache opens a fresh one; TearDown puts the set-up's back */
        row->isUnicode = 0;
        row->multibyte = 0;
        row->euroByte = 0;
        qmoI18n().osIsUtf8 = 0;
    }
    qmoI18nState state_;
    qmoEncodingInfo row0_;
};

// Going through unsigned char zero-extends: where char is signed, byte 0x80 cast straight to a
// 32-bit unit would become 0xFFFFFF80. ASCII gives the same result either way.
template <class U> std::basic_string<U> widen(const char *ascii)
{
    std::basic_string<U> s;
    for (; *ascii; ascii++)
        s += (U)(unsigned char)*ascii;
    return s;
}

/* The conventions every member shares, run on ASCII text "hello". */
template <class D, class S>
void checkConventions(const std::string &name, std::function<QmoErrorT(D *, int, int *, const S *, int)> f,
                      std::function<QmoErrorT(D **, int *, const S *, int)> fa)
{
    // The same assertions run for many functions, so the trace puts the function's name into a
    // failure message.
    SCOPED_TRACE(name);
    const std::basic_string<S> src = widen<S>("hello");
    const S empty[1] = {0};
    D buf[8];
    int len = -1;
    // A null destination with size 0 asks for the length, which leaves out the terminator: 5 for
    // "hello".
    EXPECT_EQ(f(nullptr, 0, &len, src.c_str(), -1), E_OK);
    EXPECT_EQ(len, 5) << "the length only";
    // Six units are the exact fit, five letters and the terminator.
    EXPECT_EQ(f(buf, 6, &len, src.c_str(), -1), E_OK);
    EXPECT_TRUE(std::basic_string<D>(buf) == widen<D>("hello"));
    // With one unit too few the result is cut but still terminated, and len gives the 4 units
    // written, not the 5 that were needed.
    EXPECT_EQ(f(buf, 5, &len, src.c_str(), -1), E_BUFFER_OVERFLOW);
    EXPECT_TRUE(std::basic_string<D>(buf) == widen<D>("hell"));
    EXPECT_EQ(len, 4);
    // One unit has room for the terminator alone, so the text is empty and len is 0.
    EXPECT_EQ(f(buf, 1, &len, src.c_str(), -1), E_BUFFER_OVERFLOW);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(len, 0);
    // The '#' is a marker that shows whether the buffer was written. A non-null buffer of size 0
    // is an invalid argument when there is text to convert, unlike the null destination above, but
    // is accepted when the source is empty.
    buf[0] = (D)'#';
    EXPECT_EQ(f(buf, 0, &len, src.c_str(), -1), E_INVALID_ARG);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(f(buf, 0, &len, empty, -1), E_OK);
    EXPECT_EQ(buf[0], (D)'#') << "dstSize 0 leaves the buffer untouched";
    EXPECT_EQ(f(buf, 8, &len, src.c_str(), 3), E_OK);
    EXPECT_TRUE(std::basic_string<D>(buf) == widen<D>("hel")) << "srcLen shorter than the text";
    // A null source counts as empty text even though srcLen says 5, so the function must not read
    // through it.
    EXPECT_EQ(f(buf, 8, &len, nullptr, 5), E_OK);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(len, 0);
    EXPECT_EQ(f(buf, 8, nullptr, src.c_str(), -1), E_OK) << "a null outLen";

    // Starts as a non-null value that is no valid address, so an Alloc function has to overwrite
    // it without reading or freeing it.
    D *r = (D *)1;
    EXPECT_EQ(fa(&r, &len, src.c_str(), -1), E_OK);
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(std::basic_string<D>(r) == widen<D>("hello"));
    EXPECT_EQ(len, 5);
    qmoStrFree(r);
    // Here r still holds the freed address, so the null check proves that it was reset. A null
    // source gives a null result, while an empty source gives an allocated string holding just the
    // terminator, which the caller must free.
    EXPECT_EQ(fa(&r, &len, nullptr, -1), E_OK);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(fa(&r, &len, empty, -1), E_OK);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r[0], 0);
    qmoStrFree(r);
    // A null result pointer asks for the length alone; nothing is handed back to free.
    EXPECT_EQ(fa(nullptr, &len, src.c_str(), -1), E_OK);
    EXPECT_EQ(len, 5);
}

#define CONV(f, ...) std::function([](auto *d, int n, int *l, auto *s, int sl) { return f(d, n, l, __VA_ARGS__); })

} // namespace

/* The conventions over every group, in both OS code page kinds, and the Low
** names against their plain twins. */
TEST_F(Transcode, ConventionsOverEveryGroup)
{
    // The legacy pass sets up the OS row and clears the flag. The UTF-8 pass then changes the flag
    // alone, so the row keeps its windows-1252 name during that pass.
    for (int utf8 = 0; utf8 < 2; utf8++) {
        if (!utf8)
            legacyNative("windows-1252");
        else
            qmoI18n().osIsUtf8 = 1;
        SCOPED_TRACE(utf8 ? "UTF-8 OS code page" : "windows-1252 OS code page");
        // Receives the substitution flag that several functions take. The shared checks do not
        // look at it, as ModeTable and NativeRoutes do.
        int sub;
        typedef char16_t W;
        typedef unsigned U;
        /* A */
        checkConventions<char, W>(
            "Utf16ToMultibyte",
            [&](char *d, int n, int *l, const W *s, int sl) {
                // The target encoding, 11, stands before the source text; the functions of group B
                // take the source encoding after it. Mode 0 would stop at a character the target
                // lacks, which "hello" does not contain.
                return qmoStrUtf16ToMultibyte(d, n, l, 11, s, sl, 0, &sub);
            },
            [&](char **r, int *l, const W *s, int sl) {
                return qmoStrUtf16ToMultibyteAlloc(r, l, 11, s, sl, 0, &sub);
            });
        checkConventions<char, U>(
            "Utf32ToMultibyte",
            [&](char *d, int n, int *l, const U *s, int sl) {
                return qmoStrUtf32ToMultibyte(d, n, l, 11, s, sl, 0, &sub);
            },
            [&](char **r, int *l, const U *s, int sl) {
                return qmoStrUtf32ToMultibyteAlloc(r, l, 11, s, sl, 0, &sub);
            });
        checkConventions<char, char>(
            "Utf8ToMultibyte",
            [&](char *d, int n, int *l, const char *s, int sl) {
                return qmoStrUtf8ToMultibyte(d, n, l, 11, s, sl, 0, &sub);
            },
            [&](char **r, int *l, const char *s, int sl) {
                return qmoStrUtf8ToMultibyteAlloc(r, l, 11, s, sl, 0, &sub);
            });
        /* B */
        checkConventions<W, char>(
            "MultibyteToUtf16",
            [&](W *d, int n, int *l, const char *s, int sl) { return qmoStrMultibyteToUtf16(d, n, l, s, sl, 11); },
            [&](W **r, int *l, const char *s, int sl) { return qmoStrMultibyteToUtf16Alloc(r, l, s, sl, 11); });
        checkConventions<U, char>(
            "MultibyteToUtf32",
            [&](U *d, int n, int *l, const char *s, int sl) { return qmoStrMultibyteToUtf32(d, n, l, s, sl, 11); },
            [&](U **r, int *l, const char *s, int sl) { return qmoStrMultibyteToUtf32Alloc(r, l, s, sl, 11); });
        checkConventions<char, char>(
            "MultibyteToUtf8",
            [&](char *d, int n, int *l, const char *s, int sl) { return qmoStrMultibyteToUtf8(d, n, l, s, sl, 11); },
            [&](char **r, int *l, const char *s, int sl) { return qmoStrMultibyteToUtf8Alloc(r, l, s, sl, 11); });
        /* C */
        checkConventions<char, char>(
            "TranscodeMultibyteLow",
            [&](char *d, int n, int *l, const char *s, int sl) {
                // Both encodings appear here: 45 before the source text is the target, and 11
                // after it is the encoding of the source.
                return qmoStrTranscodeMultibyteLow(d, n, l, 45, s, sl, 11, 0, &sub);
            },
            [&](char **r, int *l, const char *s, int sl) {
                return qmoStrTranscodeMultibyteAllocLow(r, l, 45, s, sl, 11, 0, &sub);
            });
        /* D */
        for (auto f : {qmoStrUtf16ToNative, qmoStrUtf16ToNativeLow, qmoStrUtf16ToEuc})
            for (auto fa : {qmoStrUtf16ToNativeAlloc, qmoStrUtf16ToNativeAllocLow, qmoStrUtf16ToEucAlloc})
                checkConventions<char, W>(
                    "Utf16ToNative/Euc",
                    [&](char *d, int n, int *l, const W *s, int sl) { return f(d, n, l, s, sl, 0, &sub); },
                    [&](char **r, int *l, const W *s, int sl) { return fa(r, l, s, sl, 0, &sub); });
        checkConventions<char, U>(
            "Utf32ToNativeLow",
            [&](char *d, int n, int *l, const U *s, int sl) { return qmoStrUtf32ToNativeLow(d, n, l, s, sl, 0, &sub); },
            [&](char **r, int *l, const U *s, int sl) { return qmoStrUtf32ToNativeAllocLow(r, l, s, sl, 0, &sub); });
        // The nested loops pair three buffer functions with three Alloc functions, nine runs in
        // total. Any pairing works, because checkConventions compares each result with fixed text
        // and not the two functions with each other. The functions in one braced list must have
        // the same signature, or the type of f or fa cannot be deduced.
        for (auto f : {qmoStrUtf8ToNative, qmoStrUtf8ToNativeLow, qmoStrUtf8ToEuc})
            for (auto fa : {qmoStrUtf8ToNativeAlloc, qmoStrUtf8ToNativeAllocLow, qmoStrUtf8ToEucAlloc})
                checkConventions<char, char>(
                    "Utf8ToNative/Euc",
                    [&](char *d, int n, int *l, const char *s, int sl) { return f(d, n, l, s, sl, 0, &sub); },
                    [&](char **r, int *l, const char *s, int sl) { return fa(r, l, s, sl, 0, &sub); });
        /* E */
        for (auto f : {qmoStrNativeToUtf16, qmoStrNativeToUtf16Low, qmoStrEucToUtf16})
            for (auto fa : {qmoStrNativeToUtf16Alloc, qmoStrNativeToUtf16AllocLow, qmoStrEucToUtf16Alloc})
                checkConventions<W, char>("NativeToUtf16", f, fa);
        // These functions take no encoding, mode or flag, so they already have the shape
        // checkConventions expects and need no lambda.
        checkConventions<U, char>("NativeToUtf32Low", qmoStrNativeToUtf32Low, qmoStrNativeToUtf32AllocLow);
        for (auto f : {qmoStrNativeToUtf8, qmoStrNativeToUtf8Low, qmoStrEucToUtf8})
            for (auto fa : {qmoStrNativeToUtf8Alloc, qmoStrNativeToUtf8AllocLow, qmoStrEucToUtf8Alloc})
                checkConventions<char, char>("NativeToUtf8", f, fa);
        /* F */
        for (auto f : {qmoStrUtf16ToWide, qmoStrUtf16ToWideLow})
            for (auto fa : {qmoStrUtf16ToWideAlloc, qmoStrUtf16ToWideAllocLow})
                checkConventions<W, W>(
                    "Utf16ToWide", [&](W *d, int n, int *l, const W *s, int sl) { return f(d, n, l, s, sl, 0, &sub); },
                    [&](W **r, int *l, const W *s, int sl) { return fa(r, l, s, sl, 0, &sub); });
        // W serves as the unit of both UTF-16 and wide text, so one Unicode character can take two
        // wide units.
        checkConventions<W, U>(
            "Utf32ToWideLow",
            [&](W *d, int n, int *l, const U *s, int sl) { return qmoStrUtf32ToWideLow(d, n, l, s, sl, 0, &sub); },
            [&](W **r, int *l, const U *s, int sl) { return qmoStrUtf32ToWideAllocLow(r, l, s, sl, 0, &sub); });
        for (auto f : {qmoStrUtf8ToWide, qmoStrUtf8ToWideLow})
            for (auto fa : {qmoStrUtf8ToWideAlloc, qmoStrUtf8ToWideAllocLow})
                checkConventions<W, char>(
                    "Utf8ToWide",
                    [&](W *d, int n, int *l, const char *s, int sl) { return f(d, n, l, s, sl, 0, &sub); },
                    [&](W **r, int *l, const char *s, int sl) { return fa(r, l, s, sl, 0, &sub); });
        /* G */
        for (auto f : {qmoStrWideToUtf16, qmoStrWideToUtf16Low})
            for (auto fa : {qmoStrWideToUtf16Alloc, qmoStrWideToUtf16AllocLow})
                checkConventions<W, W>("WideToUtf16", f, fa);
        checkConventions<U, W>("WideToUtf32Low", qmoStrWideToUtf32Low, qmoStrWideToUtf32AllocLow);
        for (auto f : {qmoStrWideToUtf8, qmoStrWideToUtf8Low})
            for (auto fa : {qmoStrWideToUtf8Alloc, qmoStrWideToUtf8AllocLow})
                checkConventions<char, W>("WideToUtf8", f, fa);
        /* H */
        checkConventions<W, char>("EucToWide", qmoStrEucToWide, qmoStrEucToWideAlloc);
        checkConventions<char, W>("WideToEuc", qmoStrWideToEuc, qmoStrWideToEucAlloc);
    }
}

/* What mode writes for a character ISO-8859-1 lacks, and the euro byte. */
TEST_F(Transcode, ModeTable)
{
    // The output is compared on failure too: under mode 0 the "a" before U+4E00 stays in the
    // buffer, and the flag is still set to 1.
    struct Case {
        int mode;
        // In the mode -2 case the literal is split before "b", because "\x02b" would be read as a
        // single hex escape.
        const char *want;
        QmoErrorT rc;
        int substituted;
    } cases[] = {
        {0x13F, "a?b", E_OK, 1},
        {-2,
         "a\x01o\x02"
         "b",
         E_OK, 1},
        {-1, "a=%%%IF-%=b", E_OK, 1},
        {0, "a", E_INVALID_CHAR_SEQUENCE, 1},
    };
    for (const Case &c : cases) {
        char out[32];
        // Starting sub at -1 shows that the function wrote the flag, since 0 and 1 are the values
        // it reports.
        int len = -1, sub = -1;
        EXPECT_EQ(qmoStrUtf16ToMultibyte(out, sizeof out, &len, 11, u"a\u4E00b", -1, c.mode, &sub), c.rc) << c.mode;
        EXPECT_STREQ(out, c.want) << c.mode;
        EXPECT_EQ(sub, c.substituted) << c.mode;
    }
    /* U+20AC becomes ISO-8859-1's euro byte, under mode 0, without the flag. */
    char out[8];
    int len, sub = -1;
    EXPECT_EQ(qmoStrUtf16ToMultibyte(out, sizeof out, &len, 11, u"\u20AC", -1, 0, &sub), E_OK);
    EXPECT_STREQ(out, "\x80");
    EXPECT_EQ(sub, 0);
    /* And back: 0x80 and 0xA4 read as U+20AC. */
    char16_t w[8];
    // Two bytes read as U+20AC but writing yields 0x80, so 0xA4 does not survive a round trip.
    // RoundTripsMatchIcu leaves out such bytes for this reason.
    EXPECT_EQ(qmoStrMultibyteToUtf16(w, 8, &len, "\x80\xA4", -1, 11), E_OK);
    EXPECT_TRUE(std::u16string(w) == u"\u20AC\u20AC");
    /* An ill-formed source stops whatever the mode. */
    EXPECT_EQ(qmoStrUtf16ToMultibyte(out, sizeof out, &len, 11, u"a\xD800", -1, 0x13F, &sub), E_INVALID_CHAR_SEQUENCE);
}

/* Random representable text of each legacy encoding through Unicode and
** back equals ICU's one-shot conversion (no 0x01, "=" or euro bytes in it). */
TEST_F(Transcode, RoundTripsMatchIcu)
{
    // The fixed seed makes each run draw the same sequence of numbers, so a failure can be
    // repeated.
    std::mt19937 rng(11);
    int tested = 0;
    for (EncodingT e = 6; e < QMO_ENCODING_COUNT; e++) {
        const qmoEncodingInfo *row = qmoEncodingRow(e);
        if (!row || !row->converterName || row->stateful)
            continue;
        UErrorCode ec = U_ZERO_ERROR;
        // This converter belongs to the test and is separate from the one cached in the row, so it
        // is closed at the end of the pass.
        UConverter *cnv = ucnv_open(row->converterName, &ec);
        ASSERT_TRUE(U_SUCCESS(ec)) << row->converterName;
        USet *set = uset_openEmpty();
        // The round-trip set leaves out characters that ICU maps in one direction only, which
        // could not come back unchanged.
        ucnv_getUnicodeSet(cnv, set, UCNV_ROUNDTRIP_SET, &ec);
        std::vector<char16_t> chars;
        for (int32_t r = 0; r < uset_getItemCount(set); r++) {
            UChar32 lo, hi;
            uset_getItem(set, r, &lo, &hi, nullptr, 0, &ec);
            // Stopping below 0x10000 and skipping surrogates makes each pick a whole character in
            // one unit. U+0080 to U+009F are left out because their bytes can collide with the
            // euro byte: ISO-8859-1 would write U+0080 as 0x80, which reads back as U+20AC.
            for (UChar32 c = lo; c <= hi && c < 0x10000; c++)
                if (c >= 0x20 && c != '=' && c != 0x20AC && (c < 0xD800 || c > 0xDFFF) && c != 0x7F &&
                    (c < 0x80 || c > 0x9F))
                    chars.push_back((char16_t)c);
        }
        uset_close(set);
        tested++;
        for (int i = 0; i < 5 && !chars.empty(); i++) {
            std::u16string u;
            for (int k = 0; k < 40; k++)
                u += chars[rng() % chars.size()];
            char icu[512];
            // ICU functions do nothing when the code passed in already holds a failure, so it is
            // reset before each conversion.
            ec = U_ZERO_ERROR;
            int32_t n = ucnv_fromUChars(cnv, icu, sizeof icu, (const UChar *)u.c_str(), (int32_t)u.size(), &ec);
            ASSERT_TRUE(U_SUCCESS(ec));
            std::string want(icu, (size_t)n);
            /* Bytes that this encoding reads as U+20AC are not in want. */
            if (row->euroByte && want.find((char)row->euroByte) != std::string::npos)
                continue;
            // In a single-byte encoding 0xA4 may stand for another character, such as U+00A4 in
            // ISO-8859-1, yet it reads back as U+20AC.
            if (!row->multibyte && want.find('\xA4') != std::string::npos)
                continue;
            char *bytes = nullptr;
            int blen = -1, sub = -1;
            // Mode 0 makes a character that cannot be written fail the assertion instead of being
            // replaced in the output.
            ASSERT_EQ(qmoStrUtf16ToMultibyteAlloc(&bytes, &blen, e, u.c_str(), -1, 0, &sub), E_OK)
                << row->converterName;
            EXPECT_EQ(std::string(bytes, (size_t)blen), want) << row->converterName;
            char16_t *back = nullptr;
            int wlen = -1;
            // The byte count is passed on instead of -1, so the second conversion covers exactly
            // what the first one wrote.
            ASSERT_EQ(qmoStrMultibyteToUtf16Alloc(&back, &wlen, bytes, blen, e), E_OK) << row->converterName;
            EXPECT_TRUE(std::u16string(back, (size_t)wlen) == u) << row->converterName;
            qmoStrFree(bytes);
            qmoStrFree(back);
        }
        ucnv_close(cnv);
    }
    // Guards against a loop that skips nearly all rows and so passes without comparing anything.
    EXPECT_GT(tested, 20);
}

// Runs the native functions under both settings of the OS code page, the UTF-8 one first, because
// legacyNative clears the flag that selects it.
TEST_F(Transcode, NativeRoutes)
{
    /* A UTF-8 OS code page: the native members are the UTF conversions and
    ** never set the flag. */
    qmoI18n().osIsUtf8 = 1;
    char out[16];
    int len, sub = -1;
    // U+4E00 becomes E4 B8 80 and U+00E9 becomes C3 A9. Nothing needs replacing, so mode 0x13F has
    // no effect and the flag comes back as 0.
    EXPECT_EQ(qmoStrUtf16ToNative(out, sizeof out, &len, u"\u4E00\u00E9", -1, 0x13F, &sub), E_OK);
    EXPECT_STREQ(out, "\xE4\xB8\x80\xC3\xA9");
    EXPECT_EQ(sub, 0);
    char16_t w[8];
    // The four bytes encode U+1F600, which takes the surrogate pair D83D DE00, hence a length of
    // 2.
    EXPECT_EQ(qmoStrUtf8ToWide(w, 8, &len, "\xF0\x9F\x98\x80", -1, 0, &sub), E_OK) << "wide text is UTF-16";
    EXPECT_EQ(len, 2);
    /* windows-1252: the converter, its euro byte, and '?' for the rest. */
    legacyNative("windows-1252");
    // The mode is the same as in the UTF-8 part, but windows-1252 has no U+4E00, so '?' is written
    // and the flag becomes 1. U+00E9 is the single byte E9.
    EXPECT_EQ(qmoStrUtf16ToNative(out, sizeof out, &len, u"\u00E9\u4E00", -1, 0x13F, &sub), E_OK);
    EXPECT_STREQ(out, "\xE9?");
    EXPECT_EQ(sub, 1);
    // The way back goes through Unicode: byte E9 is U+00E9, which UTF-8 writes as C3 A9.
    EXPECT_EQ(qmoStrNativeToUtf8(out, sizeof out, &len, "\xE9", -1), E_OK);
    EXPECT_STREQ(out, "\xC3\xA9");
}
