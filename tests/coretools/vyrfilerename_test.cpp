/*
 * Renames real files in temporary directories and compares what is left with a listing made by
 * Python. Each case gets its own subdirectory, and the files hold their original names, so the
 * listing shows which file ended up under which name. All directories are listed by a single
 * command after the last case. A second test checks that a target path that is too long is refused
 * and the source stays.
 */
#include "coretools/vyrfilerename.h"

#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

namespace {

std::u16string wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

/* Each directory as Python lists it, sorted, with each file's bytes: one
** line per directory. */
std::string listing(const std::vector<std::string> &dirs)
{
    // The paths go to the shell in single quotes, so a path containing such a quote would break
    // the command.
    std::string args;
    for (const std::string &d : dirs)
        args += " '" + d + "'";
    return testCommandOutput("python3 -c \"import os,sys\n"
                             "for d in sys.argv[1:]: print(' '.join(n+'='+open(os.path.join(d,n)).read() "
                             "for n in sorted(os.listdir(d))))\"" +
                             args);
}

TEST(FileRename, EveryVersionAgainstPythonsListing)
{
    // A star as the version moves each version and keeps its number, with or without a star in the
    // target. A file without a version counts as version 1 there, so m.prt becomes n.prt.1, but a
    // plain name to a plain name adds no number.
    struct Case {
        std::vector<const char *> files;
        const char *from, *to;
        int result;
        const char *after;
    } cases[] = {
        {{"m.prt.1", "m.prt.2", "m.prt.4", "other.prt.1"},
         "m.prt.*",
         "n.prt",
         1,
         "n.prt.1=m.prt.1 n.prt.2=m.prt.2 n.prt.4=m.prt.4 other.prt.1=other.prt.1"},
        {{"m.prt.1", "m.prt.2"}, "m.prt.*", "n.prt.*", 1, "n.prt.1=m.prt.1 n.prt.2=m.prt.2"},
        {{"m.prt"}, "m.prt.*", "n.prt", 1, "n.prt.1=m.prt"},
        {{"m.prt", "m.prt.2"}, "m.prt.*", "n.prt", 1, "n.prt.1=m.prt n.prt.2=m.prt.2"},
        {{"m.prt.3"}, "m.prt.3", "n.prt.7", 1, "n.prt.7=m.prt.3"},
        {{"m.prt"}, "m.prt", "n.prt", 1, "n.prt=m.prt"},
        {{"x.prt"}, "m.prt.*", "n.prt", 0, "x.prt=x.prt"},
        {{"x.prt"}, "m.prt", "n.prt", 0, "x.prt=x.prt"},
    };
    VyrTestDir top;
    std::vector<std::string> dirs;
    std::string expected;
    for (const Case &c : cases) {
        /* A dotted directory above the files does not shift the version dot. */
        std::string sub = top / ("case" + std::to_string(dirs.size()) + ".b.c");
        ASSERT_EQ(mkdir(sub.c_str(), 0755), 0);
        for (const char *f : c.files)
            ASSERT_TRUE(VyrTestDir::write(sub + "/" + f, f));
        EXPECT_EQ(File_rename(wide(sub + "/" + c.from).c_str(), wide(sub + "/" + c.to).c_str()), c.result) << c.from;
        dirs.push_back(sub);
        expected += std::string(expected.empty() ? "" : "\n") + c.after;
    }
    EXPECT_EQ(listing(dirs), expected);
}

TEST(FileRename, OverlongNamesRefused)
{
    VyrTestDir dir;
    // The directory, the separator and the x's make 257 characters. With a directory path of 20
    // that is 236 x's, below the 255 Linux allows for one name, so the refusal must come from
    // File_rename.
    std::string longName = dir / std::string(257 - dir.path().size() - 1, 'x');
    ASSERT_EQ(longName.size(), 257u);
    ASSERT_TRUE(VyrTestDir::write(dir / "a.prt", "a"));
    EXPECT_EQ(File_rename(wide(dir / "a.prt").c_str(), wide(longName).c_str()), 0);
    struct stat st;
    EXPECT_EQ(stat((dir / "a.prt").c_str(), &st), 0);
}

} // namespace
