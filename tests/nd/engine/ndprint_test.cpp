/*
** ND prints into the VYRE_PRINT_ND folder: names and counters per
** direction, the print's text, names from hostile model names kept inside
** the folder, links not followed, and the variable read once.
*/
#include "nd/engine/ndprint.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "jix/jixstd/services/jixtraverse.h"
#include "nd/gen/ndmodel_l01.h"
#include "nd/gen/ndmodel_l03.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestenv.h"

namespace {

// Reads in binary mode so that the "\r\n" line ends reach the comparison unchanged. A file that
// cannot be opened gives an empty string, not a failure.
std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A folder that cannot be opened gives the same empty set as an empty one, so an empty result
// alone does not prove that the folder exists.
std::set<std::string> names(const std::string &dir)
{
    std::set<std::string> out;
    if (DIR *d = opendir(dir.c_str())) {
        while (dirent *e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                out.insert(e->d_name);
        closedir(d);
    }
    return out;
}

/* The object's print at step 2 and a line end, in Windows text mode. */
std::string printed(xobject *o)
{
    std::stringbuf print;
    xprint(xany(o), &print, 2);
    // Each "\n" becomes "\r\n", including the one added at the end: "a\nb" turns into
    // "a\r\nb\r\n".
    return std::regex_replace(print.str() + "\n", std::regex("\n"), "\r\n");
}

// Gives each test its own folder and one object of each form, so counters and files of one test
// cannot reach the next.
class NdPrint : public ::testing::Test {
protected:
    VyrTestDir dir;
    xrchandle<ND_Model_L03_i> l03{ND_Model_L03_i::factory(0)};
    xrchandle<ND_Model_L01_i> l01{ND_Model_L01_i::factory(0)};
    xobject *L03() { return (xobject *)l03.get(); }
    xobject *L01() { return (xobject *)l01.get(); }
};

TEST_F(NdPrint, OffWithoutAFolder)
{
    // The cast gives both list entries one type, which the loop's list needs. A null root and an
    // empty one both mean that printing is off.
    for (const char *root : {(const char *)nullptr, ""}) {
        nd_print_folder off(root);
        EXPECT_FALSE(off.on());
        EXPECT_EQ(off.print(L03(), "box.prt", ND_PRINT_SAVE), 0);
        EXPECT_EQ(off.print(nullptr, "box.prt", ND_PRINT_READ), 0);
    }
}

TEST_F(NdPrint, FoldersAreMadeWithTheirParentsEvenBeforeAnObject)
{
    nd_print_folder folder((dir / "a/b").c_str());
    // The null object prints nothing and returns 0, yet both folders must be there afterwards,
    // along with the missing parents a and b.
    EXPECT_EQ(folder.print(nullptr, "box.prt", ND_PRINT_SAVE), 0);
    EXPECT_EQ(names(dir / "a/b"), (std::set<std::string>{"read", "save"}));
    EXPECT_TRUE(names(dir / "a/b/save").empty());
}

// The first print of a direction has no number and the second gets ".2". The count runs over all
// models and types of that direction: a.prt is first, b.asm gets .2 although its name is new, and
// inst.prt gets .3. The three saves before them do not move the read counter.
TEST_F(NdPrint, CountersNumberEachDirectionFromTheSecondPrint)
{
    nd_print_folder folder(dir.path().c_str());
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(folder.print(L03(), "box.prt", ND_PRINT_SAVE), 1);
    EXPECT_EQ(folder.print(nullptr, "x.prt", ND_PRINT_READ), 0) << "a null object is not counted";
    EXPECT_EQ(folder.print(L03(), "a.prt", ND_PRINT_READ), 1);
    EXPECT_EQ(folder.print(L01(), "b.asm", ND_PRINT_READ), 1);
    EXPECT_EQ(folder.print(L01(), "inst<gen>.prt", ND_PRINT_READ), 1);
    EXPECT_EQ(names(dir / "save"),
              (std::set<std::string>{"box.prt.ndmodel_l03", "box.prt.ndmodel_l03.2", "box.prt.ndmodel_l03.3"}));
    EXPECT_EQ(names(dir / "read"),
              (std::set<std::string>{"a.prt.ndmodel_l03", "b.asm.ndmodel_l01.2", "inst.prt.ndmodel_l01.3"}));
    EXPECT_EQ(slurp(dir / "save/box.prt.ndmodel_l03.2"), printed(L03()));
    EXPECT_EQ(slurp(dir / "read/inst.prt.ndmodel_l01.3"), printed(L01()));
    // Guards the comparisons above: with an empty print on both sides they would prove little.
    EXPECT_GT(printed(L01()).size(), 20u);
}

TEST_F(NdPrint, NamesFromModelNamesStayInsideTheFolder)
{
    // A model name loses its path, its "<gen>" part and its control characters. The type gives
    // only what stands before "::", without separators. A name with no extension keeps an empty
    // one, hence the two dots in "plain..ndmodel_l03". Parts made only of ".." become "_", while
    // "../evil" keeps its dots and gives "x.prt...evil".
    struct Case {
        const char *model, *type;
        int n;
        const char *want;
    } cases[] = {
        {"box.prt", "ndmodel_l03::Model_L03", 1, "box.prt.ndmodel_l03"},
        {"inst<gen>.prt", "ndmodel_l01::Model_L01", 3, "inst.prt.ndmodel_l01.3"},
        {"BOX.PRT", "ndmodel_l03::Model_L03", 2, "BOX.PRT.ndmodel_l03.2"},
        {"plain", "ndmodel_l03::Model_L03", 1, "plain..ndmodel_l03"},
        {"../x", "ndmodel_l03::Model_L03", 1, "x..ndmodel_l03"},
        {"../../etc/passwd", "m::T", 1, "passwd..m"},
        {"a\\..\\b.prt", "m::T", 1, "b.prt.m"},
        {"bo\x01x\x7f.prt", "m::T", 1, "box.prt.m"},
        {"", "m::T", 1, "..m"},
        {"..", "m::T", 1, "_..m"},
        {"x.prt", "../evil::T", 1, "x.prt...evil"},
        {"x.prt", "..::T", 1, "x.prt._"},
        {"x.prt", "a/b\\c::T", 1, "x.prt.abc"},
        {"x.prt", nullptr, 1, "x.prt."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.model);
        std::string got = nd_print_folder::file_name(c.model, c.type, c.n);
        EXPECT_EQ(got, c.want);
        // Checked apart from the expected names, so the rule also covers a row added with a wrong
        // expectation.
        EXPECT_EQ(got.find_first_of("/\\"), std::string::npos);
        EXPECT_TRUE(got != "." && got != "..");
    }
    /* Whatever the model name, the print is a file of the save folder. */
    nd_print_folder folder(dir.path().c_str());
    for (const Case &c : cases)
        folder.print(L03(), c.model, ND_PRINT_SAVE);
    EXPECT_EQ(names(dir.path()), (std::set<std::string>{"read", "save"}));
    // The shared counter gives each print its own number, so even rows that reduce to the same
    // name, such as the two that become box.prt, leave separate files.
    EXPECT_EQ(names(dir / "save").size(), std::size(cases));
}

TEST_F(NdPrint, PlantedLinkIsNotFollowed)
{
    VyrTestDir elsewhere;
    const std::string victim = elsewhere / "victim";
    ASSERT_TRUE(VyrTestDir::write(victim, "keep"));
    nd_print_folder folder(dir.path().c_str());
    // Works only because the constructor has already made the save folder. The link takes the
    // exact name that the first print will use.
    ASSERT_EQ(symlink(victim.c_str(), (dir / "save/box.prt.ndmodel_l03").c_str()), 0);
    EXPECT_EQ(folder.print(L03(), "box.prt", ND_PRINT_SAVE), 1) << "attempted, though nothing was written";
    EXPECT_EQ(slurp(victim), "keep");
    // The refused print still used up number 1, so this one goes to ".2" and does not meet the
    // link again.
    EXPECT_EQ(folder.print(L03(), "box.prt", ND_PRINT_SAVE), 1);
    EXPECT_EQ(slurp(dir / "save/box.prt.ndmodel_l03.2"), printed(L03()));
}

TEST_F(NdPrint, VariableIsReadOnce)
{
    // With the variable set from outside, the first call below would switch printing on, and the
    // test could not show anything.
    if (getenv("VYRE_PRINT_ND"))
        GTEST_SKIP() << "VYRE_PRINT_ND is set for this run";
    // This call fixes the answer for the process. Setting the variable afterwards must change
    // nothing, which the empty folder confirms.
    EXPECT_EQ(nd_debug_print(L03(), "box.prt", ND_PRINT_SAVE), 0);
    VyrTestEnv set("VYRE_PRINT_ND", dir.path().c_str());
    EXPECT_EQ(nd_debug_print(L03(), "box.prt", ND_PRINT_SAVE), 0);
    EXPECT_TRUE(names(dir.path()).empty());
}

} // namespace
