/*
 * Runs the qmo_ file, directory, environment, process and clock functions against the real
 * operating system and compares their results with what stat, getenv, std::filesystem or a shell
 * command reports. Tests built on the Files fixture work in a scratch directory that is also the
 * current one, with the umask at 0, so relative names and exact permissions can be checked.
 * First-use and exec tests run in death-test children, because they need an unfilled dispatch
 * table or replace the process. Interceptor tests install their own functions in the table; these
 * leave what they saw in file-scope variables, which the test body reads after the call.
 */
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/qmortlcore.h"
#include "platform/platutf.h"
#include "tests/basictk/rtlcore/srcwrappers/qmodispatch_testutil.h"
#include "tests/support/vyrtestcmd.h"
#include "tests/support/vyrtestdir.h"

namespace fs = std::filesystem;

namespace {

// The length is passed explicitly, so an embedded NUL would be converted too. A failed conversion
// marks the test as failed but does not stop it.
std::u16string u16(const std::string &s)
{
    std::u16string w;
    EXPECT_TRUE(platUtf8ToUtf16(s.data(), s.size(), w));
    return w;
}

// The text must end in a NUL, because its length is measured here and not passed in.
std::string u8(const char16_t *w)
{
    std::string s;
    EXPECT_TRUE(platUtf16ToUtf8(w, platU16Len(w), s));
    return s;
}

/* ---- First use ------------------------------------------------------ */

TEST(FilesFirstUseDeathTest, OpenFirstUseEntrySetsUpAndKeepsThePermission)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe"); /* a fresh process */
    VyrTestDir dir;
    std::string path = dir / "created";
    // Only the exit status leaves the child, so the checks are gathered in ok. One qmo_open call
    // must fill the whole table: qmo_wstat and qmo_time are checked although neither was called.
    // Mode 0644 on the new file shows that the optional permission argument survived the set-up
    // step on its way to rtl_open.
    EXPECT_EXIT(
        {
            umask(0);
            bool ok = qmoDispatch.qmo_open != &rtl_open && qmoDispatch.qmo_wstat != &rtl_wstat64i32;
            int fd = qmo_open(path.c_str(), O_CREAT | O_WRONLY | O_EXCL, 0644);
            struct stat st;
            ok = ok && fd >= 0 && fstat(fd, &st) == 0 && (st.st_mode & 0777) == 0644;
            ok = ok && qmoDispatch.qmo_open == &rtl_open && qmoDispatch.qmo_open_nsb == &rtl_open;
            ok = ok && qmoDispatch.qmo_wstat == &rtl_wstat64i32 && qmoDispatch.qmo_time == &time;
            ok = ok && qmoRtlCoreCleanup() == 0;
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The list form is the very first call here, so it has to trigger the set-up and then continue at
// the real rtl_spawnv. The shell's exit code 6 coming back as the return value shows that the
// arguments arrived intact.
TEST(FilesFirstUseDeathTest, SpawnListFormReachesTheFilledVectorForm)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool ok = qmoDispatch.qmo_spawnv != &rtl_spawnv;
            ok = ok && qmo_spawnl(QMO_P_WAIT, "/bin/sh", "sh", "-c", "exit 6", (char *)nullptr) == 6;
            ok = ok && qmoDispatch.qmo_spawnv == &rtl_spawnv;
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

/* ---- A set-up core and a scratch directory as the current one -------- */

class Files : public DispatchDefaults {
protected:
    // With a umask of 0 the permission given to a creating call is exactly what lands on disk, so
    // tests can compare for equality. The old mask is kept because it belongs to the whole process
    // and would otherwise leak into later tests.
    void SetUp() override
    {
        DispatchDefaults::SetUp();
        oldMask = umask(0);
    }
    void TearDown() override
    {
        umask(oldMask);
        DispatchDefaults::TearDown();
    }
    // Gives the permission bits including set-id and sticky, or (mode_t)-1 when stat fails. That
    // value lies outside 07777, so a missing file can never match an expected permission.
    static mode_t modeOf(const std::string &path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : (mode_t)-1;
    }
    // The order of these three members matters. They are initialised from top to bottom, so dir
    // can read scratch and cwd can use dir; they are destroyed in reverse, so cwd ends before the
    // scratch directory does.
    VyrTestDir scratch;
    const std::string dir = scratch.path();
    VyrTestCwd cwd{dir};
    mode_t oldMask = 0;
};

/* ---- The open family -------------------------------------------------- */

TEST_F(Files, OpenFamilyPassesThePermissionOnlyWhenCreating)
{
    // The lambdas bring the different signatures to one: wide forms convert the name, and the
    // sharing forms insert a share value between flags and permission.
    struct Form {
        const char *name;
        std::function<int(const std::string &, int, int)> open;
    } forms[] = {
        {"qmo_open", [](const std::string &p, int f, int m) { return qmo_open(p.c_str(), f, m); }},
        {"qmo_open_nsb", [](const std::string &p, int f, int m) { return qmo_open_nsb(p.c_str(), f, m); }},
        {"qmo_wopen", [](const std::string &p, int f, int m) { return qmo_wopen(u16(p).c_str(), f, m); }},
        {"qmo_sopen", [](const std::string &p, int f, int m) { return qmo_sopen(p.c_str(), f, 0x40, m); }},
        {"qmo_wsopen_nsb",
         [](const std::string &p, int f, int m) { return qmo_wsopen_nsb(u16(p).c_str(), f, 0x20, m); }},
    };
    for (const Form &form : forms) {
        // File names carry the form's name, so O_EXCL never meets a file left by an earlier form.
        // Two different permissions, 0644 and 0600, show that the argument is used and not a fixed
        // default.
        std::string a = std::string(form.name) + ".a", b = std::string(form.name) + ".b";
        int fd = form.open(a, O_CREAT | O_WRONLY | O_EXCL, 0644);
        ASSERT_GE(fd, 0) << form.name;
        close(fd);
        EXPECT_EQ(modeOf(a), 0644u) << form.name;
        fd = form.open(b, O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0) << form.name;
        close(fd);
        EXPECT_EQ(modeOf(b), 0600u) << form.name;

        fd = form.open(a, O_RDONLY, 0777); /* no create bit: the mode is not taken */
        ASSERT_GE(fd, 0) << form.name;
        close(fd);
        EXPECT_EQ(modeOf(a), 0644u) << form.name;
    }
    // errno is cleared first so that a value left by an earlier call cannot satisfy the check
    // below.
    errno = 0;
    // The share value has to be refused before the file is opened, since O_CREAT would otherwise
    // leave bad-share behind.
    EXPECT_EQ(qmo_sopen("bad-share", O_CREAT | O_WRONLY, 0x50, 0644), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_FALSE(fs::exists("bad-share"));
}

// Written by interceptOpen and read by the test: the permission received, or -1 when the call had
// no create bit.
int seenMode;
// The third argument may be read only with O_CREAT; without it the caller passes none and va_arg
// would be undefined. The call goes on through qmo_open_nsb because qmo_open would lead straight
// back into this function and recurse without end.
int interceptOpen(const char *path, int flags, ...)
{
    seenMode = -1;
    if (flags & O_CREAT) {
        va_list ap;
        va_start(ap, flags);
        seenMode = va_arg(ap, int);
        va_end(ap);
        return qmo_open_nsb(path, flags, seenMode);
    }
    return qmo_open_nsb(path, flags);
}

TEST_F(Files, OpenWrapperHandsThePermissionToAnInterceptor)
{
    qmoDispatchOps ops;
    ops.qmo_open = interceptOpen;
    qmoDispatchInstallInterceptors(&ops);
    int fd = qmo_open("icpt", O_CREAT | O_WRONLY, 0640);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(seenMode, 0640);
    EXPECT_EQ(modeOf("icpt"), 0640u) << "the interceptor reached the default through the bypass slot";
    fd = qmo_open("icpt", O_RDONLY);
    ASSERT_GE(fd, 0);
    close(fd);
    // The value was 0640 after the first call, so -1 also proves that the second open passed
    // through the interceptor.
    EXPECT_EQ(seenMode, -1);
}

/* ---- Files and directories by name ------------------------------------ */

TEST_F(Files, NamedFileOperationsActOnTheFileSystem)
{
    int fd = qmo_creat("c", 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(modeOf("c"), 0600u);
    EXPECT_EQ(qmo_chmod("c", 0444), 0);
    EXPECT_EQ(modeOf("c"), 0444u);
    // Mode 0 asks only whether the name exists, not whether it may be read or written.
    EXPECT_EQ(qmo_access("c", 0), 0);
    errno = 0;
    EXPECT_EQ(qmo_access("none", 0), -1);
    EXPECT_EQ(errno, ENOENT);

    EXPECT_EQ(qmo_mkdir("d"), 0);
    EXPECT_EQ(modeOf("d"), 0777u) << "the umask (0 here) decides";
    EXPECT_EQ(qmo_chdir("d"), 0);
    // current_path gives the physical path, so this equality relies on the scratch path holding no
    // symbolic links.
    EXPECT_EQ(fs::current_path(), fs::path(dir) / "d");
    // The step back up comes before qmo_rmdir because the name d is relative to the parent
    // directory.
    EXPECT_EQ(qmo_chdir(".."), 0);
    EXPECT_EQ(qmo_rmdir("d"), 0);
    // The file is read-only (0444) at this point. Removal still succeeds because on POSIX systems
    // it depends on the directory's permissions, not on the file's.
    EXPECT_EQ(qmo_remove("c"), 0);
    EXPECT_FALSE(fs::exists("c"));
    errno = 0;
    EXPECT_EQ(qmo_unlink("c"), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Files, RenameNeverReplacesAnExistingTarget)
{
    // A plain POSIX rename would silently replace the target. Here it must fail with EACCES and
    // leave both contents in place, so the two files hold different text.
    std::ofstream("from") << "new";
    std::ofstream("to") << "old";
    errno = 0;
    EXPECT_EQ(qmo_rename("from", "to"), -1);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(testCommandOutput("cat to"), "old") << "nothing lost";
    EXPECT_EQ(testCommandOutput("cat from"), "new");
    EXPECT_EQ(qmo_rename("from", "moved"), 0);
    EXPECT_EQ(testCommandOutput("cat moved"), "new");
    // The target still exists after the refused rename above, so the wide form has to refuse it as
    // well.
    EXPECT_EQ(qmo_wrename(u"moved", u"to"), -1);
}

TEST_F(Files, WideFormsUseExactlyTheUtf8BytesOfTheName)
{
    const std::string name = "\xC3\xA9t\xC3\xA9-\xE6\x97\xA5\xE6\x9C\xAC-\xF0\x9F\x98\x80.txt"; /* été-日本-😀 */
    // The last symbol, U+1F600, needs two UTF-16 units (D83D DE00) but four UTF-8 bytes (F0 9F 98
    // 80), so the name also covers the joining of surrogate pairs.
    const std::u16string wname = u"été-日本-\U0001F600.txt";
    int fd = qmo_wopen(wname.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    // The whole listing is compared, so a file created under a differently encoded name would show
    // up as an extra or wrong entry.
    std::set<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator("."))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{name});

    qmo_stat64_t st;
    EXPECT_EQ(qmo_wstat64(wname.c_str(), &st), 0);
    EXPECT_EQ(qmo_wrename(wname.c_str(), u"Ωmega"), 0);
    // Checked by its raw bytes: U+03A9 is CE A9 in UTF-8.
    EXPECT_TRUE(fs::exists("\xCE\xA9mega"));
    EXPECT_EQ(qmo_waccess(u"Ωmega", 0), 0);
    EXPECT_EQ(qmo_wchmod(u"Ωmega", 0600), 0);
    EXPECT_EQ(modeOf("\xCE\xA9mega"), 0600u);
    EXPECT_EQ(qmo_wunlink(u"Ωmega"), 0);
    EXPECT_EQ(qmo_wmkdir(u"κατάλογος"), 0);
    EXPECT_EQ(qmo_wchdir(u"κατάλογος"), 0);
    EXPECT_EQ(qmo_wchdir(u".."), 0);
    EXPECT_EQ(qmo_wrmdir(u"κατάλογος"), 0);
    fd = qmo_wcreat(u"ß", 0600);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(qmo_wremove(u"ß"), 0);
    // An empty directory at the end shows that the files and directories made above were removed
    // under the same names they were created with.
    EXPECT_TRUE(fs::is_empty("."));
}

TEST_F(Files, WideNameThatIsNotUtf16FailsWithEilseqAndDoesNothing)
{
    const char16_t bad[] = {u'a', 0xD800, u'b', 0}; /* an unpaired surrogate */
    // This is the part of bad before the surrogate, and a file of that name exists. In the rename
    // case the source is therefore valid and only the target can cause the failure.
    const char16_t badPrefix[] = {u'a', 0};
    std::ofstream("a") << "x";
    struct Case {
        const char *name;
        // The search function returns a handle and the others a status; intptr_t holds both, so
        // one comparison with -1 serves the whole table.
        std::function<intptr_t()> call;
    } cases[] = {
        {"wopen", [&] { return (intptr_t)qmo_wopen(bad, O_CREAT | O_WRONLY, 0644); }},
        {"wsopen", [&] { return (intptr_t)qmo_wsopen(bad, O_CREAT | O_WRONLY, 0x40, 0644); }},
        {"wcreat", [&] { return (intptr_t)qmo_wcreat(bad, 0644); }},
        {"wmkdir", [&] { return (intptr_t)qmo_wmkdir(bad); }},
        {"wrename", [&] { return (intptr_t)qmo_wrename(badPrefix, bad); }},
        {"wputenv", [&] { return (intptr_t)qmo_wputenv(bad); }},
        {"wsystem", [&] { return (intptr_t)qmo_wsystem(bad); }},
        {"wspawnv",
         [&] {
             // The program path is valid, so a single argument that cannot be converted must be
             // enough to make the spawn fail.
             const char16_t *argv[] = {u"sh", bad, nullptr};
             return qmo_wspawnv(QMO_P_WAIT, u"/bin/sh", argv);
         }},
        {"wfindfirst",
         [&] {
             qmo_wfinddata64i32_t d;
             return qmo_wfindfirst(bad, &d);
         }},
    };
    for (const Case &c : cases) {
        errno = 0;
        EXPECT_EQ(c.call(), -1) << c.name;
        EXPECT_EQ(errno, EILSEQ) << c.name;
    }
    // The return values alone would not reveal a side effect, so the directory is listed too: it
    // must hold just the file made at the start.
    std::set<std::string> names;
    for (const fs::directory_entry &e : fs::directory_iterator("."))
        names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"a"}) << "nothing created, nothing renamed";
}

/* ---- Current directory ---------------------------------------------- */

TEST_F(Files, GetcwdIsThePhysicalPathAsPwdShowsIt)
{
    fs::create_directory("real");
    fs::create_directory_symlink("real", "link");
    // The directory is entered through the link, so the logical path ends in /link and the
    // physical one in /real. The functions below must report the latter.
    ASSERT_EQ(chdir("link"), 0);
    const std::string expected = testCommandOutput("pwd -P");
    ASSERT_EQ(expected, dir + "/real");

    char buf[4096];
    EXPECT_EQ(qmo_getcwd(buf, sizeof buf), buf);
    EXPECT_EQ(expected, buf);
    // With a null buffer the function allocates the result, and the caller releases it with free.
    char *block = qmo_getcwd(nullptr, 0);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(expected, block);
    free(block);
    block = qmo_getcwd(nullptr, 4000); /* at least the size asked for */
    ASSERT_NE(block, nullptr);
    // Index 3999 is the last byte of a 4000-byte block. The write stays in bounds only if the
    // requested size was honoured and the block was not cut to the length of the path.
    block[3999] = 'x';
    free(block);

    errno = 0;
    // The size includes the terminating NUL: a path of 20 characters fails with size 20 and fits
    // with 21, as the call with size + 1 shows.
    EXPECT_EQ(qmo_getcwd(buf, (int)expected.size()), nullptr) << "no room for the NUL";
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(qmo_getcwd(buf, (int)expected.size() + 1), buf);

    char16_t wbuf[4096];
    EXPECT_EQ(qmo_wgetcwd(wbuf, 4096), wbuf);
    EXPECT_EQ(u8(wbuf), expected);
    errno = 0;
    // The wide size counts char16_t units, while expected.size() counts bytes. The two agree as
    // long as the scratch path is plain ASCII.
    EXPECT_EQ(qmo_wgetcwd(wbuf, (int)expected.size()), nullptr);
    EXPECT_EQ(errno, ERANGE);
    char16_t *wblock = qmo_wgetcwd(nullptr, 0);
    ASSERT_NE(wblock, nullptr);
    EXPECT_EQ(u8(wblock), expected);
    free(wblock);

    // Drive 0 means the current drive, so the call behaves like qmo_getcwd; the numbered drives
    // tried below are refused.
    EXPECT_EQ(qmo_getdcwd(0, buf, sizeof buf), buf);
    EXPECT_EQ(expected, buf);
    errno = 0;
    EXPECT_EQ(qmo_getdcwd(3, buf, sizeof buf), nullptr) << "no drive letters on Linux";
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(qmo_wgetdcwd(0, wbuf, 4096), wbuf);
    EXPECT_EQ(qmo_wgetdcwd(1, wbuf, 4096), nullptr);
}

/* ---- Environment ---------------------------------------------------- */

TEST_F(Files, PutenvFollowsWindowsRules)
{
    char assignment[] = "VYR_PUTENV=value=with=equals";
    EXPECT_EQ(qmo_putenv(assignment), 0);
    // Index 11 is the first character of the value, right after the 11 characters of VYR_PUTENV=.
    // POSIX putenv keeps the caller's pointer, and getenv would then read Xalue=with=equals.
    assignment[11] = 'X'; /* the argument was copied */
    // Only the first equals sign separates name and value; later ones belong to the value.
    EXPECT_STREQ(getenv("VYR_PUTENV"), "value=with=equals");

    EXPECT_EQ(qmo_putenv("VYR_PUTENV="), 0);
    EXPECT_EQ(getenv("VYR_PUTENV"), nullptr) << "NAME= removes the variable";
    EXPECT_EQ(qmo_putenv("VYR_PUTENV="), 0) << "removing an unset variable succeeds";

    // An assignment needs an equals sign with a non-empty name before it; these three lack the
    // sign, the name, or both.
    for (const char *bad : {"NO_EQUALS", "=value", ""}) {
        errno = 0;
        EXPECT_EQ(qmo_putenv(bad), -1) << bad;
        EXPECT_EQ(errno, EINVAL) << bad;
    }
    EXPECT_EQ(qmo_wputenv(u"VYR_WPUTENV=Grüße ☃"), 0);
    EXPECT_STREQ(getenv("VYR_WPUTENV"), "Grüße ☃") << "stored as UTF-8";
    EXPECT_EQ(qmo_wputenv(u"VYR_WPUTENV="), 0);
    EXPECT_EQ(getenv("VYR_WPUTENV"), nullptr);
}

TEST_F(Files, WideGetenvBlocksStayValidForEarlierCallers)
{
    ASSERT_EQ(setenv("VYR_WGETENV", "\xCE\xB1", 1), 0);
    // The returned block is never freed here: it belongs to the environment functions, and callers
    // may go on holding the pointer.
    char16_t *first = qmo_wgetenv(u"VYR_WGETENV");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(std::u16string(first), u"α");
    EXPECT_EQ(qmo_wgetenv(u"VYR_WGETENV"), first) << "an unchanged value keeps its block";

    // The value changes behind the wrapper's back through setenv, so qmo_wgetenv has to notice the
    // difference by itself. It must then supply a new block and leave the first one untouched.
    ASSERT_EQ(setenv("VYR_WGETENV", "\xCE\xB2\xCE\xB2", 1), 0);
    char16_t *second = qmo_wgetenv(u"VYR_WGETENV");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::u16string(second), u"ββ");
    EXPECT_EQ(std::u16string(first), u"α") << "the earlier block is still readable";

    ASSERT_EQ(setenv("VYR_WGETENV", "", 1), 0);
    // A variable set to nothing yields an empty string; a null pointer without this block means
    // the variable is not set.
    char16_t *empty = qmo_wgetenv(u"VYR_WGETENV");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], u'\0');
    unsetenv("VYR_WGETENV");
    EXPECT_EQ(qmo_wgetenv(u"VYR_WGETENV"), nullptr);
    EXPECT_EQ(std::u16string(second), u"ββ");

    // The byte FF never occurs in valid UTF-8. The result is null as for an unset variable, and
    // errno tells the two cases apart.
    ASSERT_EQ(setenv("VYR_WGETENV_BAD", "\xFF", 1), 0);
    errno = 0;
    EXPECT_EQ(qmo_wgetenv(u"VYR_WGETENV_BAD"), nullptr);
    EXPECT_EQ(errno, EILSEQ);
    unsetenv("VYR_WGETENV_BAD");
}

/* ---- Directory search ----------------------------------------------- */

template <class Rec, class First, class Next>
std::set<std::string> listAll(First first, Next next, const char *wildcardPath)
{
    // Using a set makes the comparison independent of the order in which entries are returned, but
    // it also hides duplicates.
    std::set<std::string> names;
    Rec d;
    intptr_t h = first(wildcardPath, &d);
    // A search that cannot start gives an empty set, which the caller's comparison then reports.
    if (h == -1)
        return names;
    // The first call has already filled the record, so its name is stored before the next one is
    // fetched; a plain while loop would lose it.
    do
        names.insert(d.name);
    while (next(h, &d) == 0);
    // The loop ends on any failure, and ENOENT is what marks the normal end of the list. It is
    // checked before the close call, which could change errno.
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(qmo_findclose(h), 0);
    return names;
}

TEST_F(Files, FindListsWhatTheFileSystemHolds)
{
    // The names cover a different letter case, no dot at all, a leading dot and a letter of two
    // UTF-8 bytes.
    for (const char *name : {"a.prt.1", "a.prt.2", "B.PRT.1", "notes", ".hidden", "\xC3\xA9.prt.1"})
        std::ofstream(name) << name;
    fs::create_directory("sub");
    // directory_iterator skips the dot entries while the search functions return them, so they are
    // added by hand.
    std::set<std::string> all = {".", ".."};
    for (const fs::directory_entry &e : fs::directory_iterator("."))
        all.insert(e.path().filename().string());

    EXPECT_EQ(listAll<qmo_finddata64i32_t>(qmo_findfirst, qmo_findnext, "*"), all);
    // As on Windows, this pattern also matches names without a dot, such as notes and sub.
    EXPECT_EQ(listAll<qmo_finddata64_t>(qmo_findfirst64, qmo_findnext64, "*.*"), all);
    EXPECT_EQ(listAll<qmo_finddata64_t>(qmo_findfirsti64, qmo_findnexti64, (dir + "/*").c_str()), all);
    // Matching is case-sensitive, so B.PRT.1 is left out.
    EXPECT_EQ(listAll<qmo_finddata64i32_t>(qmo_findfirst_nsb, qmo_findnext_nsb, "*.prt.*"),
              (std::set<std::string>{"a.prt.1", "a.prt.2", "\xC3\xA9.prt.1"}));
    // A question mark stands for one character, not one byte: the accented letter takes two bytes
    // (C3 A9) and still matches.
    EXPECT_EQ(listAll<qmo_finddata64i32_t>(qmo_findfirst, qmo_findnext, "?.prt.?"),
              (std::set<std::string>{"a.prt.1", "a.prt.2", "\xC3\xA9.prt.1"}));

    std::set<std::u16string> wide;
    qmo_wfinddata64_t wd;
    intptr_t h = qmo_wfindfirst64(u"*.prt.1", &wd);
    ASSERT_NE(h, -1);
    do
        wide.insert(wd.name);
    while (qmo_wfindnext64(h, &wd) == 0);
    qmo_findclose(h);
    EXPECT_EQ(wide, (std::set<std::u16string>{u"a.prt.1", u"é.prt.1"}));
}

TEST_F(Files, FindRecordsCarryWhatStatSays)
{
    std::ofstream("file") << "twelve bytes";
    ASSERT_EQ(chmod("file", 0444), 0);
    fs::create_directory("sub");
    struct stat st;
    ASSERT_EQ(stat("file", &st), 0);

    qmo_finddata64i32_t d;
    intptr_t h = qmo_findfirst("file", &d);
    ASSERT_NE(h, -1);
    EXPECT_STREQ(d.name, "file");
    // Equality, not a bit test: a file without write permission must carry the read-only attribute
    // and no other.
    EXPECT_EQ(d.attrib, (uint32_t)QMO_A_RDONLY);
    EXPECT_EQ(d.size, 12u);
    EXPECT_EQ(d.time_write, st.st_mtim.tv_sec);
    EXPECT_EQ(d.time_access, st.st_atim.tv_sec);
    // Not all file systems record a creation time. The field is -1 when there is none, and
    // otherwise must not be later than the last write.
    EXPECT_TRUE(d.time_create == -1 || d.time_create <= d.time_write);
    errno = 0;
    // A name without wildcards matches one entry, so the second step already reports the end.
    EXPECT_EQ(qmo_findnext(h, &d), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(qmo_findclose(h), 0);

    qmo_wfinddata64i32_t wd;
    h = qmo_wfindfirst(u"sub", &wd);
    ASSERT_NE(h, -1);
    EXPECT_EQ(std::u16string(wd.name), u"sub");
    EXPECT_EQ(wd.attrib, (uint32_t)QMO_A_SUBDIR);
    // Directories report size 0 here, even though stat commonly gives them a non-zero size.
    EXPECT_EQ(wd.size, 0u);
    qmo_findclose(h);
}

TEST_F(Files, FindRefusesUnknownHandlesAndReportsNoMatch)
{
    qmo_finddata64_t d;
    errno = 0;
    EXPECT_EQ(qmo_findfirst64("*.none", &d), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    // A directory that does not exist gives the same error as a pattern without a match.
    EXPECT_EQ(qmo_findfirst64("missing/*", &d), -1);
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    // No search returned this number; it has to be recognised as unknown and not be used as an
    // address.
    EXPECT_EQ(qmo_findnext64(12345678, &d), -1);
    EXPECT_EQ(errno, EINVAL);

    std::ofstream("x") << "x";
    // The pattern matches several entries, so the search still has results left when it is closed.
    // The later failures therefore come from the closed handle and not from an exhausted list.
    intptr_t h = qmo_findfirst64("*", &d);
    ASSERT_NE(h, -1);
    EXPECT_EQ(qmo_findclose(h), 0);
    errno = 0;
    EXPECT_EQ(qmo_findclose(h), -1) << "a closed handle is refused, not followed";
    EXPECT_EQ(errno, ENOENT);
    errno = 0;
    // A closed handle is reported differently by the two calls: ENOENT from qmo_findclose, EINVAL
    // from qmo_findnext64.
    EXPECT_EQ(qmo_findnext64(h, &d), -1);
    EXPECT_EQ(errno, EINVAL);
}

/* A sparse file of 5 GiB: the 32-bit size records cannot hold it. */
TEST_F(Files, SizesBeyondThirtyTwoBitsAreRefusedNotCut)
{
    int fd = open("big", O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    // 5 GiB is 5368709120 bytes. Cut to 32 bits it would read 1073741824, a believable 1 GiB,
    // which is why the narrow calls must fail and not return a number. The LL suffix keeps the
    // shift from overflowing an int.
    const off_t size = 5LL << 30;
    // ftruncate extends the file without writing data. The result is examined only after close, so
    // the skip below does not leak the descriptor.
    int rc = ftruncate(fd, size);
    close(fd);
    if (rc != 0)
        GTEST_SKIP() << "file system without large sparse files";

    qmo_stat64i32_t s32;
    errno = 0;
    EXPECT_EQ(qmo_stat("big", &s32), -1);
    EXPECT_EQ(errno, EOVERFLOW);
    qmo_stat64_t s64;
    ASSERT_EQ(qmo_stati64("big", &s64), 0);
    EXPECT_EQ(s64.st_size, size);

    qmo_finddata64i32_t d32;
    errno = 0;
    // The size is checked on the first match, so the search fails as a whole and there is no
    // handle to close.
    EXPECT_EQ(qmo_findfirst("big", &d32), -1);
    EXPECT_EQ(errno, EOVERFLOW);
    qmo_finddata64_t d64;
    intptr_t h = qmo_findfirsti64("big", &d64);
    ASSERT_NE(h, -1);
    EXPECT_EQ(d64.size, size);
    qmo_findclose(h);
}

/* ---- Status and times ------------------------------------------------ */

TEST_F(Files, StatRecordsAgreeWithStat2)
{
    std::ofstream("file") << "0123456789";
    ASSERT_EQ(chmod("file", 0640), 0);
    fs::create_directory("sub");
    for (const char *name : {"file", "sub"}) {
        struct stat ref;
        ASSERT_EQ(stat(name, &ref), 0);
        qmo_stat64i32_t a;
        qmo_stat64_t b, c;
        ASSERT_EQ(qmo_stat(name, &a), 0) << name;
        ASSERT_EQ(qmo_stat64(name, &b), 0) << name;
        ASSERT_EQ(qmo_wstati64(u16(name).c_str(), &c), 0) << name;
        // The expected values are cast to the record's narrower field types, so both sides are
        // compared at the same width.
        EXPECT_EQ(a.st_mode, (uint16_t)ref.st_mode) << name;
        EXPECT_EQ(a.st_size, ref.st_size) << name;
        EXPECT_EQ(a.st_mtime64, ref.st_mtim.tv_sec) << name;
        EXPECT_EQ(a.st_atime64, ref.st_atim.tv_sec) << name;
        EXPECT_EQ(a.st_ctime64, ref.st_ctim.tv_sec) << name;
        EXPECT_EQ(a.st_nlink, (int16_t)ref.st_nlink) << name;
        EXPECT_EQ(b.st_size, ref.st_size) << name;
        EXPECT_EQ(b.st_mode, a.st_mode) << name;
        // Both records start uninitialised, so the whole-memory comparison holds only if each call
        // writes all bytes of its record, including unused fields and any padding.
        EXPECT_EQ(memcmp(&b, &c, sizeof b), 0) << name;
    }
    qmo_stat64i32_t a;
    ASSERT_EQ(qmo_stat("sub", &a), 0);
    // The mask 0xF000 picks out the file type. Linux uses the same values, 0x4000 for directories
    // and 0x8000 for regular files, so the type bits can pass through unchanged.
    EXPECT_EQ(a.st_mode & 0xF000, 0x4000) << "the Windows directory bit";
    ASSERT_EQ(qmo_stat("file", &a), 0);
    EXPECT_EQ(a.st_mode & 0xF000, 0x8000) << "the Windows regular-file bit";
    errno = 0;
    EXPECT_EQ(qmo_stat("missing", &a), -1);
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(Files, UtimeSetsBothTimesOrNow)
{
    std::ofstream("file") << "x";
    // Access time comes first and modification time second; they differ so that a swap would be
    // noticed.
    qmo_utimbuf64_t times = {1000000000, 1234567890};
    ASSERT_EQ(qmo_utime("file", &times), 0);
    struct stat st;
    ASSERT_EQ(stat("file", &st), 0);
    EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);

    // A signed 32-bit time ends at 2147483647, so a narrowing step anywhere on the way would
    // change this value.
    times.modtime = 4102444800; /* 2100: beyond 32-bit times */
    ASSERT_EQ(qmo_wutime64(u"file", &times), 0);
    ASSERT_EQ(stat("file", &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 4102444800);

    // A null pointer asks for the current time. The clock is read before the call, so the new time
    // cannot be earlier than this.
    time_t before = time(nullptr);
    ASSERT_EQ(qmo_utime64("file", nullptr), 0);
    ASSERT_EQ(stat("file", &st), 0);
    EXPECT_GE(st.st_mtim.tv_sec, before);
    errno = 0;
    EXPECT_EQ(qmo_utime("missing", nullptr), -1);
    EXPECT_EQ(errno, ENOENT);
}

/* ---- Temporary names -------------------------------------------------- */

class TempNames : public Files {
protected:
    // TMP names one directory and the tests can pass the other, so the parent of a generated name
    // tells which source was used.
    void SetUp() override
    {
        Files::SetUp();
        fs::create_directory(dir + "/tmp");
        fs::create_directory(dir + "/other");
        setenv("TMP", (dir + "/tmp").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("TMP");
        Files::TearDown();
    }
    /* The name exists, is empty, private, and lies in the directory. */
    static void expectReserved(const std::string &name, const std::string &in)
    {
        EXPECT_EQ(fs::path(name).parent_path(), fs::path(in)) << name;
        struct stat st;
        // A failed ASSERT leaves only this helper, which is enough to keep the checks below from
        // reading an unfilled st; the calling test continues.
        ASSERT_EQ(stat(name.c_str(), &st), 0) << name << " was not created";
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_size, 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
};

TEST_F(TempNames, TmpnamHandsOutNamesItHasCreated)
{
    char buf[QMO_L_TMPNAM];
    ASSERT_EQ(qmo_tmpnam(buf), buf);
    expectReserved(buf, dir + "/tmp");
    // With a null argument the name comes back in storage owned by the function, so it is not
    // freed here.
    char *inner = qmo_tmpnam(nullptr);
    ASSERT_NE(inner, nullptr);
    expectReserved(inner, dir + "/tmp");
    EXPECT_STRNE(inner, buf);

    char16_t wbuf[QMO_L_TMPNAM];
    ASSERT_EQ(qmo_wtmpnam(wbuf), wbuf);
    expectReserved(u8(wbuf), dir + "/tmp");
    char16_t *winner = qmo_wtmpnam(nullptr);
    ASSERT_NE(winner, nullptr);
    expectReserved(u8(winner), dir + "/tmp");

    /* Exclusive: an O_EXCL open of a handed-out name fails. */
    EXPECT_EQ(open(buf, O_CREAT | O_EXCL | O_WRONLY, 0600), -1);
    EXPECT_EQ(errno, EEXIST);
}

TEST_F(TempNames, TempnamTakesTmpThenTheCallersDirectory)
{
    // TMP is set and wins over the directory given by the caller, so the name must appear in tmp
    // and not in other.
    char *name = qmo_tempnam((dir + "/other").c_str(), "pre");
    ASSERT_NE(name, nullptr);
    expectReserved(name, dir + "/tmp");
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(fs::path(name).filename().string().rfind("pre", 0), 0u);
    free(name);

    // Without TMP the directory passed by the caller is used.
    unsetenv("TMP");
    name = qmo_tempnam((dir + "/other").c_str(), "pre");
    ASSERT_NE(name, nullptr);
    expectReserved(name, dir + "/other");
    free(name);

    char16_t *wname = qmo_wtempnam(u16(dir + "/other").c_str(), u"ψ");
    ASSERT_NE(wname, nullptr);
    expectReserved(u8(wname), dir + "/other");
    // The prefix is U+03C8, which is CF 88 in UTF-8.
    EXPECT_EQ(fs::path(u8(wname)).filename().string().rfind("\xCF\x88", 0), 0u);
    free(wname);
}

TEST_F(TempNames, MktempFillsTheTemplateAndCreatesIt)
{
    // An array and not a pointer to a literal, because the six X characters are overwritten in
    // place.
    char templ[] = "modelXXXXXX";
    ASSERT_EQ(qmo_mktemp(templ), templ);
    EXPECT_EQ(std::string(templ).substr(0, 5), "model");
    EXPECT_EQ(strlen(templ), 11u);
    // A template without a directory is created in the current one, which is the scratch
    // directory.
    expectReserved(dir + "/" + templ, dir);

    char16_t wtempl[] = u"μXXXXXX";
    ASSERT_EQ(qmo_wmktemp(wtempl), wtempl);
    EXPECT_EQ(wtempl[0], u'μ');
    expectReserved(dir + "/" + u8(wtempl), dir);

    // The six X characters must stand at the very end; here there are five, followed by another
    // character.
    char bad[] = "modelXXXXX_";
    errno = 0;
    EXPECT_EQ(qmo_mktemp(bad), nullptr);
    EXPECT_EQ(errno, EINVAL);
}

/* ---- The l forms, captured at the v slots ----------------------------- */

struct Captured {
    // Records one call that reached a vector slot. Strings are copied as UTF-8, since the array
    // built by a list form need not outlive the call; envp is kept as a bare pointer for an
    // identity check. Mode stays -1 for the exec forms, which take none.
    std::string slot;
    int mode = -1;
    std::string path;
    std::vector<std::string> argv;
    const void *envp = nullptr;
};
Captured captured;

// Copies entries up to the terminating null pointer, which must be present. if constexpr drops the
// branch for the other character type, which would not compile, as u8 takes only char16_t text.
template <class CharT> std::vector<std::string> strings(const CharT *const *a)
{
    std::vector<std::string> out;
    for (; *a; a++) {
        if constexpr (sizeof(CharT) == 1)
            out.emplace_back(*a);
        else
            out.push_back(u8(*a));
    }
    return out;
}
template <class CharT> std::string str(const CharT *s)
{
    if constexpr (sizeof(CharT) == 1)
        return s;
    else
        return u8(s);
}

#define CAPTURE_EXEC(slot, CharT)                                                                                      \
    intptr_t cap_##slot(const CharT *p, const CharT *const *a)                                                         \
    {                                                                                                                  \
        captured = {#slot, -1, str(p), strings(a), nullptr};                                                           \
        return 77;                                                                                                     \
    }
#define CAPTURE_EXECE(slot, CharT)                                                                                     \
    intptr_t cap_##slot(const CharT *p, const CharT *const *a, const CharT *const *e)                                  \
    {                                                                                                                  \
        captured = {#slot, -1, str(p), strings(a), e};                                                                 \
        return 77;                                                                                                     \
    }
// The spawn variants also store the mode, which comes before the path.
#define CAPTURE_SPAWN(slot, CharT)                                                                                     \
    intptr_t cap_##slot(int m, const CharT *p, const CharT *const *a)                                                  \
    {                                                                                                                  \
        captured = {#slot, m, str(p), strings(a), nullptr};                                                            \
        return 77;                                                                                                     \
    }
#define CAPTURE_SPAWNE(slot, CharT)                                                                                    \
    intptr_t cap_##slot(int m, const CharT *p, const CharT *const *a, const CharT *const *e)                           \
    {                                                                                                                  \
        captured = {#slot, m, str(p), strings(a), e};                                                                  \
        return 77;                                                                                                     \
    }
// The character type given here must fit the slot, because the functions are later assigned to
// table entries of exactly that signature.
CAPTURE_EXEC(qmo_execv, char)
CAPTURE_EXEC(qmo_wexecv, char16_t)
CAPTURE_EXECE(qmo_execve, char)
CAPTURE_EXECE(qmo_wexecve, char16_t)
CAPTURE_EXEC(qmo_execvp, char)
CAPTURE_EXEC(qmo_wexecvp, char16_t)
CAPTURE_EXECE(qmo_execvpe, char)
CAPTURE_EXECE(qmo_wexecvpe, char16_t)
CAPTURE_SPAWN(qmo_spawnv, char)
CAPTURE_SPAWN(qmo_wspawnv, char16_t)
CAPTURE_SPAWNE(qmo_spawnve, char)
CAPTURE_SPAWNE(qmo_wspawnve, char16_t)
CAPTURE_SPAWN(qmo_spawnvp, char)
CAPTURE_SPAWN(qmo_wspawnvp, char16_t)
CAPTURE_SPAWNE(qmo_spawnvpe, char)
CAPTURE_SPAWNE(qmo_wspawnvpe, char16_t)

TEST_F(Files, ListFormsBuildTheArrayAndContinueAtTheNormalVectorSlot)
{
    qmoDispatchOps ops;
// Both the slot and the function come from one name, so a pair cannot be mismatched by a typing
// slip.
#define SET(slot) ops.slot = cap_##slot
    SET(qmo_execv);
    SET(qmo_wexecv);
    SET(qmo_execve);
    SET(qmo_wexecve);
    SET(qmo_execvp);
    SET(qmo_wexecvp);
    SET(qmo_execvpe);
    SET(qmo_wexecvpe);
    SET(qmo_spawnv);
    SET(qmo_wspawnv);
    SET(qmo_spawnve);
    SET(qmo_wspawnve);
    SET(qmo_spawnvp);
    SET(qmo_wspawnvp);
    SET(qmo_spawnvpe);
    SET(qmo_wspawnvpe);
#undef SET
    qmoDispatchInstallInterceptors(&ops);

    const char *env[] = {"A=1", nullptr};
    const char16_t *wenv[] = {u"A=1", nullptr};
    // Wide arguments are converted on capture, so one expected list serves both the narrow and the
    // wide forms.
    const std::vector<std::string> two = {"a", "\xC3\xA9"};
    struct Case {
        // In the forms with an environment, that pointer follows the null pointer ending the
        // arguments, so the wrapper must read one item past it. The null pointers are cast because
        // a variable argument list does no conversion to the type the reader expects. Spawn modes
        // vary between 0 and 4 to show that they pass through unchanged.
        std::function<intptr_t()> call;
        const char *slot;
        int mode;
        std::vector<std::string> argv;
        const void *envp;
    } cases[] = {
        {[] { return qmo_execl("p", "a", "\xC3\xA9", (char *)nullptr); }, "qmo_execv", -1, two, nullptr},
        {[] { return qmo_wexecl(u"p", u"a", u"é", (char16_t *)nullptr); }, "qmo_wexecv", -1, two, nullptr},
        {[&] { return qmo_execle("p", "a", "\xC3\xA9", (char *)nullptr, env); }, "qmo_execve", -1, two, env},
        {[&] { return qmo_wexecle(u"p", u"a", u"é", (char16_t *)nullptr, wenv); }, "qmo_wexecve", -1, two, wenv},
        {[] { return qmo_execlp("p", "a", "\xC3\xA9", (char *)nullptr); }, "qmo_execvp", -1, two, nullptr},
        {[] { return qmo_wexeclp(u"p", u"a", u"é", (char16_t *)nullptr); }, "qmo_wexecvp", -1, two, nullptr},
        {[&] { return qmo_execlpe("p", "a", "\xC3\xA9", (char *)nullptr, env); }, "qmo_execvpe", -1, two, env},
        {[&] { return qmo_wexeclpe(u"p", u"a", u"é", (char16_t *)nullptr, wenv); }, "qmo_wexecvpe", -1, two, wenv},
        {[] { return qmo_spawnl(1, "p", "a", "\xC3\xA9", (char *)nullptr); }, "qmo_spawnv", 1, two, nullptr},
        {[] { return qmo_wspawnl(4, u"p", u"a", u"é", (char16_t *)nullptr); }, "qmo_wspawnv", 4, two, nullptr},
        {[&] { return qmo_spawnle(0, "p", "a", "\xC3\xA9", (char *)nullptr, env); }, "qmo_spawnve", 0, two, env},
        {[&] { return qmo_wspawnle(3, u"p", u"a", u"é", (char16_t *)nullptr, wenv); }, "qmo_wspawnve", 3, two, wenv},
        {[] { return qmo_spawnlp(2, "p", "a", "\xC3\xA9", (char *)nullptr); }, "qmo_spawnvp", 2, two, nullptr},
        {[] { return qmo_wspawnlp(0, u"p", u"a", u"é", (char16_t *)nullptr); }, "qmo_wspawnvp", 0, two, nullptr},
        {[&] { return qmo_spawnlpe(1, "p", "a", "\xC3\xA9", (char *)nullptr, env); }, "qmo_spawnvpe", 1, two, env},
        {[&] { return qmo_wspawnlpe(0, u"p", u"a", u"é", (char16_t *)nullptr, wenv); }, "qmo_wspawnvpe", 0, two, wenv},
        /* An immediate null pointer: an array holding only the null pointer. */
        {[] { return qmo_execl("p", (char *)nullptr); }, "qmo_execv", -1, {}, nullptr},
        {[&] { return qmo_execle("p", (char *)nullptr, env); }, "qmo_execve", -1, {}, env},
        {[&] { return qmo_wspawnle(0, u"p", (char16_t *)nullptr, wenv); }, "qmo_wspawnve", 0, {}, wenv},
        {[] { return qmo_spawnlp(0, "p", "only", (char *)nullptr); }, "qmo_spawnvp", 0, {"only"}, nullptr},
    };
    for (const Case &c : cases) {
        // Cleared before each case, so a call that reached no slot cannot pass on the previous
        // record.
        captured = Captured();
        EXPECT_EQ(c.call(), 77) << c.slot;
        EXPECT_EQ(captured.slot, c.slot);
        EXPECT_EQ(captured.mode, c.mode) << c.slot;
        EXPECT_EQ(captured.path, "p") << c.slot;
        EXPECT_EQ(captured.argv, c.argv) << c.slot;
        // The same pointer must arrive, not a copy of the environment; forms without one must
        // leave it null.
        EXPECT_EQ(captured.envp, c.envp) << c.slot;
    }
}

/* ---- Real child processes -------------------------------------------- */

TEST_F(Files, SpawnWaitReturnsTheChildsExitCode)
{
    // The exit code is read from this variable inside the child, so 5 shows that the given
    // environment reached it.
    const char *env[] = {"VYR_CODE=5", nullptr};
    const char *const envArgv[] = {"sh", "-c", "exit $VYR_CODE", nullptr};
    // After -c and the script, the next word becomes $0 and the accented one $1. The script writes
    // it to the file out, whose bytes are checked after the loop.
    const char16_t *const wargv[] = {u"sh", u"-c", u"printf %s \"$1\" > out; exit 3", u"sh", u"été", nullptr};
    // With QMO_P_WAIT the result is the child's exit code. A child ended by a signal counts as 128
    // plus the signal number, so SIGTERM, 15, gives 143.
    struct Case {
        const char *what;
        std::function<intptr_t()> call;
        intptr_t expected;
    } cases[] = {
        {"spawnl", [] { return qmo_spawnl(QMO_P_WAIT, "/bin/sh", "sh", "-c", "exit 7", (char *)nullptr); }, 7},
        {"spawnlp searches PATH", [] { return qmo_spawnlp(QMO_P_WAIT, "sh", "sh", "-c", "exit 8", (char *)nullptr); },
         8},
        {"spawnve passes the environment", [&] { return qmo_spawnve(QMO_P_WAIT, "/bin/sh", envArgv, env); }, 5},
        {"spawnvpe", [&] { return qmo_spawnvpe(QMO_P_WAIT, "sh", envArgv, env); }, 5},
        {"a signal", [] { return qmo_spawnl(QMO_P_WAIT, "/bin/sh", "sh", "-c", "kill -TERM $$", (char *)nullptr); },
         128 + SIGTERM},
        {"wide arguments as UTF-8", [&] { return qmo_wspawnv(QMO_P_WAIT, u"/bin/sh", wargv); }, 3},
        {"system", [] { return (intptr_t)qmo_system("exit 4"); }, 4},
        {"wsystem", [] { return (intptr_t)qmo_wsystem(u"test \"$(printf %s 'ü')\" = \"ü\""); }, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.call(), c.expected) << c.what;
    EXPECT_EQ(testCommandOutput("cat out"), "\xC3\xA9t\xC3\xA9");
    // A null command runs nothing and only asks whether a command interpreter exists; non-zero
    // means yes.
    EXPECT_NE(qmo_system(nullptr), 0) << "a command interpreter is there";
}

TEST_F(Files, SpawnFailuresAreReportedInEveryMode)
{
    const char *const argv[] = {"x", nullptr};
    const char *const noArgs[] = {nullptr};
    // The modes that do not wait must also report a missing program from the call itself, since
    // their caller gets no exit code to look at.
    for (int mode : {QMO_P_WAIT, QMO_P_NOWAIT, QMO_P_NOWAITO, QMO_P_DETACH}) {
        errno = 0;
        EXPECT_EQ(qmo_spawnv(mode, (dir + "/missing/program").c_str(), argv), -1) << mode;
        EXPECT_EQ(errno, ENOENT) << mode;
        errno = 0;
        EXPECT_EQ(qmo_spawnvp(mode, "no-such-program-vyr", argv), -1) << mode;
        EXPECT_EQ(errno, ENOENT) << mode;
    }
    std::ofstream("script") << "#!/bin/sh\nexit 0\n"; /* not executable */
    // The file was created by a stream and so has no execute bits. It exists, which makes the
    // error EACCES and not ENOENT.
    errno = 0;
    EXPECT_EQ(qmo_spawnv(QMO_P_NOWAIT, "./script", argv), -1);
    EXPECT_EQ(errno, EACCES);
    errno = 0;
    // The program and arguments are valid here, so only the unknown mode can cause the failure.
    EXPECT_EQ(qmo_spawnv(9, "/bin/sh", argv), -1);
    EXPECT_EQ(errno, EINVAL);
    errno = 0;
    EXPECT_EQ(qmo_spawnv(QMO_P_WAIT, "/bin/sh", noArgs), -1) << "argv[0] is required";
    EXPECT_EQ(errno, EINVAL);
}

/* Starts a child beside the caller that writes a report into a pipe. */
std::string runBeside(int mode, const std::string &script, intptr_t *pid)
{
    int fds[2];
    // On failure *pid is left untouched; the callers start it at 0 and reject that value.
    if (pipe(fds) != 0)
        return "";
    // The child inherits the write end under the same number, so with descriptor 5 the command
    // ends in >&5. Standard output itself stays as the spawn mode set it up.
    std::string cmd = script + " >&" + std::to_string(fds[1]);
    *pid = qmo_spawnl(mode, "/bin/sh", "sh", "-c", cmd.c_str(), (char *)nullptr);
    // The caller's copy of the write end has to be closed before reading. While it is open the
    // pipe never reports its end and the loop below would hang.
    close(fds[1]);
    std::string out;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, (size_t)n);
    close(fds[0]);
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

TEST_F(Files, SpawnBesideReturnsTheProcessIdAndLeavesNoZombie)
{
    intptr_t pid = 0;
    std::string report = runBeside(QMO_P_NOWAIT, "echo $$", &pid);
    ASSERT_GT(pid, 0);
    // The shell prints its own id, so the returned number must be that of the running program and
    // not of some helper process in between.
    EXPECT_EQ(report, std::to_string(pid));
    errno = 0;
    // waitpid accepts only direct children. ECHILD shows that the caller has no duty to collect
    // this process after it ends.
    EXPECT_EQ(waitpid((pid_t)pid, nullptr, WNOHANG), -1) << "not our child: nothing to reap";
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(Files, SpawnDetachedRunsInItsOwnSessionWithoutTheTerminal)
{
    intptr_t pid = 0;
    // The report holds the shell's id, its session id (field 6 of its stat file) and the target of
    // its standard output. Splitting at blanks works because the process name, sh, contains none.
    // The redirection added by runBeside applies to echo alone, so the link still shows the
    // shell's own output.
    std::string report =
        runBeside(QMO_P_DETACH, "echo \"$$ $(cut -d' ' -f6 /proc/$$/stat) $(readlink /proc/$$/fd/1)\"", &pid);
    ASSERT_GT(pid, 0);
    long childPid = 0, childSid = 0;
    char out[64] = "";
    // The width 63 leaves room for the NUL in the 64-byte array.
    ASSERT_EQ(sscanf(report.c_str(), "%ld %ld %63s", &childPid, &childSid, out), 3) << report;
    EXPECT_EQ(childPid, pid);
    EXPECT_NE(childSid, (long)getsid(0)) << "a session of its own";
    EXPECT_STREQ(out, "/dev/null");
}

TEST(FilesExecDeathTest, ExecAndOverlayReplaceTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A successful call never returns, so the exit code seen by the parent can come only from the
    // shell that took the process over.
    EXPECT_EXIT(qmo_spawnl(QMO_P_OVERLAY, "/bin/sh", "sh", "-c", "exit 9", (char *)nullptr),
                ::testing::ExitedWithCode(9), "");
    EXPECT_EXIT(qmo_execlp("sh", "sh", "-c", "exit 5", (char *)nullptr), ::testing::ExitedWithCode(5), "");
    static const char *env[] = {"VYR_CODE=12", nullptr};
    EXPECT_EXIT(qmo_execle("/bin/sh", "sh", "-c", "exit $VYR_CODE", (char *)nullptr, env),
                ::testing::ExitedWithCode(12), "");
    EXPECT_EXIT(qmo_wexecl(u"/bin/sh", u"sh", u"-c", u"exit 13", (char16_t *)nullptr), ::testing::ExitedWithCode(13),
                "");
    static const char *const argv[] = {"x", nullptr};
    // A failed exec does return: the process goes on, sees -1 with ENOENT, and reports this
    // through its own exit code.
    EXPECT_EXIT(
        {
            VyrTestDir dir;
            bool ok = qmo_execv((dir / "missing/program").c_str(), argv) == -1 && errno == ENOENT;
            exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

/* ---- Clock ------------------------------------------------------------ */

TEST_F(Files, TimeAndFtimeReadTheSystemClock)
{
    // Two readings of the clock enclose the call, so the test also holds when the second changes
    // in between.
    int64_t before = time(nullptr), got = 0;
    int64_t result = qmo_time(&got);
    int64_t after = time(nullptr);
    EXPECT_EQ(result, got);
    EXPECT_GE(got, before);
    EXPECT_LE(got, after);

    const char *savedTz = getenv("TZ");
    // The text is copied because the setenv calls below may invalidate the pointer from getenv.
    // Afterwards savedTz only tells whether TZ was set at all.
    std::string keep = savedTz ? savedTz : "";
    struct Case {
        const char *tz;
        // Minutes west of UTC, the same direction as in the TZ text: EST5 gives 5 * 60 = 300, and
        // IST-5:30 gives -(5 * 60 + 30) = -330. None of the zones names a summer time, so dstflag
        // stays 0.
        int16_t west;
    } cases[] = {{"UTC0", 0}, {"EST5", 300}, {"JST-9", -540}, {"IST-5:30", -330}};
    for (const Case &c : cases) {
        setenv("TZ", c.tz, 1);
        qmo_timeb_t tb;
        // tzset is not called after the change of TZ, so qmo_ftime has to pick up the new zone by
        // itself.
        before = time(nullptr);
        EXPECT_EQ(qmo_ftime(&tb), 0);
        EXPECT_GE(tb.time, before);
        EXPECT_LT(tb.millitm, 1000);
        EXPECT_EQ(tb.timezone, c.west) << c.tz;
        EXPECT_EQ(tb.dstflag, 0) << c.tz;
    }
    savedTz ? setenv("TZ", keep.c_str(), 1) : unsetenv("TZ");
    // The C library keeps the zone it last parsed, so it has to read the restored TZ again before
    // other tests use local time.
    tzset();
    EXPECT_EQ(qmo_ftime(nullptr), 0);
}

/* ---- Fixed path functions --------------------------------------------- */

TEST_F(Files, FixedPathFunctionsWorkThroughTheirWrappedNames)
{
    char drive[3], d[256], fname[256], ext[256], path[260];
    // The extension begins at the last dot, so the version number 3 is the extension and .prt
    // stays in the name. The directory keeps its trailing slash.
    qmo_splitpath("models/bracket.prt.3", drive, d, fname, ext);
    EXPECT_STREQ(d, "models/");
    EXPECT_STREQ(fname, "bracket.prt");
    EXPECT_STREQ(ext, ".3");
    // The extension is given without a dot, and qmo_makepath adds it.
    qmo_makepath(path, drive, d, fname, "4");
    EXPECT_STREQ(path, "models/bracket.prt.4");

    char full[4096];
    // Neither x nor y exists, so the parent step has to be resolved in the text and not by looking
    // at the file system.
    ASSERT_EQ(qmo_fullpath(full, "x/../y", sizeof full), full);
    EXPECT_EQ(std::string(full), dir + "/y");

    std::ofstream("found") << "x";
    // The file lies in the current directory, which the search covers in addition to the
    // directories listed in PATH; the result is the full path.
    qmo_searchenv("found", "PATH", path);
    EXPECT_EQ(std::string(path), dir + "/found");
}

} // namespace
