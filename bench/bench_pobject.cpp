// A model header of 10,000 parameters (doubles, strings, integers and
// booleans in turn), 10,000 dependencies with two member ids each and 2,000
// instances written as its section in the compact text form and read back,
// against the same values printed with fprintf into an open_memstream
// buffer, one line per value, and scanned back with sscanf into records of
// the same sizes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/rtlcore/xar.h"
#include "bench/pobjbench_data.h"
#include "bench/vizbench_handle.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"
#include "modelfile/vizbuffer.h"
#include "tests/modeldata/pobject_testutil.h"

namespace pobject_bench {

// Times one large model header written and read as a section file, and the same values as plain
// text in memory. object() builds the header once and shares it among the benchmarks, so they must
// leave it unchanged. Each read benchmark first writes its input and checks one round trip before
// the timed passes. write_reference and read_reference agree on a fixed order of lines, and the
// counts below size both the header and the reader's arrays, so a change to either side must be
// made to both.
constexpr int kParams = 10000;
constexpr int kDeps = 10000;
constexpr int kInstances = 2000;
using pobjbench::wide;

P_object *make_object()
{
    P_object *p = nullptr;
    alloc_p_obj(&p);
    p->revnum_std = 12;
    pobjbench::add_params_and_deps(p, kParams, kDeps);
    char name[48];
    for (int i = 0; i < kInstances; i++) {
        snprintf(name, sizeof name, "INST_%05d", i);
        pobjtest::add_instance(p, wide(name).c_str())->revnum_std = i;
    }
    return p;
}

P_object *object()
{
    // A function-local static runs its initialiser once, on first use, so the load sequence comes
    // before the header is allocated. The header is then kept until the process ends.
    static P_object *const p = [] {
        qmoRunLoadSequence();
        return make_object();
    }();
    return p;
}

// Member ids of the last dependency: the two given and the record's own.
int members() { return xar_count(&object()->depend[kDeps - 1]->comp_ids); }

std::string scratch(const char *what) { return vizbench_scratch("bench_pobject", what); }

VIZ_FILE *open_handle(const std::string &path, const char *mode) { return vizbench_open(path, mode); }

// Opening, flushing and disposing of the handle happen inside the call, so BM_SectionWrite times
// them along with the write itself.
void write_ours(const std::string &path)
{
    VIZ_FILE *f = open_handle(path, "wb");
    write_p_obj(f, object());
    viz_flush_buffer(f, 1);
    viz_dispose(&f, 1);
}

// The caller owns the result and releases it with free_p_obj. The pointer starts out null and the
// reader's own result is not looked at, so callers have to judge success by the object they get.
P_object *read_ours(const std::string &path)
{
    VIZ_FILE *f = open_handle(path, "rb");
    P_object *got = nullptr;
    read_p_obj(f, &got, 0);
    viz_dispose(&f, 1);
    return got;
}

// ---- the reference ----

const char *narrow(const char16_t *w, char *out, size_t size)
{
    size_t n = 0;
    // The test n + 1 < size keeps a place for the terminator: a buffer of 160 takes at most 159
    // characters and cuts the rest. Only the low byte of each unit is kept, so the text must stay
    // below 256.
    for (; *w && n + 1 < size; ++w)
        out[n++] = char(*w);
    out[n] = 0;
    return out;
}

std::string write_reference()
{
    char *buf = nullptr;
    size_t size = 0;
    FILE *out = open_memstream(&buf, &size);
    const P_object *p = object();
    char a[160];
    // Name, class, access and type come before the value, because read_reference needs the type to
    // choose the conversion for the line after it.
    for (int i = 0; i < xar_count(&p->user_symbols); i++) {
        const pobj_param *q = p->user_symbols[i];
        std::fprintf(out, "%s\n%d\n%d\n%d\n", narrow(q->name, a, sizeof a), q->class_, q->access, q->value.type);
        switch (q->value.type) {
        // 17 significant digits are enough for a double to be read back to the same bits.
        case POBJ_VALUE_DOUBLE: std::fprintf(out, "%.17g\n", q->value.value.d_val); break;
        case POBJ_VALUE_STRING: std::fprintf(out, "%s\n", narrow(q->value.value.s_val, a, sizeof a)); break;
        case POBJ_VALUE_INT: std::fprintf(out, "%d\n", q->value.value.i_val); break;
        default: std::fprintf(out, "%d\n", q->value.value.l_val);
        }
    }
    for (int i = 0; i < xar_count(&p->depend); i++) {
        const p_depend *d = p->depend[i];
        std::fprintf(out, "%s\n%d\n%d\n%d\n%d\n%d\n%d\n", narrow(d->model_name, a, sizeof a), d->model_type, d->revnum,
                     d->bom_count, d->dep_type, d->stamp.number, d->stamp.version);
        std::fprintf(out, "%s\n%d\n", narrow(d->reason, a, sizeof a), xar_count(&d->comp_ids));
        for (int m = 0; m < xar_count(&d->comp_ids); m++)
            std::fprintf(out, "%d\n%d\n", d->comp_ids[m], d->comp_dep_types[m]);
    }
    for (int i = 0; i < xar_count(&p->a_inst_obj); i++) {
        const P_object *inst = p->a_inst_obj[i];
        std::fprintf(out, "%s\n%d\n%d\n", narrow(inst->name, a, sizeof a), inst->revnum_std, inst->inst_hidden);
    }
    // open_memstream brings buf and size up to date only on a flush or close, so the stream is
    // closed before they are used. The buffer then belongs to the caller and is freed once copied.
    std::fclose(out);
    std::string text(buf, size);
    std::free(buf);
    return text;
}

// ids and kinds run in parallel: entry m of both comes from the same pair of lines.
struct RefDep {
    char16_t model_name[PDEP_NAME_SIZE];
    int32_t model_type, revnum, bom_count, dep_type, number, version;
    char16_t reason[PDEP_REASON_SIZE];
    std::vector<int32_t> ids, kinds;
};
struct RefInst {
    char16_t *name;
    int32_t revnum_std, hidden;
};
// Owns the instance names, which are bare malloc blocks, so an object of this type must not be
// copied. Entries not yet filled hold null after resize, which free accepts.
struct RefObject {
    std::vector<pobj_param> params;
    std::vector<RefDep> deps;
    std::vector<RefInst> instances;
    ~RefObject()
    {
        for (RefInst &r : instances)
            std::free(r.name);
    }
};

// Hands out one line at a time, terminated in place.
struct Lines {
    char *p, *end;
    // Returns null, and leaves p where it is, when no newline remains. With "12\n7\n" the first
    // call gives "12" and moves p to the 7.
    char *next()
    {
        char *line = p;
        char *nl = static_cast<char *>(std::memchr(p, '\n', size_t(end - p)));
        if (!nl)
            return nullptr;
        *nl = 0;
        p = nl + 1;
        return line;
    }
    // A missing line or one that does not start with a number gives -1, which can't be told from a
    // stored -1.
    int number()
    {
        int v = 0;
        char *line = next();
        return line && std::sscanf(line, "%d", &v) == 1 ? v : -1;
    }
    void text(char16_t *out, size_t size)
    {
        char buf[160];
        char *line = next();
        // For an empty line the %[ conversion matches nothing and leaves buf untouched, so the
        // terminator set here is what yields an empty string.
        buf[0] = 0;
        if (line)
            std::sscanf(line, "%159[^\n]", buf);
        // The step through unsigned char stops sign extension: byte 0xE9 becomes 0x00E9, not
        // 0xFFE9.
        size_t n = 0;
        for (; buf[n] && n + 1 < size; ++n)
            out[n] = char16_t(static_cast<unsigned char>(buf[n]));
        out[n] = 0;
    }
};

// The scan terminates lines in place.
bool read_reference(std::string &text, RefObject &o)
{
    Lines in{text.data(), text.data() + text.size()};
    // The text holds no totals for parameters, dependencies or instances, so the loops rely on the
    // constants the header was built from.
    o.params.resize(kParams);
    for (pobj_param &q : o.params) {
        in.text(q.name, POBJ_NAME_SIZE);
        q.class_ = in.number();
        q.access = in.number();
        q.value.type = in.number();
        // Taken as a raw line because its conversion depends on the type just read.
        char *line = in.next();
        if (!line)
            return false;
        switch (q.value.type) {
        case POBJ_VALUE_DOUBLE: std::sscanf(line, "%lf", &q.value.value.d_val); break;
        case POBJ_VALUE_STRING: {
            char buf[POBJ_COMMENT_SIZE];
            buf[0] = 0;
            std::sscanf(line, "%80[^\n]", buf);
            size_t n = 0;
            for (; buf[n]; ++n)
                q.value.value.s_val[n] = char16_t(static_cast<unsigned char>(buf[n]));
            q.value.value.s_val[n] = 0;
            break;
        }
        case POBJ_VALUE_INT: std::sscanf(line, "%d", &q.value.value.i_val); break;
        default: {
            int v = 0;
            std::sscanf(line, "%d", &v);
            q.value.value.l_val = int16_t(v);
        }
        }
    }
    o.deps.resize(kDeps);
    for (RefDep &d : o.deps) {
        in.text(d.model_name, PDEP_NAME_SIZE);
        d.model_type = in.number();
        d.revnum = in.number();
        d.bom_count = in.number();
        d.dep_type = in.number();
        d.number = in.number();
        d.version = in.number();
        in.text(d.reason, PDEP_REASON_SIZE);
        // A failed read gives -1, and the loop then adds no pairs.
        const int n = in.number();
        for (int m = 0; m < n; m++) {
            d.ids.push_back(in.number());
            d.kinds.push_back(in.number());
        }
    }
    o.instances.resize(kInstances);
    for (RefInst &r : o.instances) {
        char16_t name[64];
        in.text(name, 64);
        size_t n = std::char_traits<char16_t>::length(name);
        // One heap block per instance, terminator included: a name of 10 characters takes 22
        // bytes.
        r.name = static_cast<char16_t *>(std::malloc((n + 1) * sizeof(char16_t)));
        std::memcpy(r.name, name, (n + 1) * sizeof(char16_t));
        r.revnum_std = in.number();
        r.hidden = in.number();
    }
    // True only if the scan used up the text exactly. This confirms the number of lines, not the
    // values in them.
    return in.p == in.end;
}

void per_item(benchmark::State &state)
{
    // One pass counts as 10,000 + 10,000 + 2,000 = 22,000 items.
    state.SetItemsProcessed(int64_t(state.iterations()) * (kParams + kDeps + kInstances));
}

void BM_SectionWrite(benchmark::State &state)
{
    const std::string path = scratch("write");
    // Builds the shared header ahead of the loop, so the first timed pass doesn't pay for it.
    object();
    for (auto _ : state)
        write_ours(path);
    per_item(state);
    std::remove(path.c_str());
}
BENCHMARK(BM_SectionWrite)->Unit(benchmark::kMillisecond);

void BM_ReferenceWrite(benchmark::State &state)
{
    object();
    for (auto _ : state)
        benchmark::DoNotOptimize(write_reference());
    per_item(state);
}
BENCHMARK(BM_ReferenceWrite)->Unit(benchmark::kMillisecond);

void BM_SectionRead(benchmark::State &state)
{
    const std::string path = scratch("read");
    write_ours(path);
    P_object *check = read_ours(path);
    // Checks the three counts and the member ids of the last dependency. After SkipWithError the
    // timed loop below makes no passes.
    if (!check || xar_count(&check->user_symbols) != kParams || xar_count(&check->depend) != kDeps ||
        xar_count(&check->a_inst_obj) != kInstances || xar_count(&check->depend[kDeps - 1]->comp_ids) != members())
        state.SkipWithError("the section did not read back what was written");
    if (check)
        free_p_obj(check);
    for (auto _ : state) {
        P_object *p = read_ours(path);
        benchmark::DoNotOptimize(p);
        // Releasing the object is left out of the time, so the figure covers opening, reading and
        // disposing of the handle.
        state.PauseTiming();
        free_p_obj(p);
        state.ResumeTiming();
    }
    per_item(state);
    std::remove(path.c_str());
}
BENCHMARK(BM_SectionRead)->Unit(benchmark::kMillisecond);

void BM_ReferenceRead(benchmark::State &state)
{
    const std::string text = write_reference();
    {
        // The scan overwrites newlines with terminators, so it works on a copy and text stays
        // whole for the timed passes.
        std::string copy = text;
        RefObject check;
        if (!read_reference(copy, check) || int(check.deps.back().ids.size()) != members())
            state.SkipWithError("the reference did not read back what it wrote");
    }
    std::string copy;
    for (auto _ : state) {
        state.PauseTiming();
        copy = text;
        // Kept on the heap so that its destruction can be placed after the timer is paused; the
        // timed part is the scan and the allocations it makes.
        auto *o = new RefObject;
        state.ResumeTiming();
        benchmark::DoNotOptimize(read_reference(copy, *o));
        state.PauseTiming();
        delete o;
        state.ResumeTiming();
    }
    per_item(state);
}
BENCHMARK(BM_ReferenceRead)->Unit(benchmark::kMillisecond);

} // namespace pobject_bench
