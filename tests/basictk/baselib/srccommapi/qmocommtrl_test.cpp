/*
** The communication trail: the folder rules, tentative events, a loopback
** exchange recorded into events.txt and a data file, that recording
** replayed with no peer, and the matching rules of the replay on a log
** written by hand. Replay cannot be switched off, so each replay runs in a
** child process.
*/
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "basictk/baselib/srccommapi/qmocommtrl.h"
#include "basictk/baselib/srccommapi/qmosocktransport.h"
#include "basictk/baselib/srccommapi/qmotrltransport.h"
#include "qmocomm_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Tests the event trail in both directions: recording into commtrl_out and replaying from
// commtrl_in. The fixture resets the mode around each test and sets R_IPC_TRAIL, which gives the
// output folder its plain name. exchange() holds one conversation of two messages and returns what
// the caller saw as an Outcome; the main test runs it live, renames the folder and runs it again
// in a child process, where the results must agree. Two further tests replay logs written by hand,
// and countOOS counts how often a replay leaves its log.
qmoTimeval zero(0, 0), aWhile(30, 0);

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, so a comparison with expected text fails instead of stopping the test.
std::string slurp(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// A final newline adds no empty entry: "a\nb\n" gives two lines. Blanks at the end of a line are
// kept.
std::vector<std::string> linesOf(const std::string &text)
{
    std::vector<std::string> out;
    std::stringstream s(text);
    std::string line;
    while (std::getline(s, line))
        out.push_back(line);
    return out;
}

/* Each test starts and ends with both modes off. */
class Trail : public ::testing::Test {
protected:
    void SetUp() override
    {
        qmoCommTrailResetForTest();
        setenv("R_IPC_TRAIL", "1", 1);
    }
    void TearDown() override
    {
        qmoCommTrailResetForTest();
        // The environment belongs to the whole process, so the variable is removed lest it change
        // folder names in later tests.
        unsetenv("R_IPC_TRAIL");
    }
    // As a member it is created before SetUp and destroyed after TearDown, so the trail is reset
    // while the folder still exists.
    VyrTestDir dir;
};

std::vector<std::string> s_seen;
// The callback receives nothing but the line, so the list has to be global; push_back makes a copy
// that outlives the pointer.
void collect(const char *line) { s_seen.push_back(line); }

TEST_F(Trail, SwitchOnRules)
{
    EXPECT_EQ(qmoCommTurnOnOutputTrail(nullptr, nullptr), E_INVALID_ARG);
    EXPECT_EQ(qmoCommTurnOnOutputTrail((dir / "missing").c_str(), nullptr), E_ERROR);
    // Neither refused call may leave the mode half on: the folder name is still empty.
    EXPECT_STREQ(qmoCommGetOutputDataDir(), "");
    s_seen.clear();
    ASSERT_EQ(qmoCommTurnOnOutputTrail(dir.path().c_str(), collect), E_OK);
    EXPECT_EQ(qmoCommGetTrailMode(), QMO_TRAIL_OUTPUT);
    EXPECT_EQ(std::string(qmoCommGetOutputDataDir()), dir / "commtrl_out");
    // The null callback of this refused call does not replace collect, which goes on to receive
    // the four lines counted below.
    EXPECT_EQ(qmoCommTurnOnOutputTrail(dir.path().c_str(), nullptr), E_NO_CHANGE);
    /* A tentative line popped leaves no trace; one followed by an event is
    ** written just before it. */
    qmoCommPushTentativeEvent(0, "POLL_START", 0, "", true);
    EXPECT_TRUE(qmoCommPopTentativeEvent());
    // The first pop took the only pending line, so nothing is left for a second one.
    EXPECT_FALSE(qmoCommPopTentativeEvent());
    qmoCommPushTentativeEvent(0, "POLL_START", 0, "", true);
    qmoCommWriteEventToTrail(3, "CLOSE", 0, "", false);
    qmoCommWriteEventToTrail(-1, "CREATE_CONNECTOR", 293, "", false);
    qmoCommWriteEventToTrail(5, "GET_CONNECTION", -9, "net://h:1", false);
    // A line holds S for sticky or -, the source id, the event name, the value and the text. With
    // empty text the blank after the value remains, so it must be in the expected string too.
    const std::string expected = "S 0 POLL_START 0 \n- 3 CLOSE 0 \n- -1 CREATE_CONNECTOR 293 \n"
                                 "- 5 GET_CONNECTION -9 net://h:1\n";
    EXPECT_EQ(slurp(dir / "commtrl_out/events.txt"), expected);
    // Four, not five: the popped line reached neither the file nor the callback.
    EXPECT_EQ(s_seen.size(), 4u);
    EXPECT_EQ(s_seen[0], "S 0 POLL_START 0 ");
    /* Input mode needs a recording. */
    EXPECT_EQ(qmoCommTurnOnTrailInputMode(nullptr, false), E_INVALID_ARG);
    // The folder exists but holds only commtrl_out, which gives a different error from a folder
    // that is missing altogether.
    EXPECT_EQ(qmoCommTurnOnTrailInputMode(dir.path().c_str(), false), E_NOT_INITIALIZED);
    EXPECT_EQ(qmoCommTurnOnTrailInputMode((dir / "missing").c_str(), false), E_ERROR);
    // The same text is accepted once a replay is on, so here it is the mode that rules it out.
    EXPECT_FALSE(qmoCommChargeTrailInputEvent("x POLL_START"));
}

TEST_F(Trail, SecondRecordingRewritesSharedFolder)
{
    ASSERT_EQ(qmoCommTurnOnOutputTrail(dir.path().c_str(), nullptr), E_OK);
    qmoCommWriteEventToTrail(1, "CLOSE", 0, "", false);
    qmoCommWriteEventToTrail(1, "CLOSE", 0, "", false);
    qmoCommTrailResetForTest();
    ASSERT_EQ(qmoCommTurnOnOutputTrail(dir.path().c_str(), nullptr), E_OK);
    qmoCommWriteEventToTrail(2, "STOP", 0, "", false);
    // One line instead of three shows that a new recording empties the old file and does not
    // append to it.
    EXPECT_EQ(slurp(dir / "commtrl_out/events.txt"), "- 2 STOP 0 \n");
}

TEST_F(Trail, RecordingsAreTheOwnersOnly)
{
    // The mask drops the file type and keeps the permission, set-id and sticky bits. A failed stat
    // gives -1, which matches no expected mode.
    auto modeOf = [](const std::string &path) {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
    };
    // With no umask in force the modes below are exactly those requested; a strict umask could
    // make a request of 0666 look like 0600.
    mode_t old = umask(0);
    ASSERT_EQ(qmoCommTurnOnOutputTrail(dir.path().c_str(), nullptr), E_OK);
    // The id is padded to four digits, so 7 opens 0007.dat. The caller owns the stream and deletes
    // it.
    qmoFileStream *dump = qmoCommTrailOpenDump(7);
    umask(old);
    ASSERT_NE(dump, nullptr);
    delete dump;
    EXPECT_EQ(modeOf(dir / "commtrl_out"), 0700);
    EXPECT_EQ(modeOf(dir / "commtrl_out/events.txt"), 0600);
    EXPECT_EQ(modeOf(dir / "commtrl_out/0007.dat"), 0600);
}

TEST_F(Trail, FolderNamedByProcessAndTime)
{
    unsetenv("R_IPC_TRAIL");
    ASSERT_EQ(qmoCommTurnOnOutputTrail(dir.path().c_str(), nullptr), E_OK);
    std::string out = qmoCommGetOutputDataDir();
    char prefix[64];
    // The process id is in hex with at least four digits: 300 becomes 012c.
    snprintf(prefix, sizeof prefix, "/commtrl_out.%04x.", (unsigned)getpid());
    size_t at = out.find(prefix);
    ASSERT_NE(at, std::string::npos) << out;
    std::string stamp = out.substr(at + strlen(prefix));
    // Four digits for the year and five groups of an underscore with two digits: 4 + 5 * 3 = 19.
    EXPECT_EQ(stamp.size(), 19u) << stamp; /* %Y_%m_%d_%H_%M_%S */
    EXPECT_EQ(stamp[4], '_');
}

// Collects what a caller can observe, leaving out ids and ports, so a live run and a replay can be
// compared.
struct Outcome {
    std::vector<QmoErrorT> results;
    std::string read;
    std::vector<std::string> sent;
    bool operator==(const Outcome &o) const { return results == o.results && read == o.read && sent == o.sent; }
};

std::string portText(qmoConnectionInstantiator *i)
{
    qmoConnectionPoint *p = nullptr;
    i->GetEndPoint(&p);
    std::string a = p->GetAddress().c_str();
    p->Release();
    return a.substr(a.rfind(':') + 1);
}

/* One exchange on loopback: two messages in two transactions. */
Outcome exchange()
{
    // The same code runs live and in replay, and a replay must make its calls in the recorded
    // order. A call added here also changes the expected event list in the test below.
    Outcome o;
    qmoTransport *net = qmoTransport::SelectByScheme("net", 0, 0);
    qmoAcceptor *a = nullptr;
    qmoConnector *k = nullptr;
    qmoConnection *c = nullptr, *s = nullptr;
    o.results.push_back(net->CreateAcceptor(&a, nullptr, 0, false));
    o.results.push_back(a->Begin(zero));
    // The acceptor was given no address, so its port has to be read back after Begin and before
    // the connector is made.
    std::string addr = "127.0.0.1:" + portText(a);
    o.results.push_back(net->CreateConnector(&k, addr.c_str(), 0, false));
    o.results.push_back(k->Connect(aWhile));
    o.results.push_back(k->GetConnection(&c, 0));
    o.results.push_back(a->Wait(aWhile));
    o.results.push_back(a->GetConnection(&s, 0));
    LogSink sink;
    c->RegisterNtfSink(&sink, 0);
    for (const char *msg : {"hello", "world"}) {
        qmoConnection::OStream *out = nullptr;
        unsigned id = 0;
        o.results.push_back(c->CreateOutputStream(&out, &id));
        out->Write(msg, 5);
        out->Release();
        o.results.push_back(s->Wait(aWhile));
        qmoConnection::IStream *in = nullptr;
        o.results.push_back(s->OpenInputStream(&in));
        // A failed open is already in the results; the check only keeps the read off a null
        // stream. The buffer has one byte more than is read, so the text stays terminated.
        if (in) {
            char buf[6] = {};
            in->Read(buf, 5);
            o.read += buf;
            in->Release();
        }
        // Ending the transaction after each message makes the next stream open a new one, which
        // puts two boundary lines in the log.
        s->MarkEndOfTransaction();
    }
    // Copied before the closes, so notices caused by closing are not part of the comparison.
    o.sent = sink.log;
    o.results.push_back(c->Close());
    o.results.push_back(s->Close());
    for (qmoObject *x : {(qmoObject *)c, (qmoObject *)s, (qmoObject *)k, (qmoObject *)a})
        x->Release();
    return o;
}

int s_oos = 0;
// After the 0 is returned the replay carries on: the call that strayed gives E_INTERNAL_ERROR and
// the child can still check the count.
int countOOS()
{
    s_oos++;
    return 0;
}

TEST_F(Trail, RecordThenReplayWithoutPeer)
{
    ASSERT_EQ(qmoCommTurnOnOutputTrail(dir.path().c_str(), nullptr), E_OK);
    Outcome recorded = exchange();
    EXPECT_EQ(recorded.read, "helloworld");
    EXPECT_EQ(recorded.sent, (std::vector<std::string>{"Sent1", "Sent2"}));
    for (QmoErrorT r : recorded.results)
        EXPECT_EQ(r, E_OK);
    /* The log: names and values in order, the server connection's bytes in
    ** its data file. */
    std::vector<std::string> lines = linesOf(slurp(dir / "commtrl_out/events.txt"));
    std::vector<std::string> names;
    int serverId = 0;
    for (const std::string &l : lines) {
        char kind = 0, name[64] = "", data[64] = "";
        int id = 0;
        long long value = 0;
        // Four conversions are enough because events without text have no fifth field. The widths
        // of 63 leave room for the terminator in the 64-byte buffers.
        ASSERT_GE(sscanf(l.c_str(), "%c %d %63s %lld %63s", &kind, &id, name, &value, data), 4) << l;
        names.push_back(name);
        if (std::string(name) == "GET_CONNECTION")
            serverId = (int)-value; /* the last one is the acceptor's */
        // The text of a boundary is its offset in the data file: 0 for "hello" and 5 for "world".
        if (std::string(name) == "TRANSACTION_BOUNDARY")
            names.back() += std::string(":") + data;
    }
    // Writing leaves no line of its own: the list has the creations, starts, waits, hand-outs,
    // input streams, boundaries and closes.
    const std::vector<std::string> expected = {"CREATE_ACCEPTOR",
                                               "START",
                                               "CREATE_CONNECTOR",
                                               "INSTANTIATE",
                                               "GET_CONNECTION",
                                               "WAIT",
                                               "GET_CONNECTION",
                                               "WAIT",
                                               "OPEN_INPUT_STREAM",
                                               "TRANSACTION_BOUNDARY:0",
                                               "WAIT",
                                               "OPEN_INPUT_STREAM",
                                               "TRANSACTION_BOUNDARY:5",
                                               "CLOSE",
                                               "CLOSE"};
    EXPECT_EQ(names, expected);
    char dat[32];
    snprintf(dat, sizeof dat, "commtrl_out/%04d.dat", serverId);
    // The two messages lie back to back with no separator; only the boundary events tell where one
    // ends.
    EXPECT_EQ(slurp(dir / dat), "helloworld");
    // The reset ends the recording before its folder is renamed to the name that input mode looks
    // for.
    qmoCommTrailResetForTest();
    ASSERT_EQ(rename((dir / "commtrl_out").c_str(), (dir / "commtrl_in").c_str()), 0);

    // In this style the child starts the test program afresh and runs this test from its top, so
    // it makes its own recording before replaying it. Failed expectations in the child reach the
    // parent only through the exit code: 1 for a failure, 2 if input mode could not be switched
    // on.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qmoCommSetTrailOOSAbortHook(countOOS);
            if (qmoCommTurnOnTrailInputMode(dir.path().c_str(), false) != E_OK)
                _exit(2);
            EXPECT_EQ(std::string(qmoCommGetInputDataDir()), dir / "commtrl_in");
            EXPECT_NE(dynamic_cast<qmoTrlTransport *>(qmoTransport::SelectByScheme("net", 0, 0)), nullptr);
            Outcome replayed = exchange();
            EXPECT_EQ(replayed.read, "helloworld");
            EXPECT_EQ(replayed.sent, recorded.sent);
            EXPECT_EQ(replayed.results, recorded.results);
            EXPECT_EQ(s_oos, 0);
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

/* A hand-written log: matching across sources and sticky events. */
TEST_F(Trail, ReplayMatchingRules)
{
    std::string in = dir / "commtrl_in";
    ASSERT_EQ(mkdir(in.c_str(), 0700), 0);
    // The first four lines serve the direct peeks and the fifth the failed creation. The rest
    // build connector 10, whose GET_CONNECTION value of -7 stands for connection 7, with its bytes
    // in 0007.dat.
    ASSERT_TRUE(VyrTestDir::write(in + "/events.txt", "- 4 WAIT 0 \n"
                                                      "- 3 CLOSE 7 \n"
                                                      "S 0 POLL_START 0 \n"
                                                      "- 3 OPEN_INPUT_STREAM 0 \n"
                                                      "- -1 CREATE_CONNECTOR 293 \n"
                                                      "- 10 CREATE_CONNECTOR 0 net://localhost:4000\n"
                                                      "- 10 INSTANTIATE 0 \n"
                                                      "- 10 GET_CONNECTION -7 net://localhost:4000\n"
                                                      "- 7 OPEN_INPUT_STREAM 0 \n"
                                                      "- 7 TRANSACTION_BOUNDARY 0 0\n"));
    ASSERT_TRUE(VyrTestDir::write(in + "/0007.dat", "recorded"));
    // A peek that fails uses nothing up: source 4 still finds its WAIT after source 3 was refused.
    // The log has no CLOSE for connection 7, so closing it accounts for the single out-of-sync
    // count at the end.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qmoCommSetTrailOOSAbortHook(countOOS);
            if (qmoCommTurnOnTrailInputMode(dir.path().c_str(), true) != E_OK)
                _exit(2);
            EXPECT_FALSE(qmoCommChargeTrailInputEvent("POLL_START"));
            EXPECT_TRUE(qmoCommChargeTrailInputEvent("x POLL_START"));
            int id = 3;
            int64_t v = -1;
            /* WAIT is strict: source 4's line is next. */
            EXPECT_FALSE(qmoCommPeekEventFromTrail(&id, "WAIT", &v, nullptr, false));
            /* CLOSE may skip it; it stays pending for source 4. */
            EXPECT_TRUE(qmoCommPeekEventFromTrail(&id, "CLOSE", &v, nullptr, true));
            EXPECT_EQ(v, 7);
            id = 4;
            EXPECT_TRUE(qmoCommPeekEventFromTrail(&id, "WAIT", &v, nullptr, false));
            /* The sticky poll line is never passed over. */
            id = 3;
            EXPECT_FALSE(qmoCommPeekEventFromTrail(&id, "OPEN_INPUT_STREAM", &v, nullptr, true));
            id = 0;
            EXPECT_TRUE(qmoCommPeekEventFromTrail(&id, "POLL_START", &v, nullptr, false));
            id = 3;
            EXPECT_TRUE(qmoCommPeekEventFromTrail(&id, "OPEN_INPUT_STREAM", &v, nullptr, true));
            /* A recorded creation error comes back without an object. */
            qmoTransport *net = qmoTransport::SelectByScheme("net", 0, 0);
            EXPECT_NE(dynamic_cast<qmoTrlTransport *>(net), nullptr);
            qmoConnector *k = nullptr;
            EXPECT_EQ(net->CreateConnector(&k, "x:1", 0, false), 293);
            EXPECT_EQ(k, nullptr);
            /* The recorded connection 7 reads 0007.dat. */
            ASSERT_EQ(net->CreateConnector(&k, "x:1", 0, false), E_OK);
            EXPECT_EQ(k->GetTrailID(), 10);
            EXPECT_EQ(k->Connect(zero), E_OK);
            qmoConnection *c = nullptr;
            ASSERT_EQ(k->GetConnection(&c, 0), E_OK);
            EXPECT_EQ(c->GetTrailID(), 7);
            qmoConnection::IStream *stream = nullptr;
            ASSERT_EQ(c->OpenInputStream(&stream), E_OK);
            char buf[9] = {};
            EXPECT_EQ(stream->Read(buf, 8), 8u);
            EXPECT_STREQ(buf, "recorded");
            stream->Release();
            /* Writing sends nothing and still reports the stream sent. */
            LogSink sink;
            c->RegisterNtfSink(&sink, 0);
            qmoConnection::OStream *out = nullptr;
            unsigned seq = 0;
            ASSERT_EQ(c->CreateOutputStream(&out, &seq), E_OK);
            out->Write("dropped", 7);
            out->Release();
            EXPECT_EQ(sink.Joined(), "Sent1");
            /* Past the end of the recording: out of sync. */
            EXPECT_EQ(c->Close(), E_INTERNAL_ERROR);
            EXPECT_EQ(s_oos, 1);
            c->Release();
            k->Release();
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

/* A recorded connection whose trail id no source can have (the value is
** the id negated) is a damaged recording, not a connection. */
TEST_F(Trail, ReplayRefusesConnectionIdsOutOfRange)
{
    // Negated, -2147483648 is one more than an int can hold, while -2147483647 gives exactly
    // INT_MAX. The smallest 64-bit value has no positive counterpart in 64 bits, so the range must
    // be settled before the sign is turned.
    const struct {
        const char *value;
        QmoErrorT result;
    } cases[] = {{"-99999999999999999999", E_INTERNAL_ERROR}, /* read as the smallest 64-bit value */
                 {"-2147483648", E_INTERNAL_ERROR},
                 {"-2147483647", E_OK}};
    std::string in = dir / "commtrl_in";
    ASSERT_EQ(mkdir(in.c_str(), 0700), 0);
    std::string events;
    for (int i = 0; i < 3; i++) {
        std::string id = std::to_string(10 + i);
        // Each case gets a connector of its own, with ids 10 to 12, so a refused connection does
        // not keep the next case from finding its lines.
        events += "- " + id + " CREATE_CONNECTOR 0 net://localhost:4000\n- " + id + " INSTANTIATE 0 \n- " + id +
                  " GET_CONNECTION " + cases[i].value + " net://localhost:4000\n";
    }
    ASSERT_TRUE(VyrTestDir::write(in + "/events.txt", events));
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qmoCommSetTrailOOSAbortHook(countOOS);
            if (qmoCommTurnOnTrailInputMode(dir.path().c_str(), false) != E_OK)
                _exit(2);
            qmoTransport *net = qmoTransport::SelectByScheme("net", 0, 0);
            std::vector<qmoConnector *> kept;
            for (const auto &c : cases) {
                SCOPED_TRACE(c.value);
                qmoConnector *k = nullptr;
                // Without a connector the case cannot go on; code 3 tells this apart from input
                // mode failing to start.
                if (net->CreateConnector(&k, "x:1", 0, false) != E_OK)
                    _exit(3);
                kept.push_back(k);
                EXPECT_EQ(k->Connect(zero), E_OK);
                qmoConnection *made = nullptr;
                // The pointer starts as null and must stay so on a refusal, which the next check
                // ties to the result.
                EXPECT_EQ(k->GetConnection(&made, 0), c.result);
                EXPECT_EQ(made != nullptr, c.result == E_OK);
                if (made) {
                    EXPECT_EQ(made->GetTrailID(), INT_MAX) << "the largest id there is";
                    made->Release();
                }
            }
            EXPECT_EQ(s_oos, 2);
            for (qmoConnector *k : kept)
                k->Release();
            _exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
