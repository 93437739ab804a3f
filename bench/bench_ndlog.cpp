// The interface's debug log: one line with debug on (time stamp, toolkit
// printf, Windows text mode, one write under the log's mutex) against
// fprintf plus fflush of the same line to a file in the same directory; and
// the muted path through the process log against an empty call taking the
// same arguments.
#include <benchmark/benchmark.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "nd/engine/nddebuglog.h"
#include "platform/platcrt_files.h"

namespace {

const char kPath[] = "/home/user/models/bracket.prt.3";

/* A scratch directory of its own, removed with its files afterwards. */
struct Scratch {
    std::string dir;
    Scratch()
    {
        dir = platTempDir() + "/ndlogbench.XXXXXX";
        if (!mkdtemp(dir.data()))
            dir.clear();
    }
    ~Scratch()
    {
        if (!dir.empty())
            std::system(("rm -rf '" + dir + "'").c_str());
    }
};

void BM_NdLog_LineOn_Reference_Fprintf(benchmark::State &state)
{
    Scratch scratch;
    FILE *f = fopen((scratch.dir + "/reference.txt").c_str(), "w");
    if (!f) {
        state.SkipWithError("no scratch file");
        return;
    }
    for (auto _ : state) {
        fprintf(f, "\r\n12:34:56,789 VyreFileCheckType %s", kPath);
        fflush(f);
    }
    fclose(f);
}
BENCHMARK(BM_NdLog_LineOn_Reference_Fprintf);

void BM_NdLog_LineOn_LogLine(benchmark::State &state)
{
    Scratch scratch;
    const char *old = getenv("TMP");
    std::string saved = old ? old : "";
    setenv("TMP", scratch.dir.c_str(), 1);
    {
        nd_debug_log log;
        log.apply_debug_flag(true);
        if (!log.opened())
            state.SkipWithError("the log did not open");
        for (auto _ : state)
            log.log_line(" VyreFileCheckType %s", kPath);
    }
    if (old)
        setenv("TMP", saved.c_str(), 1);
    else
        unsetenv("TMP");
}
BENCHMARK(BM_NdLog_LineOn_LogLine);

__attribute__((noinline)) void empty_line(const char *format, ...) { benchmark::DoNotOptimize(format); }

void BM_NdLog_LineOff_Reference_EmptyCall(benchmark::State &state)
{
    for (auto _ : state)
        empty_line(" VyreFileCheckType %s", kPath);
}
BENCHMARK(BM_NdLog_LineOff_Reference_EmptyCall);

void BM_NdLog_LineOff_LogLine(benchmark::State &state)
{
    apply_debug_flag(false); /* never opened in this process: muted */
    for (auto _ : state)
        log_line(" VyreFileCheckType %s", kPath);
}
BENCHMARK(BM_NdLog_LineOff_LogLine);

} // namespace
