/*
 * Tests the per-thread side of the core: a last-in-first-out stack of cleanup callbacks, the
 * environment a thread reaches through the root's TLS index, and the contexts in that
 * environment's slots. A callback goes either on the thread's own stack or on that of its context,
 * and freeing a context runs the latter. A slot can be given another context for a while and then
 * restored. The callbacks log into one shared list that is compared for order, and the fixture
 * supplies the environment made by the core's set-up.
 */
#include "basictk/rtlcore/qmothrenv.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <string>
#include <thread>
#include <vector>

#include "basictk/rtlcore/qmolibctx.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/qmosysinfo.h"

namespace {

std::vector<std::string> calls;

void note(void *arg) { calls.push_back((const char *)arg); }

void other(void *arg) { calls.push_back(std::string("other:") + (const char *)arg); }

TEST(CbStack, LastInFirstOutWithRemovalOfTheUpperEntry)
{
    qmoCbStack s;
    void *arg = nullptr;
    EXPECT_EQ(s.PopCb(&arg), nullptr);
    EXPECT_EQ(s.PushCb(nullptr, nullptr), E_INVALID_ARG);
    for (const char *a : {"a", "b", "c", "d", "e", "f", "g", "h", "i"})
        ASSERT_EQ(s.PushCb(note, (void *)a), E_OK);
    EXPECT_EQ(s.capacity, 16) << "grows by 8";
    ASSERT_EQ(s.PushCb(other, (void *)"j"), E_OK);
    ASSERT_EQ(s.PushCb(note, (void *)"k"), E_OK);

    EXPECT_TRUE(s.RemoveCb(other, &arg));
    EXPECT_STREQ((const char *)arg, "j");
    EXPECT_FALSE(s.RemoveCb(other, &arg));
    // With j gone the stack holds a to i, then k. The search runs from the top, so k goes and a
    // stays.
    EXPECT_TRUE(s.RemoveCb(note, &arg)) << "pushed many times: the upper one goes";
    EXPECT_STREQ((const char *)arg, "k");
    EXPECT_EQ(s.PopCb(&arg), note);
    EXPECT_STREQ((const char *)arg, "i");
    // A null pointer means the argument is not wanted; h still leaves the stack. Of the 9 entries
    // a to i, i and h are now gone, which leaves 7.
    EXPECT_EQ(s.PopCb(nullptr), note);
    EXPECT_EQ(s.top, 7);

    calls.clear();
    // Execute runs the oldest first, Unwind the newest first; neither pops, so one stack can serve
    // both runs.
    s.Execute();
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "b", "c", "d", "e", "f", "g"}));
    calls.clear();
    s.Unwind();
    EXPECT_EQ(calls, (std::vector<std::string>{"g", "f", "e", "d", "c", "b", "a"}));
    EXPECT_EQ(s.top, 7) << "running leaves the entries";
    s.Clear();
    EXPECT_EQ(s.top, 0);
    EXPECT_EQ(s.capacity, 16);
}

class ThrEnv : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
        env = qmoThrEnv::GetEnv();
        ASSERT_NE(env, nullptr);
        calls.clear();
    }
    void TearDown() override { EXPECT_EQ(qmoRtlCoreCleanup(), 0); }
    qmoThrEnv *env = nullptr;
};

TEST_F(ThrEnv, SubstitutionOverAnEmptySlotAndBack)
{
    qmoThrCtx *a = qmoThrCtx::Create(), *b = qmoThrCtx::Create();
    for (int index : {5, -1}) {
        SCOPED_TRACE(index);
        // -1 stands for the library copy's own slot. That copy is the root here, with index 0, so
        // -1 means slot 0.
        int slot = index == -1 ? 0 : index;
        // The slot array grows on demand: slot 5 may not exist before the first substitution,
        // which takes the array to 8 slots.
        if (slot < env->ctxCount) {
            ASSERT_EQ(env->ctxSlots[slot], nullptr);
        }
        EXPECT_EQ(env->SubstContext(a, index), a);
        EXPECT_EQ(env->SubstContext(a, index), a) << "already there";
        // The slot goes from a to b and the displaced a is returned; over an empty slot the new
        // context itself came back. One restore then empties the slot: it undoes both
        // substitutions and does not go back to a.
        EXPECT_EQ(env->SubstContext(b, index), a);
        EXPECT_EQ(env->ctxSlots[slot], b);
        EXPECT_EQ(env->RestoreContext(index), b);
        EXPECT_EQ(env->ctxSlots[slot], nullptr);
        EXPECT_EQ(env->RestoreContext(index), nullptr) << "nothing to restore";
    }
    EXPECT_EQ(env->ctxCount, 8);
    EXPECT_EQ(env->SubstContext(nullptr, 1), nullptr);
    EXPECT_EQ(env->RestoreContext(1000), nullptr);
    a->Recycle(false);
    b->Recycle(false);
}

TEST_F(ThrEnv, SubstitutionOverTheThreadsOwnContext)
{
    qmoThrCtx *own = qmoThrCtx::GetCurrent();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(qmoThrCtx::GetCurrent(), own) << "created once, on demand";
    EXPECT_EQ(env->GetContext(true), own);
    qmoThrCtx *job = qmoThrCtx::Create();
    // Over the thread's own context the call returns job, not the context it covers. GetCurrent
    // then follows the slot, while GetContext(false) still finds the covered one.
    EXPECT_EQ(env->SubstContext(job, -1), job);
    EXPECT_EQ(qmoThrCtx::GetCurrent(), job);
    EXPECT_EQ(env->GetContext(false), own) << "the thread's own context while substituted";
    EXPECT_EQ(env->RestoreContext(-1), job);
    EXPECT_EQ(qmoThrCtx::GetCurrent(), own);
    job->Recycle(false);
}

TEST_F(ThrEnv, PerContextCallbacksOfASubstitutionOverAnEmptySlotGoToANewOwnContext)
{
    qmoThrCtx *job = qmoThrCtx::Create();
    ASSERT_EQ(env->SubstContext(job, -1), job);
    // The last argument, 1, asks for the context's stack. The thread has no context of its own
    // under job, so one is made to take the callback; on job's stack it would be tied to job's
    // life instead of the thread's.
    ASSERT_EQ(qmoThread_PushCleanupCb(note, (void *)"own", 1), E_OK);
    EXPECT_EQ(job->cbStack.top, 0);
    EXPECT_EQ(env->RestoreContext(-1), job);
    qmoThrCtx *own = qmoThrCtx::GetCurrent();
    ASSERT_NE(own, job);
    EXPECT_EQ(own->cbStack.top, 1);
    job->Recycle(false);
}

TEST_F(ThrEnv, FreeingAContextRunsItsCallbacksLastFirst)
{
    ASSERT_EQ(qmoThread_PushCleanupCb(note, (void *)"first", 1), E_OK);
    ASSERT_EQ(qmoThread_PushCleanupCb(note, (void *)"second", 1), E_OK);
    ASSERT_EQ(qmoThread_PushCleanupCb(note, (void *)"thread", 0), E_OK);
    env->FreeContext(-1);
    EXPECT_EQ(calls, (std::vector<std::string>{"second", "first"}));
    EXPECT_EQ(env->ctxSlots[qmoLibCtx::GetCurrent()->libIndex], nullptr);
    void *arg = nullptr;
    // The last argument, 0, selects the thread's stack, which FreeContext left alone: "thread" is
    // still there to be popped.
    EXPECT_EQ(qmoThread_PopCleanupCb(&arg, 0), note) << "the thread's own stack is not run";
    EXPECT_STREQ((const char *)arg, "thread");
}

TEST_F(ThrEnv, ThreadStackPushPopAndRemove)
{
    ASSERT_EQ(qmoThread_PushCleanupCb(note, (void *)"a", 0), E_OK);
    ASSERT_EQ(qmoThread_PushCleanupCb(other, (void *)"b", 0), E_OK);
    ASSERT_EQ(qmoThread_PushCleanupCb(note, (void *)"c", 0), E_OK);
    void *arg = nullptr;
    EXPECT_EQ(qmoThread_RmCleanupCb(other, &arg, 0), 1);
    EXPECT_STREQ((const char *)arg, "b");
    EXPECT_EQ(qmoThread_RmCleanupCb(other, &arg, 0), 0);
    EXPECT_EQ(qmoThread_PopCleanupCb(&arg, 0), note);
    EXPECT_STREQ((const char *)arg, "c");
    /* What is left is dropped, uncalled, with the environment at teardown. */
    EXPECT_TRUE(calls.empty());
}

TEST_F(ThrEnv, AThreadTheToolkitHasNeverSeenHasNoEnvironment)
{
    // Start values that the calls must not produce, so a result that was never written shows up as
    // a failure.
    QmoErrorT push = -1, pushCtx = -1;
    qmoCleanupCbFn popped = note;
    int removed = -1;
    int inMain = -1;
    std::thread t([&] {
        push = qmoThread_PushCleanupCb(note, nullptr, 0);
        pushCtx = qmoThread_PushCleanupCb(note, nullptr, 1);
        popped = qmoThread_PopCleanupCb(nullptr, 0);
        removed = qmoThread_RmCleanupCb(note, nullptr, 1);
        inMain = qmoThrIsInMainThread();
    });
    t.join();
    EXPECT_EQ(push, E_NOT_INITIALIZED);
    EXPECT_EQ(pushCtx, E_NOT_INITIALIZED);
    EXPECT_EQ(popped, nullptr);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(inMain, 0);
    EXPECT_EQ(qmoThrIsInMainThread(), 1);
}

TEST_F(ThrEnv, ANewThreadsEnvironmentIsItsOwn)
{
    qmoThrInfo *info = (qmoThrInfo *)0x1234;
    qmoThrEnv *created = nullptr, *seen = nullptr;
    QmoErrorT push = -1;
    std::thread t([&] {
        created = qmoThrEnv::CreateNew(info);
        seen = qmoThrEnv::GetEnv();
        push = qmoThread_PushCleanupCb(note, (void *)"t", 1);
        created->Free(); /* runs the context's callback */
        // The thread ends its environment itself, and the slot is cleared so that no freed pointer
        // stays in it.
        TlsSetValue(qmoLibCtx::GetCurrent()->tlsIndex, nullptr);
    });
    t.join();
    EXPECT_NE(created, env);
    EXPECT_EQ(seen, created);
    EXPECT_EQ(push, E_OK);
    EXPECT_EQ(calls, std::vector<std::string>{"t"});
}

TEST_F(ThrEnv, FieldsOfANewEnvironmentAndContext)
{
    qmoThrEnv *e = new qmoThrEnv(nullptr);
    EXPECT_EQ(e->self, e);
    EXPECT_EQ(e->libCtx, qmoLibCtx::GetCurrent());
    EXPECT_STREQ(e->threadName, "0");
    EXPECT_EQ(e->hiddenWindow, nullptr);
    e->Free();
    qmoThrCtx *c = qmoThrCtx::Create();
    EXPECT_EQ(c->libCtx, qmoLibCtx::GetCurrent());
    EXPECT_EQ(c->word13, 4u);
    ASSERT_NE(c->block8, nullptr);
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(c->block8[i], 0u);
    EXPECT_FALSE(c->Recycle(true)) << "a context never stays";
}

TEST(ThrEnvBare, NothingWithoutTheCore)
{
    // Without the fixture the core is down, and the lookups have to answer null rather than create
    // anything.
    EXPECT_EQ(qmoThrEnv::GetEnv(), nullptr);
    EXPECT_EQ(qmoThrCtx::GetCurrent(), nullptr);
    EXPECT_EQ(qmoThread_PushCleanupCb(note, nullptr, 0), E_NOT_INITIALIZED);
    EXPECT_EQ(qmoThrIsInMainThread(), 0);
}

TEST(ThrBind, ToOneProcessorOfTheMachine)
{
    ASSERT_EQ(qmoRtlCoreSetup(), E_OK);
    unsigned n = (unsigned)qmoGetTotalNumOfProcessors();
    EXPECT_EQ(qmoThrBindCurThreadToProcessor(n), E_INVALID_ARG);
    EXPECT_EQ(qmoThrBindCurThreadToProcessor(n + 100), E_INVALID_ARG);

    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    // The process may be limited to some processors, so the first allowed one is taken; binding to
    // a forbidden one would fail for reasons outside the code under test.
    unsigned cpu = 0;
    while (cpu < n && !CPU_ISSET(cpu, &allowed))
        cpu++;
    ASSERT_LT(cpu, n);
    QmoErrorT rc = -1;
    cpu_set_t after;
    // Cleared first, so that a failed read leaves a count of 0 and not chance bits. Both calls run
    // inside t because affinity belongs to the calling thread.
    CPU_ZERO(&after);
    std::thread t([&] { /* a thread of its own: the test's thread keeps its affinity */
                        rc = qmoThrBindCurThreadToProcessor(cpu);
                        sched_getaffinity(0, sizeof after, &after);
    });
    t.join();
    EXPECT_EQ(rc, E_OK);
    EXPECT_EQ(CPU_COUNT(&after), 1);
    EXPECT_TRUE(CPU_ISSET(cpu, &after));
    EXPECT_EQ(qmoRtlCoreCleanup(), 0);
}

} // namespace
