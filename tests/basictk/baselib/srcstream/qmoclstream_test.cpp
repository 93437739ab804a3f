/*
** CL streams: tries over the source's view, sliced waits, timeouts that
** turn the end into bit 4, and timed reads from a real child process.
*/
#include "basictk/baselib/srcstream/qmoclstream.h"

#include <chrono>
#include <gtest/gtest.h>
#include <string>

#include "basictk/baselib/srcstream/qmoserializer.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/platfile.h"
#include "platform/platproc.h"
#include "platform/platwin32x.h"

namespace {

using Clock = std::chrono::steady_clock;

// Runs CL streams over anonymous pipes, a hand-made source and a child process, checking results,
// stream state and elapsed time. Tries look at what the source lends and leave stream state and
// input position alone, while extractions consume bytes and may set state bits. Waits go through
// the source's event, cut into slices, so the counter shared by a test source and its events shows
// how many slices ran. Closing a pipe's write end is how the tests produce a true end of input, as
// opposed to a pipe that is merely silent.
long msSince(Clock::time_point t0)
{
    return (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

qmoIOSerializer *binary() { return qmoBinarySerializer::GetInstance(); }
qmoIOSerializer *text() { return qmoAsciiSerializer::GetInstance(); }

// Closes only the write end. The read end goes to an xipipebuf or is closed by the test itself.
struct Pipe {
    HANDLE r = nullptr, w = nullptr;
    Pipe() { EXPECT_TRUE(CreatePipe(&r, &w, nullptr, 0)); }
    ~Pipe() { closeWrite(); }
    // The assertion returns from put alone, so a test carries on after a failed write.
    void put(const void *data, size_t n)
    {
        DWORD done;
        ASSERT_TRUE(WriteFile(w, data, (DWORD)n, &done, nullptr));
    }
    void closeWrite()
    {
        if (w)
            CloseHandle(w);
        // The null lets the destructor call this again after a test has closed or handed over the
        // handle.
        w = nullptr;
    }
};

/* A source without input view whose event counts the waits made on it:
** every wait starts with a poll of zero time. */
class CountingPoll : public qmoAppEvent {
public:
    explicit CountingPoll(int *n) : waits(n) {}
    // Returns at once whatever the wait, and never reports a signal, so a wait on this event can
    // end only by time or by KeepWaiting. Polls with a nonzero time are not counted.
    bool Poll(const qmoTimeval &wait) override
    {
        if (wait == 0)
            (*waits)++;
        return false;
    }
    int *waits;
};

/* Lends an output view of a few bytes of room. */
class TestSource : public xstreambuf {
public:
    TestSource() { Init(&own); }
    // Each event gets the address of the same counter, so the source must outlive its events.
    qmoBaseEvent *CreateEvent() override { return new CountingPoll(&waits); }
    std::streambuf *LendInput() override { return nullptr; }
    void ReturnInput() override {}
    // Rewinds the view at each lending, so every try has the full room again and earlier tries use
    // none of it.
    std::streambuf *LendOutput() override
    {
        out.reset(room);
        return &out;
    }
    void ReturnOutput() override {}

    struct Room : std::streambuf {
        char bytes[64];
        // n must not exceed the 64 bytes of the array.
        void reset(int n) { setp(bytes, bytes + n); }
    };
    // The constructor of std::streambuf is protected, so an empty derived type is needed to have
    // an object for Init.
    struct Plain : std::streambuf {};
    Plain own;
    Room out;
    int room = 2;
    int waits = 0;
};

TEST(QmoCLStream, TryReadIsIncompleteUntilTheSourceEnds)
{
    Pipe p;
    xipipebuf src(p.r);
    qmoICLStream in(&src, binary());
    ASSERT_TRUE(in.IsOpen());
    const unsigned char half[2] = {0x01, 0x00};
    p.put(half, 2);
    int32_t v = -1;
    EXPECT_EQ(in.TryRead(v), QMO_SER_INCOMPLETE);
    EXPECT_EQ(in.Available(), 2);
    EXPECT_EQ(in.GetState(), 0);
    // With two of four bytes there and no writer left, the value can never be completed, so the
    // answer changes from incomplete to end.
    p.closeWrite();
    EXPECT_EQ(in.TryRead(v), QMO_SER_END);
    EXPECT_EQ(in.GetState(), 0); /* tries never change the state */
}

TEST(QmoCLStream, TriesSeeCompleteValuesWithoutTakingThem)
{
    Pipe p;
    xipipebuf src(p.r);
    qmoICLStream in(&src, binary());
    const unsigned char four[4] = {0x2A, 0, 0, 0};
    p.put(four, 4);
    p.put("z", 1);
    int32_t v = 0;
    EXPECT_EQ(in.TryRead(v), QMO_SER_OK);
    EXPECT_EQ(v, 42);
    // Cleared so that the extraction has to deliver 42 itself; it also takes the four bytes, which
    // leaves 'z' as the next one.
    v = 0;
    in >> v;
    EXPECT_EQ(v, 42);
    char c = 0;
    EXPECT_EQ(in.TryRead(c), QMO_SER_OK);
    EXPECT_EQ(c, 'z');

    Pipe t;
    xipipebuf tsrc(t.r);
    qmoICLStream tin(&tsrc, text());
    t.put("3.5 word;rest", 13);
    double d = 0;
    EXPECT_EQ(tin.TryRead(d), QMO_SER_OK);
    EXPECT_EQ(d, 3.5);
    qmoString s;
    EXPECT_EQ(tin.TryRead(s, ';'), QMO_SER_OK);
    // The number read by the earlier try is still in front, and the string stops before the ';'.
    EXPECT_STREQ(s.c_str(), "3.5 word");
}

TEST(QmoCLStream, SourcesLendingNoViewAnswerFive)
{
    Pipe p;
    xopipebuf src(p.w);
    // Otherwise the destructor of Pipe would close the handle a second time.
    p.w = nullptr; /* the buffer owns it */
    qmoICLStream in(&src, binary());
    char c;
    EXPECT_EQ(in.TryRead(c), QMO_SER_NO_BUFFER);
    qmoICLStream none;
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(none.TryRead(c), QMO_SER_NO_BUFFER);
    CloseHandle(p.r);

    qmoOCLStream out(&src, binary());
    EXPECT_EQ(out.TryWrite('x'), QMO_SER_NO_BUFFER);
}

TEST(QmoCLStream, SlicedWaitsAreCounted)
{
    struct Case {
        int32_t sliceSec, sliceUsec, tUsec;
        int waits;
        long minMs;
    };
    // Slices are not shortened to fit: 350 ms in slices of 100 ms takes four full ones, about 400
    // ms. The minimum times lie 10 ms below the expected ones to allow for timer granularity.
    const Case cases[] = {
        {0, 100000, 350000, 4, 390}, /* 350 / 100 + 1 */
        {INT_MAX, 0, 350000, 1, 340},
        {0, 500000, 350000, 1, 340}, /* t within the slice: one wait */
    };
    for (const Case &c : cases) {
        TestSource src;
        qmoICLStream in(&src, binary());
        in.SetWaitSlice(c.sliceSec, c.sliceUsec);
        Clock::time_point t0 = Clock::now();
        EXPECT_FALSE(in.Wait(qmoTimeval(0, c.tUsec)));
        EXPECT_EQ(src.waits, c.waits) << c.sliceUsec;
        EXPECT_GE(msSince(t0), c.minMs);
    }
}

class StopAfter : public qmoICLStream {
public:
    using qmoICLStream::qmoICLStream;
    // True for the first question, false for the second.
    bool KeepWaiting() override { return ++asked < 2; }
    int asked = 0;
};

TEST(QmoCLStream, KeepWaitingEndsAnUnlimitedSlicedWait)
{
    TestSource src;
    StopAfter in(&src, binary());
    in.SetWaitSlice(0, 20000);
    EXPECT_FALSE(in.Wait(qmoTimeval(INT_MAX, 0)));
    // Two waits for two questions: KeepWaiting is asked after a slice has run out, not before it.
    EXPECT_EQ(src.waits, 2);
}

TEST(QmoCLStream, TimeoutTurnsTheEndIntoBad)
{
    Pipe p;
    xipipebuf src(p.r);
    qmoICLStream in(&src, binary());
    in >> qmoCLSetTimeout(0, 50000);
    // The manipulator stores the timeout in the source, not just in the stream.
    EXPECT_EQ(src.GetTimeout(), qmoTimeval(0, 50000));
    int32_t v;
    in >> v;
    // The write end is still open and nothing was put, so only the 50 ms can end this read.
    EXPECT_TRUE(in.IsTimedOut());
    EXPECT_EQ(in.GetState(), QMO_STREAM_BAD);

    /* The same read at a true end is the end. */
    Pipe q;
    xipipebuf qsrc(q.r);
    qmoICLStream qin(&qsrc, binary());
    qin.SetTimeout(0, 50000);
    // With no writer left the read ends at once, before the timeout can count.
    q.closeWrite();
    qin >> v;
    EXPECT_FALSE(qin.IsTimedOut());
    EXPECT_EQ(qin.GetState(), QMO_STREAM_EOF);
}

TEST(QmoCLStream, WaitForInputTimesOut)
{
    Pipe p;
    xipipebuf src(p.r);
    qmoICLStream in(&src, binary());
    in >> qmoCLSetWaitSlice(0, 10000);
    EXPECT_EQ(in.GetWaitSlice(), qmoTimeval(0, 10000));
    p.put("k", 1);
    in >> qmoCLWaitForInput(0, 30000); /* a char is there: no wait */
    EXPECT_EQ(in.GetState(), 0);
    char c;
    in >> c;
    in >> qmoCLWaitForInput(0, 30000);
    EXPECT_TRUE(in.IsTimedOut());
    // A timed-out wait sets the fail bit, unlike a timed-out read, which sets bad.
    EXPECT_EQ(in.GetState(), QMO_STREAM_FAIL);
}

TEST(QmoCLStream, TryWriteAnswersTwoOnceTheSourceEnded)
{
    TestSource src;
    qmoOCLStream out(&src, binary());
    EXPECT_EQ(out.TryWrite('a'), QMO_SER_OK);
    EXPECT_EQ(out.TryWrite((int32_t)7), QMO_SER_INCOMPLETE); /* 4 bytes, 2 of room */
    // A value that does not fit now answers end, since no more room will come.
    src.SetEnded();
    EXPECT_EQ(out.TryWrite((int32_t)7), QMO_SER_END);
    src.room = 64;
    // Even on an ended source a value that fits the lent room is accepted.
    EXPECT_EQ(out.TryWrite(1.5), QMO_SER_OK);
    EXPECT_EQ(out.TryWrite("text"), QMO_SER_OK);
}

TEST(QmoCLStream, EventsFollowTheSource)
{
    Pipe p;
    xipipebuf src(p.r);
    qmoICLStream in(&src, binary());
    qmoICLStream::Event ev(in);
    ASSERT_TRUE(ev.GetBaseEvent());
    EXPECT_TRUE(ev.GetBaseEvent()->AsAppEvent());
    EXPECT_FALSE(ev.Wait(qmoTimeval(0, 20000)));
    p.put("!", 1);
    EXPECT_TRUE(ev.Wait(qmoTimeval(1, 0)));
    // Waiting takes nothing: the '!' that satisfied the event is still there for the stream's own
    // wait.
    EXPECT_TRUE(in.Wait(qmoTimeval(1, 0)));

    in.Close();
    qmoICLStream::Event closed(in);
    EXPECT_EQ(closed.GetBaseEvent(), nullptr);

    // Plain handles instead of a Pipe, because the write end goes straight to the output buffer
    // and only r is left to close.
    HANDLE r, w;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    xopipebuf osrc(w);
    qmoOCLStream out(&osrc, binary());
    qmoOCLStream::Event oev(out);
    EXPECT_EQ(oev.GetBaseEvent(), nullptr); /* output pipes make no event */
    CloseHandle(r);
}

class Swappable : public qmoICLStream {
public:
    using qmoICLStream::qmoICLStream;
    // Replaces the pointer without telling any event, so an existing Event can notice the change
    // only by comparing sources when it refreshes.
    void Swap(xstreambuf *source) { m_source = source; }
};

TEST(QmoCLStream, EventRefreshFollowsANewSource)
{
    TestSource first;
    Swappable in(&first, binary());
    qmoICLStream::Event ev(in);
    qmoBaseEvent *before = ev.GetBaseEvent();
    ASSERT_TRUE(before);
    ev.Refresh(); /* same source: kept */
    EXPECT_EQ(ev.GetBaseEvent(), before);
    Pipe p;
    xipipebuf second(p.r);
    in.Swap(&second);
    p.put("n", 1);
    // The event of the first source never signals, so success proves that the second one was
    // waited on.
    EXPECT_TRUE(ev.Wait(qmoTimeval(1, 0))); /* the wait refreshes first */
    // Not even the opening poll went to the old event.
    EXPECT_EQ(first.waits, 0);
}

TEST(QmoCLStream, BothDirectionsShareOneState)
{
    TestSource src;
    qmoCLStream io(&src, binary());
    EXPECT_TRUE(io.IsOpen());
    EXPECT_EQ(io.GetSource(), static_cast<qmoICLStream &>(io).GetSource());
    EXPECT_EQ(io.TryWrite('q'), QMO_SER_OK);
    char c;
    // The source lends an output view but no input view, so the two directions answer differently
    // over the same source.
    EXPECT_EQ(io.TryRead(c), QMO_SER_NO_BUFFER);
    io.SetState(QMO_STREAM_EOF);
    EXPECT_EQ(io.GetState(), QMO_STREAM_EOF);
    EXPECT_TRUE(io.Close());
    EXPECT_FALSE(io.IsOpen());
}

TEST(QmoCLStream, TimedReadsFromAChildWritingWithPauses)
{
    Pipe p;
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = p.w;
    PROCESS_INFORMATION pi;
    char line[] = "/usr/bin/python3 -c \"import sys,time\n"
                  "for i in range(5):\n"
                  "    sys.stdout.write(str(i * 7) + ' '); sys.stdout.flush(); time.sleep(0.1)\"";
    ASSERT_TRUE(CreateProcessA(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    // While the parent holds a write handle the pipe has no end, and the last read would time out
    // instead of meeting it.
    p.closeWrite();
    xipipebuf src(p.r);
    qmoICLStream in(&src, text());
    // Far longer than the child's pauses of 0.1 s, so a timeout here means a real failure.
    in.SetTimeout(5, 0);
    in.SetWaitSlice(0, 50000);
    for (int i = 0; i < 5; i++) {
        ASSERT_TRUE(in.Wait(qmoTimeval(5, 0))) << i;
        int32_t v = -1;
        in >> v;
        EXPECT_EQ(v, i * 7);
        // The blank after each number ends it, so even the fifth, 28, is complete without touching
        // the end of the pipe.
        EXPECT_EQ(in.GetState(), 0);
    }
    // The sixth read finds no digits and waits until the child exits, which must count as the end
    // and not as a timeout.
    int32_t v;
    in >> v;
    EXPECT_EQ(in.GetState(), QMO_STREAM_EOF);
    EXPECT_FALSE(in.IsTimedOut());
    EXPECT_TRUE(src.IsEnded() || in.GetState() == QMO_STREAM_EOF);
    WaitForSingleObject(pi.hProcess, INFINITE);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}

} // namespace
