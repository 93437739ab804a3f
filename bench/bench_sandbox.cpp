// The sandbox's cost: asking for the controller while the sandbox is off
// (the exported call, and the toolkit's inline form), against reading a
// thread_local pointer (behind a call of its own for the exported call);
// recording events of three ints
// (write and commit), against fwrite of the same record and item bytes with
// a flush of both files per record.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/rtlcore/qmothrenv.h"
#include "basictk/sandbox/qmosandbox.h"
#include "basictk/sandbox/qmosbcontroller.h"
#include "basictk/sandbox/qmosbstate.h"
#include "platform/platcrt_files.h"

namespace {

__attribute__((constructor)) void loadRows() { qmoRunLoadSequence(); }

thread_local void *threadPointer = nullptr;

void BM_ControllerOff(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(qmoSbGetController());
}
BENCHMARK(BM_ControllerOff);

void BM_ControllerNowOff(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(qmoSbControllerNow());
}
BENCHMARK(BM_ControllerNowOff);

void BM_ThreadLocalPointer(benchmark::State &state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(threadPointer);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ThreadLocalPointer);

/* The exported call's peer: every caller outside the library pays a call
** for it, so the reference reads the pointer behind a call of its own. */
__attribute__((noinline)) void *threadPointerThroughCall()
{
    void *p = threadPointer;
    benchmark::DoNotOptimize(p);
    return p;
}

void BM_ThreadLocalPointerCall(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(threadPointerThroughCall());
}
BENCHMARK(BM_ThreadLocalPointerCall);

/* A recording into a scratch folder, switched on for this benchmark only. */
struct ScratchRecording {
    std::string dir;
    qmoSbController *sb = nullptr;
    ScratchRecording()
    {
        char templ[4096];
        snprintf(templ, sizeof templ, "%s/bench_sandbox.XXXXXX", platTempDir().c_str());
        dir = mkdtemp(templ) ? templ : "";
        qmoSbState &st = qmoSbGetState();
        st.instance = "bench";
        st.recActors = dir;
        st.recFolders = true;
        qmoSbModeWord = QMO_SB_MODE_RECORD;
        sb = new qmoSbController(qmoThrEnv::GetEnv());
        if (sb->OpenStreams(qmoThrEnv::GetEnv()) != E_OK) {
            sb->Release();
            sb = nullptr;
        }
    }
    ~ScratchRecording()
    {
        if (sb) {
            sb->CloseStreams(qmoThrEnv::GetEnv());
            sb->Release();
        }
        qmoSbModeWord = 0;
        qmoSbGetState().recFolders = false;
        system(("rm -rf '" + dir + "'").c_str());
    }
};

void BM_RecordEvent(benchmark::State &state)
{
    ScratchRecording rec;
    if (!rec.sb) {
        state.SkipWithError("no recording");
        return;
    }
    int32_t n = 0;
    for (auto _ : state) {
        qmoOStream *out = nullptr;
        int id = rec.sb->WriteEvent("event", &out);
        qmoSbPutInt(out, n);
        qmoSbPutInt(out, n + 1);
        qmoSbPutInt(out, n + 2);
        rec.sb->CommitEvent(id, out);
        n++;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RecordEvent)->Iterations(100000);

void putInt(char *&p, int32_t v)
{
    memcpy(p, &v, 4); /* little-endian here */
    p += 4;
}

void BM_FwriteRecord(benchmark::State &state)
{
    char templ[4096];
    snprintf(templ, sizeof templ, "%s/bench_sandbox.XXXXXX", platTempDir().c_str());
    std::string dir = mkdtemp(templ) ? templ : "";
    FILE *events = fopen((dir + "/e").c_str(), "wb");
    FILE *args = fopen((dir + "/a").c_str(), "wb");
    int32_t n = 0;
    for (auto _ : state) {
        char rec[64], items[12];
        char *p = rec;
        putInt(p, 0);
        putInt(p, n);
        putInt(p, 1);
        putInt(p, 5);
        memcpy(p, "event", 5);
        p += 5;
        putInt(p, n);
        putInt(p, 12);
        fwrite(rec, 1, (size_t)(p - rec), events);
        fflush(events);
        char *q = items;
        putInt(q, n);
        putInt(q, n + 1);
        putInt(q, n + 2);
        fwrite(items, 1, sizeof items, args);
        fflush(args);
        n++;
    }
    fclose(events);
    fclose(args);
    system(("rm -rf '" + dir + "'").c_str());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FwriteRecord)->Iterations(100000);

} // namespace
