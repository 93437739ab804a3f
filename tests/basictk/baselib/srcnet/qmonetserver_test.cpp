/*
** The small servers: the diagnostic protocol's bytes and the toolkit's own
** control clients against it, requests on threads of their own (stop
** asked by a request, Stop waiting for cancelled requests), the session
** server's 'R', 'S' and other first bytes, and the HTTP file server read by
** Python's http.client and curl, with paths that try to leave the root.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "basictk/baselib/srcnet/qmonetserver.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "tests/basictk/baselib/srcnet/qmonet_testutil.h"
#include "tests/support/vyrtestchild.h"

namespace {

/* A client that sends bytes at once and later reads all until the close. */
struct Client {
    qmoStreamSocket socket;
    // The kernel completes the connection while it waits in the listener's queue, so a test can
    // build a Client first and call ServeOne afterwards on the same thread. The checks are EXPECT
    // because ASSERT returns from its function, which a constructor does not allow.
    Client(int port, const std::string &bytes)
    {
        EXPECT_TRUE(socket.ConnectTo("127.0.0.1", port, AF_INET, 5, 0));
        if (!bytes.empty()) {
            EXPECT_EQ(socket.Send(bytes.data(), (int)bytes.size()), (int)bytes.size());
        }
    }
    // Ends when Recv gives 0 or an error, or when Select finds nothing for 5 seconds. A connection
    // left open therefore costs a delay, not a hang, and the result alone does not tell the two
    // endings apart.
    std::string ReadAll()
    {
        std::string got;
        char buf[256];
        int n;
        while (socket.Select(5, 0, QMO_SOCK_READ) == 1 && (n = socket.Recv(buf, sizeof buf)) > 0)
            got.append(buf, n);
        return got;
    }
};

} // namespace

TEST(NetServer, AnswersTheProtocolBytes)
{
    qmoNetServer server;
    ASSERT_TRUE(server.Start(0));
    ASSERT_GT(server.GetPort(), 0);
    // The strings to send carry an explicit length so that the zero byte counts as one byte; built
    // from "\0" alone it would be empty. In the version reply \1 comes first, then \x19 = 25, the
    // length of "qmoNetServer Version 0.99", then the text.
    struct Case {
        std::string send, expect;
    } cases[] = {
        {std::string("\2", 1), std::string("\1\x19qmoNetServer Version 0.99")},
        {std::string("\1", 1), std::string("\1")},
        {std::string("\0", 1), ""},
        {std::string("\7", 1), ""},
        {"", ""}, /* closes without a byte */
    };
    for (const Case &c : cases) {
        Client client(server.GetPort(), c.send);
        if (c.send.empty())
            client.socket.Close();
        // ServeOne stays true for a served, an unknown and an absent command alike. For the empty
        // case send[0] is the string's terminator, so a failure prints 0 there too.
        EXPECT_TRUE(server.ServeOne()) << (int)c.send[0];
        if (!c.send.empty()) {
            EXPECT_EQ(client.ReadAll(), c.expect) << (int)c.send[0];
        }
    }
    Client stop(server.GetPort(), std::string("\3", 1));
    EXPECT_FALSE(server.ServeOne()) << "byte 3 stops the server";
    EXPECT_EQ(stop.ReadAll(), "\1");
    server.Stop();
    EXPECT_FALSE(server.IsRunning());
}

TEST(NetServer, TheToolkitClientsAgreeWithIt)
{
    qmoNetServer server;
    ASSERT_TRUE(server.Start(0));
    // The toolkit clients wait for their answers, so the server needs a thread of its own. No
    // ASSERT may stand between here and the join: an early return would destroy a joinable
    // std::thread, which ends the process.
    std::thread runner([&] { server.Run(); });
    qmoNetAddress address(server.GetPort(), "");
    EXPECT_TRUE(qmoNetServerPing(address));
    EXPECT_STREQ(qmoNetServerGetVersion(address).c_str(), "qmoNetServer Version 0.99");
    EXPECT_TRUE(qmoNetServerStop(address));
    runner.join(); /* Run ended with the stop */
}

namespace {

/* Every connection goes to a request thread: 'e' echoes the next byte, 'q'
** asks the server to stop, 'w' waits until the request is cancelled. */
class AsyncServer : public qmoNetBaseServer {
public:
    // Raised on the request threads and read by the test thread, hence atomic.
    std::atomic<int> cancelled{0};
    // Leaves the first byte unread in the socket; HandleAsyncRequest receives it itself.
    int OnUnhandled(qmoSocketStream *, bool) override { return 3; }
    // Runs on the request's thread. Returning 1 just ends the request, 2 also stops the server.
    int HandleAsyncRequest(qmoSocketStream *stream, qmoEvent *cancel) override
    {
        char c = 0;
        qmoStreamSocket *s = stream->GetSocket();
        if (s->Recv(&c, 1) != 1)
            return 1;
        if (c == 'q')
            return 2;
        if (c == 'w') {
            // Waits in slices of 20 ms and has no other way out than the cancel event, so a 'w'
            // request lasts until the server cancels it.
            while (!cancel->Wait(qmoTimeval(0, 20000))) {
            }
            cancelled++;
            return 1;
        }
        // c is compared before Recv overwrites it: for "ex" it holds 'e', then 'x', and 'x' is
        // sent back.
        if (c == 'e' && s->Recv(&c, 1) == 1)
            s->Send(&c, 1);
        return 1;
    }
};

} // namespace

TEST(NetServer, RequestsOnTheirOwnThreads)
{
    AsyncServer server;
    ASSERT_TRUE(server.Start(0));
    std::thread runner([&] { server.Run(); });
    for (char c : {'x', 'y'}) {
        Client echo(server.GetPort(), std::string("e") + c);
        EXPECT_EQ(echo.ReadAll(), std::string(1, c)) << "the stream closes when the request ends";
    }
    Client quit(server.GetPort(), "q");
    runner.join(); /* the exit code 2 stopped the server at the next reaping */
    EXPECT_EQ(quit.ReadAll(), "");
    EXPECT_EQ(server.GetRequestCount(), 0u);

    /* Stop returns only when every cancelled request has ended. */
    AsyncServer waiting;
    ASSERT_TRUE(waiting.Start(0));
    Client w1(waiting.GetPort(), "w"), w2(waiting.GetPort(), "w");
    // No Run thread here: ServeOne is called directly and returns while its request is still
    // waiting. Neither 'w' request can end before Stop, so the count of 2 below does not depend on
    // timing.
    EXPECT_TRUE(waiting.ServeOne());
    EXPECT_TRUE(waiting.ServeOne());
    EXPECT_EQ(waiting.GetRequestCount(), 2u);
    // The request threads still use the server's cancelled member, so a Stop that returned early
    // could leave the count below 2 and threads working on a destroyed object.
    waiting.Stop();
    EXPECT_EQ(waiting.cancelled.load(), 2);
    EXPECT_EQ(waiting.GetRequestCount(), 0u);
}

namespace {

// Owns its stream and deletes it in the destructor. Run closes the stream first, which ends the
// client's ReadAll, and sets m_done last, when it no longer needs the stream.
class GreetingSession : public qmoMTSession {
public:
    explicit GreetingSession(qmoSocketStream *stream) : m_stream(stream) {}
    ~GreetingSession() override { delete m_stream; }
    void Run() override
    {
        m_stream->GetSocket()->Send("hello", 5);
        m_stream->Close();
        m_done = true;
    }

private:
    qmoSocketStream *m_stream;
};

class GreetingServer : public qmoMultiSessionServer {
public:
    qmoMTSession *CreateSession(qmoSocketStream *stream) override { return new GreetingSession(stream); }
};

} // namespace

namespace {

/* A server whose sessions cannot be made. */
class NoSessionServer : public qmoMultiSessionServer {
public:
    // Does not touch the stream, so closing the connection is left to the server.
    qmoMTSession *CreateSession(qmoSocketStream *) override { return nullptr; }
};

} // namespace

TEST(NetServer, AnRNoSessionTakesIsClosedByTheServer)
{
    NoSessionServer server;
    ASSERT_TRUE(server.Start(0));
    Client r(server.GetPort(), "R");
    EXPECT_TRUE(server.ServeOne());
    EXPECT_EQ(server.GetSessionCount(), 0u);
    char c = 0;
    // Select bounds the wait to 5 seconds; Recv alone could block for good on an open connection.
    // Readable followed by 0 bytes means the peer has closed.
    ASSERT_EQ(r.socket.Select(5, 0, QMO_SOCK_READ), 1) << "the connection is not left open";
    EXPECT_EQ(r.socket.Recv(&c, 1), 0);
    server.Shutdown();
}

/* Sessions are thread-library threads: the switch goes on in a process of
** its own. */
TEST(NetServer, SessionsRunInAChildProcess) { testExpectChildrenPass("NetSessionChild", ""); }

TEST(NetSessionChild, SessionsStartOnRAndTheServerStopsOnS)
{
    thrEnableThreading();
    GreetingServer server;
    ASSERT_TRUE(server.Start(0));
    Client r(server.GetPort(), "R");
    EXPECT_TRUE(server.ServeOne());
    EXPECT_EQ(r.ReadAll(), "hello");
    Client other(server.GetPort(), "X");
    EXPECT_TRUE(server.ServeOne());
    EXPECT_EQ(other.ReadAll(), "") << "any other first byte is disconnected";
    qmoSocketStream opened;
    qmoNetAddress address(server.GetPort(), "");
    // Returns before ServeOne has run on this same thread, so opening does not wait for an answer
    // from the server.
    ASSERT_TRUE(qmoMultiSessionOpen(&opened, address, qmoTimeval(5, 0)));
    EXPECT_TRUE(server.ServeOne());
    char buf[8] = "";
    ASSERT_EQ(opened.GetSocket()->Recv(buf, 5), 5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    Client s(server.GetPort(), "S");
    EXPECT_FALSE(server.ServeOne()) << "'S' stops the server";
    server.Shutdown();
    EXPECT_EQ(server.GetSessionCount(), 0u);
}

/* ---- the HTTP file server ----------------------------------------------------- */

namespace {

class FileServer : public qmoNetBaseServer {
public:
    std::string root;
    std::atomic<bool> done{false};
    // The HTTP stream takes over the detached socket. One request is served per connection, then
    // it is closed, and 1 keeps the server running.
    int HandleRequest(qmoSocketStream *stream) override
    {
        qmoHTTPStream http(stream->DetachSocket());
        http.SetDocumentRoot(root.c_str());
        if (http.ReadRequest())
            http.HandleRequest();
        http.Close();
        return 1;
    }
    // Every connection is treated as HTTP, so the test ends Run through this flag, seen at the
    // next idle call, and not through a protocol byte.
    int OnIdle() override { return done ? 2 : 1; }
};

// http.client sends the path as given, without resolving "..", so the server sees each form
// unchanged. It refuses control characters, so the last request goes over a plain socket. The raw
// literal leaves the backslash escapes for Python to decode.
const char *kHttpClient = R"PY(
import http.client, sys
port = int(sys.argv[1])
def ask(method, path):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    c.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
    c.endheaders()
    r = c.getresponse()
    print(method, path, r.status, r.reason, r.getheader("Content-Length"), r.getheader("Content-Type"), r.version)
    c.close()
for m, p in [("GET", "/page.html"), ("GET", "/sub/../page.html"), ("GET", "/missing.html"), ("POST", "/page.html"),
             ("GET", "/../secret.txt"), ("GET", "/%2e%2e/secret.txt"), ("GET", "/sub/%2E%2E/%2e%2e/secret.txt"),
             ("GET", "//etc/passwd"), ("GET", "http://127.0.0.1/../secret.txt"), ("GET", "/..%5csecret.txt"),
             ("GET", "http://127.0.0.1/page.html"), ("GET", "/sub/"), ("GET", "relative.html"),
             ("GET", "/out.txt"), ("GET", "/up/secret.txt"), ("GET", "/in.html"), ("GET", "/page.html%00.txt")]:
    ask(m, p)
import socket
s = socket.create_connection(("127.0.0.1", port), timeout=10)
s.sendall(b"GET /\x1b[2J\x07x HTTP/1.0\r\n\r\n")
print("raw", s.recv(64).split(b"\r\n")[0].decode())
s.close()
)PY";

} // namespace

TEST(NetServer, HttpFilesStayUnderTheRoot)
{
    // The process id keeps test runs side by side out of each other's folder.
    std::string top = testing::TempDir() + "netserver_http" + std::to_string(getpid());
    std::string root = top + "/www";
    ASSERT_EQ(system(("rm -rf " + top + " && mkdir -p " + root + "/sub").c_str()), 0);
    std::ofstream(root + "/page.html") << "0123456789";
    std::ofstream(top + "/secret.txt") << "secret";
    /* links under the root: out of it (a file and a folder), and within it */
    ASSERT_EQ(symlink("../secret.txt", (root + "/out.txt").c_str()), 0);
    // "up" resolves to the folder above www, so /up/secret.txt reaches the secret without any dots
    // in the request.
    ASSERT_EQ(symlink("..", (root + "/up").c_str()), 0);
    ASSERT_EQ(symlink("page.html", (root + "/in.html").c_str()), 0);

    FileServer server;
    server.root = root;
    ASSERT_TRUE(server.Start(0));
    std::thread runner([&] { server.Run(); });
    // Collects what the server prints in this process; the script's output comes back from
    // runPython. It is read only after the join, when the server can print no more.
    testing::internal::CaptureStdout();
    std::string out = runPython(pythonWith("http.client"), kHttpClient, {std::to_string(server.GetPort())});
    std::string curl;
    if (system("curl --version >/dev/null 2>&1") == 0) {
        std::string cmd = "curl -s -o /dev/null -w '%{http_code}' --max-time 10 http://127.0.0.1:" +
                          std::to_string(server.GetPort()) + "/missing.html";
        FILE *p = popen(cmd.c_str(), "r");
        char buf[64] = "";
        if (p && fgets(buf, sizeof buf, p))
            curl = buf;
        if (p)
            pclose(p);
    }
    server.done = true;
    runner.join();
    const std::string printed = testing::internal::GetCapturedStdout();

    // Columns are method, path, status, reason, length, type and version, with None for an absent
    // header and 11 for HTTP/1.1. /sub/../page.html is refused although it would resolve inside
    // the root. The text stops after the folder's "200 OK", leaving its headers unchecked.
    std::string expected = "GET /page.html 200 OK 10 text/html 11\n"
                           "GET /sub/../page.html 404 Object Not Found None None 11\n"
                           "GET /missing.html 404 Object Not Found None None 11\n"
                           "POST /page.html 400 Bad Request None None 11\n"
                           "GET /../secret.txt 404 Object Not Found None None 11\n"
                           "GET /%2e%2e/secret.txt 404 Object Not Found None None 11\n"
                           "GET /sub/%2E%2E/%2e%2e/secret.txt 404 Object Not Found None None 11\n"
                           "GET //etc/passwd 404 Object Not Found None None 11\n"
                           "GET http://127.0.0.1/../secret.txt 404 Object Not Found None None 11\n"
                           "GET /..%5csecret.txt 404 Object Not Found None None 11\n"
                           "GET http://127.0.0.1/page.html 200 OK 10 text/html 11\n"
                           "GET /sub/ 200 OK";
    EXPECT_EQ(out.substr(0, expected.size()), expected) << out;
    EXPECT_NE(out.find("GET relative.html 404"), std::string::npos) << out;
    // Two links that lead out of the root, and an encoded zero byte, which must not cut the name
    // short to page.html.
    for (const char *refused : {"GET /out.txt 404", "GET /up/secret.txt 404", "GET /page.html%00.txt 404"})
        EXPECT_NE(out.find(refused), std::string::npos) << refused << "\n" << out;
    EXPECT_NE(out.find("GET /in.html 200 OK 10"), std::string::npos) << out;
    EXPECT_NE(out.find("raw HTTP/1.1 404"), std::string::npos) << out;
    /* the request line is printed escaped: no terminal control reaches the output */
    EXPECT_EQ(printed.find('\x1b'), std::string::npos);
    // ESC becomes %1b, '[' %5b and BEL %07, while "2J" and 'x' stay as they are.
    EXPECT_NE(printed.find("/%1b%5b2J%07x"), std::string::npos) << printed;
    // Empty when curl is not installed or gave no output; the check is then skipped.
    if (!curl.empty()) {
        EXPECT_EQ(curl, "404");
    }
    EXPECT_EQ(system(("rm -rf " + top).c_str()), 0);
}
