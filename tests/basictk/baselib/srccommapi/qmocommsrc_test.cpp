/*
** Communication sources: state names, the first error kept, the recursive
** state lock running deferred callbacks after the outermost release, the
** poll suspension count, and the common wait bounded by the expiry time.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basictk/baselib/srccommapi/qmocommsrc.h"

namespace {

// Drives a communication source through a subclass that lets a test set the state directly, choose
// the result of the inner wait and see which hooks ran. Wait takes the state lock and calls
// SignalAndWait, which ends in DoWait; DoWait notes the timeout it was handed, so a test sees both
// what was passed down and what became of the answer. The tests cover state changes, error
// keeping, deferred unlock callbacks, polling suspension and the expiry bound. Sources are created
// with new, held by AddRef and given up by Release.
class TestSource : public qmoCommSource {
public:
    explicit TestSource(const char *name = "Test") : qmoCommSource(name, 0) {}
    QmoErrorT waitResult = E_TIMEDOUT;
    qmoTimeval lastWait{-1, 0};
    std::vector<std::string> heard;

    void SetState(int s) { m_state = s; }
    QmoErrorT Wait(const qmoTimeval &t) override
    {
        // A refusal returns before the wait, when there is nothing to unlock; past this point the
        // single exit gives the lock back.
        if (!LockState())
            return E_LOCK_FAILED;
        QmoErrorT r = SignalAndWait(t);
        UnlockState();
        return r;
    }
    using qmoCommSource::ReportError;
    using qmoCommSource::ReportExpired;
    using qmoCommSource::ReportFinished;
    using qmoCommSource::SignalAndWait;

protected:
    QmoErrorT DoWait(const qmoTimeval &t) override
    {
        lastWait = t;
        return waitResult;
    }
    void OnFinished() override { heard.push_back("Finished"); }
    void OnExpired() override { heard.push_back("Expired"); }
    void OnError() override { heard.push_back("Error"); }
};

// The log and the lock are borrowed pointers, so both must still exist when the callback runs,
// which is at the outermost unlock and not when it is queued.
struct Recorder : qmoCommSource::StateLock::AtUnlockCb {
    std::vector<std::string> *log;
    std::string name;
    qmoCommSource::StateLock *lock;
    Recorder(std::vector<std::string> *l, std::string n, qmoCommSource::StateLock *k) : log(l), name(n), lock(k) {}
    // The count is read at run time: 0 gives "a free", anything else "a held", so the log shows on
    // which side of the release the call came.
    void Run() override { log->push_back(name + (lock->GetLockCount() == 0 ? " free" : " held")); }
};

TEST(CommSource, NamesAndDefaults)
{
    TestSource *s = new TestSource(nullptr);
    s->AddRef();
    EXPECT_STREQ(s->GetTypeName(), "non-specified");
    EXPECT_EQ(s->GetState(), -3);
    EXPECT_EQ(s->GetErrorInfo(), nullptr);
    EXPECT_TRUE(s->GetExpiryTime().IsInfinite());
    EXPECT_EQ(s->Clone(), nullptr);
    EXPECT_EQ(s->SerializeTo(nullptr), E_UNSUPPORTED);
    // The table goes one step past each end of the named range: -4 and 1 must both give "BOGUS",
    // as the base class has no name for a positive state.
    const struct {
        int state;
        const char *name;
    } names[] = {{-4, "BOGUS"}, {-3, "NOT_STARTED"}, {-2, "FINISHED"}, {-1, "ERROR"}, {0, "EXPIRED"}, {1, "BOGUS"}};
    for (auto &n : names)
        EXPECT_STREQ(s->GetStateDisplayName(n.state), n.name) << n.state;
    s->Release();
}

TEST(CommSource, TrailIdsAreUnique)
{
    TestSource *a = new TestSource(), *b = new TestSource();
    a->AddRef();
    b->AddRef();
    // The declarators are initialised left to right, so b is the later source and must get the
    // larger id.
    EXPECT_GT(a->GetTrailID(), 0);
    EXPECT_GT(b->GetTrailID(), a->GetTrailID());
    a->Release();
    b->Release();
}

TEST(CommSource, FirstErrorIsKept)
{
    TestSource *s = new TestSource();
    s->AddRef();
    s->SetState(1);
    s->ReportError(E_IO_FAILURE, 0, nullptr, "x");
    // This report arrives in state -1, so it changes neither the stored code nor the hook count:
    // one "Error" is heard for two reports.
    s->ReportError(E_EOF, 0, nullptr, "y");
    EXPECT_EQ(s->GetState(), -1);
    ASSERT_NE(s->GetErrorInfo(), nullptr);
    EXPECT_EQ(s->GetErrorInfo()->GetCode(), E_IO_FAILURE);
    EXPECT_STREQ(s->GetErrorInfo()->GetMessage(), "ERROR (detailed message is to be defined)");
    EXPECT_EQ(s->heard, (std::vector<std::string>{"Error"}));
    /* An error ends in FINISHED through the base only by ReportFinished. */
    s->ReportFinished();
    EXPECT_EQ(s->GetState(), -2);
    s->Release();
}

TEST(CommSource, ReportsRuledOutByTheState)
{
    for (int st : {-3, -2}) {
        TestSource *s = new TestSource();
        s->AddRef();
        s->SetState(st);
        s->ReportError(E_ERROR, 0, nullptr, "x");
        s->ReportExpired();
        EXPECT_EQ(s->GetState(), st);
        EXPECT_EQ(s->GetErrorInfo(), nullptr);
        EXPECT_TRUE(s->heard.empty());
        s->Release();
    }
    TestSource *s = new TestSource();
    s->AddRef();
    s->SetState(-3);
    s->ReportFinished(); /* NOT_STARTED is below -1 */
    EXPECT_EQ(s->GetState(), -3);
    // From a positive state the expiry is accepted and gives 0; the second report finds 0 already
    // set and stays silent, hence one "Expired".
    s->SetState(2);
    s->ReportExpired();
    EXPECT_EQ(s->GetState(), 0);
    s->ReportExpired();
    EXPECT_EQ(s->heard, (std::vector<std::string>{"Expired"}));
    s->Release();
}

TEST(CommSource, NestedLockRunsCallbacksAfterOutermostRelease)
{
    TestSource *s = new TestSource();
    s->AddRef();
    qmoCommSource::StateLock *lock = new qmoCommSource::StateLock();
    s->SetStateLock(lock);
    // The test takes no reference of its own, so this 1 is the source's, and the raw pointer is
    // usable only while some source holds the lock.
    EXPECT_EQ(lock->CountRefs(), 1);
    std::vector<std::string> log;
    ASSERT_TRUE(s->LockState());
    ASSERT_TRUE(s->LockState());
    lock->AtUnlock(new Recorder(&log, "a", lock));
    // A null callback between two real ones must be ignored without upsetting their order.
    lock->AtUnlock(nullptr);
    lock->AtUnlock(new Recorder(&log, "b", lock));
    s->UnlockState();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(lock->IsHeldByCaller());
    s->UnlockState();
    EXPECT_EQ(log, (std::vector<std::string>{"a free", "b free"}));
    EXPECT_FALSE(lock->IsHeldByCaller());
    /* Shared with a second source; dropping it from one keeps it alive. */
    TestSource *t = new TestSource();
    t->AddRef();
    t->SetStateLock(lock);
    EXPECT_EQ(lock->CountRefs(), 2);
    s->SetStateLock(nullptr);
    EXPECT_EQ(lock->CountRefs(), 1);
    t->Release();
    s->Release();
}

TEST(CommSource, PollSuspensionCounts)
{
    TestSource *s = new TestSource();
    s->AddRef();
    EXPECT_TRUE(s->CanBePolled());
    // The count runs 1, 2, 1 (still suspended), then 0, -1 and 0 again, so one resume too many
    // cancels the next suspension.
    s->SuspendPolling(true);
    s->SuspendPolling(true);
    s->SuspendPolling(false);
    EXPECT_FALSE(s->CanBePolled());
    s->SuspendPolling(false);
    EXPECT_TRUE(s->CanBePolled());
    s->SuspendPolling(false);
    EXPECT_TRUE(s->CanBePolled());
    s->SuspendPolling(true);
    EXPECT_TRUE(s->CanBePolled()); /* the count went below 0 */
    s->Release();
}

TEST(CommSource, WaitBoundedByExpiry)
{
    TestSource *s = new TestSource();
    s->AddRef();
    s->SetState(1);
    /* No expiry: the caller's timeout passes through; a timed-out wait is
    ** "still running". */
    EXPECT_EQ(s->Wait(qmoTimeval(1, 0)), E_IN_PROGRESS);
    EXPECT_EQ(s->lastWait.tv_sec, 1);
    EXPECT_EQ(s->Wait(qmoTimeval(INT_MAX, 0)), E_IN_PROGRESS);
    EXPECT_TRUE(s->lastWait.IsInfinite());
    /* Expiry 5 s ahead bounds an infinite wait to at most 5 s. */
    ASSERT_TRUE(s->SetTimeUntilExpired(qmoTimeval(5, 0)));
    EXPECT_EQ(s->Wait(qmoTimeval(INT_MAX, 0)), E_IN_PROGRESS);
    EXPECT_LE(s->lastWait.msec(), 5000);
    // The lower bound leaves two seconds for a slow run between setting the expiry and waiting.
    EXPECT_GE(s->lastWait.msec(), 3000);
    /* Results other than time-outs pass through unchanged. */
    s->waitResult = E_EOF;
    EXPECT_EQ(s->Wait(qmoTimeval(0, 0)), E_EOF);
    /* Expiry reached: EXPIRED and 131. */
    s->waitResult = E_TIMEDOUT;
    ASSERT_TRUE(s->SetTimeUntilExpired(qmoTimeval(0, 0)));
    EXPECT_EQ(s->Wait(qmoTimeval(INT_MAX, 0)), E_TIMEDOUT);
    // DoWait is still called once no time is left, with the infinite timeout cut to zero.
    EXPECT_EQ(s->lastWait, qmoTimeval(0, 0));
    EXPECT_EQ(s->GetState(), 0);
    EXPECT_EQ(s->heard, (std::vector<std::string>{"Expired"}));
    s->Release();
}

/* A lock that refuses: every guarded operation gives up. */
struct RefusingLock : qmoCommSource::StateLock {
    bool DoLock() override { return false; }
};

TEST(CommSource, RefusedLock)
{
    TestSource *s = new TestSource();
    s->AddRef();
    s->SetStateLock(new RefusingLock());
    EXPECT_FALSE(s->LockState());
    EXPECT_FALSE(s->SetTimeUntilExpired(qmoTimeval(0, 0)));
    EXPECT_TRUE(s->GetExpiryTime().IsInfinite());
    // The code comes from the LockState check in TestSource::Wait, so DoWait is not reached.
    EXPECT_EQ(s->Wait(qmoTimeval(0, 0)), E_LOCK_FAILED);
    s->Release();
}

TEST(CommSource, ErrorInfoClone)
{
    qmoErrorInfo info(E_EOF, 0, nullptr, "%d", 1);
    qmoErrorInfo *copy = static_cast<qmoErrorInfo *>(info.Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetCode(), E_EOF);
    copy->AddRef();
    copy->Release();
}

} // namespace
