/*
** The named containers of the ND schema: creation and room, the reserving
** dictionary's table sizes, and the descriptor accessors over elements.
*/
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "nd/gen/nd_value_k01.h"
#include "nd/gen/nd_value_l03.h"
#include "nd/gen/nd_value_restr_k01.h"
#include "nd/gen/pdmtrail_l03.h"
#include "tests/nd/ndtest.h"

namespace {

TEST(NdContainer, CreateGivesAnEmptyObjectOfItsOwnTypeWithTheRoomAsked)
{
    // A capacity of 0 or below is expected to fall back to the default room; -1 in the second
    // field stands for that.
    struct Case {
        int32_t capacity;
        int32_t room; /* -1: the default room */
    };
    // The default room is measured on a list made without an argument, so the test does not depend
    // on its actual number.
    xrchandle<ND_PDMTRecordList_l03> plain(ND_PDMTRecordList_l03::create());
    const int32_t defaultRoom = plain->room();
    for (Case c : {Case{5, 5}, Case{0, -1}, Case{-1, -1}, Case{10, 10}}) {
        SCOPED_TRACE(c.capacity);
        xrchandle<ND_PDMTRecordList_l03> list(ND_PDMTRecordList_l03::create(c.capacity));
        ASSERT_FALSE(list.isNull());
        EXPECT_EQ(list->length(), 0);
        EXPECT_EQ(list->room(), c.room < 0 ? defaultRoom : c.room);
        xobject *o = xobjectof(list.get());
        // The type must be the named list's own descriptor, not one of a general sequence.
        EXPECT_EQ(o->xgettype(), ND_PDMTRecordList_l03::rtti());
        EXPECT_STREQ(o->xgettype()->nameText(), "pdmtrail_l03::PDMTRecordList_l03");
    }
    // Ten appends fill the room exactly and the eleventh forces growth: length 11, room 20, twice
    // the room asked for.
    xrchandle<ND_PDMTRecordList_l03> ten(ND_PDMTRecordList_l03::create(10));
    for (int i = 0; i < 11; i++)
        ten->append(ND_PDMTRecord_L03_i::factory(0));
    EXPECT_EQ(ten->length(), 11);
    EXPECT_EQ(ten->room(), 20);
}

TEST(NdContainer, ReservingDictionaryTakesTheSmallestTableUnderNinetyPercent)
{
    // The pairs sit on both sides of each step. 0.9 x 32 is 28.8, and 29 is the last count that
    // still gets 32 slots; 0.9 x 64 is 57.6, and 58 is the last for 64. One entry already takes
    // the minimum of 32, and 0 allocates no table.
    const std::pair<int32_t, int32_t> cases[] = {{29, 32}, {30, 64}, {58, 64}, {59, 128}, {1, 32}, {0, 0}};
    for (auto [entries, buckets] : cases) {
        SCOPED_TRACE(entries);
        xrchandle<ND_ValueDict_K01> dict(ND_ValueDict_K01::create(entries));
        EXPECT_EQ(dict->slotCount(), buckets);
        // The accessor reports slots, not entries: this dictionary is still empty.
        EXPECT_EQ(ND_ValueDict_K01::xcount(xobjectof(dict.get())), buckets);
    }
}

TEST(NdContainer, SequenceAccessorsReadElementsAndRaisePastTheEnd)
{
    xrchandle<ND_PDMTRecordList_l03> list(ND_PDMTRecordList_l03::create());
    xrchandle<ND_PDMTRecord_L03> record(ND_PDMTRecord_L03_i::factory(0));
    list->append(record);
    // A null element counts towards the length and is read back as null, not skipped.
    list->append(xrchandle<ND_PDMTRecord_L03>());
    xobject *o = xobjectof(list.get());
    EXPECT_EQ(ND_PDMTRecordList_l03::xlength(o), 2);
    xany out;
    EXPECT_EQ(ND_PDMTRecordList_l03::xget_item(out, o, 0).toObject(), xobjectof(record.get()));
    // out still holds the record from the line before, so this also shows that a null element
    // overwrites it.
    EXPECT_TRUE(ND_PDMTRecordList_l03::xget_item(out, o, 1).isNull());
    // Index 2 equals the length, the first invalid position. A negative index has its own
    // exception type.
    EXPECT_FALSE(testThrown<jixXInvalidSeqIndex>([&] { ND_PDMTRecordList_l03::xget_item(out, o, 2); }).isNull());
    EXPECT_FALSE(testThrown<jixXNegativeIndex>([&] { ND_PDMTRecordList_l03::xget_item(out, o, -1); }).isNull());
    // Only the local handle and the list own the record now. A third reference would mean that out
    // had kept one.
    EXPECT_EQ(ndtest::count(record.get()), 2);

    xrchandle<ND_NameList_K01> names(ND_NameList_K01::create());
    names->append("first");
    names->append(xstring());
    xobject *n = xobjectof(names.get());
    EXPECT_STREQ((const char *)ND_NameList_K01::xget_item(out, n, 0).toString(), "first");
    EXPECT_TRUE(ND_NameList_K01::xget_item(out, n, 1).isNull());
}

TEST(NdContainer, DictionaryAccessorsWalkEveryEntryOnce)
{
    xrchandle<ND_SimpleValueDict_L03> dict(ND_SimpleValueDict_L03::create());
    xobject *o = xobjectof(dict.get());
    // No table exists before the first entry; setting one key creates all 32 slots at once.
    EXPECT_EQ(ND_SimpleValueDict_L03::xcount(o), 0);
    xrchandle<ND_SimpleValue_L03> value(new ND_SimpleValue_L03_i());
    dict->set("key0", value);
    EXPECT_EQ(ND_SimpleValueDict_L03::xcount(o), 32);
    std::set<std::string> keys{"key0"};
    // Odd keys get the value and even ones a null handle. From 1 to 39 the even numbers are 2 to
    // 38, which gives the 19 nulls expected below; key0 holds a value.
    for (int i = 1; i < 40; i++) {
        std::string k = "key" + std::to_string(i);
        keys.insert(k);
        dict->set(k.c_str(), i % 2 ? value : xrchandle<ND_SimpleValue_L03>());
    }
    std::multiset<std::string> seen;
    int32_t nulls = 0;
    // Runs over slots, so it also meets vacant ones, for which both accessors must return false.
    // The key and value variables are fresh in each round and cannot carry over an earlier result.
    for (int32_t i = 0; i < ND_SimpleValueDict_L03::xcount(o); i++) {
        xstring key;
        xany v;
        bool holds = ND_SimpleValueDict_L03::xget_key_at(o, i, key);
        EXPECT_EQ(ND_SimpleValueDict_L03::xget_value_at(o, i, v), holds);
        if (holds) {
            seen.insert((const char *)key);
            nulls += v.isNull();
        }
    }
    // A multiset keeps duplicates, so an entry visited twice would fail here where a set would
    // hide it.
    EXPECT_EQ(seen, std::multiset<std::string>(keys.begin(), keys.end()));
    EXPECT_EQ(nulls, 19);
    xany found;
    EXPECT_TRUE(ND_SimpleValueDict_L03::xget_value(o, "key1", found));
    EXPECT_EQ(found.toObject(), xobjectof(value.get()));
    xany untouched;
    // Preloaded to show that a failed lookup leaves the output alone.
    untouched = (int32_t)7;
    EXPECT_FALSE(ND_SimpleValueDict_L03::xget_value(o, "absent", untouched));
    EXPECT_EQ(untouched.toInt(), 7);
    xstring past;
    // An index beyond the table is merely answered with false, whereas a null key and a negative
    // index raise.
    EXPECT_FALSE(ND_SimpleValueDict_L03::xget_key_at(o, 1 << 20, past));
    EXPECT_FALSE(testThrown<jixXNull>([&] { ND_SimpleValueDict_L03::xget_value(o, nullptr, found); }).isNull());
    EXPECT_FALSE(testThrown<jixXNegativeIndex>([&] {
                     xstring k;
                     ND_SimpleValueDict_L03::xget_key_at(o, -1, k);
                 }).isNull());
}

} // namespace
