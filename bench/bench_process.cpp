// Starting and reaping /bin/true through qmoProcess against posix_spawn and
// waitpid, and 16 MiB through cat via a piped process's streams against
// posix_spawn of cat with plain pipes and read/write.
#include <benchmark/benchmark.h>
#include <climits>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "basictk/baselib/baselibsrc/qmopipedprocess.h"
#include "basictk/baselib/baselibsrc/qmoprocess.h"
#include "basictk/rtlcore/qmoloadseq.h"

// Compares the toolkit's process classes and the core's program runner with direct system calls,
// and cached host look-ups with a hash map. The start benchmarks run their children one after
// another, waiting for each before the next. The cat benchmarks write from a second thread while
// the first one reads, and end when closing the input makes cat finish. The host benchmark puts
// its own resolver in place, fills the cache with one pass and only then starts timing.
extern char **environ;

namespace {

// The constructor attribute runs this before main, and so ahead of the benchmarks.
__attribute__((constructor)) void loadRows() { qmoRunLoadSequence(); }

const int kStarts = 200;
// 16,777,216 bytes, or 256 pieces. It must stay a whole multiple of kPiece, because the piped
// writer sends whole pieces and the reader expects exactly this total.
const size_t kTotal = 16u << 20;
const size_t kPiece = 65536;

void BM_QmoProcess_StartWait(benchmark::State &state)
{
    for (auto _ : state) {
        for (int i = 0; i < kStarts; i++) {
            qmoProcess p;
            // INT_MAX seconds is about 68 years, in effect a wait without limit. The process
            // object is made and destroyed in each turn, so that is timed too.
            if (!p.Start("/bin/true", "", 0) || !p.WaitForExit(qmoTimeval(INT_MAX, 0)))
                state.SkipWithError("start failed");
        }
    }
}
BENCHMARK(BM_QmoProcess_StartWait)->Unit(benchmark::kMillisecond);

void BM_PosixSpawn_StartWait(benchmark::State &state)
{
    char *argv[] = {(char *)"/bin/true", nullptr};
    for (auto _ : state) {
        for (int i = 0; i < kStarts; i++) {
            pid_t pid;
            int status;
            // posix_spawn returns an error number rather than -1, hence the test against 0.
            // waitpid reaps the child, so no zombies pile up over the 200 starts.
            if (posix_spawn(&pid, "/bin/true", nullptr, nullptr, argv, environ) != 0 || waitpid(pid, &status, 0) != pid)
                state.SkipWithError("spawn failed");
        }
    }
}
BENCHMARK(BM_PosixSpawn_StartWait)->Unit(benchmark::kMillisecond);

void BM_QmoPipedProcess_Cat16MiB(benchmark::State &state)
{
    std::vector<char> piece(kPiece, 'c');
    std::vector<char> in(kPiece);
    for (auto _ : state) {
        qmoPipedProcess cat;
        if (!cat.Start("cat", "", QMO_PROCESS_PIPE_STDIN | QMO_PROCESS_PIPE_STDOUT)) {
            state.SkipWithError("start failed");
            break;
        }
        // Writing needs its own thread: a pipe holds far less than 16 MiB, so with nobody reading,
        // cat would block on its output, stop taking input and leave the writer stuck as well.
        std::thread writer([&] {
            for (size_t done = 0; done < kTotal; done += kPiece)
                cat.GetStdin().Write(piece.data(), (unsigned)kPiece);
            // Gives cat its end of file. Without it cat would wait for more input and the read
            // loop would not end.
            cat.GetStdin().Close();
        });
        size_t got = 0;
        unsigned n;
        while ((n = cat.GetStdout().Read(in.data(), (unsigned)kPiece)) > 0)
            got += n;
        // The thread uses cat and piece by reference, so it must be finished before they go out of
        // scope.
        writer.join();
        cat.WaitForExit(qmoTimeval(INT_MAX, 0));
        if (got != kTotal)
            state.SkipWithError("short");
    }
}
BENCHMARK(BM_QmoPipedProcess_Cat16MiB)->Unit(benchmark::kMillisecond);

void BM_PosixSpawn_Cat16MiB(benchmark::State &state)
{
    std::vector<char> piece(kPiece, 'c');
    std::vector<char> in(kPiece);
    char *argv[] = {(char *)"cat", nullptr};
    for (auto _ : state) {
        int toChild[2], fromChild[2];
        // Close-on-exec keeps the parent's pipe ends out of the child. If cat inherited the write
        // end of its own input, it would not see end of file when the parent closes its copy.
        if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) {
            state.SkipWithError("pipe failed");
            break;
        }
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        // The duplicates at 0 and 1 do not carry the close-on-exec flag, so these two survive into
        // cat.
        posix_spawn_file_actions_adddup2(&fa, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&fa, fromChild[1], 1);
        pid_t pid;
        int rc = posix_spawnp(&pid, "cat", &fa, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&fa);
        // The parent gives up the child's ends. Were fromChild[1] left open here, read would wait
        // for more data after cat had exited instead of returning 0.
        close(toChild[0]);
        close(fromChild[1]);
        if (rc != 0) {
            state.SkipWithError("spawn failed");
            break;
        }
        std::thread writer([&] {
            for (size_t done = 0; done < kTotal;) {
                ssize_t w = write(toChild[1], piece.data(), kPiece);
                if (w <= 0)
                    break;
                // Counts what write accepted, which may be less than it was offered.
                done += (size_t)w;
            }
            close(toChild[1]);
        });
        size_t got = 0;
        ssize_t n;
        while ((n = read(fromChild[0], in.data(), kPiece)) > 0)
            got += (size_t)n;
        writer.join();
        close(fromChild[0]);
        int status;
        waitpid(pid, &status, 0);
        if (got != kTotal)
            state.SkipWithError("short");
    }
}
BENCHMARK(BM_PosixSpawn_Cat16MiB)->Unit(benchmark::kMillisecond);

} // namespace

// /bin/true through the core's program runner against posix_spawn and
// waitpid above; host-name look-ups served from the core's cache of 30
// against a std::unordered_map of the same names.
#include <arpa/inet.h>
#include <cstring>
#include <netdb.h>
#include <unordered_map>

#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "coretools/vyrhostinfo.h"
#include "coretools/vyrspawn.h"

namespace corehost {

void BM_VyrRunProgram_StartWait(benchmark::State &state)
{
    for (auto _ : state) {
        for (int i = 0; i < kStarts; i++) {
            // Starts as a failure value, so a run that does not set it is reported.
            unsigned status = 1;
            if (!vyr_run_program("/bin/true", "", 1, 0, 0, 0, 0, &status) || status != 0)
                state.SkipWithError("run failed");
        }
    }
}
BENCHMARK(BM_VyrRunProgram_StartWait)->Unit(benchmark::kMillisecond);

// One name for each of the cache's 30 places, so the passes after the first can be served from it.
const int kNames = 30;

std::vector<std::string> hostNames()
{
    std::vector<std::string> names;
    for (int i = 0; i < kNames; i++)
        names.push_back("benchhost" + std::to_string(i) + ".bench.test");
    return names;
}

/* Every "benchhost..." name resolves to one IPv4 address with itself as
** the canonical name. */
int fakeResolve(const char *node, const char *service, const addrinfo *hints, addrinfo **result)
{
    // A null node or a name without the nine-character prefix is passed on with its arguments
    // unchanged.
    if (!node || strncmp(node, "benchhost", 9) != 0)
        return qmoDispatch.qmo_getaddrinfo_nsb(node, service, hints, result);
    // calloc leaves ai_next null, so the list has a single entry, and fakeFree relies on that when
    // it frees without walking.
    auto *e = (addrinfo *)calloc(1, sizeof(addrinfo));
    auto *a = (sockaddr_in *)calloc(1, sizeof(sockaddr_in));
    a->sin_family = AF_INET;
    a->sin_addr.s_addr = htonl(0xC0000201u);
    e->ai_family = AF_INET;
    e->ai_addr = (sockaddr *)a;
    e->ai_addrlen = sizeof *a;
    // The name must keep the "benchhost" prefix, since fakeFree uses it to tell these lists from
    // those of the real resolver.
    e->ai_canonname = strdup((std::string(node) + ".bench.test").c_str());
    *result = e;
    return 0;
}

void fakeFree(addrinfo *list)
{
    // Lists that fakeResolve did not build go back to the function matching their allocator, as do
    // null lists and those without a canonical name.
    if (!list || !list->ai_canonname || strncmp(list->ai_canonname, "benchhost", 9) != 0) {
        qmoDispatch.qmo_freeaddrinfo_nsb(list);
        return;
    }
    free(list->ai_addr);
    free(list->ai_canonname);
    free(list);
}

void BM_VyrHostCache_Lookup(benchmark::State &state)
{
    qmoDispatchOps ops;
    ops.qmo_getaddrinfo = fakeResolve;
    ops.qmo_freeaddrinfo = fakeFree;
    qmoDispatchInstallInterceptors(&ops);
    std::vector<std::string> names = hostNames();
    // Resolves each name once outside the timing, after the interceptors are in place, so the loop
    // measures repeat look-ups.
    for (const std::string &n : names)
        if (!vyr_gethostbyname(n.c_str()))
            state.SkipWithError("not resolved");
    for (auto _ : state)
        for (const std::string &n : names)
            benchmark::DoNotOptimize(vyr_gethostbyname(n.c_str()));
    qmoDispatchRemoveInterceptors();
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_VyrHostCache_Lookup);

void BM_UnorderedMap_HostLookup(benchmark::State &state)
{
    std::vector<std::string> names = hostNames();
    // The values are empty records; only finding the key is timed.
    std::unordered_map<std::string, addrinfo> map;
    for (const std::string &n : names)
        map[n] = addrinfo();
    for (auto _ : state)
        for (const std::string &n : names)
            benchmark::DoNotOptimize(map.find(n));
    state.SetItemsProcessed(state.iterations() * kNames);
}
BENCHMARK(BM_UnorderedMap_HostLookup);

} // namespace corehost
