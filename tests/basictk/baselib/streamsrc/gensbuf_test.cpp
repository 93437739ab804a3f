/*
** The toolkit's stream buffers: fills and drains through scripted raw
** operations, resizing, the pipe and standard buffers, and the views the
** CL-stream sources lend.
*/
#include "basictk/baselib/streamsrc/gensbuf.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "basictk/rtlcore/qmohooks.h"
#include "platform/platfile.h"
#include "platform/platwin32x.h"

namespace {

using Clock = std::chrono::steady_clock;

/* Raw reads answer from a script of chunks; "" is a 0 answer, and the end
** of the script is -1. */
class ScriptIn : public qmoIStreamBuf {
public:
    // The first read answers from the front of the script. The default size of 16 lets a chunk
    // such as "0123456789abcdef" arrive whole in one fill.
    explicit ScriptIn(std::deque<std::string> s, int size = 16) : qmoIStreamBuf(size), script(std::move(s)) {}
    int RawRead(char *data, int count) override
    {
        calls++;
        if (script.empty())
            return -1;
        // Taken by reference, so that a chunk longer than the room offered keeps its remainder at
        // the front for the next call. An empty chunk gives n = 0 and is dropped below, so each ""
        // costs exactly one call.
        std::string &c = script.front();
        int n = (int)std::min<size_t>(c.size(), (size_t)count);
        memcpy(data, c.data(), (size_t)n);
        c.erase(0, (size_t)n);
        if (c.empty())
            script.pop_front();
        return n;
    }
    std::deque<std::string> script;
    int calls = 0;
};

/* Raw writes take at most `step` bytes (0: take nothing), following a
** script of steps; past the script every write takes all; -1 fails. */
class ScriptOut : public qmoOStreamBuf {
public:
    // The default size of 8 holds the five bytes of the drain cases, so these stay pending until a
    // sync.
    explicit ScriptOut(std::deque<int> s, int size = 8) : qmoOStreamBuf(size), steps(std::move(s)) {}
    int RawWrite(const char *data, int count) override
    {
        int step = count;
        if (!steps.empty()) {
            // The step is used up before it is judged, so a failing step fails one write and the
            // next write goes on with the rest of the script.
            step = steps.front();
            steps.pop_front();
        }
        if (step < 0)
            return -1;
        // A step may be larger than what is offered; the smaller of the two keeps append within
        // the caller's data.
        int n = std::min(step, count);
        written.append(data, (size_t)n);
        return n;
    }
    std::deque<int> steps;
    std::string written;
};

// Keeps its two directions in separate strings, so a test can see when pending output leaves the
// buffer relative to a read.
class ScriptIO : public qmoIOStreamBuf {
public:
    ScriptIO() : qmoIOStreamBuf(8) {}
    int RawRead(char *data, int count) override
    {
        int n = std::min((int)input.size(), count);
        memcpy(data, input.data(), (size_t)n);
        input.erase(0, (size_t)n);
        // With no input left the answer must be -1 and not 0: the buffers retry an answer of 0, so
        // a 0 here would keep a fill going round without end.
        return n ? n : -1;
    }
    int RawWrite(const char *data, int count) override
    {
        written.append(data, (size_t)count);
        return count;
    }
    std::string input, written;
};

// Consumes the buffer up to its end. The loop variable is an int because sbumpc gives bytes as 0
// to 255 and EOF as a value outside that range; a char would confuse a 0xFF byte with the end.
std::string readAll(std::streambuf &b)
{
    std::string s;
    for (int c; (c = b.sbumpc()) != EOF;)
        s += (char)c;
    return s;
}

TEST(QmoStreamBuf, InputFillsThroughRetriesAndResizes)
{
    // Two empty answers, one chunk that exactly fills the 16 bytes, and a short chunk that is
    // fetched only once the first is used up.
    ScriptIn in({"", "", "0123456789abcdef", "XYZ"});
    EXPECT_EQ(in.sgetc(), '0'); /* two answers of 0 were retried */
    EXPECT_EQ(in.calls, 3);
    in.sbumpc();
    in.sbumpc();
    in.sbumpc();
    in.sbumpc();
    in.sbumpc();
    in.sbumpc(); /* ten unread bytes left: "6789abcdef" */
    // Ten unread bytes do not fit in 8, so the resize is refused and the old size stays. Growing
    // to 100 has to carry the same ten over, which the read below proves.
    EXPECT_FALSE(in.SetSize(8));
    EXPECT_EQ(in.GetSize(), 16);
    EXPECT_TRUE(in.SetSize(100));
    EXPECT_EQ(in.GetSize(), 100);
    EXPECT_EQ(readAll(in), "6789abcdefXYZ");
    // The exhausted script answers -1 again, so asking once more after the end gives the same
    // result.
    EXPECT_EQ(in.sgetc(), EOF);
}

// Fill differs from an ordinary read in that it fetches although unread bytes are left: "cd" is
// put behind "ab", and the answer is the current byte, still 'a'.
TEST(QmoStreamBuf, FillKeepsUnreadBytesAndReadsBehindThem)
{
    ScriptIn in({"ab", "cd"});
    EXPECT_EQ(in.sgetc(), 'a');
    EXPECT_EQ(in.in_avail(), 2);
    EXPECT_EQ(in.Fill(), 'a');
    EXPECT_EQ(in.in_avail(), 4);
    EXPECT_EQ(in.Fill(), EOF); /* the end: the bytes stay readable */
    EXPECT_EQ(readAll(in), "abcd");
}

TEST(QmoStreamBuf, OutputDrainCases)
{
    struct Case {
        const char *name;
        std::deque<int> steps;
        int syncResult;
        const char *written;
    };
    // Each row scripts the raw writes for the same five bytes. In the third, 2 + 1 + 1 + 1 takes
    // "he", "l", "l", "o"; in the last, two bytes go out before the -1, so "he" stays written
    // although the sync reports failure.
    const Case cases[] = {
        {"all at once", {}, 0, "hello"},
        {"zero answers are retried", {0, 0, 5}, 0, "hello"},
        {"partial writes continue", {2, 1, 1, 1}, 0, "hello"},
        {"failure stops", {2, -1}, -1, "he"},
    };
    for (const Case &c : cases) {
        ScriptOut out(c.steps);
        ASSERT_EQ(out.sputn("hello", 5), 5) << c.name;
        // Five bytes fit in the put area of 8, so no raw write may have happened before the sync.
        EXPECT_EQ(out.written, "") << c.name;
        EXPECT_EQ(out.pubsync(), c.syncResult) << c.name;
        EXPECT_EQ(out.written, c.written) << c.name;
    }
}

TEST(QmoStreamBuf, OverflowWritesOnceAndKeepsTheRestPending)
{
    // One scripted step of 3 against a put area of 4. After it the script is empty and a write
    // takes all, so a second write inside overflow would show at once as "abcd" instead of "abc".
    ScriptOut out({3}, 4);
    ASSERT_EQ(out.sputn("abcd", 4), 4); /* the put area is full */
    EXPECT_EQ(out.sputc('e'), 'e');     /* one write took "abc" */
    EXPECT_EQ(out.written, "abc");
    // Pending here are 'd', which the short write left, and 'e', which caused the overflow; the
    // sync must send them in that order.
    EXPECT_EQ(out.pubsync(), 0);
    EXPECT_EQ(out.written, "abcde");
}

TEST(QmoStreamBuf, PendingOutputSurvivesAResize)
{
    ScriptOut out({}, 8);
    ASSERT_EQ(out.sputn("12345", 5), 5);
    // Five pending bytes do not fit in 4, so this is refused, and it must not make room by
    // writing. A size of 6 holds them and leaves one free place, which the "6" below takes.
    EXPECT_FALSE(out.SetSize(4));
    EXPECT_TRUE(out.SetSize(6));
    EXPECT_EQ(out.written, "");
    ASSERT_EQ(out.sputn("6", 1), 1);
    EXPECT_EQ(out.pubsync(), 0);
    EXPECT_EQ(out.written, "123456");
    EXPECT_TRUE(out.SetSize(32)); /* empty: nothing to keep */
}

TEST(QmoStreamBuf, InputOutputHalvesShareOneMemory)
{
    ScriptIO io;
    io.input = "in";
    ASSERT_EQ(io.sputn("out", 3), 3);
    /* A read drains the output half first. */
    EXPECT_EQ(io.sgetc(), 'i');
    EXPECT_EQ(io.written, "out");
    // Now both halves hold something: "in" is unread and "more" is pending. A size of 1 can hold
    // neither, while 64 has to carry both over.
    ASSERT_EQ(io.sputn("more", 4), 4);
    EXPECT_FALSE(io.SetSize(1));
    EXPECT_TRUE(io.SetSize(64));
    EXPECT_EQ(readAll(io), "in");
    EXPECT_EQ(io.pubsync(), 0);
    // Compared only after the sync, so it does not matter whether reading to the end had already
    // drained "more".
    EXPECT_EQ(io.written, "outmore");
}

TEST(QmoStreamBuf, PipeReadTimesOutWithinItsTimeout)
{
    HANDLE r, w;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    // The buffer takes over r and closes it at the end of the test, so only w is closed by hand.
    qmoIPipeSBuf in(r);
    // Seconds and microseconds: 200000 is 200 ms. The lower bound below is 190, to leave room for
    // timer rounding.
    in.SetTimeout(qmoTimeval(0, 200000));
    char buf[4];
    Clock::time_point t0 = Clock::now();
    // RawRead is called directly, past the buffer, so the answer and the time belong to a single
    // raw operation. It gives -1 for a timeout and for the end alike; IsTimedOut tells them apart.
    EXPECT_EQ(in.RawRead(buf, 4), -1);
    long ms = (long)std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_TRUE(in.IsTimedOut());
    EXPECT_GE(ms, 190);
    // Waits for the timeout, not for ever; a loaded machine may add a little.
    EXPECT_LE(ms, 2000);

    DWORD n;
    ASSERT_TRUE(WriteFile(w, "ok", 2, &n, nullptr));
    // Two bytes are there and four were asked for: the read answers with what it has instead of
    // waiting for more, and it clears the timeout mark of the read before.
    EXPECT_EQ(in.RawRead(buf, 4), 2);
    EXPECT_FALSE(in.IsTimedOut());
    CloseHandle(w);
    /* The end is not a timeout. */
    EXPECT_EQ(in.RawRead(buf, 4), -1);
    EXPECT_FALSE(in.IsTimedOut());
}

TEST(QmoStreamBuf, PipeBuffersCloseWhatTheyOwnAndFlushOnTheWay)
{
    HANDLE r, w;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    {
        // The inner block ends the buffer's life before the read below. Its destructor has to send
        // the pending "bye" first and close w after that.
        qmoOPipeSBuf out(w);
        ASSERT_EQ(out.sputn("bye", 3), 3);
    } /* synchronised, then closed */
    qmoIPipeSBuf in(r);
    // readAll reaches an end only because w is closed; a pipe that is empty but still has a writer
    // is not at its end.
    EXPECT_EQ(readAll(in), "bye");
    EXPECT_EQ(WaitForSingleObject(w, 0), WAIT_FAILED); /* closed */

    HANDLE r2, w2;
    ASSERT_TRUE(CreatePipe(&r2, &w2, nullptr, 0));
    {
        qmoIPipeSBuf kept(r2);
        // Gives the handle back to the caller, so the destructor leaves it open and the test has
        // to close r2 itself.
        kept.ReleaseHandle();
    }
    EXPECT_NE(WaitForSingleObject(r2, 0), WAIT_FAILED); /* still open */
    CloseHandle(r2);
    CloseHandle(w2);
}

TEST(QmoStreamBuf, StandardOutputBuffersByWhich)
{
    // The unsupported choice shows only when bytes must go out: "lost" fits in the buffer, so
    // sputn succeeds and the sync is what fails.
    OStdSBuf bad(2);
    ASSERT_EQ(bad.sputn("lost", 4), 4);
    EXPECT_EQ(bad.pubsync(), -1);
    OStdSBuf err(1);
    EXPECT_EQ(err.pubsync(), 0); /* nothing pending */
}

TEST(QmoStreamBuf, ViewsOfAPipeSourceConsumeNothingAndSeeTheEnd)
{
    HANDLE r, w;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    xipipebuf src(r);
    // The source is also its own pipe buffer. The two casts fix the base through which the stream
    // buffer is reached, as the addresses of different bases need not be equal.
    EXPECT_EQ(src.GetBuffer(), static_cast<std::streambuf *>(static_cast<qmoIPipeSBuf *>(&src)));
    // The pipe is empty but its writer is open. Acquiring must not wait for data; it lends a view
    // with nothing in it.
    std::streambuf *v = src.AcquireInput();
    ASSERT_TRUE(v);
    EXPECT_TRUE(src.IsViewLent());
    EXPECT_EQ(v->in_avail(), 0);
    src.ReleaseInput();
    EXPECT_FALSE(src.IsViewLent());

    DWORD n;
    ASSERT_TRUE(WriteFile(w, "abc", 3, &n, nullptr));
    // A view shows what had arrived when it was acquired, so each change to the pipe is followed
    // by a release and a new acquire.
    v = src.AcquireInput();
    EXPECT_EQ(readAll(*v), "abc");
    src.ReleaseInput();
    EXPECT_FALSE(src.IsEnded());
    CloseHandle(w);
    v = src.AcquireInput();
    EXPECT_EQ(readAll(*v), "abc"); /* still not consumed */
    src.ReleaseInput();
    EXPECT_TRUE(src.IsEnded());
    // Two views have been read to their end by now, yet the source's own buffer still delivers all
    // three bytes.
    EXPECT_EQ(readAll(*src.GetBuffer()), "abc");

    src.SetTimeout(1, 500);
    EXPECT_EQ(src.GetTimeout(), qmoTimeval(1, 500));
    EXPECT_FALSE(src.IsTimedOut());
    qmoBaseEvent *e = src.CreateEvent();
    ASSERT_TRUE(e && e->AsAppEvent());
    // The caller owns the event made by CreateEvent.
    delete e;
}

TEST(QmoStreamBuf, OutputSourcesLendNothing)
{
    HANDLE r, w;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    xopipebuf po(w);
    xostdbuf so(0);
    // The casts give both elements the one type that the list needs. The checks then run through
    // the common base, for the pipe and the standard output source alike.
    for (xstreambuf *x : {(xstreambuf *)&po, (xstreambuf *)&so}) {
        EXPECT_EQ(x->AcquireInput(), nullptr);
        EXPECT_EQ(x->AcquireOutput(), nullptr);
        EXPECT_FALSE(x->IsViewLent());
        EXPECT_EQ(x->CreateEvent(), nullptr);
        EXPECT_EQ(x->QueryFirst() + x->QuerySecond() + x->QueryThird(1), 0);
        EXPECT_TRUE(x->GetTimeout().IsInfinite());
    }
    // Only the read end is closed here; po owns w.
    CloseHandle(r);
}

TEST(QmoStreamBuf, PipeEventsPollThePipe)
{
    HANDLE r, w;
    ASSERT_TRUE(CreatePipe(&r, &w, nullptr, 0));
    qmoPipeEvent ev(r);
    EXPECT_EQ(ev.GetKind(), qmoPipeEvent::Kind);
    EXPECT_EQ(ev.Self(), &ev);
    // An empty pipe with an open writer lets the 30 ms run out. Once a byte is there, the wait
    // below succeeds within its second, without the byte being read.
    EXPECT_FALSE(ev.Wait(qmoTimeval(0, 30000)));
    DWORD n;
    ASSERT_TRUE(WriteFile(w, "1", 1, &n, nullptr));
    EXPECT_TRUE(ev.Wait(qmoTimeval(1, 0)));
    CloseHandle(r);
    CloseHandle(w);
}

/* Standard input that is a pipe: views, the end, and the console event
** watching it like a pipe. In a child, whose standard input it replaces. */
bool standardInputAsPipe()
{
    // The bytes are written before descriptor 0 is replaced, and both before the source is made,
    // so the source finds a pipe with "abc" waiting. The results are gathered in ok instead of
    // returned early, so each lent view is released.
    int fds[2];
    if (pipe(fds) != 0 || write(fds[1], "abc", 3) != 3 || dup2(fds[0], 0) != 0)
        return false;
    xistdbuf src;
    qmoEvent ev(src.CreateEvent());
    bool ok = ev.GetBaseEvent() && ev.GetBaseEvent()->AsMOEvent() &&
              ev.GetBaseEvent()->AsMOEvent()->handleKind == QMO_HANDLE_CONSOLE && ev.Wait(qmoTimeval(1, 0));
    std::streambuf *v = src.AcquireInput();
    ok = ok && v && readAll(*v) == "abc" && !src.IsEnded();
    src.ReleaseInput();
    // This was the only write end, so closing it is what turns "no more data yet" into the end.
    // The three bytes must still be seen by the next view.
    close(fds[1]);
    v = src.AcquireInput();
    ok = ok && v && v->in_avail() == 3 && src.IsEnded();
    src.ReleaseInput();
    return ok && readAll(*src.GetBuffer()) == "abc";
}

TEST(QmoStreamBufDeathTest, StandardInputPipeLendsViewsAndEnds)
{
    // The threadsafe style starts the test program afresh for the child, so replacing descriptor 0
    // leaves the parent's standard input alone.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(_exit(standardInputAsPipe() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// Ends the process inside the hook, so the stopped operation does not carry on. The message goes
// to stderr, where the death tests match it, and the code 3 tells a stop from an ordinary exit.
int stopHook(const char *message, const char *file, int line)
{
    fprintf(stderr, "%s [%s:%d]\n", message, file, line);
    _exit(3);
}

TEST(QmoStreamBufDeathTest, WrongDirectionStops)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An input buffer has no put area, so sputc goes straight to overflow, which stops. The
    // pattern includes the file and line handed to the hook, so it has to follow when that
    // position changes; brackets are escaped because they are operators in a pattern.
    EXPECT_EXIT(
        {
            qmoSetAbortHook(stopHook);
            ScriptIn in({});
            in.sputc('x');
        },
        ::testing::ExitedWithCode(3),
        "qmoIStreamBuf::overflow \\(\\) can not be called \\[basictk/baselib/streamsrc/gensbuf:162\\]");
    // The mirror case: an output buffer has no get area, so sgetc ends in underflow.
    EXPECT_EXIT(
        {
            qmoSetAbortHook(stopHook);
            ScriptOut out({});
            out.sgetc();
        },
        ::testing::ExitedWithCode(3),
        "qmoOStreamBuf::underflow \\(\\) can not be called \\[basictk/baselib/streamsrc/gensbuf:316\\]");
}

} // namespace
