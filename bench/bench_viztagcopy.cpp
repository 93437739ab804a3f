// A merge's copy loop: every section of a model file copied byte for byte
// into a new model file (TOC entries, chaining and name look-ups included),
// against std::filesystem::copy_file of the whole input. Large sections show
// the byte path, many small ones the per-section work.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/vizbench_handle.h"
#include "modelfile/viztagcopy.h"
#include "tests/modelfile/viztagfile_testutil.h"

namespace viztagcopy_bench {

namespace fs = std::filesystem;

// One scratch directory for the run, removed at exit.
const fs::path &scratch() { return vizbench_scratch_dir("bench_viztagcopy"); }

std::string section_name(int i) { return "SECTION_" + std::to_string(i); }

struct Fixture {
    std::string path;
    std::vector<std::u16string> names;
};

// count raw sections of size bytes each, stored as they are; made once.
const Fixture &fixture(int count, int size)
{
    static std::map<std::pair<int, int>, Fixture> made;
    Fixture &fx = made[{count, size}];
    if (!fx.path.empty())
        return fx;
    fx.path = (scratch() / ("in_" + std::to_string(count) + "x" + std::to_string(size) + ".prt")).string();
    std::string body(size_t(size), '\0');
    for (size_t i = 0; i < body.size(); i++)
        body[i] = char((i * 131 + i / 4096) & 0xFF);
    VIZ_FILE *f = tagfile_open_output(fx.path);
    for (int i = 0; i < count; i++) {
        fx.names.push_back(tagfile_wide(section_name(i)));
        body[0] = char(i);
        if (viz_write_binary_tag_low(f, fx.names.back().c_str(), body.data(), size, VIZ_PORTION_WRITING,
                                     VIZ_TAG_NO_COMPRESS) != 0)
            std::abort();
    }
    if (viz_close_output(f) != 0)
        std::abort();
    return fx;
}

void set_bytes(benchmark::State &state, const Fixture &fx)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(fx.path)));
}

void BM_CopySections(benchmark::State &state)
{
    const Fixture &fx = fixture(int(state.range(0)), int(state.range(1)));
    const std::string out = (scratch() / "out.prt").string();
    for (auto _ : state) {
        VIZ_FILE *from = tagfile_open_input(fx.path);
        VIZ_FILE *to = tagfile_open_output(out);
        if (!from || !to) {
            state.SkipWithError("cannot open");
            break;
        }
        for (const std::u16string &name : fx.names)
            if (viz_copy_tagstruct(from, name.c_str(), to, name.c_str()) != 0) {
                state.SkipWithError("copy failed");
                break;
            }
        if (viz_close_output(to) != 0 || viz_close_input(from) != 0)
            state.SkipWithError("close failed");
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
    }
    set_bytes(state, fx);
}

void BM_CopyFileReference(benchmark::State &state)
{
    const Fixture &fx = fixture(int(state.range(0)), int(state.range(1)));
    const fs::path out = scratch() / "ref.prt";
    for (auto _ : state) {
        fs::copy_file(fx.path, out, fs::copy_options::overwrite_existing);
        state.PauseTiming();
        fs::remove(out);
        state.ResumeTiming();
    }
    set_bytes(state, fx);
}

BENCHMARK(BM_CopySections)->Args({500, 1 << 20})->Args({5000, 2048})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFileReference)->Args({500, 1 << 20})->Args({5000, 2048})->Unit(benchmark::kMillisecond);

} // namespace viztagcopy_bench
