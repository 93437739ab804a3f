/*
** The bucketed hash table with narrow string keys: 100,000 insertions and
** as many lookups, against std::unordered_map<std::string, void *> whose
** keys the benchmark upper-cases as the table does.
*/
#include <benchmark/benchmark.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "fileaccess/hashtable.h"

namespace {

// Fills a fresh table on each pass, looks every key up again and destroys the table, all within
// the timed loop. Both sides store the address of the key string as the value, which stays valid
// because the key list is a static built once.
enum { KEYS = 100000, KEY_LENGTH = 24 };

const std::vector<std::string> &keys()
{
    static const std::vector<std::string> k = [] {
        std::vector<std::string> v;
        char text[KEY_LENGTH];
        for (int i = 0; i < KEYS; i++) {
            // 1000003 is prime, so all 100,000 keys differ. The largest product, 99,999 * 7919 =
            // 791,892,081, fits an int, and the longest key takes 18 bytes with its terminator.
            snprintf(text, sizeof text, "Model_%d.prt", (i * 7919) % 1000003);
            v.emplace_back(text);
        }
        return v;
    }();
    return k;
}

void BM_HashTableInsertLookup(benchmark::State &state)
{
    const std::vector<std::string> &k = keys();
    for (auto _ : state) {
        hash_table *t = hash_table_create(sizeof(void *), 256, HASH_KEY_STR, nullptr, KEY_LENGTH, 0);
        // The access returns the address of the entry's value, through which the pointer is
        // stored.
        for (const std::string &s : k)
            *(const void **)hash_table_access(t, s.c_str(), HASH_KEY_STR, HASH_FIND_OR_ADD) = &s;
        for (const std::string &s : k)
            benchmark::DoNotOptimize(hash_table_access(t, s.c_str(), HASH_KEY_STR, HASH_FIND));
        hash_table_free(t);
    }
}
BENCHMARK(BM_HashTableInsertLookup)->Unit(benchmark::kMillisecond);

std::string upper(const std::string &s)
{
    // Works on a copy, since the key list is shared by both benchmarks.
    std::string u(s);
    for (char &c : u)
        c = (char)toupper((unsigned char)c);
    return u;
}

void BM_UnorderedMapInsertLookup(benchmark::State &state)
{
    const std::vector<std::string> &k = keys();
    for (auto _ : state) {
        std::unordered_map<std::string, void *> m;
        for (const std::string &s : k)
            m.emplace(upper(s), (void *)&s);
        for (const std::string &s : k)
            benchmark::DoNotOptimize(m.find(upper(s)));
    }
}
BENCHMARK(BM_UnorderedMapInsertLookup)->Unit(benchmark::kMillisecond);

} // namespace
