/*
** The synchronous poller: adds and removes take effect at the next cycle,
** removals first; a sink may remove its own source mid-cycle; suspended
** sources stay registered; an asynchronous cycle leaves trail lines only
** when something happened in it.
*/
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "basictk/baselib/srccommapi/qmocommtrl.h"
#include "basictk/baselib/srccommapi/qmopoller.h"
#include "qmopoller_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

qmoSyncPoller *poller() { return static_cast<qmoSyncPoller *>(qmoPoller::GetInstance()); }

struct Sources {
    CountSource *a = new CountSource(), *b = new CountSource(), *c = new CountSource();
    Sources()
    {
        for (CountSource *s : {a, b, c})
            s->AddRef();
    }
    ~Sources()
    {
        poller()->Stop();
        for (CountSource *s : {a, b, c})
            s->Release();
    }
};

TEST(Poller, AddAndRemoveAtNextCycle)
{
    ASSERT_NE(poller(), nullptr);
    Sources s;
    poller()->OnAdd(s.a);
    poller()->OnAdd(s.a); /* twice: one entry, one reference */
    EXPECT_EQ(s.a->CountRefs(), 2);
    EXPECT_FALSE(poller()->IsPolled(s.a));
    poller()->Poll(false);
    EXPECT_TRUE(poller()->IsPolled(s.a));
    EXPECT_EQ(s.a->CountRefs(), 2);
    EXPECT_EQ(s.a->Polls(), 0); /* added at the end of that cycle */
    poller()->Poll(false);
    EXPECT_EQ(s.a->Polls(), 1);
    /* Added and removed between cycles: the removal finds nothing. */
    poller()->OnAdd(s.b);
    poller()->OnRemove(s.b);
    poller()->Poll(false);
    EXPECT_TRUE(poller()->IsPolled(s.b));
    poller()->OnRemove(s.b);
    poller()->Poll(false);
    EXPECT_FALSE(poller()->IsPolled(s.b));
    EXPECT_EQ(s.b->CountRefs(), 1);
}

TEST(Poller, SinkRemovesItsOwnSource)
{
    Sources s;
    for (CountSource *x : {s.a, s.b, s.c})
        poller()->OnAdd(x);
    poller()->Poll(false);
    /* Visited in trail-id order: a, b, c. */
    s.b->onPoll = [&] { poller()->OnRemove(s.b); };
    poller()->Poll(false);
    EXPECT_EQ(s.a->Polls(), 1);
    EXPECT_EQ(s.b->Polls(), 1);
    EXPECT_EQ(s.c->Polls(), 0); /* the visit stopped after b */
    EXPECT_FALSE(poller()->IsPolled(s.b));
    EXPECT_EQ(poller()->PolledCount(), 2);
    poller()->Poll(false);
    EXPECT_EQ(s.c->Polls(), 1);
}

TEST(Poller, SuspendedSourceIsSkippedButKept)
{
    Sources s;
    poller()->OnAdd(s.a);
    poller()->Poll(false);
    s.a->SuspendPolling(true);
    poller()->Poll(false);
    EXPECT_EQ(s.a->Polls(), 0);
    EXPECT_TRUE(poller()->IsPolled(s.a));
    s.a->SuspendPolling(false);
    poller()->Poll(false);
    EXPECT_EQ(s.a->Polls(), 1);
    /* Stop drops every source. */
    poller()->Stop();
    EXPECT_EQ(poller()->PolledCount(), 0);
    EXPECT_EQ(s.a->CountRefs(), 1);
}

TEST(Poller, AsyncCycleTrailLines)
{
    VyrTestDir dir;
    setenv("R_IPC_TRAIL", "1", 1);
    qmoCommTrailResetForTest();
    ASSERT_EQ(qmoCommTurnOnOutputTrail(dir.path().c_str(), nullptr), E_OK);
    Sources s;
    poller()->OnAdd(s.a);
    qmoCommAsyncPoll(); /* adds a; nothing written */
    qmoCommAsyncPoll(); /* polls a; a writes nothing */
    EXPECT_FALSE(qmoCommIsInAsyncPoll());
    bool inside = false;
    s.a->onPoll = [&] {
        inside = qmoCommIsInAsyncPoll();
        qmoCommWriteEventToTrail(s.a->GetTrailID(), "WAIT", 0, "", false);
    };
    qmoCommAsyncPoll();
    EXPECT_TRUE(inside);
    std::ifstream f(dir / "commtrl_out/events.txt", std::ios::binary);
    std::stringstream text;
    text << f.rdbuf();
    char wait[64];
    snprintf(wait, sizeof wait, "- %d WAIT 0 \n", s.a->GetTrailID());
    EXPECT_EQ(text.str(), std::string("S 0 POLL_START 0 \n") + wait + "S 0 POLL_STOP 0 \n");
    /* A hook runs before each asynchronous cycle. */
    static int hooked = 0;
    qmoCommSetAsyncPollHook([] { hooked++; });
    qmoCommAsyncPoll();
    qmoCommSetAsyncPollHook(nullptr);
    EXPECT_EQ(hooked, 1);
    qmoCommTrailResetForTest();
    unsetenv("R_IPC_TRAIL");
}

} // namespace
