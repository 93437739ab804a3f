/*
** The dependency set of a model header: ndmod_dependency_set_from_pobj over
** a header of 10,000 dependency records (every tenth an instance name with
** its former name, every fifth with two components), against reading the
** same records with the store's functions alone: each record extracted and
** its stored name split. The set should stay within three times the reading;
** the release of the set it made is timed apart (ReleaseSet).
*/
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/benchheader.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/modelname.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"
#include "nd/engine/nddepset.h"

namespace nddepset_bench {

constexpr int k_records = 10000;

using benchheader::make_names;
using benchheader::setup;

pmeta_model *header()
{
    static pmeta_model *record = [] {
        pmeta_model *m = pmeta_model_alloc(0);
        const int part = obj_type_from_ext("PRT");
        std::vector<std::u16string> names = make_names("MODEL_%05d", k_records);
        for (int i = 0; i < k_records; i++) {
            std::u16string name = names[size_t(i)];
            if (i % 10 == 0)
                name = u"OLD_" + name.substr(6) + u"!I" + name.substr(6) + u"<GENERIC>";
            if (i % 5 == 1) {
                pobj_add_dependency(m->p_obj, name.c_str(), part, 0, 0x2, nullptr, u"", i * 2);
                pobj_add_dependency(m->p_obj, name.c_str(), part, 0, 0x2, nullptr, u"", i * 2 + 1);
            } else {
                pobj_add_dependency(m->p_obj, name.c_str(), part, 0, 0x8, nullptr, u"", -1);
            }
        }
        return m;
    }();
    return record;
}

void SetFromHeader(benchmark::State &state)
{
    setup();
    P_object *p = header()->p_obj;
    for (auto _ : state) {
        xrchandle<ND_DependencySet_J03> set = ndmod_dependency_set_from_pobj(p, nullptr, false);
        if (set->length() < k_records)
            state.SkipWithError("dependencies missing");
        benchmark::DoNotOptimize(set.get());
        // The set outlives the build in a caller: its release is the
        // caller's work, not the build's, and the reading makes nothing.
        state.PauseTiming();
        set = nullptr;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * k_records);
}

/* The release of a built set, for the whole cost of a build to its end. */
void ReleaseSet(benchmark::State &state)
{
    setup();
    P_object *p = header()->p_obj;
    for (auto _ : state) {
        state.PauseTiming();
        xrchandle<ND_DependencySet_J03> set = ndmod_dependency_set_from_pobj(p, nullptr, false);
        if (set->length() < k_records)
            state.SkipWithError("dependencies missing");
        state.ResumeTiming();
        set = nullptr;
    }
    state.SetItemsProcessed(state.iterations() * k_records);
}

void ExtractOnly(benchmark::State &state)
{
    setup();
    P_object *p = header()->p_obj;
    for (auto _ : state) {
        int parsed = 0;
        for (int i = 0, n = p_obj_get_dep_count(p); i < n; i++) {
            const p_depend *record = nullptr;
            int type = 0, kind = 0, bom = 0, count = 0;
            const int32_t *ids = nullptr, *kinds = nullptr;
            const wchar16 *reason = nullptr;
            if (!new_p_obj_extract_dep(p, i, &record, &type, &kind, &bom, &count, &ids, &kinds, &reason))
                continue;
            const wchar16 *current = nullptr, *former = nullptr, *library = nullptr, *formerLibrary = nullptr;
            parsed +=
                parse_dep_model_name(record->model_name, &current, &former, &library, &formerLibrary, nullptr, nullptr);
            benchmark::DoNotOptimize(current);
        }
        if (parsed != k_records)
            state.SkipWithError("records missing");
    }
    state.SetItemsProcessed(state.iterations() * k_records);
}

BENCHMARK(SetFromHeader)->Unit(benchmark::kMillisecond);
BENCHMARK(ReleaseSet)->Unit(benchmark::kMillisecond);
BENCHMARK(ExtractOnly)->Unit(benchmark::kMillisecond);

} // namespace nddepset_bench

BENCHMARK_MAIN();
