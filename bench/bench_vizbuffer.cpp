// Line reading through the model-file buffer against glibc's fgets over the
// same 64 MiB text file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "modelfile/vizbuffer.h"

namespace {

// 67,108,864 bytes. The generator stops at the first line that reaches this size, so the file can
// run past it by less than one line, and both benchmarks report their rate from this figure.
constexpr size_t kSize = 64 << 20;

const std::string &text_file()
{
    static std::string path;
    // An empty path marks the first call. Whichever benchmark runs first creates the file before
    // its timing loop starts, and the other reuses it.
    if (path.empty()) {
        const char *tmp = std::getenv("TMPDIR");
        path = std::string(tmp && *tmp ? tmp : "/tmp") + "/bench_vizbuffer_" + std::to_string(getpid()) + ".txt";
        FILE *f = std::fopen(path.c_str(), "wb");
        // The fixed seed makes every run of one build read the same text.
        std::mt19937 g(7);
        size_t written = 0;
        while (written < kSize) {
            std::string line = std::to_string(g() % 6) + " field_" + std::to_string(g() % 300) + ' ';
            line.append(g() % 60, 'a' + char(g() % 26));
            line += '\n';
            written += std::fwrite(line.data(), 1, line.size(), f);
        }
        std::fclose(f);
        // The handler is registered after path is constructed, so at exit it runs before path is
        // destroyed and can still read the name.
        std::atexit([] { std::remove(path.c_str()); });
    }
    return path;
}

void BM_VizBgets(benchmark::State &state)
{
    const std::string &path = text_file();
    for (auto _ : state) {
        int code = 0;
        VIZ_FILE *f = viz_new_file(&code);
        pfa_put_full_name(f->pfa, path.c_str());
        pfa_fopen(f->pfa, 0, "rb");
        viz_alloc_buffer(f);
        int eof = 0, len = 0;
        size_t bytes = 0;
        // Any result other than 1 ends the loop. The length comes back through len, so no strlen
        // is needed here, unlike in the fgets loop.
        while (viz_bgets(f, &eof, &len) == 1)
            bytes += size_t(len);
        benchmark::DoNotOptimize(bytes);
        viz_dispose(&f, 1);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void BM_Fgets(benchmark::State &state)
{
    const std::string &path = text_file();
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "rb");
        // The longest generated line is 72 bytes with its newline, so each fgets call returns one
        // whole line.
        char line[1024];
        size_t bytes = 0;
        while (std::fgets(line, sizeof line, f))
            bytes += std::strlen(line);
        benchmark::DoNotOptimize(bytes);
        std::fclose(f);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

BENCHMARK(BM_VizBgets)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Fgets)->Unit(benchmark::kMillisecond);

} // namespace
