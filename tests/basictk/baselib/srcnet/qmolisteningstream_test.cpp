/*
** The threaded transfer adapters against a fake transfer service installed
** in the callback table: a GET whose data comes in several progress calls,
** a POST, the status, a close in the middle of a transfer, calls handed back
** to the caller's thread, failed opens, failed waits, a browser stream over
** the adapters, and the signaller's synchronisation points recorded and
** replayed by the sandbox. Transfers run on thread-library threads, so those
** cases run in children with the threading switch on; some consumers are
** std::thread threads (not the main thread).
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "basictk/baselib/srcnet/qmoauxwnd.h"
#include "basictk/baselib/srcnet/qmobrowserstream.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "platform/plathandle.h"
#include "tests/basictk/baselib/srcnet/qmonet_testutil.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

namespace {

// The handle asyncOpen gives out. The fake's read and response compare against it, so any other
// value that reaches them is recorded in directHandle as a call made straight to the service.
constexpr intptr_t kServiceHandle = 0x51;
// What run returns after an abort, chosen apart from the 42 of a transfer that ran to its end.
constexpr int kAborted = -99;

/* One call the fake service's run makes: kind 1 the header, 2 data (offered
** again until all of it was read), 3 a call to hand back with its value. */
struct Step {
    int kind;
    // Used by kind 2 alone; a kind 2 step with empty data makes no progress call at all.
    std::string data;
    // Passed as the last progress argument for kinds 1 and 3; data steps pass 0 there.
    intptr_t value;
};

/* The fake service and what it saw. */
struct Fake {
    std::vector<Step> steps;
    bool untilAbort = false; /* the last step again and again until told to abort */
    // Anything but 0 makes asyncOpen return it and leave the caller's handle unwritten.
    int openStatus = 0;
    std::string head = "HTTP/1.1 200 OK\r\n\r\n";
    // What asyncOpen was given. body is the content of the body file, read during the open,
    // because the file need not exist any longer afterwards.
    std::string url, headers, bodyFile, body;
    bool hadBodyFile = false;
    // Bytes offered but not yet read: offer appends, readData takes from the front. It has no
    // lock, so the two must not run at the same time; offer touches it again only after progress
    // has returned.
    std::string pending;
    ListeningStream *stream = nullptr;
    qmoBrowserProgressFn progress = nullptr;
    // The thread that called asyncOpen, against which offer checks each progress call, and the
    // thread that marshalledCall ran on.
    std::thread::id serviceThread, callThread;
    // Holds the characters that response hands out by pointer, so that pointer lasts only until
    // the next response call or the end of the fake.
    std::u16string text;
    std::atomic<bool> aborted{false};
    // Atomic because the transfer's thread and the test's threads may both touch these while a
    // transfer is running.
    std::atomic<int> runs{0}, calls{0}, marshalled{0}, closes{0}, freed{0};
    void *callData = nullptr;
    // directHandle is written by readData and response only for a handle other than
    // kServiceHandle, but by closeDirect for whatever handle it gets.
    intptr_t callValue = 0, directHandle = 0;
};

// The service callbacks carry no pointer to the fake, so they find it here. FakeService sets it,
// which allows one FakeService at a time.
Fake *g_fake = nullptr;

// Null becomes "<null>", so a missing argument shows up as different from an empty one in a failed
// comparison.
std::string narrow(const char16_t *s) { return s ? str(qmoString(s)) : "<null>"; }

// Records the arguments together with progress and stream, which offer needs later. The recording
// comes before the openStatus check, so a failing open leaves its traces too.
int asyncOpen(const char16_t *url, const char16_t *headers, const char16_t *bodyFile, qmoBrowserProgressFn progress,
              ListeningStream *stream, intptr_t *handle)
{
    Fake &f = *g_fake;
    f.url = narrow(url);
    f.headers = narrow(headers);
    f.hadBodyFile = bodyFile != nullptr;
    if (bodyFile) {
        f.bodyFile = narrow(bodyFile);
        // A file that cannot be opened gives an empty body and no error, which lets tests name a
        // path that does not exist.
        std::ifstream in(f.bodyFile, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        f.body = ss.str();
    }
    f.progress = progress;
    f.stream = stream;
    f.serviceThread = std::this_thread::get_id();
    if (f.openStatus != 0)
        return f.openStatus;
    *handle = kServiceHandle;
    return 0;
}

/* True when the consumer asked for an abort. */
bool offer(const Step &s)
{
    Fake &f = *g_fake;
    EXPECT_EQ(std::this_thread::get_id(), f.serviceThread) << "progress comes on the transfer's thread";
    // Header and hand-back steps are offered once with size 0; a non-zero result from progress
    // means abort.
    if (s.kind != 2)
        return f.progress(f.stream, s.kind, 0, s.value) != 0;
    f.pending += s.data;
    // Offers what is left until readData has emptied pending. With "hello " and reads of 4 bytes,
    // the sizes offered are 6 and then 2. An abort leaves the rest in pending.
    while (!f.pending.empty())
        if (f.progress(f.stream, 2, (int)f.pending.size(), 0) != 0)
            return true;
    return false;
}

// Plays the steps in order on the transfer's thread and stops at the first abort. The result is
// the transfer's final status, which the GET case gets back from a late status call.
int run(intptr_t handle)
{
    Fake &f = *g_fake;
    EXPECT_EQ(handle, kServiceHandle);
    f.runs++;
    for (size_t i = 0; i < f.steps.size(); i++) {
        // Repeats just the last step: with a header and one chunk, the header comes once and the
        // chunk again and again.
        bool again = f.untilAbort && i + 1 == f.steps.size();
        // The bound turns an abort that never comes into a normal end with 42, so the test fails
        // on its expectation instead of looping for ever.
        for (int round = 0; round < (again ? 10000 : 1); round++) {
            if (offer(f.steps[i])) {
                // Set before run returns, so a test that has waited for the transfer's thread to
                // end sees it.
                f.aborted = true;
                return kAborted;
            }
        }
    }
    return 42;
}

int readData(intptr_t handle, void *buffer, int size)
{
    Fake &f = *g_fake;
    if (handle != kServiceHandle)
        f.directHandle = handle;
    // Never more than was asked for or is pending; with nothing pending the result is 0.
    int n = std::min(size, (int)f.pending.size());
    memcpy(buffer, f.pending.data(), (size_t)n);
    f.pending.erase(0, (size_t)n);
    return n;
}

int response(intptr_t handle, char16_t **text)
{
    Fake &f = *g_fake;
    if (handle != kServiceHandle)
        f.directHandle = handle;
    // The head is widened into the fake's own buffer. The 1 returned below is what the tests
    // expect from a status call that reached the service.
    qmoWString w(f.head.c_str());
    f.text.assign(w.c_str());
    *text = f.text.data();
    return 1;
}

void freeText(char16_t **text)
{
    // Nothing is released, since the characters belong to the fake's text member; the count shows
    // that the text was given back.
    g_fake->freed++;
    *text = nullptr;
}

int closeDirect(intptr_t handle)
{
    // The 9 returned here differs from the 0 of closing a threaded stream, so the result tells
    // which way a close went.
    g_fake->closes++;
    g_fake->directHandle = handle;
    return 9;
}

int openDirect(const char16_t *url, const char16_t *, intptr_t *handle)
{
    // Gives out 0x99 instead of kServiceHandle, so that later reads and responses on it are
    // recorded in directHandle. It serves as the GET and the HEAD opener alike.
    g_fake->url = narrow(url);
    *handle = 0x99;
    return 0;
}

int openPostDirect(const char16_t *url, const char16_t *, const char16_t *bodyFile, intptr_t *handle)
{
    // Notes the body file's name without reading it and leaves the rest to openDirect.
    g_fake->bodyFile = narrow(bodyFile);
    return openDirect(url, nullptr, handle);
}

void marshalledCall(void *data, intptr_t value)
{
    // Only records what it was called with and on which thread; the tests compare these with the
    // step's value and the consumer's thread.
    Fake &f = *g_fake;
    f.calls++;
    f.callData = data;
    f.callValue = value;
    f.callThread = std::this_thread::get_id();
}

void marshaller(qmoBrowserCallFn call, void *arg)
{
    // Counts and then runs the call at once on the thread it was called from, so the call is
    // finished when this returns.
    g_fake->marshalled++;
    call(arg);
}

/* The fake installed for a test, and everything uninstalled after. */
class FakeService {
public:
    FakeService()
    {
        // Set before the callbacks go in, since each of them uses g_fake without checking it. The
        // marshaller and the direct openers are not installed here; tests that need them add them.
        g_fake = &fake;
        qmoHTTPBrowserSetAsyncOpen(asyncOpen);
        qmoHTTPBrowserSetRun(run);
        qmoHTTPBrowserSetRead(readData);
        qmoHTTPBrowserSetResponse(response);
        qmoHTTPBrowserSetFreeText(freeText);
        qmoHTTPBrowserSetClose(closeDirect);
        qmoHTTPBrowserSetMarshalledCall(marshalledCall);
    }
    ~FakeService()
    {
        // The entries go first and g_fake last, so no installed entry is left pointing at a fake
        // that is gone. This also clears entries a test added and turns wrapping back on, even
        // when an ASSERT left the test early.
        qmoHTTPBrowserSetAsyncOpen(nullptr);
        qmoHTTPBrowserSetRun(nullptr);
        qmoHTTPBrowserSetRead(nullptr);
        qmoHTTPBrowserSetResponse(nullptr);
        qmoHTTPBrowserSetFreeText(nullptr);
        qmoHTTPBrowserSetClose(nullptr);
        qmoHTTPBrowserSetMarshalledCall(nullptr);
        qmoHTTPBrowserSetMarshaller(nullptr);
        qmoHTTPBrowserSetOpenGet(nullptr);
        qmoHTTPBrowserSetOpenPost(nullptr);
        qmoHTTPBrowserSetOpenHead(nullptr);
        qmoListeningStreamSetWrapping(true);
        g_fake = nullptr;
    }
    Fake fake;
};

/* Reads until the end, each result in counts. */
std::string readAll(intptr_t handle, int size, std::vector<int> *counts)
{
    std::string out;
    std::vector<char> buffer((size_t)size);
    // A negative result ends the loop and is not counted, while 0 would be. The bound keeps a
    // stream that never reports its end from hanging the test.
    for (int i = 0; i < 1000; i++) {
        int n = qmoListeningStreamRead(handle, buffer.data(), size);
        if (n < 0)
            break;
        counts->push_back(n);
        out.append(buffer.data(), (size_t)n);
    }
    return out;
}

/* Cases with a transfer thread: a fresh process with the switch on; a hang
** ends it instead of the run. */
class ListeningThreadChild : public ::testing::Test {
protected:
    void SetUp() override
    {
        // If the case hangs, SIGALRM ends the process after 60 seconds; TearDown cancels the alarm
        // for a case that finishes.
        alarm(60);
        thrEnableThreading();
    }
    void TearDown() override { alarm(0); }
};

} // namespace

TEST(ListeningThread, CasesInChildren) { testExpectChildrenPass("ListeningThreadChild", ""); }

TEST_F(ListeningThreadChild, GetDeliversDataFromSeveralProgressCalls)
{
    // 64 is larger than any chunk, so chunks arrive whole; 4 is smaller than each of them, so each
    // has to be offered again.
    for (int size : {64, 4}) {
        SCOPED_TRACE(size);
        FakeService service;
        Fake &f = service.fake;
        f.steps = {{1, "", 0}, {2, "hello ", 0}, {2, "threaded ", 0}, {2, "world", 0}};
        intptr_t h = 0;
        ASSERT_EQ(qmoListeningStreamOpenGet(u"http://h/a?b=1", u"X-Trace: 1\r\n", &h), 0);
        ASSERT_NE(h, 0);
        EXPECT_NE(h, kServiceHandle) << "the handle is the listening stream";
        EXPECT_TRUE(reinterpret_cast<ListeningStream *>(h)->IsRunning());
        EXPECT_EQ(reinterpret_cast<ListeningStream *>(h)->GetHandle(), kServiceHandle);
        EXPECT_EQ(f.url, "http://h/a?b=1");
        EXPECT_EQ(f.headers, "X-Trace: 1\r\n");
        EXPECT_FALSE(f.hadBodyFile);
        // The open ran on another thread than this one, which shows that a transfer thread did the
        // work.
        EXPECT_NE(f.serviceThread, std::this_thread::get_id());

        char16_t *text = nullptr;
        EXPECT_EQ(qmoListeningStreamStatus(h, &text), 1);
        EXPECT_EQ(narrow(text), f.head);
        std::vector<int> counts;
        EXPECT_EQ(readAll(h, size, &counts), "hello threaded world");
        if (size == 64) {
            // The lengths of "hello ", "threaded " and "world": a read does not go on into the
            // next chunk even though its buffer has room.
            EXPECT_EQ(counts, (std::vector<int>{6, 9, 5})) << "one read per progress call";
        } else {
            // Only the bounds are checked: no read is empty and none is longer than the buffer.
            for (int n : counts)
                EXPECT_TRUE(n > 0 && n <= 4) << n;
        }
        char buffer[8];
        EXPECT_EQ(qmoListeningStreamRead(h, buffer, 8), -1) << "the end stays";
        // A pointer that is not null beforehand, so the null found below must have been written by
        // the status call.
        char16_t marker[] = u"x";
        text = marker;
        EXPECT_EQ(qmoListeningStreamStatus(h, &text), 42) << "after the transfer its final status";
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(qmoListeningStreamClose(h), 0);
        EXPECT_EQ(f.runs, 1);
        EXPECT_FALSE(f.aborted);
        EXPECT_EQ(f.closes, 0) << "the transfer ended by itself";
    }
}

TEST_F(ListeningThreadChild, PostHandsTheBodyFileOver)
{
    FakeService service;
    Fake &f = service.fake;
    f.steps = {{1, "", 0}, {2, "done", 0}};
    intptr_t h = 0;
    // The body file is never created here; the case checks that its name gets through, not its
    // content.
    ASSERT_EQ(qmoListeningStreamOpenPost(u"http://h/form", u"Content-Type: a/b\r\n", u"/tmp/body", &h), 0);
    EXPECT_TRUE(f.hadBodyFile);
    EXPECT_EQ(f.bodyFile, "/tmp/body");
    EXPECT_EQ(f.headers, "Content-Type: a/b\r\n");
    char16_t *text = nullptr;
    EXPECT_EQ(qmoListeningStreamStatus(h, &text), 1);
    std::vector<int> counts;
    EXPECT_EQ(readAll(h, 64, &counts), "done");
    EXPECT_EQ(qmoListeningStreamClose(h), 0);
}

TEST_F(ListeningThreadChild, CloseInTheMiddleAbortsTheTransfer)
{
    /* Closed before any read, and after one. */
    for (int reads : {0, 1}) {
        SCOPED_TRACE(reads);
        FakeService service;
        Fake &f = service.fake;
        f.steps = {{1, "", 0}, {2, "chunk", 0}};
        // The chunk is offered over and over, so the transfer is still under way when the close
        // comes.
        f.untilAbort = true;
        intptr_t h = 0;
        ASSERT_EQ(qmoListeningStreamOpenGet(u"http://h/", u"", &h), 0);
        char16_t *text = nullptr;
        EXPECT_EQ(qmoListeningStreamStatus(h, &text), 1);
        char buffer[64];
        for (int i = 0; i < reads; i++)
            EXPECT_EQ(qmoListeningStreamRead(h, buffer, sizeof buffer), 5);
        EXPECT_EQ(qmoListeningStreamClose(h), 0) << "returns once the thread has ended";
        // Read after the close has returned; this counts on the close waiting for the thread, as
        // run sets the flag just before it ends.
        EXPECT_TRUE(f.aborted) << "the service was told to abort";
        EXPECT_EQ(f.runs, 1);
    }
}

TEST_F(ListeningThreadChild, CallsNeededInTheCallersThread)
{
    // Who consumes and whether a marshaller is installed, then how often the call should run and
    // how often it should pass through the marshaller.
    struct Row {
        bool mainThread, withMarshaller;
        int calls, marshalled;
    } rows[] = {
        {true, false, 1, 0}, /* reply 2: the main thread runs the call itself */
        {true, true, 1, 0},
        {false, true, 1, 1},  /* another thread: through the marshaller */
        {false, false, 0, 0}, /* no marshaller and no hidden window: not run, the transfer goes on */
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.mainThread) + " " + std::to_string(row.withMarshaller));
        FakeService service;
        Fake &f = service.fake;
        // The hand-back sits between header and data, so reading "x" afterwards shows that the
        // transfer went on after it.
        f.steps = {{1, "", 0}, {3, "", 77}, {2, "x", 0}};
        if (row.withMarshaller)
            qmoHTTPBrowserSetMarshaller(marshaller);
        std::thread::id consumer;
        // The same consumer code for both kinds of thread. It returns nothing because ASSERT_EQ
        // leaves its function with a plain return.
        auto transfer = [&] {
            consumer = std::this_thread::get_id();
            intptr_t h = 0;
            ASSERT_EQ(qmoListeningStreamOpenGet(u"http://h/", u"", &h), 0);
            char16_t *text = nullptr;
            EXPECT_EQ(qmoListeningStreamStatus(h, &text), 1);
            std::vector<int> counts;
            EXPECT_EQ(readAll(h, 64, &counts), "x");
            EXPECT_EQ(qmoListeningStreamClose(h), 0);
        };
        if (row.mainThread) {
            transfer();
        } else {
            std::thread other(transfer);
            // Joined before the checks below, so the consumer is done with the fake and with the
            // locals captured by reference.
            other.join();
        }
        EXPECT_EQ(f.calls, row.calls);
        EXPECT_EQ(f.marshalled, row.marshalled);
        if (row.calls) {
            // The call gets the service's own handle, not the listening stream that the consumer
            // holds.
            EXPECT_EQ(f.callData, (void *)kServiceHandle);
            EXPECT_EQ(f.callValue, 77);
        }
        if (row.mainThread) {
            EXPECT_EQ(f.callThread, consumer) << "run in the caller's thread";
        }
    }
}

TEST_F(ListeningThreadChild, AFailedOpenEndsTheThread)
{
    FakeService service;
    Fake &f = service.fake;
    f.openStatus = 7;
    // Starts as 5, so the 0 expected after the failure shows that the adapter reset it.
    intptr_t h = 5;
    EXPECT_EQ(qmoListeningStreamOpenGet(u"http://h/", u"", &h), 7) << "not the reply that ends the thread";
    EXPECT_EQ(h, 0);
    EXPECT_EQ(qmoListeningStreamOpenPost(u"http://h/", u"", u"/tmp/b", &h), 7);
    // After a failed open the transfer must not be run, for the GET or the POST.
    EXPECT_EQ(f.runs, 0);
    qmoHTTPBrowserSetAsyncOpen(nullptr);
    EXPECT_EQ(qmoListeningStreamOpenGet(u"http://h/", u"", &h), -1);
    EXPECT_EQ(qmoListeningStreamOpenGet(u"http://h/", u"", nullptr), -1);
}

namespace {

/* A signaller one of whose events could not be made: every wait on it fails. */
class BrokenSignaller : public qmoThrSPSCSignaller {
public:
    explicit BrokenSignaller(bool consumerEvent)
    {
        // The event is closed before the pointer is cleared, so the handle does not leak and the
        // base class is left with null instead of a closed handle.
        HANDLE &event = consumerEvent ? m_toConsumer : m_toProducer;
        CloseHandle(event);
        event = nullptr;
    }
    bool OnIdle(bool) override { return false; }
    /* Would send the command again for ever. */
    int ExamineReply(int) override
    {
        // Counts the replies that reached the consumer; with a broken event there should be none.
        examined++;
        return -2;
    }
    std::atomic<int> examined{0};
};

class BrokenProducer : public ListeningStream {
public:
    BrokenProducer()
    {
        // Takes away the event the stream's own thread waits on for commands, so its first wait
        // fails.
        CloseHandle(m_toProducer);
        m_toProducer = nullptr;
    }
};

} // namespace

TEST_F(ListeningThreadChild, AFailedWaitEndsTheRequest)
{
    // Consumers on the main and on another thread, with different ways of waiting; whichever is
    // used, a failed wait has to end the request with -1.
    struct Row {
        bool mainThread, pumping, pumpSetting, withMarshaller;
    } rows[] = {
        {true, true, false, false},  {true, true, true, false},  {true, false, false, false},
        {false, true, false, false}, {false, true, true, false}, {false, true, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.mainThread) + std::to_string(row.pumping) + std::to_string(row.pumpSetting) +
                     std::to_string(row.withMarshaller));
        // Both settings outlive the row, so each row sets them anew and they are put back after
        // the loop.
        qmoAuxWndSetPumping(row.pumpSetting);
        qmoHTTPBrowserSetMarshaller(row.withMarshaller ? marshaller : nullptr);
        BrokenSignaller s(true);
        EXPECT_FALSE(s.IsReady());
        int result = 0;
        if (row.mainThread) {
            result = s.Request(1, row.pumping);
        } else {
            std::thread other([&] { result = s.Request(1, row.pumping); });
            other.join();
        }
        EXPECT_EQ(result, -1);
        EXPECT_EQ(s.examined, 0) << "no reply came";
    }
    qmoAuxWndSetPumping(false);
    qmoHTTPBrowserSetMarshaller(nullptr);

    // Now the producer's event is the broken one: the raw wait reports WAIT_FAILED, and taking a
    // command turns that into -1.
    BrokenSignaller producer(false);
    EXPECT_EQ(producer.WaitForConsumer(), (DWORD)WAIT_FAILED);
    EXPECT_EQ(producer.TakeCommand(), -1);

    /* The producer's loop ends at a failed wait; an adapter does not even
    ** start such a stream. */
    BrokenProducer loop;
    ASSERT_TRUE(loop.Start());
    // Returns only if the thread has left its loop; a loop that tried again after a failed wait
    // would hang here until the alarm.
    loop.Wait();
    BrokenProducer unstarted;
    EXPECT_EQ(unstarted.OpenThreaded(u"http://h/", u"", nullptr), 500);
}

namespace {

/* A browser stream's transport over the adapters; its idle wait does not
** sleep. */
class AdapterTransport : public qmoHTTPBrowserStreamBaseImp {
public:
    int OpenGet(const char16_t *url, const char16_t *headers, intptr_t &handle) override
    {
        return qmoListeningStreamOpenGet(url, headers, &handle);
    }
    int OpenPost(const char16_t *url, const char16_t *headers, const char16_t *bodyFile, intptr_t &handle) override
    {
        return qmoListeningStreamOpenPost(url, headers, bodyFile, &handle);
    }
    int Read(intptr_t handle, void *buffer, int size) override { return qmoListeningStreamRead(handle, buffer, size); }
    // The interface passes the text by reference, the adapter wants its address, so the adapter
    // writes straight into the caller's pointer.
    int GetResponse(intptr_t handle, char16_t *&text) override { return qmoListeningStreamStatus(handle, &text); }
    int Close(intptr_t handle) override { return qmoListeningStreamClose(handle); }
    void Idle(double) override {}
};

} // namespace

TEST_F(ListeningThreadChild, ABrowserStreamOverTheAdapters)
{
    FakeService service;
    Fake &f = service.fake;
    // The Content-Length of 20 is the sum of the three chunks below, 6 + 9 + 5.
    f.head = "HTTP/1.1 200 OK\r\nContent-Length: 20\r\nContent-Type: text/plain\r\n\r\n";
    f.steps = {{1, "", 0}, {2, "hello ", 0}, {2, "threaded ", 0}, {2, "world", 0}};
    AdapterTransport transport;
    {
        qmoHTTPBrowserStream s(&transport);
        ASSERT_TRUE(s.Get("http://www.example:8080/page"));
        EXPECT_EQ(s.GetStatus(), 200);
        EXPECT_EQ(httpBody(s), "hello threaded world");
        EXPECT_EQ(f.url, "http://www.example:8080/page");
        s.Close();
        EXPECT_EQ(s.GetHandle(), 0);
    }
    // Only runs starts again from 0, so the final check on it counts the POST alone. freed keeps
    // counting, and its 2 covers one header text for each stream.
    f.runs = 0;
    f.steps = {{1, "", 0}, {2, "stored", 0}};
    f.head = "HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n";
    {
        qmoHTTPBrowserStream s(&transport);
        // The 3 is the length of "a=1", written to the output stream before EndPost.
        ASSERT_TRUE(s.Post("http://www.example/form", 3));
        *s.GetOutputStream() << "a=1";
        ASSERT_TRUE(s.EndPost(true));
        EXPECT_EQ(f.body, "a=1") << "the body file is there while the transfer opens";
        EXPECT_EQ(httpBody(s), "stored");
        s.Close();
    }
    EXPECT_EQ(f.runs, 1);
    EXPECT_EQ(f.freed, 2) << "every header text is given back";
}

TEST(ListeningAdapters, SwitchOffAndHoldersGoToTheService)
{
    FakeService service;
    Fake &f = service.fake;
    qmoHTTPBrowserSetOpenGet(openDirect);
    qmoHTTPBrowserSetOpenPost(openPostDirect);
    qmoHTTPBrowserSetOpenHead(openDirect);
    // Three bytes shared by the two reads below: the first asks for 1 and gets "a", the holder's
    // read asks for 8 and gets the 2 that are left.
    f.pending = "abc";

    /* Switch off: the service's own entries, no thread. */
    EXPECT_TRUE(qmoListeningStreamSetWrapping(false));
    intptr_t h = 0;
    EXPECT_EQ(qmoListeningStreamOpenGet(u"http://h/g", u"", &h), 0);
    EXPECT_EQ(h, 0x99);
    EXPECT_EQ(qmoListeningStreamOpenPost(u"http://h/p", u"", u"/tmp/b", &h), 0);
    EXPECT_EQ(f.bodyFile, "/tmp/b");
    EXPECT_EQ(f.runs, 0);
    EXPECT_FALSE(qmoListeningStreamGetWrapping());
    // Wrapping is on again, so what follows depends on the kind of handle and not on the switch.
    qmoListeningStreamSetWrapping(true);

    /* A handle that is no listening stream goes to the service as it is. */
    char buffer[8];
    EXPECT_EQ(qmoListeningStreamRead(0x99, buffer, 1), 1);
    EXPECT_EQ(f.directHandle, 0x99);
    char16_t *text = nullptr;
    // A different number for each call, so that directHandle cannot match through a value left by
    // the call before.
    EXPECT_EQ(qmoListeningStreamStatus(0x77, &text), 1);
    EXPECT_EQ(f.directHandle, 0x77);
    EXPECT_EQ(qmoListeningStreamClose(0x55), 9);
    EXPECT_EQ(f.directHandle, 0x55);

    /* A HEAD holder passes its own handle. */
    ListeningStream *holder = nullptr;
    // Goes through the HEAD opener, here openDirect, which is where the holder's 0x99 comes from.
    ASSERT_EQ(qmoListeningStreamCreate(u"http://h/head", u"", &holder), 0);
    ASSERT_NE(holder, nullptr);
    EXPECT_FALSE(holder->IsRunning());
    EXPECT_EQ(holder->GetHandle(), 0x99);
    // Cleared before each call, because the same 0x99 is expected each time and an old value would
    // pass the check.
    f.directHandle = 0;
    EXPECT_EQ(qmoListeningStreamRead((intptr_t)holder, buffer, 8), 2);
    EXPECT_EQ(f.directHandle, 0x99);
    f.directHandle = 0;
    EXPECT_EQ(qmoListeningStreamStatus((intptr_t)holder, &text), 1);
    EXPECT_EQ(f.directHandle, 0x99);
    f.directHandle = 0;
    // The close of 0x55 has been counted already, so the holder's close is measured as a
    // difference.
    int closes = f.closes;
    EXPECT_EQ(qmoListeningStreamClose((intptr_t)holder), 9) << "and the holder is deleted";
    EXPECT_EQ(f.directHandle, 0x99);
    EXPECT_EQ(f.closes, closes + 1);
}

TEST(BrowserCallbacks, EachEntryHasItsSetterAndGetter)
{
    // A generic lambda, since the getters return different function pointer types.
    auto none = [](auto get) { return get() == nullptr; };
    EXPECT_TRUE(none(qmoHTTPBrowserGetOpenGet) && none(qmoHTTPBrowserGetAsyncOpen) && none(qmoHTTPBrowserGetRun) &&
                none(qmoHTTPBrowserGetMarshalledCall) && none(qmoHTTPBrowserGetFive) &&
                none(qmoHTTPBrowserGetOpenPost) && none(qmoHTTPBrowserGetRead) && none(qmoHTTPBrowserGetResponse) &&
                none(qmoHTTPBrowserGetClose) && none(qmoHTTPBrowserGetOpenHead) && none(qmoHTTPBrowserGetFreeText) &&
                none(qmoHTTPBrowserGetIdleNotify) && none(qmoHTTPBrowserGetPoll) && none(qmoHTTPBrowserGetMarshaller))
        << "nothing is installed until a host does it";
    qmoHTTPBrowserSetAsyncOpen(asyncOpen);
    qmoHTTPBrowserSetRun(run);
    qmoHTTPBrowserSetMarshaller(marshaller);
    EXPECT_EQ(qmoHTTPBrowserGetAsyncOpen(), asyncOpen);
    EXPECT_EQ(qmoHTTPBrowserGetRun(), run);
    EXPECT_EQ(qmoHTTPBrowserGetMarshaller(), marshaller);
    EXPECT_EQ(qmoHTTPBrowserGetRead(), nullptr) << "each entry its own";
    // Taken out again so that this case, too, leaves the table empty for whatever runs after it in
    // the same process.
    qmoHTTPBrowserSetAsyncOpen(nullptr);
    qmoHTTPBrowserSetRun(nullptr);
    qmoHTTPBrowserSetMarshaller(nullptr);
}

/* ---- the sandbox ------------------------------------------------------------------- */

namespace {

void say(const std::string &line)
{
    // The "> " prefix tells these lines from the test framework's own output; runSandboxChild
    // keeps lines with it and drops the rest.
    printf("> %s\n", line.c_str());
    fflush(stdout);
}

struct SandboxRun {
    int status = -1;
    std::string lines, err;
};

/* The child case below, run in cwd by a process whose load sets the
** sandbox up from the given variables. */
SandboxRun runSandboxChild(const VyrTestDir &d, const std::string &cwd, const std::string &env)
{
    // Sandbox variables of this process are removed, so the child sees those in env and the fixed
    // ones here. The timestamp is fixed so that names made from it are known beforehand. A hang
    // ends after 60 seconds with a failing status, and the shell prints the exit status last.
    std::string cmd = "cd '" + cwd +
                      "' && env -u VYR_SANDBOX -u VYR_SBX_OUTPUT_ROOT -u VYR_SBX_INPUT_ROOT -u VYR_SBX_TMPDIR"
                      " -u VYR_SBX_WORKSPACE QMO_SBX_TIMESTAMP=2026_01_02_03_04_05 VYR_SANDBOX=true"
                      " QMO_INSTANCE_NAME=qtop " +
                      env + " timeout 60 '" + testSelfPath() + "' --gtest_filter=ListeningSandboxChild.ThreadedGet >'" +
                      d / "out" + "' 2>'" + d / "err" + "'; echo $?";
    SandboxRun r;
    // The leading 0 keeps stoi from throwing on empty output; the number is still read as decimal,
    // so "0124" is 124.
    r.status = std::stoi("0" + testCommandOutput(cmd));
    std::istringstream out(VyrTestDir::read(d / "out"));
    for (std::string line; std::getline(out, line);)
        if (line.rfind("> ", 0) == 0)
            r.lines += line.substr(2) + "\n";
    r.err = VyrTestDir::read(d / "err");
    return r;
}

/* Every event file of an actor folder, in the order of their names. */
std::string eventFiles(const std::string &folder)
{
    // A folder that cannot be opened gives an empty string. readdir promises no order, so the
    // names are sorted to make two recordings comparable.
    std::vector<std::string> names;
    if (DIR *dir = opendir(folder.c_str())) {
        while (dirent *e = readdir(dir)) {
            std::string name = e->d_name;
            if (name.size() > 7 && name.compare(name.size() - 7, 7, ".events") == 0)
                names.push_back(name);
        }
        closedir(dir);
    }
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string &name : names)
        all += VyrTestDir::read(folder + "/" + name);
    return all;
}

} // namespace

TEST(ListeningSandbox, SignalsAndWaitsAreRecordedAndReplayed)
{
    VyrTestDir d;
    // The first run has an output root and no input root, so it runs live and records.
    SandboxRun rec = runSandboxChild(d, d.path(), "VYR_SBX_OUTPUT_ROOT=" + d / "rec");
    ASSERT_EQ(rec.status, 0) << rec.err;
    EXPECT_EQ(rec.lines, "open 0\nstatus 1\nread hello threaded world\nclose 0\n");
    std::string events = eventFiles(d / "rec/actors/qtop");
    for (const char *name :
         {"SPSCSignaller::WaitForConsumer", "SPSCSignaller::WaitForProducer", "SPSCSignaller::GotSignal", "soft_sync"})
        EXPECT_NE(events.find(name), std::string::npos) << name;
    // The signals are looked for in the child's error output, the waits above in the event files.
    for (const char *name : {"soft_sync: SPSCSignaller::SignalConsumer", "soft_sync: SPSCSignaller::SignalProducer"})
        EXPECT_NE(rec.err.find(name), std::string::npos) << name;

    /* The replay sets no event and waits for nothing: the recorded order
    ** alone hands each command and reply over, and a recording of the
    ** replay is the same. */
    SandboxRun again =
        runSandboxChild(d, d.path(), "VYR_SBX_INPUT_ROOT=" + d / "rec" + " VYR_SBX_OUTPUT_ROOT=" + d / "again");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(again.lines, rec.lines);
    // Compared as whole text, so an added, missing or reordered event in the replay's own
    // recording shows up.
    EXPECT_EQ(eventFiles(d / "again/actors/qtop"), events);

    /* A replay that records nothing: where the recording root would go lies
    ** a plain file. */
    std::string blocked = d / "blocked";
    mkdir(blocked.c_str(), 0700);
    // The name has to carry the same timestamp that runSandboxChild sets, or the file would not be
    // in the way.
    VyrTestDir::write(blocked + "/sandbox.2026_01_02_03_04_05", "");
    SandboxRun only = runSandboxChild(d, blocked, "VYR_SBX_INPUT_ROOT=" + d / "rec");
    ASSERT_EQ(only.status, 0) << only.err;
    EXPECT_EQ(only.lines, rec.lines);
}

TEST(ListeningSandboxChild, ThreadedGet)
{
    // This case has no fixture, so it switches threading on itself. It expects nothing either: its
    // results are the printed lines, which the parent compares between recording and replay.
    thrEnableThreading();
    FakeService service;
    service.fake.steps = {{1, "", 0}, {2, "hello ", 0}, {2, "threaded ", 0}, {2, "world", 0}};
    intptr_t h = 0;
    say("open " + std::to_string(qmoListeningStreamOpenGet(u"http://h/", u"", &h)));
    char16_t *text = nullptr;
    say("status " + std::to_string(qmoListeningStreamStatus(h, &text)));
    std::vector<int> counts;
    say("read " + readAll(h, 64, &counts));
    say("close " + std::to_string(qmoListeningStreamClose(h)));
}
