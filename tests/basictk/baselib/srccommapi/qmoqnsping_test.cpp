/*
** Name-server datagrams: the word packets byte for byte, and the ping
** processor against UDP peers on loopback that answer with good, foreign,
** mismatched and malformed replies.
*/
#include "basictk/baselib/srccommapi/qmoqnsping.h"

#include <gtest/gtest.h>

#include "basictk/baselib/baselibsrc/qmosystem.h"
#include "basictk/baselib/srcnet/qmoipfactory.h"
#include "qns_testutil.h"

using namespace qnstest;

namespace {

// Each word is followed by a zero byte. An empty word is a single zero, which as the last word
// marks the end of a packet: {"N", ""} becomes N, zero, zero.
std::string words(std::initializer_list<const char *> list)
{
    std::string out;
    for (const char *w : list)
        out += std::string(w) + '\0';
    return out;
}

// The shape shared by the packet writers: they advance the position and lower the remaining room,
// and return false when the packet does not fit.
typedef std::function<bool(char *&, int &)> Builder;

std::string build(const Builder &b, int size = QMO_QNS_PACKET_MAX)
{
    // The filler is not a zero, so a terminator that a writer forgot to store shows up in the
    // compared bytes.
    std::vector<char> buf((size_t)size + 1, '#');
    char *pos = buf.data();
    int remaining = size;
    if (!b(pos, remaining))
        return "<refused>";
    // Position and room must move together. With a room of 20 and 14 bytes written, 6 must remain,
    // and a writer called next would continue from there.
    EXPECT_EQ(remaining, size - (int)(pos - buf.data()));
    return std::string(buf.data(), (size_t)(pos - buf.data()));
}

/* Records every reply and every progress question. */
class Recorder : public qmoQNSRecordProcessor {
public:
    std::vector<qmoQNSRecord> records;
    std::vector<int> progress;
    // The answer OnRecord gives for each reply. Setting it to false makes the processor stop,
    // while OnProgress always agrees to go on, so a stop in these tests comes from a record.
    bool goOn = true;
    bool OnRecord(const qmoNetStorage &, const qmoQNSRecord &fields) override
    {
        records.push_back(fields);
        return goOn;
    }
    bool OnProgress(int remaining) override
    {
        progress.push_back(remaining);
        return true;
    }
};

// Builds the id that the processor is expected to put into its own packets. The peers need it
// beforehand, because a reply with another id is ignored.
std::string ownRequestId()
{
    qmoString host;
    EXPECT_TRUE(qmoGetCurHostAddress(host));
    return std::string("qnsping:") + host.c_str() + "0";
}

} // namespace

TEST(QNSPacket, WordsAndFixedRequests)
{
    struct Case {
        const char *what;
        Builder builder;
        std::string bytes;
    } cases[] = {
        {"shutdown", [](char *&p, int &r) { return qmoQNSBuildShutdown(p, r, "i-7"); },
         words({"qnsd", "noreqid", "QNSREQ_SDOWN", "InstanceId", "i-7", ""})},
        {"getenv", [](char *&p, int &r) { return qmoQNSBuildGetEnv(p, r, "PATH"); },
         words({"qnsd", "noreqid", "QNSREQ_GETENV", "QNSREQ_GETENV", "PATH", ""})},
        {"service info", [](char *&p, int &r) { return qmoQNSBuildServiceInfo(p, r, "svc"); },
         words({"svc", "noreqid", "QNSREQ_SINFO", ""})},
        {"machine info", [](char *&p, int &r) { return qmoQNSBuildMachineInfo(p, r, "svc"); },
         words({"svc", "noreqid", "QNSREQ_MINFO", ""})},
        {"ping", [](char *&p, int &r) { return qmoQNSBuildPing(p, r, "qnsd"); },
         words({"qnsd", "noreqid", "QNSREQ_PING", ""})},
        {"touch, keys in byte order", [](char *&p, int &r) { return qmoQNSBuildTouch(p, r, "i", 5, -1, 300); },
         words({"qnsd", "noreqid", "QNSREQ_TOUCH", "CompletedDuration", "-1", "ContactTimeout", "5",
                "EstimatedDuration", "300", "InstanceId", "i", ""})},
        {"request with a null name",
         [](char *&p, int &r) {
             // The fields are set in reverse to show that they are written sorted by name. The
             // null service name becomes an empty first word.
             qmoQNSRecord f;
             f.Set("b", "2");
             f.Set("a", "1");
             return qmoQNSWriteRequest(f, p, r, nullptr);
         },
         words({"", "a", "1", "b", "2", ""})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(build(c.builder), c.bytes);
        /* Exactly enough room fits; one byte less is refused. */
        EXPECT_EQ(build(c.builder, (int)c.bytes.size()), c.bytes);
        // The refusal one byte short proves that the closing empty word is counted in the room as
        // well.
        EXPECT_EQ(build(c.builder, (int)c.bytes.size() - 1), "<refused>");
    }
}

TEST(QNSPacket, ReadingWords)
{
    struct Case {
        const char *what;
        std::string packet;
        bool ok;
        // The name is delivered even when the rest of the packet is broken. The fields are not:
        // "N", "k", "v" without the end word is refused and leaves none, although one pair was
        // complete.
        const char *name;
        int fields;
    } cases[] = {
        {"well formed", words({"QNSACK_RECORD", "k", "v", "k2", "", ""}), true, "QNSACK_RECORD", 2},
        {"no fields", words({"N", ""}), true, "N", 0},
        {"value missing", words({"N", "k"}), false, "N", 0},
        {"end word missing", words({"N", "k", "v"}), false, "N", 0},
        {"word without zero", std::string("N\0k\0v", 5), false, "N", 0},
        {"empty", std::string(), false, "", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const char *pos = c.packet.data();
        int remaining = (int)c.packet.size();
        std::string name;
        qmoQNSRecord fields;
        // A field from earlier use must be gone after the call, on success and on failure alike.
        fields.Set("stale", "x");
        EXPECT_EQ(qmoQNSReadRequest(pos, remaining, name, fields), c.ok);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(fields.GetFieldCount(), c.fields);
        EXPECT_GE(remaining, 0);
    }
    const char *word;
    // The literal does have a zero after "abc", but it lies beyond the 3 bytes allowed, so no word
    // may be taken and the remaining count must stay as it was.
    const char *pos = "abc";
    int remaining = 3;
    EXPECT_FALSE(qmoQNSTakeWord(pos, remaining, word));
    EXPECT_EQ(remaining, 3);
}

/* The request as it arrives, and the replies that must and must not reach
** the handler. */
TEST(QNSPing, QueryAndReplies)
{
    UdpPeer daemon, stranger;
    PortEnv env(daemon.port);
    std::string request;
    /* Toolkit calls stay on the main thread: the switch is off. */
    const std::string id = ownRequestId();
    std::thread peer([&] {
        sockaddr_in from;
        if (!daemon.Receive(request, from, 5000))
            return;
        std::string ack = words({"QNSACK_RECORD", "Name", "good", ""});
        // This reply and the seven after it each differ from a valid one in one respect, except
        // the last: another id, another service name, another sender port, no id, an id cut short,
        // another reply word, and a record without value and end. The good one comes last, so the
        // processor has to pass over the bad ones and keep reading.
        daemon.SendTo(from, words({"qnsd", "qnsping:other0"}) + words({"QNSACK_RECORD", "Name", "other id", ""}));
        daemon.SendTo(from, words({"qnsdx", id.c_str()}) + ack);
        stranger.SendTo(from, words({"qnsd", id.c_str()}) + words({"QNSACK_RECORD", "Name", "stranger", ""}));
        daemon.SendTo(from, words({"qnsd"}));
        daemon.SendTo(from, std::string("qnsd\0qns", 8));
        daemon.SendTo(from, words({"qnsd", id.c_str()}) + words({"QNSACK_OTHER", "Name", "skip", ""}));
        daemon.SendTo(from, words({"qnsd", id.c_str()}) + words({"QNSACK_RECORD", "Name"}));
        daemon.SendTo(from, words({"qnsd", id.c_str()}) + ack);
    });
    Recorder r;
    qmoOneIPAddressFactory source;
    source.SetAddressText("127.0.0.1");
    qmoQNSRecord key;
    key.Set("Name", "good");
    EXPECT_TRUE(r.SendQuery(source, key, 0, "qnsd"));
    // The peer thread writes the request text, so it must have ended before the text is read here.
    peer.join();
    EXPECT_EQ(request, words({"qnsd", id.c_str(), "QNSREQ_QUERY", "Name", "good", ""}));
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_STREQ(r.records[0].Get("Name"), "good");
    EXPECT_FALSE(r.IsStopped());
    /* Wait 0: the slice is 1 ms and none runs; progress(0) is asked at the end. */
    EXPECT_EQ(r.progress, (std::vector<int>{1, 0}));
}

TEST(QNSPing, HandlerStopEndsTheAddresses)
{
    // Both peers use the same port on two loopback addresses, because the processor sends to one
    // port for all addresses of a query.
    UdpPeer first("127.0.0.1"), second("127.0.0.2", first.port);
    ASSERT_EQ(second.port, first.port);
    PortEnv env(first.port);
    const std::string id = ownRequestId();
    std::thread peer([&] {
        std::string data;
        sockaddr_in from;
        if (first.Receive(data, from, 5000))
            first.SendTo(from, words({"qnsd", id.c_str(), "QNSACK_RECORD", "A", "1", ""}));
    });
    Recorder r;
    r.goOn = false;
    qmoStringSet names;
    names.Add(qmoString("127.0.0.1"));
    names.Add(qmoString("127.0.0.2"));
    qmoListIPAddressFactory source(names);
    // A stop requested by the handler is not a failure: the call still returns true, and the state
    // is visible through IsStopped.
    EXPECT_TRUE(r.SendQuery(source, qmoQNSRecord(), 250, "qnsd"));
    peer.join();
    EXPECT_EQ(r.records.size(), 1u);
    EXPECT_TRUE(r.IsStopped());
    std::string data;
    sockaddr_in from;
    // Nothing may have reached the second address, since the first reply already ended the query.
    EXPECT_FALSE(second.Receive(data, from, 0));
    /* Stopped before the wait: progress is asked once, no slice runs. */
    EXPECT_EQ(r.progress, (std::vector<int>{1}));
    r.Collect(10); /* does nothing once stopped */
}

TEST(QNSPing, OversizedPayloadsAndProgressSlices)
{
    UdpPeer daemon;
    PortEnv env(daemon.port);
    Recorder r;
    qmoOneIPAddressFactory source;
    source.SetAddressText("127.0.0.1");

    // The service name "qnsd" and its zero take 5 bytes, so this payload would fill the packet
    // exactly before the request id is added. The id then makes it too long.
    std::string big(QMO_QNS_PACKET_MAX - 5, 'x');
    EXPECT_FALSE(r.SendRequest(source, big.data(), (int)big.size(), 0, "qnsd"));
    qmoQNSRecord huge;
    huge.Set("k", big.c_str());
    // A query that does not fit is skipped while the call still returns true, unlike SendRequest
    // above. In both cases no datagram leaves and progress is not asked.
    EXPECT_TRUE(r.SendQuery(source, huge, 0, "qnsd"));
    std::string data;
    sockaddr_in from;
    EXPECT_FALSE(daemon.Receive(data, from, 0));
    EXPECT_TRUE(r.progress.empty());

    /* 250 ms in one step: one slice, then progress(0) twice. */
    r.progress.clear();
    EXPECT_TRUE(r.SendRequest(source, "", 0, 250, "qnsd"));
    EXPECT_EQ(r.progress, (std::vector<int>{1, 0, 0}));
    /* Five steps of one wait. */
    r.progress.clear();
    r.SetProgressSteps(5);
    EXPECT_TRUE(r.SendRequest(source, "", 0, 50, "qnsd"));
    EXPECT_EQ(r.progress, (std::vector<int>{5, 4, 3, 2, 1, 0, 0}));
    EXPECT_TRUE(daemon.Receive(data, from, 1000));
    // With an empty payload the datagram consists of the service name and the request id alone,
    // without an end word.
    EXPECT_EQ(data, words({"qnsd", ownRequestId().c_str()}));
}
