/*
** The engine end to end on a large model the sample maker writes: 10,000
** dependencies, 1,000 parameters and a family table of 200 instances (and
** of 50, for the growth), with its model ND merged in.
**
** Extraction through the export (one ND XML file per model and instance)
** against the sum of its floors: opening the same file with the metadata
** store's open flow alone (no registry current, so no ND is exchanged) and
** writing the same ND objects, made once outside the timing, with the
** pooled serializer into as many files. Target: at most 1.5 times.
**
** Merge of the extracted files through the export against reading them
** with the pooled serializer plus the merge rewrite of the model with a
** callback that edits nothing. Target: at most 1.5 times. The new version
** either side writes is removed, untimed, after each iteration.
**
** Counters: bytes_per_second is the XML written (extraction) or read
** (merge); peak_rss_mb is the highest resident size while the benchmark
** ran (set-up excluded; memory the process kept from earlier benchmarks
** counts, so run one benchmark alone for its own peak). The
** extraction at 200 instances should take at most 4.4 times the one at 50.
**
** Run interleaved and compare medians:
**   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
** Scratch files live in one temporary folder, removed at exit.
*/
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "basictk/baselib/srcstream/qmofilestream.h"
#include "bench/benchheader.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfandhooks.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaversion.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapserial.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetaopen.h"
#include "modeldata/pmetawrite.h"
#include "modelfile/vizopen.h"
#include "nd/engine/ndmodelcache.h"
#include "nd/engine/ndregistry.h"
#include "nd/engine/vyreadapt.h"
#include "nd/engine/vyrecheck.h"
#include "nd/engine/vyredriver.h"
#include "nd/engine/vyrend.h"
#include "nd/gen/ndpobject_j01.h"
#include "nd/gen/pdmtrail_l03.h"
#include "platform/platoleaut.h"
#include "tools/vyrsample/vyrsample.h"

namespace ndengine_bench {

namespace fs = std::filesystem;

constexpr int k_dependencies = 10000;
constexpr int k_parameters = 1000;

std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

/* The scratch folder of the process, removed at exit. */
constexpr char k_scratch_prefix[] = "ndengine-bench";
const fs::path &scratch() { return benchheader::scratch<k_scratch_prefix>(); }

uintmax_t size_of(const std::vector<std::string> &files)
{
    uintmax_t total = 0;
    std::error_code ignored;
    for (const std::string &f : files)
        total += fs::file_size(f, ignored);
    return total;
}

/* What a run needs of one model: the file, its category, the ND objects
** its extraction hands out (one sequence per file), the files extracted
** once, the merge pairs over them and the name of the next version. */
struct Model {
    std::string file;
    int category = 0;
    std::vector<std::pair<std::string, xrchandle<xanysequence>>> documents;
    std::vector<std::string> extracted;
    std::vector<std::u16string> pair_names;
    std::vector<std::u16string> pair_files;
    std::vector<MergePair> pairs;
    std::u16string next_version;
    uintmax_t xml_bytes = 0;
    std::string error;
};

/* The open flow as the extraction driver runs it (registry current, stored
** ND flag off, the record typed so the stored model ND and trail reach the
** model's ND cache), without the exchange: the dependencies of the model
** ND loaded, -1 when there is none. */
int open_alone(int category, const std::u16string &path)
{
    if (!nd_registered)
        vyre_nd_registry_init();
    void *registry = vyre_set_ndreg(nd_main_registry);
    const int nd1_only = pmeta_set_nd1_only(0);
    pmeta_model *loaded = nullptr;
    VIZ_FILE *file = viz_open_input_pmeta(path.c_str(), category, nullptr, &loaded, nullptr, nullptr, nullptr);
    pmeta_set_nd1_only(nd1_only);
    // As the driver does: the record typed from the name, so the stored
    // model ND and trail reach the model's ND cache.
    if (file && loaded && pfa_get_obj_type(viz_get_pfa(file)) < 1) {
        pfa_file *named = pfa_from_name(std::string(path.begin(), path.end()).c_str());
        const int type = named ? pfa_get_obj_type(named) : 0;
        pfa_free_vyr_file(&named);
        if (type > 0 && pfa_put_obj_type(viz_get_pfa(file), type) == 0) {
            viz_load_model_nd(file, loaded, PMETA_ND_LOW & ~PMETA_ND_PDM_TRAIL);
            viz_load_model_nd(file, loaded, PMETA_ND_PDM_TRAIL);
        }
    }
    int deps = -1;
    if (xrchandle<ND_Model_J03> j03 = file && loaded ? nd_cached_j03(loaded, nullptr) : xrchandle<ND_Model_J03>();
        !j03.isNull() && !j03->getDependencies().isNull() && !j03->getDependencies()->getDependencies().isNull())
        deps = j03->getDependencies()->getDependencies()->length();
    if (file)
        viz_close_input(file);
    vyre_set_ndreg(registry);
    if (loaded)
        pmeta_model_release(&loaded);
    return deps;
}

/* The ND objects of one extraction, collected as the export collects them
** and put into the documents it writes: the model ND, then its trail. */
void collect(Model &m, const fs::path &folder)
{
    auto *j01 = new KvbNdMergePropagator(ND_Model_J01::rtti());
    auto *j03 = new KvbNdMergePropagator(ND_Model_J03::rtti());
    j01->append(j03);
    std::unique_ptr<ndpropagator> chain(j01);
    KvbNdMergePropagator trail(ND_PDMTrail_L03::rtti());
    ndpropagator *heads[2] = {j01, &trail};
    if (vyre_nd_extract_file(m.file.c_str(), 2, heads) != 0 || !j03->collected()) {
        m.error = "the extraction driver gave no J03 model ND";
        return;
    }
    xanydictionary *models = j03->collected();
    xanydictionary *trails = trail.collected();
    const std::string dir = vyre_nd_xml_folder(folder.string());
    for (int32_t slot = 0; slot < models->slotCount(); slot++) {
        xstring key;
        xany value;
        if (!models->getKeyAt(slot, &key) || !models->getValueAt(slot, &value) || value.kind() != xany::Object)
            continue;
        xrchandle<xanysequence> sequence(xanysequence_new());
        sequence->append(value);
        xany t;
        if (trails && trails->lookup(key, &t) && t.kind() == xany::Object)
            if (ND_PDMTrail_L03 *trail_nd = ND_PDMTrail_L03::narrowOrNull(t.toObject());
                trail_nd && trail_nd->getRecords())
                sequence->append(t);
        m.documents.emplace_back(dir + vyre_nd_xml_file_name(std::string(xstrview(key))), sequence);
    }
}

/* The documents written with the pooled serializer, as the export sets it. */
void write_alone(const Model &m)
{
    for (const auto &[file, sequence] : m.documents) {
        qmoFileStream stream;
        if (!stream.OpenForWrite(file.c_str()))
            continue;
        jixXMLSerializer *s = jixXMLSerializer::acquire();
        s->setOptions(jixXMLSerializer::getDefaultOptions());
        s->serialize(stream, xany(static_cast<xobject *>(sequence.get())));
        s->release();
        stream.Close();
    }
}

/* The model of the given instance count, made and prepared once. */
Model &model(int instances)
{
    static std::map<int, Model> models;
    auto found = models.find(instances);
    if (found != models.end())
        return found->second;
    Model &m = models[instances];
    benchheader::setup();
    const fs::path dir = scratch() / ("model-" + std::to_string(instances));
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "floor");
    fs::create_directories(dir / "out");
    std::string first, error;
    if (!vyrsample_make(vyrsample_sized(k_dependencies, k_parameters, instances), (dir / "in").string(), "", &first,
                        &m.file, &error)) {
        m.error = "the sample maker failed: " + error;
        return m;
    }
    if (vyre_file_check_type(m.file.c_str(), &m.category, nullptr) != 0) {
        m.error = "not a model file";
        return m;
    }
    if (const int deps = open_alone(m.category, wide(m.file)); deps != k_dependencies) {
        m.error = "the open gave " + std::to_string(deps) + " dependencies";
        return m;
    }
    collect(m, dir / "floor");
    if (!m.error.empty())
        return m;

    // The merge's input: one extraction through the export.
    const std::u16string path = wide(m.file), out = wide((dir / "out").string());
    SAFEARRAY *names = nullptr, *paths = nullptr;
    if (VyreFileExtractND(path.c_str(), out.c_str(), &names, &paths, false) != 0) {
        m.error = "the extraction failed";
        return m;
    }
    int32_t lower = 0, upper = -1;
    SafeArrayGetLBound(names, 1, &lower);
    SafeArrayGetUBound(names, 1, &upper);
    for (int32_t i = lower; i <= upper; i++) {
        BSTR name = nullptr, file = nullptr;
        SafeArrayGetElement(names, &i, &name);
        SafeArrayGetElement(paths, &i, &file);
        m.pair_names.emplace_back(reinterpret_cast<const char16_t *>(name));
        m.pair_files.emplace_back(reinterpret_cast<const char16_t *>(file));
        m.extracted.emplace_back(m.pair_files.back().begin(), m.pair_files.back().end());
        SysFreeString(name);
        SysFreeString(file);
    }
    SafeArrayDestroy(names);
    SafeArrayDestroy(paths);
    for (size_t i = 0; i < m.pair_names.size(); i++)
        m.pairs.push_back(MergePair{m.pair_names[i].c_str(), m.pair_files[i].c_str()});
    m.xml_bytes = size_of(m.extracted);
    if (m.extracted.size() != m.documents.size() || m.extracted.size() != size_t(instances) + 1)
        m.error = "extracted " + std::to_string(m.extracted.size()) + " files, collected " +
                  std::to_string(m.documents.size());
    // The floor writes the same documents as the export.
    write_alone(m);
    std::vector<std::string> floor_files;
    for (const auto &document : m.documents)
        floor_files.push_back(document.first);
    if (m.error.empty() && size_of(floor_files) != m.xml_bytes)
        m.error = "the floor wrote " + std::to_string(size_of(floor_files)) + " bytes, the export " +
                  std::to_string(m.xml_bytes);

    // The version both merge sides write, removed after each iteration.
    pfa_file *record = pfa_from_name(m.file.c_str());
    pfa_file *next = record ? pfa_duplicate(record) : nullptr;
    wchar16 name[PFA_NAME_SIZE] = {};
    if (next && pfa_set_next_version(next) == 0 && pfa_get_full_wname(next, name) == 0)
        m.next_version = reinterpret_cast<const char16_t *>(name);
    else
        m.error = "no next version";
    pfa_free_vyr_file(&next);
    pfa_free_vyr_file(&record);
    return m;
}

/* The resident high-water mark starts again at the current size (Linux;
** elsewhere it stays the process's). */
void reset_peak()
{
    if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
}

void report(benchmark::State &state, uintmax_t bytes)
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_mb"] = double(usage.ru_maxrss) / 1024.0;
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

bool ready(benchmark::State &state, const Model &m)
{
    if (m.error.empty()) {
        reset_peak();
        return true;
    }
    state.SkipWithError(m.error.c_str());
    return false;
}

/* Times run (a call's code) per iteration; tidy runs untimed after each;
** a nonzero code stops the benchmark with the message. */
template <class Run, class Tidy> void each_iteration(benchmark::State &state, Run run, Tidy tidy, const char *failed)
{
    for (auto _ : state) {
        const int code = run();
        state.PauseTiming();
        tidy();
        if (code != 0) {
            state.SkipWithError(failed);
            break;
        }
        state.ResumeTiming();
    }
}

/* ---- extraction ---- */

void Extract(benchmark::State &state)
{
    const Model &m = model(int(state.range(0)));
    if (!ready(state, m))
        return;
    const std::u16string path = wide(m.file);
    const std::u16string out = wide((fs::path(m.extracted.front()).parent_path()).string());
    SAFEARRAY *names = nullptr, *paths = nullptr;
    each_iteration(
        state, [&] { return VyreFileExtractND(path.c_str(), out.c_str(), &names, &paths, false); },
        [&] {
            SafeArrayDestroy(names);
            SafeArrayDestroy(paths);
            names = paths = nullptr;
        },
        "the extraction failed");
    report(state, m.xml_bytes);
}

void ExtractFloor(benchmark::State &state)
{
    const Model &m = model(int(state.range(0)));
    if (!ready(state, m))
        return;
    const std::u16string path = wide(m.file);
    for (auto _ : state) {
        open_alone(m.category, path);
        write_alone(m);
    }
    report(state, m.xml_bytes);
}

void OpenFloor(benchmark::State &state)
{
    const Model &m = model(int(state.range(0)));
    if (!ready(state, m))
        return;
    const std::u16string path = wide(m.file);
    for (auto _ : state)
        open_alone(m.category, path);
    report(state, 0);
}

void WriteFloor(benchmark::State &state)
{
    const Model &m = model(int(state.range(0)));
    if (!ready(state, m))
        return;
    for (auto _ : state)
        write_alone(m);
    report(state, m.xml_bytes);
}

/* ---- merge ---- */

void remove_next_version(const Model &m)
{
    std::remove(std::string(m.next_version.begin(), m.next_version.end()).c_str());
}

void Merge(benchmark::State &state)
{
    const Model &m = model(int(state.range(0)));
    if (!ready(state, m))
        return;
    const std::u16string path = wide(m.file);
    BSTR merged = nullptr;
    each_iteration(
        state, [&] { return VyreFileMergeND(path.c_str(), &merged, m.pairs.data(), int(m.pairs.size()), false); },
        [&] {
            SysFreeString(merged);
            merged = nullptr;
            remove_next_version(m);
        },
        "the merge failed");
    report(state, m.xml_bytes);
}

int edit_nothing(void *model, void *user_data)
{
    (void)model;
    (void)user_data;
    return 0;
}

void MergeFloor(benchmark::State &state)
{
    const Model &m = model(int(state.range(0)));
    if (!ready(state, m))
        return;
    const std::u16string path = wide(m.file);
    std::vector<xany> read(m.extracted.size());
    const auto read_and_rewrite = [&] {
        for (size_t i = 0; i < m.extracted.size(); i++) {
            qmoFileStream stream;
            if (!stream.OpenForRead(m.extracted[i].c_str()))
                continue;
            jixXMLSerializer *s = jixXMLSerializer::acquire();
            s->setOptions(jixXMLSerializer::getDefaultOptions());
            read[i] = s->deserialize(stream, nullptr);
            s->release();
            stream.Close();
        }
        char written[PMETA_OUTPUT_NAME_SIZE] = "";
        return viz_rewrite_model_file(reinterpret_cast<const wchar16 *>(path.c_str()), m.category,
                                      reinterpret_cast<const wchar16 *>(m.next_version.c_str()), edit_nothing, nullptr,
                                      written);
    };
    each_iteration(
        state, read_and_rewrite,
        [&] {
            read.assign(read.size(), xany());
            remove_next_version(m);
        },
        "the rewrite failed");
    report(state, m.xml_bytes);
}

BENCHMARK(Extract)->Arg(200)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(ExtractFloor)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenFloor)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(WriteFloor)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(Merge)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(MergeFloor)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace ndengine_bench

BENCHMARK_MAIN();
