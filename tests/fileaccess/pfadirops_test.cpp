/*
 * Runs directory operations (changing, deleting, copying, moving, making, reading) against a real
 * scratch tree and checks the results from outside. Python's own walk of the tree, getcwd and stat
 * serve as the independent witnesses, so an error in the library cannot hide itself. Many steps
 * build on the tree the previous step left, so their order within a test matters.
 */
#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfadirops.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"
#include "tests/support/vyrtestenv.h"
#include "tests/support/vyrtestpy.h"

namespace {

using pfatest::Rec;

/* The current-directory record follows the system's again at scope end,
** after the guard inside it has gone back. */
struct CurDirBack {
    ~CurDirBack() { pfa_set_cur_dir_record(nullptr); }
};

class Dirs : public pfatest::ScratchFiles {
protected:
    // The path of a leaf below the scratch directory.
    std::string p(const std::string &leaf) { return dir / leaf; }
    void put(const std::string &leaf, const std::string &text) { ASSERT_TRUE(VyrTestDir::write(p(leaf), text)); }
    // Parents must be listed before their children, since mkdir makes one level at a time.
    void mkdirs(std::initializer_list<const char *> leaves)
    {
        for (const char *leaf : leaves)
            ASSERT_EQ(::mkdir(p(leaf).c_str(), 0755), 0) << leaf;
    }
    // The closing slash is what makes the record a directory; a path that has one, such as "/", is
    // taken as it is. The path must not be empty, because back() needs a last character.
    void dirName(pfa_file *r, const std::string &path)
    {
        ASSERT_EQ(pfa_put_full_name(r, (path.back() == '/' ? path : path + "/").c_str()), 0);
        ASSERT_EQ(pfa_get_obj_type(r), PFA_TYPE_DIR);
    }
    /* Python's walk of a tree: "dir:dirs|files" parts, each file with (w)
    ** or (r) for its owner-write bit and its content, links with their
    ** targets. */
    static std::string walk(const std::string &root)
    {
        // os.walk lists a linked directory among dirs but does not descend into it, so a link
        // shows as name->target and its target's contents stay out of the result. Sorting makes
        // the text comparable between trees.
        std::vector<std::string> lines =
            testPythonLines("import os, stat, sys\n"
                            "for root in open(sys.argv[1]).read().splitlines():\n"
                            "    if not os.path.isdir(root):\n"
                            "        print('missing'); continue\n"
                            "    out = []\n"
                            "    for d, dirs, files in os.walk(root):\n"
                            "        j = lambda n: os.path.join(d, n)\n"
                            "        link = lambda n: '->' + os.readlink(j(n)) if os.path.islink(j(n)) else ''\n"
                            "        fs = ['%s(%s)%s' % (f, 'w' if os.lstat(j(f)).st_mode & 0o200 else 'r',\n"
                            "              link(f) or '=' + open(j(f)).read()) for f in sorted(files)]\n"
                            "        ds = [n + link(n) for n in sorted(dirs)]\n"
                            "        out.append('%s:%s|%s' % (os.path.relpath(d, root), ','.join(ds), ','.join(fs)))\n"
                            "    print(';'.join(sorted(out)))\n",
                            {root});
        // A failed run yields a text that matches no expected tree, so the comparison fails with a
        // readable message.
        return lines.empty() ? "<python failed>" : lines[0];
    }
};

TEST_F(Dirs, TemporaryChangesAreThreeDeep)
{
    // Declared before the guard because locals are destroyed in reverse: the guard first returns
    // to the old directory, then the record is set to follow it.
    CurDirBack back;
    VyrTestCwd guard;
    mkdirs({"a", "b", "c", "d"});
    Rec a, b, c, d, start;
    dirName(a, p("a"));
    dirName(b, p("b"));
    dirName(c, p("c"));
    dirName(d, p("d"));
    // A copy, so that the starting directory can still be named after the current one has changed.
    ASSERT_EQ(pfa_copy_pfa(pfa_get_cur_dir(), start), 0);
    struct Step {
        int (*op)(pfa_file *);
        pfa_file *dir;
        int status;
        const char *now; /* the system's directory afterwards, "" the start */
        const char *report;
    };
    // Three changes fill the stack; the fourth is refused, leaves the system in c and uses up no
    // level. Each undo is given the directory it returns to, in the order b, a, start, and a
    // fourth undo finds nothing left.
    const Step steps[] = {
        {pfa_chdir_temp, a, 0, "a", nullptr},    {pfa_chdir_temp, b, 0, "b", nullptr},
        {pfa_chdir_temp, c, 0, "c", nullptr},    {pfa_chdir_temp, d, PFA_E_NOT_ALLOWED, "c", "called too recursively"},
        {pfa_chdir_undo, b, 0, "b", nullptr},    {pfa_chdir_undo, a, 0, "a", nullptr},
        {pfa_chdir_undo, start, 0, "", nullptr}, {pfa_chdir_undo, start, PFA_E_INVALID_INPUT, "", "nothing to undo"},
    };
    char start_path[PFA_NAME_SIZE];
    ASSERT_TRUE(getcwd(start_path, sizeof start_path));
    int i = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(i++);
        take();
        EXPECT_EQ(s.op(s.dir), s.status);
        char now[PFA_NAME_SIZE];
        ASSERT_TRUE(getcwd(now, sizeof now));
        EXPECT_EQ(std::string(now), s.now[0] ? p(s.now) : std::string(start_path));
        if (s.report) {
            EXPECT_NE(take().find(s.report), std::string::npos);
        }
        // i was already raised for this step, so 2 means after the second change, with the system
        // in b.
        if (i == 2) { /* the user's directory is the one before the changes */
            EXPECT_EQ(pfa_compare(pfa_get_user_cur_dir(), start), 0);
        }
    }
    EXPECT_EQ(pfa_compare(pfa_get_user_cur_dir(), start), 0);
    // f has not been given a name in this test.
    EXPECT_EQ(pfa_chdir(f), PFA_E_NOT_VALID);
}

TEST_F(Dirs, DeletingRefusesAndProtects)
{
    CurDirBack back;
    mkdirs({"cwd", "tree", "tree/sub", "outside"});
    put("tree/sub/ro.prt", "ro");
    put("tree/a.prt", "a");
    put("outside/keep.prt", "keep");
    // This file decides the writable column: with 0 the deletion of tree stops with
    // PFA_E_NO_ACCESS, with 1 it goes through.
    ASSERT_EQ(chmod(p("tree/sub/ro.prt").c_str(), 0444), 0);
    ASSERT_EQ(symlink(p("outside").c_str(), p("tree/sub/link").c_str()), 0);
    // Read-only as well, so that a mode change made through the link would show as (w) in the
    // later walk.
    ASSERT_EQ(chmod(p("outside/keep.prt").c_str(), 0444), 0);
    ASSERT_EQ(symlink(p("outside").c_str(), p("lnk").c_str()), 0);
    VyrTestCwd guard(p("cwd"));
    // The guard has just moved the process; resetting the record makes it follow, and the first
    // row depends on that to recognise cwd as the working directory.
    pfa_set_cur_dir_record(nullptr);
    struct Case {
        const char *path;
        int recursive, writable;
        int status;
        const char *report;
    };
    // The rows share one tree and run in order: the two refusals of tree need it still in place,
    // and the last row removes it. The "/" row names the real root, so it relies on the refusal
    // coming before anything is deleted.
    const Case cases[] = {
        {"cwd", 1, 1, PFA_E_NOT_ALLOWED, "refusing to delete the working directory"},
        {"/", 1, 1, PFA_E_NOT_ALLOWED, "refusing to delete root dir"},
        {"lnk", 1, 1, PFA_E_NOT_ALLOWED, "refusing to delete through a link"},
        {"tree", 1, 0, PFA_E_NO_ACCESS, nullptr},
        {"tree", 0, 1, PFA_E_ERROR, nullptr}, /* not empty */
        {"tree", 1, 1, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        take();
        dirName(f, c.path[0] == '/' ? std::string(c.path) : p(c.path));
        EXPECT_EQ(pfa_delete_dir(f, c.recursive, c.writable), c.status);
        if (c.report) {
            EXPECT_NE(take().find(c.report), std::string::npos);
        }
    }
    EXPECT_EQ(walk(p("cwd")), ".:|");
    EXPECT_EQ(walk(p("tree")), "missing");
    /* The link went as a link: its target and the target's mode stay. */
    EXPECT_EQ(walk(p("outside")), ".:|keep.prt(r)=keep");
    /* The contents alone. */
    mkdirs({"t2", "t2/s"});
    put("t2/s/x", "x");
    dirName(f, p("t2"));
    // Unlike pfa_delete_dir, this empties the directory and leaves it standing, hence ".:|" and
    // not "missing".
    EXPECT_EQ(pfa_delete_dir_tree(f, 0), 0);
    EXPECT_EQ(walk(p("t2")), ".:|");
}

TEST_F(Dirs, MovingAndCopyingMatchPythonWalks)
{
    mkdirs({"a", "a/src", "a/src/sub", "b", "outside"});
    put("a/src/m.prt", "m");
    put("a/src/sub/n.prt", "n");
    put("a/src/sub/ro.prt", "ro");
    ASSERT_EQ(chmod(p("a/src/sub/ro.prt").c_str(), 0444), 0);
    ASSERT_EQ(symlink(p("outside").c_str(), p("a/src/out").c_str()), 0);
    // The reference for the comparisons below. Checking it against a literal first keeps two
    // failed walks from passing as equal trees.
    const std::string tree = walk(p("a/src"));
    ASSERT_EQ(tree, ".:out->" + p("outside") + ",sub|m.prt(w)=m;sub:|n.prt(w)=n,ro.prt(r)=ro");

    /* Copies keep the tree, modes and links as they are. */
    dirName(f, p("a/src"));
    dirName(g, p("b"));
    EXPECT_EQ(pfa_copy_dir(f, g), 0);
    EXPECT_EQ(walk(p("b/src")), tree);
    EXPECT_EQ(walk(p("a/src")), tree);
    dirName(g, p("b"));
    // The target b exists, so the copy would land in b/src, which the first copy has already made.
    EXPECT_EQ(pfa_copy_dir(f, g), PFA_E_EXIST);

    /* A move into a missing directory renames it there. */
    dirName(g, p("b/new"));
    EXPECT_EQ(pfa_move_dir(f, g), 0);
    EXPECT_EQ(walk(p("b/new")), tree);
    EXPECT_EQ(walk(p("a/src")), "missing");
    char name[PFA_NAME_SIZE];
    // After the move g names the tree's new place, with the closing slash of a directory.
    ASSERT_EQ(pfa_get_full_name(g, name), 0);
    EXPECT_EQ(std::string(name), p("b/new/"));

    /* Into an existing directory it goes below it. */
    dirName(f, p("b/new"));
    dirName(g, p("a"));
    EXPECT_EQ(pfa_move_dir(f, g), 0);
    // Below an existing directory the source keeps its last name part: b/new moved into a becomes
    // a/new.
    EXPECT_EQ(walk(p("a/new")), tree);
    // Still empty: the link to it was copied and moved as a link, and nothing was written through
    // it.
    EXPECT_EQ(walk(p("outside")), ".:|");
    dirName(f, p("missing"));
    EXPECT_EQ(pfa_move_dir(f, g), PFA_E_NOT_FOUND);
}

TEST_F(Dirs, MakingReadingAndTemporaryDirectories)
{
    dirName(f, p("x/y/z"));
    EXPECT_EQ(pfa_make_dir(f), 0);
    // Missing parents are made along the way. "y/z" comes before "y" here because the parts are
    // sorted as whole text and '/' sorts before ':'.
    EXPECT_EQ(walk(p("x")), ".:y|;y/z:|;y:z|");
    EXPECT_EQ(pfa_make_dir(f), PFA_E_EXIST);
    name(g, "file.prt");
    // A name without a closing slash is not a directory name, so nothing is made.
    EXPECT_EQ(pfa_make_dir(g), PFA_E_INVALID_INPUT);

    ASSERT_EQ(::chmod(p("x/y").c_str(), 0555), 0);
    dirName(f, p("x/y/w"));
    /* The system's own answer decides (a privileged user may write). */
    EXPECT_EQ(pfa_make_dir(f), access(p("x/y").c_str(), W_OK) == 0 ? 0 : PFA_E_NO_ACCESS);
    // w exists only if the user was allowed to write. It has to go either way, since the reading
    // below expects exactly two entries in x/y; the result is ignored for that reason.
    rmdir(p("x/y/w").c_str());
    ASSERT_EQ(::chmod(p("x/y").c_str(), 0755), 0);

    VyrTestEnv tmp("TMP", dir.path().c_str());
    Rec t;
    char name_[PFA_NAME_SIZE];
    ASSERT_EQ(pfa_make_temp_dir(t), 0);
    ASSERT_EQ(pfa_get_full_name(t, name_), 0);
    struct stat st;
    ASSERT_EQ(stat(name_, &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // Only the owner gets access to the temporary directory.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(name_[strlen(name_) - 1], '/');

    put("x/y/a.prt", "a");
    dirName(f, p("x/y"));
    Rec e;
    // A directory must be opened before it can be read.
    EXPECT_EQ(pfa_dir_read_next(f, e), PFA_E_INACTIVE);
    ASSERT_EQ(pfa_dir_open(f), 0);
    std::vector<std::string> seen;
    // Any nonzero answer ends the loop, an error as well as the end; the comparison with the full
    // list tells them apart.
    while (pfa_dir_read_next(f, e) == 0) {
        char n[PFA_NAME_SIZE];
        ASSERT_EQ(pfa_get_full_name(e, n), 0);
        seen.push_back(n);
    }
    pfa_close(f);
    // The order of reading is not relied on. Note that the subdirectory z comes back without a
    // closing slash.
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, (std::vector<std::string>{p("x/y/a.prt"), p("x/y/z")}));
}

} // namespace
