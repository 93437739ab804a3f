/*
** The model metadata store: the lookup of a session model by bare name in
** a list of 10,000 items, against std::find_if over the same upper-cased
** names with the same exact comparison; and a descriptor reader on a valid
** record against a plain read of the field.
*/
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "basictk/rtlcore/qmoloadseq.h"
#include "modeldata/dbmsop.h"
#include "modeldata/namelist.h"

namespace modeldata_bench {

enum { ITEMS = 10000, PROBES = 64 };

struct Model {
    int32_t id, type;
};

std::u16string wide(const char *s) { return std::u16string(s, s + __builtin_strlen(s)); }

/* The item names (as given and upper-cased) and the names probed, spread
** over the list. */
struct Names {
    std::vector<std::u16string> given, upper, probes;
    Names()
    {
        char text[32];
        for (int i = 0; i < ITEMS; ++i) {
            snprintf(text, sizeof text, "model_%05d", i);
            given.push_back(wide(text));
            snprintf(text, sizeof text, "MODEL_%05d", i);
            upper.push_back(wide(text));
        }
        for (int i = 0; i < PROBES; ++i)
            probes.push_back(given[(i * 7919) % ITEMS]);
    }
};

const Names &names()
{
    static const Names n = [] {
        qmoRunLoadSequence();
        name_list_init();
        Names out;
        static Model model{0, 2};
        for (const std::u16string &s : out.given)
            add_new_object_to_namelist(s.c_str(), &model, 2);
        return out;
    }();
    return n;
}

void BM_NameListIdByName(benchmark::State &state)
{
    const Names &n = names();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(get_name_list_id(2, n.probes[i].c_str()));
        i = (i + 1) % PROBES;
    }
}
BENCHMARK(BM_NameListIdByName);

void BM_FindIfUpperCasedNames(benchmark::State &state)
{
    const Names &n = names();
    size_t i = 0;
    for (auto _ : state) {
        std::u16string key = n.probes[i];
        for (char16_t &c : key)
            if (c >= u'a' && c <= u'z')
                c = (char16_t)(c - u'a' + u'A');
        auto it = std::find_if(n.upper.begin(), n.upper.end(), [&](const std::u16string &s) { return s == key; });
        benchmark::DoNotOptimize(it);
        i = (i + 1) % PROBES;
    }
}
BENCHMARK(BM_FindIfUpperCasedNames);

void BM_DescriptorReader(benchmark::State &state)
{
    qmoRunLoadSequence();
    DbmsOp_Info info{};
    dbmsop_retr_init(&info, 2, u"model.prt", nullptr, 0, -1, 1, 0, nullptr, nullptr, 0, 2);
    dbmsop_retr_set_spin_number(&info, 7);
    DbmsOp_Info *p = &info;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(dbmsop_retr_spin_number(p));
    }
    dbmsop_info_clear(&info);
}
BENCHMARK(BM_DescriptorReader);

void BM_PlainFieldRead(benchmark::State &state)
{
    DbmsOp_Info info{};
    info.u.retrieve.spin_number = 7;
    DbmsOp_Info *p = &info;
    for (auto _ : state) {
        benchmark::DoNotOptimize(p);
        benchmark::DoNotOptimize(p->u.retrieve.spin_number);
    }
}
BENCHMARK(BM_PlainFieldRead);

} // namespace modeldata_bench
