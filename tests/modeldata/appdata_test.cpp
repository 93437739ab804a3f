/*
** Application data and the Registry Service: classes and slot ids, value
** limits and types, values of instances kept with their generic, user-data
** sections written through the codec and read back by the registry, and
** the dump of the table.
*/
#include "modeldata/appdata.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "modeldata/namelist.h"
#include "modeldata/udsection.h"
#include "modelfile/vizoutput.h"
#include "modelfile/viztag.h"
#include "tests/modeldata/pmeta_testutil.h"
#include "tests/modelfile/viztagfile_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

using mdtest::Model;

// Drives the application-data calls on model handles and checks three places against each other:
// the registry of classes and slots, the value records of the session's name list, and the
// user-data sections of part files. A case adds its model as an item first, then registers a
// class, creates slots and sets or reads values, stored under the key class~slot. File cases write
// sections with write_ud_file and make that file the item's origin, so that registering, reading
// or loading draws on it. take() hands over the messages gathered so far and starts afresh, so a
// case calls it before comparing exact text.
class AppData : public mdtest::Session {
protected:
    void SetUp() override
    {
        mdtest::Session::SetUp();
        rs_init();
    }
    // The cases' Model objects are locals of the test bodies and are gone by the time this runs,
    // so the registry is emptied before the session itself is taken down.
    void TearDown() override
    {
        rs_init(); /* entries hold the cases' model handles */
        mdtest::Session::TearDown();
    }
    // Returns the item id, which the name-list calls take together with list(). The type 2 here
    // and in list() must agree, or the records would be looked up in another list than the one the
    // item went into.
    int part(const char16_t *path, Model *model) { return add(path, 2, model, nullptr); }
    int list() const { return get_list_name_by_type(2); }
    /* The slot ids of a class in order. */
    std::vector<int> ids(Model *m, const char *cls)
    {
        int count = 0;
        int32_t *array = nullptr;
        EXPECT_EQ(vyrappdata_get_slots(m, cls, 1, &count, &array, nullptr), 0);
        std::vector<int> out(array, array + count);
        if (array)
            xar_free(&array);
        return out;
    }
};

TEST_F(AppData, SlotIdsFillTheFirstGap)
{
    Model m{};
    part(u"slots.prt", &m);
    ASSERT_EQ(vyrappdata_register_class(&m, "CLS"), 0);
    EXPECT_EQ(vyrappdata_create_data(&m, "CLS", "A"), 1);
    EXPECT_EQ(vyrappdata_create_data(&m, "CLS", nullptr), 2);
    EXPECT_EQ(vyrappdata_create_data(&m, "CLS", "C"), 3);
    // Deleting id 2 leaves 1 and 3. The next create must return 2 rather than 4, and the new slot
    // must stand between its neighbours, because the slots of a class are kept in id order.
    EXPECT_EQ(vyrappdata_delete_data(&m, "CLS", VAD_BY_ID, 2, nullptr), 0);
    EXPECT_EQ(ids(&m, "CLS"), (std::vector<int>{1, 3}));
    EXPECT_EQ(vyrappdata_create_data(&m, "CLS", "B"), 2);
    EXPECT_EQ(ids(&m, "CLS"), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(vyrappdata_create_data(&m, "CLS", "A"), VAD_EXISTS);

    int count = 0;
    rs_slot **slots = nullptr;
    ASSERT_EQ(vyrappdata_get_slots(&m, "CLS", 2, &count, nullptr, &slots), 0);
    ASSERT_EQ(count, 3);
    EXPECT_STREQ(slots[0]->name, "A");
    EXPECT_STREQ(slots[1]->name, "B");
    EXPECT_EQ(slots[2]->slot_id, 3);
    // Releases the array of pointers alone. The slots still belong to the registry, which is
    // searched for them again further down.
    xar_free(&slots);
    // Mode 1 needs the id array, so a null one is refused. The unknown class on the next line
    // gives the same code, which shows that the outputs are checked before the class is looked up.
    EXPECT_EQ(vyrappdata_get_slots(&m, "CLS", 1, &count, nullptr, nullptr), VAD_BAD_OUTPUT);
    EXPECT_EQ(vyrappdata_get_slots(&m, "NONE", 1, &count, nullptr, nullptr), VAD_BAD_OUTPUT);

    // A slot created without a name is named by its id.
    EXPECT_EQ(vyrappdata_create_data(&m, "CLS", ""), 4);
    int index = -1;
    EXPECT_EQ(rs_is_model_registered(&m, &index), 1);
    int ci = -1;
    // The two lookups report success differently: rs_find_class returns 1 when the class is found,
    // rs_find_slot_by_name returns 0. The index is zero-based, so the slot with id 4 is found at
    // index 3.
    ASSERT_EQ(rs_find_class(rs_model_at(index), "CLS", &ci), 1);
    int si = -1;
    EXPECT_EQ(rs_find_slot_by_name(rs_model_at(index)->classes[ci], "4", &si), 0);
    EXPECT_EQ(si, 3);
}

TEST_F(AppData, NamesAndLimitsAreRefused)
{
    Model m{};
    part(u"limits.prt", &m);
    // The limit for a class name lies between these two: 29 characters are accepted, 30 are
    // refused.
    const std::string c29(29, 'C'), c30(30, 'C');
    EXPECT_EQ(vyrappdata_register_class(&m, c30.c_str()), VAD_NAME_TOO_LONG);
    EXPECT_EQ(vyrappdata_register_class(&m, c29.c_str()), 0);
    EXPECT_EQ(vyrappdata_register_class(&m, c29.c_str()), VAD_EXISTS);
    EXPECT_EQ(vyrappdata_register_class(nullptr, "X"), VAD_ERROR);
    Model stranger{m.id, m.type}; /* same id and type, not the item's model */
    EXPECT_EQ(vyrappdata_register_class(&stranger, "X"), VAD_NOT_IN_LIST);

    // With a class of 16 characters, a slot name of 14 passes and one of 15 fails. Joined by the
    // tilde, that makes keys of 16 + 1 + 14 = 31 and 16 + 1 + 15 = 32 characters.
    const std::string c16(16, 'K'), s15(15, 'S'), s14(14, 'S');
    ASSERT_EQ(vyrappdata_register_class(&m, c16.c_str()), 0);
    EXPECT_EQ(vyrappdata_create_data(&m, c16.c_str(), s15.c_str()), VAD_NAME_TOO_LONG);
    EXPECT_EQ(vyrappdata_create_data(&m, c16.c_str(), s14.c_str()), 1);
    EXPECT_EQ(vyrappdata_create_data(&m, c16.c_str(), "9LIVES"), VAD_DIGIT_FIRST);
    EXPECT_EQ(vyrappdata_create_data(&m, "MISSING", "A"), VAD_ERROR);
    EXPECT_EQ(vyrappdata_unregister_class(&m, "MISSING"), VAD_ERROR);
    // Unregistering takes the class away, so the create after it fails as it does for a class that
    // was never there, and the 29-character class is the one left to list below.
    EXPECT_EQ(vyrappdata_unregister_class(&m, c16.c_str()), 0);
    EXPECT_EQ(vyrappdata_create_data(&m, c16.c_str(), "A"), VAD_ERROR);

    int classes = 0;
    char **names = nullptr;
    ASSERT_EQ(vyrappdata_get_classes(&m, &classes, &names), 0);
    ASSERT_EQ(classes, 1);
    EXPECT_EQ(std::string(names[0]), c29);
    // Each name is a block of its own and goes before the array, since releasing the array first
    // would lose the pointer to it.
    rlsmem(names[0]);
    xar_free(&names);
    EXPECT_EQ(vyrappdata_get_classes(&m, nullptr, &names), VAD_BAD_OUTPUT);
}

TEST_F(AppData, ClassHoldsAtMostTheSlotLimit)
{
    Model m{};
    part(u"full.prt", &m);
    ASSERT_EQ(vyrappdata_register_class(&m, "BIG"), 0);
    // Ids count up from 1 without gaps, so the returned id equals the loop counter until the limit
    // is reached. The create after the loop finds the class full.
    for (int i = 1; i <= VAD_SLOT_LIMIT; i++)
        ASSERT_EQ(vyrappdata_create_data(&m, "BIG", nullptr), i);
    EXPECT_EQ(vyrappdata_create_data(&m, "BIG", nullptr), VAD_TOO_MANY);
}

TEST_F(AppData, ValuesByTypeAndTheirLimits)
{
    Model m{};
    part(u"values.prt", &m);
    ASSERT_EQ(vyrappdata_register_class(&m, "V"), 0);
    // Created in this order, the slots get ids 1 to 4. That is why the double below can be set by
    // id 2 and is read back by the name D.
    for (const char *s : {"I", "D", "W", "B"})
        ASSERT_GT(vyrappdata_create_data(&m, "V", s), 0);

    const int32_t i = -42;
    const double d = 2.75;
    // A wide string is limited with its terminator: 511 characters and the zero make 512 units of
    // 2 bytes, the 1024 checked below, and one character more is refused. The byte string is built
    // with an explicit length because its first byte is zero.
    const std::u16string w511(511, u'\u00e9'), w512(512, u'x');
    const std::string bytes = std::string("\0\x01\xff", 3);
    EXPECT_EQ(vyrappdata_set_data(&m, "V", VAD_BY_NAME, 0, "I", VYRAPPDATA_INT, 0, &i), 0);
    EXPECT_EQ(vyrappdata_set_data(&m, "V", VAD_BY_ID, 2, nullptr, VYRAPPDATA_DOUBLE, 0, &d), 0);
    EXPECT_EQ(vyrappdata_set_data(&m, "V", VAD_BY_NAME, 0, "W", VYRAPPDATA_WSTRING, 0, w512.c_str()), VAD_TOO_LARGE);
    EXPECT_EQ(vyrappdata_set_data(&m, "V", VAD_BY_NAME, 0, "W", VYRAPPDATA_WSTRING, 0, w511.c_str()), 0);
    // The buffer really holds 3 bytes, so the stated size has to be refused before anything is
    // copied from it.
    EXPECT_EQ(vyrappdata_set_data(&m, "V", VAD_BY_NAME, 0, "B", VYRAPPDATA_BYTES, VAD_BYTES_MAX + 1, bytes.data()),
              VAD_TOO_LARGE);
    EXPECT_EQ(vyrappdata_set_data(&m, "V", VAD_BY_NAME, 0, "B", VYRAPPDATA_BYTES, 3, bytes.data()), 0);
    EXPECT_EQ(vyrappdata_set_data(&m, "V", VAD_BY_NAME, 0, "B", 7, 3, bytes.data()), VAD_BAD_OUTPUT);
    EXPECT_EQ(vyrappdata_set_data(&m, "V", 4099, 0, "B", VYRAPPDATA_INT, 0, &i), VAD_BAD_KEY_KIND);
    // For a slot that does not exist, vyrappdata_set_data returns VAD_NO_SLOT but
    // vyrappdata_write_data returns VAD_ERROR. A caller has to test for the code of the call it
    // uses.
    EXPECT_EQ(vyrappdata_set_data(&m, "V", VAD_BY_ID, 99, nullptr, VYRAPPDATA_INT, 0, &i), VAD_NO_SLOT);
    EXPECT_EQ(vyrappdata_write_data(&m, "V", VAD_BY_ID, 99, nullptr, VYRAPPDATA_INT, 0, &i), VAD_ERROR);

    Vyr_User_Data *w = name_list_find_appdata(list(), m.id, "V~W");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->size, 1024);

    int type = 0, size = 0;
    void *value = nullptr;
    // The caller owns the returned value and releases it with rlsmem after each successful read;
    // the record in the name list stays.
    ASSERT_EQ(vyrappdata_read_data(&m, "V", VAD_BY_NAME, 0, "I", &type, &size, &value), 0);
    EXPECT_EQ(type, VYRAPPDATA_INT);
    EXPECT_EQ(size, 4);
    EXPECT_EQ(*static_cast<int32_t *>(value), -42);
    rlsmem(value);
    ASSERT_EQ(vyrappdata_read_data(&m, "V", VAD_BY_NAME, 0, "D", &type, &size, &value), 0);
    EXPECT_EQ(*static_cast<double *>(value), 2.75);
    rlsmem(value);
    ASSERT_EQ(vyrappdata_read_data(&m, "V", VAD_BY_NAME, 0, "W", &type, &size, &value), 0);
    EXPECT_EQ(std::u16string(static_cast<char16_t *>(value)), w511);
    rlsmem(value);
    ASSERT_EQ(vyrappdata_read_data(&m, "V", VAD_BY_NAME, 0, "B", &type, &size, &value), 0);
    EXPECT_EQ(std::string(static_cast<char *>(value), size_t(size)), bytes);
    rlsmem(value);
    EXPECT_EQ(vyrappdata_read_data(&m, "V", VAD_BY_NAME, 0, "B", &type, nullptr, &value), VAD_BAD_OUTPUT);
    EXPECT_EQ(vyrappdata_read_data(&m, "V", VAD_BY_NAME, 0, "B", nullptr, &size, &value), VAD_BAD_OUTPUT);

    // An empty byte block keeps no storage.
    EXPECT_EQ(vyrappdata_set_data(&m, "V", VAD_BY_NAME, 0, "B", VYRAPPDATA_BYTES, 0, nullptr), 0);
    Vyr_User_Data *b = name_list_find_appdata(list(), m.id, "V~B");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->size, 0);
    EXPECT_EQ(b->value.bytes.data, nullptr);

    // A slot never written and without a file: nothing stored.
    ASSERT_GT(vyrappdata_create_data(&m, "V", "E"), 0);
    // The failed read also sets the output pointer to null, so a caller that releases it cannot
    // hit a block left from an earlier read.
    EXPECT_EQ(vyrappdata_read_data(&m, "V", VAD_BY_NAME, 0, "E", &type, &size, &value), VAD_NOT_STORED);
    EXPECT_EQ(value, nullptr);

    // Deleting drops the record and the slot.
    EXPECT_EQ(vyrappdata_delete_data(&m, "V", VAD_BY_NAME, 0, "I"), 0);
    EXPECT_EQ(name_list_find_appdata(list(), m.id, "V~I"), nullptr);
    EXPECT_EQ(vyrappdata_delete_data(&m, "V", VAD_BY_NAME, 0, "I"), VAD_NO_SLOT);
    take();
}

// Both models register the class and the slot for themselves, but the value has one record, under
// the generic's id. Setting it through the instance therefore shows up when either model is read.
// The generic is named without its extension.
TEST_F(AppData, InstanceValuesLiveWithTheGeneric)
{
    Model gen{}, inst{};
    part(u"gen.prt", &gen);
    const int iid = part(u"inst.prt", &inst);
    put_name_list_generic(list(), iid, u"gen");
    for (Model *m : {&gen, &inst}) {
        ASSERT_EQ(vyrappdata_register_class(m, "C"), 0);
        ASSERT_EQ(vyrappdata_create_data(m, "C", "S"), 1);
    }
    const int32_t v = 77;
    ASSERT_EQ(vyrappdata_set_data(&inst, "C", VAD_BY_NAME, 0, "S", VYRAPPDATA_INT, 0, &v), 0);
    EXPECT_EQ(name_list_find_appdata(list(), iid, "C~S"), nullptr);
    EXPECT_NE(name_list_find_appdata(list(), gen.id, "C~S"), nullptr);
    for (Model *m : {&gen, &inst}) {
        int type = 0, size = 0;
        void *value = nullptr;
        ASSERT_EQ(vyrappdata_read_data(m, "C", VAD_BY_NAME, 0, "S", &type, &size, &value), 0);
        EXPECT_EQ(*static_cast<int32_t *>(value), 77);
        rlsmem(value);
    }
    take();
}

TEST_F(AppData, DuplicateCopiesEveryValue)
{
    std::vector<Vyr_User_Data *> records;
    // Builds a record on the heap, with slot ids counting from 1, because name_list_free_appdata
    // later releases the records and what they hold. Strings and byte blocks put into them must be
    // allocated too, never literals.
    auto make = [&](const char *key, int type) {
        auto *r = static_cast<Vyr_User_Data *>(getmem(sizeof(Vyr_User_Data)));
        std::strcpy(r->key, key);
        r->kind = type;
        r->slot_id = int32_t(records.size()) + 1;
        records.push_back(r);
        return r;
    };
    make("A~I", VYRAPPDATA_INT)->value.i = 5;
    make("A~W", VYRAPPDATA_WSTRING)->value.w = vyr_wstrdup(u"wide");
    Vyr_User_Data *b = make("A~B", VYRAPPDATA_BYTES);
    b->value.bytes.count = 2;
    b->value.bytes.data = static_cast<unsigned char *>(getmem(2));
    // Type 8 is not a known value type. The copy reports it with its index 3 but still succeeds
    // and keeps the record's key, so the result has four entries.
    make("A~X", 8);
    Vyr_User_Data **source = nullptr;
    // The array stores the record pointers themselves, not copies, so releasing it with
    // name_list_free_appdata ends the records as well.
    for (Vyr_User_Data *r : records)
        xar_alloc_or_append(&source, 1, sizeof r, 3, &r);
    Vyr_User_Data **copy = nullptr;
    ASSERT_EQ(vyrappdata_duplicate_appdata(source, &copy), 0);
    EXPECT_NE(take().find("vyrappdata_duplicate_appdata:  bad user data type 8 at index 3"), std::string::npos);
    ASSERT_EQ(xar_count(&copy), 4);
    EXPECT_EQ(copy[0]->value.i, 5);
    // The text must be a block of its own: both lists are released below, and a shared pointer
    // would be released twice.
    EXPECT_NE(copy[1]->value.w, records[1]->value.w);
    EXPECT_EQ(std::u16string(copy[1]->value.w), u"wide");
    EXPECT_EQ(copy[2]->value.bytes.count, 2);
    EXPECT_STREQ(copy[3]->key, "A~X");
    name_list_free_appdata(&source);
    name_list_free_appdata(&copy);
    take();
    // A null source counts as an empty list and gives a null copy with success, while a missing
    // output is an error, 100.
    EXPECT_EQ(vyrappdata_duplicate_appdata(nullptr, &copy), 0);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(vyrappdata_duplicate_appdata(source, nullptr), 100);
    take();
}

/* A part file of version 1474 with user-data sections, written through the
** codec in the given tag flags. */
void write_ud_file(const std::string &path, int tag_flags)
{
    // The ASSERT macros return from the function without a value, so this helper has to be void. A
    // failure is still recorded for the calling case.
    VIZ_FILE *f = tagfile_open_output(path);
    ASSERT_NE(f, nullptr);
    Vyr_User_Data rec[5] = {};
    std::strcpy(rec[0].key, "CLS~A");
    // Ids 4 and 2 are out of order on purpose of the cases: the registry must list them as 2 and
    // 4, and id 1 stays free for a slot created later.
    rec[0].slot_id = 4;
    rec[0].kind = VYRAPPDATA_INT;
    rec[0].size = 4;
    rec[0].value.i = 1234;
    std::strcpy(rec[1].key, "CLS~B");
    rec[1].slot_id = 2;
    rec[1].kind = VYRAPPDATA_WSTRING;
    // Counted in bytes with the terminator: 5 characters and the zero make 6 units of 2 bytes.
    rec[1].size = 12;
    char16_t text[] = u"h\u00e9llo";
    rec[1].value.w = text;
    std::strcpy(rec[2].key, "OTHER~D");
    rec[2].slot_id = 1;
    rec[2].kind = VYRAPPDATA_DOUBLE;
    rec[2].size = 8;
    rec[2].value.d = -0.125;
    std::strcpy(rec[3].key, "OTHER~S");
    rec[3].slot_id = 3;
    rec[3].kind = VYRAPPDATA_BYTES;
    // Zero, 0xfe and 10, a line feed, are values that would not survive handling as plain text, so
    // the round trip shows that bytes are kept exactly.
    unsigned char bytes[] = {0, 1, 2, 0xfe, 10};
    rec[3].size = 5;
    rec[3].value.bytes = {5, bytes};
    // This key has no tilde and so no slot part. The registry reports it and makes no class from
    // it, although the section itself can be listed and loaded.
    std::strcpy(rec[4].key, "NOSLOT");
    rec[4].slot_id = 9;
    rec[4].kind = VYRAPPDATA_INT;
    // Section names carry the prefix UD~ in the file. viz_list_ud_names returns them without it,
    // and viz_read_ud_section takes them without it.
    const char16_t *names[] = {u"UD~CLS~A", u"UD~CLS~B", u"UD~OTHER~D", u"UD~OTHER~S", u"UD~NOSLOT"};
    for (int i = 0; i < 5; i++) {
        ASSERT_EQ(viz_insert_tagstruct(f, names[i], viz_user_data_dd_entry(), &rec[i], tag_flags), 0) << i;
    }
    ASSERT_EQ(viz_close_output(f), 0);
}

TEST_F(AppData, SectionsRoundTripExactlyInEveryForm)
{
    // The same records are written without the binary flag, as uncompressed binary and as
    // compressed binary, each in a fresh directory, and must read back alike.
    for (int flags : {0, VIZ_TAG_BINARY | VIZ_TAG_NO_COMPRESS, VIZ_TAG_BINARY | VIZ_TAG_COMPRESS}) {
        SCOPED_TRACE(flags);
        VyrTestDir dir;
        const std::string path = dir / "ud.prt";
        write_ud_file(path, flags);
        VIZ_FILE *f = tagfile_open_input(path);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(viz_has_ud_sections(f), 1);
        int count = 0;
        // The names are fixed-size rows in one block, so a single xar_free releases them all,
        // unlike the class names, which are separate blocks.
        char16_t(*names)[VIZ_TOC_NAME_SIZE] = nullptr;
        ASSERT_EQ(viz_list_ud_names(f, &count, &names, 0), 0);
        ASSERT_EQ(count, 5);
        EXPECT_EQ(std::u16string(names[0]), u"CLS~A");
        EXPECT_EQ(std::u16string(names[4]), u"NOSLOT");
        xar_free(&names);

        Vyr_User_Data *r = nullptr;
        ASSERT_EQ(viz_read_ud_section(f, "CLS~B", &r), 0);
        EXPECT_STREQ(r->key, "CLS~B");
        EXPECT_EQ(r->slot_id, 2);
        EXPECT_EQ(std::u16string(r->value.w), u"h\u00e9llo");
        nl_free_userdata(r);
        ASSERT_EQ(viz_read_ud_section(f, "OTHER~S", &r), 0);
        ASSERT_EQ(r->value.bytes.count, 5);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(r->value.bytes.data), 5), std::string("\0\1\2\xfe\n", 5));
        nl_free_userdata(r);
        ASSERT_EQ(viz_read_ud_section(f, "OTHER~D", &r), 0);
        EXPECT_EQ(r->value.d, -0.125);
        nl_free_userdata(r);
        // A missing section gives an error and a null record. The variable still pointed at the
        // record just released, so the reader has to clear it.
        EXPECT_NE(viz_read_ud_section(f, "NONE~X", &r), 0);
        EXPECT_EQ(r, nullptr);
        EXPECT_EQ(viz_read_ud_section(f, std::string(33, 'L').c_str(), &r), 92);
        EXPECT_EQ(viz_read_ud_section(nullptr, "CLS~A", &r), 100);
        viz_dispose(&f, 1);
    }
    take();
}

TEST_F(AppData, RegistryReadsClassesAndValuesFromTheOriginFile)
{
    VyrTestDir dir;
    const std::string path = dir / "ud.prt";
    write_ud_file(path, VIZ_TAG_BINARY | VIZ_TAG_NO_COMPRESS);
    Model m{};
    const int id = part(u"ud.prt", &m);
    pfa_file *origin = pfa_from_wname(tagfile_wide(path).c_str());
    put_name_list_origin(list(), id, origin, 0, 0);
    pfa_dispose(&origin);
    take();

    int index = -1;
    // Registering reads the section names of the origin file. Of the five sections, four yield the
    // classes CLS and OTHER, and the one without a slot name gives the message expected next, with
    // the call still returning 0.
    ASSERT_EQ(rs_register_model(&m, &index, nullptr), 0);
    EXPECT_EQ(take(), info("rs_read_all_ud_metadata", "Slot-Name Missing!"));
    rs_model *entry = rs_model_at(index);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->has_user_data, 1);
    ASSERT_EQ(entry->class_count, 2);
    EXPECT_STREQ(entry->classes[0]->name, "CLS");
    EXPECT_EQ(entry->classes[0]->slots_read, 1);
    EXPECT_EQ(ids(&m, "CLS"), (std::vector<int>{2, 4}));
    EXPECT_EQ(rs_has_slot_key(&m, "OTHER~S"), 1);
    EXPECT_EQ(rs_has_slot_key(&m, "OTHER~Q"), 0);
    EXPECT_EQ(rs_has_slot_key(&m, "OTHER"), 0);
    // A model already in the table gives 1, not 0, so a caller must not treat every nonzero result
    // as a failure.
    EXPECT_EQ(rs_register_model(&m, &index, nullptr), 1);

    // A value not in the session comes from the file and stays.
    int type = 0, size = 0;
    void *value = nullptr;
    ASSERT_EQ(vyrappdata_read_data(&m, "CLS", VAD_BY_ID, 4, nullptr, &type, &size, &value), 0);
    EXPECT_EQ(type, VYRAPPDATA_INT);
    EXPECT_EQ(*static_cast<int32_t *>(value), 1234);
    rlsmem(value);
    EXPECT_NE(name_list_find_appdata(list(), id, "CLS~A"), nullptr);

    // A new slot takes the first free id after the file's slots.
    EXPECT_EQ(vyrappdata_create_data(&m, "CLS", "NEW"), 1);
    EXPECT_EQ(ids(&m, "CLS"), (std::vector<int>{1, 2, 4}));

    EXPECT_EQ(vyrappdata_load_appdata(&m), 0);
    Vyr_User_Data **records = name_list_get_appdata_list(list(), id);
    /* A, then B with the class's slots when the slot was created; all read
    ** since, so nothing more is loaded. */
    EXPECT_EQ(xar_count(&records), 2);

    // Straight from the file, the value passes to the caller.
    ASSERT_EQ(vyrappdata_read_file_data(tagfile_wide(path).c_str(), "OTHER", "D", &type, &size, &value), 0);
    EXPECT_EQ(type, VYRAPPDATA_DOUBLE);
    EXPECT_EQ(*static_cast<double *>(value), -0.125);
    rlsmem(value);
    ASSERT_EQ(vyrappdata_read_file_data(tagfile_wide(path).c_str(), "CLS", "B", &type, &size, &value), 0);
    EXPECT_EQ(std::u16string(static_cast<char16_t *>(value)), u"h\u00e9llo");
    rlsmem(value);
    EXPECT_EQ(vyrappdata_read_file_data(tagfile_wide(path).c_str(), "CLS", "Q", &type, &size, &value), VAD_NOT_STORED);
    EXPECT_EQ(vyrappdata_read_file_data(nullptr, "CLS", "Q", &type, &size, &value), VAD_ERROR);

    // Closing removes both the registry entry and the item's records. The second close finds no
    // entry and fails.
    EXPECT_EQ(vyrappdata_close(&m), 0);
    EXPECT_EQ(rs_is_model_registered(&m, &index), 0);
    EXPECT_EQ(name_list_get_appdata_list(list(), id), nullptr);
    EXPECT_EQ(vyrappdata_close(&m), VAD_ERROR);
    take();
}

TEST_F(AppData, DamagedSectionEndsTheRegistryRead)
{
    VyrTestDir dir;
    const std::string path = dir / "bad.prt";
    write_ud_file(path, VIZ_TAG_BINARY | VIZ_TAG_NO_COMPRESS);
    // The first section claims more bytes than the file holds.
    ASSERT_TRUE(tagfile_patch_entry(path, "UD~CLS~A", 2, "7fffff"));
    Model m{};
    const int id = part(u"bad.prt", &m);
    pfa_file *origin = pfa_from_wname(tagfile_wide(path).c_str());
    put_name_list_origin(list(), id, origin, 0, 0);
    pfa_dispose(&origin);
    take();
    int index = -1;
    // The failed read does not undo the registration: the model stays in the table, as the check
    // below shows.
    EXPECT_NE(rs_register_model(&m, &index, nullptr), 0);
    EXPECT_NE(take().find("rs_read_all_ud_metadata:  Slot-ID Missing!"), std::string::npos);
    EXPECT_EQ(rs_is_model_registered(&m, &index), 1);
    int type = 0, size = 0;
    void *value = nullptr;
    EXPECT_EQ(vyrappdata_read_file_data(tagfile_wide(path).c_str(), "CLS", "A", &type, &size, &value), VAD_NOT_STORED);
    EXPECT_EQ(value, nullptr);
    // Damage in one section does not spread: B is still read from the same file in which A counts
    // as not stored.
    ASSERT_EQ(vyrappdata_read_file_data(tagfile_wide(path).c_str(), "CLS", "B", &type, &size, &value), 0);
    rlsmem(value);
    take();
}

TEST_F(AppData, LoadTakesEverySectionIntoTheItem)
{
    VyrTestDir dir;
    const std::string path = dir / "all.prt";
    write_ud_file(path, 0);
    Model m{};
    const int id = part(u"all.prt", &m);
    pfa_file *origin = pfa_from_wname(tagfile_wide(path).c_str());
    put_name_list_origin(list(), id, origin, 0, 0);
    pfa_dispose(&origin);
    // No registration is needed before loading. All five sections become records of the item, even
    // the one whose key names no slot.
    ASSERT_EQ(vyrappdata_load_appdata(&m), 0);
    Vyr_User_Data **records = name_list_get_appdata_list(list(), id);
    ASSERT_EQ(xar_count(&records), 5);
    Vyr_User_Data *s = name_list_find_appdata(list(), id, "OTHER~S");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->value.bytes.count, 5);
    // Unlike vyrappdata_close, this close leaves the item's records in place, so the array fetched
    // before is still valid and still counts 5.
    EXPECT_EQ(vyrappdata_close_keep_data(&m), 0);
    EXPECT_EQ(xar_count(&records), 5);
    take();
}

TEST_F(AppData, OldFileHasNoUserData)
{
    VyrTestDir dir;
    const std::string path = dir / "old.prt";
    {
        std::u16string name = tagfile_wide(path);
        // The call takes the name as a writable buffer, so the string is padded with zeros to the
        // full name size first.
        name.resize(VIZ_WNAME_SIZE);
        int model = 0;
        VIZ_FILE *f = viz_open_output_by_name_fmt(name.data(), 1, 955, nullptr, &model, nullptr, 1, 1, 1);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(viz_close_output(f), 0);
    }
    Model m{};
    const int id = part(u"old.prt", &m);
    pfa_file *origin = pfa_from_wname(tagfile_wide(path).c_str());
    put_name_list_origin(list(), id, origin, 0, 0);
    pfa_dispose(&origin);
    int index = -1;
    // A file without user data is no error. The entry is marked as fully read at once, with no
    // classes.
    ASSERT_EQ(rs_register_model(&m, &index, nullptr), 0);
    rs_model *entry = rs_model_at(index);
    EXPECT_EQ(entry->has_user_data, 0);
    EXPECT_EQ(entry->all_read, 1);
    EXPECT_EQ(entry->class_count, 0);
    // Closing with data keeps a model without user data registered.
    EXPECT_EQ(vyrappdata_close(&m), 0);
    EXPECT_EQ(rs_is_model_registered(&m, &index), 1);
    take();
}

TEST_F(AppData, DumpListsEntriesAndFlagsInvalidOnes)
{
    // The second model has a negative id and is never added as an item. Registering still gives it
    // an entry, at index 1, which is what the dump and the validation have to flag.
    Model a{}, bad{-4, 2};
    part(u"dumped.prt", &a);
    int index = -1;
    rs_register_model(&a, &index, nullptr);
    rs_register_model(&bad, &index, nullptr);
    take();
    dump_rs_models();
    char line[64];
    // Repeats the column widths of the dump's row: index, id, type and the handle's address in
    // hexadecimal.
    std::snprintf(line, sizeof line, "%4d  %10d %10d %10lx", 0, a.id, 2, (unsigned long)(uintptr_t)&a);
    EXPECT_EQ(take(), info("dump_rs_models", " idx          id       type       ptr") + info("dump_rs_models", line) +
                          info("dump_rs_models", "   1    INVALID") + crash("dump_rs_models", "stopping"));
    EXPECT_EQ(validate_rs_models(), 1);
    EXPECT_EQ(take(), crash("validate_rs_models", "   1 INVALID"));
    EXPECT_EQ(rs_register_model(nullptr, &index, nullptr), 99);
    // A null model is refused with 99, but the index is still named in a message. The refused
    // registration before it writes none, since the text compared next holds this one alone.
    EXPECT_EQ(rs_unregister_model(nullptr, 3), 99);
    EXPECT_EQ(take(), info("rs_unregister_model", "NULL entry at index 3"));
}

TEST_F(AppData, SlotsWithGivenIdsKeepTheirOrder)
{
    // The entry stands outside the registry table, so rs_init does not clean it up; the case
    // removes the class and releases the array itself at the end.
    rs_model entry{};
    entry.classes = nullptr;
    int ci = -1;
    ASSERT_EQ(rs_add_class(&entry, "K", &ci), 0);
    EXPECT_EQ(rs_add_class(&entry, "K", &ci), RS_CLASS_EXISTS);
    rs_class *cls = entry.classes[0];
    EXPECT_EQ(cls->class_id, 1);
    int at = -1;
    // Given ids are sorted in as they come: 5, then 2 5, then 2 5 9, and the second 2 joins the
    // first. This mode does not refuse a repeated id.
    for (int id : {5, 2, 9, 2})
        rs_add_slot(cls, nullptr, id, RS_MODE_GIVEN_ID, &at, 0);
    std::vector<int> got;
    for (int i = 0; i < cls->slot_count; i++)
        got.push_back(cls->slots[i]->slot_id);
    EXPECT_EQ(got, (std::vector<int>{2, 2, 5, 9}));
    // The slot with id 9 was added without a name and is named by its id, so the name "9" is
    // already taken although id 1 is free.
    EXPECT_EQ(rs_add_slot(cls, "9", 1, 1, &at, 0), RS_SLOT_EXISTS);
    int si = -1;
    // Id 7 would fall between 5 and 9. The search returns 100 and leaves no usable index.
    EXPECT_EQ(rs_find_slot_by_id(cls, 7, &si), 100);
    EXPECT_EQ(si, -1);
    EXPECT_EQ(rs_remove_class(&entry, 0), 0);
    xar_free(&entry.classes);
}

} // namespace
