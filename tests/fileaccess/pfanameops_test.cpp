/*
 * Runs file operations that take names against real files in a scratch directory. The fixture
 * turns a short leaf name into a full narrow or UTF-16 path and can create the file; the tests
 * then compare return codes and look at what is left on disk. Steps within a test build on each
 * other, since an early deletion decides which version a later call finds. The directory test has
 * Python compare owners and permission bits independently.
 */
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfanameops.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"
#include "tests/support/vyrtestpy.h"

namespace {

// Each byte becomes one UTF-16 unit with no decoding, so this is right only for ASCII paths.
std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }
// Needs a terminating zero, and keeps just the low byte of each unit.
std::string narrow(const char16_t *s) { return std::string(s, s + std::char_traits<char16_t>::length(s)); }

class NameOps : public pfatest::ScratchFiles {
protected:
    std::string p(const std::string &leaf) { return dir / leaf; }
    std::u16string w(const std::string &leaf) { return wide(p(leaf)); }
    // A failed ASSERT leaves only this helper; the calling test carries on after it.
    void put(const std::string &leaf, const std::string &text) { ASSERT_TRUE(VyrTestDir::write(p(leaf), text)); }
};

TEST_F(NameOps, QuestionsByName)
{
    put("a.prt.3", "3");
    put("box.prt", "b");
    ASSERT_EQ(::mkdir(p("w").c_str(), 0755), 0);
    struct Case {
        const char *what;
        int got, want;
    };
    // The calls run while the array is being filled, so the files and the directory must exist
    // before this point; the loop below only compares.
    const Case cases[] = {
        {"kind of a missing path", pfa_wname_kind(w("none.prt").c_str()), -1},
        {"kind of a directory", pfa_wname_kind(w("w/").c_str()), 1},
        {"kind of a file", pfa_wname_kind(w("a.prt.3").c_str()), 2},
        {"a directory name", pfa_wname_is_dir(w("w/").c_str()), 1},
        {"a file name", pfa_wname_is_dir(w("box.prt").c_str()), 0},
        {"entry that is a directory", pfa_dir_entry_is_dir(w("").c_str(), u"w/"), 1},
        {"file exists", pfa_wfile_exists(w("box.prt").c_str()), 1},
        {"file missing", pfa_wfile_exists(w("nope.prt").c_str()), 0},
        {"any extension", file_exists_any_ext(p("box").c_str()), 1},
        {"any extension of a directory", file_exists_any_ext(p("w").c_str()), 0},
        {"any extension, none", file_exists_any_ext(p("zzz").c_str()), 0},
        {"any extension, empty", file_exists_any_ext(""), 0},
        {"writable directory", pfa_dir_writable_w(w("w").c_str()), 1},
        {"access by name", pfa_access_by_name(p("box.prt").c_str(), 0), 1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.got, c.want) << c.what;

    char16_t out[PFA_NAME_SIZE];
    // The version goes along with the extension: a.prt.3 with drw gives a.drw.
    EXPECT_EQ(pfa_full_wname_with_ext(w("a.prt.3").c_str(), u"drw", out), 0);
    EXPECT_EQ(narrow(out), p("a.drw"));
    EXPECT_EQ(pfa_full_wname_with_ext(nullptr, u"drw", out), PFA_NAMEOPS_NO_ARG);
    // The % becomes a directory separator and the leading slash does not restart the path: /x%y
    // with f.prt gives x/y/f.prt below the scratch directory.
    EXPECT_EQ(pfa_join_dir_wname(u"f.prt", w("").c_str(), u"/x%y", out), 0);
    EXPECT_EQ(narrow(out), p("x/y/f.prt"));
    // Without a leaf name the result is the directory alone, ending in a slash.
    EXPECT_EQ(pfa_join_dir_wname(nullptr, w("").c_str(), u"x%y", out), 0);
    EXPECT_EQ(narrow(out), p("x/y/"));
}

TEST_F(NameOps, DeletesByName)
{
    for (const char *leaf : {"a.prt", "a.prt.1", "a.prt.2", "b.prt", "c.prt.4", "d.prt"})
        put(leaf, leaf);
    /* The exact form takes the version written (none: the plain file). */
    EXPECT_EQ(pfa_delete_by_wname(w("a.prt").c_str()), 0);
    EXPECT_FALSE(VyrTestDir::exists(p("a.prt")));
    EXPECT_TRUE(VyrTestDir::exists(p("a.prt.2")));
    // The plain a.prt is already gone, so versions 1 and 2 remain and 2 is the one to go.
    EXPECT_EQ(pfa_delete_newest_by_wname(w("a.prt").c_str()), 0);
    EXPECT_FALSE(VyrTestDir::exists(p("a.prt.2")));
    EXPECT_TRUE(VyrTestDir::exists(p("a.prt.1")));
    EXPECT_EQ(pfa_delete_by_wname_raw(w("c.prt.4").c_str()), 0);
    EXPECT_FALSE(VyrTestDir::exists(p("c.prt.4")));
    /* 0 whether or not anything was deleted. */
    EXPECT_EQ(pfa_delete_file_by_wname(w("missing.prt").c_str()), 0);
    EXPECT_NE(pfa_delete_by_wname(w("missing.prt").c_str()), 0);

    /* A working copy goes after a read, never after a write. */
    name(f, "b.prt");
    ASSERT_EQ(pfa_fopen(f, 0, "w"), 0);
    EXPECT_EQ(pfa_close_drop_copy(f, w("b.prt").c_str(), "w", w("d.prt").c_str()), 0);
    EXPECT_TRUE(VyrTestDir::exists(p("d.prt")));
    ASSERT_EQ(pfa_fopen(f, 0, "r"), 0);
    EXPECT_EQ(pfa_close_drop_copy(f, w("b.prt").c_str(), "r", w("d.prt").c_str()), 0);
    EXPECT_FALSE(VyrTestDir::exists(p("d.prt")));
    EXPECT_EQ(pfa_close_drop_copy(f, nullptr, "r", nullptr), -1);
}

/* The newest version goes, copied or deleted, once hints could be put on
** the record written or deleted; refused hints stop it. */
TEST_F(NameOps, CopyAndDeleteWithHints)
{
    put("m.prt.1", "one");
    put("m.prt.3", "three");
    // The version numbers have a gap; 3 is the highest, so its text must arrive in out.prt.
    EXPECT_EQ(pfa_copy_wname_with_hints(w("m.prt").c_str(), w("out.prt").c_str(), u"top.asm", 1), 0);
    EXPECT_EQ(VyrTestDir::read(p("out.prt")), "three");
    /* Dependency types 2 to 4 need a model. */
    EXPECT_EQ(pfa_copy_wname_with_hints(w("m.prt").c_str(), w("two.prt").c_str(), nullptr, 2), 9);
    EXPECT_FALSE(VyrTestDir::exists(p("two.prt")));
    // m.prt.3 must survive this refusal, because the next deletion expects to remove it.
    EXPECT_EQ(pfa_delete_wname_with_hints(w("m.prt").c_str(), nullptr, 3), 9);
    EXPECT_TRUE(VyrTestDir::exists(p("m.prt.3")));
    EXPECT_EQ(pfa_delete_wname_with_hints(w("m.prt").c_str(), u"top.asm", 1), 0);
    EXPECT_FALSE(VyrTestDir::exists(p("m.prt.3")));
    EXPECT_TRUE(VyrTestDir::exists(p("m.prt.1")));
    EXPECT_EQ(pfa_copy_wname_with_hints(nullptr, w("x.prt").c_str(), u"top.asm", 1), PFA_E_NOT_VALID);
    EXPECT_EQ(pfa_delete_wname_with_hints(nullptr, u"top.asm", 1), PFA_E_NOT_VALID);
}

/* The new directory takes its parent's owners and permission bits, as
** Python's os.stat reads them. */
TEST_F(NameOps, DirectoryLikeItsParent)
{
    std::vector<std::string> lines;
    for (mode_t bits : {0750, 0705, 0555}) {
        // to_string writes decimal, so the octal bits 0750 give the directory name p488.
        const std::string parent = "p" + std::to_string(bits);
        ASSERT_EQ(::mkdir(p(parent).c_str(), 0700), 0);
        // chmod sets the bits as given, whereas the mode passed to mkdir is reduced by the umask.
        ASSERT_EQ(chmod(p(parent).c_str(), bits), 0);
        /* The system decides whether the parent may be written. */
        const int want = access(p(parent).c_str(), W_OK) == 0 ? 1 : 0;
        EXPECT_EQ(pfa_make_dir_like_parent(w(parent + "/new").c_str(), 0), want) << parent;
        // With 0555 an ordinary user gets 0 above and the directory is made only when the second
        // argument is 1; root passes the access check and skips this.
        if (!want) {
            EXPECT_EQ(pfa_make_dir_like_parent(w(parent + "/new").c_str(), 1), 1) << parent;
        }
        // The script splits the pair at single spaces into exactly two names, so the scratch path
        // must not contain a space.
        lines.push_back(p(parent) + " " + p(parent + "/new"));
    }
    std::vector<std::string> verdicts = testPythonLines(
        "import os, sys\n"
        "for line in open(sys.argv[1]).read().splitlines():\n"
        "    a, b = [os.stat(x) for x in line.split(' ')]\n"
        "    print((a.st_mode & 0o777, a.st_uid, a.st_gid) == (b.st_mode & 0o777, b.st_uid, b.st_gid))\n",
        lines);
    // Comparing whole vectors also catches a line for which the script printed nothing.
    EXPECT_EQ(verdicts, std::vector<std::string>(lines.size(), "True"));
}

} // namespace
