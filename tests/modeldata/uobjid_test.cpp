/*
** Unique object ids: the host number from the adapter address, making,
** copying and comparing ids, the accessors through a session model's
** pointer, and the predicates on model types and names.
*/
#include "modeldata/uobjid.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "modeldata/namelist.h"
#include "modeldata/pmetamodel.h"
#include "tests/modeldata/pmeta_testutil.h"

namespace {

// Both globals are read only when the source is called, so changing them has no effect until a
// host number is derived anew.
unsigned char g_address[6];
int g_answer = 1;

int test_address(unsigned char *address)
{
    // The bytes are copied even when the answer is 0, so the case {0, 0, 0, 1, 2, 3} with answer 0
    // shows that a usable address is ignored when the source reports failure.
    memcpy(address, g_address, sizeof g_address);
    return g_answer;
}

/* The test's address source in place for the scope. */
struct AddressSource {
    AddressSource() { previous = uobj_set_address_source(test_address); }
    // Puts the former source back even when an ASSERT leaves the test early, so later tests do not
    // derive their host number from g_address.
    ~AddressSource() { uobj_set_address_source(previous); }
    uobj_address_source_fn previous;
};

TEST(UobjId, HostNumberFromTheAdapterAddress)
{
    AddressSource source;
    // The last four bytes are added as signed values: 0x34567800 plus 0x9A taken as -0x66 gives
    // 0x3456779A, and 0x100 plus 0x80 taken as -128 gives 128. The first two bytes do not reach
    // the number, but they count in the test for an empty address: {0x80, 0, ...} gives 0, while
    // six zeros give -1.
    struct {
        unsigned char address[6];
        int answer;
        int32_t host;
    } cases[] = {
        {{0, 0, 0, 0, 0, 0}, 1, -1},   {{0, 0, 0, 1, 2, 3}, 1, 0x010203},
        {{0, 0, 0, 0, 0, 5}, 1, 5},    {{0, 0, 0, 0, 1, 0x80}, 1, 128},
        {{0x80, 0, 0, 0, 0, 0}, 1, 0}, {{0, 0x12, 0x34, 0x56, 0x78, 0x9A}, 1, 0x3456779A},
        {{0, 0, 0, 1, 2, 3}, 0, -1},
    };
    for (auto &c : cases) {
        memcpy(g_address, c.address, sizeof g_address);
        g_answer = c.answer;
        // Installing a source discards the held number, even when the function is the same one.
        // Without this call each case would see the -1 of the first.
        uobj_set_address_source(test_address); /* derive it again */
        EXPECT_EQ(uobj_host_number(), c.host) << int(c.address[4]) << " " << int(c.address[5]);
    }
    /* Kept once derived. */
    g_address[5] = 9;
    EXPECT_EQ(uobj_host_number(), -1);
}

TEST(UobjId, MakeCopyCompareAndFree)
{
    AddressSource source;
    const unsigned char address[6] = {0, 0, 0, 0, 0, 5};
    memcpy(g_address, address, sizeof address);
    g_answer = 1;
    uobj_set_address_source(test_address);

    pobj_uobj_id *id = nullptr;
    // Taken before the call so that the id's time can be checked from both sides; a range is
    // needed because the clock may pass to the next second in between.
    const int32_t before = int32_t(time(nullptr));
    EXPECT_EQ(pmeta_make_uobj_id(&id), 0);
    ASSERT_NE(id, nullptr);
    EXPECT_GE(id->time, before);
    EXPECT_LE(id->time, int32_t(time(nullptr)));
    EXPECT_EQ(id->hostid, 5);
    pobj_uobj_id *other = nullptr;
    pmeta_make_uobj_id(&other);
    // Both ids carry host 5 and usually the same second, so the random number is what has to tell
    // them apart.
    EXPECT_NE(compare_uobj_id(id, other), 0) << "two draws of the random number";

    pobj_uobj_id *copy = nullptr;
    // A null destination pointer gets a new record, while a held one is overwritten in place. A
    // null source returns 0 and leaves the destination as it was in both cases.
    EXPECT_EQ(copy_uobj_id(id, &copy), 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(compare_uobj_id(id, copy), 0);
    EXPECT_EQ(copy_uobj_id(other, &copy), 0) << "into the held record";
    EXPECT_EQ(compare_uobj_id(other, copy), 0);
    EXPECT_EQ(copy_uobj_id(nullptr, &copy), 0);
    EXPECT_EQ(compare_uobj_id(other, copy), 0) << "nothing to copy";
    pobj_uobj_id *none = nullptr;
    EXPECT_EQ(copy_uobj_id(nullptr, &none), 0);
    EXPECT_EQ(none, nullptr);

    // Only the time gives an order: 4 against 5 is -1 and 6 against 5 is 1. With equal times any
    // other difference is 1, even where the first random number is the smaller, so the result
    // cannot serve as a sort order.
    struct {
        pobj_uobj_id a, b;
        int result;
    } compares[] = {
        {{5, 1, 1}, {5, 2, 1}, 1}, {{5, 1, 1}, {5, 1, 1}, 0}, {{4, 9, 9}, {5, 1, 1}, -1},
        {{6, 0, 0}, {5, 1, 1}, 1}, {{5, 1, 1}, {5, 1, 2}, 1},
    };
    for (auto &c : compares)
        EXPECT_EQ(compare_uobj_id(&c.a, &c.b), c.result) << c.a.time << "," << c.a.random_num;
    // Two forms count as unset, all fields 0 and all fields -1. A single differing field is enough
    // to make the id set, as in {0, 0, 1} and {-1, -1, 0}.
    struct {
        pobj_uobj_id id;
        int set;
    } sets[] = {{{-1, -1, -1}, 0}, {{0, 0, 0}, 0}, {{0, 0, 1}, 1}, {{-1, -1, 0}, 1}, {{7, 8, 9}, 1}};
    for (auto &c : sets)
        EXPECT_EQ(uobj_id_is_set(&c.id), c.set) << c.id.time << "," << c.id.random_num << "," << c.id.hostid;

    EXPECT_EQ(init_uobj_id(copy), 0);
    EXPECT_EQ(uobj_id_is_set(copy), 0);
    // The calls run while the array is initialised, so id and copy must still be alive here. A
    // null argument gives 99, except that the predicate answers 0.
    struct {
        const char *what;
        int got, expected;
    } bad[] = {
        {"make", pmeta_make_uobj_id(nullptr), 99},     {"copy", copy_uobj_id(id, nullptr), 99},
        {"compare", compare_uobj_id(id, nullptr), 99}, {"init", init_uobj_id(nullptr), 99},
        {"is set", uobj_id_is_set(nullptr), 0},        {"free", free_uobj_id(nullptr), 99},
    };
    for (auto &b : bad)
        EXPECT_EQ(b.got, b.expected) << b.what;
    EXPECT_EQ(free_uobj_id(id), 0);
    EXPECT_EQ(free_uobj_id(other), 0);
    EXPECT_EQ(free_uobj_id(copy), 0);
}

using mdtest::Model;

/* Session models with records, released at the end. */
class UobjIdSession : public mdtest::Session {
protected:
    void TearDown() override
    {
        // The session goes first because its entries were given the record pointers; the records
        // are released only after that.
        mdtest::Session::TearDown();
        for (pmeta_model *m : records)
            pmeta_model_release(&m);
    }
    // Each model is allocated on its own, so the returned pointer stays valid while the vector
    // grows. A model added without a record takes no place in records, so records[i] belongs to
    // the i-th model that has one.
    Model *add(const char16_t *path, int type, bool with_record = true)
    {
        models.push_back(std::make_unique<Model>());
        if (with_record)
            records.push_back(pmeta_model_alloc(1));
        mdtest::Session::add(path, type, models.back().get(), with_record ? records.back() : nullptr);
        return models.back().get();
    }
    std::vector<std::unique_ptr<Model>> models;
    std::vector<pmeta_model *> records;
};

TEST_F(UobjIdSession, IdsThroughModelPointers)
{
    Model *a = add(u"/tmp/uida.prt", 2);
    Model *b = add(u"/tmp/uidb.prt", 2);
    Model *bare = add(u"/tmp/uidbare.prt", 2, false);
    Model no_list{0, 9000};

    P_object *pa = pmeta_ptr_get_p_obj(a);
    ASSERT_NE(pa, nullptr);
    EXPECT_EQ(pa, records[0]->p_obj) << "made on first use";
    EXPECT_EQ(pmeta_ptr_get_p_obj(bare), nullptr);
    EXPECT_EQ(pmeta_ptr_get_p_obj(&no_list), nullptr);

    // Starts as a junk address so that the null afterwards proves the call clears its output when
    // it returns 4 for a model without an id.
    pobj_uobj_id *out = reinterpret_cast<pobj_uobj_id *>(1);
    EXPECT_EQ(pmeta_ptr_get_uobj_id(a, &out), 4);
    EXPECT_EQ(out, nullptr);
    // Two models that both lack an id are not the same.
    EXPECT_EQ(pmeta_ptr_same_uobj_id(a, b), 0);

    EXPECT_EQ(pmeta_ptr_new_uobj_id(a), 0);
    EXPECT_EQ(uobj_id_is_set(pa->uobj_id), 1);
    EXPECT_EQ(pmeta_ptr_get_uobj_id(a, &out), 0);
    ASSERT_NE(out, nullptr);
    // The caller gets a record of its own, equal in value but at another address, and has to free
    // it or hand it on.
    EXPECT_NE(out, pa->uobj_id);
    EXPECT_EQ(compare_uobj_id(out, pa->uobj_id), 0);

    EXPECT_EQ(pmeta_ptr_copy_uobj_id(a, b), 0);
    EXPECT_EQ(pmeta_ptr_same_uobj_id(a, b), 1);
    pobj_uobj_id other{1, 2, 3};
    EXPECT_EQ(pmeta_ptr_set_uobj_id(b, &other), 0);
    EXPECT_EQ(pmeta_ptr_same_uobj_id(a, b), 0);
    // Set is given a local and take a heap record: take passes ownership to b, so the test must
    // not free out itself.
    EXPECT_EQ(pmeta_ptr_take_uobj_id(b, out), 0);
    EXPECT_EQ(pmeta_ptr_get_p_obj(b)->uobj_id, out) << "b owns it now";
    // The held record must not be freed before it is stored again, or the comparison on the next
    // line would read released memory.
    EXPECT_EQ(pmeta_ptr_take_uobj_id(b, out), 0) << "the same record again is kept";
    EXPECT_EQ(pmeta_ptr_same_uobj_id(a, b), 1);
    EXPECT_EQ(pmeta_ptr_drop_uobj_id(b), 0);
    EXPECT_EQ(pmeta_ptr_get_p_obj(b)->uobj_id, nullptr);
    EXPECT_EQ(pmeta_ptr_copy_uobj_id(b, a), 4) << "b has none";

    // 99 stands for a null argument and 100 for a model without a record or a list. The comparison
    // returns 99 too, so its result is not a plain yes or no.
    struct {
        const char *what;
        int got, expected;
    } errors[] = {
        {"new, null", pmeta_ptr_new_uobj_id(nullptr), 99},
        {"new, no record", pmeta_ptr_new_uobj_id(bare), 100},
        {"drop, no list", pmeta_ptr_drop_uobj_id(&no_list), 100},
        {"get, null out", pmeta_ptr_get_uobj_id(a, nullptr), 99},
        {"set, null id", pmeta_ptr_set_uobj_id(a, nullptr), 99},
        {"set, no record", pmeta_ptr_set_uobj_id(bare, &other), 100},
        {"take, null", pmeta_ptr_take_uobj_id(nullptr, &other), 99},
        {"copy, to no record", pmeta_ptr_copy_uobj_id(a, bare), 100},
        {"same, null", pmeta_ptr_same_uobj_id(a, nullptr), 99},
    };
    for (auto &e : errors)
        EXPECT_EQ(e.got, e.expected) << e.what;
}

TEST_F(UobjIdSession, TheTemporaryModel)
{
    Model *part = add(u"/tmp/uidpart.prt", 2);
    Model *temp = add(u"/tmp/##temp##.prt", 2);
    Model *drawing = add(u"/tmp/uiddrw.drw", 4);
    // The list holds the name in capitals although the path has it in small letters.
    ASSERT_EQ(std::u16string(get_name_list_name(get_list_name_by_type(2), temp->id)), u"##TEMP##");
    pmeta_ptr_new_uobj_id(part);
    // The part has an id and the temporary model none yet, so they differ until the id is copied
    // across.
    EXPECT_EQ(pmeta_same_as_temp_model(part), 0);
    EXPECT_EQ(pmeta_ptr_copy_uobj_id(part, temp), 0);
    EXPECT_EQ(pmeta_same_as_temp_model(part), 1);
    EXPECT_EQ(pmeta_same_as_temp_model(temp), 1);
    pmeta_ptr_new_uobj_id(drawing);
    EXPECT_EQ(pmeta_same_as_temp_model(drawing), 0);
    EXPECT_EQ(pmeta_same_as_temp_model(nullptr), 0);
}

TEST_F(UobjIdSession, VersionKeysSubclassesAndWords)
{
    Model *a = add(u"/tmp/uidka.prt", 2);
    Model *b = add(u"/tmp/uidkb.prt", 2);
    Model *bare = add(u"/tmp/uidkbare.prt", 2, false);
    Model no_list{0, 9000};

    pobj_uobj_id *key = nullptr;
    EXPECT_EQ(pmeta_ptr_get_ver_key(a, &key), 0) << "a zero key is not -1";
    ASSERT_NE(key, nullptr);
    free_uobj_id(key);
    records[0]->ver_key = {-1, -1, -1};
    // The key is handed out even when the result is -1, so it has to be freed on this path as
    // well.
    EXPECT_EQ(pmeta_ptr_get_ver_key(a, &key), -1);
    EXPECT_EQ(key->time, -1);
    free_uobj_id(key);
    EXPECT_EQ(pmeta_ptr_new_ver_key(a), 0);
    EXPECT_EQ(pmeta_has_ver_key(records[0]), 1);
    EXPECT_EQ(pmeta_ptr_copy_ver_key(a, b), 0);
    // The version key lies in the record itself, unlike the object id, which the record reaches
    // through a pointer; the bytes can therefore be compared directly.
    EXPECT_EQ(memcmp(&records[0]->ver_key, &records[1]->ver_key, sizeof *key), 0);
    EXPECT_EQ(pmeta_ptr_get_ver_key(b, &key), 0);
    EXPECT_EQ(compare_uobj_id(key, &records[0]->ver_key), 0);
    free_uobj_id(key);

    EXPECT_EQ(pmeta_ptr_set_sub_class(a, 12), 0);
    EXPECT_EQ(pmeta_ptr_get_sub_class(a), 12);
    EXPECT_EQ(pmeta_ptr_get_sub_class(bare), -1);
    EXPECT_EQ(pmeta_ptr_get_sub_class(nullptr), -1);

    int word = 0;
    // Entries of a braced list are evaluated in order, so each "its value" row reads what the call
    // in the row above left in word. Moving a row changes what is tested.
    struct {
        const char *what;
        int got, expected;
    } results[] = {
        {"new key, no list", pmeta_ptr_new_ver_key(&no_list), 100},
        {"new key, no record", pmeta_ptr_new_ver_key(bare), 100},
        {"get key, null out", pmeta_ptr_get_ver_key(a, nullptr), 99},
        {"copy key, no record", pmeta_ptr_copy_ver_key(a, bare), 100},
        {"copy key, null", pmeta_ptr_copy_ver_key(nullptr, a), 99},
        {"set subclass, no record", pmeta_ptr_set_sub_class(bare, 1), 100},
        {"id", model_ptr_get_id(b, &word), 0},
        {"its value", word, b->id},
        {"type", model_ptr_get_type(b, &word), 0},
        {"its value", word, 2},
        {"id of null", model_ptr_get_id(nullptr, &word), -2},
        {"its value", word, -1},
        {"type of null", model_ptr_get_type(nullptr, &word), -2},
        {"type, null out", model_ptr_get_type(b, nullptr), -2},
    };
    for (auto &r : results)
        EXPECT_EQ(r.got, r.expected) << r.what;
}

TEST_F(UobjIdSession, ModelTypesAndNamesInTheSession)
{
    // This local hides the fixture's vector of models; add still uses the member. Comparing the
    // whole list also catches a type that is wrongly accepted.
    std::vector<int> models;
    for (int type = -1; type < 200; type++)
        if (is_model_object_type(type))
            models.push_back(type);
    EXPECT_EQ(models, (std::vector<int>{1, 2, 4, 7, 11, 19, 27, 33, 37, 105, 112, 113, 116, 121, 122, 132}));

    add(u"/tmp/uidname.prt", 2, false);
    // The name matches in either case but only under its own type; an unknown type, an empty name
    // and a null name all give 0.
    struct {
        int type;
        const char16_t *name;
        int in;
    } names[] = {{2, u"UIDNAME", 1},    {2, u"uidname", 1}, {2, u"OTHER", 0}, {4, u"UIDNAME", 0},
                 {9000, u"UIDNAME", 0}, {2, u"", 0},        {2, nullptr, 0}};
    for (auto &n : names)
        EXPECT_EQ(model_name_in_session(n.type, n.name), n.in) << n.type;
}

} // namespace
