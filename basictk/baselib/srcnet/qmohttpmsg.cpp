/*
** HTTP messages. See qmohttpmsg.h.
*/
#include "basictk/baselib/srcnet/qmohttpmsg.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basictk/baselib/srcnet/qmohttptext.h"
#include "basictk/baselib/srcnet/qmomime.h"
#include "basictk/baselib/srcnet/qmouri.h"

namespace {

using qmohttp::lower;
using qmohttp::text;

/* Words at any of the separators, empty ones skipped, with the position
** where each starts. */
struct Word {
    // Byte offset into the string that was split. Callers use it to take the rest of a line from
    // that word onward with its inner separators intact, which the word texts alone could not give
    // back.
    size_t at;
    std::string text;
};
// Splitting " a  b" at spaces gives {1, "a"} and {4, "b"}. An empty string, or one made only of
// separators, gives an empty list, so callers check the size before they index.
std::vector<Word> words(const std::string &s, const char *separators)
{
    std::vector<Word> out;
    size_t i = 0;
    while (i < s.size()) {
        // Skips a whole run of separators at once. The search finds nothing when only separators
        // are left, and that ends the loop without adding an empty word.
        i = s.find_first_not_of(separators, i);
        if (i == std::string::npos)
            break;
        size_t end = s.find_first_of(separators, i);
        if (end == std::string::npos)
            end = s.size();
        out.push_back({i, s.substr(i, end - i)});
        // Stops on the separator itself, or at the end of the string; the next round's skip steps
        // over it.
        i = end;
    }
    return out;
}

/* Position of the name in a table, -1 when absent. */
int indexOf(const char *const *table, int n, const char *name)
{
    // The comparison is exact and the tables are in lower case, so a header name has to arrive in
    // lower case. "Host" would not be found and would end up among the other headers.
    for (int i = 0; i < n; i++)
        if (strcmp(table[i], name) == 0)
            return i;
    return -1;
}

// Tries the RFC 1123 form first, then RFC 850. The result is built in a local and copied out only
// on success, so a failed parse leaves the caller's time untouched.
bool readHttpDate(const char *value, qmoTime &out)
{
    qmoTime t((int64_t)0);
    if (!t.ParseRFC1123(value) && !t.ParseRFC850(value))
        return false;
    out = t;
    return true;
}

/* A value without the line ends that would start another header. */
std::string headerValue(const std::string &v)
{
    std::string s;
    // Only CR and LF are dropped and the text around them is joined: "a\r\nb" becomes "ab". Other
    // bytes pass through unchanged.
    for (char c : v)
        if (c != '\r' && c != '\n')
            s += c;
    return s;
}

void put(qmoOStream &out, const std::string &s) { out.Write(s.data(), (unsigned)s.size()); }

// The label carries its own colon and space and is written as given; only the value is filtered.
// The line end is added after filtering, otherwise it would be removed too.
void putLine(qmoOStream &out, const char *label, const std::string &value)
{
    put(out, std::string(label) + headerValue(value) + "\r\n");
}

// GMT is literal text in the pattern, so the fields in front of it must be in UTC for the line to
// be true.
std::string httpDate(const qmoTime &t) { return text(t.Format("%a, %d %b %Y %H:%M:%S GMT", true)); }

// The flag bit alone decides whether a field is present: an empty string with its bit set counts,
// and a value without its bit does not. When the bit is clear, out is not written, so callers may
// pass in a default.
template <class T> bool getIf(uint32_t flags, uint32_t bit, const T &field, T &out)
{
    if (!(flags & bit))
        return false;
    out = field;
    return true;
}

const char *const kGeneral[] = {"cache-control", "connection", "date", "pragma", "transfer-encoding", "upgrade", "via"};
// ParseRequest switches on these positions: 1, 3, 4, 6 and 16 are the kept headers, from
// accept-charset to user-agent. A new name is easiest to add at the end, where it shifts nothing.
const char *const kRequest[] = {
    "accept",       "accept-charset",      "accept-encoding", "accept-language", "authorization", "from",
    "host",         "if-modified-since",   "if-match",        "if-none-match",   "if-range",      "if-unmodified-since",
    "max-forwards", "proxy-authorization", "range",           "referer",         "user-agent"};
// ParseResponse depends on this order, with set-cookie at 9 and set-cookie2 at 10 sharing one
// branch that tells them apart by position.
const char *const kResponse[] = {"age",  "location", "proxy-authenticate", "public",     "retry-after", "server",
                                 "vary", "warning",  "www-authenticate",   "set-cookie", "set-cookie2"};
// ParseEntity uses positions 2, 4, 8 and 11 for the encoding, length, type and modification date.
const char *const kEntity[] = {"allow",
                               "content-base",
                               "content-encoding",
                               "content-language",
                               "content-length",
                               "content-location",
                               "content-md5",
                               "content-range",
                               "content-type",
                               "etag",
                               "expires",
                               "last-modified"};

// Takes the table by reference so that its length is deduced, and the search bound follows the
// table when a name is added.
template <size_t N> int find(const char *const (&table)[N], const char *name) { return indexOf(table, (int)N, name); }

} // namespace

httpMessage::~httpMessage() = default;

/* ---- General ------------------------------------------------------------------- */

httpGeneralHeader::httpGeneralHeader() : generalFlags(0), date((int64_t)0), pragma(""), transferEncoding("") {}

// Each setter of this kind stores the value and raises its bit in one step. The bit must match the
// one its getter tests, and must be unique within the group's flag word.
void httpGeneralHeader::SetDate(const qmoTime &t) { date = t, generalFlags |= 0x4; }
bool httpGeneralHeader::GetDate(qmoTime &t) const { return getIf(generalFlags, 0x4, date, t); }
void httpGeneralHeader::SetPragma(const char *v) { pragma = v, generalFlags |= 0x8; }
bool httpGeneralHeader::GetPragma(qmoString &v) const { return getIf(generalFlags, 0x8, pragma, v); }
void httpGeneralHeader::SetTransferEncoding(const char *v) { transferEncoding = v, generalFlags |= 0x10; }
bool httpGeneralHeader::GetTransferEncoding(qmoString &v) const
{
    return getIf(generalFlags, 0x10, transferEncoding, v);
}

// The result says whether the name belongs to this group, not whether a value was stored.
// ParseHeader stops at the first true, so a known header never lands among the other headers, even
// if its value was unusable.
bool httpGeneralHeader::ParseGeneral(const char *name, const char *value)
{
    switch (find(kGeneral, name)) {
    case -1: return false;
    case 2: {
        qmoTime t((int64_t)0);
        // A date that cannot be read leaves the earlier date and its flag as they were, and the
        // header still counts as handled.
        if (readHttpDate(value, t))
            SetDate(t);
        return true;
    }
    case 3: SetPragma(value); return true;
    case 4: SetTransferEncoding(value); return true;
    // Known names without a field, such as connection or via, are accepted and their value is
    // dropped.
    default: return true;
    }
}

/* ---- Request ------------------------------------------------------------------- */

httpRequestHeader::httpRequestHeader()
    : requestFlags(0), host(""), userAgent(""), acceptCharset(""), acceptLanguage(""), user(""), password(""), basic(0),
      cookie("")
{
}

void httpRequestHeader::SetAcceptCharset(const char *v) { acceptCharset = v, requestFlags |= 0x2; }
bool httpRequestHeader::GetAcceptCharset(qmoString &v) const { return getIf(requestFlags, 0x2, acceptCharset, v); }
void httpRequestHeader::SetAcceptLanguage(const char *v) { acceptLanguage = v, requestFlags |= 0x8; }
bool httpRequestHeader::GetAcceptLanguage(qmoString &v) const { return getIf(requestFlags, 0x8, acceptLanguage, v); }

// Null becomes an empty string here, so either part may be left out. The basic mark is set along
// with the flag because GetAuthorization requires both.
void httpRequestHeader::SetAuthorization(const char *u, const char *p)
{
    user = u ? u : "";
    password = p ? p : "";
    basic = 1;
    requestFlags |= 0x10;
}

bool httpRequestHeader::GetAuthorization(qmoString &u, qmoString &p) const
{
    if (!(requestFlags & 0x10) || !basic)
        return false;
    u = user;
    p = password;
    return true;
}

void httpRequestHeader::SetHost(const char *v) { host = v, requestFlags |= 0x40; }
bool httpRequestHeader::GetHost(qmoString &v) const { return getIf(requestFlags, 0x40, host, v); }
void httpRequestHeader::SetUserAgent(const char *v) { userAgent = v, requestFlags |= 0x10000; }
bool httpRequestHeader::GetUserAgent(qmoString &v) const { return getIf(requestFlags, 0x10000, userAgent, v); }
void httpRequestHeader::SetCookieText(const char *v) { cookie = v, requestFlags |= 0x20000; }
// The map is turned into header text at the time of the call, so later changes to it do not show.
// An empty map still marks the cookie text as present.
void httpRequestHeader::SetCookies(const httpCookieMap &map) { SetCookieText(httpCookieHeaderText(map).c_str()); }
bool httpRequestHeader::GetCookieText(qmoString &v) const { return getIf(requestFlags, 0x20000, cookie, v); }

// Follows the same result rule as ParseGeneral: true for any name in the request table, kept or
// not.
bool httpRequestHeader::ParseRequest(const char *name, const char *value)
{
    switch (find(kRequest, name)) {
    case -1: return false;
    case 1: SetAcceptCharset(value); return true;
    case 3: SetAcceptLanguage(value); return true;
    case 4: {
        std::string v = value;
        std::vector<Word> w = words(v, " \t\n");
        // The scheme is compared without regard to case. Other schemes, and an empty value, are
        // consumed without touching the stored credentials.
        if (w.empty() || lower(w[0].text) != "basic")
            return true;
        qmoString decoded;
        // Decodes everything from the second word to the end of the value. If there is no second
        // word or the decoding fails, user and password both become empty, but the authorization
        // still counts as present.
        if (w.size() < 2 || !qmoBase64DecodeToString(v.substr(w[1].at).c_str(), decoded))
            decoded = "";
        std::string d = text(decoded);
        // Only the first two parts matter. For "joe:a:b" the parts start at 0, 4 and 6; the user
        // is "joe", and the password is the text from offset 4, "a:b", so colons inside a password
        // survive.
        std::vector<Word> parts = words(d, ":");
        std::string u = parts.empty() ? "" : parts[0].text;
        std::string p = parts.size() < 2 ? "" : d.substr(parts[1].at);
        SetAuthorization(u.c_str(), p.c_str());
        return true;
    }
    case 6: SetHost(value); return true;
    case 16: SetUserAgent(value); return true;
    default: return true;
    }
}

/* ---- Response ------------------------------------------------------------------- */

httpResponseHeader::httpResponseHeader()
    : responseFlags(0), location(""), server(""), retryAfter(""), basic(0), realm("")
{
}

void httpResponseHeader::SetLocation(const char *v) { location = v, responseFlags |= 0x2; }
bool httpResponseHeader::GetLocation(qmoString &v) const { return getIf(responseFlags, 0x2, location, v); }
void httpResponseHeader::SetServer(const char *v) { server = v, responseFlags |= 0x20; }
bool httpResponseHeader::GetServer(qmoString &v) const { return getIf(responseFlags, 0x20, server, v); }

void httpResponseHeader::SetRetryAfter(int seconds)
{
    // Kept as text and turned back into a number by GetRetryAfter.
    retryAfter = qmoString(seconds);
    responseFlags |= 0x10;
}

bool httpResponseHeader::GetRetryAfter(int &seconds) const
{
    if (!(responseFlags & 0x10))
        return false;
    int v = atoi(text(retryAfter).c_str());
    // Zero is also what atoi gives for text without a number, so it reads as absent.
    // SetRetryAfter(0) therefore leads to no Retry-After line.
    if (v == 0)
        return false;
    seconds = v;
    return true;
}

// Sets the basic mark as well as the flag, since GetRealm checks the two together.
void httpResponseHeader::SetRealm(const char *v)
{
    realm = v;
    basic = 1;
    responseFlags |= 0x100;
}

bool httpResponseHeader::GetRealm(qmoString &v) const
{
    if (!(responseFlags & 0x100) || !basic)
        return false;
    v = realm;
    return true;
}

void httpResponseHeader::SetCookies(const httpCookieMap &map)
{
    // Replaces the whole stored map. Code that wants to add cookies must start from a copy of the
    // current one, as ParseResponse does.
    cookies = map;
    responseFlags |= 0x200;
}

bool httpResponseHeader::GetCookies(httpCookieMap &map) const
{
    if (!(responseFlags & 0x200))
        return false;
    map = cookies;
    return true;
}

bool httpResponseHeader::ParseResponse(const char *name, const char *value)
{
    int at = find(kResponse, name);
    switch (at) {
    case -1: return false;
    case 1: SetLocation(value); return true;
    case 5: SetServer(value); return true;
    case 8: {
        std::string v = value;
        std::vector<Word> w = words(v, " \t\n");
        // A challenge needs both a scheme and parameters. Anything other than basic is accepted
        // and leaves the realm unset.
        if (w.size() < 2 || lower(w[0].text) != "basic")
            return true;
        std::string rest = v.substr(w[1].at);
        // The pattern is tested on a lower-case copy so that "Realm=" matches too, while the text
        // is cut from the original to keep the realm's case. A match also guarantees that both
        // quotes exist for the searches below.
        if (!qmoString(lower(rest).c_str()).Match("realm=\"*\""))
            return true;
        size_t q1 = rest.find('"'), q2 = rest.find('"', q1 + 1);
        // For realm="My Site" the quotes are at 6 and 14, so 14 - 6 - 1 = 7 characters are taken
        // from offset 7, which gives My Site without its quotes.
        SetRealm(rest.substr(q1 + 1, q2 - q1 - 1).c_str());
        return true;
    }
    case 9:
    case 10: {
        httpCookieMap copy;
        // Starts from the cookies gathered so far, because a response may carry several Set-Cookie
        // headers and SetCookies overwrites the map. Without this copy only the last header would
        // remain.
        if (responseFlags & 0x200)
            copy = cookies;
        ParseSetCookie(value, copy, at == 10);
        // Stored whatever the parser returned, so the cookie flag is raised by the header's
        // presence, even if the map stays empty.
        SetCookies(copy);
        return true;
    }
    default: return true;
    }
}

/* ---- Entity ---------------------------------------------------------------------- */

httpEntityHeader::httpEntityHeader()
    : entityFlags(0), contentLength(0), contentType(""), lastModified((int64_t)0), contentEncoding("")
{
}

void httpEntityHeader::SetContentEncoding(const char *v) { contentEncoding = v, entityFlags |= 0x4; }
bool httpEntityHeader::GetContentEncoding(qmoString &v) const { return getIf(entityFlags, 0x4, contentEncoding, v); }
void httpEntityHeader::SetContentLength(int v) { contentLength = v, entityFlags |= 0x10; }
bool httpEntityHeader::GetContentLength(int &v) const { return getIf(entityFlags, 0x10, contentLength, v); }
void httpEntityHeader::SetContentType(const char *v) { contentType = v, entityFlags |= 0x100; }
bool httpEntityHeader::GetContentType(qmoString &v) const { return getIf(entityFlags, 0x100, contentType, v); }
void httpEntityHeader::SetLastModified(const qmoTime &t) { lastModified = t, entityFlags |= 0x800; }
bool httpEntityHeader::GetLastModified(qmoTime &t) const { return getIf(entityFlags, 0x800, lastModified, t); }

bool httpEntityHeader::ParseEntity(const char *name, const char *value)
{
    switch (find(kEntity, name)) {
    case -1: return false;
    case 2: SetContentEncoding(value); return true;
    case 4: {
        /* A length that does not fit is no length at all. */
        errno = 0;
        char *end = nullptr;
        // strtoll reports overflow only through errno, which is why it is cleared first, and end
        // stays at value when there are no digits.
        long long n = strtoll(value, &end, 10);
        // "0" is accepted and flagged as a real length. "-1", "abc" and "2147483648", one above
        // INT_MAX for a 32-bit int, leave the length as it was.
        if (end != value && errno == 0 && n >= 0 && n <= INT_MAX)
            SetContentLength((int)n);
        return true;
    }
    case 8: SetContentType(value); return true;
    case 11: {
        qmoTime t((int64_t)0);
        if (readHttpDate(value, t))
            SetLastModified(t);
        return true;
    }
    default: return true;
    }
}

/* ---- Other headers ------------------------------------------------------------------ */

bool httpOtherHeaders::Add(const char *name, const char *value)
{
    // Entries keep their order of arrival and repeated names stay separate, so they are written
    // back in the same sequence. Null turns into an empty string.
    others.push_back(std::make_unique<OtherHeader>(OtherHeader{name ? name : "", value ? value : ""}));
    return true;
}

bool httpOtherHeaders::Get(int index, qmoString &name, qmoString &value) const
{
    // An index past the end gives false, which is how WriteOtherHeaders knows when to stop.
    if (index < 0 || index >= (int)others.size())
        return false;
    name = others[(size_t)index]->name;
    value = others[(size_t)index]->value;
    return true;
}

/* ---- Messages ----------------------------------------------------------------------- */

httpRequest::httpRequest() : method(""), uri(""), version("HTTP/1.0") {}

// Copies the start line only. The header groups are default-constructed, so a copy begins without
// any header fields and the caller sets those it needs.
httpRequest::httpRequest(const httpRequest &other)
    : httpMessage(), httpGeneralHeader(), httpRequestHeader(), httpEntityHeader(), httpOtherHeaders(),
      method(other.method), uri(other.uri), version(other.version)
{
}

// Missing parts are stored as empty strings, so nothing remains from an earlier line. "GET /a"
// sets the method and URI, empties the version and returns false; words after the third are
// ignored.
bool httpRequest::ParseStartLine(const char *line)
{
    std::vector<Word> w = words(line ? line : "", " ");
    method = w.size() > 0 ? w[0].text.c_str() : "";
    uri = w.size() > 1 ? w[1].text.c_str() : "";
    version = w.size() > 2 ? w[2].text.c_str() : "";
    return w.size() > 2;
}

// The groups are asked in turn and the first that knows the name takes it. The response table is
// not consulted, so a "server" header in a request goes to the other headers. Null for either
// argument is the only case refused here.
bool httpRequest::ParseHeader(const char *name, const char *value)
{
    if (!name || !value)
        return false;
    if (ParseGeneral(name, value) || ParseRequest(name, value) || ParseEntity(name, value))
        return true;
    return Add(name, value);
}

// Clears the header groups only; method, URI and version stay as they were.
void httpRequest::Reset()
{
    ResetGeneral();
    ResetRequest();
    ResetEntity();
    Clear();
}

// Fills in the request line and two headers on top of what is already there; it neither resets the
// message nor changes the version.
void httpRequest::Set(const char *m, const char *u, const char *h, int port)
{
    method = m ? m : "";
    uri = u ? u : "";
    std::string hostText = h ? h : "";
    // Port 80 is the HTTP default and is left out of the Host value; with 8080, "h" becomes
    // "h:8080".
    if (port != 80)
        hostText += ":" + std::to_string(port);
    SetHost(hostText.c_str());
    SetUserAgent("Mozilla/4.7 [en] (X11; U; SunOS 5.6 sun4u)");
}

// The length only announces the body. WriteRequest stops after the blank line, so the caller has
// to send exactly that many bytes itself.
void httpRequest::SetPut(const char *u, int length, const char *h, int port)
{
    Set("PUT", u, h, port);
    SetPragma("no-cache");
    SetContentLength(length);
    SetContentType("text/html");
}

httpResponse::httpResponse() : version(""), statusCode(0), reason("") {}

// As with requests, only the start line is carried over and the header groups begin empty.
httpResponse::httpResponse(const httpResponse &other)
    : httpMessage(), httpGeneralHeader(), httpResponseHeader(), httpEntityHeader(), httpOtherHeaders(),
      version(other.version), statusCode(other.statusCode), reason(other.reason)
{
}

// In "HTTP/1.1 404 Not Found" the words start at 0, 9, 13 and 17. The reason is cut from offset 13
// to the end of the line, so it keeps its spaces.
bool httpResponse::ParseStartLine(const char *line)
{
    std::string l = line ? line : "";
    std::vector<Word> w = words(l, " ");
    version = w.size() > 0 ? w[0].text.c_str() : "";
    long code = 0;
    if (w.size() > 1) {
        errno = 0;
        code = strtol(w[1].text.c_str(), nullptr, 10);
        // A long may be wider than an int, so the range is checked as well as errno. A code that
        // does not fit becomes 0, the value that makes this method return false.
        if (errno != 0 || code < INT_MIN || code > INT_MAX)
            code = 0;
    }
    statusCode = (int)code;
    reason = w.size() > 2 ? l.substr(w[2].at).c_str() : "";
    return statusCode != 0;
}

bool httpResponse::ParseHeader(const char *name, const char *value)
{
    if (!name || !value)
        return false;
    if (ParseGeneral(name, value) || ParseResponse(name, value) || ParseEntity(name, value))
        return true;
    return Add(name, value);
}

// Also sets the status to 0, which marks the message as having no status. Version and reason text
// are kept.
void httpResponse::Reset()
{
    ResetGeneral();
    ResetResponse();
    ResetEntity();
    Clear();
    statusCode = 0;
}

// The common start of the SetStatus family. It discards the headers set so far and zeroes the
// status, so callers must set the status, and any header of their own, after it.
void httpResponse::Prepare()
{
    Reset();
    version = "HTTP/1.1";
    SetServer("QVL Web Server");
    SetDate(qmoTime());
}

void httpResponse::SetStatus(int code)
{
    Prepare();
    statusCode = code;
    const char *r = httpStatusReason(code);
    // A code missing from the table leaves the reason empty; the status itself is still set.
    reason = r ? r : "";
}

void httpResponse::SetBadRequest()
{
    Prepare();
    statusCode = 400;
    reason = "Bad Request";
}

void httpResponse::SetMovedTemporarily(const char *url)
{
    Prepare();
    statusCode = 302;
    reason = "Moved Temporarily";
    // Has to follow Prepare, which would otherwise clear the location again.
    SetLocation(url ? url : "");
}

void httpResponse::SetNotFound()
{
    Prepare();
    statusCode = 404;
    reason = "Object Not Found";
}

void httpResponse::SetOk(int length, const qmoTime &modified)
{
    Prepare();
    statusCode = 200;
    reason = "OK";
    SetContentLength(length);
    SetContentType("text/html");
    SetLastModified(modified);
}

// Returns a string literal that the caller must not free, or null for a code not listed, so the
// result needs a check before use.
const char *httpStatusReason(int code)
{
    static const struct {
        int code;
        const char *reason;
    } table[] = {{100, "Continue"},
                 {101, "SwitchingProtocols"},
                 {200, "Ok"},
                 {201, "Created"},
                 {202, "Accepted"},
                 {203, "NonAuthoritativeInformation"},
                 {204, "NoContent"},
                 {205, "ResetContent"},
                 {206, "PartialContent"},
                 {300, "MultipleChoices"},
                 {301, "MovedPermanently"},
                 {302, "MovedTemporarily"},
                 {303, "SeeOther"},
                 {304, "NotModified"},
                 {305, "UseProxy"},
                 {400, "IncorrectRequest"},
                 {401, "Unauthorized"},
                 {402, "PaymentRequired"},
                 {403, "Forbidden"},
                 {404, "NotFound"},
                 {405, "MethodNotAllowed"},
                 {406, "NotAcceptable"},
                 {407, "ProxyAuthenticationRequired"},
                 {408, "RequestTimeout"},
                 {409, "Conflict"},
                 {410, "Gone"},
                 {411, "LengthRequired"},
                 {412, "PreconditionFailed"},
                 {413, "RequestEntityTooLarge"},
                 {414, "RequestURITooLarge"},
                 {415, "UnsupportedMediaType"},
                 {500, "InternalServerError"},
                 {501, "NotImplemented"},
                 {502, "BadGateway"},
                 {503, "ServiceUnavailable"},
                 {504, "GatewayTimeout"},
                 {505, "HTTPVersionNotSupported"}};
    for (const auto &row : table)
        if (row.code == code)
            return row.reason;
    return nullptr;
}

/* ---- Writers --------------------------------------------------------------------------- */

qmoOStream &WriteGeneralHeader(qmoOStream &out, const httpGeneralHeader &h)
{
    // One string serves several fields below, because a getter writes to it only when it returns
    // true, and the value is used at once.
    qmoTime t((int64_t)0);
    qmoString v;
    if (h.GetDate(t))
        putLine(out, "Date: ", httpDate(t));
    if (h.GetPragma(v))
        putLine(out, "Pragma: ", text(v));
    if (h.GetTransferEncoding(v))
        putLine(out, "Transfer-encoding: ", text(v));
    return out;
}

qmoOStream &WriteRequestHeader(qmoOStream &out, const httpRequestHeader &h)
{
    qmoString v, u, p;
    if (h.GetUserAgent(v))
        putLine(out, "User-Agent: ", text(v));
    if (h.GetHost(v))
        putLine(out, "Host: ", text(v));
    if (h.GetAcceptCharset(v))
        putLine(out, "Accept-Charset: ", text(v));
    if (h.GetAcceptLanguage(v))
        putLine(out, "Accept-Language: ", text(v));
    if (h.GetAuthorization(u, p)) {
        // The pair is joined and encoded anew from the stored parts, in the form ParseRequest
        // takes apart again.
        std::string credentials = text(u) + ":" + text(p);
        qmoString encoded;
        qmoBase64EncodeToString(encoded, credentials.data(), (int)credentials.size());
        putLine(out, "Authorization: Basic ", text(encoded));
    }
    if (h.GetCookieText(v))
        putLine(out, "Cookie: ", text(v));
    return out;
}

qmoOStream &WriteResponseHeader(qmoOStream &out, const httpResponseHeader &h)
{
    qmoString v;
    int seconds = 0;
    if (h.GetServer(v))
        putLine(out, "Server: ", text(v));
    if (h.GetLocation(v))
        putLine(out, "Location: ", text(v));
    if (h.GetRetryAfter(seconds))
        putLine(out, "Retry-After: ", std::to_string(seconds));
    return out;
}

qmoOStream &WriteEntityHeader(qmoOStream &out, const httpEntityHeader &h)
{
    int length = 0;
    qmoString v;
    qmoTime t((int64_t)0);
    if (h.GetContentLength(length))
        putLine(out, "Content-Length: ", std::to_string(length));
    if (h.GetContentType(v))
        putLine(out, "Content-Type: ", text(v));
    if (h.GetLastModified(t))
        putLine(out, "Last-Modified: ", httpDate(t));
    return out;
}

qmoOStream &WriteOtherHeaders(qmoOStream &out, const httpOtherHeaders &h)
{
    qmoString name, value;
    // The name is filtered like the value, since a line end in either would break the header in
    // two.
    for (int i = 0; h.Get(i, name, value); i++)
        put(out, headerValue(text(name)) + ": " + headerValue(text(value)) + "\r\n");
    return out;
}

qmoOStream &WriteRequest(qmoOStream &out, const httpRequest &r)
{
    // The joined start line is filtered as a whole before its own line end is added, so a line end
    // inside the method, URI or version cannot begin a header line.
    put(out, headerValue(text(r.method) + " " + text(r.uri) + " " + text(r.version)) + "\r\n");
    WriteGeneralHeader(out, r);
    WriteRequestHeader(out, r);
    WriteEntityHeader(out, r);
    WriteOtherHeaders(out, r);
    // The blank line ends the headers and is written even when there are none; body bytes come
    // after it.
    put(out, "\r\n");
    return out;
}

qmoOStream &WriteResponse(qmoOStream &out, const httpResponse &r)
{
    // The status is written as a plain number, so the 0 left by Reset would appear as "0"; set a
    // status before writing.
    put(out, headerValue(text(r.version) + " " + std::to_string(r.statusCode) + " " + text(r.reason)) + "\r\n");
    WriteGeneralHeader(out, r);
    WriteResponseHeader(out, r);
    WriteEntityHeader(out, r);
    WriteOtherHeaders(out, r);
    put(out, "\r\n");
    return out;
}

/* ---- Helpers ------------------------------------------------------------------------------ */

int ReadLineInto(qmoIStream &in, char *buffer, int size, int &count)
{
    count = 0;
    qmoString line;
    in.ReadString(line, '\n');
    // The line has been taken from the stream before the buffer is checked, so it is consumed even
    // when a null buffer or a size of zero makes this return 0. The count is then 0 as well.
    if (!in || size <= 0 || !buffer)
        return 0;
    std::string l = text(line);
    // The count includes the terminating zero, so an empty line gives 1.
    count = (int)l.size() + 1;
    // Cuts a long line to fit: with size 4, "hello" needs 6, so "hel" and a zero are stored and
    // the count is 4. The rest of the line is lost, not left for the next call.
    if (count > size) {
        memcpy(buffer, l.data(), (size_t)size - 1);
        buffer[size - 1] = '\0';
        count = size;
    } else {
        memcpy(buffer, l.c_str(), (size_t)count);
    }
    return 1;
}

// True when url has the same scheme, user, host and port as base and its path lies at or below
// base's path. An address that does not parse, or has no scheme, is within nothing.
bool qmo_url_is_within(const char *base, const char *url)
{
    qmoString s1, h1, p1, s2, h2, p2;
    int port1 = 0, port2 = 0;
    if (!qmo_url_parse(base, s1, h1, port1, p1) || !qmo_url_parse(url, s2, h2, port2, p2))
        return false;
    std::string a = lower(text(s1)), b = lower(text(s2));
    if (a.empty() || b.empty() || a != b)
        return false;
    auto split = [](const std::string &host, std::string &user, std::string &name) {
        // Splits at the last '@', so an earlier one stays in the user part. Host names are
        // compared in lower case, but the user part keeps its case and must match exactly.
        size_t at = host.rfind('@');
        user = at == std::string::npos ? "" : host.substr(0, at);
        name = lower(at == std::string::npos ? host : host.substr(at + 1));
    };
    std::string u1, n1, u2, n2;
    split(text(h1), u1, n1);
    split(text(h2), u2, n2);
    if (n1 != n2 || u1 != u2 || port1 != port2)
        return false;
    std::string x = text(p1), y = text(p2);
    // This also fails when y is shorter than x, so from here on y is at least as long as x. Paths
    // are compared byte by byte, with case.
    if (y.compare(0, x.size(), x) != 0)
        return false;
    auto separator = [](char c) { return c == '#' || c == '/' || c == '?' || c == '\\'; };
    // A common prefix must end at a separator. Base "/docs" contains "/docs", "/docs/a" and
    // "/docs?x" but not "/docsx"; base "/docs/" ends in a separator itself, so "/docs/a" passes by
    // the second test. Equal lengths are tested first, which keeps y[x.size()] inside the string.
    return x.size() == y.size() || (!x.empty() && separator(x.back())) || separator(y[x.size()]);
}
