/*
** The merge import of a model ND: a J03 model of 10,000 dependencies, 1,000
** parameters and 200 family-table instances (a cell value each) imported
** into an empty model through the PDM objects over the ND and
** Metamodel::import, against the import of the same content from a source
** over a model header. The ND import should stay within 1.5 times the
** header-backed one. The whole importer (the record copied back into the
** model and the cache updated) is timed as well.
**
** Run the three interleaved: --benchmark_repetitions=3
** --benchmark_enable_random_interleaving=true, and compare medians.
*/
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "bench/benchheader.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"
#include "modeldata/pobjmark.h"
#include "modeldata/pobjparam.h"
#include "nd/engine/metamodel.h"
#include "nd/engine/ndimport.h"
#include "nd/engine/ndmodelcache.h"
#include "nd/engine/ndpdmobject.h"
#include "nd/gen/editable/editable_l03.h"

namespace ndimport_bench {

constexpr int k_dependencies = 10000;
constexpr int k_parameters = 1000;
constexpr int k_instances = 200;
constexpr int k_dependency_type = 8;

using benchheader::make_names;
using benchheader::setup;

int part_type() { return obj_type_from_ext("PRT"); }

std::string narrow(const std::u16string &s) { return std::string(s.begin(), s.end()); }

struct Names {
    std::vector<std::u16string> dependencies = make_names("model_%05d", k_dependencies);
    std::vector<std::u16string> parameters = make_names("PARAM_%04d", k_parameters);
    std::vector<std::u16string> instances = make_names("INST_%03d", k_instances);
};

const Names &names()
{
    static const Names n;
    return n;
}

/* ---- the header-backed source ---- */

pmeta_model *header_source()
{
    static pmeta_model *const record = [] {
        const Names &n = names();
        const double value = 1.5;
        pmeta_model *m = pmeta_model_alloc(0);
        P_object *p = m->p_obj;
        for (const std::u16string &name : n.dependencies)
            p_obj_import_dependency(p, (name + u".prt").c_str(), part_type(), u"", -1, k_dependency_type);
        for (const std::u16string &name : n.parameters)
            p_obj_add_parameter_low(p, name.c_str(), -1, POBJ_VALUE_DOUBLE, &value, 1);
        for (const std::u16string &name : n.instances) {
            P_object *inst = p_obj_import_instance(p, nullptr, name.c_str());
            p_obj_add_parameter_low(inst, n.parameters[0].c_str(), -1, POBJ_VALUE_DOUBLE, &value, 1);
        }
        return m;
    }();
    return record;
}

/* ---- the same content as J03 ND ---- */

xrchandle<ND_ModelDescriptor_J03> descriptor(const std::string &name)
{
    return new ND_ModelDescriptor_J03_i(name.c_str(), xstring(), "prt", xstring(), 1);
}

xrchandle<ND_Value_J03> real(double v)
{
    xrchandle<ND_SimpleValue_J03_i> s(new ND_SimpleValue_J03_i());
    s->setReal(v);
    xrchandle<ND_Value_J03_i> value(new ND_Value_J03_i());
    value->setValue(s.get());
    return value.get();
}

xrchandle<ND_Model_J03> nd_source()
{
    static const xrchandle<ND_Model_J03> model = [] {
        const Names &n = names();
        xrchandle<ND_DependencySet_J03> deps(ND_DependencySet_J03::create());
        for (const std::u16string &name : n.dependencies) {
            const std::string file = narrow(name);
            deps->append(new ND_Dependency_J03_i(descriptor(file), (file + ".prt").c_str(), xstring(),
                                                 k_dependency_type, xstring(), 0, 1, nullptr, nullptr, nullptr));
        }
        xrchandle<ND_ParamArray> params(ND_ParamArray::create());
        for (const std::u16string &name : n.parameters)
            params->append(new ND_Parameter_J03_i(
                new ND_ParameterDef_J03_i(name.c_str(), name.c_str(), 0, nullptr, 3, nullptr, nullptr, 0), real(1.5)));
        xrchandle<ND_Instance_J03_i> top(new ND_Instance_J03_i("assembly", 0, 0, 0, xstring()));
        for (const std::u16string &name : n.instances) {
            xrchandle<ND_Instance_J03_i> inst(new ND_Instance_J03_i(narrow(name).c_str(), 0, 0, 0, xstring()));
            inst->addCellValue(narrow(n.parameters[0]).c_str(), real(1.5));
            top->addChild(inst.get());
        }
        top->addItem(new ND_Item_J03_i(2, narrow(n.parameters[0]).c_str(), xstring(), 1));
        xrchandle<ND_FamilyTable_J03_i> table(new ND_FamilyTable_J03_i());
        table->setTopParent(top.get());
        xrchandle<ND_ParamSet_J03_i> set(new ND_ParamSet_J03_i());
        set->setParameters(params);
        return xrchandle<ND_Model_J03>(new ND_Model_J03_i(
            descriptor("assembly"), nullptr, new ND_ModelDependencies_J03_i(deps), set.get(), table.get(), 1));
    }();
    return model;
}

/* ---- the runs ---- */

/* An empty model as the merge prepares it. */
pmeta_model *empty_model()
{
    pmeta_model *m = pmeta_model_alloc(0);
    p_obj_state_set(m->p_obj, POBJ_STATE_NO_OWN_DEPS | POBJ_STATE_NO_OWN_PARAMS);
    return m;
}

void release(pmeta_model *m)
{
    delete nd_model_cache(m);
    m->pdm_object = nullptr;
    pmeta_model_release(&m);
}

/* Times fill on a fresh empty model per iteration; checks the dependency
** count the model's header or the target got, untimed. */
template <class Fill> void over_empty_models(benchmark::State &state, Fill fill)
{
    setup();
    for (auto _ : state) {
        state.PauseTiming();
        pmeta_model *into = empty_model();
        state.ResumeTiming();
        const int deps = fill(into);
        state.PauseTiming();
        if (deps != k_dependencies)
            state.SkipWithError("import incomplete");
        release(into);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * k_dependencies);
}

void HeaderImport(benchmark::State &state)
{
    Metamodel source(u"assembly", nullptr, part_type(), header_source());
    over_empty_models(state, [&](pmeta_model *into) {
        Metamodel target(u"assembly", nullptr, part_type(), into);
        return target.import(&source) ? p_obj_get_dep_count(target.get_header()) : -1;
    });
}

void NdImport(benchmark::State &state)
{
    xrchandle<ND_Model_J03> nd = nd_source();
    over_empty_models(state, [&](pmeta_model *into) {
        Metamodel target(u"assembly", nullptr, part_type(), into);
        ndpdmobject source(nd);
        return target.import(&source) ? p_obj_get_dep_count(target.get_header()) : -1;
    });
}

void NdImporter(benchmark::State &state)
{
    xrchandle<ND_Model_J03> nd = nd_source();
    over_empty_models(state, [&](pmeta_model *into) {
        return ndmod_import_model_j03(into, nd, "assembly.prt", 0) ? p_obj_get_dep_count(into->p_obj) : -1;
    });
}

BENCHMARK(HeaderImport)->Unit(benchmark::kMillisecond);
BENCHMARK(NdImport)->Unit(benchmark::kMillisecond);
BENCHMARK(NdImporter)->Unit(benchmark::kMillisecond);

} // namespace ndimport_bench

BENCHMARK_MAIN();
