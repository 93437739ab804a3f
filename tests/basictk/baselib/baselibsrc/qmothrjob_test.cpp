/*
** The job scheduler: the inline road at concurrency 1, the settings and the C
** table's answers in this process; real pools (threading on, a fresh process
** each) for children, cancelling, the three result policies, dependency sets,
** a second outside thread, shutdown, and a stress run of about 100,000 jobs
** with random children and sets checked by sum and counters.
*/
#include "basictk/baselib/baselibsrc/qmothrjob.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <gtest/gtest.h>
#include <pthread.h>
#include <thread>
#include <vector>

#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/rtlcore/qmosysinfo.h"
#include "tests/support/vyrtestthreading.h"

namespace {

void *P(intptr_t v) { return reinterpret_cast<void *>(v); }

std::atomic<int> ran{0};
std::atomic<int> cleaned{0};
std::atomic<bool> gate{false};

void countJob(void *) { ran++; }
void cleanupJob(void *) { cleaned++; }
void gatedJob(void *)
{
    while (!gate.load())
        std::this_thread::yield();
    ran++;
}
std::atomic<bool> firstGate{false};
void firstGatedJob(void *)
{
    while (!firstGate.load())
        std::this_thread::yield();
    ran++;
}

/* The setting is process-wide: each case sets what it needs. */
struct ConcurrencyGuard {
    int saved = qmoThrGetJobMaxConcurrency();
    ~ConcurrencyGuard() { qmoThrSetJobMaxConcurrency(saved); }
};

TEST(ThrJobInline, ConcurrencyOneRunsAtOnce)
{
    ConcurrencyGuard g;
    qmoThrSetJobMaxConcurrency(1);
    ran = 0;
    qmoThrJob *job = qmoThrJob_Post(countJob, nullptr, cleanupJob, nullptr);
    EXPECT_EQ(job, QMO_THR_JOB_DONE);
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(cleaned.load(), 0); /* no record, so no clean-up */
    EXPECT_EQ(qmoThrJob_Wait(job), 1);
    EXPECT_EQ(qmoThrJob_IsDone(job), 1);
    qmoThrJob_ReleaseHandle(&job);
    EXPECT_EQ(job, nullptr);

    QmoErrorT st = E_OK;
    EXPECT_EQ(qmoThrJob::PostJob(nullptr, nullptr, nullptr, nullptr, &st), nullptr);
    EXPECT_EQ(st, E_INVALID_ARG);

    qmoThrJobSet *set = nullptr;
    ASSERT_EQ(qmoThrJobSet_New(&set, 2), E_OK);
    job = qmoThrJob_Post(countJob, nullptr, nullptr, set);
    EXPECT_EQ(qmoThrJobSet_Add(set, job), E_OK);
    EXPECT_EQ(qmoThrJobSet_WaitAll(set), E_OK);
    EXPECT_EQ(qmoThrJobSet_AreAllDone(set), 1);
    void *out = P(5);
    EXPECT_EQ(qmoThrJobSet_IsAnyDone(set, &out), E_FINISHED);
    EXPECT_EQ(qmoThrJobSet_CancelAll(set), E_FINISHED);
    qmoThrJobSet *dep = set;
    EXPECT_EQ(qmoThrJob_Schedule(countJob, nullptr, nullptr, &dep, 1, nullptr), QMO_THR_JOB_DONE);
    EXPECT_EQ(ran.load(), 3);
    qmoThrJobSet_Dispose(&set);
    EXPECT_EQ(set, nullptr);
    EXPECT_EQ(qmoThrJobSet_New(&set, 3), E_INVALID_ARG);
}

TEST(ThrJobInline, NullAndDoneHandleAnswers)
{
    qmoThrJobSet *set = nullptr;
    void *out = nullptr;
    struct Row {
        const char *what;
        long got;
        long want;
    } rows[] = {
        {"Wait(null)", qmoThrJob_Wait(nullptr), 0},
        {"IsDone(null)", qmoThrJob_IsDone(nullptr), 1},
        {"Cancel(null)", qmoThrJob_Cancel(nullptr), 32},
        {"Cancel(done)", qmoThrJob_Cancel(QMO_THR_JOB_DONE), 32},
        {"SetNew(null)", qmoThrJobSet_New(nullptr, 0), 35},
        {"Add(null, done)", qmoThrJobSet_Add(nullptr, QMO_THR_JOB_DONE), 35},
        {"WaitAll(null)", qmoThrJobSet_WaitAll(nullptr), 35},
        {"AreAllDone(null)", qmoThrJobSet_AreAllDone(nullptr), 1},
        {"CancelAll(null)", qmoThrJobSet_CancelAll(nullptr), 35},
        {"IsAnyDone(null)", qmoThrJobSet_IsAnyDone(nullptr, &out), 35},
        {"WaitAny(null)", qmoThrJobSet_WaitAny(nullptr, &out), 35},
    };
    for (const Row &r : rows)
        EXPECT_EQ(r.got, r.want) << r.what;
    qmoThrJob_ReleaseHandle(nullptr);
    qmoThrJobSet_Dispose(nullptr);
    qmoThrJobSet_Dispose(&set);
    ConcurrencyGuard g;
    qmoThrSetJobMaxConcurrency(1);
    ASSERT_EQ(qmoThrJobSet_New(&set, 0), E_OK);
    EXPECT_EQ(qmoThrJobSet_Add(set, nullptr), E_INVALID_ARG);
    EXPECT_EQ(qmoThrJobSet_Add(set, QMO_THR_JOB_DONE), E_OK);
    qmoThrJobSet_Dispose(&set);
}

TEST(ThrJobInline, MaxConcurrencyIsClamped)
{
    ConcurrencyGuard g;
    int procs = qmoGetTotalNumOfProcessors();
    struct Row {
        int set;
        int want;
    } rows[] = {
        {0, 1}, {-3, 1}, {1, 1}, {2, std::min(2, procs)}, {procs + 1, std::min(procs, 64)}, {1000, std::min(procs, 64)},
    };
    for (const Row &r : rows) {
        qmoThrSetJobMaxConcurrency(r.set);
        EXPECT_EQ(qmoThrGetJobMaxConcurrency(), r.want) << r.set;
    }
}

TEST(ThrJobInline, ThreadingOffStopsAPoolAboveOne)
{
    if (qmoGetTotalNumOfProcessors() < 2)
        GTEST_SKIP() << "one processor: a pool is never above 1";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            qmoSetAbortHook(vyrTestStopHook);
            qmoThrSetJobMaxConcurrency(2);
            qmoThrJob_Post(countJob, nullptr, nullptr, nullptr);
        },
        ::testing::ExitedWithCode(3), "Threading must be enabled before using threads");
}

/* ---- real pools ---- */

qmoThrJob *children[3];
std::atomic<bool> posted{false};

void parentOfThree(void *)
{
    for (qmoThrJob *&c : children)
        c = qmoThrJob_Post(gatedJob, nullptr, nullptr, nullptr);
    posted = true;
    while (!gate.load())
        std::this_thread::yield();
}

TEST(ThrJob, ParentIsDoneAfterItsChildren)
{
    vyrWithThreading([] {
        qmoThrSetJobMaxConcurrency(4);
        qmoThrJob *parent = qmoThrJob_Post(parentOfThree, nullptr, nullptr, nullptr);
        ASSERT_NE(parent, nullptr);
        while (!posted.load())
            std::this_thread::yield();
        gate = true; /* children may have started: they end after the gate */
        EXPECT_EQ(qmoThrJob_Wait(parent), 1);
        EXPECT_EQ(ran.load(), 3); /* all three ran before the parent was done */
        for (qmoThrJob *&c : children) {
            EXPECT_EQ(qmoThrJob_IsDone(c), 1);
            qmoThrJob_ReleaseHandle(&c);
        }
        qmoThrJob_ReleaseHandle(&parent);
        qmoThrShutdownPoolOfJobWorkerThreads();
    });
}

TEST(ThrJob, CancellingTheParentDropsItsQueuedChildren)
{
    vyrWithThreading([] {
        /* One worker: it runs the parent, whose children stay in its deque
        ** while this thread does not help. */
        qmoThrSetJobMaxConcurrency(2);
        qmoThrJob *parent = qmoThrJob_Post(parentOfThree, nullptr, nullptr, nullptr);
        while (!posted.load())
            std::this_thread::yield();
        EXPECT_EQ(parent->Cancel(), E_OK);
        EXPECT_EQ(parent->Cancel(), E_FINISHED);
        gate = true;
        for (qmoThrJob *&c : children) {
            EXPECT_EQ(qmoThrJob_Wait(c), 1);
            EXPECT_EQ(c->State(), QMO_JOB_CANCELLED);
            qmoThrJob_ReleaseHandle(&c);
        }
        EXPECT_EQ(ran.load(), 0);
        EXPECT_EQ(parent->State(), QMO_JOB_CANCELLED);
        qmoThrJob_ReleaseHandle(&parent);
        qmoThrShutdownPoolOfJobWorkerThreads();
    });
}

/* Policy p: job 1 runs once all are posted, jobs 2 to 8 wait for the gate;
** job 8 has a clean-up function, so its result is the job itself until taken.
** Job 1 holds back until the set is full: finishing alone, it would end the
** set's running state, which drops results kept only while running. Being the
** oldest, it is the first one stolen, so no gated job can starve it. */
void runPolicy(int policy)
{
    qmoThrSetJobMaxConcurrency(4);
    qmoThrJobSet *set = nullptr;
    ASSERT_EQ(qmoThrJobSet_New(&set, policy), E_OK);
    std::vector<qmoThrJob *> jobs;
    jobs.push_back(qmoThrJob_Post(firstGatedJob, P(1), nullptr, set));
    for (intptr_t i = 2; i <= 8; i++)
        jobs.push_back(qmoThrJob_Post(gatedJob, P(i), i == 8 ? cleanupJob : nullptr, set));
    firstGate = true;
    void *out = nullptr;
    if (policy == 0) {
        EXPECT_EQ(qmoThrJobSet_IsAnyDone(set, &out), E_IN_PROGRESS);
    } else { /* handed out while the others still run */
        QmoErrorT st;
        while ((st = qmoThrJobSet_IsAnyDone(set, &out)) == E_IN_PROGRESS)
            std::this_thread::yield();
        EXPECT_EQ(st, E_OK);
        EXPECT_EQ(out, P(1));
        EXPECT_EQ(qmoThrJobSet_IsAnyDone(set, &out), E_IN_PROGRESS);
    }
    EXPECT_EQ(qmoThrJobSet_AreAllDone(set), 0);
    gate = true;
    EXPECT_EQ(qmoThrJobSet_WaitAll(set), E_OK);
    EXPECT_EQ(qmoThrJobSet_AreAllDone(set), 1);
    for (qmoThrJob *&j : jobs)
        qmoThrJob_ReleaseHandle(&j);
    if (policy == 2) { /* kept until release: each once */
        std::vector<void *> got;
        while (qmoThrJobSet_IsAnyDone(set, &out) == E_OK)
            got.push_back(out);
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, (std::vector<void *>{P(2), P(3), P(4), P(5), P(6), P(7), P(8)}));
    }
    EXPECT_EQ(qmoThrJobSet_IsAnyDone(set, &out), E_FINISHED);
    qmoThrJobSet_Dispose(&set);
    EXPECT_EQ(cleaned.load(), 1);
    EXPECT_EQ(ran.load(), 8);
    qmoThrShutdownPoolOfJobWorkerThreads();
}

TEST(ThrJob, ResultPolicies)
{
    vyrWithThreading([] { runPolicy(0); });
    vyrWithThreading([] { runPolicy(1); });
    vyrWithThreading([] { runPolicy(2); });
}

/* A set holds a job with a clean-up function until the set finishes, even
** when the job has run and its handle is gone. The gated job goes in first:
** a set whose jobs have all finished is done, so a quick job that finished
** before the other was added would rightly be let go. */
TEST(ThrJob, ASetHoldsACleanedJobUntilItFinishes)
{
    vyrWithThreading([] {
        qmoThrSetJobMaxConcurrency(4);
        qmoThrJobSet *set = nullptr;
        ASSERT_EQ(qmoThrJobSet_New(&set, 0), E_OK);
        qmoThrJob *slow = qmoThrJob_Post(gatedJob, nullptr, nullptr, set);
        qmoThrJob *quick = qmoThrJob_Post(countJob, nullptr, cleanupJob, set);
        qmoThrJob_ReleaseHandle(&quick);
        qmoThrJob_ReleaseHandle(&slow);
        while (ran.load() < 1)
            std::this_thread::yield();
        EXPECT_EQ(cleaned.load(), 0);
        gate = true;
        EXPECT_EQ(qmoThrJobSet_WaitAll(set), E_OK);
        EXPECT_EQ(ran.load(), 2);
        qmoThrJobSet_Dispose(&set);
        /* The worker that ran the quick job drops its own reference only
        ** after delivering the job's notifications, so the set may finish
        ** first and the clean-up then runs on that worker: once the workers
        ** are joined it has run, exactly once. */
        qmoThrShutdownPoolOfJobWorkerThreads();
        EXPECT_EQ(cleaned.load(), 1);
    });
}

std::atomic<int> order{0};
std::atomic<int> gatedAt{0};
std::atomic<int> scheduledAt{0};

TEST(ThrJob, ScheduledJobsWaitForRunningSetsOnly)
{
    vyrWithThreading([] {
        qmoThrSetJobMaxConcurrency(4);
        qmoThrJobSet *idle = nullptr;
        qmoThrJobSet *busy = nullptr;
        ASSERT_EQ(qmoThrJobSet_New(&idle, 0), E_OK);
        ASSERT_EQ(qmoThrJobSet_New(&busy, 0), E_OK);
        /* A done set: queued at once. */
        qmoThrJob *now = qmoThrJob_Schedule(countJob, nullptr, nullptr, &idle, 1, nullptr);
        EXPECT_EQ(qmoThrJob_Wait(now), 1);
        EXPECT_EQ(ran.load(), 1);
        /* A running set: only after its jobs. */
        qmoThrJob *first = qmoThrJob_Post(
            [](void *) {
                while (!gate.load())
                    std::this_thread::yield();
                gatedAt = ++order;
            },
            nullptr, nullptr, busy);
        qmoThrJobSet *deps[] = {idle, busy};
        qmoThrJob *after =
            qmoThrJob_Schedule([](void *) { scheduledAt = ++order; }, nullptr, nullptr, deps, 2, nullptr);
        ASSERT_NE(after, nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(after->State(), QMO_JOB_CREATED);
        gate = true;
        EXPECT_EQ(qmoThrJob_Wait(after), 1);
        EXPECT_EQ(gatedAt.load(), 1);
        EXPECT_EQ(scheduledAt.load(), 2);
        for (qmoThrJob **j : {&now, &first, &after})
            qmoThrJob_ReleaseHandle(j);
        qmoThrJobSet_Dispose(&idle);
        qmoThrJobSet_Dispose(&busy);
        qmoThrShutdownPoolOfJobWorkerThreads();
    });
}

TEST(ThrJob, WaitAnyGivesEachResultOnce)
{
    vyrWithThreading([] {
        qmoThrSetJobMaxConcurrency(4);
        qmoThrJobSet *set = nullptr;
        ASSERT_EQ(qmoThrJobSet_New(&set, 2), E_OK);
        for (intptr_t i = 1; i <= 200; i++) {
            qmoThrJob *j = qmoThrJob_Post(countJob, P(i), nullptr, set);
            qmoThrJob_ReleaseHandle(&j);
        }
        std::vector<int> seen(201, 0);
        void *out;
        QmoErrorT st;
        while ((st = qmoThrJobSet_WaitAny(set, &out)) == E_OK)
            seen[(intptr_t)out]++;
        EXPECT_EQ(st, E_FINISHED);
        EXPECT_EQ(std::count(seen.begin() + 1, seen.end(), 1), 200);
        EXPECT_EQ(ran.load(), 200);
        qmoThrJobSet_Dispose(&set);
        qmoThrShutdownPoolOfJobWorkerThreads();
    });
}

std::atomic<pthread_t> ranOn;

void secondOutsideThread(thrThread *)
{
    EXPECT_EQ(qmoThrSetupPoolOfJobWorkerThreads(), E_TRY_AGAIN);
    qmoThrJob *j = qmoThrJob_Post([](void *) { ranOn = pthread_self(); }, nullptr, nullptr, nullptr);
    EXPECT_EQ(j, QMO_THR_JOB_DONE);
    EXPECT_TRUE(pthread_equal(ranOn.load(), pthread_self()));
    gate = true;
}

TEST(ThrJob, ASecondOutsideThreadRunsItsJobsInline)
{
    vyrWithThreading([] {
        qmoThrSetJobMaxConcurrency(4);
        ASSERT_EQ(qmoThrSetupPoolOfJobWorkerThreads(), E_OK);
        qmoThrJob *mine = qmoThrJob_Post(gatedJob, nullptr, nullptr, nullptr);
        thrCThread other;
        other.func = secondOutsideThread;
        ASSERT_TRUE(other.Start());
        EXPECT_EQ(qmoThrJob_Wait(mine), 1);
        other.Wait();
        qmoThrJob_ReleaseHandle(&mine);
        qmoThrShutdownPoolOfJobWorkerThreads();
    });
}

TEST(ThrJob, ShutdownJoinsEveryWorkerAndAPoolComesBack)
{
    vyrWithThreading([] {
        qmoThrSetJobMaxConcurrency(4);
        for (int round = 0; round < 2; round++) {
            ASSERT_EQ(qmoThrSetupPoolOfJobWorkerThreads(), E_OK);
            while (qmoThrJobRunningWorkers() != 3)
                std::this_thread::yield();
            qmoThrJob *j = qmoThrJob_Post(countJob, nullptr, nullptr, nullptr);
            EXPECT_EQ(qmoThrJob_Wait(j), 1);
            qmoThrJob_ReleaseHandle(&j);
            qmoThrShutdownPoolOfJobWorkerThreads();
            EXPECT_EQ(qmoThrJobRunningWorkers(), 0);
        }
        EXPECT_EQ(ran.load(), 2);
    });
}

/* ---- stress ---- */

std::atomic<int64_t> stressRan{0};
std::atomic<int64_t> stressSum{0};
std::atomic<int> stressErrors{0};

uint64_t mix(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

/* A job's value: its id shifted by 2, its depth in the low bits. Its
** children follow from the id alone, so the whole tree is known up front. */
int childCount(int64_t v) { return (v & 3) < 3 ? (int)(mix((uint64_t)v) % 4) : 0; }
int64_t childValue(int64_t v, int k) { return (((v >> 2) * 4 + k + 1) << 2) | ((v & 3) + 1); }
bool childrenInASet(int64_t v) { return (mix((uint64_t)v) >> 8) & 1; }

void stressJob(void *a)
{
    int64_t v = (intptr_t)a;
    stressRan++;
    stressSum += v;
    int n = childCount(v);
    if (!childrenInASet(v)) { /* the parent ends after them anyway */
        for (int k = 0; k < n; k++) {
            qmoThrJob *j = qmoThrJob_Post(stressJob, P(childValue(v, k)), nullptr, nullptr);
            qmoThrJob_ReleaseHandle(&j);
        }
        return;
    }
    int policy = (int)((mix((uint64_t)v) >> 16) % 3);
    qmoThrJobSet *set = nullptr;
    if (qmoThrJobSet_New(&set, policy) != E_OK) {
        stressErrors++;
        return;
    }
    for (int k = 0; k < n; k++) {
        qmoThrJob *j = qmoThrJob_Post(stressJob, P(childValue(v, k)), nullptr, set);
        qmoThrJob_ReleaseHandle(&j);
    }
    qmoThrJobSet_WaitAll(set);
    int results = 0;
    void *out;
    while (qmoThrJobSet_IsAnyDone(set, &out) == E_OK)
        results++;
    if (results != (policy == 2 ? n : 0))
        stressErrors++;
    qmoThrJobSet_Dispose(&set);
}

void expected(int64_t v, int64_t &count, int64_t &sum)
{
    count++;
    sum += v;
    for (int k = 0; k < childCount(v); k++)
        expected(childValue(v, k), count, sum);
}

void stressRun()
{
    const int64_t tops = 12300; /* about 100,000 jobs in all */
    int64_t wantCount = 0, wantSum = 0;
    for (int64_t i = 1; i <= tops; i++)
        expected(i << 2, wantCount, wantSum);
    ASSERT_GT(wantCount, 95000);
    qmoThrJobSet *set = nullptr;
    ASSERT_EQ(qmoThrJobSet_New(&set, 2), E_OK);
    for (int64_t i = 1; i <= tops; i++) {
        qmoThrJob *j = qmoThrJob_Post(stressJob, P(i << 2), nullptr, set);
        ASSERT_NE(j, nullptr);
        qmoThrJob_ReleaseHandle(&j);
    }
    EXPECT_EQ(qmoThrJobSet_WaitAll(set), E_OK);
    int64_t topSum = 0, topCount = 0;
    void *out;
    while (qmoThrJobSet_IsAnyDone(set, &out) == E_OK) {
        topSum += (intptr_t)out;
        topCount++;
    }
    EXPECT_EQ(topCount, tops);
    EXPECT_EQ(topSum, (tops * (tops + 1) / 2) << 2);
    EXPECT_EQ(stressRan.load(), wantCount);
    EXPECT_EQ(stressSum.load(), wantSum);
    EXPECT_EQ(stressErrors.load(), 0);
    qmoThrJobSet_Dispose(&set);
    qmoThrShutdownPoolOfJobWorkerThreads();
}

TEST(ThrJobStress, HundredThousandJobsAtFour)
{
    vyrWithThreading([] {
        qmoThrSetJobMaxConcurrency(4);
        stressRun();
    });
}

TEST(ThrJobStress, HundredThousandJobsAtEight)
{
    vyrWithThreading([] {
        qmoThrSetJobMaxConcurrency(8);
        stressRun();
    });
}

} // namespace
