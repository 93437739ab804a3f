/*
** HTTP messages and cookies: start-line and header tables, the basic
** credentials and challenges, the bytes a request and a response head
** write, HTTP dates against Python's email.utils, the Set-Cookie parser and
** the matching rules (domains only as label suffixes), the Cookie header
** text and the store's merge.
*/
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "basictk/baselib/srcnet/qmohttpmsg.h"
#include "basictk/baselib/srcnet/qmomime.h"
#include "basictk/baselib/srcstream/qmoserializer.h"
#include "tests/basictk/baselib/srcnet/qmonet_testutil.h"
#include "tests/support/vyrtestpy.h"

namespace {

/* A toolkit output stream into a string. */
class StrOut : public qmoOStream {
public:
    // Attach is called in the body because buf exists by then; the base class is built before the
    // member.
    StrOut() { Attach(&buf, qmoAsciiSerializer::GetInstance()); }
    // Nothing has to be closed: the buffer is a member and goes away with the stream.
    bool DoClose() override { return true; }
    std::string Text() const { return buf.str(); }

private:
    std::stringbuf buf;
};

// The input counterpart: it copies the text into its own buffer, so the string passed in need not
// outlive the stream.
class StrIn : public qmoIStream {
public:
    explicit StrIn(const std::string &s) : buf(s) { Attach(&buf, qmoAsciiSerializer::GetInstance()); }
    bool DoClose() override { return true; }

private:
    std::stringbuf buf;
};

// Uses the toolkit's own encoder. The tests built on it check how credentials are put together and
// split, not the Base64 coding itself.
std::string b64(const std::string &s)
{
    qmoString out;
    qmoBase64EncodeToString(out, s.data(), (int)s.size());
    return str(out);
}

// Parses one header value and returns a copy of the named cookie, since the map ends with the
// call. The checks are not fatal: after a failure the caller gets a default cookie and its own
// checks go on.
httpCookie parsedOne(const char *value, const char *name)
{
    httpCookieMap map;
    EXPECT_TRUE(ParseSetCookie(value, map, false)) << value;
    httpCookie c;
    EXPECT_TRUE(map.Lookup(qmoString(name), c)) << value << " has no " << name;
    return c;
}

// Takes the getter as a member pointer, so one helper serves all the text attributes. A getter
// returns false for an attribute that was not set, and the marker keeps that case apart from one
// set to an empty string.
std::string field(bool (httpCookie::*get)(qmoString &) const, const httpCookie &c)
{
    qmoString s;
    return (c.*get)(s) ? str(s) : "<unset>";
}

} // namespace

TEST(HttpMessage, StartLines)
{
    // A failed parse still stores the parts it found: "GET /a" returns false for want of a version
    // but leaves the method and the URI filled in.
    struct Row {
        const char *line;
        bool ok;
        const char *method, *uri, *version;
    } requests[] = {
        {"GET /a HTTP/1.1", true, "GET", "/a", "HTTP/1.1"},
        {"  POST   /b?x=1    HTTP/1.0  ", true, "POST", "/b?x=1", "HTTP/1.0"},
        {"GET /a", false, "GET", "/a", ""},
        {"", false, "", "", ""},
    };
    for (const Row &r : requests) {
        httpRequest q;
        EXPECT_EQ(q.ParseStartLine(r.line), r.ok) << r.line;
        EXPECT_EQ(str(q.method), r.method);
        EXPECT_EQ(str(q.uri), r.uri);
        EXPECT_EQ(str(q.version), r.version);
    }
    // The code is read from the leading digits, so "301x" gives 301. A number too large for an int
    // gives 0, yet its reason text is kept. Without any digits, as in "abc", both stay empty.
    struct Status {
        const char *line;
        int code;
        const char *reason;
    } statuses[] = {
        {"HTTP/1.1 404 Object Not Found", 404, "Object Not Found"},
        {"HTTP/1.0 200 OK", 200, "OK"},
        {"HTTP/1.0 301x Moved", 301, "Moved"},
        {"HTTP/1.0 abc", 0, ""},
        {"HTTP/1.0 99999999999999 Big", 0, "Big"},
        {"HTTP/1.0", 0, ""},
    };
    for (const Status &s : statuses) {
        httpResponse r;
        // Success and a code other than 0 go together: a caller that sees true has a usable
        // status.
        EXPECT_EQ(r.ParseStartLine(s.line), s.code != 0) << s.line;
        EXPECT_EQ(r.statusCode, s.code) << s.line;
        EXPECT_EQ(str(r.reason), s.reason) << s.line;
    }
    /* A copy takes the start line only. */
    httpResponse r;
    r.ParseStartLine("HTTP/1.1 201 Made");
    r.ParseHeader("x-a", "1");
    httpResponse copy(r);
    EXPECT_EQ(copy.statusCode, 201);
    EXPECT_EQ(copy.GetCount(), 0);
}

TEST(HttpMessage, StatusClasses)
{
    // The rows probe the edges of the classes: 99 lies just below the first one, 100 and 199 are
    // its two ends, and 200 and 299 those of success. 404 and 500 belong to none of the three.
    struct {
        int status;
        bool informational, success, redirection;
    } cases[] = {{100, true, false, false}, {199, true, false, false}, {200, false, true, false},
                 {299, false, true, false}, {304, false, false, true}, {404, false, false, false},
                 {99, false, false, false}, {500, false, false, false}};
    for (const auto &c : cases) {
        EXPECT_EQ(httpIsInformational(c.status), c.informational) << c.status;
        EXPECT_EQ(httpIsSuccess(c.status), c.success) << c.status;
        EXPECT_EQ(httpIsRedirection(c.status), c.redirection) << c.status;
    }
}

TEST(HttpMessage, HeadersGoToTheirGroups)
{
    httpResponse r;
    r.ParseStartLine("HTTP/1.1 200 OK");
    // The names are given in lower case. Those with a field of their own go there, and the rest
    // land in the list that GetCount counts.
    const char *pairs[][2] = {
        {"age", "3"},
        {"x-test", "1"},
        {"x-test", "2"},
        {"content-length", "12"},
        {"retry-after", "5"},
        {"location", "http://h/x"},
        {"content-encoding", "gzip"},
        {"server", "S"},
        {"date", "Sun, 06 Nov 1994 08:49:37 GMT"},
        {"last-modified", "Sunday, 06-Nov-94 08:49:37 GMT"},
        {"connection", "close"},
    };
    for (auto &p : pairs)
        EXPECT_TRUE(r.ParseHeader(p[0], p[1]));
    // Just the two x-test lines are counted. A repeated name is not merged, and the entries keep
    // their order, so index 1 is the second one, with the value 2.
    ASSERT_EQ(r.GetCount(), 2);
    qmoString n, v;
    r.httpOtherHeaders::Get(1, n, v);
    EXPECT_EQ(str(n) + "=" + str(v), "x-test=2");
    int length = 0, retry = 0;
    EXPECT_TRUE(r.GetContentLength(length));
    EXPECT_EQ(length, 12);
    EXPECT_FALSE(r.GetRetryAfter(retry)); /* taken, not stored */
    // Both start at 0, since a default qmoTime holds the current time.
    qmoTime date((int64_t)0), modified((int64_t)0);
    ASSERT_TRUE(r.GetDate(date));
    // 6 November 1994 is day 9075 after 1 January 1970: 9075 * 86400 = 784080000, and 08:49:37
    // adds 31777 seconds. The form with the full weekday and a two-digit year must give the same
    // instant.
    EXPECT_EQ(date.GetSeconds(), 784111777);
    ASSERT_TRUE(r.GetLastModified(modified));
    EXPECT_EQ(modified.GetSeconds(), 784111777);

    /* Values from the network that do not fit are dropped. */
    const char *badLengths[] = {"-5", "99999999999", "x", ""};
    // The second value is above 2147483647, the largest 32-bit int. A dropped value leaves the
    // length unset, so a caller cannot mistake it for a length of 0.
    for (const char *bad : badLengths) {
        httpResponse q;
        q.ParseHeader("content-length", bad);
        EXPECT_FALSE(q.GetContentLength(length)) << bad;
    }
    httpResponse q;
    // This third date form, with the year at the end and no zone, is not read.
    q.ParseHeader("date", "Sun Nov  6 08:49:37 1994");
    EXPECT_FALSE(q.GetDate(date));

    /* A request drops "accept"; its cookie header is another header. Reset
    ** empties all. */
    httpRequest req;
    req.ParseHeader("accept", "text/html");
    req.ParseHeader("cookie", "a=1");
    EXPECT_EQ(req.GetCount(), 1);
    r.Reset();
    EXPECT_EQ(r.statusCode, 0);
    EXPECT_EQ(r.GetCount(), 0);
    EXPECT_FALSE(r.GetContentLength(length));
}

TEST(HttpMessage, CredentialsAndChallenges)
{
    // The scheme is matched in any case and may be followed by several blanks. The decoded text
    // splits at the first colon, so "u:p:q" gives the password "p:q", but colons directly after
    // that one are skipped: "a::b" gives "b". Text that does not decode is stored as an empty user
    // and password, while another scheme stores nothing.
    struct Row {
        std::string value;
        bool stored;
        const char *user, *password;
    } rows[] = {
        {"Basic " + b64("u:p:q"), true, "u", "p:q"}, {"basic  " + b64("user:"), true, "user", ""},
        {"BASIC " + b64("a::b"), true, "a", "b"},    {"Basic !!notbase64", true, "", ""},
        {"Digest " + b64("u:p"), false, "", ""},     {"", false, "", ""},
    };
    for (const Row &r : rows) {
        httpRequest q;
        q.ParseHeader("authorization", r.value.c_str());
        qmoString u, p;
        ASSERT_EQ(q.GetAuthorization(u, p), r.stored) << r.value;
        if (r.stored) {
            EXPECT_EQ(str(u), r.user) << r.value;
            EXPECT_EQ(str(p), r.password) << r.value;
        }
    }
    // A null realm means that none may be stored. The word realm is matched in any case, but its
    // value must stand in quotes and keeps its own case.
    struct Challenge {
        const char *value;
        const char *realm;
    } challenges[] = {
        {"Basic realm=\"R\"", "R"},
        {"basic REALM=\"Mixed Case\"", "Mixed Case"},
        {"Basic", nullptr},
        {"Basic realm=R", nullptr},
        {"Digest realm=\"R\"", nullptr},
    };
    for (const Challenge &c : challenges) {
        httpResponse r;
        r.ParseHeader("www-authenticate", c.value);
        qmoString realm;
        ASSERT_EQ(r.GetRealm(realm), c.realm != nullptr) << c.value;
        if (c.realm) {
            EXPECT_EQ(str(realm), c.realm);
        }
    }
}

TEST(HttpMessage, WrittenHeads)
{
    httpRequest q;
    // Port 8080 is written into the Host line; the PUT request below uses 80, the HTTP default,
    // and its Host line has no port.
    q.SetGet("/x", "h", 8080);
    StrOut out;
    WriteRequest(out, q);
    EXPECT_EQ(out.Text(), "GET /x HTTP/1.0\r\nUser-Agent: Mozilla/4.7 [en] (X11; U; SunOS 5.6 sun4u)\r\n"
                          "Host: h:8080\r\n\r\n");
    httpRequest put;
    put.SetPut("/doc", 7, "h", 80);
    // The password has a colon of its own. User and password are joined as "u:p:q" before
    // encoding, which the first credentials row above splits back into the same two parts.
    put.SetAuthorization("u", "p:q");
    put.SetCookieText("a=1;");
    // An empty value is not the same as no header: the line is still written, with nothing after
    // the blank.
    put.httpOtherHeaders::Add("SOAPAction", "");
    /* A value cannot start another header line. */
    put.SetAcceptCharset("utf-8\r\nX-Evil: 1");
    StrOut out2;
    WriteRequest(out2, put);
    // The headers come out in a fixed order, whatever the order of the calls: Cookie was set
    // before Accept-Charset but follows it, and SOAPAction, from the list of other headers, stands
    // last. CR and LF are removed from the value, which leaves one odd but single line.
    EXPECT_EQ(out2.Text(), "PUT /doc HTTP/1.0\r\nPragma: no-cache\r\n"
                           "User-Agent: Mozilla/4.7 [en] (X11; U; SunOS 5.6 sun4u)\r\nHost: h\r\n"
                           "Accept-Charset: utf-8X-Evil: 1\r\nAuthorization: Basic " +
                               b64("u:p:q") +
                               "\r\nCookie: a=1;\r\nContent-Length: 7\r\nContent-Type: text/html\r\n"
                               "SOAPAction: \r\n\r\n");

    httpResponse r;
    r.SetStatus(404);
    EXPECT_EQ(str(r.reason), "NotFound");
    // A code without a known text clears the reason, so the one from 404 does not linger.
    r.SetStatus(299);
    EXPECT_EQ(str(r.reason), "");
    r.SetOk(3, qmoTime((int64_t)784111777));
    r.SetContentEncoding("gzip");
    // A delay of 0 writes no Retry-After line, as the head below shows; the 30 set later does. The
    // content encoding does not show up in the written head either.
    r.SetRetryAfter(0);
    r.SetDate(qmoTime((int64_t)784111777));
    StrOut out3;
    WriteResponse(out3, r);
    EXPECT_EQ(out3.Text(), "HTTP/1.1 200 OK\r\nDate: Sun, 06 Nov 1994 08:49:37 GMT\r\nServer: QVL Web Server\r\n"
                           "Content-Length: 3\r\nContent-Type: text/html\r\n"
                           "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n");
    r.SetMovedTemporarily("http://h/y");
    r.SetRetryAfter(30);
    StrOut out4;
    // Writes the response's own group alone: no status line, no date, no entity headers and no
    // closing blank line. Retry-After appears now that it is above 0.
    WriteResponseHeader(out4, r);
    EXPECT_EQ(out4.Text(), "Server: QVL Web Server\r\nLocation: http://h/y\r\nRetry-After: 30\r\n");
}

TEST(HttpMessage, DatesAgreeWithPython)
{
    // The dates include the epoch itself, a leap day, the form with a two-digit year, and 19
    // January 2038 03:14:08, which is 2147483648 seconds and so one more than a signed 32-bit
    // counter holds.
    std::vector<std::string> dates = {"Sun, 06 Nov 1994 08:49:37 GMT", "Thu, 01 Jan 1970 00:00:00 GMT",
                                      "Tue, 19 Jan 2038 03:14:08 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                                      "Wed, 29 Feb 2012 23:59:59 GMT"};
    std::vector<std::string> want =
        testPythonLines("import sys, email.utils\n"
                        "for l in open(sys.argv[1]):\n"
                        "    print(int(email.utils.parsedate_to_datetime(l.strip()).timestamp()))\n",
                        dates);
    // Python prints one number for each date. The loop uses the same index for both lists, so
    // their sizes have to agree before it starts.
    ASSERT_EQ(want.size(), dates.size()) << "python3 is needed as the reference";
    for (size_t i = 0; i < dates.size(); i++) {
        httpResponse r;
        r.ParseHeader("date", dates[i].c_str());
        qmoTime t((int64_t)0);
        ASSERT_TRUE(r.GetDate(t)) << dates[i];
        EXPECT_EQ(std::to_string(t.GetSeconds()), want[i]) << dates[i];
        /* What we write reads back. */
        StrOut out;
        WriteGeneralHeader(out, r);
        httpResponse back;
        std::string line = out.Text();
        // "Date: " takes 6 characters and the CR LF at the end 2, together 8. From a line of 37
        // characters this leaves the 29 of the date.
        back.ParseHeader("date", line.substr(6, line.size() - 8).c_str());
        qmoTime again((int64_t)0);
        ASSERT_TRUE(back.GetDate(again)) << line;
        EXPECT_EQ(again.GetSeconds(), t.GetSeconds());
    }
}

// The buffer of 8 holds 7 characters and the closing null. A longer line is cut and its rest
// thrown away, so the next call starts on the next line and not on the leftover "7".
TEST(HttpMessage, ReadLineIntoAndUrlWithin)
{
    StrIn in("short\nexactly7\nthis line is long\n");
    char buf[8];
    int count = -1;
    ASSERT_EQ(ReadLineInto(in, buf, sizeof buf, count), 1);
    EXPECT_STREQ(buf, "short");
    // The count includes the closing null: 5 + 1 = 6 here, and 7 + 1 = 8 for the two lines that
    // are cut.
    EXPECT_EQ(count, 6);
    ASSERT_EQ(ReadLineInto(in, buf, sizeof buf, count), 1);
    EXPECT_STREQ(buf, "exactly");
    EXPECT_EQ(count, 8);
    ASSERT_EQ(ReadLineInto(in, buf, sizeof buf, count), 1);
    EXPECT_STREQ(buf, "this li");
    EXPECT_EQ(count, 8);
    // The end of the input returns 0 and also sets the count to 0, so the 8 of the last line does
    // not stay behind.
    EXPECT_EQ(ReadLineInto(in, buf, sizeof buf, count), 0);
    EXPECT_EQ(count, 0);

    // A URL is within the base if scheme, user, host and port agree and the base path ends at a
    // path boundary: "/a/b", "/a?x" and "/a#f" lie within "/a", but "/ab" does not. Scheme and
    // host ignore case, a left-out port equals 80 or 443 by scheme, and a base without a scheme
    // contains nothing.
    struct Row {
        const char *base, *url;
        bool within;
    } rows[] = {
        {"http://h/a", "http://h/a", true},     {"http://h/a", "http://h/a/b", true},
        {"http://h/a/", "http://h/a/b", true},  {"http://h/a", "http://h/ab", false},
        {"http://h/a", "HTTP://H/a?x", true},   {"http://h/a", "http://h:80/a#f", true},
        {"http://h/a", "http://h:81/a", false}, {"https://h/a", "https://h:443/a", true},
        {"http://h/a", "https://h/a", false},   {"http://u@h/a", "http://h/a", false},
        {"http://h/a", "http://g/a", false},    {"/a", "/a", false},
    };
    for (const Row &r : rows)
        EXPECT_EQ(qmo_url_is_within(r.base, r.url), r.within) << r.base << " " << r.url;
}

TEST(HttpCookie, ParseTable)
{
    httpCookie c = parsedOne("a=1; path=/x; domain=.b.c", "a");
    EXPECT_EQ(field(&httpCookie::GetValue, c), "1");
    EXPECT_EQ(field(&httpCookie::GetPath, c), "/x");
    EXPECT_EQ(field(&httpCookie::GetDomain, c), ".b.c");

    httpCookieMap two;
    // The path comes after both cookies and applies to both, not just to b, which stands next to
    // it.
    ASSERT_TRUE(ParseSetCookie("a=1; b=2; path=/p", two, false));
    ASSERT_EQ(two.GetSize(), 2u);
    EXPECT_EQ(field(&httpCookie::GetPath, two[qmoString("a")]), "/p");
    EXPECT_EQ(field(&httpCookie::GetPath, two[qmoString("b")]), "/p");
    EXPECT_EQ(field(&httpCookie::GetValue, two[qmoString("b")]), "2");

    const char *secures[] = {"a=1; Secure", "a=1;secure", "a=1;  SECURE"};
    for (const char *v : secures) {
        unsigned char s = 0;
        EXPECT_TRUE(parsedOne(v, "a").GetSecure(s) && s == 1) << v;
    }
    httpCookieMap x;
    // The word must match as a whole. "SecureX" is not the flag with something added but starts a
    // new cookie of that name, and a stays without the flag.
    ASSERT_TRUE(ParseSetCookie("a=1; SecureX", x, false));
    EXPECT_TRUE(x.ContainsKey(qmoString("SecureX")));
    unsigned char s = 0;
    EXPECT_FALSE(x[qmoString("a")].GetSecure(s));

    // A word without an equals sign serves as both name and value. With several signs the first
    // one divides, so "k=v=w" has the value "v=w".
    httpCookie word = parsedOne("word", "word");
    EXPECT_EQ(field(&httpCookie::GetValue, word), "word");
    EXPECT_EQ(field(&httpCookie::GetValue, parsedOne("k=v=w", "k")), "v=w");

    /* A header cannot make the parser start cookies without end. */
    std::string many = "c0=0";
    // Builds c0 to c999 in one header. The parser stops adding at 64 cookies, c0 to c63, but goes
    // on reading attributes: the path at the very end still reaches c63.
    for (int i = 1; i < 1000; i++)
        many += "; c" + std::to_string(i) + "=" + std::to_string(i);
    httpCookieMap bounded;
    ASSERT_TRUE(ParseSetCookie((many + "; path=/").c_str(), bounded, false));
    EXPECT_EQ(bounded.GetSize(), 64u);
    EXPECT_EQ(field(&httpCookie::GetPath, bounded[qmoString("c63")]), "/");

    httpCookieMap none;
    // A value that holds no cookie returns false and leaves the map empty.
    EXPECT_FALSE(ParseSetCookie("", none, false));
    EXPECT_FALSE(ParseSetCookie(";;", none, false));
    EXPECT_TRUE(none.IsEmpty());

    /* Max-Age counts from now; a date that does not read sets no expiry. */
    qmoTime t((int64_t)0), now;
    ASSERT_TRUE(parsedOne("a=1; Max-Age=3600", "a").GetExpires(t));
    // The time now was taken before the parse, so the expiry lies at least 3600 seconds after it;
    // asking for 3000 leaves room to spare.
    EXPECT_GT(t.GetSeconds(), now.GetSeconds() + 3000);
    /* The expiry is the time of the parse, which may fall a second after now. */
    const httpCookie gone = parsedOne("a=1; Max-Age=0", "a");
    // Taken after the parse, so it cannot be earlier than the expiry. One second more puts the
    // tested time past it even when both fall in the same second.
    const qmoTime parsed;
    EXPECT_TRUE(gone.IsExpired(qmoTime(parsed.GetSeconds() + 1)));
    EXPECT_FALSE(parsedOne("a=1; expires=soon", "a").GetExpires(t));
    ASSERT_TRUE(parsedOne("a=1; expires=Sun, 06 Nov 1994 08:49:37 GMT", "a").GetExpires(t));

    httpCookieMap v2;
    ASSERT_TRUE(ParseSetCookie("a=1; Version=1; Discard; Comment=c; CommentURL=u", v2, true));
    httpCookie a = v2[qmoString("a")];
    unsigned char mark = 0, discard = 0;
    // The mark is a byte kept beside the Version text; this header sets both, to 1 and "1".
    EXPECT_TRUE(a.GetVersionMark(mark) && mark == 1);
    EXPECT_TRUE(a.GetDiscard(discard) && discard == 1);
    EXPECT_EQ(field(&httpCookie::GetVersion, a), "1");
    EXPECT_EQ(field(&httpCookie::GetComment, a), "c");
    EXPECT_EQ(field(&httpCookie::GetCommentURL, a), "u");
    qmoString dump;
    a.ToString(dump);
    // The dump lists just the attributes that were set, so there is no line for path or domain,
    // and it closes with an empty line.
    EXPECT_EQ(str(dump), "Name : a\nValue : 1\nVersion : 1\nDiscard : True\nComment : c\nCommentURL : u\n\n");
}

TEST(HttpCookie, SimpleCasesAgreeWithPython)
{
    // Each value holds a single cookie, so Python prints one line for each and the two lists can
    // be compared by index.
    std::vector<std::string> values = {"sid=abc; Path=/", "n=v; path=/a/b; domain=.example.org", "k=1",
                                       "theme=dark; Path=/app; Max-Age=60"};
    std::vector<std::string> want = testPythonLines("import sys, http.cookies\n"
                                                    "for l in open(sys.argv[1]):\n"
                                                    "    c = http.cookies.SimpleCookie(); c.load(l.strip())\n"
                                                    "    for k, m in c.items():\n"
                                                    "        print(k, m.value, m['path'] or '-', m['domain'] or '-')\n",
                                                    values);
    ASSERT_EQ(want.size(), values.size()) << "python3 is needed as the reference";
    for (size_t i = 0; i < values.size(); i++) {
        httpCookieMap map;
        ASSERT_TRUE(ParseSetCookie(values[i].c_str(), map, false));
        ASSERT_EQ(map.GetSize(), 1u);
        const httpCookie &c = map.GetByIndex(0);
        std::string path = field(&httpCookie::GetPath, c), domain = field(&httpCookie::GetDomain, c);
        // Builds the same text as the Python print, with a dash for an attribute that is not set:
        // the first value gives "sid abc / -".
        std::string ours = str(map.GetKeyByIndex(0)) + " " + field(&httpCookie::GetValue, c) + " " +
                           (path == "<unset>" ? "-" : path) + " " + (domain == "<unset>" ? "-" : domain);
        EXPECT_EQ(ours, want[i]) << values[i];
    }
}

TEST(HttpCookie, MatchingRules)
{
    // The domain needs a leading dot and a second label, may not end in a dot, and must be the end
    // of a longer host: ".b.c" fits a.b.c in any case, but not b.c itself. The path must begin the
    // requested one, and a cookie that has no path matches nothing.
    struct Row {
        const char *cookie, *host, *path;
        bool matches;
    } rows[] = {
        {"a=1; path=/; domain=.b.c", "a.b.c", "/x", true},
        {"a=1; path=/; domain=.b.c", "x.a.b.c", "/", true},
        {"a=1; path=/; domain=.b.c", "A.B.C", "/", true},
        {"a=1; path=/; domain=.b.c", "b.c", "/", false},
        {"a=1; path=/; domain=b.c", "a.b.c", "/", false},
        {"a=1; path=/; domain=.c", "a.b.c", "/", false},
        {"a=1; path=/; domain=.b.c.", "a.b.c.", "/", false},
        /* Containing the domain is not enough: it must end the host. */
        {"a=1; path=/; domain=.b.c", "a.b.c.evil.org", "/", false},
        {"a=1; path=/; domain=.b.c", "evilb.c", "/", false},
        {"a=1; path=/a", "h", "/a/b", true},
        {"a=1; path=/a", "h", "/b", false},
        {"a=1", "h", "/", false},
    };
    for (const Row &r : rows) {
        httpCookieMap map;
        ASSERT_TRUE(ParseSetCookie(r.cookie, map, false));
        EXPECT_EQ(map.GetByIndex(0).Matches(r.host, r.path), r.matches) << r.cookie << " @ " << r.host << r.path;
    }
}

TEST(HttpCookie, HeaderTextAndStore)
{
    httpCookieMap map;
    ASSERT_TRUE(ParseSetCookie("n=v; path=/", map, false));
    EXPECT_EQ(str(httpCookieHeaderText(map)), "n=v;$Path=/;");
    httpCookieMap two;
    ParseSetCookie("deep=1; path=/a/b", two, false);
    ParseSetCookie("zz=2; path=/; domain=.h.org; port=80; version=1", two, false);
    // The cookie for "/" stands before the one for "/a/b", although it was parsed second and its
    // name sorts later. The attributes also have a fixed order, Version, Path, Domain, Port, which
    // is not the order in the header.
    EXPECT_EQ(str(httpCookieHeaderText(two)), "zz=2;$Version=1;$Path=/;$Domain=.h.org;$Port=80;deep=1;$Path=/a/b;");
    httpRequest q;
    q.SetCookies(two);
    qmoString text;
    ASSERT_TRUE(q.GetCookieText(text));

    /* A response's cookies accumulate over several headers. */
    httpResponse r;
    r.ParseHeader("set-cookie", "keep=1; path=/a");
    r.ParseHeader("set-cookie", "gone=1; Discard; path=/");
    r.ParseHeader("set-cookie", "old=1; path=/; expires=Sun, 06 Nov 1994 08:49:37 GMT");
    r.ParseHeader("set-cookie", "other=1; path=/; domain=.elsewhere.org");
    r.ParseHeader("set-cookie2", "nopath=1");
    httpCookieMap got;
    ASSERT_TRUE(r.GetCookies(got));
    // The response keeps all five, the expired and the discarded one included; set-cookie and
    // set-cookie2 fill the same map. Sorting out is left to the merge, which knows the host and
    // the path.
    ASSERT_EQ(got.GetSize(), 5u);

    // The store is shared by the whole process and keyed by host. The first lookup can fail only
    // if no other test has stored cookies under this name.
    const char *host = "store.test.example";
    httpCookieMap stored;
    EXPECT_FALSE(qmoCookieStoreGet(host, stored));
    // Three of the five drop out: gone, old and other. The directory of "/b/page" is "/b", which
    // becomes the path of nopath, while keep retains its "/a" although the request went elsewhere.
    qmoCookieStoreMerge(host, "/b/page", got);
    ASSERT_TRUE(qmoCookieStoreGet(host, stored));
    /* Discard, expired and foreign-domain cookies are not kept; a cookie
    ** for another path is kept, and one without a path takes the request's
    ** directory. */
    EXPECT_EQ(stored.GetSize(), 2u);
    ASSERT_TRUE(stored.ContainsKey(qmoString("keep")));
    ASSERT_TRUE(stored.ContainsKey(qmoString("nopath")));
    EXPECT_EQ(field(&httpCookie::GetPath, stored[qmoString("nopath")]), "/b");
    // Cookies stored for one host are not found under another, even one that shares the parent
    // domain.
    EXPECT_FALSE(qmoCookieStoreGet("other.test.example", stored));

    /* A later cookie of the same name replaces the stored one. */
    httpCookieMap update;
    ParseSetCookie("keep=2; path=/a", update, false);
    qmoCookieStoreMerge(host, "/a", update);
    qmoCookieStoreGet(host, stored);
    EXPECT_EQ(field(&httpCookie::GetValue, stored[qmoString("keep")]), "2");
}
