/*
** The dependency database: stable ids with reuse and trimming, the owner's
** id, the generic-name rules of entries, deep copies, and the table in the
** text forms.
*/
#include <gtest/gtest.h>

#include <string>

#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "modeldata/depdb.h"
#include "modelfile/viz22.h"
#include "modelfile/vizcopy.h"
#include "modelfile/vizline.h"
#include "modelfile/vizstruct.h"
#include "modelfile/viztag.h"
#include "tests/modeldata/mdtext_testutil.h"
#include "tests/modeldata/pobject_testutil.h"
#include "tests/modelfile/viztagfile_testutil.h"
#include "tests/modelfile/viztext_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

// Builds small databases through Db and checks ids, return codes and array counts, then carries a
// filled database through copies, text, binary and files. Db starts empty and is released at the
// end of the test, so what model() and dep() add needs no cleanup of its own. Both preset the id
// to -9, which no test expects, so an id left unset shows as a mismatch. The copy and round-trip
// tests share one path: fill() loads the data, a copier, writer or file carries it across, and
// expect_same() compares both sides slot by slot.
struct Db {
    pmeta_dep_data *db = pmeta_alloc_dep_data(nullptr);
    ~Db() { pmeta_free_dep_data(&db); }
    // Entries are added on behalf of an owner called OWNER of type 2, so a model of that name and
    // type would come back as the owner's id and not as a new entry.
    int model(const char16_t *name, const char16_t *generic = nullptr, int type = 2)
    {
        int id = -9;
        pmeta_add_model_rec(u"OWNER", 2, &db->model_db, name, generic, type, &id);
        return id;
    }
    // The pair is a local, so an object id the call writes back is lost here. Tests that check
    // that pass a pair of their own.
    int dep(int model_id, int dep_type, int obj_id = -1, int obj_type = -1)
    {
        pmeta_obj_pair pair{obj_id, obj_type};
        int id = -9;
        pmeta_add_dep_rec(db, model_id, dep_type, &pair, &id);
        return id;
    }
};

TEST(DepDb, IdsAreStableSlotsThatAreReusedAndTrimmed)
{
    Db d;
    const int a = d.model(u"A"), b = d.model(u"B");
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    // Record ids count apart from model ids: three records on two models take 0, 1 and 2.
    EXPECT_EQ(d.dep(a, 4), 0);
    EXPECT_EQ(d.dep(b, 4), 1);
    EXPECT_EQ(d.dep(a, 8), 2);
    /* the same record again keeps its id and adds nothing */
    pmeta_obj_pair pair{-1, -1};
    int id = -9;
    // A duplicate returns 0 but still reports the id of the record already there, here 2. The
    // refused call at the end of this test also returns 0, but sets the id to -1, so a caller must
    // look at the id to tell them apart.
    EXPECT_EQ(pmeta_add_dep_rec(d.db, a, 8, &pair, &id), 0);
    EXPECT_EQ(id, 2);
    EXPECT_EQ(xar_count(&d.db->dep_db), 3);

    /* a middle record: its slot is skipped, then reused */
    ASSERT_EQ(pmeta_dep_rec_remove(d.db, 1), 1);
    // The count includes empty slots. It stays 3 with two records left, because closing the gap
    // would change the id of record 2.
    EXPECT_EQ(xar_count(&d.db->dep_db), 3);
    EXPECT_EQ(pmeta_dep_rec_next(d.db, 0), 2);
    // -2 means that no record follows. A start outside the array gives -1 instead, as the calls
    // with 9 and -2 below show.
    EXPECT_EQ(pmeta_dep_rec_next(d.db, 2), -2);
    /* B lost its only record, and was the last entry: trimmed */
    EXPECT_EQ(xar_count(&d.db->model_db), 1);
    // The hole at 1 is filled before the array grows, so the id is 1 and not 3.
    EXPECT_EQ(d.dep(a, 16), 1);

    /* removing one of two records of A keeps A; the last record trims */
    ASSERT_EQ(pmeta_dep_rec_remove(d.db, 2), 1);
    // Slots 0 and 1 still hold records of A, so only the trailing slot 2 goes and the count falls
    // from 3 to 2. The next new record therefore gets id 2 again.
    EXPECT_EQ(xar_count(&d.db->dep_db), 2);
    EXPECT_EQ(xar_count(&d.db->model_db), 1);
    EXPECT_EQ(d.dep(a, 32), 2);

    EXPECT_EQ(pmeta_dep_rec_remove(d.db, 7), 0);
    EXPECT_EQ(pmeta_dep_rec_remove(d.db, -1), 0);
    EXPECT_EQ(pmeta_dep_rec_next(d.db, 9), -1);
    EXPECT_EQ(pmeta_dep_rec_next(d.db, -2), -1);
    // The refused add overwrites the 2 left in id from above, so a caller is not left holding the
    // id of some other record.
    EXPECT_EQ(pmeta_add_dep_rec(d.db, -1, 4, nullptr, &id), 0);
    EXPECT_EQ(id, -1);
}

TEST(DepDb, TheOwnerIsMinusThreeAndSelfObjectsTakeTheirId)
{
    Db d;
    int id = -9;
    // The name matches the owner whatever its letter case. The result is 0 because no entry was
    // added, while the id is still usable for adding records.
    EXPECT_EQ(pmeta_add_model_rec(u"OWNER", 2, &d.db->model_db, u"owner", nullptr, 2, &id), 0);
    EXPECT_EQ(id, DEPDB_OWNER_ID);
    EXPECT_EQ(xar_count(&d.db->model_db), 0);
    /* another type is another model */
    EXPECT_EQ(d.model(u"OWNER", nullptr, 1), 0);

    d.dep(DEPDB_OWNER_ID, 4);
    // The 77 is a placeholder. For this object type the record's own id, 1 here, replaces it both
    // in the stored record and in the caller's pair.
    pmeta_obj_pair self{77, DEPDB_OBJ_TYPE_SELF};
    // Model and dependency type equal those of record 0, but the object differs, so this is a new
    // record and not a duplicate.
    ASSERT_EQ(pmeta_add_dep_rec(d.db, DEPDB_OWNER_ID, 4, &self, &id), 1);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(self.obj_id, 1);
    EXPECT_EQ(d.db->dep_db[1]->obj_id, 1);
    /* removing a record of the owner touches no entry */
    EXPECT_EQ(pmeta_dep_rec_remove(d.db, 1), 1);
    // The one entry is OWNER of type 1 from above. No record refers to it, yet it stays: removing
    // an owner's record does not sweep out unused entries.
    EXPECT_EQ(xar_count(&d.db->model_db), 1);
}

TEST(DepDb, GenericNamesMustAgree)
{
    Db d;
    const int inst = d.model(u"I1", u"GEN");
    struct {
        const char16_t *name, *generic;
        int type, want;
    } cases[] = {
        {u"I1", u"GEN", 2, inst}, /* the same instance */
        {u"I1", nullptr, 2, -1},  /* an instance entry needs its generic */
        {u"I1", u"OTHER", 2, -1}, /* another family */
        {u"i1", u"GEN", 2, -1},   /* names of entries compare exactly */
        {u"I1", u"GEN", 1, -1},   /* another type */
    };
    for (const auto &c : cases) {
        int free_slot = -9;
        // The null name and the -1 stand where pmeta_add_model_rec takes the owner's name and
        // type, so no case can match an owner. The array has one entry and no hole, so the free
        // slot is -1 whether or not the name is found.
        EXPECT_EQ(pmeta_find_dep_model_by_name(nullptr, -1, d.db->model_db, c.name, c.generic, c.type, &free_slot),
                  c.want);
        EXPECT_EQ(free_slot, -1);
    }
    /* a plain entry is not found by a name with a generic */
    const int plain = d.model(u"P");
    EXPECT_EQ(pmeta_find_dep_model_by_name(nullptr, -1, d.db->model_db, u"P", u"GEN", 2, nullptr), -1);
    // The same name without a generic finds the entry, so the miss above comes from the generic
    // alone. The free slot pointer may be null when it is not wanted.
    EXPECT_EQ(pmeta_find_dep_model_by_name(nullptr, -1, d.db->model_db, u"P", nullptr, 2, nullptr), plain);
}

void fill(Db &d) { pobjtest::fill_dep_db(d.db); }

// Compares by slot, so holes must match too: ids are slot numbers, and a copy that closed a hole
// would change what they refer to. A failed ASSERT leaves only this function, and the calling test
// goes on.
void expect_same(const pmeta_dep_data *x, const pmeta_dep_data *y)
{
    ASSERT_EQ(xar_count(&x->dep_db), xar_count(&y->dep_db));
    for (int i = 0; i < xar_count(&x->dep_db); i++) {
        // Both null or both set is settled first, since the members are read through both pointers
        // below.
        ASSERT_EQ(!x->dep_db[i], !y->dep_db[i]) << i;
        if (x->dep_db[i]) {
            EXPECT_EQ(x->dep_db[i]->to_model_id, y->dep_db[i]->to_model_id);
            EXPECT_EQ(x->dep_db[i]->dep_type, y->dep_db[i]->dep_type);
            EXPECT_EQ(x->dep_db[i]->obj_id, y->dep_db[i]->obj_id);
            EXPECT_EQ(x->dep_db[i]->obj_type, y->dep_db[i]->obj_type);
        }
    }
    ASSERT_EQ(xar_count(&x->model_db), xar_count(&y->model_db));
    for (int i = 0; i < xar_count(&x->model_db); i++) {
        const pmeta_model_entry *e = x->model_db[i], *f = y->model_db[i];
        ASSERT_EQ(!e, !f) << i;
        if (!e)
            continue;
        // The text must be equal but the addresses different, because a shared string would be
        // freed once with each database. Entries passed here need a name, as neither side is
        // checked for null.
        EXPECT_NE(e->model_name, f->model_name);
        EXPECT_EQ(std::u16string(e->model_name), std::u16string(f->model_name));
        EXPECT_EQ(!e->generic_name, !f->generic_name);
        if (e->generic_name) {
            EXPECT_EQ(std::u16string(e->generic_name), std::u16string(f->generic_name));
        }
        EXPECT_EQ(e->model_t_type, f->model_t_type);
        EXPECT_EQ(e->stamp.major_rev, f->stamp.major_rev);
        EXPECT_EQ(e->stamp.minor_rev, f->stamp.minor_rev);
        EXPECT_EQ(e->stamp.revnum_std, f->stamp.revnum_std);
    }
}

TEST(DepDb, CopiesAreDeepThroughBothCopiers)
{
    Db d;
    fill(d);
    // Given a database, the allocator returns a copy of it. With null, as in Db, it returns an
    // empty one.
    pmeta_dep_data *copy = pmeta_alloc_dep_data(d.db);
    ASSERT_NE(copy, nullptr);
    expect_same(d.db, copy);
    pmeta_free_dep_data(&copy);
    EXPECT_EQ(copy, nullptr);

    pmeta_dep_data *through_table = nullptr;
    // This copier works from the table entry, so it also checks that the table covers the members
    // compared in expect_same().
    ASSERT_EQ(viz_copystruct(d.db, nullptr, pmeta_dep_db_dd_entry(), &through_table), 0);
    ASSERT_NE(through_table, nullptr);
    expect_same(d.db, through_table);
    pmeta_free_dep_data(&through_table);
}

TEST(DepDb, TextFormsRoundTrip)
{
    for (int body : {VIZ_BODY_CLASSIC, VIZ_BODY_COMPACT}) {
        SCOPED_TRACE(body);
        Db d;
        fill(d);
        const std::string text = mdtest::write_text(pmeta_dep_db_dd_entry(), d.db, body);
        // A stamp left out of the text could still read back equal if its values were the
        // defaults, so the text itself is searched as well.
        EXPECT_NE(text.find("stamp"), std::string::npos) << text;
        pmeta_dep_data *got = nullptr;
        ASSERT_EQ(mdtest::read_text(text, body, pmeta_dep_db_dd_entry(), &got), 0) << text;
        ASSERT_NE(got, nullptr);
        expect_same(d.db, got);
        pmeta_free_dep_data(&got);
    }
}

TEST(DepDb, AFormerNameIsDroppedOnReadAndOverlongNamesAreNotWritten)
{
    // The number at the start of each line is its nesting level. The generic name is given but
    // empty, and the stamp has only revnum_std, so the checks below cover an empty value and a
    // missing one.
    const char text[] = "0 p_dep_db ->\n1 model_db [1]\n2 model_db \n3 model_t_type 2\n3 model_name OLD!NEW\n"
                        "3 generic_name \n3 stamp \n4 revnum_std 5\n";
    pmeta_dep_data *got = nullptr;
    ASSERT_EQ(mdtest::read_text(text, VIZ_BODY_CLASSIC, pmeta_dep_db_dd_entry(), &got), 0);
    ASSERT_NE(got, nullptr);
    ASSERT_EQ(xar_count(&got->model_db), 1);
    EXPECT_EQ(std::u16string(got->model_db[0]->model_name), u"NEW");
    EXPECT_EQ(got->model_db[0]->generic_name, nullptr);
    EXPECT_EQ(got->model_db[0]->stamp.revnum_std, 5);
    // The text gives no major_rev, so it comes back as -1 and not 0.
    EXPECT_EQ(got->model_db[0]->stamp.major_rev, -1);

    /* a name the block cannot hold is written empty */
    std::u16string longname(150, u'X');
    vyr_wstr_replace_alloc(&got->model_db[0]->model_name, longname.c_str());
    const std::string written = mdtest::write_text(pmeta_dep_db_dd_entry(), got, VIZ_BODY_CLASSIC);
    // Four letters are enough to search for: neither the whole name of 150 nor a shortened one may
    // appear.
    EXPECT_EQ(written.find("XXXX"), std::string::npos) << written;
    pmeta_free_dep_data(&got);
}

/* A database, or its list of models, given twice keeps the later one; the
** names the read gave the earlier one are freed with it (the leak checker
** sees any left behind). */
TEST(DepDb, ARecordGivenAgainIsReleasedWithItsNames)
{
    // The first entry has a former name and a generic, so it owns strings that must be released.
    // The second has no generic, so a null generic_name below shows that nothing was carried over
    // from the first.
    const struct {
        const char *text;
        bool section; /* a header object's section, else the database alone */
    } cases[] = {
        {"0 p_dep_db ->\n"
         "1 model_db [1]\n2 model_db \n3 model_t_type 2\n3 model_name OLD!FIRST\n3 generic_name GEN\n"
         "1 model_db [1]\n2 model_db \n3 model_t_type 2\n3 model_name SECOND\n3 generic_name \n",
         false},
        {"#P_OBJECT 6\n0 P_object ->\n"
         "1 dep_db ->\n2 model_db [1]\n3 model_db \n4 model_t_type 2\n4 model_name OLD!FIRST\n4 generic_name GEN\n"
         "1 dep_db ->\n2 model_db [1]\n3 model_db \n4 model_t_type 2\n4 model_name SECOND\n4 generic_name \n"
         "#END_OF_P_OBJECT\n",
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        pmeta_dep_data *db = nullptr;
        P_object *p = nullptr;
        if (c.section) {
            VizTestHandle h;
            ASSERT_EQ(read_p_obj(h.read(c.text, 1474, VIZ_BODY_COMPACT), &p, 0), 0);
            ASSERT_NE(p, nullptr);
            db = p->dep_db;
        } else {
            ASSERT_EQ(mdtest::read_text(c.text, VIZ_BODY_CLASSIC, pmeta_dep_db_dd_entry(), &db), 0);
        }
        ASSERT_NE(db, nullptr);
        ASSERT_EQ(xar_count(&db->model_db), 1);
        EXPECT_EQ(pobjtest::text(db->model_db[0]->model_name), u"SECOND");
        EXPECT_EQ(db->model_db[0]->generic_name, nullptr);
        // The database belongs to the object it was read into, so freeing the object is enough
        // there. Freeing both would release it twice.
        if (p)
            free_p_obj(p);
        else
            pmeta_free_dep_data(&db);
    }
}

// Switches an open handle to the binary form. The flag is set before the type tables are set up,
// so that they are built for that form.
VIZ_FILE *binary(VIZ_FILE *f)
{
    if (f) {
        f->flags |= VIZ_FL_BINARY;
        viz_setup_type_tables(f);
    }
    return f;
}

TEST(DepDb, TheEmptyDatabaseInTheCompactBinaryForm)
{
    Db d;
    VizTestHandle out;
    VIZ_FILE *f = binary(out.write(1474));
    ASSERT_GE(viz_writestruct(f, 0, pmeta_dep_db_dd_entry(), d.db, nullptr), 0);
    const std::string bytes = out.written();
    // The length is given because the bytes contain zeros, at which a plain literal would end. It
    // is the name's 8 letters and 5 other bytes, 13 in all.
    EXPECT_EQ(bytes, std::string("\xE0\x00p_dep_db\x00\xE3\xF1", 13));
}

TEST(DepDb, ARichDatabaseRoundTripsInTheCompactBinaryForm)
{
    Db d;
    fill(d);
    // No record refers to this entry, so the round trip must also keep entries that are not in
    // use.
    d.model(u"LAST", u"GEN", 1);
    VizTestHandle out;
    VIZ_FILE *f = binary(out.write(1474));
    ASSERT_GE(viz_writestruct(f, 0, pmeta_dep_db_dd_entry(), d.db, nullptr), 0);
    const std::string bytes = out.written();
    VizTestHandle in;
    VIZ_FILE *g = binary(in.read(bytes));
    pmeta_dep_data *got = nullptr;
    ASSERT_EQ(viz_readstruct(g, 1, pmeta_dep_db_dd_entry(), &got), 0);
    ASSERT_NE(got, nullptr);
    expect_same(d.db, got);
    pmeta_free_dep_data(&got);
}

/* Stored, compressed and in the text form: the section reads back equal. */
TEST(DepDb, ARichDatabaseRoundTripsThroughItsSection)
{
    const int flag_sets[] = {VIZ_TAG_NO_COMPRESS | VIZ_TAG_BINARY, VIZ_TAG_COMPRESS | VIZ_TAG_BINARY,
                             VIZ_TAG_NO_COMPRESS};
    for (int flags : flag_sets) {
        SCOPED_TRACE(flags);
        Db d;
        fill(d);
        d.model(u"LAST", u"GEN", 1);
        VyrTestDir dir;
        const std::string path = dir / "box.prt";
        VIZ_FILE *f = tagfile_open_output(path);
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(viz_insert_tagstruct(f, u"DEPDB_DATA", pmeta_dep_db_dd_entry(), d.db, flags), 0);
        ASSERT_EQ(viz_close_output(f), 0);

        f = tagfile_open_input(path);
        ASSERT_NE(f, nullptr);
        pmeta_dep_data *got = nullptr;
        // EXPECT and not ASSERT, so that the handle is still disposed of when the read fails. The
        // null check can wait until after that.
        EXPECT_EQ(viz_read_tagstruct(f, pmeta_dep_db_dd_entry(), u"DEPDB_DATA", &got), 0);
        viz_dispose(&f, 1);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(viz_diff_structs(pmeta_dep_db_dd_entry(), d.db, got, 1, 0), 0);
        expect_same(d.db, got);
        /* the comparison follows into the records */
        got->dep_db[1]->obj_id++;
        // One changed object id must give a non-zero result. This needs fill() to leave a record
        // in slot 1.
        EXPECT_NE(viz_diff_structs(pmeta_dep_db_dd_entry(), d.db, got, 1, 0), 0);
        pmeta_free_dep_data(&got);
    }
}

} // namespace
