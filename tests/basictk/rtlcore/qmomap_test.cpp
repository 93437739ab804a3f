/*
 * Tests a map that keeps its keys sorted, both through C functions on an opaque handle and through
 * class templates used directly. The handle tests check status codes and when the release function
 * runs; the others insert through the templates and read back by index, which exposes the order
 * the comparison gives. Released pairs gather in one file-wide list, so a test clears it before
 * relying on it. The last test runs two maps beside std::map through one random sequence.
 */
#include "basictk/rtlcore/qmomap.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "tests/basictk/rtlcore/qmocounted_testutil.h"
#include "tests/basictk/rtlcore/qmortlcore_testutil.h"

using counted::Counted;
using counted::stats;

namespace {

struct Released {
    std::vector<std::pair<void *, void *>> entries;
};
Released released;

// The map passes the addresses of the key and value slots, not the pointers stored there, so one
// dereference is needed to log what was inserted.
void recordRelease(void *key, void *value)
{
    released.entries.emplace_back(*static_cast<void **>(key), *static_cast<void **>(value));
}

void *P(uintptr_t v) { return reinterpret_cast<void *>(v); }

/* The core set up around each test, so that no first-use reference outlives
** it. */
using FlatMap = RtlCoreEachTest;
using MapKeys = RtlCoreEachTest;
using MapIterator = RtlCoreEachTest;
using MapModel = RtlCoreEachTest;

TEST_F(FlatMap, StatusCodeTable)
{
    void *m = nullptr;
    ASSERT_EQ(qmoMap_New(qmoMapComparePointer, nullptr, &m), E_OK);
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(qmoMap_Add(m, P(10), P(100)), E_OK);
    ASSERT_EQ(qmoMap_Add(m, P(20), P(200)), E_OK);
    void *out = nullptr;
    int index = 0;
    void *none = nullptr;

    // The calls run while this array is being initialised, in the order written, and the loop
    // below only compares. None of the rows changes m, which is why its count is still 2
    // afterwards.
    const struct {
        const char *call;
        QmoErrorT got, want;
    } rows[] = {
        {"New null out", qmoMap_New(qmoMapComparePointer, nullptr, nullptr), E_INVALID_POINTER},
        {"New null comparison", qmoMap_New(nullptr, nullptr, &out), E_INVALID_ARG},
        {"Delete null", qmoMap_Delete(&none), E_INVALID_HANDLE},
        {"Delete null variable", qmoMap_Delete(nullptr), E_INVALID_HANDLE},
        {"Add null", qmoMap_Add(nullptr, P(1), P(1)), E_INVALID_HANDLE},
        {"Remove null", qmoMap_Remove(nullptr, P(1)), E_INVALID_HANDLE},
        {"Contains null", qmoMap_Contains(nullptr, P(1)), E_INVALID_HANDLE},
        {"Lookup null", qmoMap_Lookup(nullptr, P(1), &out), E_INVALID_HANDLE},
        {"IndexOf null", qmoMap_IndexOf(nullptr, P(1), &index), E_INVALID_HANDLE},
        {"KeyAt null", qmoMap_KeyAt(nullptr, 0, &out), E_INVALID_HANDLE},
        {"ValueAt null", qmoMap_ValueAt(nullptr, 0, &out), E_INVALID_HANDLE},
        {"RemoveAll null", qmoMap_RemoveAll(nullptr), E_INVALID_HANDLE},
        {"Remove absent", qmoMap_Remove(m, P(15)), E_NOT_FOUND},
        {"Contains absent", qmoMap_Contains(m, P(15)), E_NOT_FOUND},
        {"Contains present", qmoMap_Contains(m, P(20)), E_OK},
        {"Lookup absent", qmoMap_Lookup(m, P(15), &out), E_NOT_FOUND},
        {"Lookup null out", qmoMap_Lookup(m, P(10), nullptr), E_INVALID_POINTER},
        {"IndexOf null out", qmoMap_IndexOf(m, P(10), nullptr), E_INVALID_POINTER},
        {"KeyAt index == count", qmoMap_KeyAt(m, 2, &out), E_INVALID_ARG},
        {"KeyAt index -1", qmoMap_KeyAt(m, -1, &out), E_INVALID_ARG},
        {"KeyAt null out", qmoMap_KeyAt(m, 0, nullptr), E_INVALID_POINTER},
        {"ValueAt index == count", qmoMap_ValueAt(m, 2, &out), E_INVALID_ARG},
        {"ValueAt null out", qmoMap_ValueAt(m, 1, nullptr), E_INVALID_POINTER},
    };
    for (const auto &r : rows)
        EXPECT_EQ(r.got, r.want) << r.call;
    EXPECT_EQ(qmoMap_Count(nullptr), -1);
    EXPECT_EQ(qmoMap_Count(m), 2);

    // An absent key is not an error here: the status is E_OK and the index is -1, whereas Lookup
    // and Remove answer E_NOT_FOUND.
    ASSERT_EQ(qmoMap_IndexOf(m, P(15), &index), E_OK);
    EXPECT_EQ(index, -1);
    ASSERT_EQ(qmoMap_IndexOf(m, P(20), &index), E_OK);
    EXPECT_EQ(index, 1);
    ASSERT_EQ(qmoMap_KeyAt(m, 1, &out), E_OK);
    EXPECT_EQ(out, P(20));
    ASSERT_EQ(qmoMap_ValueAt(m, 0, &out), E_OK);
    EXPECT_EQ(out, P(100));
    ASSERT_EQ(qmoMap_Lookup(m, P(20), &out), E_OK);
    EXPECT_EQ(out, P(200));

    ASSERT_EQ(qmoMap_Delete(&m), E_OK);
    EXPECT_EQ(m, nullptr);
}

TEST_F(FlatMap, ReleaseFunctionRunsOnRemoveAndClearButNotOnTruncation)
{
    released.entries.clear();
    void *m = nullptr;
    ASSERT_EQ(qmoMap_New(qmoMapComparePointer, recordRelease, &m), E_OK);
    for (uintptr_t k : {5, 1, 4, 2, 3})
        ASSERT_EQ(qmoMap_Add(m, P(k), P(k * 10)), E_OK);
    ASSERT_EQ(qmoMap_Add(m, P(3), P(33)), E_OK) << "replaces";
    EXPECT_TRUE(released.entries.empty()) << "replacement releases nothing";
    EXPECT_EQ(qmoMap_Count(m), 5);

    ASSERT_EQ(qmoMap_Remove(m, P(4)), E_OK);
    ASSERT_EQ(released.entries.size(), 1u);
    EXPECT_EQ(released.entries[0], std::make_pair(P(4), P(40)));

    auto *typed = static_cast<qmoMap<void *, void *> *>(m);
    // After the removal of 4 the sorted keys are 1, 2, 3, 5, whatever order they went in, and a
    // size of 2 keeps the first two.
    ASSERT_TRUE(typed->SetMaxSize(2)); /* drops keys 3 and 5 */
    EXPECT_EQ(released.entries.size(), 1u) << "SetMaxSize releases nothing";
    EXPECT_EQ(qmoMap_Count(m), 2);
    ASSERT_TRUE(typed->SetMaxSize(200));
    EXPECT_EQ(typed->capacity, 256u);

    // Drops the record of key 4, so that the comparison sees only what RemoveAll releases, in key
    // order.
    released.entries.clear();
    ASSERT_EQ(qmoMap_RemoveAll(m), E_OK);
    EXPECT_EQ(released.entries, (std::vector<std::pair<void *, void *>>{{P(1), P(10)}, {P(2), P(20)}}));
    EXPECT_EQ(typed->capacity, 64u);

    ASSERT_EQ(qmoMap_Add(m, P(9), P(90)), E_OK);
    released.entries.clear();
    ASSERT_EQ(qmoMap_Delete(&m), E_OK);
    EXPECT_EQ(released.entries, (std::vector<std::pair<void *, void *>>{{P(9), P(90)}}));
}

/* Keys 2^31 and more apart: a comparison by subtraction would overflow and
** put them in the wrong order. */
TEST_F(MapKeys, IntegerKeysOrderAcrossTheWholeRange)
{
    qmoMap<int32_t, int32_t> m(qmoMapCompareInt, nullptr);
    // INT32_MIN minus INT32_MAX, for instance, wraps to 1 in 32 bits and would claim that the
    // smallest key is the larger one.
    std::vector<int32_t> keys = {-1, INT32_MAX, 0, INT32_MIN, 1, INT32_MIN + 1, 1 << 30, -(1 << 30), INT32_MAX - 1};
    for (int32_t k : keys)
        ASSERT_TRUE(m.Insert(k, k / 2));
    std::sort(keys.begin(), keys.end());
    ASSERT_EQ(m.GetSize(), keys.size());
    for (uint32_t i = 0; i < keys.size(); i++) {
        EXPECT_EQ(m.GetKeyByIndex(i), keys[i]);
        int32_t v = 0;
        ASSERT_TRUE(m.Lookup(keys[i], v)) << keys[i];
        EXPECT_EQ(v, keys[i] / 2);
        EXPECT_EQ(m[keys[i]], keys[i] / 2);
    }
    EXPECT_FALSE(m.ContainsKey(2));
}

TEST_F(MapKeys, ComparisonsOrderAsUnsignedUnits)
{
    /* narrow strings: unsigned bytes, as std::string orders them */
    std::vector<std::string> narrow = {"zeta", "\xC3\xA9t\xC3\xA9", "a", "", "ab", "\x7F", "\xE6\x97\xA5\xE6\x9C\xAC"};
    // The map's keys are pointers into narrow, so narrow must stay unchanged while ns is in use;
    // that is why a copy is sorted for the expected order.
    qmoMap<const char *, int> ns(qmoMapCompareString, nullptr);
    for (size_t i = 0; i < narrow.size(); i++)
        ns.Insert(narrow[i].c_str(), (int)i);
    std::vector<std::string> sorted = narrow;
    // The byte 0xC3 is 195 unsigned but -61 as a signed char, so a signed comparison would put the
    // accented word before "a" instead of after 0x7F.
    std::sort(sorted.begin(), sorted.end());
    for (uint32_t i = 0; i < sorted.size(); i++)
        EXPECT_EQ(ns.GetKeyByIndex(i), sorted[i]);
    std::string probe = "\xC3\xA9t\xC3\xA9"; /* a different pointer to equal text */
    EXPECT_TRUE(ns.ContainsKey(probe.c_str()));

    /* wide strings: unsigned 16-bit units (a surrogate sorts above U+E000) */
    std::vector<std::u16string> wide = {u"\U0001F600", u"\uE000", u"abc", u"ab", u"\u00E9"};
    qmoMap<const char16_t *, int> ws(qmoMapCompareWString, nullptr);
    for (size_t i = 0; i < wide.size(); i++)
        ws.Insert(wide[i].c_str(), (int)i);
    std::vector<std::u16string> wsorted = wide;
    // U+1F600 is stored as the units 0xD83D 0xDE00, and 0xD83D is below 0xE000, so the expected
    // order is ab, abc, U+00E9, U+1F600, U+E000.
    std::sort(wsorted.begin(), wsorted.end());
    for (uint32_t i = 0; i < wsorted.size(); i++)
        EXPECT_EQ(std::u16string(ws.GetKeyByIndex(i)), wsorted[i]);

    /* pointers: unsigned */
    qmoMap<void *, void *> ps(qmoMapComparePointer, nullptr);
    // INTPTR_MAX + 1 would be the most negative value if read as signed. Unsigned, the order is 0,
    // 1, INTPTR_MAX + 1, UINTPTR_MAX, hence indexes 2 and 3 below.
    for (uintptr_t k : {UINTPTR_MAX, (uintptr_t)1, (uintptr_t)INTPTR_MAX + 1, (uintptr_t)0})
        ps.Insert(P(k), nullptr);
    EXPECT_EQ(ps.GetKeyByIndex(0), P(0));
    EXPECT_EQ(ps.GetKeyByIndex(2), P((uintptr_t)INTPTR_MAX + 1));
    EXPECT_EQ(ps.GetKeyByIndex(3), P(UINTPTR_MAX));

    /* a null string key sorts first and does not crash */
    const char *nullKey = nullptr;
    const char *pairKey = "a";
    EXPECT_EQ(qmoMapCompareString(&nullKey, &pairKey), -1);
    EXPECT_EQ(qmoMapCompareString(&pairKey, &nullKey), 1);
    EXPECT_EQ(qmoMapCompareString(&nullKey, &nullKey), 0);
}

TEST_F(MapIterator, CurrentIsTheValueAndCurrentPairThePair)
{
    qmoMap<void *, void *> m(qmoMapComparePointer, nullptr);
    for (uintptr_t k = 1; k <= 4; k++)
        m.Insert(P(k), P(k * 100));
    qmoMap<void *, void *>::Iter it(m);
    std::vector<uintptr_t> keys, values;
    for (it.Reset(); !it.IsDone(); it.Next()) {
        EXPECT_EQ(it.CurrentPair(), static_cast<void *>(it.Key()));
        EXPECT_EQ(static_cast<char *>(it.CurrentPair()) + sizeof(void *), static_cast<void *>(it.Value()))
            << "the value follows the pointer-sized key";
        EXPECT_EQ(it.Current(), it.Value());
        keys.push_back((uintptr_t)*it.Key());
        values.push_back((uintptr_t)*it.Current());
        // Removing the current entry must not make the following Next skip key 3; the four keys
        // expected below depend on that. Key and value are logged first, while the entry still
        // exists.
        if (*it.Key() == P(2))
            it.RemoveCurrent();
    }
    EXPECT_EQ(keys, (std::vector<uintptr_t>{1, 2, 3, 4}));
    EXPECT_EQ(values, (std::vector<uintptr_t>{100, 200, 300, 400}));
    EXPECT_FALSE(m.ContainsKey(P(2)));

    /* the pairs copied into another map's core, in that map's order */
    qmoMap<void *, void *> desc(qmoMapComparePointer, nullptr);
    // A negative order turns the sorting round. It is set while the map is empty, so that no entry
    // is already placed the other way.
    desc.order = -1;
    // The iterator has already reached its end, yet three pairs must arrive, so the copy cannot
    // start from where it stands. In descending order the keys are 4, 3, 1, which puts the value
    // 100 at index 2.
    ASSERT_TRUE(desc.AddAllPairs(it, qmoMapComparePointer));
    EXPECT_EQ(desc.GetSize(), 3u);
    EXPECT_EQ(desc.GetKeyByIndex(0), P(4));
    EXPECT_EQ(desc.GetByIndex(2), P(100));
    void *v = nullptr;
    EXPECT_TRUE(desc.Find(P(3), v));
    EXPECT_EQ(v, P(300));
}

// The second argument points at a whole pair, which can be read as a string only because the key
// is the pair's first member.
int compareStdString(const void *key, const void *pair)
{
    return static_cast<const std::string *>(key)->compare(*static_cast<const std::string *>(pair));
}

/* The plain and class maps against std::map under random insert, replace,
** remove, truncate and clear sequences. */
TEST_F(MapModel, MapsMatchStdMap)
{
    counted::Scope scope;
    std::mt19937 rng(4242);
    {
        qmoMap<int32_t, int32_t> m(qmoMapCompareInt, nullptr);
        qmoClassMap<std::string, Counted> cm(compareStdString, nullptr);
        std::map<int32_t, int32_t> model;
        // The largest product is 599 * 7158278 = 4287808522, still below 2^32, so the 600 possible
        // keys are distinct. From 301 upwards the product passes 2^31 and the cast makes the key
        // negative.
        auto keyOf = [&]() -> int32_t {
            /* a small range for collisions, spread over the whole int32 range */
            return (int32_t)((uint32_t)(rng() % 600) * 7158278u);
        };
        for (int step = 0; step < 20000; step++) {
            // Out of 100 draws, 55 insert or replace, 35 remove, 8 look up, 1 truncates and 1
            // clears, so the maps tend to fill up between the rare resets.
            int op = (int)(rng() % 100);
            int32_t k = keyOf();
            if (op < 55) {
                int32_t v = (int32_t)rng();
                ASSERT_TRUE(m.Insert(k, v));
                // The class map is keyed by decimal text, so its order is not the integer one:
                // "14316556" comes before "7158278". The full check below therefore finds its
                // entries by key, not by the model's index.
                ASSERT_TRUE(cm.Insert(std::to_string(k), Counted(v)));
                model[k] = v;
            } else if (op < 90) {
                bool had = model.erase(k) > 0;
                ASSERT_EQ(m.Remove(k), had);
                ASSERT_EQ(cm.Remove(std::to_string(k)), had);
            } else if (op < 98) {
                int32_t v = 0;
                auto f = model.find(k);
                ASSERT_EQ(m.Lookup(k, v), f != model.end());
                if (f != model.end()) {
                    ASSERT_EQ(v, f->second);
                }
            } else if (op < 99) {
                // The + 1 lets n reach the full size, where nothing is cut, and keeps the modulus
                // above zero when the model is empty.
                uint32_t n = (uint32_t)(rng() % (model.size() + 1));
                auto cut = std::next(model.begin(), n);
                model.erase(cut, model.end());
                ASSERT_TRUE(m.SetMaxSize(n));
                // The first n entries in text order are not the first n in integer order, so the
                // class map is refilled from the model rather than truncated.
                cm.Clear();
                for (auto &[mk, mv] : model)
                    cm.Insert(std::to_string(mk), Counted(mv));
            } else {
                m.Clear();
                cm.Clear();
                model.clear();
            }
            ASSERT_EQ(m.GetSize(), model.size());
            ASSERT_EQ(cm.GetSize(), model.size());
            // Sizes are compared after each step, but the costlier walk over the contents runs
            // only at steps 0, 251, 502 and so on, 80 times in all.
            if (step % 251 == 0) {
                uint32_t i = 0;
                for (auto &[mk, mv] : model) {
                    ASSERT_EQ(m.GetKeyByIndex(i), mk);
                    ASSERT_EQ(m.GetByIndex(i), mv);
                    ASSERT_EQ(cm.GetByIndex(cm.GetIndexByKey(std::to_string(mk))).get(), mv);
                    i++;
                }
                for (uint32_t j = 1; j < cm.GetSize(); j++)
                    ASSERT_LT(cm.GetKeyByIndex(j - 1), cm.GetKeyByIndex(j));
            }
        }
        qmoClassMap<std::string, Counted> copy(cm);
        ASSERT_EQ(copy.GetSize(), cm.GetSize());
    }
    // The maps and the copy were destroyed at the end of the block above, so a value still counted
    // as live here was leaked by one of them.
    EXPECT_EQ(stats().faults, 0);
    EXPECT_EQ(stats().live(), 0);
}

} // namespace
