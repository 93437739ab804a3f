/*
** The merge import of a model header: Metamodel::import of a metamodel
** source (dependencies, 1,000 model parameters, 200 family-table instances
** with a parameter each) into an empty model, against the same records
** added through the store's operations directly in a loop. The import
** should stay within twice the direct additions, and grow linearly with the
** dependency count (50,000 within 5.5 times 10,000). A second reference
** composes each stored name from its file name first, as any loop that
** starts from file names must.
*/
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchheader.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/modelname.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"
#include "modeldata/pobjmark.h"
#include "modeldata/pobjparam.h"
#include "nd/engine/metamodel.h"

namespace metamodel_bench {

constexpr int k_parameters = 1000;
constexpr int k_instances = 200;
constexpr int k_dependency_type = 8;

using benchheader::make_names;
using benchheader::setup;

int part_type() { return obj_type_from_ext("PRT"); }

/* The names of one size, and a source model holding them. */
struct Data {
    std::vector<std::u16string> dependencies;
    std::vector<std::u16string> file_names; /* "model_00001.prt": what import starts from */
    std::vector<std::u16string> parameters = make_names("PARAM_%04d", k_parameters);
    std::vector<std::u16string> instances = make_names("INST_%03d", k_instances);
    pmeta_model *record = nullptr;
};

/* Dependencies named by their stored names, or composed from their file
** names with the store's operations. */
void add_dependencies(P_object *p, const Data &d, bool from_file_names)
{
    if (from_file_names)
        for (const std::u16string &file : d.file_names) {
            const std::u16string stored = make_dep_model_name(file.c_str(), nullptr, nullptr);
            p_obj_import_dependency(p, stored.c_str(), dependency_name_object_type(file.c_str()), u"", -1,
                                    k_dependency_type);
        }
    else
        for (const std::u16string &name : d.dependencies)
            p_obj_import_dependency(p, name.c_str(), part_type(), u"", -1, k_dependency_type);
    p_obj_state_clear(p, POBJ_STATE_NO_OWN_DEPS);
}

/* The records a direct loop adds, and the source's content. */
void add_records(P_object *p, const Data &d, bool from_file_names = false)
{
    const double value = 1.5;
    add_dependencies(p, d, from_file_names);
    for (const std::u16string &name : d.parameters)
        p_obj_add_parameter_low(p, name.c_str(), -1, POBJ_VALUE_DOUBLE, &value, 1);
    for (const std::u16string &name : d.instances) {
        P_object *inst = p_obj_import_instance(p, nullptr, name.c_str());
        p_obj_add_parameter_low(inst, d.parameters[0].c_str(), -1, POBJ_VALUE_DOUBLE, &value, 1);
    }
}

const Data &data(int dependencies)
{
    static std::map<int, std::unique_ptr<Data>> sizes;
    std::unique_ptr<Data> &slot = sizes[dependencies];
    if (!slot) {
        slot = std::make_unique<Data>();
        slot->dependencies = make_names("MODEL_%05d", dependencies);
        slot->file_names = make_names("model_%05d.prt", dependencies);
        slot->record = pmeta_model_alloc(0);
        slot->record->p_obj->state_bits |= POBJ_STATE_NO_OWN_DEPS | POBJ_STATE_NO_OWN_PARAMS;
        add_records(slot->record->p_obj, *slot);
    }
    return *slot;
}

/* An empty model as the merge prepares it: dependencies and parameters
** still to merge. */
pmeta_model *empty_model()
{
    pmeta_model *m = pmeta_model_alloc(0);
    m->p_obj->state_bits |= POBJ_STATE_NO_OWN_DEPS | POBJ_STATE_NO_OWN_PARAMS;
    return m;
}

/* Times fill(model) on a fresh empty model per iteration; making and
** releasing the model are not timed. */
template <class Fill> void over_empty_models(benchmark::State &state, Fill fill)
{
    for (auto _ : state) {
        state.PauseTiming();
        pmeta_model *into = empty_model();
        state.ResumeTiming();
        fill(into);
        state.PauseTiming();
        pmeta_model_release(&into);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Import(benchmark::State &state)
{
    setup();
    const Data &d = data(int(state.range(0)));
    Metamodel source(u"assembly", nullptr, part_type(), d.record);
    over_empty_models(state, [&](pmeta_model *into) {
        auto target = std::make_unique<Metamodel>(u"assembly", nullptr, part_type(), into);
        const bool ok = target->import(&source);
        benchmark::DoNotOptimize(ok);
        state.PauseTiming();
        if (!ok || p_obj_get_dep_count(target->get_header()) != int(d.dependencies.size()))
            state.SkipWithError("import incomplete");
        target.reset();
        state.ResumeTiming();
    });
}

void Direct(benchmark::State &state)
{
    setup();
    const Data &d = data(int(state.range(0)));
    over_empty_models(state, [&](pmeta_model *into) {
        add_records(into->p_obj, d);
        benchmark::DoNotOptimize(into->p_obj->depend);
    });
}

/* The same, with each stored name composed from the file name and its
** object type looked up by the store, as a loop over file names must. */
void DirectFromFileNames(benchmark::State &state)
{
    setup();
    const Data &d = data(int(state.range(0)));
    over_empty_models(state, [&](pmeta_model *into) {
        add_records(into->p_obj, d, true);
        benchmark::DoNotOptimize(into->p_obj->depend);
    });
}

BENCHMARK(Import)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(Direct)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectFromFileNames)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace metamodel_bench

BENCHMARK_MAIN();
