/*
** The J01 model ND of a model of 10,000 dependencies, 1,000 parameters and
** 200 family-table instances, built from its record, against the
** Metamodel's iterations alone walking the same items over the same record:
** opening the metamodel and reading every text and number of the PDM layer
** the build reads (every attribute; every dependency, its child and its own
** attributes; every instance), without making ND. The build should stay
** within twice the walk.
**
** Run with --benchmark_repetitions=3 --benchmark_enable_random_interleaving
** and compare the medians.
*/
#include <benchmark/benchmark.h>

#include <cstring>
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
#include "nd/engine/ndj01build.h"
#include "nd/engine/ndsymval.h"

namespace ndj01_bench {

constexpr int k_dependencies = 10000;
constexpr int k_parameters = 1000;
constexpr int k_instances = 200;
constexpr int k_dependency_type = 8;

using benchheader::make_names;
using benchheader::setup;

/* The model, made once: text, real and int parameters in turn, each
** instance with one parameter of its own. */
pmeta_model *record()
{
    static pmeta_model *made = [] {
        pmeta_model *m = pmeta_model_alloc(0);
        P_object *p = m->p_obj;
        p->state_bits |= POBJ_STATE_NO_OWN_DEPS | POBJ_STATE_NO_OWN_PARAMS;
        const int part = obj_type_from_ext("PRT");
        for (const std::u16string &name : make_names("MODEL_%05d", k_dependencies))
            p_obj_import_dependency(p, name.c_str(), part, u"", -1, k_dependency_type);
        p_obj_state_clear(p, POBJ_STATE_NO_OWN_DEPS);
        const double real = 1.5;
        const int32_t integer = 3;
        int i = 0;
        for (const std::u16string &name : make_names("PARAM_%04d", k_parameters)) {
            switch (i++ % 3) {
            case 0: p_obj_add_parameter_low(p, name.c_str(), -1, POBJ_VALUE_STRING, u"steel", 1); break;
            case 1: p_obj_add_parameter_low(p, name.c_str(), -1, POBJ_VALUE_DOUBLE, &real, 1); break;
            default: p_obj_add_parameter_low(p, name.c_str(), -1, POBJ_VALUE_INT, &integer, 1); break;
            }
        }
        for (const std::u16string &name : make_names("INST_%03d", k_instances)) {
            P_object *inst = p_obj_import_instance(p, nullptr, name.c_str());
            p_obj_add_parameter_low(inst, u"PARAM_0001", -1, POBJ_VALUE_DOUBLE, &real, 1);
        }
        pmeta_set_common_name(u"Assembly", m);
        return m;
    }();
    return made;
}

size_t text_size(const char *text) { return text ? std::strlen(text) : 0; }

/* What every walked item reads, so nothing is left out. */
size_t walk_attributes(AttributedObject *source)
{
    size_t seen = 0;
    AttributeIteration attributes = source->get_attributes();
    while (Attribute *a = attributes.next())
        seen += (a->get_name() ? 1 : 0) + a->get_value()->kind + a->is_restricted();
    return seen;
}

void BuildJ01(benchmark::State &state)
{
    setup();
    pmeta_model *m = record();
    for (auto _ : state) {
        xrchandle<ND_Model_J01> model = nd_build_model_j01(m, u"assembly.asm");
        benchmark::DoNotOptimize(model.get());
        if (model.isNull() || model->getDependencies()->getDependencies()->length() != k_dependencies)
            state.SkipWithError("model incomplete");
    }
    state.SetItemsProcessed(state.iterations() * (k_dependencies + k_parameters + k_instances));
}

void WalkMetamodel(benchmark::State &state)
{
    setup();
    pmeta_model *m = record();
    for (auto _ : state) {
        Metamodel source(u"assembly.asm", m);
        size_t seen = walk_attributes(&source) + source.get_vyre_revnum();
        DependencyIteration dependencies = source.get_dependencies();
        int count = 0;
        while (Dependency *d = dependencies.next()) {
            PDMObject *child = d->get_child();
            seen += text_size(child->get_name()) + text_size(child->get_sub_type()) + child->is_instance();
            seen += text_size(d->get_file_name()) + text_size(child->get_file_name());
            seen += text_size(d->get_name()) + text_size(d->get_reason()) + d->get_type() + d->get_id() +
                    d->get_count() + walk_attributes(d);
            count++;
        }
        InstanceIteration instances = source.get_instances();
        while (PDMObject *i = instances.next())
            seen += text_size(i->get_name()) + text_size(i->get_old_inst_name());
        benchmark::DoNotOptimize(seen);
        if (count != k_dependencies)
            state.SkipWithError("walk incomplete");
    }
    state.SetItemsProcessed(state.iterations() * (k_dependencies + k_parameters + k_instances));
}

BENCHMARK(BuildJ01)->Unit(benchmark::kMillisecond);
BENCHMARK(WalkMetamodel)->Unit(benchmark::kMillisecond);

} // namespace ndj01_bench

BENCHMARK_MAIN();
