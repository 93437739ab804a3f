// LZW on 16 MiB of text-like and of random bytes: our in-memory encoder and
// decoder against the compress utility on the same bytes in the temporary
// directory, timed by the child's CPU time.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "modelfile/vizlzw.h"

namespace {

using Bytes = std::vector<uint8_t>;
// 16 << 20 is 16,777,216 bytes. Both inputs have exactly this length, and every benchmark reports
// its rate against it, the decoders too, so the MB/s figures count uncompressed bytes on both
// sides.
constexpr size_t kSize = 16 << 20;

const Bytes &input(int kind)
{
    // Each kind is filled on its first request and kept for the rest of the run, so our codec and
    // the tool work on the same bytes. The returned reference stays valid because the vectors are
    // static.
    static Bytes text, random;
    Bytes &b = kind ? random : text;
    if (b.empty()) {
        // The fixed seed makes a run repeatable with the same build.
        std::mt19937 g(1);
        static const char *words[] = {"#LEVEL 2",     "feature", "0x3FF0", "@name", "$ref",
                                      "1.000000e+00", "[12]",    "PART",   "NULL",  "\n"};
        while (b.size() < kSize) {
            if (kind) {
                b.push_back(uint8_t(g()));
            } else {
                const std::string w = std::string(words[g() % 10]) + ' ' + std::to_string(g() % 5000) + ' ';
                b.insert(b.end(), w.begin(), w.end());
            }
        }
        // The last word may overshoot the target, so the tail is cut to give both kinds the same
        // size.
        b.resize(kSize);
    }
    return b;
}

// The compressed bytes go to one buffer kept between calls, as the tool's go
// through its one output buffer to /dev/null: growing a fresh 16 MiB vector
// each round would time the harness's page faults and copies, not the codec.
const Bytes &encode_into(const Bytes &in, Bytes &out)
{
    out.clear();
    // clear() keeps the capacity, so this allocates only on the first call with a given buffer.
    // For 16 MiB it asks for 16,777,216 + 4,194,304 + 512 bytes, which leaves room for output
    // larger than the input.
    out.reserve(in.size() + in.size() / 4 + 512);
    Bytes area(2 * 0x20000 + 256);
    uint8_t *p = area.data();
    // The state starts null and is passed by address to each call, so one compressed stream runs
    // across all pieces. 16 MiB in pieces of 0x20000 (131,072) bytes makes 128 calls, and std::min
    // shortens the last piece when the size is no multiple of that.
    lzw_cstate *s = nullptr;
    for (size_t at = 0; at < in.size(); at += 0x20000) {
        const int32_t n =
            lzw_compress(&p, in.data() + at, &s, int32_t(std::min<size_t>(0x20000, in.size() - at)), LZW_MODE_BLOCK);
        out.insert(out.end(), p, p + n);
    }
    // Output still held in the state comes out here. Without this call the stream would lack its
    // end.
    const int32_t n = lzw_compress_finish(&p, &s);
    out.insert(out.end(), p, p + n);
    return out;
}

Bytes encode(const Bytes &in)
{
    Bytes out;
    encode_into(in, out);
    return out;
}

// Returns only the number of decoded bytes. The pieces are cut at fixed offsets without regard to
// code boundaries, so the state, table and store must be carried from one call to the next. The
// output itself is not collected, which keeps a 16 MiB copy out of the timing.
size_t decode(const Bytes &in)
{
    std::vector<void *> table(LZW_CODE_TABLE_SIZE);
    void **tp = table.data();
    void *store = nullptr;
    uint8_t *area = nullptr;
    lzw_ustate *s = nullptr;
    size_t total = 0;
    for (size_t at = 0; at < in.size(); at += 0x20000) {
        const int32_t n = uncompress_buffer(in.data() + at, int32_t(std::min<size_t>(0x20000, in.size() - at)), &area,
                                            &s, &tp, &store, lzw_buffer_size, lzw_realloc, nullptr, nullptr);
        total += size_t(n);
    }
    total += size_t(lzw_uncompress_finish(&area, &s, &tp, &store, lzw_buffer_size, lzw_realloc, nullptr));
    lzw_free_buffer(reinterpret_cast<void **>(&area));
    return total;
}

// The process id keeps concurrent runs apart, and the suffix keeps the raw and packed files apart.
// The caller unlinks the file.
std::string temp_file(const Bytes &b, const char *suffix)
{
    const char *t = getenv("TMPDIR");
    std::string name = std::string(t && *t ? t : "/tmp") + "/bench_lzw_" + std::to_string(getpid()) + suffix;
    FILE *f = fopen(name.c_str(), "wb");
    fwrite(b.data(), 1, b.size(), f);
    fclose(f);
    return name;
}

// User plus system time of the children already waited for, summed since the process began. A
// single child's time is therefore the difference of two readings.
double child_cpu()
{
    rusage u{};
    getrusage(RUSAGE_CHILDREN, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Runs the tool on the file, output to /dev/null; the child's CPU seconds.
double run_tool(const char *tool, const std::string &file)
{
    const double before = child_cpu();
    const pid_t pid = fork();
    if (pid == 0) {
        FILE *null = freopen("/dev/null", "w", stdout);
        (void)null;
        // With -c the tool writes to stdout and leaves its input file in place, so the same file
        // serves every iteration.
        execlp(tool, tool, "-c", file.c_str(), static_cast<char *>(nullptr));
        // Reached only if the exec fails. _exit skips the exit handlers and stdio buffers
        // inherited from the parent.
        _exit(127);
    }
    int status = 0;
    // The child's time enters RUSAGE_CHILDREN only once it has been waited for, so this must come
    // before the second reading.
    waitpid(pid, &status, 0);
    return child_cpu() - before;
}

void BM_LzwEncode(benchmark::State &state)
{
    const Bytes &in = input(int(state.range(0)));
    Bytes out;
    for (auto _ : state)
        benchmark::DoNotOptimize(encode_into(in, out).size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void BM_CompressTool(benchmark::State &state)
{
    const std::string file = temp_file(input(int(state.range(0))), ".raw");
    for (auto _ : state)
        state.SetIterationTime(run_tool("compress", file));
    unlink(file.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void BM_LzwDecode(benchmark::State &state)
{
    // Packing happens before the loop and is not timed.
    const Bytes packed = encode(input(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(decode(packed));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void BM_UncompressTool(benchmark::State &state)
{
    const std::string file = temp_file(encode(input(int(state.range(0)))), ".Z");
    for (auto _ : state)
        state.SetIterationTime(run_tool("uncompress", file));
    unlink(file.c_str());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

// Argument 0 text-like, 1 random.
BENCHMARK(BM_LzwEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// UseManualTime makes the library use the value given to SetIterationTime. Otherwise it would
// measure the parent, which mostly sleeps in waitpid.
BENCHMARK(BM_CompressTool)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LzwDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UncompressTool)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
