/*
** Event logging's two paths: with logging off, beginning and ending an
** event against an empty out-of-line call pair; with logging on into a
** file, one event line against strftime and fprintf of the same line (time
** stamp, columns, "[number] text") with fflush per line.
**
** The program runs with logging on (it sets QVL_LOG_ACTIVATE before the load
** rows); the off case sets the flag the inactive mode leaves.
*/
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "basictk/rtlcore/qmoloadseq.h"
#include "bench/logbench.h"
#include "coretools/vyreventlog.h"

__attribute__((constructor(101))) static void activateLogging() { setenv("QVL_LOG_ACTIVATE", "t", 1); }
__attribute__((constructor)) static void loadRows() { qmoRunLoadSequence(); }

namespace {

__attribute__((noinline)) void *emptyBegin(void *logger, int level, const char *format)
{
    asm volatile("" : : "r"(logger), "r"(level), "r"(format) : "memory");
    return nullptr;
}
__attribute__((noinline)) void emptyEnd(void *event, const char *format)
{
    asm volatile("" : : "r"(event), "r"(format) : "memory");
}

ctEventLogger *benchLogger()
{
    static ctEventLogger *logger = ct_event_logger_new("bench_events", "benchmark");
    return logger;
}

void BM_EventBeginEndOff(benchmark::State &state)
{
    ctEventLogger *logger = benchLogger();
    bool saved = qmoLogInactive;
    qmoLogInactive = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(logger);
        ctEvent *event = ct_event_begin(logger, INFO, "never %d", 1);
        ct_event_end(event, nullptr);
    }
    qmoLogInactive = saved;
}
BENCHMARK(BM_EventBeginEndOff);

void BM_EventBeginEndOff_EmptyCalls(benchmark::State &state)
{
    ctEventLogger *logger = benchLogger();
    for (auto _ : state) {
        benchmark::DoNotOptimize(logger);
        emptyEnd(emptyBegin(logger, INFO, "never %d"), nullptr);
    }
}
BENCHMARK(BM_EventBeginEndOff_EmptyCalls);

const char kText[] = "home_pfa = <null>, an event line about as long as a usual one";

void BM_EventLineToFile(benchmark::State &state)
{
    static ctEventLog log;
    ctEventLogger *logger = benchLogger();
    qmoLogSetAreaLevel(logger->Area(), INFO);
    if (qmoLogInactive || qmoLogTieFile("*", nullptr, logBenchDir().c_str(), "events") != E_OK) {
        state.SkipWithError("logging is off or the file cannot be tied");
        return;
    }
    ctEvent *event = ct_event_begin(logger, INFO, nullptr);
    for (auto _ : state)
        ct_event_printf(event, "%s", kText);
    ct_event_end(event, nullptr);
}
BENCHMARK(BM_EventLineToFile)->Iterations(1000000);

void BM_EventLineToFile_StrftimeFprintf(benchmark::State &state)
{
    FILE *f = fopen((logBenchDir() + "/floor").c_str(), "w");
    if (!f) {
        state.SkipWithError("cannot open the file");
        return;
    }
    for (auto _ : state) {
        char stamp[64];
        int ms = logBenchStamp(stamp);
        fprintf(f, "%s.%03dZ: I: vyre: bench_events: [%d] %s\n", stamp, ms, 1, kText);
        fflush(f);
    }
    fclose(f);
}
BENCHMARK(BM_EventLineToFile_StrftimeFprintf)->Iterations(1000000);

} // namespace
