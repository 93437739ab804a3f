/*
** Name-list accessors: item flags and fields, application-data records,
** instance aliases, the change log, saved items, swaps and temporary
** names, the model-handle helpers and the access type.
*/
#include "modeldata/namelistacc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/vyrattach.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "modeldata/dbmsop.h"
#include "modeldata/namelist.h"
#include "tests/modeldata/pmeta_testutil.h"

namespace {

using mdtest::Model;

// A null pointer becomes visible text, because building a std::u16string from null is undefined
// and a failed comparison should show what came back.
std::u16string w(const char16_t *s) { return s ? s : u"<null>"; }

// Builds the record in getmem memory because name_list_put_appdata takes it over and
// nl_free_userdata frees it. Keep keys shorter than sizeof key - 1: strncpy then writes the
// terminating zero itself, and a longer key would leave the last byte unset here. For a kind
// outside the three branches the value is not set at all, which the ODD record relies on.
Vyr_User_Data *record(const char *key, int type, int value = 0)
{
    auto *r = static_cast<Vyr_User_Data *>(getmem(sizeof(Vyr_User_Data)));
    std::strncpy(r->key, key, sizeof r->key - 1);
    r->kind = type;
    if (type == VYRAPPDATA_INT)
        r->value.i = value;
    else if (type == VYRAPPDATA_WSTRING)
        r->value.w = vyr_wstrdup(u"text");
    else if (type == VYRAPPDATA_BYTES) {
        // The three bytes are not filled in here; what the tests need is a second allocation
        // hanging off the record, next to the string of the WSTRING kind.
        r->value.bytes.count = 3;
        r->value.bytes.data = static_cast<unsigned char *>(getmem(3));
    }
    return r;
}

// The 2 given to add is the same model type the tests pass to get_list_name_by_type, so the
// returned id belongs to that list. The Model must outlive its entry, since the list hands its
// address back.
class NameListAcc : public mdtest::Session {
protected:
    int part(const char16_t *path, Model *model) { return add(path, 2, model, nullptr); }
};

TEST_F(NameListAcc, FlagsAndFieldsOfAnItem)
{
    Model m{};
    const int id = part(u"bracket.prt", &m);
    const int list = get_list_name_by_type(2);
    // Pairing each setter with its getter sends all three flags through the same 0, 1, 0 cycle; a
    // new flag with the same return convention only needs a row here.
    struct {
        int (*set)(int, int, int);
        int (*get)(int, int);
    } flags[] = {{name_list_set_package, name_list_is_package},
                 {name_list_set_ud_loaded, name_list_is_ud_loaded},
                 {name_list_set_ud_present, name_list_is_ud_present}};
    for (const auto &f : flags) {
        EXPECT_EQ(f.get(list, id), 0);
        EXPECT_EQ(f.set(list, id, 1), 1);
        EXPECT_EQ(f.get(list, id), 1);
        EXPECT_EQ(f.set(list, id, 0), 1);
        EXPECT_EQ(f.get(list, id), 0);
        // The setter's result tells whether the item was found, not the flag's value: storing 0
        // above also returned 1, while an unknown id gives 0.
        EXPECT_EQ(f.set(list, 0x7FFFF, 1), 0);
    }
    // The hidden flag has the opposite convention, 0 for success and 4 for an unknown id, so it
    // cannot join the table above.
    EXPECT_EQ(name_list_set_hidden(list, id, 1), 0);
    EXPECT_EQ(name_list_is_hidden(list, id), 1);
    EXPECT_EQ(name_list_set_hidden(list, 0x7FFFF, 1), 4);
    // The item was added as "bracket.prt" but answers to BRACKET and bracket: the lookup by name
    // uses no extension and ignores case.
    EXPECT_EQ(name_list_mark_by_name(list, u"BRACKET", 1), 1);
    EXPECT_EQ(name_list_is_marked_by_name(list, u"bracket"), 1);
    EXPECT_EQ(name_list_mark_by_name(list, u"NONE", 1), 0);

    // -1 stands for a value not set yet. The tag getter gives the same -1 for an unknown id
    // further down, so a caller cannot tell the two apart by it.
    EXPECT_EQ(get_name_list_lang(list, id), -1);
    EXPECT_EQ(get_name_list_tag(list, id), -1);
    put_name_list_lang(list, id, 7);
    put_name_list_tag(list, id, 12);
    EXPECT_EQ(get_name_list_lang(list, id), 7);
    EXPECT_EQ(get_name_list_tag(list, id), 12);
    EXPECT_EQ(get_name_list_tag(list, 0x7FFFF), -1);
    EXPECT_EQ(name_list_item_has_ptr(list, id), 1);

    // The buffer starts with other text so that the next check proves the getter writes to it even
    // when it returns 0.
    char16_t path[260] = u"junk";
    EXPECT_EQ(name_list_get_package_path(list, id, path), 0);
    EXPECT_EQ(w(path), u"");
    name_list_set_in_package(list, id, 1, u"/pkg/a.zip");
    EXPECT_EQ(name_list_get_package_path(list, id, path), 1);
    EXPECT_EQ(w(path), u"/pkg/a.zip");
    // With the flag at 0 the path argument does not count: the getter returns 0 again, although a
    // path was given here and another was stored before.
    name_list_set_in_package(list, id, 0, u"/ignored");
    EXPECT_EQ(name_list_get_package_path(list, id, path), 0);
    EXPECT_EQ(name_list_check_handle(&m), 0);
    take();
}

TEST_F(NameListAcc, AppdataRecordsReplaceAndDelete)
{
    Model m{};
    const int id = part(u"plate.prt", &m);
    const int list = get_list_name_by_type(2);
    Vyr_User_Data *a = record("CLS~A", VYRAPPDATA_WSTRING);
    Vyr_User_Data *b = record("CLS~B", VYRAPPDATA_BYTES);
    // The last argument selects the action: 0 stores the record, 1 removes the stored record with
    // the same key.
    EXPECT_EQ(name_list_put_appdata(list, id, &a, 0), 1);
    EXPECT_EQ(name_list_put_appdata(list, id, &b, 0), 1);
    Vyr_User_Data *a2 = record("CLS~A", VYRAPPDATA_INT, 5);
    EXPECT_EQ(name_list_put_appdata(list, id, &a2, 0), 1); /* the old A's string is freed */
    // The comparison is of addresses, so the list keeps the very record it was given and the
    // caller must not free a2. Replacing by key also keeps the count at 2 instead of 3.
    EXPECT_EQ(name_list_find_appdata(list, id, "CLS~A"), a2);
    Vyr_User_Data **array = name_list_get_appdata_list(list, id);
    EXPECT_EQ(xar_count(&array), 2);

    Vyr_User_Data *key = record("CLS~Z", VYRAPPDATA_INT);
    // Removing a key that is not there still returns 1, so only the unchanged count shows that
    // nothing was taken out.
    EXPECT_EQ(name_list_put_appdata(list, id, &key, 1), 1);
    EXPECT_EQ(xar_count(&array), 2);
    std::strcpy(key->key, "CLS~B");
    // The probe is an INT record while the stored CLS~B holds BYTES, so the key alone decides the
    // match.
    EXPECT_EQ(name_list_put_appdata(list, id, &key, 1), 1);
    // The array is fetched again after the removal, so the checks do not depend on the pointer
    // taken before the list changed.
    array = name_list_get_appdata_list(list, id);
    EXPECT_EQ(xar_count(&array), 1);
    EXPECT_EQ(name_list_find_appdata(list, id, "CLS~B"), nullptr);
    // A record passed for removal only lends its key and stays with the caller, so it has to be
    // freed here; drop below is treated the same way.
    nl_free_userdata(key);

    // A record the item does not own stays alive after the removal.
    Vyr_User_Data borrowed{};
    std::strcpy(borrowed.key, "X~1");
    // This kind keeps the list from freeing the record on removal. Without it the list would free
    // a stack variable.
    borrowed.kind = NL_UD_NOT_OWNED;
    Vyr_User_Data *p = &borrowed;
    name_list_put_appdata(list, id, &p, 0);
    Vyr_User_Data *drop = record("X~1", VYRAPPDATA_INT);
    EXPECT_EQ(name_list_put_appdata(list, id, &drop, 1), 1);
    EXPECT_EQ(name_list_find_appdata(list, id, "X~1"), nullptr);
    EXPECT_STREQ(borrowed.key, "X~1");
    nl_free_userdata(drop);

    // Null has its own code, 99, apart from the 0 that even a record of unknown kind returns
    // below; for that one only the reported message tells of the problem.
    EXPECT_EQ(nl_free_userdata(nullptr), 99);
    Vyr_User_Data *odd = record("ODD", 9);
    EXPECT_EQ(nl_free_userdata(odd), 0);
    EXPECT_EQ(take(), info("nl_free_userdata", "Unknown data type"));
}

TEST_F(NameListAcc, AttachedValuesByKind)
{
    Model m{};
    const int id = part(u"attach.prt", &m);
    const int list = get_list_name_by_type(2);
    // Static, so that the number filled in by the registration, and the address given to it, stay
    // valid if the test runs again in the same process.
    static int kind = -1;
    attached_data_register_once(nullptr, nullptr, nullptr, &kind);
    int value = 3, other = 4;
    void *out = nullptr;
    EXPECT_EQ(get_name_list_attached(list, id, kind, &out), 0);
    EXPECT_EQ(put_name_list_attached(list, id, kind, &value), 1);
    // A second put under the same kind replaces the first: out ends up as the address of other,
    // with no trace of value.
    EXPECT_EQ(put_name_list_attached(list, id, kind, &other), 1);
    EXPECT_EQ(get_name_list_attached(list, id, kind, &out), 1);
    EXPECT_EQ(out, &other);
    // A null result pointer gives 0 even though a value is attached, so 0 does not prove that the
    // item has none.
    EXPECT_EQ(get_name_list_attached(list, id, kind, nullptr), 0);
}

TEST_F(NameListAcc, AliasChainsCyclesAndRemoval)
{
    // The links go in back to front on purpose: looking up A must follow A -> B -> C to the end,
    // whatever the order of adding.
    add_instance_alias(u"B", 2, u"C");
    add_instance_alias(u"A", 2, u"B");
    // The type is part of the key, so this A of type 1 leads to Z and stays apart from the chain
    // of type 2.
    add_instance_alias(u"A", 1, u"Z");
    char16_t out[NL_ALIAS_NAME_SIZE];
    EXPECT_EQ(find_instance_alias(u"A", 2, out), 1);
    EXPECT_EQ(w(out), u"C");
    EXPECT_EQ(find_instance_alias(u"A", 1, out), 1);
    EXPECT_EQ(w(out), u"Z");
    // Unlike the lookup of listed items, alias names are case-sensitive. When nothing is found,
    // the name asked for is copied to out, so out can be used either way.
    EXPECT_EQ(find_instance_alias(u"a", 2, out), 0);
    EXPECT_EQ(w(out), u"a");

    // Type 2 now holds B -> C, A -> B and C -> B. Each has B on one side, which is why removing B
    // below counts 3 and takes A's entry along.
    add_instance_alias(u"C", 2, u"B"); /* B -> C -> B */
    // Starting at A the walk goes B, C, B and would never end; the search has to notice this,
    // report it and return 0.
    EXPECT_EQ(find_instance_alias(u"A", 2, out), 0);
    EXPECT_EQ(take(), crash("find_instance_alias", "infinite loop"));

    // Every entry naming B goes, also the one moved into a freed place.
    EXPECT_EQ(remove_instance_alias(u"B", 2), 3);
    EXPECT_EQ(find_instance_alias(u"A", 2, out), 0);
    // The removal was limited to type 2, so A -> Z of type 1 is still found.
    EXPECT_EQ(find_instance_alias(u"A", 1, out), 1);
    EXPECT_EQ(remove_instance_alias(u"A", 1), 1);

    // Removing a part removes the part aliases naming it.
    Model m{};
    const int id = part(u"alias.prt", &m);
    add_instance_alias(u"ALIAS", 2, u"OTHER");
    // Same name under another type, as a control: removing the part must leave this one in place.
    add_instance_alias(u"ALIAS", 1, u"OTHER");
    remove_name_list(get_list_name_by_type(2), id);
    // The item is already gone, so the fixture's record of added items must not name it any more.
    added.clear();
    EXPECT_EQ(find_instance_alias(u"ALIAS", 2, out), 0);
    EXPECT_EQ(find_instance_alias(u"ALIAS", 1, out), 1);
    // Nothing else in this test removes the type 1 alias, and it would still be there for later
    // lookups.
    remove_instance_alias(u"ALIAS", 1);
    take();
}

TEST_F(NameListAcc, ChangeLogRecordsNotedChanges)
{
    // Logging goes on before the part is added, because the addition itself has to be the first of
    // the two changes counted below.
    EXPECT_EQ(name_list_log_changes(1), 1);
    Model m{};
    const int id = part(u"logged.prt", &m);
    const int list = get_list_name_by_type(2);
    put_name_list_ptr(list, id, &m);
    ASSERT_EQ(name_list_change_count(), 2);
    int l = -1, i = -1;
    // Entries are counted from 0: with two changes, 1 is the last one and 2 is already out of
    // range and returns 0.
    EXPECT_EQ(name_list_get_change(1, &l, &i), 1);
    EXPECT_EQ(l, list);
    EXPECT_EQ(i, id);
    EXPECT_EQ(name_list_get_change(2, &l, &i), 0);
    name_list_log_changes(0);
    put_name_list_ptr(list, id, &m);
    // Switching the log off also empties it: the two earlier entries are gone and the put just
    // made was not noted.
    EXPECT_EQ(name_list_change_count(), 0);
}

TEST_F(NameListAcc, RestoreBringsBackWhatChangedSinceTheSave)
{
    Model m{};
    const int id = part(u"saved.prt", &m);
    const int list = get_list_name_by_type(2);
    name_list_set_in_package(list, id, 1, u"/pkg/one.zip");
    Vyr_User_Data *r = record("K~1", VYRAPPDATA_WSTRING);
    name_list_put_appdata(list, id, &r, 0);
    // Save and restore take the model type, here 2, where the other accessors take the list
    // number.
    EXPECT_EQ(name_list_save_item(2, id), 1);

    // Everything the item owned is replaced or freed meanwhile.
    name_list_set_in_package(list, id, 1, u"/pkg/two.zip");
    Vyr_User_Data *r2 = record("K~1", VYRAPPDATA_INT, 9);
    // Replacing K~1 frees the old record and its string, so the save must hold its own copy for
    // the text to come back. From here on r must not be used.
    name_list_put_appdata(list, id, &r2, 0);
    put_name_list_tag(list, id, 44);
    EXPECT_EQ(name_list_restore_item(2, id, 1), 1);
    char16_t path[260];
    EXPECT_EQ(name_list_get_package_path(list, id, path), 1);
    EXPECT_EQ(w(path), u"/pkg/one.zip");
    Vyr_User_Data *back = name_list_find_appdata(list, id, "K~1");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->kind, VYRAPPDATA_WSTRING);
    EXPECT_EQ(w(back->value.w), u"text");
    // The tag had not been set when the item was saved, so restoring brings back -1 and not 44.
    EXPECT_EQ(get_name_list_tag(list, id), -1);
    EXPECT_EQ(w(get_name_list_name(list, id)), u"SAVED");

    // Without restore the save is only dropped.
    EXPECT_EQ(name_list_save_item(2, id), 1);
    put_name_list_tag(list, id, 5);
    // The third argument chooses between putting the saved state back (1) and dropping it (0).
    // Both return 1, so the tag, still 5, is the proof.
    EXPECT_EQ(name_list_restore_item(2, id, 0), 1);
    EXPECT_EQ(get_name_list_tag(list, id), 5);
    EXPECT_EQ(name_list_save_item(2, 0x7FFFF), 0);
    take();
}

TEST_F(NameListAcc, SwapsAndTemporaryNames)
{
    Model a{}, b{};
    const int ida = part(u"left.prt", &a);
    const int idb = part(u"right.prt", &b);
    const int list = get_list_name_by_type(2);
    // Swapping an item with itself or with an unknown id is refused with 0, and the name is then
    // checked to be untouched.
    EXPECT_EQ(name_list_swap_items(list, ida, ida), 0);
    EXPECT_EQ(name_list_swap_items(list, ida, 0x7FFFE), 0);
    EXPECT_EQ(w(get_name_list_name(list, ida)), u"LEFT");

    // The order matters: LEFT must first be freed by moving its item to a temporary name. The
    // second call then gives LEFT to the other item and RIGHT to the one that was waiting.
    EXPECT_EQ(name_list_rename_to_temp(u"left", 2), 1);
    EXPECT_EQ(name_list_rename_from_temp(u"right", 2, u"left"), 1);
    EXPECT_EQ(get_model_ptr_by_wname(2, u"LEFT"), &b);
    EXPECT_EQ(get_model_ptr_by_name(2, "right"), &a);
    EXPECT_EQ(name_list_rename_to_temp(u"absent", 2), 0);

    // After the renames ida holds RIGHT and idb holds LEFT. Swapping the contents of the two
    // places makes ida read LEFT again, this time with b's entry.
    EXPECT_EQ(name_list_swap_items(list, ida, idb), 1);
    EXPECT_EQ(w(get_name_list_name(list, ida)), u"LEFT");
    // Undoes the swap, so that each id again stands for the model it was handed out for before the
    // fixture cleans up.
    name_list_swap_items(list, ida, idb);
    take();
}

TEST_F(NameListAcc, ModelHandleHelpers)
{
    Model m{};
    part(u"origin.prt", &m);
    char16_t out[260];
    EXPECT_EQ(get_model_origin_wname(nullptr, out), NL_ORIGIN_BAD_ARG);
    // No list exists for 999, so the lookup stops before any item is searched.
    Model nolist{0, 999};
    EXPECT_EQ(get_model_origin_wname(&nolist, out), NL_ORIGIN_NO_LIST);
    EXPECT_EQ(get_model_origin_wname(&m, out), NL_ORIGIN_NEW);
    pfa_file *file = pfa_from_wname(u"/tmp/origin.prt");
    // The new flag decides before the file is looked at: any origin comparison would be pointless
    // for a model created in the session. A null file is still refused first, as the next check
    // shows.
    EXPECT_EQ(check_model_origin(&m, file), NL_ORIGIN_NEW);
    EXPECT_EQ(check_model_origin(&m, nullptr), NL_ORIGIN_BAD_ARG);

    const int list = get_list_name_by_type(2);
    // With the flag cleared and no origin stored, the answer changes from NEW to NONE; only after
    // an origin is put does it become OK.
    name_list_clear_new_flag(list, m.id);
    EXPECT_EQ(get_model_origin_wname(&m, out), NL_ORIGIN_NONE);
    put_name_list_origin(list, m.id, file, 0, 0);
    EXPECT_EQ(get_model_origin_wname(&m, out), NL_ORIGIN_OK);
    EXPECT_EQ(w(out), u"/tmp/origin.prt");
    pfa_file *other = pfa_from_wname(u"/tmp/other.prt");
    // The file's identity is compared before the disk is consulted: neither file needs to exist,
    // yet the other path gives OTHER_FILE and the matching one NO_VERSION.
    EXPECT_EQ(check_model_origin(&m, other), NL_ORIGIN_OTHER_FILE);
    EXPECT_EQ(check_model_origin(&m, file), NL_ORIGIN_NO_VERSION); /* no such file on disk */
    pfa_dispose(&file);
    pfa_dispose(&other);

    EXPECT_EQ(get_p_model(u"origin", 2), &m);
    // An unknown type is not a silent miss: it returns null and also reports the message checked
    // below.
    EXPECT_EQ(get_p_model(u"origin", 3), nullptr);
    EXPECT_EQ(take(), info("get_p_model", "Unknown model type.\n"));
}

TEST_F(NameListAcc, GenericIsAddedToAnInstanceFileName)
{
    Model m{};
    const int id = part(u"inst1.prt", &m);
    put_name_list_generic(get_list_name_by_type(2), id, u"gen");
    // The name is extended in place, here from 9 to 14 characters, so the buffer needs room for
    // the generic and its two brackets. The generic given as "gen" appears in upper case while the
    // rest keeps its spelling.
    char16_t name[260] = u"inst1.prt";
    EXPECT_EQ(add_generic_to_inst_nameext(name), 1);
    EXPECT_EQ(w(name), u"inst1<GEN>.prt");
    char16_t dir[260] = u"/d/inst1.prt";
    // A name with a directory in front is left alone and gives 0, even though inst1 itself is
    // listed.
    EXPECT_EQ(add_generic_to_inst_nameext(dir), 0);
    char16_t other[260] = u"nobody.prt";
    EXPECT_EQ(add_generic_to_inst_nameext(other), 0);
    take();
}

TEST_F(NameListAcc, DumpListsEveryItem)
{
    Model a{}, b{};
    const int ida = part(u"dumpa.prt", &a);
    const int idb = part(u"dumpb.prt", &b);
    const int list = get_list_name_by_type(2);
    put_name_list_generic(list, idb, u"dumpa");
    pfa_file *origin = pfa_from_wname(u"/models/dumpa.prt");
    put_name_list_origin(list, ida, origin, 0, 0);
    // The handle is given up before the dump, which still has to print the path: the item does not
    // depend on the caller's pfa_file.
    pfa_dispose(&origin);
    // Discards what was reported up to here, so that out holds the dump alone.
    take();
    const int count = name_list_dump(list);
    const std::string out = take();
    char expected[512];
    // The dump prints the index part of the id, hence NL_INDEX_MASK. The two items differ on
    // purpose: one has an origin but no generic, the other a generic but no origin, so both
    // fallback texts appear.
    std::snprintf(expected, sizeof expected,
                  "Type: %d\tId: %d\tPtr:0x%lx\nObjName: DUMPA\tGen Name: **EMPTY**\nOrigin: /models/dumpa.prt\n"
                  "Type: %d\tId: %d\tPtr:0x%lx\nObjName: DUMPB\tGen Name: DUMPA\nOrigin: Created in session.\n",
                  list, ida & NL_INDEX_MASK, (unsigned long)(uintptr_t)&a, list, idb & NL_INDEX_MASK,
                  (unsigned long)(uintptr_t)&b);
    // The text is searched for and the count only has a lower bound, so other items in the list do
    // no harm; the two blocks must follow each other, though.
    EXPECT_NE(out.find(expected), std::string::npos) << out;
    EXPECT_GE(count, 2);
}

TEST_F(NameListAcc, ManufacturingAssemblyNamesOfASaveUnderACopy)
{
    Model m{};
    add(u"asm1.asm", 1, &m, nullptr);
    DbmsOp_Info copy, save, plain;
    dbmsop_info_init(&copy, DBMSOP_COPY, 37, u"mfg", nullptr);
    // The last argument links the save to the copy around it. That link is what the function
    // needs: the same save without it, and the copy by itself, both give 0.
    dbmsop_info_init(&save, DBMSOP_SAVE, 1, u"asm1", &copy);
    dbmsop_info_init(&plain, DBMSOP_SAVE, 1, u"asm1", nullptr);
    char16_t name[260], dbms[260];
    EXPECT_EQ(dbmsop_get_mfg_asm_names(&save, name, dbms), 1);
    EXPECT_EQ(w(name), u"ASM1.ASM");
    EXPECT_EQ(w(dbms), u"ASM1.ASM");
    EXPECT_EQ(dbmsop_get_mfg_asm_names(&plain, name, dbms), 0);
    EXPECT_EQ(dbmsop_get_mfg_asm_names(&copy, name, dbms), 0);
    EXPECT_EQ(dbmsop_get_mfg_asm_names(nullptr, name, dbms), 0);
    // The save is cleared before the copy it points to.
    for (DbmsOp_Info *d : {&plain, &save, &copy})
        dbmsop_info_clear(d);
    take();
}

// Needs no session: the result depends on the ACCESSTYPE variable alone, which is set or unset
// anew for each row.
TEST(NameListAccessType, FromTheEnvironment)
{
    struct {
        const char *value;
        int code;
        const char *text;
    } cases[] = {{nullptr, 0, ""},
                 {"", 1, ""},
                 {"warning", 2, "This model is locked."},
                 {"readonly", 3, "This model is Read Only and can not be modified."}};
    for (const auto &c : cases) {
        if (c.value)
            setenv("ACCESSTYPE", c.value, 1);
        else
            unsetenv("ACCESSTYPE");
        char out[80] = "junk";
        EXPECT_EQ(name_list_access_type(out), c.code);
        EXPECT_STREQ(out, c.text);
    }
    // The environment belongs to the whole process, so the last row's "readonly" would otherwise
    // reach tests that run later.
    unsetenv("ACCESSTYPE");
}

} // namespace
