/*
** The key index of the metadata arrays, checked against plain scans: chains
** in array order through appends, re-keyed records and rebuilds, and its
** hash table through insertions and deletions that wrap around its end.
*/
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "modeldata/mdindex.h"

namespace {

struct rec {
    int key;
};

/* Few distinct hashes, so that chains hold several records. */
uint64_t few_hashes(const rec *r) { return uint64_t(r->key % 7); }
uint64_t many_hashes(const rec *r) { return uint64_t(r->key) * 0x100000001B3ull; }

std::vector<int> chain_of(md_key_index<rec> &index, rec *const *array, uint64_t h)
{
    std::vector<int> out;
    for (int at = index.first(array, h); at >= 0; at = index.next(at))
        out.push_back(at);
    return out;
}

std::vector<int> scan(rec *const *array, uint64_t (*hash)(const rec *), uint64_t h)
{
    std::vector<int> out;
    for (int i = 0, n = xar_count(&array); i < n; i++)
        if (array[i] && hash(array[i]) == h)
            out.push_back(i);
    return out;
}

class MdKeyIndex : public ::testing::TestWithParam<uint64_t (*)(const rec *)> {
protected:
    void TearDown() override
    {
        if (array)
            xar_free(&array);
    }
    void append(rec *r)
    {
        if (!array)
            array = static_cast<rec **>(xar_alloc(0, sizeof(rec *), 4));
        ASSERT_TRUE(xar_append(&array, 1, &r));
    }
    void expect_chains(md_key_index<rec> &index, const std::vector<rec> &pool)
    {
        std::set<uint64_t> hashes;
        for (const rec &r : pool)
            hashes.insert(GetParam()(&r));
        for (uint64_t h : hashes)
            EXPECT_EQ(chain_of(index, array, h), scan(array, GetParam(), h)) << "hash " << h;
        EXPECT_EQ(index.first(array, 0xdeadbeefull), -1);
    }
    rec **array = nullptr;
};

TEST_P(MdKeyIndex, ChainsFollowAppendsRekeysAndRebuilds)
{
    md_key_index<rec> index(GetParam());
    std::vector<rec> pool(3000);
    for (size_t i = 0; i < pool.size(); i++)
        pool[i].key = int(i * 37 % 1000);
    // Appends announced one by one, with a lookup between (each lookup
    // would otherwise rebuild).
    for (size_t i = 0; i < 1500; i++) {
        append(&pool[i]);
        index.appended(array, xar_count(&array) - 1);
        if (i % 300 == 0)
            expect_chains(index, pool);
    }
    expect_chains(index, pool);
    // Keys changed through the index move their records between chains.
    std::mt19937 random(7);
    for (int k = 0; k < 400; k++) {
        const int at = int(random() % 1500);
        const uint64_t old_hash = GetParam()(array[at]);
        const bool serving = index.serves(array);
        array[at]->key = int(random() % 1200);
        index.rekeyed(array, at, old_hash, serving);
    }
    expect_chains(index, pool);
    // Additions the index was not told of: it rebuilds for the longer array.
    for (size_t i = 1500; i < pool.size(); i++)
        append(&pool[i]);
    expect_chains(index, pool);
    // Keys edited behind its back: the generation makes it rebuild.
    for (size_t i = 0; i < pool.size(); i += 5)
        pool[i].key += 3;
    md_keys_edited();
    expect_chains(index, pool);
    // A shorter array after a long one is indexed alone.
    rec **longer = array;
    array = nullptr;
    append(&pool[4]);
    append(&pool[11]);
    expect_chains(index, pool);
    xar_free(&longer);
}

INSTANTIATE_TEST_SUITE_P(Hashes, MdKeyIndex, ::testing::Values(&few_hashes, &many_hashes));

TEST(MdChainTable, InsertsFindsAndErasesAsAMapDoes)
{
    md_chain_table table;
    std::map<uint64_t, int> model;
    std::mt19937_64 random(11);
    std::vector<uint64_t> keys;
    // Small key space, so that erasures hit present keys and runs of
    // neighbouring slots form, also across the table's end.
    for (int step = 0; step < 20000; step++) {
        const uint64_t h = random() % 3000;
        const int op = int(random() % 3);
        if (op < 2) {
            auto [slot, fresh] = table.try_emplace(h, step, step);
            ASSERT_EQ(fresh, !model.count(h));
            if (fresh)
                model[h] = step;
            ASSERT_EQ(slot->first, model[h]);
        } else if (md_chain_table::Slot *slot = table.find(h)) {
            ASSERT_TRUE(model.count(h));
            table.erase(slot);
            model.erase(h);
        } else {
            ASSERT_FALSE(model.count(h));
        }
        if (step % 1000 == 0)
            for (uint64_t k = 0; k < 3000; k++) {
                md_chain_table::Slot *slot = table.find(k);
                ASSERT_EQ(slot != nullptr, model.count(k) == 1) << k;
                if (slot) {
                    ASSERT_EQ(slot->first, model[k]);
                }
            }
    }
    table.clear(5);
    for (uint64_t k = 0; k < 3000; k++)
        ASSERT_EQ(table.find(k), nullptr);
    EXPECT_TRUE(table.try_emplace(42, 1, 1).second);
    EXPECT_EQ(table.find(42)->last, 1);
}

} // namespace
