// The small servers and their control requests on outside bytes, all on
// loopback; the first byte chooses:
//   0  the diagnostic server: each byte opens a connection whose first byte
//      is the command; the answers are the protocol's bytes exactly
//   1  the multi-session server: the first byte of the connection is the
//      request; an 'R' session reads word lists from the rest
//   2  the server side of HTTP: the bytes are a request for files under a
//      root that holds a link out of it; an answer is a status line, a
//      mapped file lies under the root
//   3  the control clients against a peer that answers with the bytes:
//      each result is what the answer's bytes say
//   4  word lists read from a socket stream (XDR or ASCII)
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "basictk/baselib/srcnet/qmonetserver.h"
#include "basictk/baselib/srcnet/qmosockstream.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "fuzz/fuzz_loopback.h"
#include "fuzz/fuzz_scratch.h"

namespace {

std::string s_root, s_realRoot;

/* Every list of the stream: a list holds at most what the bytes can say. */
void readLists(qmoSocketStream &s, size_t size, bool xdr)
{
    for (int lists = 0; lists < 64 && !!s; lists++) {
        qmoWordList list;
        s >> list;
        size_t letters = 0;
        for (int i = 0; i < list.count; i++)
            letters += strlen(list.words[i]);
        if ((size_t)list.count * (xdr ? 4 : 1) > size || letters > size)
            abort();
    }
}

class ListSession : public qmoMTSession {
public:
    ListSession(qmoSocketStream *stream, size_t size) : m_stream(stream), m_size(size) {}
    ~ListSession() override { delete m_stream; }
    void Run() override
    {
        m_stream->SetTimeout(2, 0);
        readLists(*m_stream, m_size, true);
        m_stream->Close();
        m_done = true;
    }

private:
    qmoSocketStream *m_stream;
    size_t m_size;
};

/* A session for every 'R' except when the byte after it is odd. */
class ListServer : public qmoMultiSessionServer {
public:
    std::string bytes;
    qmoMTSession *CreateSession(qmoSocketStream *stream) override
    {
        if (bytes.size() > 1 && (bytes[1] & 1))
            return nullptr;
        return new ListSession(stream, bytes.size());
    }
};

void diagnostic(const std::string &bytes)
{
    qmoNetServer server;
    if (!server.Start(0))
        return;
    const std::string version = server.GetVersion();
    for (size_t i = 0; i < bytes.size() && i < 8; i++) {
        int fd = fuzz_connect_loopback(server.GetPort());
        if (fd < 0)
            break;
        fuzz_send_all(fd, &bytes[i], 1);
        shutdown(fd, SHUT_WR);
        bool goOn = server.ServeOne();
        std::string answer = fuzz_read_until_quiet(fd, 2000);
        close(fd);
        unsigned char command = (unsigned char)bytes[i];
        std::string expected;
        if (command >= 1 && command <= 3)
            expected = "\1";
        if (command == 2)
            expected += (char)version.size() + version;
        if (answer != expected || goOn != (command != 3))
            abort();
        if (!goOn)
            break;
    }
    server.Stop();
}

void sessions(const std::string &bytes)
{
    ListServer server;
    server.bytes = bytes;
    if (!server.Start(0))
        return;
    int fd = fuzz_connect_loopback(server.GetPort());
    if (fd >= 0) {
        fuzz_send_all(fd, bytes.data(), bytes.size());
        shutdown(fd, SHUT_WR);
        bool goOn = server.ServeOne();
        if (goOn != (bytes.empty() || bytes[0] != 'S'))
            abort();
        fuzz_read_until_quiet(fd, 2000);
        close(fd);
    }
    server.Shutdown();
}

/* The HTTP request in one connection; the server side reads it. */
void http(const std::string &bytes)
{
    qmoAcceptSocket listener;
    if (!listener.Listen(0, 0, ""))
        return;
    int client = fuzz_connect_loopback(listener.GetPort());
    if (client < 0)
        return;
    auto *socket = new qmoStreamSocket;
    if (!fuzz_wait_fd((int)listener.GetHandle(), POLLIN, 2000) || !listener.Accept(*socket)) {
        delete socket;
        close(client);
        return;
    }
    fuzz_send_all(client, bytes.data(), bytes.size());
    shutdown(client, SHUT_WR);
    qmoHTTPStream stream(socket);
    stream.SetTimeout(2, 0);
    stream.SetDocumentRoot(s_root.c_str());
    if (stream.ReadRequest()) {
        httpRequest &request = stream.GetRequest();
        qmoString path;
        const char *uri = request.uri.c_str() ? request.uri.c_str() : "";
        if (stream.MapURI(uri, path)) {
            std::string p = path.c_str();
            if (p.compare(0, s_realRoot.size(), s_realRoot) != 0 ||
                (p.size() > s_realRoot.size() && p[s_realRoot.size()] != '/'))
                abort(); /* a mapped file outside the root */
        }
        stream.HandleRequest();
    }
    stream.Close();
    std::string answer = fuzz_read_until_quiet(client, 2000);
    close(client);
    if (answer.compare(0, 9, "HTTP/1.0 ") != 0 && answer.compare(0, 9, "HTTP/1.1 ") != 0)
        abort();
}

void clients(const std::string &bytes)
{
    if (bytes.empty())
        return;
    int which = (unsigned char)bytes[0] % 5;
    std::string answer = bytes.substr(1);
    FuzzAnsweringPeer peer(answer);
    if (peer.Port() < 0)
        return;
    qmoNetAddress address(peer.Port(), "127.0.0.1");
    bool acked = !answer.empty() && answer[0] == 1;
    switch (which) {
    case 0:
        if (qmoNetServerPing(address) != acked)
            abort();
        break;
    case 1: {
        qmoString version = qmoNetServerGetVersion(address);
        std::string expected;
        size_t length = answer.size() > 1 ? (unsigned char)answer[1] : 0;
        if (acked && answer.size() >= 2 + length)
            expected = answer.substr(2, length).c_str();
        if (std::string(version.c_str() ? version.c_str() : "") != expected)
            abort();
        break;
    }
    case 2:
        if (qmoNetServerStop(address) != acked)
            abort();
        break;
    case 3: {
        qmoSocketStream stream;
        bool ok = qmoNetSocketStreamHandshake(stream, address, 2, 0);
        if (ok != acked)
            abort();
        break;
    }
    default: {
        qmoSocketStream stream;
        if (qmoMultiSessionOpen(&stream, address, qmoTimeval(2, 0))) {
            stream.SetTimeout(2, 0);
            readLists(stream, answer.size(), true);
        }
        break;
    }
    }
    peer.Join();
}

void lists(const std::string &bytes)
{
    if (bytes.empty())
        return;
    bool xdr = (bytes[0] & 1) != 0;
    qmoAcceptSocket listener;
    if (!listener.Listen(0, 0, ""))
        return;
    auto *c = new qmoStreamSocket;
    auto *s = new qmoStreamSocket;
    if (!c->ConnectTo("", listener.GetPort(), 0, 2, 0) || !listener.Accept(*s)) {
        delete c;
        delete s;
        return;
    }
    qmoIOSerializer *ser =
        xdr ? (qmoIOSerializer *)qmoXDRSerializer::GetInstance() : (qmoIOSerializer *)qmoAsciiSerializer::GetInstance();
    qmoSocketStream client(c, ser), server(s, ser);
    std::string rest = bytes.substr(1);
    if (!fuzz_send_all((int)c->GetHandle(), rest.data(), rest.size()))
        return;
    shutdown((int)c->GetHandle(), SHUT_WR);
    server.SetTimeout(2, 0);
    readLists(server, rest.size(), xdr);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qmoRunLoadSequence();
    thrEnableThreading(); /* sessions are threads */
    std::string top = fuzz_scratch_path("fuzz_netserver");
    s_root = top + "/www";
    mkdir(top.c_str(), 0700);
    mkdir(s_root.c_str(), 0700);
    mkdir((s_root + "/sub").c_str(), 0700);
    FILE *f = fopen((s_root + "/page.html").c_str(), "w");
    if (f) {
        fputs("0123456789", f);
        fclose(f);
    }
    f = fopen((top + "/secret.txt").c_str(), "w");
    if (f)
        fclose(f);
    symlink("../secret.txt", (s_root + "/out.txt").c_str());
    symlink("..", (s_root + "/up").c_str());
    char *real = realpath(s_root.c_str(), nullptr);
    if (!real)
        abort();
    s_realRoot = real;
    free(real);
    /* The HTTP server reports each request on standard output. */
    if (!freopen("/dev/null", "w", stdout))
        abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1 || size > 65536)
        return 0;
    std::string bytes((const char *)data + 1, size - 1);
    switch (data[0] % 5) {
    case 0: diagnostic(bytes); break;
    case 1: sessions(bytes); break;
    case 2: http(bytes); break;
    case 3: clients(bytes); break;
    default: lists(bytes); break;
    }
    return 0;
}
