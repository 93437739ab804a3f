// File access. The object-type look-up by extension over twenty real
// extensions in mixed case against a std::unordered_map lookup after
// upper-casing the same text; the look-up by type id over alternating ids
// against std::lower_bound on a sorted id array. pfa_alloc_vyr_file with
// pfa_free_vyr_file against malloc/free of the record's size; a typed
// dispatcher's call of an empty method (registered as noexcept, and again
// through the C registration) against the same call through a plain
// function pointer. pfa_get_full_name of 100,000 file-system records
// (directory, name, type, version) against snprintf of the same four fields.
// pfa_put_full_name_low of 100,000 model paths with ".", ".." and doubled
// separators against std::filesystem::path::lexically_normal of the texts.
// pfa_fopen with choice 0 and pfa_close of an existing file against fopen and
// fclose of the same path.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "basictk/rtlcore/qmoloadseq.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaobjtype_impl.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"

namespace {

// Sets each file-access routine beside a standard-library or hand-written equivalent and feeds
// both the same inputs, so that their times can be compared directly. The look-ups walk two small
// fixed arrays in a cycle, while the larger name and path lists are built once, on first use, and
// then shared. Benchmarks that use the loaded object-type rows call ensureLoaded first. Setup and
// clean-up stay outside the timed loops, except where allocation, opening or closing is itself the
// subject.
const char *const kExtensions[] = {"prt", "Asm", "DRW", "sec", "Frm", "mfg", "Lay", "step", "iGes", "stl",
                                   "Tif", "pdf", "Jpg", "xml", "Txt", "csv", "Dxf", "dwg",  "Zip",  "sldPrt"};

void ensureLoaded()
{
    // The library calls a benchmark function several times while it settles the iteration count,
    // so a static initialiser keeps the load sequence to one run per process.
    static bool loaded = [] {
        qmoRunLoadSequence();
        return true;
    }();
    (void)loaded;
}

void BM_ObjTypeFromExt(benchmark::State &state)
{
    ensureLoaded();
    // One look-up before the loop keeps any work done only on a first call out of the timing.
    obj_type_from_ext("prt");
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(obj_type_from_ext(kExtensions[i]));
        // 20 is the number of entries in kExtensions and must change with it: a larger value would
        // read past the end, a smaller one would leave entries unused.
        i = (i + 1) % 20;
    }
}

void BM_ObjTypeFromExt_UnorderedMap(benchmark::State &state)
{
    ensureLoaded();
    std::unordered_map<std::string, int> map;
    int n = 0;
    obj_type **rows = obj_type_sorted_rows(&n);
    for (int k = 0; k < n; k++)
        map.emplace(rows[k]->ext, rows[k]->type); /* the first in type order stays */
    size_t i = 0;
    std::string upper;
    for (auto _ : state) {
        upper = kExtensions[i];
        // The map is searched by exact text, so "sldPrt" has to become "SLDPRT" first. The
        // unsigned char cast is needed because toupper is undefined for negative values other than
        // EOF.
        for (char &c : upper)
            c = (char)toupper((unsigned char)c);
        auto it = map.find(upper);
        // -2 marks a miss, so a hit and a miss both yield a value that the compiler must produce.
        benchmark::DoNotOptimize(it == map.end() ? -2 : it->second);
        i = (i + 1) % 20;
    }
}

const int kTypes[] = {2, 1, 4, 37, 11, 886, 564, 74130, 12910, 20001};

void BM_SearchByType(benchmark::State &state)
{
    ensureLoaded();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(search_by_type(kTypes[i]));
        i = (i + 1) % 10;
    }
}

void BM_SearchByType_LowerBound(benchmark::State &state)
{
    ensureLoaded();
    int n = 0;
    obj_type **rows = obj_type_sorted_rows(&n);
    // ids[k] is the type of rows[k]. The order must be kept, as the binary search needs ascending
    // ids and its position is then used as the index into rows.
    std::vector<int> ids;
    for (int k = 0; k < n; k++)
        ids.push_back(rows[k]->type);
    size_t i = 0;
    for (auto _ : state) {
        auto it = std::lower_bound(ids.begin(), ids.end(), kTypes[i]);
        // lower_bound gives the first id not less than the one asked for, so an absent id lands on
        // a larger one or on the end. The end test must come first, before the iterator is read.
        benchmark::DoNotOptimize(it != ids.end() && *it == kTypes[i] ? rows[it - ids.begin()] : nullptr);
        i = (i + 1) % 10;
    }
}

} // namespace

BENCHMARK(BM_ObjTypeFromExt);
BENCHMARK(BM_ObjTypeFromExt_UnorderedMap);
BENCHMARK(BM_SearchByType);
BENCHMARK(BM_SearchByType_LowerBound);

namespace {

// The methods are registered under this location and benchRecord's record carries it; the two must
// agree for a dispatch to reach emptyMethod.
enum { BENCH_LOCATION = 12 };

// noinline keeps a real call in place, so the benchmarks measure the way to the method and not an
// inlined body.
__attribute__((noinline)) int emptyMethod(pfa_file *, int a) noexcept { return a; }

void BM_Record_AllocFree_Pfa(benchmark::State &state)
{
    for (auto _ : state) {
        pfa_file *f = nullptr;
        pfa_alloc_vyr_file(&f);
        benchmark::DoNotOptimize(f);
        pfa_free_vyr_file(&f);
    }
}

void BM_Record_AllocFree_Malloc(benchmark::State &state)
{
    for (auto _ : state) {
        void *f = malloc(sizeof(pfa_file));
        // Without this the compiler may remove the malloc and free pair altogether, as nothing
        // else uses the block.
        benchmark::DoNotOptimize(f);
        free(f);
    }
}

pfa_file *benchRecord()
{
    // One record serves all three dispatch benchmarks and is never freed, so callers must not free
    // it or change its location.
    static pfa_file *f = [] {
        pfa_file *r = nullptr;
        pfa_alloc_vyr_file(&r);
        if (pfa_loc_register_setup(BENCH_LOCATION)) {
            pfa_loc_method_register(BENCH_LOCATION, PFAM_PfaChmod, PLM_CALL_FI, emptyMethod);
            /* The same method through the C registration, which cannot tell
            ** that it does not throw: called inside the barrier. */
            pfa_loc_method_register(BENCH_LOCATION, PFAM_PfaLocSupportsMethod, PLM_CALL_FI,
                                    (pfaloc_method_fn)emptyMethod);
            pfa_loc_register_setup(0);
        }
        r->location = BENCH_LOCATION;
        return r;
    }();
    return f;
}

void BM_Dispatch_Typed(benchmark::State &state)
{
    pfa_file *f = benchRecord();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pfaloc_call_FI(f, PFAM_PfaChmod, i++));
}

void BM_Dispatch_TypedMayThrow(benchmark::State &state)
{
    pfa_file *f = benchRecord();
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(pfaloc_call_FI(f, PFAM_PfaLocSupportsMethod, i++));
}

void BM_Dispatch_FunctionPointer(benchmark::State &state)
{
    pfa_file *f = benchRecord();
    // volatile makes each call read the pointer again; otherwise the compiler could see the
    // constant target and call it directly.
    int (*volatile fn)(pfa_file *, int) = emptyMethod;
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(fn(f, i++));
}

} // namespace

BENCHMARK(BM_Record_AllocFree_Pfa);
BENCHMARK(BM_Record_AllocFree_Malloc);
BENCHMARK(BM_Dispatch_Typed);
BENCHMARK(BM_Dispatch_TypedMayThrow);
BENCHMARK(BM_Dispatch_FunctionPointer);

namespace {

// dir must end with its separator, because the snprintf format puts nothing between the directory
// and the name.
struct NameFields {
    std::string dir, name, ext;
    int version;
};

const std::vector<NameFields> &nameFields()
{
    static const std::vector<NameFields> fields = [] {
        std::vector<NameFields> v;
        // For i = 5 this gives project5/, bracket_5, "prt" (5 % 3 is 2) and version 1 + 5 % 9 = 6,
        // hence /home/user/models/project5/bracket_5.prt.6. Versions stay within 1 to 9.
        for (int i = 0; i < 100000; i++)
            v.push_back({"/home/user/models/project" + std::to_string(i % 37) + "/", "bracket_" + std::to_string(i),
                         i % 3 ? "prt" : "asm", 1 + i % 9});
        return v;
    }();
    return fields;
}

void BM_FullName_Pfa(benchmark::State &state)
{
    ensureLoaded();
    // The records are filled before the loop, so only the joining of the four fields is timed.
    std::vector<pfa_file *> records;
    for (const NameFields &f : nameFields()) {
        pfa_file *r = nullptr;
        pfa_alloc_vyr_file(&r);
        pfa_put_path(r, f.dir.c_str());
        pfa_put_name(r, f.name.c_str());
        pfa_put_ext(r, f.ext.c_str());
        pfa_put_version(r, f.version);
        records.push_back(r);
    }
    char buf[PFA_NAME_SIZE];
    for (auto _ : state)
        for (pfa_file *r : records) {
            pfa_get_full_name(r, buf);
            benchmark::DoNotOptimize(buf);
        }
    // Counts single names, not passes over the list, so both sides report names per second.
    state.SetItemsProcessed(state.iterations() * (int64_t)records.size());
    // r is a copy of the vector's pointer, so the vector's own entries still hold the old
    // addresses and must not be used after this loop.
    for (pfa_file *r : records)
        pfa_free_vyr_file(&r);
}

void BM_FullName_Snprintf(benchmark::State &state)
{
    const std::vector<NameFields> &fields = nameFields();
    char buf[PFA_NAME_SIZE];
    for (auto _ : state)
        for (const NameFields &f : fields) {
            snprintf(buf, sizeof buf, "%s%s.%s.%d", f.dir.c_str(), f.name.c_str(), f.ext.c_str(), f.version);
            benchmark::DoNotOptimize(buf);
        }
    state.SetItemsProcessed(state.iterations() * (int64_t)fields.size());
}

} // namespace

BENCHMARK(BM_FullName_Pfa);
BENCHMARK(BM_FullName_Snprintf);

namespace {

const std::vector<std::string> &modelPaths()
{
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> v;
        // For i = 50 the text is /home/user/./models//project9/../shared/./parts//bolt_50.prt.2,
        // which lexically_normal turns into /home/user/models/shared/parts/bolt_50.prt.2.
        for (int i = 0; i < 100000; i++)
            v.push_back("/home/user/./models//project" + std::to_string(i % 41) + "/../shared/./parts//bolt_" +
                        std::to_string(i) + ".prt." + std::to_string(1 + i % 7));
        return v;
    }();
    return paths;
}

void BM_PutFullName_Pfa(benchmark::State &state)
{
    ensureLoaded();
    // A single record takes every path in turn, so its allocation is not part of the time.
    pfa_file *r = nullptr;
    pfa_alloc_vyr_file(&r);
    for (auto _ : state)
        for (const std::string &p : modelPaths())
            benchmark::DoNotOptimize(pfa_put_full_name_low(r, nullptr, p.c_str(), 0));
    state.SetItemsProcessed(state.iterations() * (int64_t)modelPaths().size());
    pfa_free_vyr_file(&r);
}

void BM_PutFullName_LexicallyNormal(benchmark::State &state)
{
    // Each pass also builds a path object from the text, so that construction and its allocations
    // count on this side.
    for (auto _ : state)
        for (const std::string &p : modelPaths())
            benchmark::DoNotOptimize(std::filesystem::path(p).lexically_normal());
    state.SetItemsProcessed(state.iterations() * (int64_t)modelPaths().size());
}

} // namespace

BENCHMARK(BM_PutFullName_Pfa);
BENCHMARK(BM_PutFullName_LexicallyNormal);

namespace {

/* One existing file in a scratch directory of the run, removed at exit. */
const std::string &openFile()
{
    static const std::string path = [] {
        // atexit takes a plain function pointer, so its lambda cannot capture; dir is static to be
        // reachable there. It is constructed before the handler is registered and therefore
        // destroyed only after the handler has run.
        static std::string dir = std::filesystem::temp_directory_path().string() + "/vyrbench.XXXXXX";
        // mkdtemp overwrites the six X characters in place, so paths may be built from dir only
        // after this call.
        if (!mkdtemp(dir.data()))
            abort();
        std::string p = dir + "/bracket.prt";
        FILE *f = fopen(p.c_str(), "wb");
        if (!f)
            abort();
        fputs("model", f);
        fclose(f);
        atexit([] { std::filesystem::remove_all(dir); });
        return p;
    }();
    return path;
}

void BM_OpenClose_Pfa(benchmark::State &state)
{
    ensureLoaded();
    pfa_file *f = nullptr;
    // Both calls return nonzero on failure. The name is put into the record once, which leaves
    // only opening and closing in the loop.
    if (pfa_alloc_vyr_file(&f) || pfa_put_full_name(f, openFile().c_str()))
        abort();
    for (auto _ : state) {
        if (pfa_fopen(f, 0, "rb"))
            abort();
        pfa_close(f);
    }
    pfa_free_vyr_file(&f);
}

void BM_OpenClose_Fopen(benchmark::State &state)
{
    // The pointer stays valid through the loop because openFile returns a reference to a static
    // string.
    const char *path = openFile().c_str();
    for (auto _ : state) {
        FILE *f = fopen(path, "rb");
        if (!f)
            abort();
        fclose(f);
    }
}

} // namespace

BENCHMARK(BM_OpenClose_Pfa);
BENCHMARK(BM_OpenClose_Fopen);
