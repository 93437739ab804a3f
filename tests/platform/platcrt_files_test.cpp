/*
 * Checks the path helpers: splitting and joining, full paths, searching a list of directories,
 * choosing a temporary directory and reserving names in it. The split and join tests work on
 * strings alone. The others run on the InScratchDir fixture, whose relative names resolve inside a
 * scratch directory, and they compare results with the file system or with the realpath command.
 * Some set environment variables, which belong to the whole process, and unset them before they
 * end.
 */
#include "platform/platcrt_files.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

namespace fs = std::filesystem;

namespace {

// One path and the parts expected from it; joining the parts must give the path back, so
// separators stay with dir and the dot with ext.
struct SplitCase {
    const char *path, *dir, *fname, *ext;
};

TEST(SplitPath, ComponentsByWindowsRulesWithoutDrives)
{
    const SplitCase cases[] = {
        {"/home/u/models/bracket.prt.3", "/home/u/models/", "bracket.prt", ".3"},
        {"noext", "", "noext", ""},
        {".profile", "", "", ".profile"},
        {"dir\\sub\\file.txt", "dir\\sub\\", "file", ".txt"},
        {"a.b/c", "a.b/", "c", ""},
        {"C:name.x", "", "C:name", ".x"}, /* no drive letters */
        {"/", "/", "", ""},
        {"", "", "", ""},
    };
    for (const SplitCase &c : cases) {
        // The drive starts as "?" so that the check for "" shows it was written.
        char drive[PLAT_MAX_DRIVE] = "?", dir[PLAT_MAX_DIR], fname[PLAT_MAX_FNAME], ext[PLAT_MAX_EXT];
        platSplitPath(c.path, drive, dir, fname, ext);
        EXPECT_STREQ(drive, "") << c.path;
        EXPECT_STREQ(dir, c.dir) << c.path;
        EXPECT_STREQ(fname, c.fname) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;

        char path[PLAT_MAX_PATH];
        platMakePath(path, drive, dir, fname, ext);
        EXPECT_STREQ(path, c.path) << "makepath undoes splitpath";
    }
    char fname[PLAT_MAX_FNAME];
    platSplitPath("x/y.z", nullptr, nullptr, fname, nullptr);
    EXPECT_STREQ(fname, "y") << "outputs may be left out";
}

TEST(SplitPath, ComponentTooLongForItsBufferWritesNothing)
{
    // Only the file name is too long, yet dir and ext, which would fit, must come back empty too.
    std::string longName(300, 'n');
    char dir[PLAT_MAX_DIR] = "x", fname[PLAT_MAX_FNAME] = "x", ext[PLAT_MAX_EXT] = "x";
    errno = 0;
    platSplitPath(("d/" + longName + ".e").c_str(), nullptr, dir, fname, ext);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_STREQ(dir, "");
    EXPECT_STREQ(fname, "");
    EXPECT_STREQ(ext, "");
}

TEST(MakePath, AddsSeparatorAndDotAndRefusesOverflow)
{
    char path[PLAT_MAX_PATH];
    platMakePath(path, "C", "a/b", "c", "txt");
    EXPECT_STREQ(path, "a/b/c.txt") << "the drive is ignored";
    platMakePath(path, nullptr, "a\\", "c", ".txt");
    EXPECT_STREQ(path, "a\\c.txt");
    platMakePath(path, nullptr, nullptr, "c", nullptr);
    EXPECT_STREQ(path, "c");

    // 256 + 1 separator + 4 + 1 dot + 3 makes 265 characters, too many for the buffer, so the
    // result is empty, not cut short.
    std::string dir(256, 'd');
    errno = 0;
    platMakePath(path, nullptr, dir.c_str(), "name", "ext");
    EXPECT_STREQ(path, "");
    EXPECT_EQ(errno, ERANGE);
}

// Members are built in the order declared: dir needs scratch, and cwd needs dir. Reordering them
// would use a member before it exists.
class InScratchDir : public ::testing::Test {
protected:
    VyrTestDir scratch;
    const std::string dir = scratch.path();
    VyrTestCwd cwd{dir};
};

TEST_F(InScratchDir, FullPathResolvesDotsByNameAsRealpathDoes)
{
    const char *cases[] = {"a/b/../c", "./x/./y/", "../..", "/a/./b/../../c", "a//b", "..", "/..", "x/.."};
    // With a null buffer getcwd allocates the string, so it is freed at the end of the test.
    char *cwd = getcwd(nullptr, 0);
    for (const char *rel : cases) {
        char out[PLAT_MAX_PATH];
        ASSERT_EQ(platFullPath(out, rel, sizeof out), out) << rel;
        // The -m option accepts missing components and -s leaves symbolic links alone, which makes
        // realpath work by name as platFullPath does.
        std::string ref = testCommandOutput(std::string("realpath -m -s -- '") + rel + "'");
        std::string got = out;
        if (got.size() > 1 && got.back() == '/')
            got.pop_back(); /* realpath drops a trailing separator; we keep it */
        EXPECT_EQ(got, ref) << rel;
    }
    char out[PLAT_MAX_PATH];
    EXPECT_STREQ(platFullPath(out, "x/", sizeof out), (std::string(cwd) + "/x/").c_str());
    EXPECT_STREQ(platFullPath(out, "a\\b", sizeof out), (std::string(cwd) + "/a/b").c_str());
    EXPECT_STREQ(platFullPath(out, nullptr, sizeof out), cwd);

    // A null buffer asks for an allocated block, which the caller must free.
    char *block = platFullPath(nullptr, "q", 0);
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, (std::string(cwd) + "/q").c_str());
    free(block);

    size_t need = strlen(cwd) + 3; /* "/q" and the NUL */
    errno = 0;
    EXPECT_EQ(platFullPath(out, "q", need - 1), nullptr);
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(platFullPath(out, "q", need), out);
    free(cwd);
}

TEST_F(InScratchDir, SearchEnvTriesCurrentDirectoryThenTheList)
{
    fs::create_directories("bin1");
    fs::create_directories("bin2");
    std::ofstream("bin2/tool") << "x";
    std::ofstream("here") << "x";
    // The list holds a missing directory, an empty entry, bin1 without the file, and the relative
    // bin2, so the search has to pass over three entries before it finds the tool.
    setenv("VYR_SEARCH", (dir + "/missing::" + dir + "/bin1:bin2").c_str(), 1);

    char out[PLAT_MAX_PATH];
    platSearchEnv("tool", "VYR_SEARCH", out);
    EXPECT_STREQ(out, (dir + "/bin2/tool").c_str()) << "a relative list entry is made absolute";
    platSearchEnv("here", "VYR_SEARCH", out);
    EXPECT_STREQ(out, (dir + "/here").c_str());

    errno = 0;
    platSearchEnv("nothing", "VYR_SEARCH", out);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(errno, ENOENT);
    // With the variable unset there is just the current directory, which holds no "tool".
    platSearchEnv("tool", "VYR_SEARCH_UNSET", out);
    EXPECT_STREQ(out, "");
    unsetenv("VYR_SEARCH");
}

TEST_F(InScratchDir, TemporaryDirectoryIsTmpThenCallerThenTmpdir)
{
    fs::create_directories("t1");
    fs::create_directories("t2");
    fs::create_directories("t3");
    std::string t1 = dir + "/t1", t2 = dir + "/t2", t3 = dir + "/t3", none = dir + "/none";
    // A null tmp or tmpdir means the variable is unset. A name that is no directory is passed
    // over: with TMP at "none" and TMPDIR at t2 the answer is t2, and with nothing usable it is
    // /tmp.
    struct Case {
        const char *tmp, *tmpdir, *caller;
        std::string expected;
    } cases[] = {
        {t1.c_str(), t2.c_str(), t3.c_str(), t1}, {nullptr, t2.c_str(), t3.c_str(), t3},
        {nullptr, t2.c_str(), nullptr, t2},       {none.c_str(), t2.c_str(), nullptr, t2},
        {"", nullptr, nullptr, "/tmp"},           {nullptr, nullptr, none.c_str(), "/tmp"},
    };
    for (const Case &c : cases) {
        c.tmp ? setenv("TMP", c.tmp, 1) : unsetenv("TMP");
        c.tmpdir ? setenv("TMPDIR", c.tmpdir, 1) : unsetenv("TMPDIR");
        EXPECT_EQ(platTempDir(c.caller), c.expected);
    }
    unsetenv("TMP");
    unsetenv("TMPDIR");
}

TEST_F(InScratchDir, ReservedNamesExistEmptyPrivateAndDistinct)
{
    std::string a, b;
    ASSERT_EQ(platTempReserve(dir, "pre", a), 0);
    // A trailing separator on the directory must not be doubled; the length check below would show
    // it.
    ASSERT_EQ(platTempReserve(dir + "/", "pre", b), 0);
    EXPECT_NE(a, b);
    for (const std::string &n : {a, b}) {
        EXPECT_EQ(n.rfind(dir + "/pre", 0), 0u) << n;
        // The directory, one separator, the three letters of "pre" and six generated characters.
        EXPECT_EQ(n.size(), dir.size() + 1 + 3 + 6);
        struct stat st;
        ASSERT_EQ(stat(n.c_str(), &st), 0) << n;
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    // The template ends in five X where six are needed.
    char bad[] = "nameXXXXX";
    EXPECT_EQ(platTempReserveTemplate(bad), EINVAL);
    std::string missing;
    EXPECT_EQ(platTempReserve(dir + "/none", "p", missing), ENOENT);
}

} // namespace
