/*
 * Exercises the task queues in coretools: worker threads, the queue the main thread serves, the
 * worker count and the core locks. Each queue test builds Task records with task(), hands them
 * over by copy or by reference, and reads the results from a log vector and from the calls counter
 * in the caller's own record. The log has no lock, so a test may read it only after a synchronous
 * task, a free of the worker or a join has shown that the serving thread is done with it. Cases
 * without threading run directly, while the others pass their body to vyrWithThreading.
 */
#include "coretools/vyrworkers.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "basictk/baselib/baselibsrc/qmothrjob.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/support/vyrtestenv.h"
#include "tests/support/vyrtestthreading.h"

namespace {

TEST(VyrWorkerCount, FollowsTheProcessorCount)
{
    for (const char *value : {"4", "1", "abc"}) {
        SCOPED_TRACE(value);
        VyrTestEnv env("NUMBER_OF_PROCESSORS", value);
        // The expected count comes from the text itself: "4" gives '4' - '0' = 4, while "abc",
        // which holds no number, must fall back to one worker.
        EXPECT_EQ(vyr_worker_count(), value[0] == 'a' ? 1 : value[0] - '0');
    }
}

/* A task record: the function first, then what the test needs, padded to
** the queue's record size. */
struct Task {
    vyr_task_fn fn;
    std::vector<int> *log; /* touched only by the serving thread */
    int value;
    int calls;
    Task *self;
    // With 8-byte pointers the named members take 8 + 8 + 4 + 4 + 8 = 32 bytes, so pad fills the
    // other WT_TASK_SIZE - 32. A new member must be subtracted here too.
    char pad[WT_TASK_SIZE - sizeof(vyr_task_fn) - sizeof(void *) - 2 * sizeof(int) - sizeof(void *)];
};
// Fails the build if a change to the members, or alignment gaps between them, makes the record
// differ from the queue's size.
static_assert(sizeof(Task) == WT_TASK_SIZE);

void logValue(void *record)
{
    Task *t = (Task *)record;
    t->log->push_back(t->value);
    // Counts in whichever record the queue passed in. A task run from a copy leaves the caller's
    // calls at 0, and one run by reference raises it, which is how the tests tell the two apart.
    t->calls++;
}

void noteAddress(void *record)
{
    Task *t = (Task *)record;
    t->self = t;
    t->calls++;
}

Task task(vyr_task_fn fn, std::vector<int> *log = nullptr, int value = 0)
{
    Task t;
    // Zeroes calls, self and the padding as well, so that counting starts from 0 and no
    // indeterminate bytes are handed to the queue.
    memset(&t, 0, sizeof t);
    t.fn = fn;
    t.log = log;
    t.value = value;
    return t;
}

TEST(WorkerThreadsOff, NoWorkerAndNoConcurrencyChange)
{
    EXPECT_EQ(WorkerThread_new("w"), nullptr);
    // The call reports success with threading off but has no effect: the count checked below is 2
    // from the environment, not 8.
    EXPECT_EQ(vyr_set_job_concurrency(nullptr, "8"), 0);
    VyrTestEnv env("NUMBER_OF_PROCESSORS", "2");
    EXPECT_EQ(vyr_worker_count(), 2);
    EXPECT_EQ(workerthread_free_ptr(nullptr), 0);
}

class WorkerReports : public coretest::ReportsOnTest {};

TEST_F(WorkerReports, MainQueueMisuseIsReported)
{
    // The return value is the state before the call, so the first enable answers 0 and the
    // repeated one answers 1 along with its report. Enabling does not nest: a single disable below
    // is enough to close the queue.
    EXPECT_EQ(MTtask_queue_set_enable(1), 0);
    EXPECT_EQ(MTtask_queue_set_enable(1), 1);
    EXPECT_NE(capture.take().find("recursion is illegal"), std::string::npos);
    EXPECT_EQ(MTtask_queue_set_enable(0), 1);
    EXPECT_EQ(MTtask_queue_is_enabled(), 0);
    EXPECT_EQ(MTtask_queue_set_enable(0), 0);
    EXPECT_NE(capture.take().find("not enabled"), std::string::npos);
    /* Threading off: serving an empty queue returns instead of spinning. */
    MTtask_queue_set_enable(1);
    MainThread_ServiceTaskRequests();
    MTtask_queue_set_enable(0);

    Task t = task(noteAddress);
    // The calls count of 1 in the caller's own record shows that a task of an unknown type ran by
    // reference and before the call returned.
    EXPECT_EQ(MainThread_do_task("bad", &t, 3), 1); /* reported, and still run */
    EXPECT_EQ(t.calls, 1);
    EXPECT_NE(capture.take().find("Illegal MTtask type"), std::string::npos);
}

/* ---- with threads; each case runs in its own process ---- */

TEST(WorkerThreads, QueueOrderAndSynchronousWait)
{
    vyrWithThreading([] {
        WorkerThread *w = WorkerThread_new("order");
        ASSERT_NE(w, nullptr);
        std::vector<int> log;
        Task a = task(logValue, &log, 1), b = task(logValue, &log, 2), c = task(logValue, &log, 3);
        EXPECT_EQ(WorkerThread_do_task(w, "a", &a, WT_TASK_ASYNC), 0);
        EXPECT_EQ(WorkerThread_do_task(w, "b", &b, WT_TASK_ASYNC), 0);
        /* Copies ran: the caller's records are untouched. */
        EXPECT_EQ(WorkerThread_do_task(w, "c", &c, WT_TASK_SYNC), 1);
        // Reading log here is sound only because c was synchronous: the queue is first in, first
        // out, so once c has finished, a and b have too, and the worker is idle.
        EXPECT_EQ((std::vector<int>{1, 2, 3}), log);
        EXPECT_EQ(a.calls, 0);
        EXPECT_EQ(c.calls, 1); /* synchronous tasks run by reference */

        /* More than a batch of nodes and several recycling groups. */
        for (int i = 0; i < 130; i++) {
            // This record goes out of scope at the end of each pass, possibly before the worker
            // reaches it, so the test depends on asynchronous tasks being copied.
            Task t = task(logValue, &log, 100 + i);
            WorkerThread_do_task(w, "many", &t, WT_TASK_ASYNC);
        }
        Task sync = task(logValue, &log, -1);
        EXPECT_EQ(WorkerThread_do_task(w, "sync", &sync, WT_TASK_SYNC), 1);
        // Three values from the first round, 130 from the loop and the final -1 make 134. The
        // loop's values therefore sit at log[3] (100) to log[132] (229).
        ASSERT_EQ(log.size(), 3u + 130 + 1);
        for (int i = 0; i < 130; i++)
            EXPECT_EQ(log[3 + i], 100 + i);
        EXPECT_GE(w->nodes_made, WT_NODE_BATCH);
        EXPECT_EQ(workerthread_free_ptr(w), 1);
    });
}

TEST(WorkerThreads, SeveralProducersKeepTheirOwnOrder)
{
    vyrWithThreading([] {
        WorkerThread *w = WorkerThread_new("shared");
        ASSERT_NE(w, nullptr);
        constexpr int kProducers = 4, kEach = 300;
        std::vector<int> log;
        std::vector<std::thread> producers;
        std::atomic<int> synced{0};
        for (int p = 0; p < kProducers; p++)
            producers.emplace_back([&, p] {
                for (int i = 0; i < kEach; i++) {
                    // Packs producer and sequence number into one value: 20005 is item 5 of
                    // producer 2. This works while kEach stays below 10000.
                    Task t = task(logValue, &log, p * 10000 + i);
                    // Every seventh task (i = 6, 13, 20 and so on) waits for the worker, so
                    // blocking and non-blocking calls from different threads are mixed in one
                    // queue.
                    WorkerThread_do_task(w, "p", &t, i % 7 == 6 ? WT_TASK_SYNC : WT_TASK_ASYNC);
                }
                // Carries the sequence number kEach, so each producer logs 301 values. Being
                // synchronous, it also ensures that all of a producer's tasks have run before its
                // thread ends, which makes the log readable after the joins.
                Task last = task(logValue, &log, p * 10000 + kEach);
                if (WorkerThread_do_task(w, "last", &last, WT_TASK_SYNC) == 1)
                    synced++;
            });
        for (std::thread &t : producers)
            t.join();
        EXPECT_EQ(synced.load(), kProducers);
        ASSERT_EQ(log.size(), (size_t)kProducers * (kEach + 1));
        std::vector<int> next(kProducers, 0);
        for (int v : log) {
            int p = v / 10000;
            // Producers may interleave freely. Only the order within each one is checked, by
            // expecting its numbers to count up from 0 without a gap.
            EXPECT_EQ(v % 10000, next[p]++) << "producer " << p;
        }
        _workerthread_free(&w);
        EXPECT_EQ(w, nullptr);
    });
}

// Global because a task function receives nothing but its record. It is never set back to 0, so it
// serves one test per process.
std::atomic<int> gateOpen{0};
void waitAtGate(void *record)
{
    // Keeps the worker busy inside the first task, so that everything queued afterwards stays
    // pending until the gate opens.
    while (!gateOpen.load())
        std::this_thread::yield();
    logValue(record);
}

TEST(WorkerThreads, FreeRunsPendingTasksFirstAndRefusesLaterOnes)
{
    vyrWithThreading([] {
        WorkerThread *w = WorkerThread_new("retrieve_named_object"); /* the large-stack worker */
        ASSERT_NE(w, nullptr);
        std::vector<int> log;
        Task gate = task(waitAtGate, &log, 0);
        WorkerThread_do_task(w, "gate", &gate, WT_TASK_ASYNC);
        for (int i = 1; i <= 60; i++) {
            Task t = task(logValue, &log, i);
            WorkerThread_do_task(w, "pending", &t, WT_TASK_ASYNC);
        }
        /* Opens the gate once the free has queued its final task, so the
        ** 60 tasks are still pending when the worker is told to end. */
        std::thread opener([w] {
            for (;;) {
                // The closed flag is read under the queue's mutex because the freeing thread may
                // be changing it. The lambda holds its own copy of the pointer, since
                // _workerthread_free clears the variable w.
                thrMutex_Lock(w->queue_mutex);
                bool closed = w->closed;
                thrMutex_Unlock(w->queue_mutex);
                if (closed)
                    break;
                std::this_thread::yield();
            }
            // Must stay after the last use of w. The worker cannot finish while it waits at the
            // gate, but once the gate opens it can end and be freed at any moment.
            gateOpen = 1;
        });
        _workerthread_free(&w);
        opener.join();
        // The gate task logs 0 and the pending ones 1 to 60, hence 61 entries with log[i] == i. A
        // free that dropped queued work would leave fewer.
        ASSERT_EQ(log.size(), 61u);
        for (int i = 0; i <= 60; i++)
            EXPECT_EQ(log[i], i);
    });
}

TEST(WorkerThreads, NothingRunsAfterTheFinalTask)
{
    vyrWithThreading([] {
        WorkerThread *w = WorkerThread_new("closing");
        ASSERT_NE(w, nullptr);
        std::vector<int> log;
        Task t = task(logValue, &log, 5);
        EXPECT_EQ(WorkerThread_do_task(w, "t", &t, WT_TASK_SYNC), 1);
        // A null record is the final task. Waiting for it succeeds like any other synchronous
        // call, and from then on the queue accepts nothing.
        EXPECT_EQ(WorkerThread_do_task(w, nullptr, nullptr, WT_TASK_SYNC), 1); /* the final task */
        EXPECT_EQ(WorkerThread_do_task(w, "late", &t, WT_TASK_ASYNC), 0);
        // A refused synchronous call must return 0 at once; if it waited for a worker that has
        // ended, the test would hang here.
        EXPECT_EQ(WorkerThread_do_task(w, "late", &t, WT_TASK_SYNC), 0);
        Task more[2] = {task(logValue, &log, 6), task(logValue, &log, 7)};
        WorkerThread_do_multiple_async_tasks(w, "late", 2, more, 0);
        _workerthread_free(&w);
        EXPECT_EQ((std::vector<int>{5}), log);
    });
}

TEST(WorkerThreads, BatchOfTasksRunsWholeAndInOrder)
{
    vyrWithThreading([] {
        WorkerThread *w = WorkerThread_new("batch");
        ASSERT_NE(w, nullptr);
        std::vector<int> log;
        std::vector<Task> tasks;
        for (int i = 0; i < 40; i++)
            tasks.push_back(task(logValue, &log, i));
        tasks[10].fn = nullptr; /* a terminating task before the end is skipped */
        WorkerThread_do_multiple_async_tasks(w, "copies", (int)tasks.size(), tasks.data(), 0);
        // These records are used in place, so tasks must neither be resized nor destroyed until
        // the synchronous task below has returned.
        WorkerThread_do_multiple_async_tasks(w, "refs", 3, tasks.data(), WT_TASK_BY_REF);
        Task sync = task(logValue, &log, -1);
        WorkerThread_do_task(w, "sync", &sync, WT_TASK_SYNC);
        std::vector<int> want;
        for (int i = 0; i < 40; i++)
            if (i != 10)
                want.push_back(i);
        // The copies give 0 to 39 without 10, then the three references repeat 0, 1 and 2, and the
        // synchronous task adds -1: 43 values in all.
        want.insert(want.end(), {0, 1, 2, -1});
        EXPECT_EQ(want, log);
        EXPECT_EQ(tasks[0].calls, 1); /* by reference: the caller's records ran */
        EXPECT_EQ(tasks[3].calls, 0);
        _workerthread_free(&w);
    });
}

TEST(WorkerThreads, MainThreadQueueServesOtherThreads)
{
    vyrWithThreading([] {
        EXPECT_EQ(MTtask_queue_set_enable(1), 0);
        std::vector<int> log; /* touched on the main thread only */
        std::thread other([&] {
            Task a = task(logValue, &log, 1);
            MainThread_do_task("a", &a, WT_TASK_ASYNC);
            Task b = task(logValue, &log, 2);
            MainThread_do_task("b", &b, WT_TASK_SYNC);
            EXPECT_EQ(b.calls, 1);
            // Sent only after b has completed, so nothing is left behind it when the loop ends.
            // Without it MainThread_ServiceTaskRequests would not return and the join would never
            // be reached.
            MainThread_do_task("end", nullptr, WT_TASK_SYNC); /* ends the serving loop */
        });
        MainThread_ServiceTaskRequests();
        other.join();
        EXPECT_EQ((std::vector<int>{1, 2}), log);
        EXPECT_EQ(MTtask_queue_set_enable(0), 1);
        /* Reopened for a second round. */
        EXPECT_EQ(MTtask_queue_set_enable(1), 0);
        std::thread again([&] {
            Task c = task(logValue, &log, 3);
            MainThread_do_task("c", &c, WT_TASK_SYNC);
            MainThread_do_task("end", nullptr, WT_TASK_SYNC);
        });
        MainThread_ServiceTaskRequests();
        again.join();
        EXPECT_EQ((std::vector<int>{1, 2, 3}), log);
        MTtask_queue_set_enable(0);
    });
}

TEST(WorkerThreads, JobConcurrencyCapsTheWorkerCount)
{
    vyrWithThreading([] {
        EXPECT_EQ(vyr_set_job_concurrency(nullptr, "8"), 0);
        // A request for 8 is accepted but the count stops at WT_MAX_WORKERS, while the 2 set below
        // is taken as it is.
        EXPECT_EQ(vyr_worker_count(), WT_MAX_WORKERS);
        EXPECT_EQ(qmoThrGetJobMaxConcurrency() > 1, true);
        EXPECT_EQ(vyr_set_job_concurrency(nullptr, "2"), 0);
        EXPECT_EQ(vyr_worker_count(), 2);
        for (const char *bad : {"0", "-3", "abc", ""})
            EXPECT_EQ(vyr_set_job_concurrency(nullptr, bad), -1) << bad;
        EXPECT_EQ(vyr_set_job_concurrency(nullptr, nullptr), -1);
        // Refused values leave the earlier setting in force, so the count is still 2.
        EXPECT_EQ(vyr_worker_count(), 2);
    });
}

TEST(WorkerThreads, CoreLocks)
{
    vyrWithThreading([] {
        EXPECT_EQ(core_trylock_b(), 0); /* not made yet: nothing */
        core_lock_b();
        core_locks_new();
        core_lock_b();
        core_lock_b(); /* recursive */
        // Tried from another thread because the lock is recursive: the owner's own attempt would
        // succeed and prove nothing.
        std::thread other([] { EXPECT_EQ(core_trylock_b(), 0); });
        other.join();
        core_unlock_b();
        // The lock was taken twice after core_locks_new, so it takes both unlocks before the next
        // thread's attempt can succeed. The core_lock_b call made before the locks existed needs
        // no matching unlock.
        core_unlock_b();
        std::thread again([] {
            EXPECT_EQ(core_trylock_b(), 1);
            core_unlock_b();
            core_lock_a(); /* off the main thread: taken */
            core_unlock_a();
            core_lock_c();
            core_lock_c();
            core_unlock_c();
            core_unlock_c();
        });
        again.join();
        core_lock_a(); /* on the main thread: nothing */
        core_unlock_a();
    });
}

} // namespace
