/*
** URI escapes against Python's urllib.parse.quote, the URL splitter against
** urllib.parse.urlsplit on generated URLs, and the builder and scheme swap
** as tables.
*/
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdlib>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "basictk/baselib/srcnet/qmouri.h"
#include "tests/basictk/baselib/srcnet/qmonet_testutil.h"
#include "tests/support/vyrtestpy.h"

namespace {

// Builds the string from the returned length and not from a terminator, so a wrong count shows up
// as a wrong string in the comparisons below.
std::string escapeByte(int b)
{
    char out[4] = {};
    int n = qmoURIEscapeChar(b, out);
    // This has to be an EXPECT, since the ASSERT macros need a function that returns void.
    EXPECT_TRUE(n == 1 || n == 3);
    return std::string(out, (size_t)n);
}

} // namespace

TEST(URIEscape, EveryByteAgainstPythonQuote)
{
    std::vector<std::string> inputs;
    // The bytes travel as decimal numbers, one to a line, so a line feed, a zero or a byte above
    // 127 cannot break up the input file.
    for (int b = 0; b < 256; b++)
        inputs.push_back(std::to_string(b));
    /* the component rule, then the plain one, which lets reserved characters pass */
    std::vector<std::string> expected =
        testPythonLines("import sys\n"
                        "from urllib.parse import quote\n"
                        "for line in open(sys.argv[1]):\n"
                        "    b = bytes([int(line)])\n"
                        "    print(quote(b, safe=\"!~*'()\"), quote(b, safe=\"!~*'();/?:@&=+$,\"))\n",
                        inputs);
    // The loop indexes expected by byte value, so a short answer from Python must stop the test
    // here.
    ASSERT_EQ(expected.size(), 256u);
    for (int b = 0; b < 256; b++) {
        std::string ours = escapeByte(b);
        const std::string &line = expected[(size_t)b];
        // quote turns a space into %20 under both rules, so the one space in the line is the
        // separator. For byte 47 the line is "%2F /", which gives component "%2F" and plain "/".
        const std::string component = line.substr(0, line.find(' ')), plain = line.substr(line.find(' ') + 1);
        // Python writes hex digits in upper case and the escapes here use lower case, so "%2F" has
        // to be lowered before it can equal "%2f".
        EXPECT_EQ(ours, lowerHex(component)) << "byte " << b;
        EXPECT_EQ(qmoURIMustEscape(b), ours.size() == 3) << b;
        EXPECT_EQ(qmoURIMustEscapeW((char16_t)b), ours.size() == 3 || b >= 128) << b;
        EXPECT_EQ(qmoURIMustEscapePlain(b), plain.size() == 3) << b;
        EXPECT_EQ(qmoURIMustEscapePlainW((char16_t)b), plain.size() == 3) << b;
        // Reserved characters are exactly those on which the two rules differ. '/' is escaped by
        // the first and passed by the second, while '%' is escaped by both and 'a' by neither, so
        // those two are not reserved.
        EXPECT_EQ(qmoURIIsReserved(b), plain.size() == 1 && component.size() == 3) << b;
    }
    EXPECT_TRUE(qmoURIMustEscapePlainW(u'\u00e9'));
    EXPECT_TRUE(qmoURIMustEscapeW(u'\u00e9'));
    EXPECT_EQ(escapeByte(' '), "%20");
    EXPECT_EQ(escapeByte('a'), "a");
    EXPECT_EQ(escapeByte('/'), "%2f");
}

TEST(URIEscape, CharacterClassesNarrowAndWide)
{
    const std::string delims = "<>#%\"", unwise = "{}|\\^[]`", reserved = ";/?:@&=+$,", paths = "#/?\\";
    for (int c = 0; c < 256; c++) {
        SCOPED_TRACE(c);
        const char16_t w = (char16_t)c;
        const bool hex = isxdigit(c) != 0;
        // member, narrow and wide share one order, and the index printed on failure is a position
        // in it. A new class has to go into all three arrays at the same place.
        const bool member[] = {c >= 128,
                               c >= '0' && c <= '9',
                               hex,
                               c == '%',
                               c && delims.find((char)c) != std::string::npos,
                               c && unwise.find((char)c) != std::string::npos,
                               c && reserved.find((char)c) != std::string::npos};
        const bool narrow[] = {qmoURIIsNonASCII(c), qmoURIIsDigit(c),  qmoURIIsHexDigit(c), qmoURIIsPercent(c),
                               qmoURIIsDelim(c),    qmoURIIsUnwise(c), qmoURIIsReserved(c)};
        const bool wide[] = {qmoURIIsNonASCIIW(w), qmoURIIsDigitW(w),  qmoURIIsHexDigitW(w), qmoURIIsPercentW(w),
                             qmoURIIsDelimW(w),    qmoURIIsUnwiseW(w), qmoURIIsReservedW(w)};
        for (size_t i = 0; i < std::size(member); i++) {
            EXPECT_EQ(narrow[i], member[i]) << "class " << i;
            EXPECT_EQ(wide[i], member[i]) << "class " << i;
        }
        EXPECT_EQ(qmoURIIsPathDelimiter(c), c && paths.find((char)c) != std::string::npos);
        // The one-character string gives strtol its terminator. 'b' yields 11, and a character
        // such as 'g' must yield -1, since 0 is the value of a real digit.
        EXPECT_EQ(qmoURIHexValue(c), hex ? (int)strtol(std::string(1, (char)c).c_str(), nullptr, 16) : -1);
        EXPECT_EQ(qmoURIHexValueW(w), qmoURIHexValue(c));
    }
    /* wide characters beyond a byte are none of the ASCII classes */
    for (char16_t w : {u'\u0125', u'\u2025', u'\uff05'}) {
        // The first two values, 0x0125 and 0x2025, have the low byte 0x25, which is '%'. A wide
        // test that cut its argument down to a byte would take them for a percent sign.
        EXPECT_TRUE(qmoURIIsNonASCIIW(w));
        EXPECT_FALSE(qmoURIIsPercentW(w) || qmoURIIsDelimW(w) || qmoURIIsHexDigitW(w) || qmoURIIsDigitW(w));
    }
    EXPECT_EQ(qmoURIHexDigit(0), '0');
    EXPECT_EQ(qmoURIHexDigit(11), 'b');
    EXPECT_EQ(qmoURIHexDigit(15), 'f');
    /* the rules on the cases that tell them apart */
    EXPECT_FALSE(qmoURIMustEscapePlain('~') || qmoURIMustEscapePlain('-') || qmoURIMustEscapePlain(';'));
    EXPECT_TRUE(qmoURIMustEscape(';'));
}

TEST(URIEscape, WideCharactersEscapeTheirUtf8Bytes)
{
    // The list covers one, two and three UTF-8 bytes. U+00E9 becomes two escapes, six characters,
    // and U+20AC becomes "%e2%82%ac", nine characters.
    const char16_t chars[] = {u'a', u' ', u'/', u'\u00e9', u'\u0100', u'\u20ac', u'\uffe5', u'\u4e2d'};
    std::vector<std::string> inputs;
    for (char16_t c : chars)
        inputs.push_back(std::to_string((int)c));
    std::vector<std::string> expected = testPythonLines("import sys\n"
                                                        "from urllib.parse import quote\n"
                                                        "for line in open(sys.argv[1]):\n"
                                                        "    print(quote(chr(int(line)), safe=\"!~*'()\"))\n",
                                                        inputs);
    ASSERT_EQ(expected.size(), std::size(chars));
    for (size_t i = 0; i < std::size(chars); i++) {
        // Every byte of the multibyte form can grow to three characters, hence the factor 3.
        char narrow[3 * MB_LEN_MAX] = {};
        int n = qmoURIEscapeWideChar(chars[i], narrow);
        EXPECT_EQ(std::string(narrow, (size_t)n), lowerHex(expected[i])) << (int)chars[i];
        char16_t wide[3 * MB_LEN_MAX] = {};
        int w = qmoURIEscapeWideCharW(chars[i], wide);
        // The loop below reads n units from both buffers, so the two lengths must agree before it
        // runs.
        ASSERT_EQ(w, n);
        for (int k = 0; k < n; k++)
            EXPECT_EQ(wide[k], (char16_t)(unsigned char)narrow[k]);
    }
    char out[3 * MB_LEN_MAX];
    EXPECT_EQ(qmoURIEscapeWideChar(u'\xd800', out), 0); /* a lone surrogate does not convert */
}

TEST(URIEscape, Unescape)
{
    // consumed is how far a caller moves on: 3 for a whole escape, 1 for a character taken as it
    // stands. A '%' without two hex digits after it counts as itself, so "%%41" gives '%' first
    // and leaves "%41" for the next call.
    struct Row {
        const char *in;
        int consumed;
        int byte;
    } rows[] = {{"%4A", 3, 0x4A}, {"%4a", 3, 0x4A}, {"%4g", 1, '%'},  {"%", 1, '%'},
                {"%%41", 1, '%'}, {"x%41", 1, 'x'}, {"%ff", 3, 0xFF}, {"%00", 3, 0}};
    for (const Row &r : rows) {
        // No row expects 'z', so an output that was never written fails the comparison, even in
        // the "%00" row where the right answer is zero.
        char out = 'z';
        EXPECT_EQ(qmoURIUnescapeChar(r.in, &out), r.consumed) << r.in;
        // Where char is signed, 0xFF would compare as -1 without the cast.
        EXPECT_EQ((unsigned char)out, r.byte) << r.in;
        char16_t win[8] = {};
        // The longest row has four characters, so the zeroed array of eight keeps a terminator
        // after the copy.
        for (int i = 0; r.in[i]; i++)
            win[i] = (char16_t)r.in[i];
        char16_t wout = 0;
        EXPECT_EQ(qmoURIUnescapeCharW(win, &wout), r.consumed) << r.in;
        EXPECT_EQ(wout, (char16_t)r.byte) << r.in;
        // "%00" reads as 0, so failure needs a value outside the byte range, and -1 serves for it.
        EXPECT_EQ(qmoURIReadHex(r.in), r.consumed == 3 ? r.byte : -1) << r.in;
        EXPECT_EQ(qmoURIReadHexW(win), r.consumed == 3 ? r.byte : -1) << r.in;
    }
    /* Wide units from 128 up are copied, never read as escapes. */
    char16_t wout = 0;
    EXPECT_EQ(qmoURIUnescapeCharW(u"\u00e941", &wout), 1);
    EXPECT_EQ(wout, u'\u00e9');

    char mb[MB_LEN_MAX];
    int count = -1;
    // The return value counts wide units read and count the bytes written. U+20AC is one unit and
    // three bytes, while "%e2" is three units and one raw byte, which need not be a whole
    // character.
    EXPECT_EQ(qmoURIUnescapeWideToMB(u"\u20ac", mb, &count), 1);
    EXPECT_EQ(std::string(mb, (size_t)count), "\xe2\x82\xac");
    EXPECT_EQ(qmoURIUnescapeWideToMB(u"%e2", mb, &count), 3);
    EXPECT_EQ(std::string(mb, (size_t)count), "\xe2");
    EXPECT_EQ(qmoURIUnescapeWideToMB(u"%zz", mb, &count), 1);
    EXPECT_EQ(std::string(mb, (size_t)count), "%");
    // A lone surrogate consumes nothing and writes nothing, so a loop that advances by the return
    // value has to stop on 0.
    EXPECT_EQ(qmoURIUnescapeWideToMB(u"\xdc00", mb, &count), 0);
    EXPECT_EQ(count, 0);

    // There is room for the three characters and no terminator, which is why the string below is
    // built with an explicit length.
    char hex[3];
    qmoURIWriteHex(0xAB, hex);
    EXPECT_EQ(std::string(hex, 3), "%ab");
    char16_t whex[3];
    qmoURIWriteHexW(0x0F, whex);
    EXPECT_EQ(std::u16string(whex, 3), u"%0f");
}

TEST(URL, ParseAgainstPythonUrlsplit)
{
    // The fixed seed gives the same random sequence on each run, so a failure can be repeated.
    std::mt19937 rng(52);
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    const char *schemes[] = {"http", "https", "ftp"};
    // Lower case only, because urlsplit lowers the scheme and the hostname, and a capital would
    // then differ for that reason alone.
    const std::string alnum = "abcdefghijklmnopqrstuvwxyz0123456789";
    auto word = [&](int max) {
        std::string w;
        for (int i = 0, n = 1 + pick(max); i < n; i++)
            w += alnum[(size_t)pick((int)alnum.size())];
        return w;
    };
    std::vector<std::string> urls;
    for (int i = 0; i < 300; i++) {
        std::string u = std::string(schemes[pick(3)]) + "://" + word(8);
        for (int labels = pick(3); labels > 0; labels--)
            u.append(".").append(word(6));
        // Half the URLs name a port. It starts at 1, since port 0 is refused by the parser and
        // would count as absent in Python's "or" expression.
        if (pick(2))
            u.append(":").append(std::to_string(1 + pick(65535)));
        int segments = pick(4);
        // The segments hold no '?' or '#', which urlsplit would cut off the path. With no segments
        // and no final slash the path is missing, and both sides must report "/".
        for (int s = 0; s < segments; s++)
            u.append("/").append(word(5)).append(pick(4) == 0 ? ".x-y_z~" : "");
        if (pick(3) == 0)
            u += "/";
        urls.push_back(u);
    }
    std::vector<std::string> expected =
        testPythonLines("import sys\n"
                        "from urllib.parse import urlsplit\n"
                        "defaults = {'http': 80, 'https': 443, 'ftp': 21}\n"
                        "for line in open(sys.argv[1]):\n"
                        "    u = urlsplit(line.rstrip('\\n'))\n"
                        "    print(u.scheme, u.hostname, u.port or defaults[u.scheme], u.path or '/')\n",
                        urls);
    ASSERT_EQ(expected.size(), urls.size());
    for (size_t i = 0; i < urls.size(); i++) {
        qmoString scheme, host, path;
        int port = 0;
        ASSERT_EQ(qmo_url_parse(urls[i].c_str(), scheme, host, port, path), 1) << urls[i];
        EXPECT_EQ(str(scheme) + " " + str(host) + " " + std::to_string(port) + " " + str(path), expected[i]) << urls[i];
    }
}

TEST(URL, ParseTable)
{
    // For rows with ok 0 the remaining columns are not compared. In the others the scheme keeps
    // its case and user information stays part of the host.
    struct Row {
        const char *url;
        int ok;
        const char *scheme, *host;
        int port;
        const char *path;
    } rows[] = {
        {"http://h", 1, "http", "h", 80, "/"},
        {"HTTPS://h/a/", 1, "HTTPS", "h", 443, "/a/"},
        {"ftp://u:pw@h/f", 1, "ftp", "u:pw@h", 21, "/f"},
        {"ftp://u@h:2121/f", 1, "ftp", "u@h", 2121, "/f"},
        {"net://h:7/", 1, "net", "h", 7, "/"},
        {"net://h/x", 0, "", "", 0, ""},    /* no default port */
        {"http://h:0/x", 0, "", "", 0, ""}, /* port 0 */
        {"http://h:x/x", 0, "", "", 0, ""}, /* no number */
        {"http:", 0, "", "", 0, ""},        /* nothing after the scheme */
        {"mailto:someone", 0, "", "", 0, ""},
        {"noscheme", 0, "", "", 0, ""},
        {"", 0, "", "", 0, ""},
        {"/h:81/p/q", 1, "", "h", 81, "/p/q"},         /* the first segment is the host */
        {"http:///", 1, "http", "", 80, ""},           /* no host: no path */
        {"net://[::1]:80/", 1, "net", "::1", 80, "/"}, /* an IPv6 literal */
        {"http://[fe80::1]/a", 1, "http", "fe80::1", 80, "/a"},
        {"net://[::1/", 0, "", "", 0, ""}, /* no closing bracket */
        {"net://[::1]x:7/", 0, "", "", 0, ""},
    };
    for (const Row &r : rows) {
        // No successful row expects these values, so they reveal both an output that success left
        // unset and one that failure changed.
        qmoString scheme("?"), host("?"), path("?");
        int port = -7;
        ASSERT_EQ(qmo_url_parse(r.url, scheme, host, port, path), r.ok) << r.url;
        if (!r.ok) {
            EXPECT_EQ(str(scheme) + str(host) + str(path), "???") << r.url; /* outputs untouched */
            EXPECT_EQ(port, -7);
            continue;
        }
        EXPECT_EQ(str(scheme), r.scheme) << r.url;
        EXPECT_EQ(str(host), r.host) << r.url;
        EXPECT_EQ(port, r.port) << r.url;
        EXPECT_EQ(str(path), r.path) << r.url;
    }
    qmoString a, b, c;
    int p;
    EXPECT_EQ(qmo_url_parse(nullptr, a, b, p, c), 0);
}

TEST(URL, BuildTable)
{
    // The expected texts show the rules: the scheme is lowered, and the port is left out when it
    // is -1 or the scheme's default, so https with 80 prints it. An empty user or password brings
    // no separator. A path gains a leading slash if it has none, so an empty path becomes "/",
    // while a null path adds nothing.
    struct Row {
        const char *scheme, *host;
        int port;
        const char *user, *password, *path, *expected;
    } rows[] = {
        {"HTTP", "h", 80, nullptr, nullptr, "p", "http://h/p"},
        {"HTTP", "h", 8080, nullptr, nullptr, "p", "http://h:8080/p"},
        {"http", "h", -1, nullptr, nullptr, "/p", "http://h/p"},
        {"https", "h", 443, "", "", "", "https://h/"},
        {"https", "h", 80, "", "", "/", "https://h:80/"},
        {"ftp", "h", 21, "u", "pw", "/f", "ftp://u:pw@h/f"},
        {"ftp", "h", 2121, "u", "", "/f", "ftp://u@h:2121/f"},
        {"", "h", 5, nullptr, nullptr, "p", "//h:5/p"},
        {"net", "h", 7, nullptr, nullptr, nullptr, "net://h:7"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(str(qmo_url_build(r.scheme, r.host, r.port, r.user, r.password, r.path)), r.expected);
    EXPECT_EQ(str(qmo_url_build_http("h", 8000, "/x")), "http://h:8000/x");
}

TEST(URI, SetSchemeTable)
{
    struct Row {
        const char *text, *scheme;
        bool ok;
        const char *expected;
    } rows[] = {
        {"http://host/dir/", "https", true, "https://host:80/dir/"},
        {"ftp://user:pw@host/file", "http", true, "http://user:pw@host:21/file"},
        {"http://host", "https", true, "https://host:80"},
        {"http://host", "HTTP", true, "http://host"},
        {"https://host:443/a/b", "http", true, "http://host:443/a/b"},
        {"net://h:1234", "tcp", true, "tcp://h:1234"},
        {"mailto:someone", "http", false, "mailto:someone"},
        {"http://host/x", "", false, "http://host/x"},
        {"http://host/x", nullptr, false, "http://host/x"},
        {"", "http", false, ""},
    };
    for (const Row &r : rows) {
        qmoURI uri(r.text);
        EXPECT_EQ(uri.SetScheme(r.scheme), r.ok) << r.text;
        // Compared for refused calls too: they must leave the text unchanged.
        EXPECT_STREQ((const char *)uri, r.expected) << r.text;
    }
}

TEST(URI, ValueSemantics)
{
    // The cast picks the constructor that takes narrow text, since a bare nullptr does not say
    // which pointer type is meant.
    qmoURI empty, fromEmpty(""), fromNull((const char *)nullptr);
    EXPECT_TRUE(empty.IsEmpty());
    EXPECT_TRUE(fromEmpty.IsEmpty());
    EXPECT_TRUE(fromNull.IsEmpty());
    // EXPECT_STREQ tells a null pointer from "", so an empty URI has to convert to a real empty
    // string.
    EXPECT_STREQ((const char *)empty, "");

    qmoURI a("net://a:1");
    qmoURI b(a);
    qmoURI c = qmoURI("net://c:3");
    a = c;
    EXPECT_STREQ((const char *)a, "net://c:3");
    EXPECT_STREQ((const char *)b, "net://a:1"); /* the copy made before keeps its text */
    EXPECT_FALSE(b.IsEmpty());
    qmoString s = b;
    EXPECT_EQ(str(s), "net://a:1");

    qmoURI wide(qmoWString(u"net://h\u00e9:2"));
    // U+00E9 is the two bytes c3 a9 in UTF-8. The colon also ends the \xa9 escape, which would
    // otherwise take in any hex digits that followed it.
    EXPECT_STREQ((const char *)wide, "net://h\xc3\xa9:2");
    qmoURI fromString(qmoString("x:y"));
    EXPECT_STREQ((const char *)fromString, "x:y");

    // A new object starts with a count of zero: one AddRef brings it to 1. Release then gives up
    // the only reference, so the pointer is not used after it.
    qmoURI *counted = new qmoURI("net://z:9");
    counted->AddRef();
    EXPECT_EQ(counted->CountRefs(), 1);
    counted->Release();
}
