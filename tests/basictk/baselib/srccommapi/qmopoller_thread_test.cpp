/*
** The poller with the thread library switched on: the poller thread polls
** sources owned by other threads and never those of the main thread, and a
** cycle started off the main thread while the main thread runs one returns
** at once.
*/
#include <gtest/gtest.h>

#include <thread>

#include "basictk/baselib/srccommapi/qmopoller.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "qmopoller_testutil.h"
#include "tests/support/vyrtestthreading.h"

namespace {

qmoSyncPoller *poller() { return static_cast<qmoSyncPoller *>(qmoPoller::GetInstance()); }

TEST(PollerThread, PollsOnlySourcesOfOtherThreads)
{
    vyrWithThreading([] {
        CountSource *mine = new CountSource(), *theirs = new CountSource();
        mine->AddRef();
        theirs->AddRef();
        theirs->SetOwner(thrGetMainThreadID() + 12345);
        poller()->OnAdd(mine);
        poller()->OnAdd(theirs);
        qmoPollerThread &t = poller()->GetThread();
        ASSERT_TRUE(t.Start());
        while (theirs->Polls() < 3)
            thrSleepMs(1);
        t.Stop();
        EXPECT_EQ(mine->Polls(), 0);
        /* The main thread polls both. */
        int before = theirs->Polls();
        poller()->Poll(false);
        EXPECT_EQ(mine->Polls(), 1);
        EXPECT_EQ(theirs->Polls(), before + 1);
        poller()->Stop();
        mine->Release();
        theirs->Release();
    });
}

TEST(PollerThread, SecondCycleOffMainThreadReturnsAtOnce)
{
    vyrWithThreading([] {
        CountSource *a = new CountSource(), *other = new CountSource();
        a->AddRef();
        other->AddRef();
        other->SetOwner(thrGetMainThreadID() + 12345);
        poller()->OnAdd(a);
        poller()->OnAdd(other);
        poller()->Poll(false);
        int seen = -1;
        /* While the main thread's cycle visits a, another thread tries one. */
        a->onPoll = [&] {
            std::thread t([&] {
                poller()->Poll(false);
                seen = other->Polls();
            });
            t.join();
        };
        poller()->Poll(false);
        EXPECT_EQ(seen, 0); /* the other thread's cycle did nothing */
        EXPECT_EQ(a->Polls(), 1);
        a->onPoll = nullptr;
        poller()->Stop();
        a->Release();
        other->Release();
    });
}

} // namespace
