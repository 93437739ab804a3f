/*
** Browser-backed streams against a test double of the host's transfer
** service installed in the callback table: the URL and headers handed
** over, a body read in pieces, a redirection to https followed, a POST body
** passed as a file, a full disk reported as 413, other methods refused.
*/
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "basictk/baselib/srcnet/qmobrowserstream.h"
#include "tests/basictk/baselib/srcnet/qmonet_testutil.h"

namespace {

// One scripted exchange, used in both directions: the test fills in head and pieces beforehand,
// and the fake service records the URL, headers, body and closing for the test to check
// afterwards.
struct Transfer {
    std::string url, headers, bodyFile, bodySent;
    std::string head;                /* response header text */
    std::vector<std::string> pieces; /* read results; "" is "not ready yet" */
    // Index of the piece being read; it moves on only when that piece is used up.
    size_t at = 0;
    bool closed = false;
};

/* The fake service: each open takes the next scripted transfer. */
struct Service {
    std::vector<Transfer> script;
    std::vector<Transfer> done;
    // Index of the next transfer to hand out, and so also the number of successful opens. After an
    // open it equals the new handle, which makes handles start at 1 and belong to script[handle -
    // 1].
    int next = 0;
    int freed = 0;
} g_service;

std::string narrow(const char16_t *s) { return s ? str(qmoString(s)) : "<null>"; }

int open(const char16_t *url, const char16_t *headers, intptr_t *handle)
{
    // An open beyond the script fails and leaves the handle untouched, so an unexpected extra
    // request shows up as an error.
    if (g_service.next >= (int)g_service.script.size())
        return 1;
    Transfer &t = g_service.script[g_service.next++];
    t.url = narrow(url);
    t.headers = narrow(headers);
    *handle = g_service.next;
    return 0;
}

int openPost(const char16_t *url, const char16_t *headers, const char16_t *file, intptr_t *handle)
{
    // Shares the script and the numbering with open, so a POST takes its turn among the other
    // transfers.
    int r = open(url, headers, handle);
    if (r == 0) {
        Transfer &t = g_service.script[*handle - 1];
        t.bodyFile = narrow(file);
        // The body is copied while the request is being opened, because the stream deletes the
        // file when it closes.
        std::ifstream in(t.bodyFile, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        t.bodySent = ss.str();
    }
    return r;
}

int closeTransfer(intptr_t handle)
{
    g_service.script[handle - 1].closed = true;
    return 0;
}

// Follows the three results of the read callback: a positive byte count, 0 for nothing ready yet,
// and -1 once the pieces are used up.
int readTransfer(intptr_t handle, void *buffer, int size)
{
    Transfer &t = g_service.script[handle - 1];
    if (t.at >= t.pieces.size())
        return -1;
    std::string &p = t.pieces[t.at];
    // Only a piece scripted as empty gets here, since a piece that has been read to its end is
    // stepped over below. It gives exactly one 0, and the next read goes on with the following
    // piece.
    if (p.empty()) {
        t.at++;
        return 0;
    }
    // A piece larger than the buffer is spread over several reads: "hello" with a size of 3 gives
    // "hel", then "lo".
    int n = std::min(size, (int)p.size());
    memcpy(buffer, p.data(), n);
    p.erase(0, n);
    if (p.empty())
        t.at++;
    return n;
}

// Holds the latest header text only. The next response replaces it, so a caller has to be done
// with one text before asking for another.
std::u16string g_text;
char16_t *g_textSlot = nullptr;

int response(intptr_t handle, char16_t **text)
{
    Transfer &t = g_service.script[handle - 1];
    qmoWString w(t.head.c_str());
    g_text.assign(w.c_str());
    // Taken after the assignment, which may move the string's storage.
    g_textSlot = g_text.data();
    *text = g_textSlot;
    return 1;
}

void freeText(char16_t **text)
{
    // Counts only the pointer that response handed out last, so freeing some other text would
    // leave the count short.
    if (*text == g_textSlot)
        g_service.freed++;
    *text = nullptr;
}

class BrowserStream : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The service is a global, so the script and counters of the previous test have to be
        // dropped first.
        g_service = Service();
        qmoHTTPBrowserSetOpenGet(open);
        qmoHTTPBrowserSetOpenHead(open);
        qmoHTTPBrowserSetOpenPost(openPost);
        qmoHTTPBrowserSetClose(closeTransfer);
        qmoHTTPBrowserSetRead(readTransfer);
        qmoHTTPBrowserSetResponse(response);
        qmoHTTPBrowserSetFreeText(freeText);
    }
    void TearDown() override
    {
        qmoHTTPBrowserSetOpenGet(nullptr);
        qmoHTTPBrowserSetOpenHead(nullptr);
        qmoHTTPBrowserSetOpenPost(nullptr);
        qmoHTTPBrowserSetClose(nullptr);
        qmoHTTPBrowserSetRead(nullptr);
        qmoHTTPBrowserSetResponse(nullptr);
        qmoHTTPBrowserSetFreeText(nullptr);
        // Streams are locals of the test bodies and are gone by now, so none of them still uses
        // the transport.
        transport->Release();
    }
    qmoHTTPBrowserStreamBase *transport = new qmoHTTPBrowserStreamBaseImp;
};

// The body serves only for the Content-Length; what is read comes from the pieces. Together they
// must have the same length, as with "hello", "" and " world": 5 + 0 + 6 = 11.
Transfer ok(const std::string &body, std::vector<std::string> pieces)
{
    Transfer t;
    t.head =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nContent-Type: text/plain\r\n\r\n";
    t.pieces = std::move(pieces);
    return t;
}

} // namespace

TEST_F(BrowserStream, GetFollowsARedirectionToHttps)
{
    Transfer moved;
    moved.head = "HTTP/1.1 302 Found\r\nLocation: https://secure.example/final?x=1\r\n\r\n";
    // The first transfer has no pieces, so the body can only come from the second. The empty piece
    // in the middle makes the stream carry on after a read that had nothing ready.
    g_service.script = {moved, ok("hello world", {"hello", "", " world"})};
    qmoHTTPBrowserStream s(transport);
    s.GetRequest().Add("X-Trace", "1");
    ASSERT_TRUE(s.Get("http://www.example:8080/start"));
    EXPECT_EQ(s.GetStatus(), 200);
    EXPECT_EQ(httpBody(s), "hello world");
    ASSERT_EQ(g_service.next, 2);
    EXPECT_EQ(g_service.script[0].url, "http://www.example:8080/start");
    EXPECT_EQ(g_service.script[1].url, "https://secure.example/final?x=1");
    // Checked before s.Close(), so the first transfer must have been closed while the redirection
    // was followed.
    EXPECT_TRUE(g_service.script[0].closed);
    EXPECT_EQ(g_service.script[0].headers, "X-Trace: 1\r\n") << "the other headers, no request line";
    s.Close();
    EXPECT_TRUE(g_service.script[1].closed);
    EXPECT_EQ(g_service.freed, 2) << "every header text is given back";

    /* A plain stream would not follow that redirection. */
    qmoIHTTPStream plain;
    qmoString scheme, host, path;
    int port;
    EXPECT_FALSE(plain.ParseURL("https://secure.example/", scheme, host, port, path));
    EXPECT_TRUE(s.ParseURL("https://secure.example/", scheme, host, port, path));
    EXPECT_FALSE(s.ParseURL("ftp://secure.example/", scheme, host, port, path));
}

TEST_F(BrowserStream, PostBodiesTravelAsAFile)
{
    g_service.script = {ok("done", {"done"})};
    qmoHTTPBrowserStream s(transport);
    s.GetRequest().SetContentType("application/x-www-form-urlencoded");
    // 11 is the exact length of the text written next, "a=1&b=two&c".
    ASSERT_TRUE(s.Post("http://www.example/form", 11));
    *s.GetOutputStream() << "a=1&b=two&c";
    // The path is saved now, while the file is in use, because the last check needs it after Close
    // has deleted the file.
    std::string file = str(s.GetBodyFile().GetPath());
    ASSERT_TRUE(s.EndPost(true));
    EXPECT_EQ(s.GetStatus(), 200);
    // The service read the file during the open, so a full match means the output had been flushed
    // to it by then.
    EXPECT_EQ(g_service.script[0].bodySent, "a=1&b=two&c");
    EXPECT_EQ(g_service.script[0].bodyFile, file);
    EXPECT_EQ(g_service.script[0].headers, "Content-Type: application/x-www-form-urlencoded\r\n");
    EXPECT_EQ(httpBody(s), "done");
    s.Close();
    std::ifstream gone(file);
    EXPECT_FALSE(gone.good()) << "the body file is deleted with the transfer";
}

namespace {

/* A body file on a full disk. */
class FullDiskStream : public qmoHTTPBrowserStream {
public:
    using qmoHTTPBrowserStream::qmoHTTPBrowserStream;
    // Replaces the temporary file with the Linux device on which every write fails for lack of
    // space, so the error arises without filling a disk.
    bool CreateBodyFile(qmoFSEntry &file) override
    {
        file = qmoFSEntry("/dev/full");
        return true;
    }
    /* Another method than the three the service knows. */
    bool SendPut()
    {
        m_method = "PUT";
        return SendRequest();
    }
};

} // namespace

TEST_F(BrowserStream, AFullDiskIsReportedAs413)
{
    qmoHTTPBrowserStream s(transport);
    {
        // The inner scope destroys the stream before the device is looked at again, so a deletion
        // in the destructor would be noticed too.
        FullDiskStream full(transport);
        ASSERT_TRUE(full.Post("http://www.example/form", -1));
        *full.GetOutputStream() << std::string(100000, 'x').c_str();
        EXPECT_FALSE(full.EndPost(true));
        EXPECT_EQ(full.GetStatus(), -7);
        EXPECT_EQ(full.GetResponse().statusCode, 413);
        // The message names the machine's temporary folder, so the expected text is built from the
        // same lookup rather than written out.
        qmoFSEntry temp;
        temp.SetToTempDir();
        EXPECT_EQ(str(full.GetResponse().reason),
                  "Request to the server failed because there is insufficient space in the temporary folder '" +
                      str(temp.GetPath()) + "'");
        EXPECT_EQ(full.GetRequestState(), 2);
        EXPECT_EQ(httpBody(full), "");
        EXPECT_EQ(g_service.next, 0) << "nothing was sent";
        EXPECT_FALSE(full.SendPut());
    }
    std::ifstream devFull("/dev/full");
    EXPECT_TRUE(devFull.good()) << "only files the stream made are deleted";
}

namespace {

/* The producer answers command c with reply c * 10; the consumer resends
** reply 10 once and turns reply 20 into command 3. */
class Echo : public qmoThrSPSCSignaller {
public:
    int resent = 0;
    bool OnIdle(bool) override { return true; }
    // The result steers Request: -2 sends the same command again, -1 accepts the reply, and a
    // value from 0 up is sent as the next command.
    int ExamineReply(int reply) override
    {
        if (reply == 10 && resent == 0) {
            resent++;
            return -2;
        }
        if (reply == 20)
            return 3;
        return -1;
    }
};

} // namespace

TEST(SPSCSignaller, CommandsAndRepliesBetweenTwoThreads)
{
    Echo s;
    // Only the producer writes this, and it is read after the join, so it needs no lock.
    std::vector<int> seen;
    std::thread producer([&] {
        for (;;) {
            int c = s.TakeCommand();
            seen.push_back(c);
            // Clears the top bit that marks the main thread; with it left in, the multiplication
            // by 10 would overflow.
            c &= 0x7FFFFFFF;
            // Command 0 is answered before the loop ends, otherwise Request(0) would have nothing
            // to return.
            s.SignalConsumer(c * 10);
            if (c == 0)
                return;
        }
    });
    // Command 1 is answered with 10, which is refused once and sent again; the second 10 is
    // accepted.
    EXPECT_EQ(s.Request(1), 10);
    EXPECT_EQ(s.resent, 1);
    EXPECT_EQ(s.Request(2), 30) << "reply 20 sent command 3";
    EXPECT_EQ(s.Request(0), 0);
    producer.join();
    /* With threading off every thread counts as the main one: bit 31 set. */
    std::vector<int> expected;
    // Five commands from three requests: 1 twice because of the resend, then 2, then 3 made from
    // reply 20, then 0.
    for (int c : {1, 1, 2, 3, 0})
        expected.push_back((int)((unsigned)c | 0x80000000u));
    EXPECT_EQ(seen, expected);
}
