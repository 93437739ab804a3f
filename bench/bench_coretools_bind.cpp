// Looking up host functions by name: vyr_call over a table of 100 names
// bound in a shuffled order against a std::map with a case-blind comparison over the same 40
// characters (glibc's strncasecmp), both asked for every name in turn.
#include <benchmark/benchmark.h>
#include <strings.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "coretools/vyrbind.h"

namespace {

void hostFunction() {}

struct CaseBlind {
    bool operator()(const std::string &a, const std::string &b) const
    {
        return strncasecmp(a.c_str(), b.c_str(), FUNC_DEF_NAME_MAX) < 0;
    }
};

const std::vector<std::string> &names()
{
    static const std::vector<std::string> all = [] {
        /* Bound in a shuffled order, as modules bind them: the table's plain
        ** tree keeps the order it was given. */
        std::vector<std::string> v;
        for (int i = 0; i < 100; i++)
            v.push_back("host_hook_" + std::to_string(i) + "_get_model_value");
        std::shuffle(v.begin(), v.end(), std::mt19937(7));
        for (const std::string &n : v)
            vyr_bind(n.c_str(), hostFunction);
        return v;
    }();
    return all;
}

void BM_HostLookup_Vyr(benchmark::State &state)
{
    const std::vector<std::string> &all = names();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vyr_call(all[i].c_str()));
        i = i + 1 == all.size() ? 0 : i + 1;
    }
}

void BM_HostLookup_StdMap(benchmark::State &state)
{
    const std::vector<std::string> &all = names();
    std::map<std::string, vyr_func_ptr, CaseBlind> table;
    for (const std::string &n : all)
        table.emplace(n, hostFunction);
    size_t i = 0;
    for (auto _ : state) {
        auto it = table.find(all[i]);
        benchmark::DoNotOptimize(it == table.end() ? nullptr : it->second);
        i = i + 1 == all.size() ? 0 : i + 1;
    }
}

} // namespace

BENCHMARK(BM_HostLookup_Vyr);
BENCHMARK(BM_HostLookup_StdMap);
