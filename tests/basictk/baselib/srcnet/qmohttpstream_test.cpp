/*
** HTTP client streams against Python's http.server on loopback: GET, HEAD
** and POST with the request bytes the server saw echoed back, redirections
** of the own scheme followed and others not, basic challenges answered or
** not, a continued header line, cookies set and sent back only to their
** host and path, credentials kept from another origin, and the C helpers.
*/
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "basictk/baselib/srcnet/qmohttpstream.h"
#include "basictk/baselib/srcstream/qmoserializer.h"
#include "tests/basictk/baselib/srcnet/qmonet_testutil.h"

namespace {

// Drives the HTTP client stream against a small Python server run as a child process, where the
// request path picks the kind of answer. Tests get the child from server(), build addresses with
// Url() and read answers with body(); the echo paths return the request head as the body, so what
// was sent is checked by reading the reply. The child and its port are shared by the fixture's
// tests, and the client's cookies and time-outs outlive a single stream too. A test that changes
// the time-outs therefore has to put them back.
const char *kServer = R"PY(
import base64, http.server, sys, threading, time

class H(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    def log_message(self, *args):
        pass
    def reply(self, code, body=b"", headers=()):
        self.send_response(code)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)
    def echo(self, extra=b""):
        head = (self.requestline + "\n" + str(self.headers)).encode()
        self.reply(200, head + extra)
    def do_GET(self):
        port = self.server.server_port
        p = self.path
        if p.startswith("/echo") or p.startswith("http://"):
            self.echo()
        elif p == "/redirect":
            self.reply(302, headers=[("Location", "http://127.0.0.1:%d/echo?via=redirect" % port)])
        elif p == "/redirect-https":
            self.reply(302, headers=[("Location", "https://127.0.0.1:%d/echo" % port)])
        elif p == "/redirect-other-host":
            self.reply(302, headers=[("Location", "http://localhost:%d/echo" % port)])
        elif p == "/redirect-loop":
            self.reply(302, headers=[("Location", "http://127.0.0.1:%d/redirect-loop" % port)])
        elif p == "/auth":
            want = "Basic " + base64.b64encode(b"user:secret").decode()
            if self.headers.get("Authorization") == want:
                self.reply(200, b"welcome")
            else:
                self.reply(401, b"no", headers=[("WWW-Authenticate", 'Basic realm="Test Realm"')])
        elif p == "/continued":
            self.wfile.write(b"HTTP/1.0 200 OK\r\nX-Long: first\r\n \tsecond\r\nContent-Length: 2\r\n\r\nok")
        elif p == "/setcookie":
            self.reply(200, b"set", headers=[("Set-Cookie", "sid=abc; Path=/"),
                                             ("Set-Cookie", "deep=1; Path=/echo/deep"),
                                             ("Set-Cookie", "safe=1; Path=/; Secure")])
        elif p == "/garbage":
            self.wfile.write(b"NOT HTTP AT ALL\r\n\r\n")
        elif p == "/manyheaders":
            self.wfile.write(b"HTTP/1.0 200 OK\r\n" + b"X-N: 1\r\n" * 300 + b"\r\n")
        elif p == "/stall":
            self.wfile.write(b"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\n0123456789")
            self.wfile.flush()
            time.sleep(30)
        elif p == "/longheader":
            self.wfile.write(b"HTTP/1.0 200 OK\r\nX-Big: " + b"a" * 100000 + b"\r\n\r\n")
        else:
            self.reply(404, b"missing")
    def do_HEAD(self):
        self.do_GET()
    def do_POST(self):
        if self.path == "/silent":
            time.sleep(30)
            return
        n = self.headers.get("Content-Length")
        body = self.rfile.read(int(n)) if n is not None else b""
        self.reply(200, ("len=%s;body=" % (n if n is not None else "none")).encode() + body)

srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), H)
srv.daemon_threads = True
srv.handle_error = lambda *args: None  # a client that went away early
print(srv.server_port, flush=True)
threading.Thread(target=srv.serve_forever, daemon=True).start()
sys.stdin.read()
)PY";

/* The server runs until its standard input closes. */
class PyServer : public PyProcess {
public:
    // The script binds port 0, so the system picks a free port, and prints the number before it
    // starts serving; no fixed port can clash with another run.
    PyServer() : PyProcess("python3", kServer) {}
    // The path must begin with a slash, as it directly follows the port. The host changes only the
    // name used: "localhost" is meant to reach the same server under another origin, which the
    // cookie test relies on.
    std::string Url(const char *path, const char *host = "127.0.0.1") const
    {
        return std::string("http://") + host + ":" + std::to_string(Port()) + path;
    }
};

PyServer &server()
{
    // Built at the first call, so no child is started until a test asks for it, and then kept
    // until the program exits.
    static PyServer s;
    return s;
}

// Reads until Read() returns 0, which is both the ordinary end of the body and the end forced by a
// read time-out. The marker text keeps a stream without input apart from an empty body.
std::string body(qmoHTTPStreamBase &s)
{
    std::string out;
    qmoICLStream *in = s.GetInputStream();
    if (!in)
        return "<no input>";
    char buf[512];
    unsigned n;
    while ((n = in->Read(buf, sizeof buf)) > 0)
        out.append(buf, n);
    return out;
}

/* Answers a challenge once with the right credentials. */
class Answering : public qmoIHTTPStream {
public:
    std::string realm, url;
    int asked = 0;
    // Gives the credentials at the first challenge and declines when retried is set, so a server
    // that rejects them cannot keep the exchange going.
    bool Authenticate(const char *u, const char *r, qmoString &user, qmoString &password, bool retried) override
    {
        // Counted before the retried check, so a repeated challenge would show up as 2 in asked.
        asked++;
        realm = r;
        url = u;
        if (retried)
            return false;
        user = "user";
        password = "secret";
        return true;
    }
};

class HttpStream : public ::testing::Test {
protected:
    // Port 0 means that the child gave no port. The skip is raised in SetUp, so the test body does
    // not run and a machine without python3 reports skips, not failures.
    void SetUp() override
    {
        if (server().Port() == 0)
            GTEST_SKIP() << "python3 http.server did not start";
    }
};

} // namespace

TEST_F(HttpStream, GetSendsTheRequestAndReadsTheBody)
{
    qmoIHTTPStream s;
    ASSERT_TRUE(s.Get(server().Url("/echo/x").c_str()));
    EXPECT_EQ(s.GetStatus(), 200);
    // The states seen in these tests: 1 after Open() while the answer is awaited, 2 once the
    // response head is in and the body can be read, 0 after Close().
    EXPECT_EQ(s.GetRequestState(), 2);
    std::string got = body(s);
    // The echo starts with the request line and a newline, so the text before the first newline is
    // exactly that line. A direct request names only the path; one through a proxy carries the
    // whole URL.
    EXPECT_EQ(got.substr(0, got.find('\n')), "GET /echo/x HTTP/1.0");
    // Python prints the parsed headers with bare newlines, so the patterns end in \n although HTTP
    // lines end in \r\n.
    EXPECT_NE(got.find("Host: 127.0.0.1:" + std::to_string(server().Port()) + "\n"), std::string::npos) << got;
    EXPECT_NE(got.find("Accept-Charset: utf-8\n"), std::string::npos) << got;
    EXPECT_NE(got.find("User-Agent: "), std::string::npos) << got;
    EXPECT_NE(got.find("Accept-Language: "), std::string::npos) << got;
    EXPECT_EQ(got.find("Authorization"), std::string::npos) << got;
    int length = 0;
    ASSERT_TRUE(s.GetResponse().GetContentLength(length));
    // The server computes the length from the echoed bytes, so equality shows that body() read
    // neither less nor more than the whole body.
    EXPECT_EQ(length, (int)got.size());
    qmoString serverName;
    EXPECT_TRUE(s.GetResponse().GetServer(serverName));
    EXPECT_TRUE(str(serverName).find("Python") != std::string::npos);

    s.Close();
    EXPECT_EQ(s.GetRequestState(), 0);
    EXPECT_EQ(s.GetConnection(), nullptr);
    // A closed stream can be used for a new request. The 404 makes Get() return false, yet the
    // error body stays readable, unlike after the 401 below, which drops the connection.
    EXPECT_FALSE(s.Get(server().Url("/nothing").c_str()));
    EXPECT_EQ(s.GetStatus(), 404);
    EXPECT_EQ(body(s), "missing");
}

TEST_F(HttpStream, OpenRefusesWhatItCannotSend)
{
    qmoIHTTPStream s;
    EXPECT_FALSE(s.Open());
    // The missing method is reported before the missing URL: with neither set the status is -4,
    // and once a method is chosen it becomes -3.
    EXPECT_EQ(s.GetStatus(), -4);
    s.SetMethodGet();
    EXPECT_FALSE(s.Open());
    EXPECT_EQ(s.GetStatus(), -3);
    EXPECT_FALSE(s.SetURL("ftp://127.0.0.1/x")); /* not the stream's scheme */
    ASSERT_TRUE(s.SetURL(server().Url("/echo").c_str()));
    ASSERT_TRUE(s.Open());
    EXPECT_EQ(s.GetRequestState(), 1);
    // A second Open() during a pending request fails with -5 but leaves that request alone: the
    // wait below still succeeds and replaces the status with 200.
    EXPECT_FALSE(s.Open());
    EXPECT_EQ(s.GetStatus(), -5);
    EXPECT_TRUE(s.WaitForResponse(qmoTimeval(INT_MAX, 0)));
    EXPECT_EQ(s.GetStatus(), 200);

    /* Nobody listening: -2. */
    qmoIHTTPStream gone;
    qmoAcceptSocket closed;
    // Listening on port 0 yields a number that was free a moment ago; after Close() nothing
    // accepts there, so the connection attempt fails.
    ASSERT_TRUE(closed.Listen(0, AF_INET, "127.0.0.1"));
    int port = closed.GetPort();
    closed.Close();
    EXPECT_FALSE(gone.Get(("http://127.0.0.1:" + std::to_string(port) + "/").c_str()));
    EXPECT_EQ(gone.GetStatus(), -2);
}

TEST_F(HttpStream, ProxyGetsTheAbsoluteUrl)
{
    qmoIHTTPStream s;
    s.SetProxy("", server().Port()); /* no host: ignored */
    s.SetProxy("127.0.0.1", 65535);  /* no such port: ignored */
    s.SetProxy("127.0.0.1", server().Port());
    // Names under .invalid do not resolve, so success shows that the connection went to the proxy.
    // Host must still name the origin and its port 81, not the proxy.
    ASSERT_TRUE(s.Get("http://origin.invalid:81/echo/p"));
    std::string got = body(s);
    EXPECT_EQ(got.substr(0, got.find('\n')), "GET http://origin.invalid:81/echo/p HTTP/1.0");
    EXPECT_NE(got.find("Host: origin.invalid:81\n"), std::string::npos) << got;
}

TEST_F(HttpStream, HeadAndPost)
{
    qmoIHTTPStream head;
    // The answer announces a Content-Length, but a HEAD response has no body. The stream must not
    // wait for one, so it is already closed when Head() returns.
    EXPECT_TRUE(head.Head(server().Url("/echo").c_str()));
    EXPECT_EQ(head.GetStatus(), 200);
    EXPECT_EQ(head.GetRequestState(), 0);
    EXPECT_EQ(head.GetConnection(), nullptr);

    qmoIHTTPStream post;
    // The length goes out with the head, before the body exists. The caller then has to write
    // exactly that many bytes: the server reads five before it answers, and fewer would leave both
    // sides waiting.
    ASSERT_TRUE(post.Post(server().Url("/form").c_str(), 5));
    qmoOStream *out = post.GetOutputStream();
    ASSERT_NE(out, nullptr);
    out->Write("hello", 5);
    out->Flush();
    EXPECT_TRUE(post.EndPost(true));
    EXPECT_EQ(body(post), "len=5;body=hello");

    /* -1 sends no length; -2 writes a binary body. */
    qmoIHTTPStream noLength;
    // Without a Content-Length the server reads no body at all and answers "len=none".
    ASSERT_TRUE(noLength.Post(server().Url("/form").c_str(), -1));
    EXPECT_TRUE(noLength.EndPost(true));
    EXPECT_EQ(body(noLength), "len=none;body=");
    qmoIHTTPStream binary;
    ASSERT_TRUE(binary.Post(server().Url("/form").c_str(), -2));
    EXPECT_EQ(binary.GetSerializer(), qmoBinarySerializer::GetInstance());
    // The request has not been ended with EndPost(), so there is no response to read yet.
    EXPECT_EQ(binary.GetInputStream(), nullptr);
}

TEST_F(HttpStream, Redirections)
{
    qmoIHTTPStream s;
    ASSERT_TRUE(s.Get(server().Url("/redirect").c_str()));
    EXPECT_EQ(s.GetStatus(), 200);
    // A redirection that was followed leaves no trace: the status is that of the final answer.
    // IsRedirected() is true when the stream stopped at a redirection and leaves the next step to
    // the caller.
    EXPECT_FALSE(s.IsRedirected());
    // The 30 characters stop after "HTTP/1.", so the minor version does not matter here.
    EXPECT_EQ(body(s).substr(0, 30), "GET /echo?via=redirect HTTP/1.");

    qmoIHTTPStream https;
    // Going from http to https is not followed. The caller gets the 302 and the target address,
    // and the connection is already released.
    EXPECT_FALSE(https.Get(server().Url("/redirect-https").c_str()));
    EXPECT_EQ(https.GetStatus(), 302);
    EXPECT_TRUE(https.IsRedirected());
    EXPECT_EQ(str(https.GetRedirectLocation()), "https://127.0.0.1:" + std::to_string(server().Port()) + "/echo");
    EXPECT_EQ(https.GetConnection(), nullptr);

    /* A server that redirects for ever is followed only so far. */
    qmoIHTTPStream loop;
    // Each answer points back to the same address, so without a limit Get() would not return. At
    // the limit the last 302 and its location are what the caller sees.
    EXPECT_FALSE(loop.Get(server().Url("/redirect-loop").c_str()));
    EXPECT_EQ(loop.GetStatus(), 302);
    EXPECT_EQ(str(loop.GetRedirectLocation()),
              "http://127.0.0.1:" + std::to_string(server().Port()) + "/redirect-loop");
}

TEST_F(HttpStream, BasicChallenges)
{
    qmoIHTTPStream plain;
    EXPECT_FALSE(plain.Get(server().Url("/auth").c_str()));
    EXPECT_EQ(plain.GetStatus(), 401);
    EXPECT_EQ(plain.GetConnection(), nullptr);

    Answering answering;
    ASSERT_TRUE(answering.Get(server().Url("/auth").c_str()));
    EXPECT_EQ(body(answering), "welcome");
    // One question was enough: the request repeated with the credentials was accepted. The
    // callback receives the full request URL and the realm without its quotes.
    EXPECT_EQ(answering.asked, 1);
    EXPECT_EQ(answering.realm, "Test Realm");
    EXPECT_EQ(answering.url, server().Url("/auth"));

    qmoIHTTPStream given;
    // Credentials set beforehand meet the challenge without an Authenticate() override. Wrong ones
    // end in a plain 401, as the next stream shows.
    given.SetCredentials("user", "secret");
    ASSERT_TRUE(given.Get(server().Url("/auth").c_str()));
    EXPECT_EQ(body(given), "welcome");

    qmoIHTTPStream wrong;
    wrong.SetCredentials("user", "wrong");
    EXPECT_FALSE(wrong.Get(server().Url("/auth").c_str()));
    EXPECT_EQ(wrong.GetStatus(), 401);

    /* Credentials stay with their origin across a redirection. */
    qmoIHTTPStream moved;
    moved.SetCredentials("user", "secret");
    // Both addresses have the same port and differ only in the host name, which is enough to make
    // them separate origins.
    ASSERT_TRUE(moved.Get(server().Url("/redirect-other-host").c_str()));
    std::string got = body(moved);
    EXPECT_NE(got.find("Host: localhost:"), std::string::npos) << got;
    EXPECT_EQ(got.find("Authorization"), std::string::npos) << got;
}

TEST_F(HttpStream, ContinuedHeaderLineAndBadHeads)
{
    qmoIHTTPStream s;
    ASSERT_TRUE(s.Get(server().Url("/continued").c_str()));
    qmoString name, value;
    // This answer is written raw, without the Server and Date lines that send_response adds, so
    // X-Long is the first of the other headers. The qualified call picks Get() of that base, and
    // names come back in lower case.
    ASSERT_TRUE(s.GetResponse().httpOtherHeaders::Get(0, name, value));
    EXPECT_EQ(str(name), "x-long");
    // Only the line break is removed when lines are joined: "first", then the blank and tab that
    // opened the next line, then "second".
    EXPECT_EQ(str(value), "first \tsecond");
    EXPECT_EQ(body(s), "ok");

    // Three ways to spoil a head: no status line, a single line of about 100000 bytes, and 300
    // header fields. They end with -2, the same status as a failed connection.
    const char *bad[] = {"/garbage", "/longheader", "/manyheaders"};
    for (const char *path : bad) {
        qmoIHTTPStream b;
        EXPECT_FALSE(b.Get(server().Url(path).c_str())) << path;
        EXPECT_EQ(b.GetStatus(), -2) << path;
        EXPECT_EQ(b.GetConnection(), nullptr);
    }
}

// Feeds the parser from a string buffer, so it needs no server and runs even where the fixture's
// tests are skipped.
TEST(HttpHead, AFirstHeaderLineStartingWithABlankIsRefused)
{
    struct {
        const char *head;
        bool ok;
    } cases[] = {
        {"HTTP/1.0 200 OK\r\nX-A: 1\r\n 2\r\n\r\n", true}, /* a continuation of the line before */
        {"HTTP/1.0 200 OK\r\n X-A: 1\r\n\r\n", false},     /* nothing before it to continue */
        {"HTTP/1.0 200 OK\r\n\tX-A: 1\r\nX-B: 2\r\n\r\n", false},
    };
    for (const auto &c : cases) {
        std::stringbuf in(c.head);
        httpResponse response;
        EXPECT_EQ(qmoHTTPReadHead(&in, response), c.ok) << c.head;
        qmoString name, value;
        if (c.ok && response.httpOtherHeaders::Get(0, name, value)) {
            EXPECT_EQ(str(name), "x-a");
        }
    }
}

TEST_F(HttpStream, SilentPeersEndAtTheReadTimeOut)
{
    int connect = 0, read = 0;
    // Read before anything is changed, so this also fails if an earlier test left its own values
    // behind.
    qmoHTTPGetTimeouts(connect, read);
    EXPECT_EQ(connect, (int)QMO_HTTP_CONNECT_TIMEOUT_DEFAULT);
    EXPECT_EQ(read, (int)QMO_HTTP_READ_TIMEOUT_DEFAULT);
    // A zero stands for the default, as the last check of this test shows for the read value; only
    // the read time-out is shortened here. The server stays silent for 30 seconds in both cases.
    qmoHTTPSetTimeouts(0, 1);
    /* no response head at all */
    qmoIHTTPStream post;
    ASSERT_TRUE(post.Post(server().Url("/silent").c_str(), 2));
    post.GetOutputStream()->Write("hi", 2);
    post.GetOutputStream()->Flush();
    EXPECT_FALSE(post.EndPost(true));
    /* a head, then a body that stops short of its length */
    qmoIHTTPStream get;
    // The head arrives complete, so Get() succeeds. Only 10 of the announced 100 bytes follow, and
    // the time-out then looks to body() like a normal end; a caller who cares must compare with
    // the Content-Length.
    EXPECT_TRUE(get.Get(server().Url("/stall").c_str()));
    EXPECT_EQ(body(get), "0123456789");
    // The time-outs are not tied to a stream, so later tests would inherit the short one without
    // this.
    qmoHTTPSetTimeouts(0, 0);
    qmoHTTPGetTimeouts(connect, read);
    EXPECT_EQ(read, (int)QMO_HTTP_READ_TIMEOUT_DEFAULT);
}

TEST_F(HttpStream, CookiesGoBackOnlyWhereTheyBelong)
{
    qmoIHTTPStream set;
    ASSERT_TRUE(set.Get(server().Url("/setcookie").c_str()));
    EXPECT_EQ(body(set), "set");

    // A different stream object sends the cookie, so cookies are kept outside the stream that
    // received them.
    qmoIHTTPStream again;
    ASSERT_TRUE(again.Get(server().Url("/echo").c_str()));
    std::string got = body(again);
    // The match runs to the end of the line, so it also shows that deep is absent: its path
    // /echo/deep does not cover /echo.
    EXPECT_NE(got.find("Cookie: sid=abc;$Path=/;\n"), std::string::npos) << got;

    qmoIHTTPStream deep;
    ASSERT_TRUE(deep.Get(server().Url("/echo/deep/x").c_str()));
    got = body(deep);
    // /echo/deep/x lies under both / and /echo/deep, so both cookies go out in one header, each
    // followed by its path.
    EXPECT_NE(got.find("Cookie: sid=abc;$Path=/;deep=1;$Path=/echo/deep;\n"), std::string::npos) << got;
    EXPECT_EQ(got.find("safe="), std::string::npos) << got; /* secure: never over plain HTTP */

    /* Another host name of the same server gets nothing. */
    qmoIHTTPStream other;
    // Cookies are bound to the host name as written in the URL, not to the address it resolves to.
    ASSERT_TRUE(other.Get(server().Url("/echo", "localhost").c_str()));
    got = body(other);
    EXPECT_EQ(got.find("Cookie"), std::string::npos) << got;
}

TEST_F(HttpStream, CInterface)
{
    qmoIHTTPStream *s = qmo_httpstream_open_get(server().Url("/echo").c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->GetStatus(), 200);
    qmo_httpstream_close(s);
    EXPECT_EQ(qmo_httpstream_open_get("http://"), nullptr);

    // Returns with the request under way; qmo_httpstream_wait() then collects the answer and gives
    // 0 for a 200.
    qmoIHTTPStream *a = qmo_httpstream_open(server().Url("/echo").c_str());
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(qmo_httpstream_wait(a, -1), 0);
    qmo_httpstream_close(a);

    qmoIHTTPStream *b = qmo_httpstream_open(server().Url("/nothing").c_str());
    qmoIHTTPStream *c = qmo_httpstream_open(server().Url("/echo").c_str());
    ASSERT_TRUE(b && c);
    // A null list makes the call create one; adding to an existing list returns the same pointer.
    qmo_httpstream_list *list = qmo_httpstream_list_add(nullptr, b);
    ASSERT_EQ(qmo_httpstream_list_add(list, c), list);
    int results = 0;
    for (int i = 0; i < 2; i++) {
        qmoIHTTPStream *done = nullptr;
        // Each wait hands back one finished stream and takes it off the list, so two calls empty
        // it. Either may finish first, so the expected code depends on which came back: -2 for the
        // 404, 0 for the 200.
        int rc = qmo_httpstream_list_wait(list, done, -1);
        ASSERT_NE(done, nullptr);
        EXPECT_EQ(rc, done == b ? -2 : 0);
        results++;
    }
    EXPECT_EQ(results, 2);
    EXPECT_TRUE(list->empty());
    // Freeing the list does not close streams; those taken off it still belong to the caller and
    // are closed one by one.
    qmo_httpstream_list_free(list);
    qmo_httpstream_close(b);
    qmo_httpstream_close(c);

    qmoSocketStream conn;
    EXPECT_TRUE(qmo_socketstream_connect(&conn, "127.0.0.1", server().Port()));
    EXPECT_EQ(conn.GetSerializer(), qmoAsciiSerializer::GetInstance());
}
