/*
** Growth of extraction and merge with the dependency count: a part the
** sample maker writes with 8,000 to 64,000 dependencies (20 parameters, 2
** instances), its model ND holding every one of them. Extraction and
** merge both take each dependency of the model ND into a header that holds
** it already, bringing the stored name up to date. Each doubling of the
** dependencies should cost at most 2.3 times: compare neighbouring sizes.
**
** The new version a merge writes is removed, untimed, after each
** iteration. Scratch files live in one temporary folder, removed at exit.
*/
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "bench/benchheader.h"
#include "nd/engine/vyrend.h"
#include "platform/platoleaut.h"
#include "tools/vyrsample/vyrsample.h"

namespace nddepgrowth_bench {

namespace fs = std::filesystem;

constexpr int k_parameters = 20;
constexpr int k_instances = 2;

std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }
std::string narrow(const char16_t *s) { return s ? std::string(s, s + std::char_traits<char16_t>::length(s)) : ""; }

constexpr char k_scratch_prefix[] = "nddepgrowth-bench";
const fs::path &scratch() { return benchheader::scratch<k_scratch_prefix>(); }

/* A model of one size: its file, the folder extraction writes into, and
** the merge pairs over one extraction. */
struct Model {
    fs::path folder;
    std::u16string file, out;
    std::vector<std::u16string> names, paths;
    std::vector<MergePair> pairs;
    std::string error;
};

const Model &model(int dependencies)
{
    static std::map<int, Model> models;
    if (auto found = models.find(dependencies); found != models.end())
        return found->second;
    Model &m = models[dependencies];
    benchheader::setup();
    const fs::path dir = scratch() / ("deps-" + std::to_string(dependencies));
    fs::create_directories(dir / "out");
    std::string first, second, error;
    if (!vyrsample_make(vyrsample_sized(dependencies, k_parameters, k_instances), dir.string(), "", &first, &second,
                        &error)) {
        m.error = "the sample maker failed: " + error;
        return m;
    }
    m.folder = dir;
    m.file = wide(second);
    m.out = wide((dir / "out").string());
    SAFEARRAY *names = nullptr, *paths = nullptr;
    if (VyreFileExtractND(m.file.c_str(), m.out.c_str(), &names, &paths, false) != 0) {
        m.error = "the extraction failed";
        return m;
    }
    m.names = benchheader::take(names);
    m.paths = benchheader::take(paths);
    for (size_t i = 0; i < m.names.size() && i < m.paths.size(); i++)
        m.pairs.push_back(MergePair{m.names[i].c_str(), m.paths[i].c_str()});
    if (m.pairs.size() != size_t(k_instances) + 1)
        m.error = "extracted " + std::to_string(m.pairs.size()) + " files";
    return m;
}

using benchheader::ready;

void Extract(benchmark::State &state)
{
    const Model &m = model(int(state.range(0)));
    if (!ready(state, m))
        return;
    for (auto _ : state) {
        SAFEARRAY *names = nullptr, *paths = nullptr;
        const int code = VyreFileExtractND(m.file.c_str(), m.out.c_str(), &names, &paths, false);
        state.PauseTiming();
        SafeArrayDestroy(names);
        SafeArrayDestroy(paths);
        if (code != 0) {
            state.SkipWithError("the extraction failed");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Merge(benchmark::State &state)
{
    const Model &m = model(int(state.range(0)));
    if (!ready(state, m))
        return;
    for (auto _ : state) {
        BSTR merged = nullptr;
        const int code = VyreFileMergeND(m.file.c_str(), &merged, m.pairs.data(), int(m.pairs.size()), false);
        state.PauseTiming();
        if (merged)
            std::remove((m.folder / fs::path(narrow(merged)).filename()).c_str());
        SysFreeString(merged);
        if (code != 0) {
            state.SkipWithError("the merge failed");
            break;
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(Extract)->Arg(8000)->Arg(16000)->Arg(32000)->Arg(64000)->Unit(benchmark::kMillisecond);
BENCHMARK(Merge)->Arg(8000)->Arg(16000)->Arg(32000)->Arg(64000)->Unit(benchmark::kMillisecond);

} // namespace nddepgrowth_bench

BENCHMARK_MAIN();
