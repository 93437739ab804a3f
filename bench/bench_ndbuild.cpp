/*
** The J03 model ND of family-table instances. A generic model with 1,000
** dependencies and 200 parameters has 50 or 200 instances, each with a
** header of its own carrying the same dependency list and a cell in the
** family table. InstanceJ03 builds the J03 of every instance from the
** generic's cached J03 and the headers; GenericJ03, the reference, builds
** the generic's own J03 from its header once. One instance should cost at
** most 1.5 times the generic's build (InstanceJ03/200 divided by 200 against
** GenericJ03), and 200 instances at most 4.4 times 50.
*/
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/benchheader.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"
#include "modeldata/pobjparam.h"
#include "nd/engine/ndbuild.h"
#include "nd/engine/nddepset.h"
#include "nd/engine/ndidentity.h"
#include "nd/engine/ndmodelcache.h"
#include "nd/gen/nd_value_k01.h"

namespace ndbuild_bench {

constexpr int k_dependencies = 1000;
constexpr int k_parameters = 200;
constexpr int k_dependency_type = 8;

using benchheader::make_names;
using benchheader::setup;

xrchandle<ND_Value_J03> real_value(double v)
{
    xrchandle<ND_SimpleValue_J03> simple(new ND_SimpleValue_J03_i());
    simple->setReal(v);
    xrchandle<ND_Value_J03> value(new ND_Value_J03_i());
    value->setValue(simple);
    return value;
}

/* The generic's cached J03: its parameters and the family table whose every
** instance overrides the first parameter. */
xrchandle<ND_Model_J03> generic_nd(const std::vector<std::u16string> &instances)
{
    xrchandle<ND_ParamSet_J03_i> parameters(new ND_ParamSet_J03_i());
    for (const std::u16string &name : make_names("PARAM_%04d", k_parameters)) {
        xrchandle<ND_ParameterDef_J03_i> definition(new ND_ParameterDef_J03_i(ndfactory, 0));
        definition->setVyrEName(xstring(name.c_str()));
        definition->setValueType(3);
        parameters->append(new ND_Parameter_J03_i(definition.get(), real_value(1.5)));
    }
    xrchandle<ND_Instance_J03_i> top(new ND_Instance_J03_i("GENERIC", 0, 0, 1, "GENERIC"));
    for (const std::u16string &name : instances) {
        xrchandle<ND_Instance_J03_i> instance(new ND_Instance_J03_i(xstring(name.c_str()), 0, 0, 1, xstring()));
        instance->addCellValue("PARAM_0000", real_value(2.5));
        top->addChild(instance.get());
    }
    xrchandle<ND_FamilyTable_J03_i> table(new ND_FamilyTable_J03_i());
    table->setTopParent(top.get());
    return new ND_Model_J03_i(nd_make_model_descriptor(u"generic", nullptr, u"prt", nullptr, -1, -1), nullptr, nullptr,
                              parameters.get(), table.get(), 1);
}

/* A generic model record of one instance count, its header and the headers
** of its instances written with the store's operations, and its cache
** holding the generic's J03. Kept for the whole run. */
struct Data {
    std::vector<std::u16string> instances;
    pmeta_model *record = nullptr;
};

const Data &data(int instances)
{
    static std::map<int, std::unique_ptr<Data>> sizes;
    std::unique_ptr<Data> &slot = sizes[instances];
    if (slot)
        return *slot;
    slot = std::make_unique<Data>();
    slot->instances = make_names("INST_%03d", instances);
    slot->record = pmeta_model_alloc(0);
    P_object *p = slot->record->p_obj;
    for (const std::u16string &name : make_names("MODEL_%05d", k_dependencies))
        add_dependency(&p->depend, name.c_str(), obj_type_from_ext("PRT"), 0, k_dependency_type, nullptr, u"", -1);
    for (const std::u16string &name : slot->instances) {
        P_object *inst = p_obj_import_instance(p, nullptr, name.c_str());
        // Its own dependency list, already merged.
        free_depend_array(&inst->depend);
        inst->depend = copy_depend_array(p->depend);
        p_obj_set_flag(inst, 0);
    }
    nd_cache_j03(slot->record, generic_nd(slot->instances), nullptr);
    return *slot;
}

/* The reference: the generic's J03 built from its own header. */
void GenericJ03(benchmark::State &state)
{
    setup();
    const Data &d = data(int(state.range(0)));
    xrchandle<ND_Model_J03> cached = nd_cached_j03(d.record, nullptr);
    for (auto _ : state) {
        xrchandle<ND_Model_J03> built(new ND_Model_J03_i(
            nd_make_model_descriptor(u"generic", nullptr, u"prt", d.record, -1, -1), cached->getProperties(),
            new ND_ModelDependencies_J03_i(ndmod_dependency_set_from_pobj(d.record->p_obj, cached, false)),
            cached->getParameters(), cached->getFamTable(), 1));
        if (built->getDependencies()->getDependencies()->length() != k_dependencies) {
            state.SkipWithError("generic model incomplete");
            return;
        }
        benchmark::DoNotOptimize(built.get());
    }
}

void InstanceJ03(benchmark::State &state)
{
    setup();
    const Data &d = data(int(state.range(0)));
    for (auto _ : state) {
        for (const std::u16string &name : d.instances) {
            xrchandle<ND_Model_J03> built = ndmod_instance_model_j03(d.record, name.c_str(), u"generic", u"prt", 0);
            if (built.isNull() || built->getDependencies()->getDependencies()->length() != k_dependencies) {
                state.SkipWithError("instance model incomplete");
                return;
            }
            benchmark::DoNotOptimize(built.get());
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(GenericJ03)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(InstanceJ03)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace ndbuild_bench

BENCHMARK_MAIN();
