/*
** The database-operation descriptor: defaults, validity, the readers'
** fallbacks and reports, the writers' refusals, chains and owned fields.
*/
#include "modeldata/dbmsop.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfaname.h"
#include "tests/modeldata/modeldata_testutil.h"

/* The object-type table and the file layer read the load sequence's state. */
__attribute__((constructor)) static void loadRowsForModelData() { qmoRunLoadSequence(); }

namespace {

using Dbms = mdtest::Reports;

std::string fullName(pfa_file *record)
{
    char buffer[PFA_NAME_SIZE] = {};
    if (!record || pfa_get_full_name(record, buffer) != 0)
        return "<none>";
    return buffer;
}

// Asking twice for the same action must give the same pointer, which shows the default record is
// built once and then shared. Callers therefore get a const record that they copy and never
// change.
TEST_F(Dbms, DefaultsAreBuiltOncePerAction)
{
    for (int action = 0; action < DBMSOP_ACTIONS; ++action) {
        const DbmsOp_Info *d = dbmsop_info_get_default(action);
        EXPECT_EQ(d, dbmsop_info_get_default(action));
        EXPECT_EQ(d->db_action, action);
        EXPECT_EQ(d->db_type, -1);
        EXPECT_EQ(d->valid, DBMSOP_VALID);
        EXPECT_EQ(d->name[0], 0);
        EXPECT_EQ(d->parent, nullptr);
    }
    // The retrieve block does not default to zero: -1 stands in the type, application data count
    // and spin number, while notify starts at 1 and the mode at 2. Code that zeroes a record
    // instead of copying the default would lose these values.
    const DbmsOp_Retrieve &r = dbmsop_info_get_default(DBMSOP_RETRIEVE)->u.retrieve;
    EXPECT_EQ(r.inst_viz_type, -1);
    EXPECT_EQ(r.notify, 1);
    EXPECT_EQ(r.retr_mode, 2);
    EXPECT_EQ(r.appdata_count, -1);
    EXPECT_EQ(r.spin_number, -1);
    EXPECT_EQ(take(), "");
    // An action outside the table falls back to the record of action 0 and does not return null.
    // The take() just above has emptied the report buffer, so the crash text checked next can come
    // only from this call.
    EXPECT_EQ(dbmsop_info_get_default(11), dbmsop_info_get_default(0));
    EXPECT_EQ(take(), crash("dbmsop_info_get_default", "invalid action 11"));
}

/* The edge cases, each with what it reports. */
TEST_F(Dbms, EdgeCases)
{
    // Each case runs on its own zeroed record. The reports string is the exact text expected from
    // the whole run, joined in the order of the calls, so adding or moving a call inside run means
    // changing reports too.
    struct Case {
        const char *what;
        std::function<void(DbmsOp_Info &)> run;
        std::string reports;
    };
    // These two lengths sit on either side of the limit: 65 characters fit and 66 do not. Only the
    // name part counts, since the directory and extension around it are the same in both cases.
    const std::u16string name66(66, u'a');
    const std::u16string name65(65, u'b');
    Case cases[] = {
        {"retrieve reader on a save record",
         [](DbmsOp_Info &i) {
             // A retrieve reader on a save record returns its fallback, null or 0, and reports the
             // action it wanted before the one it found. Retrieve is 9 and save is 10, hence "9 !=
             // 10".
             dbmsop_info_init(&i, DBMSOP_SAVE, 2, u"m.prt", nullptr);
             EXPECT_EQ(dbmsop_retr_get_pfa(&i), nullptr);
             EXPECT_EQ(dbmsop_retr_get_status(&i), 0);
         },
         info("dbmsop_retr_get_pfa", "9 != 10") + info("dbmsop_retr_get_status", "9 != 10")},
        {"preview of null and of a preview retrieve",
         [](DbmsOp_Info &i) {
             // A null record is answered quietly here: it is no preview, and the retrieving-rep
             // reader gives 1. The init that follows passes 1 as its last argument, the retrieve
             // mode, and both answers flip.
             EXPECT_EQ(dbmsop_retr_is_preview(nullptr), 0);
             EXPECT_EQ(dbmsop_retr_get_retrieving_rep(nullptr), 1);
             EXPECT_EQ(dbmsop_retr_init(&i, 2, u"m.prt", nullptr, 0, -1, 1, 0, nullptr, nullptr, 0, 1), 0);
             EXPECT_EQ(dbmsop_retr_is_preview(&i), 1);
             EXPECT_EQ(dbmsop_retr_get_retrieving_rep(&i), 0);
             // The initialiser refuses a null record with 92 and reports nothing.
             EXPECT_EQ(dbmsop_retr_init(nullptr, 2, u"m.prt", nullptr, 0, -1, 1, 0, nullptr, nullptr, 0, 1), 92);
         },
         ""},
        {"a name part of 66 characters stays empty",
         [&](DbmsOp_Info &i) {
             // A name that is too long is not cut short: the name field stays empty, and the
             // report quotes the whole path.
             std::u16string path = u"/tmp/" + name66 + u".prt";
             dbmsop_info_init(&i, DBMSOP_CREATE, 2, path.c_str(), nullptr);
             EXPECT_EQ(i.name[0], 0);
         },
         info("dbmsop_info_init", "bad name /tmp/" + std::string(66, 'a') + ".prt")},
        {"a name part of 65 characters is kept",
         [&](DbmsOp_Info &i) {
             std::u16string path = u"/tmp/" + name65 + u".prt";
             dbmsop_info_init(&i, DBMSOP_CREATE, 2, path.c_str(), nullptr);
             EXPECT_EQ(std::u16string(i.name), name65);
         },
         ""},
        {"no name",
         [](DbmsOp_Info &i) {
             // An empty name is reported but does not stop the set-up, so the record itself comes
             // back. A null record returns null without a report, which is why only one text is
             // expected.
             EXPECT_EQ(dbmsop_info_init(&i, DBMSOP_DELETE, 4, u"", nullptr), &i);
             EXPECT_EQ(dbmsop_info_init(nullptr, DBMSOP_DELETE, 4, u"x", nullptr), nullptr);
         },
         info("dbmsop_info_init", "no name for action 4 type 4")},
        {"a parent without the tag is dropped",
         [](DbmsOp_Info &i) {
             // The parent is zeroed and so lacks the DBMSOP_VALID tag. Init then leaves the parent
             // link null instead of chaining to a record it cannot recognise.
             DbmsOp_Info bad{};
             dbmsop_info_init(&i, DBMSOP_CALL, 2, u"m.prt", &bad);
             EXPECT_EQ(i.parent, nullptr);
         },
         info("dbmsop_info_init", "bad parent")},
        {"path-known-generic is set once",
         [](DbmsOp_Info &i) {
             dbmsop_retr_init(&i, 2, u"m.prt", nullptr, 0, -1, 1, 0, nullptr, nullptr, 0, 2);
             EXPECT_EQ(dbmsop_retr_get_path_known_generic(&i), 0);
             // The first call sets the flag and returns 0. The second returns 100 and leaves the
             // flag at 1, so a caller can tell "already set" from "wrong record", which is 92.
             EXPECT_EQ(dbmsop_retr_set_path_known_generic(&i), 0);
             EXPECT_EQ(dbmsop_retr_set_path_known_generic(&i), 100);
             EXPECT_EQ(dbmsop_retr_get_path_known_generic(&i), 1);
         },
         ""},
        {"clearing twice",
         [](DbmsOp_Info &i) {
             dbmsop_info_init(&i, DBMSOP_COPY, 2, u"m.prt", nullptr);
             // Clearing removes the valid tag, so the second clear is refused with 92 and a crash
             // report. Null gives -1 without a report, and a reader on the cleared record reports
             // a crash and returns 0.
             EXPECT_EQ(dbmsop_info_clear(&i), 0);
             EXPECT_EQ(dbmsop_info_is_valid(&i), 0);
             EXPECT_EQ(dbmsop_info_clear(&i), 92);
             EXPECT_EQ(dbmsop_info_clear(nullptr), -1);
             EXPECT_EQ(dbmsop_copy_get_dbms_opts(&i), 0);
         },
         crash("dbmsop_info_clear", "invalid DbmsOp_Info struct") +
             crash("dbmsop_copy_get_dbms_opts", "invalid DbmsOp_Info struct")},
        {"action 11 copies action 0's record but keeps 11",
         [](DbmsOp_Info &i) {
             // The block comes from action 0 but the action field keeps 11, so the retrieve reader
             // sees a mismatch and reports "9 != 11". Its fallback for notify is 1, not the 0 that
             // many other readers give.
             dbmsop_info_init(&i, 11, 2, u"m.prt", nullptr);
             EXPECT_EQ(dbmsop_info_get_action(&i), 11);
             EXPECT_EQ(dbmsop_retr_get_notify(&i), 1);
         },
         crash("dbmsop_info_get_default", "invalid action 11") + info("dbmsop_retr_get_notify", "9 != 11")},
        {"taking application data with none pending",
         [](DbmsOp_Info &i) {
             dbmsop_retr_init(&i, 2, u"m.prt", nullptr, 0, -1, 1, 0, nullptr, nullptr, 0, 2);
             // The pointer and the count start with marker values, so the checks below show that a
             // failed take leaves the caller's variables untouched. Callers must look at the
             // result before using either.
             int32_t *kinds = (int32_t *)&i;
             int count = 77;
             EXPECT_EQ(dbmsop_retr_take_appdata(&i, &kinds, nullptr, &count), -1);
             EXPECT_EQ(kinds, (int32_t *)&i);
             EXPECT_EQ(count, 77);
         },
         ""},
        {"the mode option and the flag reader report under their setters' names",
         [](DbmsOp_Info &i) {
             dbmsop_info_init(&i, DBMSOP_SAVE, 2, u"m.prt", nullptr);
             EXPECT_EQ(dbmsop_retr_get_mode_option(&i), 0);
             EXPECT_EQ(dbmsop_retr_get_path_known_generic(&i), 0);
         },
         info("dbmsop_retr_get_retrmode", "9 != 10") + info("dbmsop_retr_set_path_known_generic", "9 != 10")},
        {"writers refuse other actions and invalid records",
         [](DbmsOp_Info &i) {
             dbmsop_info_init(&i, DBMSOP_SAVE, 2, u"m.prt", nullptr);
             // Writers differ from readers in that they refuse with 92 and report nothing, so this
             // case expects no text at all. The save status written in between shows that the
             // record itself is valid and only the action was wrong.
             EXPECT_EQ(dbmsop_retr_set_status(&i, 3), 92);
             EXPECT_EQ(dbmsop_copy_set_new_common_name(&i, u"x"), 92);
             EXPECT_EQ(dbmsop_save_set_status(&i, 3), 0);
             EXPECT_EQ(dbmsop_save_get_status(&i), 3);
             EXPECT_EQ(dbmsop_retr_set_spin_number(&i, 5), 92);
             EXPECT_EQ(dbmsop_retr_allow_too_new(&i), 92);
             EXPECT_EQ(dbmsop_retr_suppress_too_new_msg(&i), 92);
             EXPECT_EQ(dbmsop_retr_set_graphics_only(&i), 92);
             EXPECT_EQ(dbmsop_save_set_status(nullptr, 3), 92);
             EXPECT_EQ(dbmsop_info_set_content_hints(nullptr, 1, nullptr), 92);
         },
         ""},
    };
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        DbmsOp_Info record{};
        // Anything left from an earlier case is thrown away here, so the comparison after run sees
        // this case's reports alone.
        take();
        c.run(record);
        EXPECT_EQ(take(), c.reports);
        // Some cases leave the record already cleared, and clearing it again would be refused with
        // a crash report. The last take() then drops whatever this clean-up itself reports, such
        // as leftover data.
        if (dbmsop_info_is_valid(&record))
            dbmsop_info_clear(&record);
        take();
    }
}

TEST_F(Dbms, SilentInNormalUse)
{
    // With run mode 0 and the reporters off, calls that would otherwise report must keep their
    // return values: the reader still gives null and the second clear still gives 92. Only the
    // text disappears.
    set_run_mode(0);
    dbg_enable_reporters(0);
    DbmsOp_Info i{};
    dbmsop_info_init(&i, DBMSOP_SAVE, 2, u"", nullptr);
    EXPECT_EQ(dbmsop_retr_get_pfa(&i), nullptr);
    EXPECT_EQ(dbmsop_info_clear(&i), 0);
    EXPECT_EQ(dbmsop_info_clear(&i), 92);
    EXPECT_EQ(take(), "");
}

TEST_F(Dbms, TooNewStates)
{
    DbmsOp_Info i{};
    dbmsop_retr_init(&i, 2, u"m.prt", nullptr, 0, -1, 1, 0, nullptr, nullptr, 0, 2);
    EXPECT_EQ(dbmsop_retr_suppress_too_new_msg(&i), 0);
    // This is more than a query, because it moves the state on: afterwards the message no longer
    // counts as suppressed. The calls in this test depend on each other and cannot be reordered.
    EXPECT_EQ(dbmsop_retr_file_is_too_new(&i), 1);
    EXPECT_EQ(dbmsop_retr_suppressing_too_new_msg(&i), 0);
    EXPECT_EQ(dbmsop_retr_suppress_too_new_msg(&i), 0) << "3 becomes 2, unexpected";
    EXPECT_EQ(dbmsop_retr_suppressing_too_new_msg(&i), 1);
    // One report covers all the calls so far. It belongs to the second suppress call, which found
    // state 3; the call still returned 0 and took effect.
    EXPECT_EQ(take(), info("dbmsop_retr_suppress_too_new_msg", "unexpected"));
    EXPECT_EQ(dbmsop_retr_allow_too_new(&i), 0);
    EXPECT_EQ(dbmsop_retr_can_retr_too_new(&i), 1);
    // Once too-new files have been allowed, suppressing the message is an expected step, so it
    // succeeds without a report.
    EXPECT_EQ(dbmsop_retr_suppress_too_new_msg(&i), 0);
    EXPECT_EQ(dbmsop_retr_suppressing_too_new_msg(&i), 1);
    EXPECT_EQ(take(), "");
    dbmsop_info_clear(&i);
}

TEST_F(Dbms, OwnedFieldsAndPendingData)
{
    DbmsOp_Info i{};
    pfa_file *record = pfa_from_wname(u"/tmp/model.prt");
    ASSERT_NE(record, nullptr);
    // The record passed in stays the caller's. The descriptor keeps its own copy, so record can be
    // handed to several setters below and is freed once, at the end of the test.
    dbmsop_retr_init(&i, 2, u"/tmp/model.prt", nullptr, 0, -1, 1, 0, u"", record, 0, 2);
    EXPECT_EQ(dbmsop_retr_get_dbms_oth_name(&i), nullptr) << "an empty other name keeps the default";
    ASSERT_NE(dbmsop_retr_get_pfa(&i), nullptr);
    EXPECT_NE(dbmsop_retr_get_pfa(&i), record) << "a copy";
    EXPECT_EQ(dbmsop_retr_set_inst_pfa(&i, record), 0);
    EXPECT_EQ(dbmsop_retr_set_pfa(&i, record), 0);
    EXPECT_EQ(dbmsop_retr_set_package_wpath(&i, u"/tmp/pkg.zip", 3), 0);
    int value = 5;
    // Seven entries get kinds 0 to 6 and all carry the address of the same variable. The list
    // stores the pointer itself, as the check on values[6] shows, so the pointed-to data must
    // outlive the entry.
    for (int k = 0; k < 7; ++k)
        EXPECT_EQ(dbmsop_retr_add_appdata(&i, k, &value), 0);
    int32_t *kinds = nullptr;
    void **values = nullptr;
    int count = 0;
    // Taking hands both arrays to the caller, who must release them with xar_free. The descriptor
    // is left with nothing pending, so the next take returns -1.
    EXPECT_EQ(dbmsop_retr_take_appdata(&i, &kinds, &values, &count), 0);
    EXPECT_EQ(count, 7);
    EXPECT_EQ(xar_count(&kinds), 7);
    EXPECT_EQ(kinds[6], 6);
    EXPECT_EQ(values[6], &value);
    xar_free(&kinds);
    xar_free(&values);
    EXPECT_EQ(dbmsop_retr_take_appdata(&i, &kinds, &values, &count), -1);
    // One entry is left pending on purpose. Clearing still succeeds with 0 but reports the
    // leftover; the take() before it makes sure that no earlier text is mixed in.
    dbmsop_retr_add_appdata(&i, 1, &value);
    take();
    EXPECT_EQ(dbmsop_info_clear(&i), 0);
    EXPECT_EQ(take(), info("dbmsop_info_clear", "leftover appdata"));

    DbmsOp_Info s{};
    dbmsop_info_init(&s, DBMSOP_SAVE, 2, u"model.prt", nullptr);
    EXPECT_EQ(dbmsop_save_set_VIZ_pfa(&s, record), 0);
    // A second argument of 1 moves the file record out to the caller, who then frees it. The
    // following read with 0 finds null, which proves that the descriptor has let go of it.
    pfa_file *taken = dbmsop_save_get_VIZ_pfa(&s, 1);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(dbmsop_save_get_VIZ_pfa(&s, 0), nullptr);
    pfa_free_vyr_file(&taken);
    // The setter does not store the record as given. What it holds has the zip type and the full
    // name with ".ZIP" added, so /tmp/model.prt becomes /tmp/model.prt.ZIP, while record keeps its
    // own name.
    EXPECT_EQ(dbmsop_save_set_CAD_package_pfa(&s, record), 0);
    pfa_file *zip = dbmsop_save_get_CAD_package_pfa(&s);
    ASSERT_NE(zip, nullptr);
    EXPECT_EQ(zip->type, DBMSOP_ZIP_TYPE);
    EXPECT_EQ(fullName(zip), "/tmp/model.prt.ZIP");
    EXPECT_EQ(dbmsop_info_clear(&s), 0);

    DbmsOp_Info c{};
    dbmsop_info_init(&c, DBMSOP_COPY, 2, u"model.prt", nullptr);
    EXPECT_EQ(dbmsop_copy_set_new_common_name(&c, u"common"), 0);
    // The retrieve block shares the copy block's storage: its writers must
    // leave a copy record, and the name it owns, alone.
    EXPECT_EQ(dbmsop_retr_set_spin_number(&c, 0x5A5A5A5A), 92);
    EXPECT_EQ(dbmsop_retr_allow_too_new(&c), 92);
    EXPECT_EQ(std::u16string(dbmsop_copy_get_new_common_name(&c)), u"common");
    EXPECT_EQ(dbmsop_info_clear(&c), 0);
    pfa_free_vyr_file(&record);
}

TEST_F(Dbms, ChainsAndDescription)
{
    DbmsOp_Info r{}, c{}, s{};
    dbmsop_retr_init(&r, 2, u"/tmp/top.prt", nullptr, 0, -1, 1, 0, nullptr, nullptr, 0, 2);
    // The chain runs from s through c to r by parent pointers into these local variables. The
    // parents are not copied, so they must stay in place as long as a child may look at them.
    dbmsop_info_init(&c, DBMSOP_COPY, 1, u"/tmp/sub.asm", &r);
    // The copy block is filled in directly, which must come after init, since init overwrites the
    // record with the action's default.
    c.u.copy.dbms_opts = 7;
    c.u.copy.copy_update_pobj_type = 1;
    dbmsop_info_init(&s, DBMSOP_SAVE, 4, u"draw.drw", &c);
    take();
    // The text starts at the given record and goes up through the parents, joined by "while". The
    // extension comes from the object type in upper case, and the name keeps its own case. The
    // same text is also reported under "dbms_op".
    EXPECT_EQ(dbmsop_info_describe(&c), std::string("copying sub.ASM while retrieving top.PRT"));
    EXPECT_EQ(take(), info("dbms_op", "copying sub.ASM while retrieving top.PRT"));

    DbmsOp_Info *found = nullptr;
    // The search climbs two parents, from s past c to r. When nothing matches, found is set to
    // null, so an earlier hit cannot be mistaken for a new one.
    EXPECT_EQ(dbmsop_info_find_action(&s, DBMSOP_RETRIEVE, &found), 1);
    EXPECT_EQ(found, &r);
    EXPECT_EQ(dbmsop_info_find_action(&s, DBMSOP_DELETE, &found), 0);
    EXPECT_EQ(found, nullptr);
    // Both answers come from the parent c and not from s itself: 7 is its dbms_opts and 1 its
    // copy_update_pobj_type.
    EXPECT_EQ(dbmsop_copy_get_opts_from_parent(&s), 7);
    EXPECT_EQ(dbmsop_save_get_copy_draw_for_obj(&s), 1);
    // Names match without regard to case, so "TOP" finds top, but the object type must match as
    // well. A null name matches nothing.
    EXPECT_EQ(dbmsop_retr_is_obj_retrieving(&r, 2, u"TOP"), 1);
    EXPECT_EQ(dbmsop_retr_is_obj_retrieving(&r, 1, u"top"), 0);
    EXPECT_EQ(dbmsop_retr_is_obj_retrieving(&r, 2, nullptr), 0);
    EXPECT_EQ(dbmsop_retr_is_in_CAD_package(&r), 0);
    EXPECT_EQ(dbmsop_retr_set_is_CAD_package(&r, 1), 0);
    EXPECT_EQ(dbmsop_retr_is_in_CAD_package(&r), 1);
    EXPECT_EQ(dbmsop_retr_is_in_CAD_package(nullptr), 0);
    EXPECT_EQ(dbmsop_retr_set_package_wpath(&r, u"/tmp/pkg", 1), 0);
    EXPECT_EQ(std::u16string(dbmsop_retr_get_package_wpath(&r)), u"/tmp/pkg");

    wchar16 file[DBMSOP_NAME_SIZE];
    // Here the name is upper-cased too, giving SUB.ASM where the description above has sub.ASM.
    // Without a name the result is 4 and the buffer is set to an empty string, not left with the
    // previous text.
    EXPECT_EQ(dbmsop_info_get_file_name(&c, file), 0);
    EXPECT_EQ(std::u16string(file), u"SUB.ASM");
    DbmsOp_Info empty{};
    dbmsop_info_init(&empty, DBMSOP_CALL, 2, nullptr, nullptr);
    EXPECT_EQ(dbmsop_info_get_file_name(&empty, file), 4);
    EXPECT_EQ(file[0], 0);
    take();

    // The parent nearest to s matters, not the top of the chain: clearing r changes nothing for s.
    // Clearing c removes its tag while s still points to it, so the reader reports a crash and
    // falls back to 0.
    dbmsop_info_clear(&r);
    EXPECT_EQ(dbmsop_save_get_copy_draw_for_obj(&s), 1) << "the copy still holds its tag";
    dbmsop_info_clear(&c);
    EXPECT_EQ(dbmsop_save_get_copy_draw_for_obj(&s), 0);
    EXPECT_EQ(take(), crash("dbmsop_save_get_copy_draw_for_obj", "invalid parent DbmsOp_Info struct"));
    dbmsop_info_clear(&s);
    dbmsop_info_clear(&empty);
}

TEST_F(Dbms, ContentHintsAndModuleWords)
{
    DbmsOp_Info i{};
    int flags = 9;
    const wchar16 *text = u"x";
    // Even with no record the outputs are written, 9 becoming 0 and the text null, so callers need
    // not set them beforehand.
    EXPECT_EQ(dbmsop_info_get_content_hints(nullptr, &flags, &text), 0);
    EXPECT_EQ(flags, 0);
    EXPECT_EQ(text, nullptr);
    dbmsop_info_init(&i, DBMSOP_RETRIEVE, 2, u"a.prt", nullptr);
    EXPECT_EQ(dbmsop_info_set_content_hints(&i, 4, u"a"), 0);
    EXPECT_EQ(dbmsop_info_get_content_hints(&i, &flags, &text), 1);
    EXPECT_EQ(flags, 4);
    EXPECT_EQ(std::u16string(text), u"a");
    dbmsop_info_clear(&i);

    EXPECT_EQ(get_change_check_level(), 2);
    set_change_check_level(3);
    EXPECT_EQ(get_change_check_level(), 3);
    // The level and the flag belong to the module and not to a descriptor. They are put back to 2
    // and 0 so that later tests start from the same values; the exchange returns the value it
    // replaces.
    set_change_check_level(2);
    EXPECT_EQ(exchange_dbms_op_flag(5), 0);
    EXPECT_EQ(get_dbms_op_flag(), 5);
    EXPECT_EQ(exchange_dbms_op_flag(0), 5);
}

} // namespace
