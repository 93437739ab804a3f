/*
** The serializers: exact bytes of the binary and XDR encodings against
** Python's struct, text values against glibc's printf and in the classic
** locale under a decimal-comma host, the text and UTF string reads, and
** damaged length prefixes.
*/
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <locale>
#include <sstream>

#include "basictk/baselib/srcstream/qmoserializer.h"
#include "basictk/i18n/qmoi18nsetup.h"
#include "basictk/i18n/qmoi18nstate.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "tests/basictk/baselib/srcstream/qmostream_testutil.h"
#include "tests/support/qmochars_testutil.h"

namespace {

const int32_t kInts[] = {0, 1, -1, 1998, -12345, 2147483647, -2147483647 - 1};
const double kDoubles[] = {0.0, -0.0, 1.0, 3.14159265, -2.5e-310, 1e300, INFINITY};
const char *const kStrings[] = {"", "ab", "hello, world"};

} // namespace

TEST(Serializer, BinaryAndXdrBytesMatchPythonStruct)
{
    std::string prog = "import struct\n";
    prog += "for v in [";
    for (int32_t v : kInts)
        prog += std::to_string(v) + ",";
    prog += "]: print(struct.pack('<i', v).hex(), struct.pack('>i', v).hex())\n";
    prog += "for v in [";
    for (double d : kDoubles) {
        char hex[64];
        snprintf(hex, sizeof hex, "'%a',", d);
        prog += hex;
    }
    prog += "]: f=float.fromhex(v); print(struct.pack('<d', f).hex(), struct.pack('>d', f).hex())\n";
    prog += "for s in [";
    for (const char *s : kStrings)
        prog += "'" + testHex(s) + "',";
    prog += "]: b=bytes.fromhex(s); print((struct.pack('<I', len(b)) + b).hex(), (struct.pack('>I', len(b)) + "
            "b).hex())\n";
    std::vector<std::string> py = testPythonLines(prog, {});
    ASSERT_EQ(py.size(), std::size(kInts) + std::size(kDoubles) + std::size(kStrings)) << "python3 missing?";

    qmoIOSerializer *bin = qmoBinarySerializer::GetInstance();
    qmoIOSerializer *xdr = qmoXDRSerializer::GetInstance();
    size_t line = 0;
    for (int32_t v : kInts) {
        std::stringbuf b, x;
        EXPECT_EQ(bin->WriteInt(v, &b), QMO_SER_OK);
        EXPECT_EQ(xdr->WriteInt(v, &x), QMO_SER_OK);
        EXPECT_EQ(testHex(b.str()) + " " + testHex(x.str()), py[line++]) << v;
        int32_t back1 = 0, back2 = 0;
        EXPECT_EQ(bin->ReadInt(&back1, &b), QMO_SER_OK);
        EXPECT_EQ(xdr->ReadInt(&back2, &x), QMO_SER_OK);
        EXPECT_EQ(back1, v);
        EXPECT_EQ(back2, v);
    }
    for (double d : kDoubles) {
        std::stringbuf b, x;
        EXPECT_EQ(bin->WriteDouble(d, &b), QMO_SER_OK);
        EXPECT_EQ(xdr->WriteDouble(d, &x), QMO_SER_OK);
        EXPECT_EQ(testHex(b.str()) + " " + testHex(x.str()), py[line++]) << d;
        double back1 = 0, back2 = 0;
        EXPECT_EQ(bin->ReadDouble(&back1, &b), QMO_SER_OK);
        EXPECT_EQ(xdr->ReadDouble(&back2, &x), QMO_SER_OK);
        EXPECT_EQ(memcmp(&back1, &d, 8), 0);
        EXPECT_EQ(memcmp(&back2, &d, 8), 0);
    }
    for (const char *s : kStrings) {
        std::stringbuf b, x;
        EXPECT_EQ(bin->WriteString(s, &b), QMO_SER_OK);
        EXPECT_EQ(xdr->WriteString(s, &x), QMO_SER_OK);
        EXPECT_EQ(testHex(b.str()) + " " + testHex(x.str()), py[line++]) << s;
        EXPECT_EQ(bin->SizeOfString(s), (int)b.str().size());
        EXPECT_EQ(xdr->SizeOfString(s), (int)x.str().size());
        qmoString back1, back2;
        EXPECT_EQ(bin->ReadString(&back1, &b, 0), QMO_SER_OK);
        EXPECT_EQ(xdr->ReadString(&back2, &x, 0), QMO_SER_OK);
        EXPECT_STREQ(back1.c_str(), s);
        EXPECT_STREQ(back2.c_str(), s);
    }
}

TEST(Serializer, WorkedExamplesAndSizes)
{
    struct Case {
        qmoIOSerializer *ser;
        const char *intHex, *strHex; /* the int 1 and the string "ab" */
        int charSize, intSize, doubleSize;
    } cases[] = {
        {qmoAsciiSerializer::GetInstance(), "31", "6162", 1, 1, 7},
        {qmoUtfSerializer::GetInstance(), "31", "6162", 1, 1, 7},
        {qmoBinarySerializer::GetInstance(), "01000000", "020000006162", 1, 4, 8},
        {qmoXDRSerializer::GetInstance(), "00000001", "000000026162", 1, 4, 8},
    };
    for (const Case &c : cases) {
        std::stringbuf i, s;
        c.ser->WriteInt(1, &i);
        c.ser->WriteString("ab", &s);
        EXPECT_EQ(testHex(i.str()), c.intHex);
        EXPECT_EQ(testHex(s.str()), c.strHex);
        EXPECT_EQ(c.ser->SizeOfChar('x'), c.charSize);
        EXPECT_EQ(c.ser->SizeOfInt(1), c.intSize);
        EXPECT_EQ(c.ser->SizeOfDouble(3.14159265), c.doubleSize);
    }
    /* Callers write their own separators; the empty string writes nothing in
    ** text and only the length in binary. */
    std::stringbuf sb;
    qmoIOSerializer *text = qmoAsciiSerializer::GetInstance();
    text->WriteInt(1, &sb);
    text->WriteInt(2, &sb);
    EXPECT_EQ(text->WriteString("", &sb), QMO_SER_OK);
    EXPECT_EQ(sb.str(), "12");
    std::stringbuf eb;
    qmoBinarySerializer::GetInstance()->WriteString("", &eb);
    EXPECT_EQ(testHex(eb.str()), "00000000");
}

TEST(Serializer, SharedInstancesAndFlags)
{
    EXPECT_EQ(qmoAsciiSerializer::GetInstance(), qmoAsciiSerializer::GetInstance());
    EXPECT_EQ(qmoAsciiSerializer::GetBinaryInstance(), qmoAsciiSerializer::GetBinaryInstance());
    EXPECT_NE((qmoIOSerializer *)qmoAsciiSerializer::GetInstance(), qmoAsciiSerializer::GetBinaryInstance());
    EXPECT_EQ(qmoAsciiSerializer::GetInstance()->GetFlags(), 0);
    EXPECT_EQ(qmoAsciiSerializer::GetBinaryInstance()->GetFlags(), 1);
    EXPECT_EQ(qmoUtfSerializer::GetInstance()->GetFlags(), 0);
    EXPECT_EQ(qmoBinarySerializer::GetInstance()->GetFlags(), 1);
    EXPECT_EQ(qmoXDRSerializer::GetInstance()->GetFlags(), 1);
}

/* Text doubles are printf's "%g" (the test runs in the C locale). */
TEST(Serializer, TextDoublesMatchPrintfG)
{
    const double values[] = {3.14159265, 0.0, -0.0, 1e-5, 123456.0, 1234567.0, 1e100, -2.5e-310, 0.1, 100.0};
    qmoIOSerializer *text = qmoAsciiSerializer::GetInstance();
    for (double d : values) {
        char expect[64];
        snprintf(expect, sizeof expect, "%g", d);
        std::stringbuf sb;
        EXPECT_EQ(text->WriteDouble(d, &sb), QMO_SER_OK);
        EXPECT_EQ(sb.str(), expect);
        EXPECT_EQ(text->SizeOfDouble(d), (int)strlen(expect));
    }
}

/* A host that made a decimal-comma locale global, for C and C++ alike,
** still gets the classic text. */
TEST(Serializer, TextValuesIgnoreTheHostLocale)
{
    charstest::GeneratedLocale de("de_DE", "UTF-8", "de_DE.UTF-8");
    if (de.name().empty())
        GTEST_SKIP() << "localedef or the de_DE sources are missing";
        /* glibc's newlocale loses its copy of LOCPATH: not ours to report. */
#if defined(VYR_SANITIZED)
    __lsan_disable();
#endif
    std::locale host(de.name().c_str());
    std::locale old = std::locale::global(host);
    std::string oldC = setlocale(LC_NUMERIC, nullptr);
    bool set = setlocale(LC_NUMERIC, de.name().c_str()) != nullptr;
#if defined(VYR_SANITIZED)
    __lsan_enable();
#endif
    ASSERT_TRUE(set);
    char comma[16];
    snprintf(comma, sizeof comma, "%g", 2.5);

    qmoIOSerializer *text = qmoAsciiSerializer::GetInstance();
    std::stringbuf out;
    text->WriteDouble(3.14159265, &out);
    text->WriteInt(1234567, &out);
    std::stringbuf in(" 2.5 ");
    double d = 0;
    int st = text->ReadDouble(&d, &in);

    setlocale(LC_NUMERIC, oldC.c_str());
    std::locale::global(old);
    EXPECT_STREQ(comma, "2,5"); /* the host really had a decimal comma */
    EXPECT_EQ(out.str(), "3.141591234567");
    EXPECT_EQ(st, QMO_SER_OK);
    EXPECT_EQ(d, 2.5);
}

TEST(Serializer, TextReadsAndTheirStatuses)
{
    qmoIOSerializer *text = qmoAsciiSerializer::GetInstance();
    struct Case {
        const char *input;
        int status;
        int32_t value; /* 77: untouched */
    } ints[] = {
        {"12", QMO_SER_END, 12},  /* stored, but the end came while parsing */
        {"12 ", QMO_SER_OK, 12},  /* the blank ends it */
        {" -7,", QMO_SER_OK, -7}, /* white space skipped, sign read */
        {"x1", QMO_SER_FORMAT, 77}, {"", QMO_SER_END, 77}, {"99999999999 ", QMO_SER_FORMAT, 77}, /* beyond 32 bits */
    };
    for (const Case &c : ints) {
        std::stringbuf sb(c.input);
        int32_t v = 77;
        EXPECT_EQ(text->ReadInt(&v, &sb), c.status) << c.input;
        if (c.status != QMO_SER_FORMAT) {
            EXPECT_EQ(v, c.value) << c.input;
        }
    }
    std::stringbuf chars("  xy");
    char c = 0;
    EXPECT_EQ(text->ReadChar(&c, &chars), QMO_SER_OK);
    EXPECT_EQ(c, 'x');

    /* Strings: white space or the delimiter ends them and is consumed. */
    std::stringbuf words("  abc def");
    qmoString s;
    EXPECT_EQ(text->ReadString(&s, &words, 0), QMO_SER_OK);
    EXPECT_STREQ(s.c_str(), "abc");
    EXPECT_EQ(words.sgetc(), 'd');
    EXPECT_EQ(text->ReadString(&s, &words, 0), QMO_SER_OK);
    EXPECT_STREQ(s.c_str(), "def");
    EXPECT_EQ(text->ReadString(&s, &words, 0), QMO_SER_END);

    std::stringbuf fields(",x");
    s = "old";
    EXPECT_EQ(text->ReadString(&s, &fields, ','), QMO_SER_OK);
    EXPECT_STREQ(s.c_str(), "");
    EXPECT_EQ(text->ReadString(&s, &fields, ','), QMO_SER_OK);
    EXPECT_STREQ(s.c_str(), "x");

    /* Long values cross the 127-byte chunks whole. */
    std::string longText(1000, 'q');
    for (size_t i = 0; i < longText.size(); i += 7)
        longText[i] = (char)('a' + i % 26);
    std::stringbuf lines(longText + "\nrest");
    EXPECT_EQ(text->ReadString(&s, &lines, '\n'), QMO_SER_OK);
    EXPECT_EQ(std::string(s.c_str()), longText);
}

TEST(Serializer, UtfStringReadDropsAByteOrderMark)
{
    qmoIOSerializer *utf = qmoUtfSerializer::GetInstance();
    struct Case {
        const char *hex;
        char delimiter;
        int status;
        const char *expectHex;
    } cases[] = {
        {"efbbbf616263", 0, QMO_SER_OK, "616263"},
        {"efbb78", 0, QMO_SER_OK, "efbb78"},
        {"efbb", 0, QMO_SER_OK, "efbb"},         /* a partial mark at the end is the string */
        {"efbbbf", 0, QMO_SER_END, ""},          /* a mark alone is nothing */
        {"efbbbf20202078", 0, QMO_SER_OK, "78"}, /* white space after the mark skipped */
        {"efbbbf2c78", ',', QMO_SER_OK, ""},     /* the delimiter right after the mark */
        {"ef2c78", ',', QMO_SER_OK, "ef"},
        {"20616263", 0, QMO_SER_OK, "616263"},
    };
    for (const Case &c : cases) {
        std::stringbuf sb(testUnhex(c.hex));
        qmoString s;
        EXPECT_EQ(utf->ReadString(&s, &sb, c.delimiter), c.status) << c.hex;
        if (c.status == QMO_SER_OK) {
            EXPECT_EQ(testHex(s.c_str()), c.expectHex) << c.hex;
        }
    }
}

TEST(Serializer, DamagedLengthPrefixesAreRefused)
{
    struct Case {
        qmoIOSerializer *ser;
        const char *hex;
        int status;
    } cases[] = {
        {qmoBinarySerializer::GetInstance(), "0a00000061626364", QMO_SER_END}, /* 10 announced, 4 there */
        {qmoBinarySerializer::GetInstance(), "ffffffff", QMO_SER_FORMAT},      /* -1 */
        {qmoBinarySerializer::GetInstance(), "00000080", QMO_SER_FORMAT},      /* INT_MIN */
        {qmoBinarySerializer::GetInstance(), "ffffff7f41", QMO_SER_FORMAT},    /* INT_MAX, beyond the limit */
        {qmoXDRSerializer::GetInstance(), "7fffffff41", QMO_SER_FORMAT},
        {qmoXDRSerializer::GetInstance(), "0fffffff41", QMO_SER_END}, /* plausible, but absent */
        {qmoXDRSerializer::GetInstance(), "000001", QMO_SER_END},     /* the prefix itself cut */
    };
    for (const Case &c : cases) {
        std::stringbuf sb(testUnhex(c.hex));
        qmoString s("kept");
        EXPECT_EQ(c.ser->ReadString(&s, &sb, 0), c.status) << c.hex;
        EXPECT_STREQ(s.c_str(), "kept") << c.hex;
    }
}

/* In legacy mode with a Latin-1 table: the wire form, its size, the way back,
** and a character outside the table going as it is. Leaves legacy mode on. */
static bool legacyRoundTrip(const char *text, const std::string &legacyHex)
{
    qmoUnicodeDisable();
    CharMapEntry entries[2] = {};
    entries[0].wc = 0xE8;
    entries[0].bytes[0] = (char)0xE8;
    entries[1].wc = 0xE9;
    entries[1].bytes[0] = (char)0xE9;
    qmoI18n().eucCharMap = qmoCharMap{entries, entries, 2};
    qmoIOSerializer *xdr = qmoXDRSerializer::GetInstance();
    std::stringbuf sb, other;
    int st = xdr->WriteString(text, &sb);
    std::string wire = testHex(sb.str());
    int size = xdr->SizeOfString(text);
    qmoString back;
    int rst = xdr->ReadString(&back, &sb, 0);
    xdr->WriteString("\xe2\x82\xac", &other);
    bool ok = st == QMO_SER_OK && wire == "0000000a" + legacyHex && size == 14 && rst == QMO_SER_OK && back == text &&
              testHex(other.str()) == "00000003e282ac";
    if (!ok)
        fprintf(stderr, "wire %s size %d back %s\n", wire.c_str(), size, testHex(back.c_str()).c_str());
    return ok;
}

/* Unicode mode sends the process text's bytes as they are. Legacy mode
** sends the language's legacy form (here a Latin-1 table put in place of the
** set-up's, so no installed locale matters; Python's latin-1 codec is the
** reference) and reads it back; text the table cannot carry goes as it is. */
TEST(Serializer, XdrStringConversion)
{
    const char *text = "caf\xc3\xa9 cr\xc3\xa8me";
    std::vector<std::string> py = testPythonLines("import sys\n"
                                                  "t = bytes.fromhex(open(sys.argv[1]).readline().strip()).decode()\n"
                                                  "print(t.encode('latin-1').hex())\n",
                                                  {testHex(text)});
    ASSERT_EQ(py.size(), 1u) << "python3 missing?";
    const std::string legacy = py[0];

    qmoIOSerializer *xdr = qmoXDRSerializer::GetInstance();
    std::stringbuf unicode;
    xdr->WriteString(text, &unicode);
    EXPECT_EQ(testHex(unicode.str()), "0000000c" + testHex(text));

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(legacyRoundTrip(text, legacy) ? 0 : 1), ::testing::ExitedWithCode(0), "");
}
