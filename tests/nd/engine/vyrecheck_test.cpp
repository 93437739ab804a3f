/*
** The file-type check over files the model-file writer made: codes, the
** type (the category of the object type) and the header's subtype.
*/
#include "nd/engine/vyrecheck.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "fileaccess/pfaobjtype.h"
#include "tests/modeldata/pmetabind_testutil.h"
#include "tests/nd/engine/vyremodel_testutil.h"
#include "tests/support/vyrtestdir.h"

namespace {

const std::string kUnicodeDir = "d\xC3\xA9\xE9\x83\xA8";         // dé部
const std::string kUnicodeName = "mod\xC3\xA9l\xE9\x83\xA8.prt"; // modél部.prt

class VyreCheck : public mdtest::BoundHooksTest {
protected:
    void SetUp() override
    {
        mdtest::BoundHooksTest::SetUp();
        ASSERT_TRUE(vyretest_write_model(dir_ / "part.prt", 1, 1));
        ASSERT_TRUE(vyretest_write_model(dir_ / "plain.prt", 1, -1));
        ASSERT_TRUE(vyretest_write_model(dir_ / "assy.asm", 2, 27));
        ASSERT_EQ(mkdir((dir_ / kUnicodeDir).c_str(), 0700), 0);
        ASSERT_TRUE(vyretest_write_model(dir_ / kUnicodeDir + "/part.prt", 1, 1));
        ASSERT_TRUE(VyrTestDir::write(dir_ / kUnicodeName, "a name no model type carries\n"));
        ASSERT_TRUE(vyretest_write_model(dir_ / "concept.cpt", 1, 1));
        ASSERT_TRUE(VyrTestDir::write(dir_ / "notes.txt", "plain text\n"));
        ASSERT_TRUE(VyrTestDir::write(dir_ / "bad.prt", "this is no model file\nat all\n"));
    }
    VyrTestDir dir_;
};

TEST_F(VyreCheck, CodesTypesAndSubtypes)
{
    VyreTestConceptExtension concept_ext;
    ASSERT_TRUE(concept_ext.ok);
    const int txt_category = obj_type_get_category(obj_type_from_ext("txt") == -2 ? -1 : obj_type_from_ext("txt"));
    const struct {
        const char *file;
        int code, type, subtype;
    } cases[] = {
        {"missing.prt", 1, 1, -2},                   // not reachable: the name still tells the type
        {"notes.txt", 1, txt_category, -2},          // no model type
        {"bad.prt", 2, 1, -2},                       // the header does not open
        {"part.prt", 0, 1, 1},                       // a part and its subtype
        {"plain.prt", 0, 1, -1},                     // a header without subtype
        {"assy.asm", 0, 2, 27},                      // an assembly
        {"d\xC3\xA9\xE9\x83\xA8/part.prt", 0, 1, 1}, // a UTF-8 folder
        {"mod\xC3\xA9l\xE9\x83\xA8.prt", 1, 0, -2},  // a model name must be ASCII: untyped
        {"concept.cpt", 0, 0, -2},                   // category 0: no header read
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        int type = -99, subtype = -99;
        EXPECT_EQ(vyre_file_check_type((dir_ / c.file).c_str(), &type, &subtype), c.code);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(subtype, c.subtype);
        // Without a subtype wanted the header is not read: a bad header passes.
        type = -99;
        EXPECT_EQ(vyre_file_check_type((dir_ / c.file).c_str(), &type, nullptr), c.code == 2 ? 0 : c.code);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(vyre_file_check_type((dir_ / c.file).c_str(), nullptr, nullptr), c.code == 2 ? 0 : c.code);
    }
}

TEST_F(VyreCheck, NullAndEmptyPathsAreNoModelFiles)
{
    int type = -99, subtype = -99;
    EXPECT_EQ(vyre_file_check_type(nullptr, &type, &subtype), 1);
    EXPECT_EQ(type, -99); // no record, nothing to tell
    EXPECT_EQ(subtype, -99);
    EXPECT_EQ(vyre_file_check_type("", &type, &subtype), 1);
    EXPECT_EQ(subtype, -2);
}

} // namespace
