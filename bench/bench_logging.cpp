/*
** The logging manager's two hot paths: the level test while logging is off,
** against a call of an empty function; and one-line records through a
** logger into a file with the default columns, against strftime and fprintf
** of a line of the same length with fflush per line into a FILE in the same
** directory.
**
** The program runs with logging on (it sets QVL_LOG_ACTIVATE before the load
** rows); the off case reads the same flag that the inactive mode leaves set.
*/
#include <benchmark/benchmark.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "basictk/baselib/logging/qmolog.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "bench/logbench.h"

/* Before the load rows, which the library's own constructor runs. */
__attribute__((constructor(101))) static void activateLogging() { setenv("QVL_LOG_ACTIVATE", "t", 1); }
__attribute__((constructor)) static void loadRows() { qmoRunLoadSequence(); }

__attribute__((noinline)) static bool emptyTest(qmoLogArea *area, LogLevelT level)
{
    asm volatile("" : : "r"(area), "r"(level) : "memory");
    return false;
}

static void BM_LogIsEnabledOff(benchmark::State &state)
{
    qmoLogArea *area = qmoLogGetArea("bench.off", "");
    bool saved = qmoLogInactive;
    qmoLogInactive = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(area);
        benchmark::DoNotOptimize(qmoLogIsEnabled(area, DEBUG));
    }
    qmoLogInactive = saved;
}
BENCHMARK(BM_LogIsEnabledOff);

static void BM_LogIsEnabledOff_EmptyCall(benchmark::State &state)
{
    qmoLogArea *area = qmoLogGetArea("bench.off", "");
    for (auto _ : state) {
        benchmark::DoNotOptimize(area);
        benchmark::DoNotOptimize(emptyTest(area, DEBUG));
    }
}
BENCHMARK(BM_LogIsEnabledOff_EmptyCall);

static const char kMessage[] = "the record's message text, about as long as a usual one";

static void BM_LogRecordsToFile(benchmark::State &state)
{
    std::string where = logBenchDir();
    qmoLogger *logger = qmoLogGetCurrentManager()->GetLogger("bench", "Benchmark", nullptr);
    if (qmoLogInactive || qmoLogTieFile("bench", nullptr, where.c_str(), "bench") != E_OK)
        state.SkipWithError("logging is off or the file cannot be tied");
    qmoLogArea *area = qmoLogGetArea("area", "");
    qmoLogSetAreaLevel(area, INFO);
    for (auto _ : state) {
        qmoLogger::OStream *record = logger->GetStream(area, ERROR);
        *record << kMessage;
        record->Release();
    }
    logger->Release();
}
BENCHMARK(BM_LogRecordsToFile)->Iterations(1000000);

static void BM_LogRecordsToFile_StrftimeFprintf(benchmark::State &state)
{
    std::string where = logBenchDir();
    FILE *f = fopen((where + "/floor").c_str(), "w");
    if (!f) {
        state.SkipWithError("cannot open the file");
        return;
    }
    for (auto _ : state) {
        char stamp[64];
        int ms = logBenchStamp(stamp);
        fprintf(f, "%s.%03dZ: E: bench: area: %s\n", stamp, ms, kMessage);
        fflush(f);
    }
    fclose(f);
}
BENCHMARK(BM_LogRecordsToFile_StrftimeFprintf)->Iterations(1000000);
