// The deep copy of a model record whose header holds 10,000 parameters
// (doubles, strings, integers and booleans in turn) and 10,000 dependencies
// with two member ids each, against copying the same data held as vectors
// of plain structs with std::u16string names. Both sides also release
// their copy. Both run in a process that keeps the memory it frees
// (benchheader::setup): otherwise each released copy hands the top of the
// heap back to the kernel and the next copy faults it in again, a cost of
// the allocator's thresholds rather than of either copy.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "bench/benchheader.h"
#include "bench/pobjbench_data.h"
#include "modeldata/pmetamodel.h"

namespace pmetacopy_bench {

constexpr int kParams = 10000;
constexpr int kDeps = 10000;
pmeta_model *make_record()
{
    pmeta_model *m = pmeta_model_alloc(0);
    pobjbench::add_params_and_deps(m->p_obj, kParams, kDeps);
    return m;
}

pmeta_model *record()
{
    static pmeta_model *const m = [] {
        benchheader::setup();
        return make_record();
    }();
    return m;
}

// ---- the reference ----

struct RefParam {
    std::u16string name;
    int32_t class_, access, changed, copy_of_generic, id, type, value_type;
    double d_val;
    int32_t i_val;
    std::u16string s_val;
};
struct RefDep {
    std::u16string model_name;
    int32_t model_type, revnum, bom_count, dep_type, number, version;
    std::u16string alias, reason;
    std::vector<int32_t> ids, kinds;
};
struct RefObject {
    std::vector<RefParam> params;
    std::vector<RefDep> deps;
};

const RefObject &reference()
{
    static const RefObject o = [] {
        RefObject r;
        const P_object *p = record()->p_obj;
        for (int i = 0; i < xar_count(&p->user_symbols); i++) {
            const pobj_param *q = p->user_symbols[i];
            RefParam rp{q->name,       q->class_, q->access, q->changed, q->copy_of_generic, q->id, q->type,
                        q->value.type, 0,         0,         u""};
            if (q->value.type == POBJ_VALUE_DOUBLE)
                rp.d_val = q->value.value.d_val;
            else if (q->value.type == POBJ_VALUE_STRING)
                rp.s_val = q->value.value.s_val;
            else
                rp.i_val = q->value.type == POBJ_VALUE_INT ? q->value.value.i_val : q->value.value.l_val;
            r.params.push_back(rp);
        }
        for (int i = 0; i < xar_count(&p->depend); i++) {
            const p_depend *d = p->depend[i];
            RefDep rd{d->model_name,    d->model_type, d->revnum, d->bom_count, d->dep_type, d->stamp.number,
                      d->stamp.version, d->stamp.name, d->reason, {},           {}};
            for (int k = 0; k < xar_count(&d->comp_ids); k++) {
                rd.ids.push_back(d->comp_ids[k]);
                rd.kinds.push_back(d->comp_dep_types[k]);
            }
            r.deps.push_back(rd);
        }
        return r;
    }();
    return o;
}

void per_item(benchmark::State &state) { state.SetItemsProcessed(int64_t(state.iterations()) * (kParams + kDeps)); }

void BM_RecordDeepCopy(benchmark::State &state)
{
    pmeta_model *source = record();
    pmeta_model *check = pmeta_model_new_empty();
    pmeta_model_copy_deep(source, check);
    const P_object *p = source->p_obj, *c = check->p_obj;
    if (!c || xar_count(&c->user_symbols) != kParams || xar_count(&c->depend) != kDeps ||
        xar_count(&c->depend[kDeps - 1]->comp_ids) != xar_count(&p->depend[kDeps - 1]->comp_ids))
        state.SkipWithError("the copy does not hold what the record holds");
    pmeta_model_release(&check);
    for (auto _ : state) {
        pmeta_model *copy = pmeta_model_new_empty();
        pmeta_model_copy(source, copy, nullptr, PMETA_COPY_DEEP);
        benchmark::DoNotOptimize(copy->p_obj);
        pmeta_model_release(&copy);
    }
    per_item(state);
}
BENCHMARK(BM_RecordDeepCopy)->Unit(benchmark::kMillisecond);

void BM_ReferenceVectorCopy(benchmark::State &state)
{
    const RefObject &source = reference();
    for (auto _ : state) {
        RefObject copy = source;
        benchmark::DoNotOptimize(copy.deps.data());
    }
    per_item(state);
}
BENCHMARK(BM_ReferenceVectorCopy)->Unit(benchmark::kMillisecond);

} // namespace pmetacopy_bench
