/*
** The dependency database over session models: dependencies by model
** pointer, the owner itself, converted file names, bound entries refreshed
** from the session, and the check that drops stale records.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "coretools/vyrbind.h"
#include "modeldata/depdb.h"
#include "modeldata/namelist.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjdep.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/modeldata/modeldata_testutil.h"

namespace {

// Puts models into the session's name list and checks how an owner's dependency database follows
// them. The database is reached from a model pointer through the name list, whose item holds the
// model's metadata as user data; add() builds that chain and TearDown() takes it apart. An entry
// moves between two states: bound, with the model's pointer and no name of its own, and unbound,
// with its names stored in the entry. The last test runs in a process of its own, because the host
// function it binds is looked up once and then kept.
struct Model {
    int32_t id;
    int32_t type;
};

/* Session models of type 2, each with a model record; removed after. */
class DepDbSession : public mdtest::Reports {
protected:
    void SetUp() override
    {
        mdtest::Reports::SetUp();
        name_list_init();
    }
    // The list takes the pointer before an id exists, so the model starts with id 0 and receives
    // the real one from the call. p_obj() relies on the metadata put into the item here.
    Model *add(const char16_t *path)
    {
        models.push_back(new Model{0, 2});
        Model *m = models.back();
        m->id = add_new_object_to_namelist(path, m, 2);
        // EXPECT, because ASSERT works only in functions that return void.
        EXPECT_GE(m->id, 0);
        get_name_list_item(2, m->id)->user_data = pmeta_model_alloc(0);
        return m;
    }
    P_object *p_obj(Model *m)
    {
        void *meta = nullptr;
        get_name_list_userdata(2, m->id, &meta);
        return pmeta_get_p_obj(meta);
    }
    void TearDown() override
    {
        for (Model *m : models) {
            name_list_item *item = get_name_list_item(2, m->id);
            void *meta = item->user_data;
            // Cleared before the release, so that the list item does not point to released
            // metadata when it is removed.
            item->user_data = nullptr;
            pmeta_model_release(&meta);
            remove_name_list(2, m->id);
            delete m;
        }
        // Empties the collected reports before the base class ends the test.
        take();
        mdtest::Reports::TearDown();
    }
    std::vector<Model *> models;
};

// Building a string from a null pointer is undefined, so null gets a text of its own, which also
// reads well in a failure message.
std::u16string s(const wchar16 *p) { return p ? std::u16string(p) : u"<null>"; }

TEST_F(DepDbSession, DependenciesByModelPointer)
{
    Model *owner = add(u"/tmp/dds/owner.prt");
    Model *b = add(u"/tmp/dds/bee.prt");
    const int first = pmeta_add_dep(owner, b, 4, nullptr);
    EXPECT_EQ(first, 0);
    // This call returns the id itself, so a duplicate gives the id of the existing record.
    // pmeta_add_dep_rec returns 0 for it and reports the id separately.
    EXPECT_EQ(pmeta_add_dep(owner, b, 4, nullptr), first);
    pmeta_obj_pair self{9, DEPDB_OBJ_TYPE_SELF};
    EXPECT_EQ(pmeta_add_dep(owner, b, 4, &self), 1);
    EXPECT_EQ(self.obj_id, 1);

    int model_id = -9, type = -9, dep_type = -9;
    void *bound = nullptr;
    // The generic starts non-null, so the null check below shows that the call cleared it.
    const wchar16 *name = nullptr, *generic = u"x";
    pmeta_obj_pair *pair = nullptr;
    ASSERT_EQ(pmeta_dep_get_all(owner, first, &model_id, &bound, &name, &generic, &type, &dep_type, &pair), 1);
    EXPECT_EQ(model_id, 0);
    EXPECT_EQ(bound, b); /* b is loaded: its entry is bound */
    EXPECT_EQ(s(name), u"BEE");
    EXPECT_EQ(generic, nullptr);
    EXPECT_EQ(type, 2);
    EXPECT_EQ(dep_type, 4);
    EXPECT_EQ(pair->obj_id, -1);

    /* the owner itself, by a converted name that differs in case */
    const int to_self = pmeta_add_converted_dep_plain(owner, u"OLD!owner", 2, 8, nullptr);
    // Records 0 and 1 exist, so this is 2. The part after the exclamation mark is the name that
    // counts, and it matches the owner.
    ASSERT_EQ(to_self, 2);
    ASSERT_EQ(pmeta_dep_get_data(owner, to_self, &model_id, &dep_type, &pair), 1);
    EXPECT_EQ(model_id, DEPDB_OWNER_ID);
    ASSERT_EQ(pmeta_dep_get_mdl_data(owner, DEPDB_OWNER_ID, &bound, &name, nullptr, &type), 1);
    EXPECT_EQ(bound, owner);
    EXPECT_EQ(s(name), u"OWNER");

    /* a model that is not loaded keeps its own names */
    const int to_c = pmeta_add_converted_dep_plain(owner, u"inst<gen>", 2, 8, nullptr);
    // The name splits into the instance "inst" and the generic "gen". Both keep their letter case,
    // unlike BEE, which came from the session.
    ASSERT_EQ(to_c, 3);
    ASSERT_EQ(pmeta_dep_get_all(owner, to_c, nullptr, &bound, &name, &generic, &type, &dep_type, &pair), 1);
    EXPECT_EQ(bound, nullptr);
    EXPECT_EQ(s(name), u"inst");
    EXPECT_EQ(s(generic), u"gen");
    EXPECT_EQ(pmeta_add_converted_dep_plain(owner, u"inst<gen>", 2, 8, nullptr), to_c);
    // A name of 300 characters is refused with -1 and leaves nothing behind: the walk over the
    // models below still finds just two.
    const std::u16string unparsable(300, u'n');
    EXPECT_EQ(pmeta_add_converted_dep_plain(owner, unparsable.c_str(), 2, 8, nullptr), -1);

    EXPECT_EQ(pmeta_dep_get_first(owner), 0);
    EXPECT_EQ(pmeta_dep_remove(owner, 1), 1);
    // Slot 1 has just been emptied, so the walk goes from 0 straight to 2.
    EXPECT_EQ(pmeta_dep_get_next(owner, 0), 2);
    EXPECT_EQ(pmeta_change_dep_type(owner, 2, 16), 1);
    EXPECT_EQ(pmeta_change_dep_type(owner, 1, 16), 0);
    // The outputs are reset on failure, to -1 and null, so values from the earlier calls do not
    // linger in them.
    EXPECT_EQ(pmeta_dep_get_data(owner, 1, &model_id, &dep_type, &pair), 0);
    EXPECT_EQ(model_id, -1);
    EXPECT_EQ(pair, nullptr);
    // Starting from -1 gives the first entry. The two are BEE and inst; the owner has a record but
    // no entry, so the walk does not meet it.
    EXPECT_EQ(pmeta_dep_mdl_get_next(owner, -1), 0);
    EXPECT_EQ(pmeta_dep_mdl_get_next(owner, 0), 1);
    EXPECT_EQ(pmeta_dep_mdl_get_next(owner, 1), -2);
    EXPECT_EQ(pmeta_dep_get_next(b, -1), -2); /* b has no dependencies */

    void *meta = nullptr;
    get_name_list_userdata(2, owner->id, &meta);
    int obj_type = 0, obj_id = 0, found = -1;
    // The search ignores letter case and needs no generic name. It does compare the dependency
    // type: bee has only a record of type 4, so asking for 8 below finds nothing.
    EXPECT_EQ(pmeta_find_dep_by_name(meta, u"Inst", 2, 8, &obj_type, &obj_id, &found), 1);
    EXPECT_EQ(found, to_c);
    EXPECT_EQ(obj_type, -1);
    EXPECT_EQ(pmeta_find_dep_by_name(meta, u"bee", 2, 4, &obj_type, &obj_id, &found), 1);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(pmeta_find_dep_by_name(meta, u"bee", 2, 8, &obj_type, &obj_id, &found), 0);
}

TEST_F(DepDbSession, BoundEntriesCarryTheSessionsNamesAndRevisions)
{
    Model *owner = add(u"/tmp/dds/own2.prt");
    Model *b = add(u"/tmp/dds/bee2.prt");
    pmeta_add_dep(owner, b, 4, nullptr);
    pmeta_dep_data *db = pmeta_find_db(owner, nullptr);
    ASSERT_NE(db, nullptr);
    pmeta_model_entry *e = db->model_db[0];
    ASSERT_EQ(e->run_time_ptr, b);
    // While bound, the entry stores no name, so a rename in the session cannot leave an old one
    // here.
    EXPECT_EQ(e->model_name, nullptr);

    p_obj(b)->revnum_std = 12;
    put_name_list_name(2, b->id, u"renamed");
    // Fills the bound entry from the session before writing. Both changes were made after binding,
    // so RENAMED and 12 can only have been fetched now.
    pmeta_dep_data_write_begin(db, nullptr, nullptr, 0);
    EXPECT_EQ(s(e->model_name), u"RENAMED");
    EXPECT_EQ(e->stamp.revnum_std, 12);

    // Detaching clears the pointer but leaves the names, by which the entry can be bound again.
    pmeta_detach_unloaded_model(b);
    EXPECT_EQ(e->run_time_ptr, nullptr);
    EXPECT_EQ(s(e->model_name), u"RENAMED");
    // The model is still in the session under the stored name, so the entry is bound again and its
    // own copy of the name goes.
    EXPECT_EQ(pmeta_attach_loaded_model(owner), 0);
    EXPECT_EQ(e->run_time_ptr, b);
    EXPECT_EQ(e->model_name, nullptr);
}

TEST_F(DepDbSession, StaleRecordsAreDroppedUpToTheFirstHole)
{
    Model *owner = add(u"/tmp/dds/own3.prt");
    Model *b = add(u"/tmp/dds/bee3.prt");
    for (int obj = 0; obj < 4; obj++) {
        pmeta_obj_pair pair{obj, 5};
        pmeta_add_dep(owner, b, 4, &pair);
    }
    // Record 3 lies behind this slot, so it stays as a hole and is not trimmed.
    pmeta_dep_remove(owner, 2);
    int calls = 0;
    EXPECT_EQ(pmeta_validate_deps(
                  owner,
                  [](void *, pmeta_obj_pair *pair, void *data) {
                      ++*static_cast<int *>(data);
                      // Non-zero keeps a record and 0 drops it.
                      return pair->obj_id == 1 ? 1 : 0;
                  },
                  &calls),
              1);
    EXPECT_EQ(calls, 2); /* 0 dropped, 1 kept, then the hole at 2 */
    pmeta_dep_data *db = pmeta_find_db(owner, nullptr);
    EXPECT_EQ(db->dep_db[0], nullptr);
    ASSERT_NE(db->dep_db[1], nullptr);
    // The callback would have answered 0 for this record too. It survives because the pass ended
    // at slot 2.
    ASSERT_NE(db->dep_db[3], nullptr);
}

TEST_F(DepDbSession, ConvertedNamesFollowRenamesWhenAsked)
{
    Model *owner = add(u"/tmp/dds/own4.prt");
    // The rename is noted in the owner's own dependency list and not in the database. The next
    // call looks there and stores NEWC for OLDC.
    add_dependency(&p_obj(owner)->depend, u"OLDC!NEWC", 2, 0, 4, nullptr, nullptr, -1);
    const int renamed = pmeta_add_converted_dep_renamed(owner, u"OLDC", 2, 8, nullptr);
    const wchar16 *name = nullptr;
    ASSERT_EQ(pmeta_dep_get_all(owner, renamed, nullptr, nullptr, &name, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(s(name), u"NEWC");

    /* and the engine's rename by file names */
    EXPECT_EQ(pmeta_rename_in_dep_db(p_obj(owner), u"NEWC", u"LATER", "asm"), 0); /* another type */
    EXPECT_EQ(pmeta_rename_in_dep_db(p_obj(owner), u"nothere", u"LATER", "prt"), 0);
    // The extension selects the type: "prt" fits this entry of type 2, while "asm" above did not.
    EXPECT_EQ(pmeta_rename_in_dep_db(p_obj(owner), u"newc", u"later", "prt"), 1); /* names are upper-cased */
    ASSERT_EQ(pmeta_dep_get_all(owner, renamed, nullptr, nullptr, &name, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(s(name), u"LATER");
}

} // namespace

/* The host's top-generic answers, per model id; looked up once per process. */
std::vector<std::pair<int32_t, Model *>> g_topOf;
// A model that is not listed is its own top generic, which is where a walk ends. Here a and b lead
// to each other, while c leads to gen.
void *topGeneric(void *model)
{
    for (auto &[id, top] : g_topOf)
        if (id == static_cast<Model *>(model)->id)
            return top;
    return model;
}

TEST_F(DepDbSession, TopGenericWalkEndsOnACycle)
{
    Model *a = add(u"/tmp/dds/cyc_a.prt");
    Model *b = add(u"/tmp/dds/cyc_b.prt");
    Model *c = add(u"/tmp/dds/inst_c.prt");
    Model *gen = add(u"/tmp/dds/generic.prt");
    coretest::expectFromFreshProcess(
        [&] {
            /* Bound before the first look-up, which keeps what it finds. */
            g_topOf = {{a->id, b}, {b->id, a}, {c->id, gen}};
            vyr_bind("get_top_generic_model_ptr", reinterpret_cast<vyr_func_ptr>(topGeneric));
            /* A new P_object comes with an empty database: the instances' go. */
            for (Model *m : {a, b, c})
                pmeta_free_dep_data(&p_obj(m)->dep_db);
            pmeta_dep_data *db = pmeta_get_db_from_mdl(gen, nullptr, 1);
            // Drops the reports so far, so that the message looked for below must come from the
            // walk.
            take();
            std::string out = db ? "" : "no generic database ";
            /* a and b name each other: no database, never created, and the walk ends. */
            out += pmeta_get_db_from_mdl(a, nullptr, 1) == nullptr ? "none " : "found ";
            out += p_obj(a)->dep_db == nullptr ? "uncreated " : "created ";
            // Taking the reports also empties them, so the last check speaks for c alone.
            out += take().find("returns instance !!!") != std::string::npos ? "reported; " : "silent; ";
            /* An instance takes its generic's database in one step, silently. */
            out += pmeta_get_db_from_mdl(c, nullptr, 1) == db ? "generic's " : "other ";
            out += take().empty() ? "silent" : "reported";
            return out;
        },
        "none uncreated reported; generic's silent");
}
