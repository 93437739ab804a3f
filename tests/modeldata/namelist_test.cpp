/*
** The session name lists: the type map, ids and slot reuse, lookups by id,
** name and path, renames, iteration, visits and the change notifications.
*/
#include "modeldata/namelist.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "coretools/vyrattach.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfaname.h"
#include "modeldata/dbmsop.h"
#include "modeldata/namelistacc.h"
#include "tests/modeldata/modeldata_testutil.h"
#include "tests/support/vyrtestchild.h"

namespace {

// The id has to stay the first member: name_list_visit hands a model's first word to its callback,
// and name_list_rename_generic finds the item through it.
struct Model {
    int32_t id;
    int32_t type;
};

/* The lists set up; each case removes what it added. */
class NameList : public mdtest::Reports {
protected:
    // The reports made while the lists are set up are dropped, so that a later take() returns just
    // what the case itself caused.
    void SetUp() override
    {
        mdtest::Reports::SetUp();
        name_list_init();
        take();
    }
    // The list is derived from the type, and the pair of list and id is noted for TearDown. A
    // failed add returns a negative id and is not noted.
    int add(const char16_t *path, int type, Model *model, bool isNew = true)
    {
        int id = isNew ? add_new_object_to_namelist(path, model, type) : add_object_to_namelist(path, model, type);
        if (id >= 0)
            added.push_back({get_list_name_by_type(type), id});
        return id;
    }
    // A case may have removed an item itself, so an entry is skipped when its item is gone or its
    // name is empty. The reports of the removals are discarded before the base class finishes.
    void TearDown() override
    {
        for (auto [list, id] : added)
            if (get_name_list_item(list, id) && get_name_list_name(list, id)[0])
                remove_name_list(list, id);
        take();
        mdtest::Reports::TearDown();
    }
    std::vector<std::pair<int, int>> added;
};

TEST(NameListMap, TypesAndLists)
{
    // Several types can share a list: 2, 10017 and 10030 all go to list 2, and 7, 11 and 16 to
    // list 8. An unknown type gives -1.
    struct {
        int type, list;
    } types[] = {{2, 2},    {10017, 2}, {10030, 2}, {1, 4},    {10016, 4}, {4, 5},     {19, 6},   {20, 7},
                 {7, 8},    {11, 8},    {16, 8},    {33, 9},   {37, 10},   {105, 11},  {116, 13}, {121, 14},
                 {122, 15}, {27, 16},   {303, 17},  {634, 18}, {0, -1},    {9000, -1}, {-1, -1}};
    for (auto c : types)
        EXPECT_EQ(get_list_name_by_type(c.type), c.list) << c.type;
    // The way back names one type per list, so a round trip can change the type: 11 goes to list
    // 8, which answers 7. Numbers without a list, such as 3 and 12, give -1.
    struct {
        int list, type;
    } lists[] = {{2, 2},    {4, 1},    {5, 4},    {6, 19},   {7, 20},   {8, 7},   {9, 33},
                 {10, 37},  {11, 105}, {13, 116}, {14, 121}, {15, 122}, {16, 27}, {17, 303},
                 {18, 634}, {0, -1},   {1, -1},   {3, -1},   {12, -1},  {19, -1}, {-1, -1}};
    for (auto c : lists)
        EXPECT_EQ(name_list_type_of_list(c.list), c.type) << c.list;
}

TEST_F(NameList, SetUpBindsItsHostCalls)
{
    // The functions must be reachable by name once name_list_init has run, which SetUp does before
    // this case.
    EXPECT_EQ(vyr_call("add_generic_to_inst_nameext"), reinterpret_cast<vyr_func_ptr>(add_generic_to_inst_nameext));
    EXPECT_EQ(vyr_call("nl_check_empty"), reinterpret_cast<vyr_func_ptr>(nl_check_empty));
}

TEST_F(NameList, IdsAndSlotReuse)
{
    Model a{0, 116}, b{0, 116}, c{0, 116};
    int ia = add(u"/tmp/ida.mrk", 116, &a);
    int ib = add(u"/tmp/idb.mrk", 116, &b);
    ASSERT_GE(ia, 0);
    ASSERT_GE(ib, 0);
    // An id packs two numbers: the slot index in the low bits and, above them, how often the slot
    // was reused.
    int index = ia & NL_INDEX_MASK;
    int reuse = ia >> NL_REUSE_SHIFT;
    EXPECT_EQ(get_name_list_item(13, index), get_name_list_item(13, ia));
    // An id with a wrong reuse count still finds whatever is in the slot, so a stale id is not
    // detected by this lookup.
    EXPECT_EQ(get_name_list_item(13, (7 << NL_REUSE_SHIFT) | index), get_name_list_item(13, ia))
        << "the reuse count is not compared";
    EXPECT_EQ(std::u16string(get_name_list_name(13, ia)), u"IDA");
    EXPECT_EQ(get_name_list_ptr(13, ia), &a);

    EXPECT_EQ(remove_name_list(13, ia), 1);
    EXPECT_EQ(get_name_list_ptr(13, ia), nullptr);
    int ic = add(u"/tmp/idc.mrk", 116, &c);
    EXPECT_EQ(ic & NL_INDEX_MASK, index) << "the free slot is taken again";
    // The slot is the same but the count has grown by one, so the new id differs from the removed
    // item's id.
    EXPECT_EQ(ic >> NL_REUSE_SHIFT, reuse + 1);

    /* A slot worn out by 4095 reuses is left alone. */
    get_name_list_item(13, ic)->reuse = NL_REUSE_MAX;
    EXPECT_EQ(remove_name_list(13, ic), 1);
    int id = add(u"/tmp/idd.mrk", 116, &c);
    // The slot was freed with its count at the maximum, so the next add has to take another one.
    EXPECT_NE(id & NL_INDEX_MASK, index);
    // A negative id gives null without a report, as the empty take() below confirms; an index past
    // the end does report.
    EXPECT_EQ(get_name_list_item(13, -1), nullptr);
    EXPECT_EQ(take(), "");
    // With a count of 2, for example, index 5 is asked for, and the report names index 5 and the
    // range <0-2>.
    int count = get_name_list_count(13);
    EXPECT_EQ(get_name_list_item(13, count + 3), nullptr);
    EXPECT_EQ(take(), "get_name_list_item:  index " + std::to_string(count + 3) + " is out of range <0-" +
                          std::to_string(count) + ">; id " + std::to_string(count + 3) +
                          ", name list 13 (ORDER_DEBUG)\n");
    // No list has the number 12. The count is 0, and the failed search is reported as a serious
    // error.
    EXPECT_EQ(get_name_list_count(12), 0);
    EXPECT_EQ(take(), crash("GET_HEAD_LIST_PTR", "failed to find name list."));
}

TEST_F(NameList, LookupByNameAndPath)
{
    Model m{0, 2};
    int id = add(u"/tmp/h66home/abc.prt", 2, &m);
    ASSERT_GE(id, 0);
    EXPECT_EQ(get_name_list_home_type(2, id), NL_HOME_SET);
    // A name with a directory matches only an item with that home, while a bare name matches
    // regardless of home and of case.
    EXPECT_EQ(get_name_list_id(2, u"/tmp/h66home/abc.prt"), id);
    EXPECT_EQ(get_name_list_id(2, u"/tmp/elsewhere/abc.prt"), -1);
    EXPECT_EQ(get_name_list_id(2, u"abc"), id);
    EXPECT_EQ(get_name_list_id(2, u"ABC"), id);
    EXPECT_EQ(get_name_list_id(2, u"abd"), -1);
    EXPECT_EQ(get_name_list_id(2, nullptr), -1);
    EXPECT_EQ(get_list_item_by_name(2, u"abc.prt"), get_name_list_item(2, id)) << "no location: any home";
    // get_name_list_id looks for the instance part abc and ignores <def>. get_list_item_by_name
    // refuses such a name with a report, so the take() between the two shows which call made it.
    EXPECT_EQ(get_name_list_id(2, u"abc<def>.prt"), id) << "the instance name";
    EXPECT_EQ(take(), "");
    EXPECT_EQ(get_list_item_by_name(2, u"abc<def>.prt"), nullptr);
    EXPECT_EQ(take(), "get_list_item_by_name:  Family names not allowed at this level. (ORDER_DEBUG)\n");
    EXPECT_EQ(name_list_contains(2, u"/tmp/h66home/abc.prt"), 1);
    EXPECT_EQ(get_name_list_ptr_by_name(2, u"abc.prt"), &m);
    EXPECT_EQ(get_name_list_ptr_by_file(u"abc.prt"), &m);
    // The extension takes part in the lookup: abc exists as a .prt, but abc.asm finds nothing.
    EXPECT_EQ(get_name_list_ptr_by_file(u"abc.asm"), nullptr);

    char16_t home[260];
    int type = -1;
    EXPECT_EQ(get_name_list_home(2, id, &type, home), 1);
    EXPECT_EQ(type, NL_HOME_SET);
    // The home keeps its trailing slash, so the full name is the home followed directly by the
    // upper-cased name, without an extension.
    EXPECT_EQ(std::u16string(home), u"/tmp/h66home/");
    EXPECT_EQ(get_name_list_full_name(2, id, home), 1);
    EXPECT_EQ(std::u16string(home), u"/tmp/h66home/ABC");
    EXPECT_EQ(put_name_list_generic(2, id, u"gen"), 1);
    EXPECT_EQ(get_name_list_full_family_name(2, id, home), 1);
    EXPECT_EQ(std::u16string(home), u"/tmp/h66home/ABC<GEN>");

    /* An item without a home matches only a bare name. */
    EXPECT_EQ(put_name_list_home_static(2, id, nullptr, nullptr, NL_HOME_NONE), 1);
    // With the home taken away, the very path the item was added under no longer finds it.
    EXPECT_EQ(get_name_list_id(2, u"/tmp/h66home/abc.prt"), -1);
    EXPECT_EQ(get_name_list_id(2, u"abc"), id);
}

TEST_F(NameList, NamesAreUpperCasedAndCut)
{
    Model m{0, 33};
    int id = add(u"/tmp/abcdefghijklmnopqrstuvwxyz0123456789.frm", 33, &m);
    // The file name has 36 characters and 31 are kept: the 26 letters and the digits 01234.
    EXPECT_EQ(std::u16string(get_name_list_name(9, id)), u"ABCDEFGHIJKLMNOPQRSTUVWXYZ01234");
    EXPECT_EQ(put_name_list_version(9, id, 7), 1);
    EXPECT_EQ(get_name_list_version(9, id), 7);
    EXPECT_EQ(get_name_list_version(9, -1), -1);
}

// Filled in by the rename listener. The strings are copies, because they are compared after the
// call has returned; stillNamed is what the list itself answers during the notification.
struct RenameSeen {
    std::u16string oldName, newName, stillNamed;
};

TEST_F(NameList, RenamingAGenericRenamesItsInstances)
{
    // Two instances, of which one names gen as its generic and the other does not: the rename may
    // touch only the first.
    Model g{0, 2}, i1{0, 2}, i2{0, 2};
    int ig = add(u"/tmp/gen.prt", 2, &g);
    int ii1 = add(u"/tmp/inst1.prt", 2, &i1);
    int ii2 = add(u"/tmp/inst2.prt", 2, &i2);
    put_name_list_generic(2, ii1, u"gen");
    put_name_list_generic(2, ii2, u"other");
    RenameSeen seen;
    int nid = VyrNLRenameAddNotification(
        [](int list, int, int id, const char16_t *o, const char16_t *n, void *data) {
            auto *s = static_cast<RenameSeen *>(data);
            s->oldName = o;
            s->newName = n;
            s->stillNamed = get_name_list_name(list, id);
        },
        &seen, nullptr);
    ASSERT_GE(nid, 0);
    EXPECT_EQ(put_name_list_name(2, ig, u"newgen"), 1);
    EXPECT_EQ(seen.oldName, u"GEN");
    // The listener gets the new name as the caller wrote it, whereas the list stores it in upper
    // case.
    EXPECT_EQ(seen.newName, u"newgen");
    EXPECT_EQ(seen.stillNamed, u"GEN") << "listeners see the old name in place";
    EXPECT_EQ(std::u16string(get_name_list_name(2, ig)), u"NEWGEN");
    EXPECT_EQ(std::u16string(get_name_list_generic(2, ii1)), u"NEWGEN");
    EXPECT_EQ(std::u16string(get_name_list_generic(2, ii2)), u"OTHER");
    // The listener writes into the local variable seen, so it has to be unregistered before the
    // case ends.
    EXPECT_EQ(name_list_rename_remove_notification_id(nid), 0);
}

TEST_F(NameList, IterationSkipsHiddenAndModelless)
{
    Model a{0, 37}, c{0, 37}, d{0, 37};
    int ia = add(u"/tmp/it_a.mfg", 37, &a);
    // An item without a model takes a slot but is passed over by the iteration.
    int ib = add(u"/tmp/it_b.mfg", 37, nullptr);
    int ic = add(u"/tmp/it_c.mfg", 37, &c);
    int id = add(u"/tmp/it_d.mfg", 37, &d);
    get_name_list_item(10, ia)->flags |= NL_FL_HIDDEN;
    (void)ib;
    int first = first_in_name_list(10);
    // The first item is hidden and the second has no model, so the third comes first. The
    // iteration returns slot indexes, not whole ids.
    EXPECT_EQ(first, ic & NL_INDEX_MASK);
    // The id passed in may carry any reuse count: the 3 put into the upper bits here does not
    // disturb the step to the next item.
    EXPECT_EQ(next_in_name_list(10, first | (3 << NL_REUSE_SHIFT)), id & NL_INDEX_MASK);
    EXPECT_EQ(next_in_name_list(10, id & NL_INDEX_MASK), -1);
    // List 12 does not exist, so the iteration is empty; take() then discards what was reported.
    EXPECT_EQ(first_in_name_list(12), -1);
    take();
}

TEST_F(NameList, VisitingAllListsSkipsList18)
{
    // The ids 11 and 22 are the first words by which the callbacks recognise the two models.
    Model a{11, 634}, b{22, 116};
    add(u"/tmp/v18.x", 634, &a);
    add(u"/tmp/v13.mrk", 116, &b);
    std::vector<std::pair<int, intptr_t>> seen;
    EXPECT_EQ(name_list_visit(
                  -1,
                  [](int list, intptr_t word, void *data) {
                      static_cast<std::vector<std::pair<int, intptr_t>> *>(data)->push_back({list, word});
                      return 0;
                  },
                  &seen),
              0);
    // Only the item of this case is searched for, so other items in the lists would not upset the
    // check.
    bool saw13 = false;
    for (auto [list, word] : seen) {
        EXPECT_NE(list, 18);
        saw13 |= (list == 13 && word == 22);
    }
    EXPECT_TRUE(saw13);
    // Asked for by its number, list 18 is visited after all, and the callback's 1 comes back as
    // the result of the visit.
    EXPECT_EQ(name_list_visit(
                  18, [](int, intptr_t word, void *) { return word == 11 ? 1 : 0; }, nullptr),
              1);
}

// Both listeners write into one vector, so the order of their calls relative to each other is
// kept.
struct Heard {
    std::vector<std::string> calls;
};

void listenerA(int list, int, int id, const char16_t *name, void *data)
{
    std::u16string n = name ? name : u"<none>";
    static_cast<Heard *>(data)->calls.push_back("A" + std::to_string(list) + "/" + std::to_string(id) + "/" +
                                                std::string(n.begin(), n.end()));
}
void listenerB(int list, int, int id, const char16_t *, void *data)
{
    static_cast<Heard *>(data)->calls.push_back("B" + std::to_string(list) + "/" + std::to_string(id));
}

TEST_F(NameList, NotificationsInRegistrationOrder)
{
    Heard heard;
    int ids[7][2];
    for (int event = 0; event <= 6; ++event) {
        // Renames are registered through VyrNLRenameAddNotification, whose listener takes two
        // names, so this event is left out and its row in ids stays unset.
        if (event == NL_EV_RENAME)
            continue;
        ids[event][0] = VyrNameListAddNotification(event, listenerA, &heard, &heard);
        ids[event][1] = VyrNameListAddNotification(event, listenerB, &heard, nullptr);
        ASSERT_GE(ids[event][0], 0);
    }
    // The notice that the lists are empty depends on what else they hold, so the count before the
    // add decides which calls are expected after the removal.
    const int before = name_list_total_count();
    Model m{0, 121};
    int id = add(u"/tmp/ev.dgm", 121, &m);
    std::string sid = std::to_string(id);
    // Two events, each heard by A and then by B. The first carries the name and the second the
    // full path, whose leading slash follows the separator and gives "//tmp".
    std::vector<std::string> expectAdd = {"A14/" + sid + "/EV", "B14/" + sid, "A14/" + sid + "//tmp/ev.dgm",
                                          "B14/" + sid};
    EXPECT_EQ(heard.calls, expectAdd) << "home is set: no event 4; model (3) then add (0)";
    heard.calls.clear();
    // Setting the same pointer again is announced all the same.
    put_name_list_ptr(14, id, &m);
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"A14/" + sid + "/EV", "B14/" + sid}));
    heard.calls.clear();
    put_name_list_home_static(14, id, nullptr, nullptr, NL_HOME_NONE);
    put_name_list_home_static(14, id, u"/tmp/", nullptr, NL_HOME_SET);
    EXPECT_EQ(heard.calls, (std::vector<std::string>{"A14/" + sid + "/", "B14/" + sid})) << "event 6, path only";
    heard.calls.clear();

    // One listener is removed by its function and one by its id. That leaves B to hear the removal
    // and A to hear that the lists are empty.
    name_list_remove_notification(NL_EV_REMOVE, listenerA);
    name_list_remove_notification_id(NL_EV_EMPTY, ids[NL_EV_EMPTY][1]);
    EXPECT_EQ(remove_name_list(14, id), 1);
    // The notice for empty lists concerns no single item: list and id are -1 and the name is null.
    // It comes after the removal's own notice.
    if (before == 0)
        EXPECT_EQ(heard.calls, (std::vector<std::string>{"B14/" + sid, "A-1/-1/<none>"}));
    else
        EXPECT_EQ(heard.calls, (std::vector<std::string>{"B14/" + sid}));
    // The listeners point to the local variable heard, so none may stay registered. The loop also
    // covers pairs that are already gone.
    for (int event = 0; event <= 6; ++event) {
        name_list_remove_notification(event, listenerA);
        name_list_remove_notification(event, listenerB);
    }
    added.clear();
}

TEST_F(NameList, RetrieveResultsAndPendingData)
{
    // Static, so the registered kind keeps its value if the case runs more than once in a process.
    static int kind = -1;
    attached_data_register_once(nullptr, nullptr, nullptr, &kind);
    ASSERT_GE(kind, 0);
    Model m{0, 105};
    // Added with isNew false, so that the new mark checked further down is not owed to the add.
    int id = add(u"/tmp/rep.rep", 105, &m, false);
    ASSERT_GE(id, 0);
    // The origin lies in another directory than the item, so the item's own path could not pass
    // for it.
    pfa_file *origin = pfa_from_wname(u"/tmp/origin/rep.rep");
    DbmsOp_Info r{};
    dbmsop_retr_init(&r, 105, u"/tmp/rep.rep", nullptr, 0, -1, 1, 0, nullptr, origin, 0, 2);
    dbmsop_retr_set_is_CAD_package(&r, 1);
    dbmsop_retr_set_package_wpath(&r, u"/tmp/pkg.zip", 0);
    int value = 3;
    dbmsop_retr_add_appdata(&r, kind, &value);
    EXPECT_EQ(put_name_list_retr_info(11, id, &r, 1, 0, 0, 0, nullptr), 1);
    char buffer[260];
    ASSERT_NE(get_name_list_origin(11, id), nullptr);
    pfa_get_full_name(get_name_list_origin(11, id), buffer);
    EXPECT_STREQ(buffer, "/tmp/origin/rep.rep");
    name_list_item *item = get_name_list_item(11, id);
    EXPECT_EQ(item->flags & (NL_FL_PACKAGE | NL_FL_IN_PACKAGE), NL_FL_PACKAGE | NL_FL_IN_PACKAGE);
    EXPECT_EQ(std::u16string(item->package_path), u"/tmp/pkg.zip");
    void **slot = attached_data_slot(&item->attached, kind, 0);
    ASSERT_NE(slot, nullptr);
    // The slot holds the very address given to the descriptor, not a copy of the 3.
    EXPECT_EQ(*slot, &value);
    // The attached data has moved from the descriptor to the item, so nothing is left to take and
    // the result is -1.
    EXPECT_EQ(dbmsop_retr_take_appdata(&r, nullptr, nullptr, nullptr), -1) << "taken over";

    /* A copy descriptor of its own marks the item new. */
    DbmsOp_Info c{};
    dbmsop_info_init(&c, DBMSOP_COPY, 105, u"/tmp/rep.rep", &r);
    EXPECT_EQ(put_name_list_retr_info(11, id, &c, 0, 0, 1, 0, nullptr), 1);
    EXPECT_EQ(name_list_is_new(11, id), 1);
    // The second descriptor also replaces the origin stored by the first call: it is null again.
    EXPECT_EQ(get_name_list_origin(11, id), nullptr);
    // Both descriptors are cleared before the origin that r was set up with is freed.
    dbmsop_info_clear(&c);
    dbmsop_info_clear(&r);
    pfa_free_vyr_file(&origin);
    take();
}

TEST_F(NameList, GenericsLeadToTheModelPath)
{
    Model g{0, 2}, i{0, 2};
    // Generic and instance lie in different directories, so the path found below shows which of
    // the two it came from.
    int ig = add(u"/tmp/mpgen/gen2.prt", 2, &g);
    int ii = add(u"/tmp/mpinst/inst3.prt", 2, &i);
    i.id = ii; /* a model's first word is its id */
    put_name_list_generic(2, ii, u"gen2");
    put_name_list_version(2, ig, 4);
    // The version was set on the generic alone; the instance answers with it because its generic
    // is in the list.
    EXPECT_EQ(get_name_list_version(2, ii), 4) << "the generic's version";
    char16_t path[260];
    int homeType = -1, version = -1;
    // Asked for the instance, the lookup answers with the generic's home, name and version.
    EXPECT_EQ(get_name_list_model_path(2, u"inst3", &homeType, &version, path), 1);
    EXPECT_EQ(std::u16string(path), u"/tmp/mpgen/GEN2");
    EXPECT_EQ(version, 4);
    EXPECT_EQ(homeType, NL_HOME_SET);
    // The call gets the model and not a list id, so it relies on the id stored in the model above.
    // The new generic name is upper-cased as usual.
    EXPECT_EQ(name_list_rename_generic(&i, 2, u"GEN2", u"gen9"), 1);
    EXPECT_EQ(std::u16string(get_name_list_generic(2, ii)), u"GEN9");
    EXPECT_EQ(name_list_rename_generic(&i, 1, u"GEN9", u"x"), 0) << "another type";
}

// Other cases of this program call name_list_init, so the uninitialised state is tested in a child
// run of its own.
TEST(NameListSetUp, UninitialisedListsFindNothing) { testExpectChildrenPass("NameListUninitChild", ""); }

// A plain TEST without the NameList fixture, as its SetUp would initialise the lists.
TEST(NameListUninitChild, EveryLookupIsEmptyAndQuiet)
{
    dbg_enable_reporters(1);
    set_run_mode(1);
    Model m{0, 2};
    EXPECT_EQ(name_list_exists(2), 0);
    EXPECT_EQ(get_name_list_id(2, u"abc"), -1);
    EXPECT_EQ(get_list_item_by_name(2, u"/tmp/abc.prt"), nullptr);
    EXPECT_EQ(get_name_list_item(2, 0), nullptr);
    EXPECT_EQ(get_name_list_count(2), 0);
    EXPECT_EQ(get_name_list_ptr(2, 0), nullptr);
    EXPECT_EQ(get_name_list_ptr_by_file(u"abc.prt"), nullptr);
    EXPECT_EQ(first_in_name_list(2), -1);
    // The callback would return 1 for any item, so a result of 0 means that nothing was visited.
    EXPECT_EQ(name_list_visit(
                  -1, [](int, intptr_t, void *) { return 1; }, nullptr),
              0);
    // Adding does not set the lists up by itself: it fails with -1, and the total count stays 0.
    EXPECT_EQ(add_object_to_namelist(u"/tmp/abc.prt", &m, 2), -1);
    EXPECT_EQ(name_list_total_count(), 0);
    // The pointer starts out non-null, so the check below proves that the failed call clears it.
    void *meta = &m;
    EXPECT_EQ(get_name_list_userdata(2, 0, &meta), 0);
    EXPECT_EQ(meta, nullptr);
    EXPECT_EQ(namelist_lock_mutex(), 0);
    // The capture begins here, so the check for silence covers the version lookup that follows it.
    coretest::TraceCapture capture;
    EXPECT_EQ(get_name_list_version(2, 0), -1);
    EXPECT_EQ(capture.take(), "");
}

} // namespace
