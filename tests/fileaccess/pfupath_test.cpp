/*
 * Checks the path functions first on plain strings, then on real directory trees, and last under
 * denied permissions. Portable paths separate with '|', and the calls also take system paths, so
 * the tests mix both forms and use portable() to build expected values. Results of the tree calls
 * are verified through the system's own stat, symlink and mkdir or through Python, not through the
 * library alone. Statuses are plain numbers: 1 is success, 3 the end of a listing, 5 a missing
 * name, 8 a denied access, 16 a refused operation; the yes-or-no functions answer 1 and 0.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "coretools/ctmemmgr/vyrarrhelp.h"
#include "fileaccess/pfupath.h"
#include "tests/coretools/coretools_child_testutil.h"
#include "tests/fileaccess/pfu_testutil.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtesthex.h"
#include "tests/support/vyrtestpy.h"

namespace {

using pfutest::readBytes;
using pfutest::writeBytes;

// Changes only '/', so a backslash within a name stays visible in expected values.
std::string portable(std::string p)
{
    std::replace(p.begin(), p.end(), '/', '|');
    return p;
}

// Uses lstat, so a dangling link counts as existing; stat would overlook one left behind by a
// removal.
bool exists(const std::string &p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

/* ---- path form ---- */

TEST(PfuPathForm, ToPortable)
{
    // One trailing separator is dropped, so "a//" keeps a bar and "|" becomes empty. Conversion
    // stops at the first blank or tab with result 0: "x/y\tz/w" has only its first slash changed.
    struct Case {
        const char *in;
        int result;
        const char *out;
    } cases[] = {
        {"a/b\\c|", 1, "a|b|c"},     {"|", 1, ""},     {"/home/u/x", 1, "|home|u|x"},
        {"d:\\a\\", 1, "d:|a"},      {"", 1, ""},      {"a b/c", 0, "a b/c"},
        {"x/y\tz/w", 0, "x|y\tz/w"}, {"a//", 1, "a|"},
    };
    for (const Case &c : cases) {
        // The conversion works in place, so each literal is copied into a writable buffer.
        char buf[PFU_PATH_SIZE];
        strcpy(buf, c.in);
        EXPECT_EQ(pfu_to_portable(buf), c.result) << c.in;
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

TEST(PfuPathForm, ToSystemStyles)
{
    // Style 3 writes '/', 4 writes '\\' and 5 keeps '|'. The separators column turns all three
    // kinds into the style's own, the bars column touches only '|' and leaves the others as they
    // stand.
    struct Case {
        const char *in;
        int style;
        const char *separators;
        const char *bars;
    } cases[] = {
        {"|a|b\\c/d", 3, "/a/b/c/d", "/a/b\\c/d"},
        {"|a|b\\c/d", 4, "\\a\\b\\c\\d", "\\a\\b\\c/d"},
        {"|a|b", 5, "|a|b", "|a|b"},
    };
    for (const Case &c : cases) {
        char a[64], b[64];
        strcpy(a, c.in);
        strcpy(b, c.in);
        pfu_convert_separators(a, c.style);
        pfu_bars_to_style(b, c.style);
        EXPECT_STREQ(a, c.separators) << c.in << " " << c.style;
        EXPECT_STREQ(b, c.bars) << c.in << " " << c.style;
    }
}

TEST(PfuPathForm, BaseNameAndSplit)
{
    EXPECT_STREQ(pfu_base_name("d:|a|b.prt"), "b.prt");
    EXPECT_STREQ(pfu_base_name("a/b\\c"), "c");
    EXPECT_STREQ(pfu_base_name("plain"), "plain");
    // An empty name answers null and not an empty string, so callers must test before using the
    // result.
    EXPECT_EQ(pfu_base_name(""), nullptr);
    // A root keeps its bar: "|a" gives "|" and "a". A name that ends in its separator has no leaf
    // and answers 29.
    struct Case {
        const char *name;
        int result;
        const char *dir;
        const char *leaf;
    } cases[] = {
        {"d:|a|b", 1, "d:|a", "b"}, {"|a", 1, "|", "a"},    {"d:|", 29, "(unset)", ""},
        {"a", 1, "", "a"},          {"/x/y", 1, "/x", "y"}, {"|", 29, "(unset)", ""},
    };
    for (const Case &c : cases) {
        // The start values show what a failure writes: the leaf is emptied while the directory
        // stays "(unset)".
        char dir[PFU_PATH_SIZE] = "(unset)", leaf[PFU_PATH_SIZE] = "(unset)";
        EXPECT_EQ(pfu_split_path(c.name, dir, leaf), c.result) << c.name;
        EXPECT_STREQ(dir, c.dir) << c.name;
        EXPECT_STREQ(leaf, c.leaf) << c.name;
    }
}

TEST(PfuPathForm, CatPath)
{
    // Exactly one bar joins the parts, whatever separator the directory ends in. A null or empty
    // directory adds none, nor does an empty leaf.
    struct Case {
        const char *dir;
        const char *leaf;
        const char *out;
    } cases[] = {{"d:|a|", "b", "d:|a|b"}, {"", "b", "b"},      {"a", "", "a"},
                 {"a/", "b", "a|b"},       {nullptr, "b", "b"}, {"a\\", "b", "a|b"}};
    for (const Case &c : cases) {
        char out[PFU_PATH_SIZE];
        EXPECT_EQ(pfu_cat_path(c.dir, c.leaf, out), 1);
        EXPECT_STREQ(out, c.out);
    }
    pfutest::ReportLog log;
    // 200 + 1 + 55 = 256 characters are one too many; the result is emptied, not cut. With one
    // letter less, 255 fit.
    std::string dir(200, 'd'), leaf(55, 'l');
    char out[PFU_PATH_SIZE] = "x";
    EXPECT_EQ(pfu_cat_path(dir.c_str(), leaf.c_str(), out), 0);
    EXPECT_STREQ(out, "");
    EXPECT_NE(log.take().find("Overflow!"), std::string::npos);
    leaf.pop_back();
    EXPECT_EQ(pfu_cat_path(dir.c_str(), leaf.c_str(), out), 1);
    EXPECT_EQ(strlen(out), 255u);
}

TEST(PfuPathForm, AbsolutePaths)
{
    pfutest::ReportLog log;
    char a[32] = "d:x";
    // A drive with a relative rest is reported, yet still answered as absolute.
    EXPECT_EQ(pfu_abs_path(a), 1);
    EXPECT_NE(log.take().find("relative paths of the form 'd:rel_path' are not recognized."), std::string::npos);
    char b[32] = "x|y";
    EXPECT_EQ(pfu_abs_path(b), 0);
    char c[32] = "/tmp/q";
    EXPECT_EQ(pfu_abs_path(c), 1);
    EXPECT_STREQ(c, "|tmp|q");
    EXPECT_EQ(log.take(), "");

    VyrTestDir dir;
    // The relative names below are resolved against the current directory, which belongs to the
    // whole process.
    VyrTestCwd guard(dir.path());
    char name[PFU_PATH_SIZE] = "sub/f.txt", out[PFU_PATH_SIZE];
    EXPECT_EQ(pfu_make_abs_path(name, out), 1);
    // The input is rewritten to portable form as well, so it must be a writable buffer.
    EXPECT_STREQ(name, "sub|f.txt");
    EXPECT_EQ(std::string(out), portable(dir.path()) + "|sub|f.txt");
    char cwd[PFU_PATH_SIZE], d[PFU_PATH_SIZE], l[PFU_PATH_SIZE];
    EXPECT_EQ(pfu_getcwd(cwd), 1);
    EXPECT_EQ(std::string(cwd), portable(dir.path()));
    // A bare leaf gets the current directory here, where pfu_split_path answers an empty one.
    EXPECT_EQ(pfu_split_path_cwd("leaf", d, l), 1);
    EXPECT_STREQ(d, cwd);
    EXPECT_STREQ(l, "leaf");
    ASSERT_EQ(pfu_chdir("/"), 1);
    EXPECT_EQ(pfu_getcwd(cwd), 1);
    // The root stays "|", although pfu_to_portable turns a lone bar into an empty string.
    EXPECT_STREQ(cwd, "|");
}

TEST(PfuPathForm, ParentPaths)
{
    // A parent must end at a separator, so "|a|b" does not hold "|a|bc". A path counts as its own
    // parent with an empty rest, an empty parent holds "x|y" whole, and case matters.
    struct Case {
        const char *child;
        const char *parent;
        int result;
        const char *rest;
    } cases[] = {
        {"|a|bc", "|a|b", 0, ""},    {"|a|b|c", "|a|b", 1, "c"}, {"|a|b", "|a|b", 1, ""},
        {"/a/b/c", "/a/", 1, "b|c"}, {"x|y", "", 1, "x|y"},      {"|A|b", "|a", 0, ""},
    };
    for (const Case &c : cases) {
        // The "junk" shows that rest is emptied when the answer is 0.
        char child[PFU_PATH_SIZE], parent[PFU_PATH_SIZE], rest[PFU_PATH_SIZE] = "junk";
        strcpy(child, c.child);
        strcpy(parent, c.parent);
        EXPECT_EQ(pfu_is_parent_path(child, parent, rest), c.result) << c.child << " in " << c.parent;
        EXPECT_STREQ(rest, c.rest) << c.child << " in " << c.parent;
    }
    pfutest::ReportLog log;
    char empty[4] = "", parent[4] = "|a";
    EXPECT_EQ(pfu_is_parent_path(empty, parent, nullptr), 0);
    EXPECT_NE(log.take().find("child path cannot be empty."), std::string::npos);
}

TEST(PfuPathForm, NameHelpers)
{
    for (int c : {'a', 'Z', '0', '_', '-'})
        EXPECT_EQ(pfu_is_name_char(c), 1) << (char)c;
    // 0xC3 stands for a byte above ASCII, such as the first of a two-byte UTF-8 letter; it is
    // passed as an int so that it stays positive.
    for (int c : {(int)'.', (int)' ', (int)'|', 0xC3})
        EXPECT_EQ(pfu_is_name_char(c), 0) << c;
    EXPECT_EQ(pfu_is_name_wchar(u'q'), 1);
    EXPECT_EQ(pfu_is_name_wchar(u'\u00e9'), 0);
    // An empty string passes as a number; callers that need a digit must test for that themselves.
    EXPECT_EQ(pfu_is_wnumber(u""), 1);
    EXPECT_EQ(pfu_is_wnumber(u"-12"), 1);
    EXPECT_EQ(pfu_is_wnumber(u"+7"), 1);
    EXPECT_EQ(pfu_is_wnumber(u"1a"), 0);
    // A full-width digit one: only ASCII digits count.
    EXPECT_EQ(pfu_is_wnumber(u"\uff11"), 0);
}

/* ---- status, directories and tree operations ---- */

void collect(void *user, const char *path, const pfu_stat_info *info, int)
{
    // The paths use '|' between their parts, so a final '/' marks a directory without ambiguity.
    static_cast<std::vector<std::string> *>(user)->push_back(std::string(path) + (info->is_dir ? "/" : ""));
}

class PfuTree : public ::testing::Test {
protected:
    VyrTestDir dir;
    std::string path(const std::string &leaf) { return dir / leaf; }
    // Answers the sorted names, or the single entry "(failed)", so that an error is not mistaken
    // for an empty directory.
    std::vector<std::string> list(const std::string &d, const char *pattern = nullptr)
    {
        char **names = nullptr;
        std::vector<std::string> out;
        if (pfu_list_dir(d.c_str(), pattern, &names) != 1)
            return {"(failed)"};
        for (int i = 0; i < xar_count(&names); i++)
            out.push_back(names[i]);
        xar_free_ptrs(&names);
        // Directories are read in no fixed order; sorting makes the comparisons stable.
        std::sort(out.begin(), out.end());
        return out;
    }
};

TEST_F(PfuTree, StatAndTimesAgreeWithTheSystem)
{
    std::string f = path("f.bin");
    writeBytes(f, std::string(1234, 'z'));
    // A fixed time long past cannot be confused with the moment the file was written. One value
    // sets both access and modification time.
    ASSERT_EQ(pfu_utime(portable(f).c_str(), 1000000000), 1);
    struct stat st;
    ASSERT_EQ(stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtime, 1000000000);
    EXPECT_EQ(st.st_atime, 1000000000);
    pfu_stat_info info;
    ASSERT_EQ(pfu_stat(portable(f).c_str(), &info), 1);
    EXPECT_EQ(info.mtime, (int32_t)st.st_mtime);
    EXPECT_EQ(info.size, (int64_t)st.st_size);
    EXPECT_EQ(info.is_dir, 0);
    EXPECT_EQ(info.is_link, 0);
    EXPECT_EQ(info.owner_class, 6);
    EXPECT_EQ(info.readable + info.writable + info.executable, 3);
    int64_t size = 0;
    EXPECT_EQ(pfu_file_size(f.c_str(), &size), 1);
    EXPECT_EQ(size, 1234);
    EXPECT_EQ(pfu_is_dir(dir.path().c_str()), 1);
    EXPECT_EQ(pfu_is_dir(f.c_str()), 0);
    ASSERT_EQ(symlink(f.c_str(), path("ln").c_str()), 0);
    EXPECT_EQ(pfu_is_link(path("ln").c_str()), 1);
    // pfu_stat follows the link and gives the size of its target, while pfu_is_link looks at the
    // link itself.
    EXPECT_EQ(pfu_stat(path("ln").c_str(), &info), 1);
    EXPECT_EQ(info.size, 1234);
    EXPECT_EQ(pfu_stat(path("missing").c_str(), &info), 5);
    EXPECT_EQ(pfu_utime(path("missing").c_str(), 5), 5);
    EXPECT_EQ(pfu_is_readable(path("missing").c_str()), 0);
}

TEST_F(PfuTree, ReadingDirectories)
{
    for (const char *leaf : {"a.prt", "b.prt", "c.asm", ".hidden"})
        writeBytes(path(leaf), "x");
    // Hidden names are listed, but the entries "." and ".." are left out.
    EXPECT_EQ(list(dir.path()), (std::vector<std::string>{".hidden", "a.prt", "b.prt", "c.asm"}));
    EXPECT_EQ(list(dir.path(), "?.prt"), (std::vector<std::string>{"a.prt", "b.prt"}));
    // Matching respects case, so "c.asm" is not found; the empty list still comes from a
    // successful call.
    EXPECT_EQ(list(dir.path(), "*.ASM"), (std::vector<std::string>{}));
    pfu_dir *d = nullptr;
    ASSERT_EQ(pfu_opendir(portable(dir.path()).c_str(), &d), 1);
    char leaf[PFU_PATH_SIZE];
    // Skips entries until one matches, so a single call reaches "c.asm" wherever it stands; the
    // next runs to the end and answers 3.
    EXPECT_EQ(pfu_readdir_match(d, "c*", leaf), 1);
    EXPECT_STREQ(leaf, "c.asm");
    EXPECT_EQ(pfu_readdir_match(d, "c*", leaf), 3);
    EXPECT_EQ(pfu_closedir(&d), 1);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(pfu_opendir(path("none").c_str(), &d), 5);
    EXPECT_EQ(list(path("a.prt")), (std::vector<std::string>{"(failed)"}));
}

TEST_F(PfuTree, MakeAndRemoveTrees)
{
    std::string deep = path("x/y/z");
    // Without the parents flag a missing parent answers 5, and nothing may be left half made.
    EXPECT_EQ(pfu_make_dirs(deep.c_str(), 0, 0), 5);
    EXPECT_FALSE(exists(path("x")));
    EXPECT_EQ(pfu_make_dirs(portable(deep).c_str(), 1, 0), 1);
    EXPECT_TRUE(exists(deep));
    // An existing directory is success here, whereas pfu_mkdir answers 7 for one.
    EXPECT_EQ(pfu_make_dirs(deep.c_str(), 1, 0), 1);
    writeBytes(path("x/y/file"), "f");
    writeBytes(path("x/y/z/inner"), "i");
    // A plain file in the way gives 14, whether it is the last part of the path or one in the
    // middle.
    EXPECT_EQ(pfu_make_dirs(path("x/y/file").c_str(), 1, 0), 14);
    EXPECT_EQ(pfu_make_dirs(path("x/y/file/sub").c_str(), 1, 0), 14);
    EXPECT_EQ(pfu_mkdir(path("x").c_str()), 7);

    /* Not recursive: the directory is not empty (an unmapped error). */
    EXPECT_EQ(pfu_remove_tree(path("x").c_str(), 0, 0), 4);
    EXPECT_TRUE(exists(path("x/y/z/inner")));
    EXPECT_EQ(pfu_remove_tree(portable(path("x")).c_str(), 1, 0), 1);
    EXPECT_FALSE(exists(path("x")));
    // Removing a tree that is already gone is success; pfu_rmdir and pfu_unlink answer 5 for it.
    EXPECT_EQ(pfu_remove_tree(path("x").c_str(), 1, 0), 1);
    EXPECT_EQ(pfu_rmdir(path("x").c_str()), 5);
    EXPECT_EQ(pfu_unlink(path("x").c_str()), 5);
}

TEST_F(PfuTree, RemovingATreeNeverFollowsLinksOut)
{
    // A separate directory, so that a removal which followed a link would show as a lost file.
    VyrTestDir outside;
    writeBytes(outside / "keep", "k");
    ASSERT_EQ(pfu_make_dirs(path("t/sub").c_str(), 1, 0), 1);
    // Three kinds of link are planted: to a directory, to a file and to nothing. Each must be
    // removed as an entry itself, without touching its target.
    ASSERT_EQ(symlink(outside.path().c_str(), path("t/sub/out").c_str()), 0);
    ASSERT_EQ(symlink((outside / "keep").c_str(), path("t/file-link").c_str()), 0);
    ASSERT_EQ(symlink(path("nowhere").c_str(), path("t/dangling").c_str()), 0);
    EXPECT_EQ(pfu_remove_tree(path("t").c_str(), 1, 0), 1);
    EXPECT_FALSE(exists(path("t")));
    EXPECT_EQ(readBytes(outside / "keep"), "k");
}

TEST_F(PfuTree, EntryNamesWithSeparatorsNeverReachOutside)
{
    /* "t/..\\keep" read as a portable path would be "keep" beside t. */
    ASSERT_EQ(pfu_make_dirs(path("keep").c_str(), 0, 0), 1);
    writeBytes(path("keep/precious"), "p");
    ASSERT_EQ(pfu_make_dirs(path("t").c_str(), 0, 0), 1);
    // Made with the system call, because the library would read the backslash as a separator. The
    // entry's real name is "..\\keep", a single part.
    ASSERT_EQ(mkdir(path("t/..\\keep").c_str(), 0700), 0);
    writeBytes(path("t/plain"), "x");
    // The odd entry cannot be named in portable form, so it is refused with 16 and t remains; the
    // plain file beside it is removed all the same.
    EXPECT_EQ(pfu_remove_tree(path("t").c_str(), 1, 0), 16);
    EXPECT_EQ(readBytes(path("keep/precious")), "p");
    EXPECT_FALSE(exists(path("t/plain")));
    std::vector<std::string> seen;
    EXPECT_EQ(pfu_walk(path("t").c_str(), collect, &seen), 1);
    // Only t itself is visited; the walk leaves the odd entry out and still succeeds.
    EXPECT_EQ(seen.size(), 1u);
}

TEST_F(PfuTree, DeleteCopyRenameAndMove)
{
    std::string a = path("a"), b = path("b");
    // Line ends and byte 0x1A would expose a copy made in text mode.
    writeBytes(a, std::string(1300, 'a') + "\r\n\x1A");
    EXPECT_EQ(pfu_copy(a.c_str(), b.c_str(), 1), 1);
    EXPECT_EQ(readBytes(b), readBytes(a));
    writeBytes(b, "old longer content that must go away entirely");
    EXPECT_EQ(pfu_copy(portable(a).c_str(), b.c_str(), 0), 1);
    EXPECT_EQ(readBytes(b), readBytes(a));
    EXPECT_EQ(pfu_copy(path("none").c_str(), b.c_str(), 1), 5);
    EXPECT_EQ(pfu_copy(a.c_str(), path("nodir/b").c_str(), 1), 5);
    EXPECT_EQ(pfu_copy(dir.path().c_str(), path("c").c_str(), 1), 16);
    ASSERT_EQ(pfu_mkdir(path("d").c_str()), 1);
    // A directory as the target is refused; the copy is not placed inside it under the source's
    // name.
    EXPECT_EQ(pfu_copy(a.c_str(), path("d").c_str(), 1), 16);
    /* A copy onto itself would truncate the file first. */
    std::string before = readBytes(a);
    EXPECT_EQ(pfu_copy(a.c_str(), a.c_str(), 0), 16);
    EXPECT_EQ(readBytes(a), before);

    writeBytes(b, "bbb");
    // The existing target is replaced, and the source name is gone afterwards.
    EXPECT_EQ(pfu_rename(a.c_str(), b.c_str()), 1);
    EXPECT_FALSE(exists(a));
    EXPECT_EQ(readBytes(b), before);
    EXPECT_EQ(pfu_rename(a.c_str(), b.c_str()), 5);

    EXPECT_EQ(pfu_move(a.c_str(), b.c_str(), 0), 5);
    writeBytes(path("d/inner"), "i");
    // The target is a directory with a file in it; the move removes that whole tree and puts the
    // file in its place.
    EXPECT_EQ(pfu_move(b.c_str(), path("d").c_str(), 0), 1);
    EXPECT_EQ(readBytes(path("d")), before);
    // Moving onto itself is success and changes nothing, unlike the copy onto itself, which
    // answers 16.
    EXPECT_EQ(pfu_move(path("d").c_str(), path("d").c_str(), 0), 1);
    EXPECT_EQ(readBytes(path("d")), before);
    ASSERT_EQ(pfu_make_dirs(path("p/q").c_str(), 1, 0), 1);
    writeBytes(path("p/q/f"), "f");
    /* The target holds the source: removing it first would lose both. */
    EXPECT_EQ(pfu_move(path("p/q").c_str(), path("p").c_str(), 0), 16);
    EXPECT_EQ(readBytes(path("p/q/f")), "f");

    EXPECT_EQ(pfu_delete_file(path("d").c_str(), 0), 1);
    EXPECT_FALSE(exists(path("d")));
    // Deleting a file that is not there is success too, so the call can be repeated.
    EXPECT_EQ(pfu_delete_file(path("d").c_str(), 0), 1);
}

TEST_F(PfuTree, ReplaceStringAcrossReadWindows)
{
    std::string fixture = VYR_FIXTURE_DIR "/pfu/replace.txt";
    std::string out = path("out.txt");
    // The replacements are shorter, much longer and of equal length. "e" to "ee" contains its own
    // search text, so output that was scanned again would grow further.
    struct Case {
        const char *from;
        const char *to;
    } cases[] = {{"needle", "N"}, {"needle", "a much longer replacement"}, {"fox", "cat"}, {"e", "ee"}};
    std::vector<std::string> inputs;
    for (const Case &c : cases)
        inputs.push_back(std::string(c.from) + "\t" + c.to);
    // Python's bytes.replace gives the reference. Pairs travel one to a line with a tab between,
    // so neither string may contain a tab or newline; the results come back in hex to keep each on
    // one line.
    std::vector<std::string> expected =
        testPythonLines("import sys\n"
                        "text = open('" +
                            fixture +
                            "', 'rb').read()\n"
                            "for line in open(sys.argv[1]):\n"
                            "    old, new = line.rstrip('\\n').split('\\t')\n"
                            "    print(text.replace(old.encode(), new.encode()).hex())\n",
                        inputs);
    // The loop pairs answers with cases by index, so a lost line must stop the test here.
    ASSERT_EQ(expected.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); i++) {
        EXPECT_EQ(pfu_replace_string(cases[i].from, cases[i].to, fixture.c_str(), out.c_str()), 1);
        EXPECT_EQ(testHex(readBytes(out)), expected[i]) << cases[i].from;
    }
    pfutest::ReportLog log;
    std::string tooLong(512, 'x');
    EXPECT_EQ(pfu_replace_string(tooLong.c_str(), "y", fixture.c_str(), out.c_str()), 4);
    EXPECT_NE(log.take().find("string is too long"), std::string::npos);
    EXPECT_EQ(pfu_replace_string("a", "b", path("missing/x").c_str(), out.c_str()), 5);
}

TEST_F(PfuTree, WalkVisitsWhatPythonsWalkSees)
{
    ASSERT_EQ(pfu_make_dirs(path("w/a/b").c_str(), 1, 0), 1);
    ASSERT_EQ(pfu_make_dirs(path("w/c").c_str(), 1, 0), 1);
    for (const char *leaf : {"w/f1", "w/a/f2", "w/a/b/f3", "w/c/f4"})
        writeBytes(path(leaf), "x");
    std::vector<std::string> seen;
    ASSERT_EQ(pfu_walk(path("w").c_str(), collect, &seen), 1);
    /* Parents come before their entries. */
    for (size_t i = 1; i < seen.size(); i++) {
        // Strips the directory mark, cuts the path at its last bar and puts the mark back:
        // "w|a|f2" needs "w|a/" somewhere before it. The top has no parent in the list, so the
        // loop starts at 1.
        std::string entry = seen[i].back() == '/' ? seen[i].substr(0, seen[i].size() - 1) : seen[i];
        std::string parent = entry.substr(0, entry.rfind('|')) + "/";
        EXPECT_NE(std::find(seen.begin(), seen.begin() + (long)i, parent), seen.begin() + (long)i) << entry;
    }
    std::vector<std::string> ours;
    for (std::string s : seen) {
        // Only now changed to '/', since the parent check above relies on the bars.
        std::replace(s.begin(), s.end(), '|', '/');
        ours.push_back(s);
    }
    std::sort(ours.begin(), ours.end());
    // os.walk lists what lies below the top, so the script adds the top itself; directories get
    // the same '/' mark that collect gives them.
    std::vector<std::string> python =
        testPythonLines("import os, sys\n"
                        "top = open(sys.argv[1]).read().strip()\n"
                        "out = [top + '/']\n"
                        "for d, dirs, files in os.walk(top):\n"
                        "    out += [os.path.join(d, n) + '/' for n in dirs] + [os.path.join(d, n) for n in files]\n"
                        "print('\\n'.join(sorted(out)))\n",
                        {path("w")});
    EXPECT_EQ(ours, python);
    EXPECT_EQ(pfu_walk(path("none").c_str(), collect, &seen), 5);
}

TEST_F(PfuTree, ComputerAndUserNames)
{
    char buf[256];
    EXPECT_EQ(pfu_get_computer_name(buf, sizeof buf), 1);
    EXPECT_GT(strlen(buf), 0u);
    EXPECT_EQ(pfu_get_user_name(buf, sizeof buf), 1);
    EXPECT_GT(strlen(buf), 0u);
    // A name of one letter would fit into the two bytes below, so the overflow case is tried only
    // with longer ones.
    if (strlen(buf) > 1) {
        char tiny[2];
        // A name that does not fit answers 0 and leaves "U" in the buffer.
        EXPECT_EQ(pfu_get_user_name(tiny, sizeof tiny), 0);
        EXPECT_STREQ(tiny, "U");
    }
    // The default modes are shared state, so they are saved here and put back at the end for later
    // tests.
    int dmode = pfu_get_dir_mode(), fmode = pfu_get_file_mode();
    pfu_set_default_modes(0700, 0600);
    EXPECT_EQ(pfu_get_dir_mode(), 0700);
    EXPECT_EQ(pfu_get_file_mode(), 0600);
    pfu_set_default_modes(dmode, fmode);
}

/* ---- denials, in a child without root's rights ---- */

TEST(PfuDenied, PermissionDeniedIsNotMissingOrSuccess)
{
    // The rights given up cannot be regained, so this runs in a child process and hands its
    // results back as one string.
    std::string out = coretest::inChild([] {
        // The group goes first: after setuid the process would no longer be allowed to change it.
        // Root must be left because permission bits do not stop it.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return std::string("cannot leave root");
        std::string r;
        {
            // Made after the change of user, so that the directory belongs to the user who runs
            // the checks.
            VyrTestDir d;
            writeBytes(d / "secret", "s");
            chmod((d / "secret").c_str(), 0);
            PF_File_Ptr f = nullptr;
            r += std::to_string(pfu_fopen((d / "secret").c_str(), PFU_ACC_READ, PFU_Binary, 512, &f)) + " ";
            mkdir((d / "locked").c_str(), 0700);
            writeBytes(d / "locked/f", "f");
            // Without write permission on the directory its entries cannot be deleted, whatever
            // the file's own mode.
            chmod((d / "locked").c_str(), 0500);
            r += std::to_string(pfu_delete_file((d / "locked/f").c_str(), 0)) + " ";
            // Now entries could be deleted but not listed. The removal cannot see what is inside
            // and must answer 8, not success.
            chmod((d / "locked").c_str(), 0300);
            char **names = nullptr;
            r += std::to_string(pfu_list_dir((d / "locked").c_str(), nullptr, &names)) + " ";
            r += std::to_string(pfu_remove_tree((d / "locked").c_str(), 1, 0)) + " ";
            // lstat needs only search permission on the directory, which mode 0300 grants.
            r += exists(d / "locked/f") ? "kept" : "lost";
            // Rights are restored before d goes out of scope, so that the directory can be cleaned
            // up.
            chmod((d / "locked").c_str(), 0700);
        }
        return r;
    });
    // In order: open, delete, list, remove tree. A 5 would mean a denial taken for a missing name,
    // a 1 a denial taken for success.
    EXPECT_EQ(out, "8 8 8 8 kept");
}

} // namespace
