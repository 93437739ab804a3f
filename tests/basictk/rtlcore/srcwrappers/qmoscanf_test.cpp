// The scanf engine: the edge cases of its grammar, glibc as a reference on
// plain input, FILE and wide sources.
#include "basictk/rtlcore/srcwrappers/qmoscanf.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <unistd.h>

#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "tests/basictk/rtlcore/qmortlcore_testutil.h"
#include "tests/support/vyrtestdir.h"

#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"

namespace {

/* The engine on a string, with the bytes it consumed. */
int scanCounting(const char *input, size_t *consumed, const char *format, ...)
{
    // Only the last two callbacks are set, and both return -1: one cannot take a byte back, and
    // the other has no input beyond the text. The scan therefore works on the buffer in the stream
    // record alone.
    static const qmoCharStreamOps ops = {nullptr, nullptr, [](int, qmoCharStream *) { return -1; },
                                         [](qmoCharStream *) { return -1; }};
    char *text = (char *)input;
    // The end pointer excludes the terminating NUL, so the scan meets the end of input there and
    // not a zero byte.
    qmoCharStream s = {nullptr, text, text, text + strlen(input)};
    va_list ap;
    va_start(ap, format);
    int r = qmo_scanf_stream_low(&s, &ops, format, ap, consumed);
    va_end(ap);
    return r;
}

/* A stream over a file holding text, at its start; like tmpfile's, the
** file has no name left. */
FILE *fileWith(const char *text)
{
    VyrTestDir dir;
    FILE *f = fopen((dir / "input").c_str(), "w+");
    if (!f)
        throw std::runtime_error("cannot make an input file");
    // A stream opened with "w+" must be repositioned between writing and reading, which rewind
    // does. The caller closes the file.
    fputs(text, f);
    rewind(f);
    return f;
}

} // namespace

class Scanf : public RtlCoreEachSuite {};

TEST_F(Scanf, IntegerFields)
{
    struct Case {
        const char *input, *format;
        int ret;
        int value;
        size_t consumed; /* where the scan stopped */
    };
    // Without a width, leading zeros are not held against the field limit: 38 characters are
    // consumed for 42, but only 31 of the 35 digits in the long number. With a width they do
    // count, so %3d on "00012" stops after "000". Numbers out of range are clamped, and the
    // largest unsigned value reads as -1 through the int.
    const Case cases[] = {
        {"0012", "%d", 1, 12, 4},
        {"012", "%i", 1, 10, 3},
        {"09", "%i", 1, 0, 1},
        {"0x1A", "%x", 1, 26, 4},
        {"0x1A", "%i", 1, 26, 4},
        {"0X001a", "%x", 1, 26, 6},
        {"-0x1A", "%x", 1, 0, 2},
        {"00x1A", "%x", 1, 0, 2},
        {"-x1A", "%x", 1, 0, 4}, /* a signed prefix: the runtime decides, 0 */
        {"0x ", "%x", 0, -7, 1}, /* prefix without digits: 'x' and the space stay */
        {"-", "%d", 0, -7, 1},   /* the sign goes back, but a string source has no room at its end */
        {"-z", "%d", 0, -7, 0},
        {"+ 5", "%d", 0, -7, 0},
        {"", "%d", -1, -7, 0},
        {"   ", "%d", -1, -7, 3},
        {"12345678901234567890123456789012345", "%d", 1, INT32_MAX, 31},
        {"00000000000000000000000000000000000042", "%d", 1, 42, 38},
        {"0007x", "%d", 1, 7, 4},
        {"12345", "%3d", 1, 123, 3},
        {"00012", "%3d", 1, 0, 3},
        {"-99999999999", "%d", 1, INT32_MIN, 12},
        {"-1", "%u", 1, -1, 2},
        {"99999999999", "%u", 1, -1, 11},
        {"777", "%o", 1, 511, 3},
        {"789", "%o", 1, 7, 1},
        {"  -17k", "%k", 1, -17, 5}, /* any other conversion reads a decimal integer */
        {"1f", "%X", 1, 31, 2},
        {"1f", "%d", 1, 1, 1},
    };
    for (const Case &c : cases) {
        // A start value of -7 shows whether anything was stored, since a failed conversion must
        // leave the variable alone.
        int v = -7;
        size_t consumed = 99;
        EXPECT_EQ(scanCounting(c.input, &consumed, c.format, &v), c.ret) << c.input << " " << c.format;
        EXPECT_EQ(v, c.value) << c.input << " " << c.format;
        EXPECT_EQ(consumed, c.consumed) << c.input << " " << c.format;
    }
}

TEST_F(Scanf, SizesFollowThePlatformAbi)
{
    signed char hh = 0;
    short h = 0;
    long l = 0;
    long long ll = 0;
    size_t z = 0;
    int64_t i64 = 0;
    // Small targets keep the low bits: 300 - 256 = 44 for hh, and -40000 + 65536 = 25536 for h.
    // The value for l needs more than 32 bits, so a 4-byte store would show.
    EXPECT_EQ(qmo_sscanf("300 -40000 -5000000000 77 1099511627776 -9", "%hhd %hd %ld %lld %zu %I64d", &hh, &h, &l, &ll,
                         &z, &i64),
              6);
    EXPECT_EQ(hh, 44);
    EXPECT_EQ(h, 25536);
    EXPECT_EQ(l, -5000000000L) << "l stores 8 bytes";
    EXPECT_EQ(ll, 77);
    EXPECT_EQ(z, (size_t)1 << 40);
    EXPECT_EQ(i64, -9);
    void *p = nullptr;
    EXPECT_EQ(qmo_sscanf("0x7f00deadbeef", "%p", &p), 1);
    EXPECT_EQ(p, (void *)0x7f00deadbeef);
    long d = 0;
    EXPECT_EQ(qmo_sscanf("-12345678901", "%D", &d), 1);
    EXPECT_EQ(d, -12345678901L);
    float f = 0;
    double df = 0;
    long double lf = 0;
    // 0.1 has no exact binary form and rounds differently in each of the three types, so each
    // target needs a conversion in its own precision.
    EXPECT_EQ(qmo_sscanf("0.1 0.1 0.1", "%f %lf %Lf", &f, &df, &lf), 3);
    EXPECT_EQ(f, 0.1f);
    EXPECT_EQ(df, 0.1);
    EXPECT_EQ(lf, 0.1L);
}

TEST_F(Scanf, FloatingPointFields)
{
    float f = 0;
    char s[16] = "";
    // An 'e' without exponent digits is not part of the number. It goes back to the input, and %s
    // reads it again as the start of "ex".
    EXPECT_EQ(qmo_sscanf("1.5ex", "%f%s", &f, s), 2);
    EXPECT_EQ(f, 1.5f);
    EXPECT_STREQ(s, "ex");
    strcpy(s, "?");
    EXPECT_EQ(qmo_sscanf("1.5e", "%f%s", &f, s), 1) << "the returned 'e' is lost at the end of a string";
    EXPECT_STREQ(s, "?");
    double d = 0;
    EXPECT_EQ(qmo_sscanf("0.0001", "%lf", &d), 1);
    EXPECT_EQ(d, 0.0001);
    EXPECT_EQ(qmo_sscanf("0.001e05", "%lf", &d), 1);
    EXPECT_EQ(d, 100.0);
    // The word "nan" is accepted but stores positive infinity. With a sign in front it is refused,
    // as is "inf", and the variable then keeps its value.
    EXPECT_EQ(qmo_sscanf("nan", "%lf", &d), 1);
    EXPECT_EQ(d, HUGE_VAL);
    EXPECT_EQ(qmo_sscanf("NaN", "%f", &f), 1);
    EXPECT_EQ(f, HUGE_VALF);
    d = 5;
    EXPECT_EQ(qmo_sscanf("-nan", "%lf", &d), 0);
    EXPECT_EQ(qmo_sscanf("inf", "%lf", &d), 0);
    EXPECT_EQ(d, 5.0);
    size_t consumed = 0;
    EXPECT_EQ(scanCounting("nax", &consumed, "%lf", &d), 0);
    EXPECT_EQ(consumed, 0u) << "'na' goes back";
    EXPECT_EQ(scanCounting("-.x", &consumed, "%lf", &d), 0);
    EXPECT_EQ(consumed, 0u);
    // The number ends after "2.5", so both the 'e' and the sign have to be returned although the
    // digit test fails only at the 'x'.
    EXPECT_EQ(scanCounting("2.5e+x", &consumed, "%lf", &d), 1);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(consumed, 3u) << "'e+' goes back";
    EXPECT_EQ(qmo_sscanf("-000.000e0007", "%lf", &d), 1);
    EXPECT_EQ(d, 0.0);
    // -0.0 compares equal to 0.0, so the sign has to be checked on its own.
    EXPECT_TRUE(std::signbit(d));
    // The 150 zeros alone are more than the 127 characters a field holds, and simply cutting the
    // text would give 0. The value is 1.2345e-154.
    std::string tiny = "0." + std::string(150, '0') + "12345e-3";
    EXPECT_EQ(qmo_sscanf(tiny.c_str(), "%lf", &d), 1);
    EXPECT_EQ(d, strtod(tiny.c_str(), nullptr)) << "zeros after the point are compensated in the exponent";
    EXPECT_EQ(qmo_sscanf("1e99999999999", "%lf", &d), 1);
    EXPECT_EQ(d, HUGE_VAL);
    // The first field takes "123." and the second the rest. Both store to d, so the later value
    // remains.
    EXPECT_EQ(qmo_sscanf("123.456", "%4lf%lf", &d, &d), 2);
    EXPECT_EQ(d, 456.0) << "the width counts the point";
}

TEST_F(Scanf, StringsCharactersAndScanSets)
{
    char a[32] = "", b[32] = "";
    EXPECT_EQ(qmo_sscanf("  42 abc", "%d %s", (int *)a, b), 2);
    EXPECT_STREQ(b, "abc");
    // A ']' directly after the opening bracket is a member of the set, and the next one closes it.
    // The set is therefore ']' and a to c, and the scan stops at 'd'.
    EXPECT_EQ(qmo_sscanf("abc]def", "%[]a-c]", a), 1);
    EXPECT_STREQ(a, "abc]");
    EXPECT_EQ(qmo_sscanf("xyz", "%[^y]", a), 1);
    EXPECT_STREQ(a, "x");
    EXPECT_EQ(qmo_sscanf("a-z", "%[z-a]", a), 1) << "a falling range is a literal '-'";
    EXPECT_STREQ(a, "a-z");
    EXPECT_EQ(qmo_sscanf("yyy", "%[x]", a), 0) << "an empty field is a matching failure";
    EXPECT_EQ(qmo_sscanf("aab", "%2[ab]%s", a, b), 2);
    EXPECT_STREQ(a, "aa");
    EXPECT_STREQ(b, "b");
    EXPECT_EQ(qmo_sscanf("abc", "%l[abc]", a), 1) << "scan sets are narrow whatever the modifier";
    EXPECT_STREQ(a, "abc");
    // The fill makes a terminating NUL visible: the byte after the stored characters must still be
    // 'Z'.
    memset(a, 'Z', sizeof a);
    EXPECT_EQ(qmo_sscanf("abcdef", "%3c", a), 1);
    EXPECT_EQ(std::string(a, 4), "abcZ") << "no NUL after %c";
    EXPECT_EQ(qmo_sscanf("abcdef", "%*3c%s", b), 1);
    EXPECT_STREQ(b, "def");
    memset(a, 'Z', sizeof a);
    EXPECT_EQ(qmo_sscanf("ab", "%5c", a), 1) << "a short field still counts";
    EXPECT_EQ(std::string(a, 3), "abZ");
    EXPECT_EQ(qmo_sscanf(" x", "%c", a), 1) << "no white-space skip";
    EXPECT_EQ(a[0], ' ');
    EXPECT_EQ(qmo_sscanf("Grüße 日本", "%s %3s", a, b), 2);
    EXPECT_STREQ(a, "Grüße");
    EXPECT_STREQ(b, "日") << "the width counts bytes";
}

TEST_F(Scanf, PositionsLiteralsAndResult)
{
    int x = 0, y = 0;
    // The first number in the input goes to argument 2, so y gets 7 and x gets 8.
    EXPECT_EQ(qmo_sscanf("7 8", "%2$d %1$d", &x, &y), 2);
    EXPECT_EQ(y, 7);
    EXPECT_EQ(x, 8);
    x = y = 0;
    // The number is stored before the lone '%' is reached, so x has changed even though the result
    // is -1.
    EXPECT_EQ(qmo_sscanf("5", "%d%", &x), -1) << "a format ending inside a specification";
    EXPECT_EQ(x, 5);
    EXPECT_EQ(qmo_sscanf("5", "%0$d", &x), 0) << "position 0 fails cleanly";
    EXPECT_EQ(qmo_sscanf("5", "%3000$d", &x), 0) << "positions above 2048 fail cleanly";
    // 65537 is 65536 + 1, so a position cut to 16 bits would wrongly pass as 1.
    EXPECT_EQ(qmo_sscanf("5", "%65537$d", &x), 0);
    EXPECT_EQ(qmo_sscanf("a=1, ä=2", "a=%d, ä=%d", &x, &y), 2);
    EXPECT_EQ(y, 2);
    // A literal that does not match gives 0, while input that ends before the first conversion
    // gives -1, as the next check shows.
    EXPECT_EQ(qmo_sscanf("a1", "b%d", &x), 0);
    EXPECT_EQ(qmo_sscanf("", "x%d", &x), -1);
    EXPECT_EQ(qmo_sscanf("50%x", "%d%%x", &x), 1);
    int n1 = -1, n2 = -1;
    // %n stores the count so far and does not add to the result. The first is taken before any
    // white space is skipped, the second after two blanks and four digits, and %*s stores nothing,
    // so the result is 1.
    EXPECT_EQ(qmo_sscanf("  0007 z", "%n%d%n %*s", &n1, &x, &n2), 1);
    EXPECT_EQ(n1, 0);
    EXPECT_EQ(n2, 6);
    EXPECT_EQ(qmo_sscanf("1 2", "%d %d %d", &x, &y, &n1), 2) << "input ends after two assignments";
    EXPECT_EQ(qmo_sscanf("1", "%*d %d", &x), -1) << "suppressed fields are not assignments";
}

TEST_F(Scanf, PlainInputMatchesGlibc)
{
    std::mt19937_64 rng(5);
    // The first format of each pair prints the number and the second reads it. %#x and %#o write
    // the prefixes by which %i finds the base.
    const char *intForms[][2] = {{"%d", "%d"},  {"%d", "%i"}, {"%x", "%x"}, {"%#x", "%i"}, {"%o", "%o"},
                                 {"%#o", "%i"}, {"%u", "%u"}, {"%X", "%X"}, {"%d", "%4d"}, {"%x", "%3x"}};
    for (int i = 0; i < 4000; i++) {
        char text[64];
        int32_t v = (int32_t)rng();
        if (i % 3 == 0)
            v %= 1000;
        const auto &form = intForms[i % 10];
        // These conversions print the value as unsigned, so a negative one would become a number
        // above INT32_MAX, which %i cannot store in an int.
        if (strchr("xXou", form[0][strlen(form[0]) - 1]))
            v &= INT32_MAX;
        snprintf(text, sizeof text, std::string(form[0]).append(" tail").c_str(), v);
        int a = -1, b = -1, na = -1, nb = -1;
        // The added %n makes the comparison cover how far each engine read as well as the value.
        int ra = qmo_sscanf(text, std::string(form[1]).append("%n").c_str(), &a, &na);
        int rb = sscanf(text, std::string(form[1]).append("%n").c_str(), &b, &nb);
        ASSERT_EQ(ra, rb) << text << " " << form[1];
        ASSERT_EQ(a, b) << text << " " << form[1];
        ASSERT_EQ(na, nb) << text << " " << form[1];
    }
    const char *floatForms[] = {"%.6e", "%f", "%g", "%.17g", "%.3f", "%E"};
    for (int i = 0; i < 4000; i++) {
        uint64_t bits = rng();
        double v;
        memcpy(&v, &bits, sizeof v);
        if (!std::isfinite(v))
            continue;
        // Odd rounds use a 53-bit integer scaled by 2^-70 to 2^29, so the text of %f stays short.
        // Even rounds keep the raw patterns, which can run to hundreds of digits under %.3f.
        if (i % 2)
            v = std::ldexp((double)(rng() >> 11), (int)(rng() % 100) - 70);
        // The longest text is a large negative value under %.3f: a sign, 309 digits, the point and
        // three more digits, 314 characters in all.
        char text[400];
        snprintf(text, sizeof text, floatForms[i % 6], v);
        if (strlen(text) > 120)
            continue; /* the field holds at most 127 characters */
        double a = 0, b = 0;
        float fa = 0, fb = 0;
        int na = -1, nb = -1;
        ASSERT_EQ(qmo_sscanf(text, "%lf%n", &a, &na), sscanf(text, "%lf%n", &b, &nb)) << text;
        ASSERT_EQ(a, b) << text;
        ASSERT_EQ(na, nb) << text;
        ASSERT_EQ(qmo_sscanf(text, "%f", &fa), sscanf(text, "%f", &fb)) << text;
        ASSERT_EQ(fa, fb) << text;
    }
    const char *strInputs[] = {"word rest", "\tx\n", "a,b;c", "ünïcode text"};
    for (const char *in : strInputs) {
        for (const char *f : {"%s%n", "%3s%n", "%[a-z]%n", "%[^,]%n", "%2c%n"}) {
            // Both buffers start as zeros because %2c adds no NUL, and the string comparison below
            // needs one.
            char a[32] = {}, b[32] = {};
            int na = -1, nb = -1;
            ASSERT_EQ(qmo_sscanf(in, f, a, &na), sscanf(in, f, b, &nb)) << in << " " << f;
            ASSERT_STREQ(a, b) << in << " " << f;
            ASSERT_EQ(na, nb) << in << " " << f;
        }
    }
}

TEST_F(Scanf, FileSourceGivesBackWhatItDidNotConsume)
{
    FILE *f = fileWith("12x");
    int v = 0;
    EXPECT_EQ(qmo_fscanf(f, "%d", &v), 1);
    EXPECT_EQ(v, 12);
    EXPECT_EQ(fgetc(f), 'x');
    fclose(f);

    // The scan has to read the blank to learn that no digit follows "0x", so two bytes must be
    // given back in their order. C guarantees only one byte of push-back for ungetc.
    f = fileWith("0x z");
    EXPECT_EQ(qmo_fscanf(f, "%x", &v), 0);
    EXPECT_EQ(fgetc(f), 'x') << "the returned byte comes before the one held";
    EXPECT_EQ(fgetc(f), ' ');
    fclose(f);

    f = fileWith("2.5e+z 7");
    double d = 0;
    EXPECT_EQ(qmo_fscanf(f, "%lf", &d), 1);
    EXPECT_EQ(d, 2.5);
    char rest[8] = "";
    // Reads the rest with the C library's own fscanf, to show that returned bytes are visible to
    // other readers of the same FILE.
    EXPECT_EQ(fscanf(f, "%7s", rest), 1);
    EXPECT_STREQ(rest, "e+z");
    fclose(f);

    f = fileWith("1.5e");
    char s[8] = "?";
    EXPECT_EQ(qmo_fscanf(f, "%f%s", (float *)&d, s), 2) << "a FILE keeps a returned byte at its end";
    EXPECT_STREQ(s, "e");
    fclose(f);

    f = fileWith("  34 56\n");
    int a = 0, b = 0;
    EXPECT_EQ(qmo_fscanf(f, "%d", &a), 1);
    EXPECT_EQ(qmo_fscanf(f, "%d", &b), 1);
    EXPECT_EQ(b, 56);
    // The newline after the last number is not consumed. The next %d skips it, meets the end of
    // the file and returns -1.
    EXPECT_EQ(fgetc(f), '\n');
    EXPECT_EQ(qmo_fscanf(f, "%d", &b), -1);
    fclose(f);

    FILE *in = fileWith("99 bottles");
    FILE *old = qmo_get_stdin();
    ASSERT_EQ(qmo_set_stdin(in), 1);
    char word[16];
    EXPECT_EQ(qmo_scanf("%d %15s", &a, word), 2);
    // The input is used up by now, so the wide form reports its end.
    EXPECT_EQ(qmo_wscanf(u"%d", &a), -1);
    // The earlier stream is put back before the temporary one is closed, so standard input does
    // not refer to a closed FILE.
    qmo_set_stdin(old);
    EXPECT_STREQ(word, "bottles");
    fclose(in);
}

TEST_F(Scanf, WideSourcesAndWideFields)
{
    int v = 0;
    char narrow[16] = "";
    EXPECT_EQ(qmo_swscanf(u"12 ab", u"%d %s", &v, narrow), 2);
    EXPECT_EQ(v, 12);
    EXPECT_STREQ(narrow, "ab") << "%s stores narrow text in a wide format too";
    char16_t w1[16] = {}, w2[16] = {};
    // The emoji lies outside the 16-bit range and has to be stored as two units, which the
    // comparison with the u"" literal checks.
    EXPECT_EQ(qmo_sscanf("Grüße 日本😀", "%S %ls", w1, w2), 2);
    EXPECT_EQ(std::u16string(w1), u"Grüße");
    EXPECT_EQ(std::u16string(w2), u"日本😀");
    /* A decoded character ends the field when the wide class slot calls it
    ** white space. */
    EXPECT_EQ(qmo_sscanf("a\xe3\x80\x80"
                         "b",
                         "%S", w1),
              1);
    // Asks the same classification function for the expected result, so the test holds whichever
    // way it sorts this character.
    EXPECT_EQ(std::u16string(w1), qmo_iswspace(0x3000) ? u"a" : u"a\u3000b");
    EXPECT_EQ(qmo_sscanf("a\xc2\xa0"
                         "b",
                         "%S", w1),
              1);
    EXPECT_EQ(std::u16string(w1), qmo_iswspace(0xA0) ? u"a" : u"a\u00a0b");
    EXPECT_EQ(qmo_sscanf("ab\xff", "%S", w1), -1) << "an invalid sequence is an input failure";
    EXPECT_EQ(qmo_sscanf("\xe6\x97", "%S", w1), -1) << "so is a cut one";
    char16_t c[4] = {u'Z', u'Z', u'Z', u'Z'};
    // The width counts characters here: "é" and "日" are five bytes but two units. No NUL follows,
    // so the third unit keeps its 'Z'.
    EXPECT_EQ(qmo_sscanf("é日x", "%2C", c), 1);
    EXPECT_EQ(std::u16string(c, 3), u"é日Z");
    double d = 0;
    EXPECT_EQ(qmo_swscanf(u"x=1.5", u"x=%lf", &d), 1);
    EXPECT_EQ(d, 1.5);

    FILE *f = fileWith("Grüße 42");
    // The wide literal has to match the UTF-8 bytes of the file character by character before the
    // number is read.
    EXPECT_EQ(qmo_fwscanf(f, u"Grüße %d", &v), 1);
    EXPECT_EQ(v, 42);
    fclose(f);
}

TEST_F(Scanf, UnimplementedFormsAbort)
{
    static std::string seen;
    // Each report is appended, so the final comparison checks their number and order too.
    // Returning 0 lets the calls come back with 0 instead of ending the process.
    qmoSetAbortHook([](const char *m, const char *file, int line) {
        seen += std::string(m) + "|" + file + "|" + std::to_string(line) + ";";
        return 0;
    });
    int v;
    EXPECT_EQ(qmo_snscanf("1", 1, "%d", &v), 0);
    va_list none{};
    EXPECT_EQ(qmo_vsnscanf("1", 1, "%d", none), 0);
    EXPECT_EQ(qmo_vsnwscanf(u"1", 1, u"%d", none), 0);
    EXPECT_EQ(qmo_snwscanf(u"1", 1, u"%d", &v), 0);
    qmoSetAbortHook(nullptr);
    EXPECT_EQ(seen, "NOT IMPLEMENTED|qmoscanf|1462;NOT IMPLEMENTED|qmoscanf|1562;NOT IMPLEMENTED|qmoscanf|1574;");
}
