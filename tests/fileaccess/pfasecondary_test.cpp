#include "fileaccess/pfasecondary.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "fileaccess/pfadirhooks.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaparse.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"

using namespace pfatest;

namespace {

/* What the test location lists beside its models, and how often the
** release it hands out ran. */
std::vector<const char *> g_names;
// Runs parallel to g_names: entry i is the type of name i, so both must have the same length.
std::vector<int> g_types;
int g_released = 0;

void releaseNames(char **, int *, int) { g_released++; }

// Hands out pointers into the vectors themselves, with no copy. The vectors must stay unchanged
// until the release has run, which here merely counts.
int contentNames(pfa_file *, void *names, void *types, void *count, void *release)
{
    *(char ***)names = (char **)g_names.data();
    *(int **)types = g_types.data();
    *(int *)count = (int)g_names.size();
    *(pfa_content_names_release *)release = releaseNames;
    return 0;
}

class Secondary : public ScratchFiles {};

TEST_F(Secondary, ListedContentNames)
{
    TestLocation loc(LOC_A);
    loc.method(PFAM_PfaGetContentNames, PLM_CALL_FPPPP, contentNames);
    name(f, "bolt.prt");
    f->location = LOC_A;
    // The model's own name wins with type 0 wherever it stands in the list, and a zip wins over a
    // jar listed before it. A list with neither gives result 0.
    const struct {
        std::vector<const char *> names;
        std::vector<int> types;
        int result, type;
    } cases[] = {
        {{"bolt.prt", "bolt.prt.zip"}, {1, 4}, 1, 0},
        {{"bolt.prt.zip", "bolt.prt"}, {4, 1}, 1, 0},
        {{"bolt.prt.jar", "bolt.prt.zip"}, {4, 4}, 1, SECONDARY_ZIP},
        {{"bolt.prt.jar"}, {4}, 1, SECONDARY_JAR},
        {{"bolt.prt", "bolt.prt.jar"}, {5, 4}, 1, 0},
        {{"nut.prt.zip", "bolt.drw"}, {4, 4}, 0, 0},
        {{"bolt.prt.zip"}, {1}, 1, SECONDARY_ZIP},
    };
    for (const auto &c : cases) {
        g_names = c.names;
        g_types = c.types;
        g_released = 0;
        int type = 0;
        EXPECT_EQ(check_secondary_contents(u"cvws:/ws3/bolt.prt", &type, f), c.result) << c.names[0];
        EXPECT_EQ(type, c.type) << c.names[0];
        // The names must be given back exactly once, also when nothing matched.
        EXPECT_EQ(g_released, 1);
        // This call returns the type alone, so 0 stands both for a plain model and for nothing
        // found.
        EXPECT_EQ(secondary_type_of(u"cvpub:/area/bolt.prt", f), c.result ? c.type : 0);
    }
    /* Null and empty names are noted and passed over. */
    g_names = {nullptr, "", "bolt.prt.jar"};
    g_types = {4, 4, 4};
    take();
    EXPECT_EQ(secondary_type_of(u"cvws:/ws3/bolt.prt", f), SECONDARY_JAR);
    std::string notes = take();
    EXPECT_NE(notes.find("NULL secondary name"), std::string::npos) << notes;
    EXPECT_NE(notes.find("No secondary name"), std::string::npos) << notes;
    // f outlives loc, so it is moved off LOC_A before loc goes out of scope.
    f->location = PfaStdFilesystem;
}

TEST_F(Secondary, PlainNamesAndBadInputs)
{
    // A marker value: for names that are not looked up, the call returns 1 and must leave the type
    // alone.
    int type = 77;
    EXPECT_EQ(check_secondary_contents(u"/models/bolt.prt", &type, nullptr), 1);
    EXPECT_EQ(check_secondary_contents(u"CVWS:/ws3/bolt.prt", &type, nullptr), 1) << "case matters";
    EXPECT_EQ(type, 77) << "untouched";
    EXPECT_EQ(check_secondary_contents(nullptr, &type, nullptr), 1);
    EXPECT_EQ(check_secondary_contents(u"cvws:/a.prt", nullptr, nullptr), 1);
    // Two reports, one for the null name and one for the null type pointer. Both calls still
    // answer 1, and the plain names before them add no report.
    EXPECT_EQ(take(),
              crash("check_secondary_contents", "bad inputs") + crash("check_secondary_contents", "bad inputs"));
    EXPECT_EQ(secondary_type_of(nullptr, nullptr), 0);
}

int archiveHook(pfa_file *, pfa_file *) { return 0; }

/* Without the content-name query: the model opens (no archive), or a zip
** or jar beside it is found once a file browser is installed. */
TEST_F(Secondary, ArchiveBesideWithoutContentNames)
{
    ASSERT_TRUE(dir.write(dir / "open.prt", "x"));
    ASSERT_TRUE(dir.write(dir / "zipped.prt.zip", "x"));
    ASSERT_TRUE(dir.write(dir / "jarred.prt.jar", "x"));
    std::string base = dir / "";
    EXPECT_EQ(coretest::inChild([&] {
                  std::string out;
                  // The pass without hooks has to come first, since nothing in the child removes
                  // them again.
                  for (bool hooks : {false, true}) {
                      if (hooks)
                          set_dir_ui_hooks(archiveHook, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
                      for (const char *model : {"open.prt", "zipped.prt", "jarred.prt", "none.prt"}) {
                          Rec r;
                          pfa_put_full_name(r, (base + model).c_str());
                          int type = 0;
                          int result = check_secondary_contents(u"cvws:/ws/m.prt", &type, r);
                          // Gives eight "result:type" pairs, four for each pass. Only open.prt is
                          // found without hooks; with them zipped.prt gives 9000 and jarred.prt
                          // 10020, while none.prt stays at 0:0.
                          out += std::to_string(result) + ":" + std::to_string(type) + " ";
                      }
                  }
                  return out;
              }),
              "1:0 0:0 0:0 0:0 1:0 1:9000 1:10020 0:0 ");
}

} // namespace
