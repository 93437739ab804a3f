// File access. The object-type look-up by extension over twenty real
// extensions in mixed case against a std::unordered_map lookup after
// upper-casing the same text; the look-up by type id over alternating ids
// against std::lower_bound on a sorted id array. pfa_alloc_vyr_file with
// pfa_free_vyr_file against malloc/free of the record's size; a typed
// dispatcher's call of an empty method against the same call through a plain
// function pointer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "basictk/rtlcore/qmoloadseq.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaobjtype_impl.h"

namespace {

const char *const kExtensions[] = {"prt", "Asm", "DRW", "sec", "Frm", "mfg", "Lay", "step", "iGes", "stl",
                                   "Tif", "pdf", "Jpg", "xml", "Txt", "csv", "Dxf", "dwg",  "Zip",  "sldPrt"};

void ensureLoaded()
{
    static bool loaded = [] {
        qmoRunLoadSequence();
        return true;
    }();
    (void)loaded;
}

void BM_ObjTypeFromExt(benchmark::State &state)
{
    ensureLoaded();
    obj_type_from_ext("prt");
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(obj_type_from_ext(kExtensions[i]));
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
        for (char &c : upper)
            c = (char)toupper((unsigned char)c);
        auto it = map.find(upper);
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
    std::vector<int> ids;
    for (int k = 0; k < n; k++)
        ids.push_back(rows[k]->type);
    size_t i = 0;
    for (auto _ : state) {
        auto it = std::lower_bound(ids.begin(), ids.end(), kTypes[i]);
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

enum { BENCH_LOCATION = 12 };

__attribute__((noinline)) int emptyMethod(pfa_file *, int a) { return a; }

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
        benchmark::DoNotOptimize(f);
        free(f);
    }
}

pfa_file *benchRecord()
{
    static pfa_file *f = [] {
        pfa_file *r = nullptr;
        pfa_alloc_vyr_file(&r);
        if (pfa_loc_register_setup(BENCH_LOCATION)) {
            pfa_loc_method_register(BENCH_LOCATION, PFAM_PfaChmod, PLM_CALL_FI, (pfaloc_method_fn)emptyMethod);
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

void BM_Dispatch_FunctionPointer(benchmark::State &state)
{
    pfa_file *f = benchRecord();
    int (*volatile fn)(pfa_file *, int) = emptyMethod;
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(fn(f, i++));
}

} // namespace

BENCHMARK(BM_Record_AllocFree_Pfa);
BENCHMARK(BM_Record_AllocFree_Malloc);
BENCHMARK(BM_Dispatch_Typed);
BENCHMARK(BM_Dispatch_FunctionPointer);
