// Reading a pipe through a CL stream against read(2) of the same pipe, and
// the wake-up of an event wait on one pipe against poll(2) on it.
#include <algorithm>
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "basictk/baselib/baselibsrc/qmoevent.h"
#include "basictk/baselib/srcstream/qmoclstream.h"
#include "basictk/baselib/srcstream/qmoserializer.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "platform/platfile.h"
#include "platform/platwin32x.h"

namespace {

// Measures pipe throughput and wake-up delay, each through the library and through the plain
// system call. The load sequence runs as a constructor, before main and so before any benchmark.
// For throughput, a writer thread fills a new pipe and closes its end while the benchmark thread
// reads to the end and checks the total. For wake-ups, two threads take turns through an atomic
// counter: one stamps the time and writes a byte, the other waits, reads the clock and drains the
// byte.
__attribute__((constructor)) void loadRows() { qmoRunLoadSequence(); }

// 67,108,864 bytes, an exact multiple of the piece size: 16,384 pieces. The writer sends whole
// pieces, so the readers' check for equality depends on this.
const size_t kTotal = 64u << 20;
const size_t kPiece = 4096;

/* Writes kTotal bytes into the pipe in pieces, then closes it. */
std::thread writer(HANDLE w)
{
    // The handle is captured by value because the parameter is gone once writer() returns, while
    // the thread runs on.
    return std::thread([w] {
        std::vector<char> piece(kPiece, 'v');
        for (size_t done = 0; done < kTotal; done += kPiece) {
            DWORD n;
            WriteFile(w, piece.data(), (DWORD)kPiece, &n, nullptr);
        }
        // Closing the write end is what lets the reader see the end of the data; otherwise its
        // loop would block after the last piece.
        CloseHandle(w);
    });
}

void BM_CLStream_PipeRead(benchmark::State &state)
{
    std::vector<char> buf(kPiece);
    for (auto _ : state) {
        HANDLE r, w;
        CreatePipe(&r, &w, nullptr, 0);
        std::thread t = writer(w);
        size_t got = 0;
        {
            xipipebuf src(r);
            qmoICLStream in(&src, qmoBinarySerializer::GetInstance());
            // A count of 0 ends the loop; the total is compared below, so stopping early is
            // reported.
            while (unsigned n = in.Read(buf.data(), (unsigned)kPiece))
                got += n;
        }
        // Joined after reading. A pipe holds far less than 64 MiB, so joining first would leave
        // the writer blocked on a full pipe and both threads stuck.
        t.join();
        if (got != kTotal)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kTotal);
}
BENCHMARK(BM_CLStream_PipeRead)->Unit(benchmark::kMillisecond);

void BM_Read2_PipeRead(benchmark::State &state)
{
    std::vector<char> buf(kPiece);
    for (auto _ : state) {
        HANDLE r, w;
        CreatePipe(&r, &w, nullptr, 0);
        std::thread t = writer(w);
        int fd = platFileDescriptor(r);
        size_t got = 0;
        ssize_t n;
        // read gives 0 once the writer has closed its end and -1 on an error; both stop the loop,
        // and the total tells them apart.
        while ((n = read(fd, buf.data(), kPiece)) > 0)
            got += (size_t)n;
        CloseHandle(r);
        t.join();
        if (got != kTotal)
            state.SkipWithError("short read");
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)kTotal);
}
BENCHMARK(BM_Read2_PipeRead)->Unit(benchmark::kMillisecond);

using Clock = std::chrono::steady_clock;
const int kWakeups = 10000;

/* Median wake-up in nanoseconds: a writer thread stamps the time and
** writes one byte; wait() blocks until the pipe is readable. */
template <class Wait> double medianWakeup(Wait wait)
{
    HANDLE r, w;
    CreatePipe(&r, &w, nullptr, 0);
    int fd = platFileDescriptor(r);
    // Holds the number of the round the reader has started. The writer waits for its own number,
    // so the rounds cannot overlap.
    std::atomic<int> go{0};
    std::atomic<int64_t> stamp{0};
    std::thread t([&] {
        for (int i = 1; i <= kWakeups; i++) {
            while (go.load(std::memory_order_acquire) != i)
                std::this_thread::yield();
            std::this_thread::sleep_for(std::chrono::microseconds(50)); /* let the reader block */
            // Stamped before the write, so the measured delay includes the write call as well as
            // the wake-up.
            stamp.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
            DWORD n;
            WriteFile(w, "w", 1, &n, nullptr);
        }
    });
    std::vector<int64_t> lat;
    lat.reserve(kWakeups);
    char c;
    for (int i = 1; i <= kWakeups; i++) {
        go.store(i, std::memory_order_release);
        wait(r, fd);
        // The clock is read as soon as wait() returns, ahead of the bookkeeping.
        int64_t now = Clock::now().time_since_epoch().count();
        lat.push_back(now - stamp.load(std::memory_order_acquire));
        // Takes the byte out again; left in the pipe, it would make the next wait return at once.
        if (read(fd, &c, 1) != 1)
            break;
    }
    t.join();
    CloseHandle(r);
    CloseHandle(w);
    // Only the middle element needs its sorted place, so a full sort is avoided. With 10,000
    // samples this is index 5000, the upper of the two middle ones.
    std::nth_element(lat.begin(), lat.begin() + (ptrdiff_t)lat.size() / 2, lat.end());
    return (double)lat[lat.size() / 2];
}

void BM_WaitForEvents_PipeWakeup(benchmark::State &state)
{
    for (auto _ : state) {
        double median = medianWakeup([](HANDLE r, int) {
            // The event and the list are built while the writer still sleeps, as a rule, but they
            // are destroyed before the clock is read, so their teardown counts in the delay.
            qmoEvent ev(new qmoANOPIPEEvent(r));
            qmoEvent::List list;
            list.push_back(&ev);
            qmoEventProcessor::WaitForEvents(list, qmoTimeval(INT_MAX, 0), qmoTimeval(INT_MAX, 0));
        });
        state.counters["median_ns"] = median;
    }
}
// One iteration already holds 10,000 wake-ups. The result to read is the median_ns counter; the
// reported time also includes the writer's sleeps.
BENCHMARK(BM_WaitForEvents_PipeWakeup)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Poll2_PipeWakeup(benchmark::State &state)
{
    for (auto _ : state) {
        double median = medianWakeup([](HANDLE, int fd) {
            struct pollfd p = {fd, POLLIN, 0};
            // A timeout of -1 waits without limit, the counterpart of the very long limits given
            // to the library's wait.
            poll(&p, 1, -1);
        });
        state.counters["median_ns"] = median;
    }
}
BENCHMARK(BM_Poll2_PipeWakeup)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
