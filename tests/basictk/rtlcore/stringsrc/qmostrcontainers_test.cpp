/*
 * Checks the containers keyed by strings by running random operations on them and on a standard
 * container in step, then comparing the two. The return values of Add, Insert and Remove are
 * compared along the way, and the contents at the end. The generators have fixed seeds, so a
 * failure comes back on the next run.
 */
#include "basictk/rtlcore/stringsrc/qmostrcontainers.h"

#include <gtest/gtest.h>
#include <map>
#include <random>
#include <set>
#include <string>

#include "tests/basictk/rtlcore/qmortlcore_testutil.h"

namespace {

/* The core set up around each test, so that no first-use reference outlives
** it. */
using StringContainers = RtlCoreEachTest;

TEST_F(StringContainers, SetKeepsOneOfEachInByteOrder)
{
    qmoStringSet set;
    std::set<std::string> model;
    std::mt19937 rng(7);
    const char *words[] = {"beta", "alpha", "Ärger", "zeta", "", "alphabet", "日本"};
    // 200 rounds over 7 words make duplicates certain, and a second Add of a word must return
    // false.
    for (int i = 0; i < 200; i++) {
        const char *w = words[rng() % 7];
        EXPECT_EQ(set.Add(qmoString(w)), model.insert(w).second) << w;
        if (rng() % 4 == 0) {
            const char *r = words[rng() % 7];
            EXPECT_EQ(set.Remove(qmoString(r)), model.erase(r) == 1) << r;
        }
    }
    ASSERT_EQ(set.GetSize(), model.size());
    // std::set orders by unsigned bytes, so "Ärger" comes after "zeta" and the empty string comes
    // first.
    uint32_t i = 0;
    for (const std::string &w : model)
        EXPECT_STREQ(set[i++].c_str(), w.c_str());
}

TEST_F(StringContainers, MapsLookUpByStringKeys)
{
    qmoStringMap<int> map;
    std::map<std::string, int> model;
    std::mt19937 rng(11);
    for (int i = 0; i < 500; i++) {
        std::string key = std::string("k").append(std::to_string(rng() % 60));
        int value = (int)(rng() % 1000);
        // With 60 keys and 500 rounds many inserts meet a key already there. They must succeed and
        // replace the value, as the model does.
        ASSERT_TRUE(map.Insert(qmoString(key.c_str()), value));
        model[key] = value;
        if (rng() % 5 == 0) {
            std::string r = std::string("k").append(std::to_string(rng() % 60));
            EXPECT_EQ(map.Remove(qmoString(r.c_str())), model.erase(r) == 1);
        }
    }
    for (const auto &kv : model) {
        int v = -1;
        EXPECT_TRUE(map.Lookup(qmoString(kv.first.c_str()), v)) << kv.first;
        EXPECT_EQ(v, kv.second);
    }
    int v;
    EXPECT_FALSE(map.Lookup(qmoString("absent"), v));

    // The map keeps the bare pointer and must not free it: the text is a static array, and the
    // same address comes back.
    qmoNonOwnerStringMap<const char *> names;
    static const char text[] = "owned elsewhere";
    ASSERT_TRUE(names.Insert(qmoString("a"), text));
    const char *got = nullptr;
    EXPECT_TRUE(names.Lookup(qmoString("a"), got));
    EXPECT_EQ(got, text);
}

} // namespace
