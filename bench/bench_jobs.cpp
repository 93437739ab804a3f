// The job scheduler and the blocking queue against the standard library doing
// the same work: 100,000 jobs of summing 1,000 integers on 4 threads, and
// values handed from one thread to another. Both sides are timed in real
// time: the scheduler's poster helps run jobs while the reference's only
// posts and sleeps, so the posting thread's CPU time would compare unlike
// work. Target: the scheduler at most 1.0 times the reference.
#include <atomic>
#include <benchmark/benchmark.h>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "basictk/baselib/baselibsrc/qmothrjob.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrqueue.h"
#include "basictk/rtlcore/qmoloadseq.h"

namespace {

__attribute__((constructor)) void loadRows()
{
    qmoRunLoadSequence();
    thrEnableThreading();
}

constexpr int kJobs = 100000;
constexpr int kInts = 1000;

struct Work {
    const int *data;
    int64_t sum;
};

const std::vector<int> &numbers()
{
    static std::vector<int> v = [] {
        std::vector<int> n(kInts);
        for (int i = 0; i < kInts; i++)
            n[i] = i * 7 % 13;
        return n;
    }();
    return v;
}

void sumJob(void *arg)
{
    auto *w = static_cast<Work *>(arg);
    int64_t s = 0;
    for (int i = 0; i < kInts; i++)
        s += w->data[i];
    w->sum = s;
    benchmark::ClobberMemory();
}

int64_t total(const std::vector<Work> &work)
{
    int64_t s = 0;
    for (const Work &w : work)
        s += w.sum;
    return s;
}

void BM_qmoThrJob_SumJobs4(benchmark::State &state)
{
    qmoThrSetJobMaxConcurrency(4);
    if (qmoThrSetupPoolOfJobWorkerThreads() != E_OK || qmoThrGetJobMaxConcurrency() != 4) {
        state.SkipWithError("no pool of 4");
        return;
    }
    std::vector<Work> work(kJobs, Work{numbers().data(), 0});
    for (auto _ : state) {
        qmoThrJobSet *set = nullptr;
        qmoThrJobSet_New(&set, 0);
        for (Work &w : work) {
            qmoThrJob *j = qmoThrJob_Post(sumJob, &w, nullptr, set);
            qmoThrJob_ReleaseHandle(&j);
        }
        qmoThrJobSet_WaitAll(set);
        qmoThrJobSet_Dispose(&set);
        benchmark::DoNotOptimize(total(work));
    }
    qmoThrShutdownPoolOfJobWorkerThreads();
    state.SetItemsProcessed(state.iterations() * kJobs);
}
BENCHMARK(BM_qmoThrJob_SumJobs4)->Unit(benchmark::kMillisecond)->UseRealTime();

/* Four threads taking jobs from one deque under a mutex and a condition.
** Each post makes a job record with a handle, as qmoThrJob_Post must (the
** handle can be waited on or asked whether the job is done): a state the
** runner moves from queued to running to done, and two references, the
** caller's handle and the queue's, the last of which frees the record. */
struct RefJob {
    void (*fn)(void *);
    void *arg;
    std::atomic<int> state{1}; /* 1 queued, 2 running, 3 done */
    std::atomic<int> refs{2};
};

void refJobRelease(RefJob *j)
{
    if (j->refs.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete j;
}

template <bool Records> void stdThreadsSumJobs4(benchmark::State &state)
{
    std::mutex m;
    std::condition_variable ready, finished;
    std::deque<void *> queue; /* job records, or the work itself */
    int left = 0;
    bool stop = false;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&] {
            std::unique_lock<std::mutex> g(m);
            for (;;) {
                ready.wait(g, [&] { return stop || !queue.empty(); });
                if (queue.empty())
                    return;
                void *p = queue.front();
                queue.pop_front();
                g.unlock();
                if (!Records) {
                    sumJob(p);
                } else {
                    auto *j = static_cast<RefJob *>(p);
                    int queued = 1;
                    if (j->state.compare_exchange_strong(queued, 2, std::memory_order_acq_rel))
                        j->fn(j->arg);
                    j->state.store(3, std::memory_order_release);
                    refJobRelease(j);
                }
                g.lock();
                if (--left == 0)
                    finished.notify_all();
            }
        });
    std::vector<Work> work(kJobs, Work{numbers().data(), 0});
    for (auto _ : state) {
        {
            std::lock_guard<std::mutex> g(m);
            left = kJobs;
        }
        for (Work &w : work) {
            void *p = Records ? static_cast<void *>(new RefJob{sumJob, &w}) : &w;
            {
                std::lock_guard<std::mutex> g(m);
                queue.push_back(p);
                ready.notify_one();
            }
            if (Records) /* the caller's handle, released at once as on the scheduler's side */
                refJobRelease(static_cast<RefJob *>(p));
        }
        std::unique_lock<std::mutex> g(m);
        finished.wait(g, [&] { return left == 0; });
        g.unlock();
        benchmark::DoNotOptimize(total(work));
    }
    {
        std::lock_guard<std::mutex> g(m);
        stop = true;
    }
    ready.notify_all();
    for (std::thread &t : threads)
        t.join();
    state.SetItemsProcessed(state.iterations() * kJobs);
}
void BM_StdThreads_SumJobs4(benchmark::State &state) { stdThreadsSumJobs4<true>(state); }
BENCHMARK(BM_StdThreads_SumJobs4)->Unit(benchmark::kMillisecond)->UseRealTime();

/* The same without job records: less than a post must do, for comparison. */
void BM_StdThreads_SumJobs4_NoRecords(benchmark::State &state) { stdThreadsSumJobs4<false>(state); }
BENCHMARK(BM_StdThreads_SumJobs4_NoRecords)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kValues = 100000;

void BM_thrQueue_PutGet(benchmark::State &state)
{
    thrQueue *q = thrQueue_New();
    for (auto _ : state) {
        std::thread consumer([q] {
            intptr_t s = 0;
            for (int i = 0; i < kValues; i++)
                s += (intptr_t)thrQueue_Get(q);
            benchmark::DoNotOptimize(s);
        });
        for (intptr_t i = 1; i <= kValues; i++)
            thrQueue_Put(q, (void *)i);
        consumer.join();
    }
    thrQueue_Delete(q);
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_thrQueue_PutGet)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StdDeque_PutGet(benchmark::State &state)
{
    std::mutex m;
    std::condition_variable cv;
    std::deque<void *> q;
    for (auto _ : state) {
        std::thread consumer([&] {
            intptr_t s = 0;
            for (int i = 0; i < kValues; i++) {
                std::unique_lock<std::mutex> g(m);
                cv.wait(g, [&] { return !q.empty(); });
                s += (intptr_t)q.front();
                q.pop_front();
            }
            benchmark::DoNotOptimize(s);
        });
        for (intptr_t i = 1; i <= kValues; i++) {
            std::lock_guard<std::mutex> g(m);
            q.push_back((void *)i);
            cv.notify_one();
        }
        consumer.join();
    }
    state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_StdDeque_PutGet)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
