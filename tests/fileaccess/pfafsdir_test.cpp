// File-system directories: listings against Python's os.listdir, patterns,
// filters, rewinds and refused directories; version resolution over real
// directories; the wildcard search against fnmatch.fnmatchcase; making,
// moving and removing directories.
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fileaccess/pfaclose.h"
#include "fileaccess/pfafsdir.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfaversion.h"
#include "tests/fileaccess/pfa_scratch_testutil.h"
#include "tests/support/vyrtestchild.h"
#include "tests/support/vyrtestpy.h"

using namespace pfatest;

namespace {

class FsDir : public ScratchFiles {
protected:
    /* r names the directory at path (made when asked). */
    void dirRecord(pfa_file *r, const std::string &path) { ASSERT_EQ(pfa_put_full_name(r, (path + "/").c_str()), 0); }
    /* Every entry name the open directory d delivers. */
    static std::vector<std::string> readAll(pfa_file *d, std::vector<int> *hidden = nullptr)
    {
        std::vector<std::string> names;
        Rec e;
        int r;
        char where[PFA_NAME_SIZE], full[PFA_NAME_SIZE];
        EXPECT_EQ(pfa_get_full_name(d, where), 0);
        while ((r = pfaloc_call_FLPPPI(d, PFAM_PfaDirReadNext, e, nullptr, nullptr, 0)) == 0) {
            char name[PFA_NAME_SIZE];
            // Name, extension and version are put together again, so that ab.prt.3 compares equal
            // to the entry Python lists.
            EXPECT_EQ(pfa_get_file_name(e, PFA_SEL_NAME | PFA_SEL_EXT | PFA_SEL_VERSION, name), 0);
            names.push_back(name);
            /* Every entry, not only the first, lies in the directory. */
            EXPECT_EQ(pfa_get_full_name(e, full), 0);
            // rfind with position 0 tests only the start of the text, so this means that full
            // begins with where.
            EXPECT_EQ(std::string(full).rfind(where, 0), 0u) << full;
            if (hidden)
                hidden->push_back(pfa_get_flags(e, PFA_FL_LISTED) ? 1 : 0);
        }
        // Any other code would mean that the loop ended through a failure and the list is
        // incomplete.
        EXPECT_EQ(r, PFA_E_QUIT);
        return names;
    }
    static std::vector<std::string> pyList(const std::string &dir)
    {
        // Works in bytes throughout, so names outside ASCII do not depend on the locale. Python
        // sorts bytes by unsigned value, the same order in which std::string compares.
        return testPythonLines("import os, sys\nd = open(sys.argv[1], 'rb').read().rstrip(b'\\n')\n"
                               "sys.stdout.buffer.write(b''.join(n + b'\\n' for n in sorted(os.listdir(d))))\n",
                               {dir});
    }
};

// Takes a copy, so the caller's list keeps the order of the directory; readAll promises no order
// of its own.
std::vector<std::string> sorted(std::vector<std::string> v)
{
    std::sort(v.begin(), v.end());
    return v;
}

} // namespace

TEST_F(FsDir, ListsWhatPythonListsWithoutDotEntries)
{
    /* Long, yet within what a record holds with its directory. */
    std::string longName(230 - dir.path().size(), 'l');
    for (const std::string &n : {std::string("a.prt"), std::string("ab.prt.3"), std::string("\xc3\xa9t\xc3\xa9.asm"),
                                 std::string("\xe6\x97\xa5\xe6\x9c\xac.drw"), std::string(".hidden"), longName})
        ASSERT_TRUE(VyrTestDir::write(dir / n, "x"));
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    dirRecord(f, dir.path());
    ASSERT_EQ(pfa_dir_open(f), 0);
    std::vector<int> hidden;
    std::vector<std::string> names = readAll(f, &hidden);
    // sub is in both lists: directories are delivered along with files, under their bare names.
    EXPECT_EQ(sorted(names), pyList(dir.path()));
    for (size_t i = 0; i < names.size(); i++)
        EXPECT_EQ(hidden[i], names[i][0] == '.' ? 1 : 0) << names[i];
    /* Past the end the answer stays 5. */
    Rec e;
    EXPECT_EQ(pfaloc_call_FLPPPI(f, PFAM_PfaDirReadNext, e, nullptr, nullptr, 0), PFA_E_QUIT);
    EXPECT_EQ(pfaloc_call_FLPPPI(f, PFAM_PfaDirReadNext, e, nullptr, nullptr, 0), PFA_E_QUIT);
    /* Reopening rewinds to the first entry. */
    EXPECT_EQ(pfa_dir_rewind(f), 0);
    EXPECT_EQ(sorted(readAll(f)), pyList(dir.path()));
}

TEST_F(FsDir, PrefixPatternAndRefusingFilter)
{
    for (const char *n : {"ab", "abc.prt", "xab.prt", "a", "Ab.prt"})
        ASSERT_TRUE(VyrTestDir::write(dir / n, "x"));
    // The pattern is a prefix and case counts: xab.prt has ab in the wrong place, a is too short
    // and Ab.prt differs in case.
    pfafs_listing *subset = pfafs_list(dir.path().c_str(), "ab", 0);
    ASSERT_NE(subset, nullptr);
    EXPECT_EQ(sorted(subset->names), (std::vector<std::string>{"ab", "abc.prt"}));
    // The listing belongs to the caller and is not tied to a record that would free it.
    pfafs_list_free(subset);
    dirRecord(f, dir.path());
    ASSERT_EQ(pfa_dir_open(f), 0);
    Rec e;
    // The plus turns the lambda into a function pointer, which can then be passed as void *.
    // Returning 1 refuses the entry, 0 accepts it.
    auto refuse = +[](pfa_file *, const char *, int, void *seen) {
        ++*(int *)seen;
        return 1;
    };
    int seen = 0;
    EXPECT_EQ(pfaloc_call_FLPPPI(f, PFAM_PfaDirReadNext, e, (void *)refuse, &seen, 0), PFA_E_QUIT);
    // One call went through all five entries: a refused entry is skipped within the read, which
    // returns only for an accepted one or at the end.
    EXPECT_EQ(seen, 5);
    EXPECT_EQ(pfaloc_call_FLPPPI(f, PFAM_PfaDirReadNext, e, (void *)refuse, &seen, 0), PFA_E_QUIT);
}

TEST_F(FsDir, DirectoryFlagReachesTheFilterOnlyWhenAsked)
{
    ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
    dirRecord(f, dir.path());
    for (int flags : {0, (int)PFAFS_READ_DIR_FLAG}) {
        ASSERT_EQ(pfa_dir_open(f), 0);
        Rec e;
        // -1 is neither answer, so it would show that the filter was not called.
        int flag = -1;
        auto look = +[](pfa_file *, const char *, int isDir, void *out) {
            *(int *)out = isDir;
            return 0;
        };
        EXPECT_EQ(pfaloc_call_FLPPPI(f, PFAM_PfaDirReadNext, e, (void *)look, &flag, flags), 0);
        // The only entry is a directory, yet the filter hears 1 only when the read was given
        // PFAFS_READ_DIR_FLAG. A filter must not take 0 for "a file" without that flag.
        EXPECT_EQ(flag, flags ? 1 : 0);
        // The same record is opened again on the next turn, so it is closed first.
        pfa_close(f);
    }
}

TEST_F(FsDir, UnlistableDirectoriesFailToOpen)
{
    ASSERT_TRUE(VyrTestDir::write(dir / "plain", "x"));
    // dirRecord adds a slash, so plain, a regular file, is asked for as if it were a directory.
    for (const std::string &path : {dir / "missing", dir / "plain"}) {
        Rec d;
        dirRecord(d, path);
        EXPECT_EQ(pfa_dir_open(d), PFA_E_CANT_OPEN) << path;
        EXPECT_FALSE(pfa_is_open(d));
    }
    /* A directory text that reaches 260 characters with the pattern. */
    std::string deep = dir.path();
    // Each turn adds 11 characters: from 20 it takes 21 turns to reach 251. With a slash and the
    // 16 letters of the pattern that makes 268, over the 260.
    while (deep.size() < 250)
        deep += "/dddddddddd";
    Rec d;
    dirRecord(d, deep);
    EXPECT_EQ(pfa_open_dir_subset(d, "abcdefghijklmnop", nullptr, 0), PFA_E_CANT_OPEN);
    /* No version is handed out in a directory that cannot be listed. */
    Rec m;
    ASSERT_EQ(pfa_put_full_name(m, (dir / "plain/m.prt").c_str()), 0);
    int v = -1;
    // An empty directory would give version 1 here. One that cannot be listed must give an error
    // instead, as existing versions might go unnoticed.
    EXPECT_EQ(pfa_resolve_version(m, 2, &v), PFA_E_NO_ACCESS);
}

TEST_F(FsDir, EntryInfoFollowsTheListingIndex)
{
    ASSERT_TRUE(VyrTestDir::write(dir / "five", "12345"));
    dirRecord(f, dir.path());
    // Passed by address when opening; the lookup below then has the size and time for the entry
    // just read.
    int want = 1;
    ASSERT_EQ(pfa_open_dir_subset(f, nullptr, &want, 0), 0);
    Rec e;
    ASSERT_EQ(pfaloc_call_FLPPPI(f, PFAM_PfaDirReadNext, e, nullptr, nullptr, 0), 0);
    pfafs_entry_info info{};
    // Starts at a value other than 0, so the check shows that the call sets it.
    int status = 7;
    EXPECT_EQ(pfafs_listing_entry_info(f, &f->stream->handle, e, &status, &info), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(info.size, 5u);
    struct stat st;
    ASSERT_EQ(stat((dir / "five").c_str(), &st), 0);
    EXPECT_EQ(info.time, (int64_t)st.st_mtime);
}

/* ---- versions ---- */

struct VersionCase {
    std::vector<std::string> files;
    // newest is compared only where newestStatus is 0; the -1 in the other rows is a filler. The
    // next version is expected to succeed in each row.
    int newestStatus, newest, next;
};

TEST_F(FsDir, VersionResolutionOnRealDirectories)
{
    // A plain m.prt counts as version 0 but is followed by 2, while an empty directory starts at
    // 1. Versions compare as numbers, so 12 beats 1. Endings 03 and 0 are no versions, M.PRT.7
    // differs in case, and m.prtx.40 and xm.prt.50 belong to other names.
    const VersionCase cases[] = {
        {{"m.prt", "m.prt.3"}, 0, 3, 4},        {{"m.prt"}, 0, 0, 2},
        {{}, PFA_E_NOT_FOUND, -1, 1},           {{"m.prt.03", "m.prt.0"}, PFA_E_NOT_FOUND, -1, 1},
        {{"m.prt.-2"}, PFA_E_NOT_FOUND, -1, 1}, /* a version, but below "none found" */
        {{"M.PRT.7", "m.prt.2"}, 0, 2, 3},      {{"m.prt.1", "m.prt.12", "m.prtx.40", "xm.prt.50"}, 0, 12, 13},
    };
    for (const VersionCase &c : cases) {
        // A fresh directory for each row, or the files of one row would count in the next.
        VyrTestDir d;
        for (const std::string &n : c.files)
            ASSERT_TRUE(VyrTestDir::write(d / n, "x"));
        Rec r;
        ASSERT_EQ(pfa_put_full_name(r, (d / "m.prt").c_str()), 0);
        int v = -1;
        // Selector 1 asks for the newest existing version, selector 2 below for the one to write
        // next.
        EXPECT_EQ(pfa_resolve_version(r, 1, &v), c.newestStatus) << c.files.size();
        if (c.newestStatus == 0) {
            EXPECT_EQ(v, c.newest);
        }
        EXPECT_EQ(pfa_resolve_version(r, 2, &v), 0);
        EXPECT_EQ(v, c.next);
    }
    Rec neg;
    // No such file is made here: the version is read from the text of the name alone.
    ASSERT_EQ(pfa_put_full_name(neg, (dir / "m.prt.-2").c_str()), 0);
    EXPECT_EQ(pfa_get_version(neg), -2);
}

/* ---- unreadable directories, in a child without root's rights ---- */

class FsDirUnprivilegedChild : public ::testing::Test {
protected:
    /* Made once the child has left root, so that it owns the directory. */
    std::unique_ptr<VyrTestDir> dir;
    // Without the variable the tests are skipped, so an ordinary run keeps its user. The group is
    // changed before the user, because once root is given up the process may no longer change its
    // group.
    void SetUp() override
    {
        if (!getenv("VYR_FSDIR_CHILD"))
            GTEST_SKIP() << "changes its user: runs in a child";
        /* Root reads every directory: the child becomes nobody, and stays
        ** dumpable so the leak checker can still stop it. */
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            GTEST_SKIP() << "cannot leave root";
        // Must come after the change of user, since Linux clears this flag when the ids change.
        prctl(PR_SET_DUMPABLE, 1);
        dir = std::make_unique<VyrTestDir>();
    }
};

// Runs the fixture's tests in a process of their own, because giving up root cannot be undone in
// this one.
TEST(FsDirUnprivileged, InAChild) { testExpectChildrenPass("FsDirUnprivilegedChild", "VYR_FSDIR_CHILD=1"); }

TEST_F(FsDirUnprivilegedChild, UnreadableDirectoryFailsToOpen)
{
    // 0300 lets the owner create and reach entries but not list them.
    ASSERT_EQ(mkdir((*dir / "closed").c_str(), 0300), 0);
    Rec d;
    ASSERT_EQ(pfa_put_full_name(d, (*dir / "closed/").c_str()), 0);
    EXPECT_EQ(pfa_dir_open(d), PFA_E_CANT_OPEN);
    // Gives the read right back, without which the scratch directory could not be cleared by
    // listing it.
    chmod((*dir / "closed").c_str(), 0755);
}

TEST_F(FsDirUnprivilegedChild, UnreadableDirectoryGetsNoNewVersion)
{
    for (const char *n : {"m.prt.1", "m.prt.2", "m.prt.3"})
        ASSERT_TRUE(VyrTestDir::write(*dir / n, "keep"));
    ASSERT_EQ(chmod(dir->path().c_str(), 0300), 0); /* writable and searchable, not readable */
    Rec m;
    ASSERT_EQ(pfa_put_full_name(m, (*dir / "m.prt").c_str()), 0);
    int v = -1;
    // Versions 1 to 3 are there but cannot be seen. Guessing a number could overwrite one of them,
    // so the answer is an error.
    EXPECT_EQ(pfa_resolve_version(m, 2, &v), PFA_E_NO_ACCESS);
    // Opening for writing at the next version has to fail for the same reason and must not fall
    // back to some other name.
    EXPECT_NE(pfa_fopen(m, 2, "w"), 0);
    pfa_close(m);
    chmod(dir->path().c_str(), 0755);
    EXPECT_EQ(VyrTestDir::read(*dir / "m.prt.1"), "keep");
    EXPECT_FALSE(VyrTestDir::exists(*dir / "m.prt"));
    // Neither the name without a version nor the true next number may have been created by the
    // failed open.
    EXPECT_FALSE(VyrTestDir::exists(*dir / "m.prt.4"));
}

/* ---- wildcard search ---- */

TEST_F(FsDir, WildcardSearchMatchesAsFnmatchOnUpperCasedNames)
{
    const std::vector<std::string> files = {"a.prt",          "b.asm",        "sub/c.prt.2", "sub/deep/Ab.PRT",
                                            "sub/deep/x.drw", "other/a1.prt", "other/q.txt"};
    // The order matters: sub has to exist before sub/deep can be made in it.
    for (const char *d : {"sub", "sub/deep", "other"})
        ASSERT_EQ(mkdir((dir / d).c_str(), 0755), 0);
    for (const std::string &n : files)
        ASSERT_TRUE(VyrTestDir::write(dir / n, "x"));
    dirRecord(f, dir.path());
    // The mixed case shows that names and patterns are both upper-cased. A?.PRT takes a1.prt and
    // Ab.PRT but not a.prt, as the question mark needs one character; SUB finds a directory. The
    // script keeps eight input lines, the root and these seven, so a further pattern needs a
    // larger limit there.
    const std::vector<std::string> patterns = {"*.PRT*", "A*", "?.ASM", "*", "*.drw", "SUB", "A?.PRT"};
    std::vector<std::string> inputs = {dir.path()};
    inputs.insert(inputs.end(), patterns.begin(), patterns.end());
    /* One line per pattern: its matches, sorted, separated by spaces. */
    std::vector<std::string> reference = testPythonLines(
        "import os, sys, fnmatch\nroot, *pats = open(sys.argv[1]).read().split('\\n')[:8]\n"
        "for pat in pats:\n    out = []\n    for d, dirs, files in os.walk(root):\n"
        "        out += [os.path.join(d, n) for n in dirs + files if fnmatch.fnmatchcase(n.upper(), pat.upper())]\n"
        "    print(' '.join(sorted(out)))\n",
        inputs);
    ASSERT_EQ(reference.size(), patterns.size());
    for (size_t i = 0; i < patterns.size(); i++) {
        const char *pattern = patterns[i].c_str();
        // Widens byte by byte, which is right because the patterns are ASCII.
        std::u16string wide(pattern, pattern + strlen(pattern));
        pfa_file *found = nullptr;
        // The matches come back as a new record that is read like an open directory. The caller
        // owns it, and closes and frees it below.
        ASSERT_EQ(pfafs_wildcard_search(f, wide.c_str(), &found), 0);
        std::vector<std::string> got;
        Rec e;
        while (pfaloc_call_FLPPPI(found, PFAM_PfaDirReadNext, e, nullptr, nullptr, 0) == 0) {
            char full[PFA_NAME_SIZE];
            ASSERT_EQ(pfa_get_full_name(e, full), 0);
            std::string s = full;
            // A found directory has a full name ending in a slash, while os.path.join adds none,
            // so it is cut off before comparing.
            if (s.size() > 1 && s.back() == '/')
                s.pop_back();
            got.push_back(s);
        }
        // Joined in the script's format, with single spaces; none of the names made here holds a
        // space.
        std::string joined;
        for (const std::string &g : sorted(got))
            joined += (joined.empty() ? "" : " ") + g;
        EXPECT_EQ(joined, reference[i]) << pattern;
        pfa_close(found);
        pfa_free_vyr_file(&found);
    }
}

TEST_F(FsDir, SearchStopsAtTheDepthLimit)
{
    ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
    ASSERT_TRUE(VyrTestDir::write(dir / "d/x", "x"));
    dirRecord(f, dir.path());
    std::vector<pfa_file *> results;
    pfafs_search_context context;
    // Starting at 259, the search still reports d but does not go down to d/x, although the
    // pattern would match it.
    EXPECT_EQ(pfafs_search_a_dir(f, "*", &results, &context, 259), 1); /* d itself; its level is the 260th */
    // The stop mark and the message tell a search that was cut short from one that simply found
    // little.
    EXPECT_EQ(context.stop, 1);
    EXPECT_NE(take().find("recursion depth exceeded"), std::string::npos);
    // Each record in the results belongs to the caller and is freed one by one.
    for (pfa_file *&r : results)
        pfa_free_vyr_file(&r);
}

/* ---- directory operations ---- */

TEST_F(FsDir, MakesMovesAndRemovesDirectories)
{
    // Only names the directory; the disk is untouched until the call below.
    dirRecord(f, dir / "made");
    EXPECT_EQ(pfaloc_call_F(f, PFAM_PfaMakeDir), 0);
    EXPECT_TRUE(VyrTestDir::exists(dir / "made"));
    // Making a directory that exists is a failure with 1, not a silent success.
    EXPECT_EQ(pfaloc_call_F(f, PFAM_PfaMakeDir), 1);
    dirRecord(g, dir / "moved");
    // f is the source and g the target. The target does not exist before the move.
    EXPECT_EQ(pfaloc_call_FF(f, PFAM_PfaMoveDir, g), 0);
    EXPECT_FALSE(VyrTestDir::exists(dir / "made"));
    EXPECT_EQ(pfaloc_call_F(g, PFAM_PfaRemoveDir), 0);
    EXPECT_FALSE(VyrTestDir::exists(dir / "moved"));
    // The directory is already gone, so removing it again gives 1.
    EXPECT_EQ(pfaloc_call_F(g, PFAM_PfaRemoveDir), 1);
}

TEST_F(FsDir, NothingIsEligibleAndNoDrivesAreListed)
{
    dirRecord(f, dir.path());
    // Eligibility is refused for an existing directory just as for a null path.
    EXPECT_EQ(pfaloc_call_FP(f, PFAM_PfaDirCacheEligible, (void *)dir.path().c_str()), 0);
    EXPECT_EQ(pfaloc_call_FP(f, PFAM_PfaDirCacheEligible, nullptr), 0);
    // This text is no path but a special request. It gives an empty listing, not null, so the
    // caller still has something to walk and to free.
    pfafs_listing *drives = pfafs_list("pfafs:drives", nullptr, 0);
    ASSERT_NE(drives, nullptr);
    EXPECT_EQ(pfafs_listing_next(drives, nullptr, nullptr), nullptr);
    // Asking again after the end still gives null.
    EXPECT_EQ(pfafs_listing_next(drives, nullptr, nullptr), nullptr);
    pfafs_list_free(drives);
    // A null path gives no listing at all, unlike the two special texts, whose listings are merely
    // empty.
    EXPECT_EQ(pfafs_list(nullptr, nullptr, 0), nullptr);
    pfafs_listing *net = pfafs_list("\\\\server\\", nullptr, 0);
    ASSERT_NE(net, nullptr);
    EXPECT_TRUE(net->names.empty());
    pfafs_list_free(net);
}

TEST_F(FsDir, SearchTraceCountsTheMatches)
{
    ASSERT_TRUE(VyrTestDir::write(dir / "a.prt", "x"));
    ASSERT_TRUE(VyrTestDir::write(dir / "b.asm", "x"));
    dirRecord(f, dir.path());
    // The trace is written only for the search between these two calls; the mode is switched off
    // again so that later searches stay quiet.
    run_mode_add_active(PFAFS_SEARCH_TRACE_MODE);
    pfa_file *found = nullptr;
    EXPECT_EQ(pfafs_wildcard_search(f, u"*.prt", &found), 0);
    run_mode_remove_active(PFAFS_SEARCH_TRACE_MODE);
    std::string trace = take();
    // Of the two files only a.prt matches, and the matches are numbered from 0.
    EXPECT_NE(trace.find("1 matches 0 status"), std::string::npos) << trace;
    EXPECT_NE(trace.find("0: " + (dir / "a.prt")), std::string::npos) << trace;
    /* The found directory rewinds, and knows where its entry lies. */
    Rec e;
    ASSERT_EQ(pfaloc_call_FLPPPI(found, PFAM_PfaDirReadNext, e, nullptr, nullptr, 0), 0);
    wchar16 rel[PFA_NAME_SIZE];
    // Asked after a read, since it concerns the entry delivered last.
    EXPECT_EQ(pfafs_search_entry_rel_dir(found, &found->stream->handle, rel), 1);
    EXPECT_EQ(pfa_dir_rewind(found), 0);
    EXPECT_EQ(pfaloc_call_FLPPPI(found, PFAM_PfaDirReadNext, e, nullptr, nullptr, 0), 0);
    // After the rewind the single match comes once more and then the end, so rewinding neither
    // loses nor doubles it.
    EXPECT_EQ(pfaloc_call_FLPPPI(found, PFAM_PfaDirReadNext, e, nullptr, nullptr, 0), PFA_E_QUIT);
    pfa_close(found);
    pfa_free_vyr_file(&found);
    // A null pattern is refused. The earlier result has been freed by now, so found can be passed
    // again.
    EXPECT_EQ(pfafs_wildcard_search(f, nullptr, &found), PFA_E_INVALID_INPUT);
}
