/*
** URIs, escapes and the URL splitter and builder. See qmouri.h.
*/
#include "basictk/baselib/srcnet/qmouri.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "basictk/baselib/srcnet/qmohttptext.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"

namespace {

constexpr const char *kDelims = "<>#%\"";
constexpr const char *kUnwise = "{}|\\^[]`";
constexpr const char *kReserved = ";/?:@&=+$,";

/* One entry per byte: the plain rule, or the component rule (reserved
** characters marked too). */
struct EscapeTable {
    bool marks[256];
    // Marks controls, space, DEL and the bytes from 128 up, then the characters of the sets. '%'
    // is a delimiter under both rules, so escaping twice changes the text twice: "%20" becomes
    // "%2520". '/' is marked in escapeTable but stays plain in plainTable.
    constexpr explicit EscapeTable(bool component) : marks()
    {
        for (int c = 0; c < 256; c++)
            marks[c] = c < '!' || c > '~';
        for (const char *set : {kDelims, kUnwise, component ? kReserved : ""})
            for (const char *p = set; *p; p++)
                marks[(unsigned char)*p] = true;
    }
};
constexpr EscapeTable escapeTable(true), plainTable(false);

// Zero is ruled out because strchr would find the set's own terminator. The limit of 128 keeps
// wide characters from matching by their low byte: strchr converts its argument to char, so 0x0123
// would pass for 0x23, '#'.
bool inSet(const char *set, unsigned c) { return c != 0 && c < 128 && strchr(set, (int)c) != nullptr; }

constexpr char hexDigits[] = "0123456789abcdef";

int hexValue(unsigned c)
{
    if (c >= '0' && c <= '9')
        return (int)(c - '0');
    if (c >= 'a' && c <= 'f')
        return (int)(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return (int)(c - 'A' + 10);
    return -1;
}

// Gives the byte, 0 to 255, or -1 when there is no complete escape: "%2f" is 2 << 4 | 15 = 47, a
// '/'. The digits are tested in turn, so for "%" or "%4" the terminator ends the test before
// anything behind it is read.
template <class C> int readHex(const C *in)
{
    if (!in || in[0] != '%')
        return -1;
    int hi = hexValue((unsigned)in[1]);
    if (hi < 0)
        return -1;
    int lo = hexValue((unsigned)in[2]);
    return lo < 0 ? -1 : hi << 4 | lo;
}

template <class C> void writeHex(unsigned char byte, C *out)
{
    out[0] = '%';
    out[1] = (C)hexDigits[byte >> 4];
    out[2] = (C)hexDigits[byte & 15];
}

/* The escaped multibyte form of a character from 128 up; 0 when it does
** not convert. */
template <class C> int escapeWide(char16_t c, C *out)
{
    if (c < 128) {
        if (!qmoURIMustEscape(c)) {
            out[0] = (C)c;
            return 1;
        }
        writeHex((unsigned char)c, out);
        return 3;
    }
    // One character can take several bytes, and each becomes its own group of three, so out needs
    // room for 3 * MB_LEN_MAX units. Where the multibyte encoding is UTF-8, U+00E9 is C3 A9, which
    // gives "%c3%a9" and a return of 6.
    char bytes[MB_LEN_MAX];
    int n = qmo_wctomb(bytes, c);
    if (n <= 0 || n > MB_LEN_MAX)
        return 0;
    for (int i = 0; i < n; i++)
        writeHex((unsigned char)bytes[i], out + 3 * i);
    return 3 * n;
}

/* ---- URL parts ---- */

using qmohttp::words;

std::string join(const std::vector<std::string_view> &w, size_t first, size_t end, char separator)
{
    std::string out;
    for (size_t i = first; i < end; i++) {
        if (i > first)
            out += separator;
        out.append(w[i]);
    }
    return out;
}

/* The scheme's default port, or -1. */
int defaultPort(std::string_view scheme)
{
    static const struct {
        const char *scheme;
        int port;
    } defaults[] = {{"http", 80}, {"https", 443}, {"ftp", 21}};
    for (const auto &d : defaults)
        if (scheme.size() == strlen(d.scheme) && strncasecmp(scheme.data(), d.scheme, scheme.size()) == 0)
            return d.port;
    return -1;
}

/* A port word: its leading decimal number; 0 when there is none or it is
** out of range. */
int portNumber(std::string_view word)
{
    // strtol needs a terminated string, which a view does not promise, hence the copy. "80x" gives
    // 80 and "x" gives 0. That 0 differs from the -1 of a missing port, so a bad port fails the
    // parse instead of taking the scheme's default.
    std::string text(word);
    char *end = nullptr;
    long v = strtol(text.c_str(), &end, 10);
    return end == text.c_str() || v <= 0 || v > INT_MAX ? 0 : (int)v;
}

qmoString toQmo(const std::string &s) { return qmoString(s.c_str()); }

} // namespace

/* ---- character classes ---- */

bool qmoURIIsNonASCII(int c)
try {
    // The cast undoes sign extension: where char is signed, byte 0xE9 arrives as -23 and becomes
    // 233 again.
    return (unsigned char)c >= 128;
}
QMO_C_CATCH(qmoNullConv)

bool qmoURIIsNonASCIIW(char16_t c)
try {
    return c >= 128;
}
QMO_C_CATCH(qmoNullConv)

bool qmoURIIsDigit(int c)
try {
    // One unsigned comparison checks both ends: for '/', 47 - 48 wraps to a huge value and fails
    // the test.
    return (unsigned)((unsigned char)c - (unsigned)'0') < 10u;
}
QMO_C_CATCH(qmoNullConv)

bool qmoURIIsDigitW(char16_t c)
try {
    return (unsigned)c - '0' < 10u;
}
QMO_C_CATCH(qmoNullConv)

bool qmoURIIsHexDigit(int c)
try {
    return hexValue((unsigned char)c) >= 0;
}
QMO_C_CATCH(qmoNullConv)

bool qmoURIIsHexDigitW(char16_t c)
try {
    return hexValue(c) >= 0;
}
QMO_C_CATCH(qmoNullConv)

bool qmoURIIsPercent(int c)
try {
    return (unsigned char)c == '%';
}
QMO_C_CATCH(qmoNullConv)

bool qmoURIIsPercentW(char16_t c)
try {
    return c == u'%';
}
QMO_C_CATCH(qmoNullConv)

bool qmoURIIsDelim(int c)
try {
    return inSet(kDelims, (unsigned char)c);
}
QMO_C_CATCH(qmoNullConv)

bool qmoURIIsDelimW(char16_t c)
try {
    return inSet(kDelims, c);
}
QMO_C_CATCH(qmoNullConv)

bool qmoURIIsUnwise(int c)
try {
    return inSet(kUnwise, (unsigned char)c);
}
QMO_C_CATCH(qmoNullConv)

bool qmoURIIsUnwiseW(char16_t c)
try {
    return inSet(kUnwise, c);
}
QMO_C_CATCH(qmoNullConv)

bool qmoURIIsReserved(int c)
try {
    return inSet(kReserved, (unsigned char)c);
}
QMO_C_CATCH(qmoNullConv)

bool qmoURIIsReservedW(char16_t c)
try {
    return inSet(kReserved, c);
}
QMO_C_CATCH(qmoNullConv)

bool qmoURIIsPathDelimiter(int c)
try {
    return inSet("#/?\\", (unsigned char)c);
}
QMO_C_CATCH(qmoNullConv)

bool qmoURIMustEscapePlain(int c)
try {
    return plainTable.marks[(unsigned char)c];
}
QMO_C_CATCH(qmoNullConv)

bool qmoURIMustEscapePlainW(char16_t c)
try {
    // The limit is tested before the lookup because the table has 256 entries and a wide character
    // could index past them.
    return c >= 128 || plainTable.marks[c];
}
QMO_C_CATCH(qmoNullConv)

char qmoURIHexDigit(int nibble)
try {
    return hexDigits[nibble & 15];
}
QMO_C_CATCH(qmoNullConv)

int qmoURIHexValue(int c)
try {
    return hexValue((unsigned char)c);
}
QMO_C_CATCH(qmoNullConv)

int qmoURIHexValueW(char16_t c)
try {
    return hexValue(c);
}
QMO_C_CATCH(qmoNullConv)

/* ---- escapes ---- */

bool qmoURIMustEscape(int c)
try {
    return escapeTable.marks[(unsigned char)c];
}
QMO_C_CATCH(qmoNullConv)

bool qmoURIMustEscapeW(char16_t c)
try {
    return c >= 128 || escapeTable.marks[c];
}
QMO_C_CATCH(qmoNullConv)

void qmoURIWriteHex(unsigned char byte, char *out)
try {
    writeHex(byte, out);
}
QMO_C_CATCH_VOID(qmoNullConv)

void qmoURIWriteHexW(unsigned char byte, char16_t *out)
try {
    writeHex(byte, out);
}
QMO_C_CATCH_VOID(qmoNullConv)

int qmoURIReadHex(const char *in)
try {
    return readHex(in);
}
QMO_C_CATCH(qmoCrtConv)

int qmoURIReadHexW(const char16_t *in)
try {
    return readHex(in);
}
QMO_C_CATCH(qmoCrtConv)

int qmoURIEscapeChar(int c, char *out)
try {
    // The return is the number of characters written, 1 or 3, so out needs room for 3. No
    // terminator is added.
    unsigned char b = (unsigned char)c;
    if (!escapeTable.marks[b]) {
        out[0] = (char)b;
        return 1;
    }
    writeHex(b, out);
    return 3;
}
QMO_C_CATCH(qmoNullConv)

int qmoURIEscapeWideChar(char16_t c, char *out)
try {
    return escapeWide(c, out);
}
QMO_C_CATCH(qmoNullConv)

int qmoURIEscapeWideCharW(char16_t c, char16_t *out)
try {
    return escapeWide(c, out);
}
QMO_C_CATCH(qmoNullConv)

int qmoURIUnescapeChar(const char *in, char *out)
try {
    // The return counts characters consumed, while one is written: "%41" stores 'A' and returns 3.
    // An incomplete escape is copied as a plain '%' with 1. A terminator is copied the same way,
    // so a calling loop has to test for the end itself.
    int b = readHex(in);
    if (b < 0) {
        *out = *in;
        return 1;
    }
    *out = (char)b;
    return 3;
}
QMO_C_CATCH(qmoNullConv)

int qmoURIUnescapeCharW(const char16_t *in, char16_t *out)
try {
    int b = in[0] < 128 ? readHex(in) : -1;
    if (b < 0) {
        *out = *in;
        return 1;
    }
    *out = (char16_t)b;
    return 3;
}
QMO_C_CATCH(qmoNullConv)

int qmoURIUnescapeWideToMB(const char16_t *in, char *out, int *count)
try {
    // Two lengths come back: the return is the input consumed, and count the bytes written. A
    // character from 128 up may write several bytes yet consumes one unit; 0 for both means it did
    // not convert.
    if (in[0] >= 128) {
        int n = qmo_wctomb(out, in[0]);
        if (n <= 0) {
            *count = 0;
            return 0;
        }
        *count = n;
        return 1;
    }
    int b = readHex(in);
    *count = 1;
    if (b < 0) {
        *out = (char)in[0];
        return 1;
    }
    *out = (char)b;
    return 3;
}
QMO_C_CATCH(qmoNullConv)

/* ---- URLs ---- */

int qmo_url_parse(const char *url, qmoString &scheme, qmoString &host, int &port, qmoString &path)
{
    // Returns 1 on success and 0 on failure. The output arguments are assigned after the last
    // check, so a failed parse leaves them unchanged.
    if (!url || !*url)
        return 0;
    std::string_view u(url), sch, rest;
    if (u.front() == '/') {
        rest = u;
    } else {
        // The first colon ends the scheme, so "localhost:80/x" reads as scheme "localhost" with
        // authority "80"; with no default port for that scheme, the parse fails. Text starting
        // with '/' has no scheme and therefore needs an explicit port.
        size_t colon = u.find(':');
        if (colon == std::string_view::npos)
            return 0;
        sch = u.substr(0, colon);
        rest = u.substr(colon + 1);
    }
    if (rest.empty())
        return 0;

    // Taking the first piece as the authority relies on words dropping empty pieces:
    // "//example.com/a" must give "example.com" and "a".
    std::vector<std::string_view> segments = words(rest, '/');
    std::string_view authority = segments.empty() ? std::string_view() : segments[0];
    std::vector<std::string_view> ats = words(authority, '@');
    // The last '@' separates the user part from the host: "a@b@h" has user "a@b" and host "h".
    // When the authority ends in '@' there is no host, so all its pieces belong to the user part.
    bool hasUser = ats.size() >= 2 || (!authority.empty() && authority.back() == '@');
    std::string user, password;
    std::string_view hostPart = ats.empty() ? std::string_view() : ats.back();
    if (hasUser) {
        bool bareHost = authority.back() == '@';
        std::string info = join(ats, 0, bareHost ? ats.size() : ats.size() - 1, '@');
        if (bareHost)
            hostPart = std::string_view();
        std::vector<std::string_view> up = words(info, ':');
        if (!up.empty())
            user = up[0];
        if (up.size() > 1)
            password = up[1];
    }
    std::string hostName;
    int number = -1;
    if (!hostPart.empty() && hostPart.front() == '[') {
        /* An IPv6 literal: the host is what the brackets hold. */
        size_t close = hostPart.find(']');
        if (close == std::string_view::npos)
            return 0;
        std::string_view after = hostPart.substr(close + 1);
        if (!after.empty() && after.front() != ':')
            return 0;
        // Brackets are handled apart because splitting at ':' would cut the address up:
        // "[::1]:8080" gives host "::1" and port 8080.
        hostName = std::string(hostPart.substr(1, close - 1));
        if (!after.empty())
            number = portNumber(after.substr(1));
    } else {
        std::vector<std::string_view> hp = words(hostPart, ':');
        hostName = hp.empty() ? std::string() : std::string(hp[0]);
        number = hp.size() >= 2 ? portNumber(hp[1]) : -1;
    }

    std::string p;
    if (!hostName.empty() || !user.empty()) {
        p.assign("/").append(join(segments, 1, segments.size(), '/'));
        if (segments.size() > 1 && rest.back() == '/')
            p += '/';
    }
    if (number == -1)
        number = defaultPort(sch);
    if (number <= 0)
        return 0;

    scheme = toQmo(std::string(sch));
    // The user part goes back in front of the host, so the host output can read "u:p@h". SetScheme
    // depends on this and passes an empty user and password to the builder.
    if (!user.empty())
        hostName = std::string(user).append(password.empty() ? "" : ":").append(password).append("@").append(hostName);
    host = toQmo(hostName);
    port = number;
    path = toQmo(p);
    return 1;
}

qmoString qmo_url_build(const char *scheme, const char *host, int port, const char *user, const char *password,
                        const char *path)
{
    std::string s = scheme ? scheme : "";
    for (char &c : s)
        if (c >= 'A' && c <= 'Z')
            c = (char)(c - 'A' + 'a');
    std::string out;
    if (!s.empty())
        out = s + ":";
    out += "//";
    if (user && *user) {
        out += user;
        if (password && *password)
            out.append(":").append(password);
        out += '@';
    }
    if (host)
        out += host;
    // The port is left out when it is -1 or the scheme's default: "http" with 80 adds nothing,
    // with 8080 it adds ":8080". A scheme without a default keeps its port.
    if (port != -1 && port != defaultPort(s))
        out.append(":").append(std::to_string(port));
    if (path) {
        // An empty path differs from a null one: "" adds a single '/', null adds nothing.
        if (*path != '/')
            out += '/';
        out += path;
    }
    return toQmo(out);
}

qmoString qmo_url_build_http(const char *host, int port, const char *path)
{
    return qmo_url_build("http", host, port, nullptr, nullptr, path);
}

/* ---- qmoURI ---- */

qmoURI::qmoURI() : m_text(qmoString::GetEmpty()) {}

qmoURI::qmoURI(const char *text) : m_text(text ? text : "") {}

qmoURI::qmoURI(const qmoString &text) : m_text(text.IsNull() ? qmoString::GetEmpty() : text) {}

qmoURI::qmoURI(const qmoWString &text) : m_text(qmoString::GetEmpty()) { m_text = text; }

// The base is built fresh; the text is what gets copied.
qmoURI::qmoURI(const qmoURI &other) : qmoObject(), m_text(other.m_text) {}

qmoURI::~qmoURI() = default;

qmoURI &qmoURI::operator=(const qmoURI &other)
{
    m_text = other.m_text;
    return *this;
}

bool qmoURI::IsEmpty() const { return !m_text.c_str() || !*m_text.c_str(); }

bool qmoURI::SetScheme(const char *scheme)
{
    if (!scheme || !*scheme)
        return false;
    qmoString oldScheme, host, path;
    int port = 0;
    // The parse must succeed before m_text is replaced, so a failure leaves the URI unchanged. The
    // port number found here is carried over to the new scheme.
    if (!qmo_url_parse(m_text.c_str(), oldScheme, host, port, path))
        return false;
    bool hadSlash = m_text.EndsWithChar('/');
    std::string text = qmo_url_build(scheme, host.c_str(), port, "", "", path.c_str()).c_str();
    if (!hadSlash && !text.empty() && text.back() == '/') {
        size_t first = text.find_first_not_of('/');
        size_t last = text.find_last_not_of('/');
        text = first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
    }
    m_text = text.c_str();
    return true;
}
