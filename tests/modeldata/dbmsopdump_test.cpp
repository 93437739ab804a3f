/*
** The dump of a descriptor, line by line.
*/
#include "modeldata/dbmsopdump.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"

namespace {

// The dump hands over one line at a time along with the caller's pointer, here the vector. Each
// line is copied into a string at once, so nothing depends on the buffer lasting beyond the
// callback.
std::vector<std::string> dump(const DbmsOp_Info *info)
{
    std::vector<std::string> lines;
    dbmsop_info_dump_lines(
        info, [](const char *line, void *data) { static_cast<std::vector<std::string> *>(data)->push_back(line); },
        &lines);
    return lines;
}

TEST(DbmsOpDump, RetrieveSaveAndCopy)
{
    pfa_file *record = pfa_from_wname(u"/tmp/gear.prt");
    ASSERT_NE(record, nullptr);
    DbmsOp_Info r{};
    // The distinct numbers show where each argument lands: 3 prints as dbms_opts, 4 as pdm_flags
    // and the final 1 as retr_mode. Fields not passed print their defaults, such as -1 for
    // inst_viz_type.
    dbmsop_retr_init(&r, 2, u"/tmp/gear.prt", nullptr, 0, -1, 1, 3, u"other", record, 4, 1);
    dbmsop_retr_set_spin_number(&r, 12);
    EXPECT_EQ(dump(&r), (std::vector<std::string>{
                            "info: name = gear, db_action = 9, db_type = 2, valid = 9271",
                            "info.retrieve: inst_viz_type = -1, is_CAD_package = 0, dbms_opts = 3, retr_mode = 1, "
                            "pdm_flags = 4, depth = 0, package_zip_type = 0, spin_number = 12, retrieve_status = 0, "
                            "dbms_oth_name = other, pfa = /tmp/gear.prt, inst_pfa = <null>, CAD_package_path = <null>",
                        }));

    DbmsOp_Info s{};
    // The parent r is set but does not appear, since the dump covers a single record and does not
    // follow the chain.
    dbmsop_info_init(&s, DBMSOP_SAVE, 1, u"top.asm", &r);
    dbmsop_save_set_force_VIZ_vers(&s, 1474);
    EXPECT_EQ(dump(&s), (std::vector<std::string>{
                            "info: name = top, db_action = 10, db_type = 1, valid = 9271",
                            "info.save: force_VIZ_this_version = 1474, save_status = 0, save_CAD_package_pfa = <null>, "
                            "save_VIZ_pfa = <null>",
                        }));

    DbmsOp_Info c{};
    dbmsop_info_init(&c, DBMSOP_COPY, 4, u"sheet.drw", nullptr);
    // The character U+00E9 must come out as the two bytes C3 A9, so the dump writes wide names as
    // UTF-8.
    dbmsop_copy_set_new_common_name(&c, u"Common \u00e9");
    EXPECT_EQ(dump(&c), (std::vector<std::string>{
                            "info: name = sheet, db_action = 2, db_type = 4, valid = 9271",
                            "info.copy: copying_drawing = 0, copy_update_pobj_type = 0, dbms_opts = 0, from_to = 0, "
                            "recursive_copy_notify = 0, saveas_dir = <null>, new_common_name = Common \xc3\xa9",
                        }));

    DbmsOp_Info d{};
    dbmsop_info_init(&d, DBMSOP_DELETE, 2, u"x.prt", nullptr);
    // A delete record has no block line of its own, so only the general line appears. A null
    // record produces no lines.
    EXPECT_EQ(dump(&d).size(), 1u);
    EXPECT_TRUE(dump(nullptr).empty());
    ct_dbmsop_info_dump(nullptr, &d);

    for (DbmsOp_Info *i : {&r, &s, &c, &d})
        dbmsop_info_clear(i);
    pfa_free_vyr_file(&record);
}

} // namespace
