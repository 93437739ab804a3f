// The job scheduler and the blocking queue against the standard library doing
// the same work: 100,000 jobs of summing 1,000 integers on 4 threads, and
// values handed from one thread to another.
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

/* Four threads taking jobs from one deque under a mutex and a condition. */
void BM_StdThreads_SumJobs4(benchmark::State &state)
{
    std::mutex m;
    std::condition_variable ready, finished;
    std::deque<Work *> queue;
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
                Work *w = queue.front();
                queue.pop_front();
                g.unlock();
                sumJob(w);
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
            std::lock_guard<std::mutex> g(m);
            queue.push_back(&w);
            ready.notify_one();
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
BENCHMARK(BM_StdThreads_SumJobs4)->Unit(benchmark::kMillisecond)->UseRealTime();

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
