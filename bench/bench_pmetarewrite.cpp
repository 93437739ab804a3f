// The merge rewrite of a 200 MB model: 400 raw sections of 500 KB, 5,000 of
// 2 KiB and the model's metadata as ND, read into a loaded model, edited and
// written as a new version (metadata anew, every other section copied),
// against std::filesystem::copy_file of the input.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/vizbench_handle.h"
#include "modeldata/pmetabind.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetawrite.h"
#include "modelfile/viznd.h"
#include "tests/modeldata/pmetand_testutil.h"
#include "tests/modelfile/viztagfile_testutil.h"

namespace pmetarewrite_bench {

namespace fs = std::filesystem;

// Times rewriting a large model file against a plain copy of the same input. input() builds the
// source file once in the scratch directory and both benchmarks read it from there. Engine
// installs the callbacks that the rewrite uses for metadata, and edit() makes the one change to
// the loaded model. Each timed pass writes an output beside the input and deletes it with the
// clock stopped, so later passes do not find earlier outputs.
const fs::path &scratch() { return vizbench_scratch_dir("bench_pmetarewrite"); }

// The engine's model ND source: the model-metadata kind stores a few bytes.
class ModelSource : public ndinstantiator {
public:
    // The key is the memory stream to write into. One byte, "8", is stored, where the input's
    // section ends in "7".
    bool instantiate_to_store(void *key, const char *) override
    {
        static_cast<qmoMemStream *>(key)->Write("8", 1);
        return true;
    }
    const char *type_name() override { return "ndmodel_l03::Model_L03_D"; }
    xobject *call(const char *) override { return nullptr; }
    void release(xobject **slot) override { *slot = nullptr; }
};

int sources(void *, int, void *, int kinds, void *out)
{
    // The caller receives a pointer into this vector, so it must outlive the call; the array is
    // valid until the next call clears it.
    static std::vector<void *> made;
    made.clear();
    // Answers only when the requested kinds include 0x40000, the same bit Engine gives its target.
    // For other kinds the count returned is 0.
    if (kinds & 0x40000)
        made.push_back(new ModelSource);
    *static_cast<void ***>(out) = made.data();
    return int(made.size());
}

struct Engine {
    mdtest::NdTarget model_d{"ndmodel_l03::Model_L03_D", 0x40000};
    int registry = 0;
    Engine()
    {
        pmeta_bind_host_hooks();
        // The shared test state keeps the address of a member, so the Engine must live as long as
        // the hooks are used; the benchmark holds it in a static.
        mdtest::nd_state().targets = {&model_d};
        vyre_set_ndreg(&registry);
        pfa_nd_set_hooks(nullptr, nullptr, sources, mdtest::nd_partners, mdtest::nd_buffers, nullptr,
                         mdtest::nd_propagate, mdtest::nd_release_buffer, mdtest::nd_release_object, nullptr, nullptr,
                         nullptr, nullptr, nullptr);
    }
};

// Made once for the run.
const std::string &input()
{
    // Doubles as the "already built" flag. It is set before the file is complete, but the failures
    // checked below abort, so no caller gets the path of a file known to be partial.
    static std::string path;
    if (!path.empty())
        return path;
    path = (scratch() / "in.prt").string();
    std::u16string name = tagfile_wide(path);
    // Pads the name with zeros to the full fixed size, giving the open call a writable buffer of
    // VIZ_WNAME_SIZE units.
    name.resize(VIZ_WNAME_SIZE);
    pmeta_model *model = pmeta_model_alloc(1);
    VIZ_FILE *f = viz_open_output_by_name_fmt(name.data(), 1, 1474, nullptr, model, nullptr, 1, 1, 1);
    pmeta_model_release(&model);
    if (!f)
        std::abort();
    // Stores a section uncompressed, so the file size follows from the body sizes.
    auto write = [f](const std::string &section, const std::string &body) {
        if (viz_write_binary_tag_low(f, tagfile_wide(section).c_str(), body.data(), int(body.size()),
                                     VIZ_PORTION_WRITING, VIZ_TAG_NO_COMPRESS) != 0)
            std::abort();
    };
    write("ND:1:Model_L03_D", "       1\n7");
    // The bodies come to 400 x 512,000 plus 5,000 x 2,048 bytes, 215,040,000 in all.
    const struct {
        int count, size;
        const char *prefix;
    } runs[] = {{400, 500 * 1024, "LARGE_"}, {5000, 2048, "SMALL_"}};
    for (const auto &run : runs) {
        std::string body(size_t(run.size), '\0');
        // 131 is odd, so each run of 256 bytes holds every value once, and i / 4096 shifts the
        // pattern by one per 4 KiB: byte 0 is 0, byte 1 is 131 and byte 4096 is 1.
        for (size_t i = 0; i < body.size(); i++)
            body[i] = char((i * 131 + i / 4096) & 0xFF);
        for (int i = 0; i < run.count; i++) {
            // Varies the first byte so that neighbouring sections differ; it repeats after 256
            // sections.
            body[0] = char(i);
            write(run.prefix + std::to_string(i), body);
        }
    }
    if (viz_close_output(f) != 0)
        std::abort();
    // Written back before timing, so neither side meets the input's writeback.
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0 || fsync(fd) != 0)
        std::abort();
    close(fd);
    return path;
}

// Called on the loaded model during the rewrite. Each pass loads the unchanged input again, so the
// increments do not add up across passes.
int edit(void *model, void *)
{
    pmeta_get_p_obj(model)->revnum_std++;
    return 0;
}

// Both benchmarks count the input's size per iteration, so their rates compare directly even if
// the rewritten file differs in length.
void set_bytes(benchmark::State &state)
{
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(input())));
}

void remove_outputs()
{
    // Matches by prefix, so it also catches outputs with something added after "out.prt", while
    // "in.prt" stays.
    for (const auto &e : fs::directory_iterator(scratch()))
        if (e.path().filename().string().rfind("out.prt", 0) == 0)
            fs::remove(e.path());
}

void BM_RewriteModelFile(benchmark::State &state)
{
    static Engine engine;
    const std::u16string in = tagfile_wide(input()), out = tagfile_wide((scratch() / "out.prt").string());
    // One untimed run on each side: the first writes of a process meet a
    // page cache that has yet to give memory back.
    viz_rewrite_model_file(in.c_str(), 1, out.c_str(), edit, nullptr, nullptr);
    remove_outputs();
    for (auto _ : state) {
        if (viz_rewrite_model_file(in.c_str(), 1, out.c_str(), edit, nullptr, nullptr) != 0) {
            state.SkipWithError("rewrite failed");
            // SkipWithError only marks the run as failed and does not leave the function, so the
            // loop has to be left explicitly.
            break;
        }
        state.PauseTiming();
        remove_outputs();
        state.ResumeTiming();
    }
    set_bytes(state);
}

void BM_CopyFileReference(benchmark::State &state)
{
    const fs::path out = scratch() / "out.prt";
    fs::copy_file(input(), out, fs::copy_options::overwrite_existing);
    fs::remove(out);
    for (auto _ : state) {
        fs::copy_file(input(), out, fs::copy_options::overwrite_existing);
        state.PauseTiming();
        // Removed so that each copy creates a new file instead of overwriting one.
        fs::remove(out);
        state.ResumeTiming();
    }
    set_bytes(state);
}

// Wall-clock time is used because time spent waiting for the disk does not show up as CPU time.
BENCHMARK(BM_RewriteModelFile)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFileReference)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace pmetarewrite_bench
