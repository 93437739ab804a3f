/*
** The UTF-8 file-name layer, installed into the dispatch table as the
** character-set set-up installs it: real files and directories with
** non-ASCII names checked with std::filesystem, invalid names that fail
** and create nothing, the environment block, the stream-record reset, the
** multibyte functions against glibc's C.UTF-8 where the rules agree, the
** Win32 A forms and the UTF-8 forms of further W calls.
*/
#include "basictk/i18n/qmou8layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/srcwrappers/qmoscanf.h"
#include "platform/platerror.h"
#include "platform/platproc.h"
#include "platform/platutf.h"
#include "tests/support/qmochars_testutil.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestenv.h"

namespace fs = std::filesystem;

namespace {

const char kBad[] = "\xC3\x28"; /* a lead byte without its continuation */

std::string u8(const fs::path &p) { return p.string(); /* Linux paths are bytes; ours are UTF-8 */ }

/* The layer in the slots for the test's life; a fresh directory to work in. */
class U8Layer : public ::testing::Test {
protected:
    // Puts the layer into the global dispatch slots, so that the qmo_ and win32 names used in the
    // tests below reach it. The automatic set-up runs first and the installation goes on top of
    // it.
    void SetUp() override
    {
        qmoRtlCoreAutoSetup();
        qmoDispatchOps ops;
        qmoUtf8LayerFillOps(&ops);
        qmoDispatchInstallBase(&ops);
    }
    // Runs even when an ASSERT leaves the test body early, so a failed test does not leave the
    // layer installed for the next one.
    void TearDown() override { qmoDispatchRestoreLegacy(); }
    std::string at(const char *name) const { return u8(dir / name); }
    // Names of the direct entries only, without descending. It reads through std::filesystem
    // rather than the layer, so it can serve as an independent check of what a call created or
    // left behind.
    std::set<std::string> listing() const
    {
        std::set<std::string> names;
        for (const auto &e : fs::directory_iterator(dir))
            names.insert(e.path().filename().string());
        return names;
    }

    // Must stay declared before dir, whose initialiser reads scratch.path(); members are
    // initialised in declaration order.
    VyrTestDir scratch;
    const fs::path dir = scratch.path();
};

// A plain TEST without the fixture: it looks at the filled structure before anything is installed,
// and then does its own install and restore.
TEST(U8LayerFill, FillsTheLayersFieldsOnlyAndInstallsThem)
{
    qmoDispatchOps ops;
    qmoUtf8LayerFillOps(&ops);
    // The casts let function pointers of different types share one array. A failure prints only
    // the index, so a new field is best added in a place where counting stays easy.
    const void *filled[] = {
        (void *)ops.qmo_getenv,
        (void *)ops.qmo_putenv,
        (void *)ops.qmo_access,
        (void *)ops.qmo_chmod,
        (void *)ops.qmo_mkdir,
        (void *)ops.qmo_rmdir,
        (void *)ops.qmo_chdir,
        (void *)ops.qmo_getcwd,
        (void *)ops.qmo_getdcwd,
        (void *)ops.qmo_creat,
        (void *)ops.qmo_open,
        (void *)ops.qmo_sopen,
        (void *)ops.qmo_unlink,
        (void *)ops.qmo_remove,
        (void *)ops.qmo_rename,
        (void *)ops.qmo_findfirst,
        (void *)ops.qmo_findfirst64,
        (void *)ops.qmo_findfirsti64,
        (void *)ops.qmo_findnext,
        (void *)ops.qmo_findnext64,
        (void *)ops.qmo_findnexti64,
        (void *)ops.qmo_stat,
        (void *)ops.qmo_stat64,
        (void *)ops.qmo_stati64,
        (void *)ops.qmo_utime,
        (void *)ops.qmo_utime64,
        (void *)ops.qmo_tmpnam,
        (void *)ops.qmo_tempnam,
        (void *)ops.qmo_system,
        (void *)ops.qmo_execv,
        (void *)ops.qmo_execve,
        (void *)ops.qmo_execvp,
        (void *)ops.qmo_execvpe,
        (void *)ops.qmo_spawnv,
        (void *)ops.qmo_spawnve,
        (void *)ops.qmo_spawnvp,
        (void *)ops.qmo_spawnvpe,
        (void *)ops.qmo_fopen,
        (void *)ops.qmo_freopen,
        (void *)ops.qmo_fdopen,
        (void *)ops.qmo_popen,
        (void *)ops.qmo_pclose,
        (void *)ops.qmo_fclose,
        (void *)ops.qmo_tmpfile,
        (void *)ops.qmo_wfopen,
        (void *)ops.qmo_fsopen,
        (void *)ops.qmo_wfsopen,
        (void *)ops.qmo_wfreopen,
        (void *)ops.qmo_wfdopen,
        (void *)ops.qmo_wpopen,
        (void *)ops.qmo_mbrlen,
        (void *)ops.qmo_mbrtowc,
        (void *)ops.qmo_wcrtomb,
        (void *)ops.qmo_btowc,
        (void *)ops.qmo_wctob,
        (void *)ops.qmo_mbsrtowcs,
        (void *)ops.qmo_wcsrtombs,
        (void *)ops.qmo_mbslwr,
        (void *)ops.qmo_mbsupr,
        (void *)ops.qmo_mbsnbcnt,
        (void *)ops.qmo_mbsnccnt,
        (void *)ops.qmo_strftime,
        (void *)ops.qmo_iswrtol,
        (void *)ops.win32CopyFileA,
        (void *)ops.win32CopyFileExA,
        (void *)ops.win32CreateDirectoryA,
        (void *)ops.win32CreateDirectoryExA,
        (void *)ops.win32CreateFileA,
        (void *)ops.win32CreateProcessA,
        (void *)ops.win32DeleteFileA,
        (void *)ops.win32ExpandEnvironmentStringsA,
        (void *)ops.win32FindFirstFileA,
        (void *)ops.win32FindNextFileA,
        (void *)ops.win32GetComputerNameA,
        (void *)ops.win32GetCurrentDirectoryA,
        (void *)ops.win32GetFileAttributesA,
        (void *)ops.win32GetFullPathNameA,
        (void *)ops.win32GetTempFileNameA,
        (void *)ops.win32MoveFileA,
        (void *)ops.win32MoveFileExA,
        (void *)ops.win32RegConnectRegistryA,
        (void *)ops.win32RegCreateKeyExA,
        (void *)ops.win32RegDeleteKeyA,
        (void *)ops.win32RegDeleteValueA,
        (void *)ops.win32RegEnumKeyExA,
        (void *)ops.win32RegEnumValueA,
        (void *)ops.win32RegOpenKeyA,
        (void *)ops.win32RegOpenKeyExA,
        (void *)ops.win32RegQueryInfoKeyA,
        (void *)ops.win32RegQueryValueExA,
        (void *)ops.win32RegSetValueExA,
        (void *)ops.win32RemoveDirectoryA,
        (void *)ops.win32SetCurrentDirectoryA,
        (void *)ops.win32SetFileAttributesA,
        (void *)ops.win32SetVolumeLabelA,
    };
    for (size_t i = 0; i < sizeof filled / sizeof filled[0]; i++)
        EXPECT_NE(filled[i], nullptr) << "field " << i;
    /* The set-up's and the sandbox's fields stay as they were. */
    EXPECT_EQ(ops.rtl_iswrtol, nullptr);
    // Null means the fill left the slot to others. The structure is not cleared before the fill,
    // so these checks also show that the fill itself writes the fields it does not own.
    EXPECT_EQ(ops.qmo_mblen, nullptr);
    EXPECT_EQ(ops.qmo_wgetenv, nullptr);
    EXPECT_EQ(ops.qmo_mktemp, nullptr);
    EXPECT_EQ(ops.qmoStrWideToMultibyte, nullptr);
    EXPECT_EQ(ops.win32GetDriveTypeA, nullptr);

    qmoRtlCoreAutoSetup();
    qmoDispatchInstallBase(&ops);
    EXPECT_EQ(qmoDispatch.qmo_mkdir, qmoU8_mkdir);
    // The _nsb slot has no entry of its own in the filled structure's list above; installing the
    // base gives it the same function as the plain slot.
    EXPECT_EQ(qmoDispatch.qmo_mkdir_nsb, qmoU8_mkdir);
    EXPECT_EQ(qmoDispatch.qmo_mbrtowc, qmoU8_mbrtowc);
    EXPECT_EQ(qmoDispatch.win32CreateFileA_nsb, qmoU8_CreateFileA);
    qmoDispatchRestoreLegacy();
    // After the restore the mkdir slot is back on the runtime's own function. For mbrtowc the test
    // only asks that the layer's function is gone.
    EXPECT_EQ(qmoDispatch.qmo_mkdir, rtl_mkdir);
    EXPECT_NE(qmoDispatch.qmo_mbrtowc, qmoU8_mbrtowc);
}

/* ---- Files, directories and names end to end ---------------------------- */

TEST_F(U8Layer, FilesAndDirectoriesWithNonAsciiNamesWorkEndToEnd)
{
    std::string sub = at("é目录");
    ASSERT_EQ(qmo_mkdir(sub.c_str()), 0);
    std::string file = sub + "/文件 é.txt";
    FILE *f = qmo_fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // "données" has seven letters but eight bytes, since é takes two; the size checks below count
    // bytes.
    ASSERT_EQ(qmo_fwrite("données", 1, 8, f), 8u);
    ASSERT_EQ(qmo_fclose(f), 0);
    EXPECT_EQ(qmo_access(file.c_str(), 0), 0);

    qmo_stat64_t st;
    ASSERT_EQ(qmo_stat64(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 8);
    // Asks the file system directly as well, so an error shared by the layer's own write and stat
    // would still show.
    EXPECT_EQ(fs::file_size(fs::path(file)), 8u);

    std::string moved = sub + "/naïve 名前.txt";
    // Both names are non-ASCII, so the source and the target each have to be converted correctly.
    ASSERT_EQ(qmo_rename(file.c_str(), moved.c_str()), 0);
    EXPECT_FALSE(fs::exists(fs::path(file)));
    EXPECT_TRUE(fs::exists(fs::path(moved)));

    /* The search reports the names as UTF-8, byte for byte. */
    qmo_finddata64_t fd;
    // Only the renamed file matches the pattern, so the first search result is the whole result
    // and the next step must report the end.
    intptr_t h = qmo_findfirst64((sub + "/*.txt").c_str(), &fd);
    ASSERT_NE(h, -1);
    EXPECT_STREQ(fd.name, "naïve 名前.txt");
    EXPECT_EQ(fd.size, 8);
    EXPECT_EQ(qmo_findnext64(h, &fd), -1);
    EXPECT_EQ(qmo_findclose(h), 0);

    ASSERT_EQ(qmo_unlink(moved.c_str()), 0);
    ASSERT_EQ(qmo_rmdir(sub.c_str()), 0);
    EXPECT_TRUE(listing().empty());

    /* The Win32 A forms the same way. */
    std::string wdir = at("日本語"), wfile = wdir + "/ファイル.bin", wmoved = wdir + "/été.bin";
    ASSERT_TRUE(win32CreateDirectoryA(wdir.c_str(), nullptr));
    // CREATE_NEW fails if the file is already there, so success shows that this call made it.
    HANDLE hf = win32CreateFileA(wfile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(hf, INVALID_HANDLE_VALUE);
    CloseHandle(hf);
    EXPECT_NE(win32GetFileAttributesA(wfile.c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(win32MoveFileA(wfile.c_str(), wmoved.c_str()));
    WIN32_FIND_DATAA wd;
    HANDLE wh = win32FindFirstFileA((wdir + "/*.bin").c_str(), &wd);
    ASSERT_NE(wh, INVALID_HANDLE_VALUE);
    EXPECT_STREQ(wd.cFileName, "été.bin");
    FindClose(wh);
    // The layer created and moved this file; std::filesystem confirms that the name on disk has
    // exactly these bytes.
    EXPECT_TRUE(fs::is_regular_file(fs::path(wmoved)));
    ASSERT_TRUE(win32DeleteFileA(wmoved.c_str()));
    ASSERT_TRUE(win32RemoveDirectoryA(wdir.c_str()));
    EXPECT_TRUE(listing().empty());
}

TEST_F(U8Layer, LongNamesReachTheCallWhole)
{
    /* Three components of 200 bytes: beyond every stack buffer of the
    ** Windows layer, yet each component within Linux's limit. */
    std::string path = u8(dir);
    // Each round adds a slash and 200 bytes, 201 in all. Three rounds give 603 bytes on top of the
    // directory, which is why the length check below can ask for more than 600.
    for (char c : {'a', 'b', 'c'}) {
        path += "/" + std::string(200, c);
        ASSERT_EQ(qmo_mkdir(path.c_str()), 0) << path.size();
    }
    EXPECT_GT(path.size(), 600u);
    // A name cut short somewhere on the way would have made a different directory, and this path
    // would not exist.
    EXPECT_TRUE(fs::is_directory(fs::path(path)));
}

// The rows try to create, rename, copy or run something with text that is not UTF-8. The loops
// check the failure value and the error; the directory listing at the end checks that no call had
// an effect before it failed.
TEST_F(U8Layer, InvalidNamesFailWithEilseqAndCreateNothing)
{
    std::string bad = at(kBad), good = at("ok");
    // Made with the plain open, not the layer. It is the valid source for the rename, copy and
    // move rows, so that only their target can be at fault.
    ASSERT_EQ(close(open(good.c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    struct Case {
        const char *what;
        std::function<bool()> failed; /* the failure value came back */
    };
    // In the "fopen mode" row the name is fine and the mode string is broken: E9 announces a
    // longer character that never comes. The file m must not appear either.
    const std::vector<Case> cases = {
        {"mkdir", [&] { return qmo_mkdir(bad.c_str()) == -1; }},
        {"creat", [&] { return qmo_creat(bad.c_str(), 0600) == -1; }},
        {"open", [&] { return qmo_open(bad.c_str(), O_CREAT | O_WRONLY, 0600) == -1; }},
        {"sopen", [&] { return qmo_sopen(bad.c_str(), O_CREAT | O_WRONLY, 0x40, 0600) == -1; }},
        {"fopen", [&] { return qmo_fopen(bad.c_str(), "w") == nullptr; }},
        {"fsopen", [&] { return qmo_fsopen(bad.c_str(), "w", 0x40) == nullptr; }},
        {"fopen mode", [&] { return qmo_fopen(at("m").c_str(), "w\xE9") == nullptr; }},
        {"freopen", [&] { return qmo_freopen(bad.c_str(), "w", nullptr) == nullptr; }},
        {"rename", [&] { return qmo_rename(good.c_str(), bad.c_str()) == -1; }},
        {"chmod", [&] { return qmo_chmod(bad.c_str(), 0600) == -1; }},
        {"access", [&] { return qmo_access(bad.c_str(), 0) == -1; }},
        {"stat",
         [&] {
             qmo_stat64i32_t st;
             return qmo_stat(bad.c_str(), &st) == -1;
         }},
        {"findfirst",
         [&] {
             qmo_finddata64i32_t d;
             // A search creates nothing, but it must still tell an invalid pattern (EILSEQ) from a
             // pattern without matches (ENOENT).
             return qmo_findfirst(bad.c_str(), &d) == -1;
         }},
        {"tempnam", [&] { return qmo_tempnam(u8(dir).c_str(), kBad) == nullptr; }},
        {"system", [&] { return qmo_system((std::string("touch ") + bad).c_str()) == -1; }},
        {"spawnv",
         [&] {
             const char *argv[] = {"touch", bad.c_str(), nullptr};
             // The program path and the first argument are valid and only the second argument is
             // bad. If the call went ahead, touch would create the file and the listing at the end
             // would show it.
             return qmo_spawnv(QMO_P_WAIT, "/usr/bin/touch", argv) == -1;
         }},
        {"execv",
         [&] {
             const char *argv[] = {"touch", bad.c_str(), nullptr};
             // If this were let through, touch would replace the test process itself and no later
             // check would run.
             return qmo_execv("/usr/bin/touch", argv) == -1;
         }},
        {"putenv", [&] { return qmo_putenv((std::string("VYR_U8_BAD=") + kBad).c_str()) == -1; }},
    };
    for (const Case &c : cases) {
        // Cleared for each row, or the EILSEQ of the row before would satisfy the check.
        errno = 0;
        EXPECT_TRUE(c.failed()) << c.what;
        EXPECT_EQ(errno, EILSEQ) << c.what;
    }
    // Read with the C library's getenv, so the layer's own validation cannot hide a variable that
    // was stored after all.
    EXPECT_EQ(getenv("VYR_U8_BAD"), nullptr);

    struct W32Case {
        const char *what;
        std::function<bool()> failed;
        // File names give ERROR_INVALID_NAME. Text that is no file name, such as a command line, a
        // temporary-name prefix or a registry key, gives ERROR_NO_UNICODE_TRANSLATION.
        DWORD error;
    };
    const std::vector<W32Case> w32 = {
        {"CreateDirectoryA", [&] { return !win32CreateDirectoryA(bad.c_str(), nullptr); }, ERROR_INVALID_NAME},
        {"CreateFileA",
         [&] {
             return win32CreateFileA(bad.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr) ==
                    INVALID_HANDLE_VALUE;
         },
         ERROR_INVALID_NAME},
        {"CopyFileA", [&] { return !win32CopyFileA(good.c_str(), bad.c_str(), FALSE); }, ERROR_INVALID_NAME},
        {"CreateProcessA",
         [&] {
             // The command line is kept in a local string because the call takes it as writable
             // memory, which data() provides.
             std::string cmd = "/usr/bin/touch " + bad;
             STARTUPINFOA si = {};
             si.cb = sizeof si;
             PROCESS_INFORMATION pi;
             return !win32CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi);
         },
         ERROR_NO_UNICODE_TRANSLATION},
        {"MoveFileA", [&] { return !win32MoveFileA(good.c_str(), bad.c_str()); }, ERROR_INVALID_NAME},
        {"DeleteFileA", [&] { return !win32DeleteFileA((good + "\xFF").c_str()); }, ERROR_INVALID_NAME},
        {"GetTempFileNameA", [&] { return !win32GetTempFileNameA(u8(dir).c_str(), kBad, 0, nullptr); },
         ERROR_NO_UNICODE_TRANSLATION},
        {"RegCreateKeyExA",
         [&] {
             HKEY k;
             // Registry calls return their error as the result, so the lambda checks that value
             // and the loop then checks that the last error holds the same code.
             return win32RegCreateKeyExA(HKEY_CURRENT_USER, (std::string("Software\\") + kBad).c_str(), 0, nullptr, 0,
                                         KEY_ALL_ACCESS, nullptr, &k, nullptr) == ERROR_NO_UNICODE_TRANSLATION;
         },
         ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const W32Case &c : w32) {
        SetLastError(0);
        EXPECT_TRUE(c.failed()) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // One comparison covers both tables: an extra name means a call created something, and a
    // missing "ok" means a rename or move went through.
    EXPECT_EQ(listing(), std::set<std::string>{"ok"});
}

TEST_F(U8Layer, OpenReadsThePermissionOnlyWhenItMayCreate)
{
    // With a mask of 0 the file gets exactly the bits that were passed. A mask of 077, for
    // example, would turn 0640 into 0600 and fail the check below.
    mode_t old = umask(0);
    std::string made = at("créé");
    int fd = qmo_open(made.c_str(), O_CREAT | O_WRONLY, 0640);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(fs::status(fs::path(made)).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Without O_CREAT there is no third argument to read, so the two-argument call has to work by
    // itself.
    fd = qmo_open(made.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    close(fd);
    // The mask belongs to the whole process, so it is put back for the tests that follow.
    umask(old);
}

/* ---- Names that come back ------------------------------------------------- */

TEST_F(U8Layer, GetcwdGivesUtf8WithinTheCallersSize)
{
    // Declared before the first change of directory, because the current directory is shared by
    // the whole process.
    VyrTestCwd guard;
    std::string sub = at("répertoire");
    ASSERT_EQ(qmo_mkdir(sub.c_str()), 0);
    ASSERT_EQ(qmo_chdir(sub.c_str()), 0);
    std::string cwd = u8(fs::current_path());
    // Compared with the canonical form because the system reports the current directory with
    // symbolic links resolved, and the scratch path may contain some.
    ASSERT_EQ(cwd, u8(fs::canonical(fs::path(sub))));

    char buf[4096];
    errno = 0;
    EXPECT_EQ(qmo_getcwd(buf, 0), nullptr);
    buf[0] = 'x';
    errno = 0;
    // The size counts the closing NUL. For a directory of 10 bytes a size of 10 fails with ERANGE
    // and empties the buffer, and 11 succeeds.
    EXPECT_EQ(qmo_getcwd(buf, (int)cwd.size()), nullptr) << "no room for the NUL";
    EXPECT_EQ(errno, ERANGE);
    EXPECT_EQ(buf[0], '\0');
    ASSERT_EQ(qmo_getcwd(buf, (int)cwd.size() + 1), buf);
    EXPECT_EQ(std::string(buf), cwd);
    // With a null buffer the function allocates the block and the caller has to free it.
    char *block = qmo_getcwd(nullptr, 4096);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::string(block), cwd);
    free(block);
    errno = 0;
    // The size limits the allocated form too: a size without room for the NUL fails instead of
    // being raised.
    EXPECT_EQ(qmo_getcwd(nullptr, (int)cwd.size()), nullptr);
    EXPECT_EQ(errno, ERANGE);
    // Drive 0 means the current drive, so the answer must equal that of qmo_getcwd.
    ASSERT_NE(qmo_getdcwd(0, buf, sizeof buf), nullptr);
    EXPECT_EQ(std::string(buf), cwd);

    char wbuf[4096];
    // On success the Win32 form returns the length without the NUL.
    EXPECT_EQ(win32GetCurrentDirectoryA(sizeof wbuf, wbuf), cwd.size());
    EXPECT_EQ(std::string(wbuf), cwd);

    /* A directory whose name is not UTF-8 cannot be reported. */
    std::string raw = u8(dir) + "/\xFF";
    // Made and entered with the plain system calls, since the layer refuses this name. The process
    // then stands in a directory whose path has no UTF-8 form, and the caller's buffer must come
    // back empty.
    ASSERT_EQ(mkdir(raw.c_str(), 0700), 0);
    ASSERT_EQ(chdir(raw.c_str()), 0);
    buf[0] = 'x';
    errno = 0;
    EXPECT_EQ(qmo_getcwd(buf, sizeof buf), nullptr);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(buf[0], '\0');
}

TEST_F(U8Layer, SearchPassesOverNamesThatAreNotUtf8)
{
    // Created with the plain open because two of the names are invalid: FF never occurs in UTF-8,
    // and C0 AF is an overlong form of the slash.
    for (const char *name : {"a\xFF.dat", "b\xC0\xAF.dat", "é.dat"})
        ASSERT_EQ(close(open(at(name).c_str(), O_CREAT | O_WRONLY, 0600)), 0);
    std::set<std::string> seen;
    qmo_finddata64i32_t d;
    intptr_t h = qmo_findfirst(at("*").c_str(), &d);
    ASSERT_NE(h, -1);
    // The first name comes from the find-first call, so it is stored before the search moves on.
    do
        seen.insert(d.name);
    while (qmo_findnext(h, &d) == 0);
    // The end of the search is reported as ENOENT; EILSEQ here would mean that a skipped name had
    // been taken for an error.
    EXPECT_EQ(errno, ENOENT);
    qmo_findclose(h);
    EXPECT_EQ(seen, (std::set<std::string>{".", "..", "é.dat"}));

    errno = 0;
    // A null result structure must give the failure value instead of a write through it.
    EXPECT_EQ(qmo_findfirsti64(at("a*").c_str(), (qmo_finddata64_t *)nullptr), -1);
    qmo_finddata64_t d64;
    errno = 0;
    // The pattern matches only the file with the FF byte. Once that is passed over nothing is
    // left, so the call fails as it would without any match.
    EXPECT_EQ(qmo_findfirsti64(at("a*").c_str(), &d64), -1) << "the only match is not UTF-8";
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(U8Layer, TemporaryNamesAreUtf8AndReserved)
{
    char *name = nullptr;
    {
        VyrTestEnv noTmp("TMP", nullptr); /* TMP would win over the directory asked for */
        name = qmo_tempnam(u8(dir).c_str(), "é");
    }
    ASSERT_NE(name, nullptr);
    EXPECT_TRUE(qmoU8Valid(name));
    EXPECT_EQ(fs::path(name).parent_path(), dir);
    // rfind with position 0 looks only at the start, so a result of 0 means that the name begins
    // with the prefix.
    EXPECT_EQ(fs::path(name).filename().string().rfind("é", 0), 0u);
    // The name is reserved by a file that already exists, so a second caller cannot be given the
    // same one.
    EXPECT_TRUE(fs::exists(fs::path(name)));
    // The caller owns the returned block. The file itself lies in the scratch directory.
    free(name);

    char *own = qmo_tmpnam(nullptr);
    ASSERT_NE(own, nullptr);
    // Copied at once, so that the later comparison shows whether the call with a caller's buffer
    // overwrote the text behind own.
    std::string first = own;
    EXPECT_TRUE(fs::exists(fs::path(first)));
    char buf[QMO_L_TMPNAM];
    ASSERT_EQ(qmo_tmpnam(buf), buf);
    EXPECT_NE(std::string(buf), first);
    EXPECT_EQ(std::string(own), first) << "a caller buffer leaves the thread's result alone";
    // These two names were asked for without a directory, so their files may lie outside the
    // scratch directory and are removed by hand.
    unlink(first.c_str());
    unlink(buf);
}

/* ---- Environment ------------------------------------------------------------ */

TEST_F(U8Layer, GetenvGivesUtf8ValuesThatStayValid)
{
    ASSERT_EQ(qmo_putenv("VYR_U8_ASCII=plain"), 0);
    EXPECT_STREQ(qmo_getenv("VYR_U8_ASCII"), "plain");

    ASSERT_EQ(qmo_putenv("VYR_U8_ENV=café"), 0);
    const char *first = qmo_getenv("VYR_U8_ENV");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first, "café");
    // Compares the pointers, not the text: reading an unchanged variable again must not produce a
    // new block.
    EXPECT_EQ(qmo_getenv("VYR_U8_ENV"), first) << "an unchanged value keeps its block";
    ASSERT_EQ(qmo_putenv("VYR_U8_ENV=日本"), 0);
    const char *second = qmo_getenv("VYR_U8_ENV");
    EXPECT_STREQ(second, "日本");
    // Callers may hold a getenv result for as long as they like, so a changed value needs a new
    // block while the old one stays readable. Reusing the block would make first read "日本" here.
    EXPECT_STREQ(first, "café") << "an earlier result is never freed";

    ASSERT_EQ(qmo_putenv("VYR_U8_ENV="), 0);
    EXPECT_EQ(qmo_getenv("VYR_U8_ENV"), nullptr) << "NAME= removes";
    EXPECT_EQ(qmo_getenv(""), nullptr);
    EXPECT_EQ(qmo_getenv(nullptr), nullptr);

    // Set with the C library because the layer's putenv rejects such a value. Reading it must give
    // null with EILSEQ, which tells it from a variable that is not set.
    setenv("VYR_U8_RAW", "\xFF", 1);
    errno = 0;
    EXPECT_EQ(qmo_getenv("VYR_U8_RAW"), nullptr);
    EXPECT_EQ(errno, EILSEQ);
    unsetenv("VYR_U8_RAW");

    errno = 0;
    // Text without an equals sign neither sets nor removes anything, and is refused with EINVAL.
    EXPECT_EQ(qmo_putenv("VYR_U8_NOEQUALS"), -1);
    EXPECT_EQ(errno, EINVAL);
    qmo_putenv("VYR_U8_ASCII=");
}

// Four readers run while this thread switches the variable between two values. A reader may see
// either value, but not null, a mixture of both or a block that has been freed.
TEST_F(U8Layer, GetenvIsSafeAcrossThreads)
{
    // Set before the first reader starts, because a reader counts a missing variable as an error.
    ASSERT_EQ(qmo_putenv("VYR_U8_MT=α"), 0);
    std::atomic<bool> wrong{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; t++)
        readers.emplace_back([&] {
            for (int i = 0; i < 2000; i++) {
                const char *v = qmo_getenv("VYR_U8_MT");
                // Both values are two bytes long and differ only in the second, so a half-updated
                // block would still look like one of them; the main things caught here are null
                // and stray text.
                if (!v || (strcmp(v, "α") != 0 && strcmp(v, "β") != 0))
                    wrong = true;
            }
        });
    for (int i = 0; i < 500; i++)
        qmo_putenv(i % 2 ? "VYR_U8_MT=α" : "VYR_U8_MT=β");
    for (std::thread &t : readers)
        t.join();
    EXPECT_FALSE(wrong);
    // Removed only after the readers have been joined, for the same reason that it was set before
    // they started.
    qmo_putenv("VYR_U8_MT=");
}

// Turns one visited entry into printable text. An entry with an equals sign is kept as it is. One
// without is a name, a NUL and a value, so the value is read from just behind the first NUL and
// joined with a visible backslash and zero.
void collect(const char *entry, void *ctx)
{
    std::string e = entry;
    if (e.find('=') == std::string::npos) /* a getenv entry: name, NUL, value */
        e += "\\0" + std::string(entry + strlen(entry) + 1);
    ((std::vector<std::string> *)ctx)->push_back(e);
}

TEST_F(U8Layer, EnvironmentBlockHoldsUtf8FormsAndGetenvEntries)
{
    // "B=" followed by a high surrogate without its partner, which has no valid UTF-8 form.
    const char16_t bad[] = {u'B', u'=', 0xD800, 0};
    const char16_t *wide[] = {u"A=é", bad, u"C=日本", nullptr};
    // The result is an array of strings closed by a null pointer. The bad string leaves no gap:
    // "C=日本" moves up to index 1.
    char **block = qmoUtf8EnvBlockBuild(wide);
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block[0], "A=é");
    EXPECT_STREQ(block[1], "C=日本") << "a string that is not UTF-16 is left out";
    EXPECT_EQ(block[2], nullptr);

    const char16_t *none[] = {nullptr};
    // An empty list still gives an allocated array that holds just the closing null, so null can
    // mean failure only. The caller frees it.
    char **empty = qmoUtf8EnvBlockBuild(none);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], nullptr);
    qmoSysFree(empty);

    // From here on the block is in use as the environment block, so unlike the empty one it is not
    // freed in the test.
    qmoUtf8EnvBlockSet(block);
    ASSERT_EQ(qmo_putenv("VYR_U8_BLOCK=ñ"), 0);
    // The read matters as well as the set: it is getenv that makes the name-and-value entry which
    // the visit below reports.
    ASSERT_STREQ(qmo_getenv("VYR_U8_BLOCK"), "ñ");
    std::vector<std::string> seen;
    qmoUtf8EnvBlockVisit(collect, &seen);
    // The order is part of the check: the strings of the block first, then the getenv entry.
    EXPECT_EQ(seen, (std::vector<std::string>{"A=é", "C=日本", "VYR_U8_BLOCK\\0ñ"}));
    qmo_putenv("VYR_U8_BLOCK=");
}

/* ---- Processes --------------------------------------------------------------- */

TEST_F(U8Layer, ProcessesReceiveUtf8Arguments)
{
    // The shell takes the argument after the script as $0, so the second "sh" fills that place and
    // "é日" becomes $1. Exit code 7 comes only from a match; a failed comparison would end with 1.
    const char *argv[] = {"sh", "-c", "test \"$1\" = 'é日' && exit 7", "sh", "é日", nullptr};
    EXPECT_EQ(qmo_spawnv(QMO_P_WAIT, "/bin/sh", argv), 7);
    const char *envp[] = {"VYR_U8_CHILD=ü", nullptr};
    const char *argv2[] = {"sh", "-c", "test \"$VYR_U8_CHILD\" = ü && exit 5", nullptr};
    // The variable exists only in the envp array passed here, so exit code 5 shows that this array
    // reached the child.
    EXPECT_EQ(qmo_spawnve(QMO_P_WAIT, "/bin/sh", argv2, envp), 5);
    // The result is the exit code itself. A raw wait status would be 3 shifted left by 8, which is
    // 768.
    EXPECT_EQ(qmo_system("test 'ä' = 'ä' && exit 3"), 3);
    errno = 0;
    const char *badEnv[] = {"X=\xFF", nullptr};
    // The environment array is checked like the arguments, and no child is started when one of its
    // strings is invalid.
    EXPECT_EQ(qmo_spawnve(QMO_P_WAIT, "/bin/sh", argv2, badEnv), -1);
    EXPECT_EQ(errno, EILSEQ);
}

/* ---- Streams ---------------------------------------------------------------------- */

/* A descriptor number the next open will take. */
int nextDescriptor()
{
    int fd = dup(0);
    close(fd);
    return fd;
}

// The stream records are kept by descriptor number, and numbers are reused. Each step marks the
// record with a non-default context and then checks that opening or closing brought it back to the
// default, so that a new stream cannot inherit the handlers of an old one.
TEST_F(U8Layer, OpeningAndClosingResetTheDescriptorsRecord)
{
    const qmoStreamOps *dflt = qmoStreamDefaultOps();
    // Compares the whole record byte for byte, so a single field left over is enough to fail.
    auto isDefault = [&](int fd) { return memcmp(qmoStreamOpsFor(fd), dflt, sizeof(qmoStreamOps)) == 0; };
    int fd = nextDescriptor();
    qmoStreamOpsFor(fd)->context = 7; /* left behind by an earlier stream */
    FILE *f = qmo_fopen(at("flux é").c_str(), "w");
    ASSERT_NE(f, nullptr);
    // Confirms the predicted number. If the stream had another descriptor, the checks would look
    // at a record the open never touched.
    ASSERT_EQ(fileno(f), fd);
    EXPECT_TRUE(isDefault(fd));
    qmoStreamOpsFor(fd)->context = 8; /* a layer replaced it while open */
    // The close has to reset the record as well, because the number can be taken next by an open
    // that does not go through the layer.
    ASSERT_EQ(qmo_fclose(f), 0);
    EXPECT_TRUE(isDefault(fd));

    struct Open {
        const char *what;
        std::function<FILE *()> open;
    };
    std::string name = at("x");
    // The order of the rows matters: the wide open creates the file x in the directory, and the
    // fdopen row later opens it read-only, without O_CREAT.
    const std::vector<Open> opens = {
        {"tmpfile", [] { return qmo_tmpfile(); }},
        {"wfopen", [&] { return qmo_wfopen((std::u16string(u"") + u"x").c_str(), u"w"); }},
        {"fsopen", [&] { return qmo_fsopen(name.c_str(), "w", 0x40); }},
        {"fdopen", [&] { return qmo_fdopen(open(name.c_str(), O_RDONLY), "r"); }},
    };
    VyrTestCwd guard;
    // The wide open uses the bare name x, so the current directory must be the scratch directory
    // for it to be the same file as name.
    fs::current_path(dir);
    for (const Open &o : opens) {
        // Worked out again in each round and marked before the open, so that a clean record
        // afterwards can only come from that open.
        fd = nextDescriptor();
        qmoStreamOpsFor(fd)->context = 9;
        FILE *s = o.open();
        ASSERT_NE(s, nullptr) << o.what;
        EXPECT_EQ(fileno(s), fd) << o.what;
        EXPECT_TRUE(isDefault(fd)) << o.what;
        qmo_fclose(s);
    }

    /* freopen: the old descriptor before, the new one after. */
    f = qmo_fopen(name.c_str(), "r");
    ASSERT_NE(f, nullptr);
    fd = fileno(f);
    qmoStreamOpsFor(fd)->context = 10;
    f = qmo_freopen(at("é2").c_str(), "w", f);
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(isDefault(fd));
    // The new stream may or may not have the old number, so the old and the new descriptor are
    // checked separately.
    EXPECT_TRUE(isDefault(fileno(f)));
    qmo_fclose(f);

    FILE *p = qmo_popen("echo ü", "r");
    ASSERT_NE(p, nullptr);
    fd = fileno(p);
    char line[16] = {};
    // Read before the close; "ü" and the line feed are three bytes and fit in the 16 with their
    // NUL.
    ASSERT_NE(qmo_fgets(line, sizeof line, p), nullptr);
    EXPECT_STREQ(line, "ü\n");
    // The number is saved in fd beforehand, since the stream must not be asked for it once it is
    // closed.
    qmoStreamOpsFor(fd)->context = 11;
    EXPECT_EQ(qmo_pclose(p), 0);
    EXPECT_TRUE(isDefault(fd));
}

/* ---- Multibyte functions --------------------------------------------------------- */

/* glibc's C.UTF-8 on this thread while the object lives. */
class CUtf8 {
public:
    // Switches only the calling thread, so other threads keep their locale. When newlocale fails,
    // the thread's locale is left alone and ok() returns false, and the tests can skip the
    // comparison.
    CUtf8() : loc_(newlocale(LC_ALL_MASK, "C.UTF-8", (locale_t)0)), old_(loc_ ? uselocale(loc_) : (locale_t)0) {}
    ~CUtf8()
    {
        if (loc_) {
            // The old locale goes back first, because a locale still in use by the thread must not
            // be freed.
            uselocale(old_);
            freelocale(loc_);
        }
    }
    bool ok() const { return loc_ != (locale_t)0; }

private:
    // The order counts: old_ is initialised from loc_.
    locale_t loc_, old_;
};

TEST(U8LayerChars, MbrtowcFollowsTheRestartRules)
{
    // An all-zero state is the initial one, with no bytes pending.
    qmo_mbstate_t st = {};
    char16_t c = 0;
    // A result of -2 means that the byte was taken but the character is not complete. The next
    // call adds A9 to the kept C3: 3 shifted left by 6 gives 0xC0, plus 0x29 gives 0xE9.
    EXPECT_EQ(qmoU8_mbrtowc(&c, "\xC3", 1, &st), (size_t)-2);
    EXPECT_EQ(qmoU8_mbrtowc(&c, "\xA9", 1, &st), 1u);
    EXPECT_EQ(c, 0xE9);

    /* Three bytes over three calls; the result counts this call's bytes. */
    EXPECT_EQ(qmoU8_mbrtowc(&c, "\xE6", 1, &st), (size_t)-2);
    EXPECT_EQ(qmoU8_mbrtowc(&c, "\x97", 1, &st), (size_t)-2);
    // The third byte completes 0x6000 + 0x5C0 + 0x25 = 0x65E5. The result is 1, not 3, because the
    // first two bytes were counted by earlier calls, and the z is not consumed.
    EXPECT_EQ(qmoU8_mbrtowc(&c, "\xA5z", 2, &st), 1u);
    EXPECT_EQ(c, 0x65E5);

    /* A bad byte leaves the state as it was. */
    EXPECT_EQ(qmoU8_mbrtowc(&c, "\xE6", 1, &st), (size_t)-2);
    errno = 0;
    EXPECT_EQ(qmoU8_mbrtowc(&c, "A", 1, &st), (size_t)-1);
    EXPECT_EQ(errno, EILSEQ);
    // The pending E6 survived the bad byte, so these two bytes complete the character. Had the
    // error cleared the state, 97 would be rejected as a first byte.
    EXPECT_EQ(qmoU8_mbrtowc(&c, "\x97\xA5", 2, &st), 2u);
    EXPECT_EQ(c, 0x65E5);

    struct Case {
        const char *bytes;
        size_t n;
        // The expected return: the bytes used, 0 for a NUL, or -1 with EILSEQ.
        size_t result;
        char16_t value;
    };
    const Case cases[] = {
        {"\xF0\x9F\x98\x80", 4, (size_t)-1, 0}, /* a unit cannot hold it */
        {"\xE0\x80\x80", 3, (size_t)-1, 0},     /* overlong */
        {"\xC0\x80", 2, (size_t)-1, 0},
        {"\x80", 1, (size_t)-1, 0},
        {"\xFE", 1, (size_t)-1, 0},
        {"\xF8\x88\x80\x80\x80", 5, (size_t)-1, 0},
        {"\xED\xA0\x80", 3, 3, 0xD800}, /* surrogate forms pass as they are */
        {"\xEF\xBF\xBF", 3, 3, 0xFFFF},
        {"", 1, 0, 0},
        {"a", 5, 1, 'a'},
    };
    for (const Case &k : cases) {
        qmo_mbstate_t s = {};
        // A marker that no row expects, so that the zero in the NUL row is seen to be really
        // written.
        char16_t out = 0xAAAA;
        errno = 0;
        EXPECT_EQ(qmoU8_mbrtowc(&out, k.bytes, k.n, &s), k.result) << k.bytes;
        if (k.result == (size_t)-1) {
            EXPECT_EQ(errno, EILSEQ);
        } else {
            EXPECT_EQ(out, k.value);
        }
    }
    /* Measuring a four-byte character needs no unit for it. */
    qmo_mbstate_t s = {};
    // With no output the four bytes are simply counted. The same bytes fail in the table above,
    // where a single 16-bit unit would have to hold the result.
    EXPECT_EQ(qmoU8_mbrtowc(nullptr, "\xF0\x9F\x98\x80", 4, &s), 4u);
    // These bytes decode to 0x110000, one past the last code point 0x10FFFF, so measuring fails
    // too.
    EXPECT_EQ(qmoU8_mbrlen("\xF4\x90\x80\x80", 4, &s), (size_t)-1);
    // With no bytes to look at, the character counts as incomplete, not as an error.
    EXPECT_EQ(qmoU8_mbrtowc(&c, "x", 0, &s), (size_t)-2);
    EXPECT_EQ(qmoU8_mbrtowc(&c, "\xC3", 1, &s), (size_t)-2);
    // A lead byte is pending from the line above. The call with null text drops it, so the "b"
    // that follows is read as a new character.
    EXPECT_EQ(qmoU8_mbrtowc(&c, nullptr, 0, &s), 0u);
    EXPECT_EQ(qmoU8_mbrtowc(&c, "b", 1, &s), 1u) << "a null text resets the state";
}

// Feeds the same bytes to the layer and to the C library, each with its own state, and compares
// results and characters call by call.
TEST(U8LayerChars, MbrtowcAgreesWithGlibcOnTheBmpOutsideSurrogates)
{
    CUtf8 loc;
    if (!loc.ok())
        GTEST_SKIP() << "no C.UTF-8";
    // Picked for the edges: characters cut short, the first and last two-byte forms, the first
    // three-byte form, an overlong form, a byte that is never valid, and a whole character
    // followed by the start of another.
    std::vector<std::string> inputs = {"\xC3",     "\xC2\x80", "\xDF\xBF", "\xE0\xA0\x80",    "\xC1\xBF",
                                       "\xE2\x82", "\xFF",     "\x7F",     "\xE2\x82\xAC\xE2"};
    // The step is one less than 64, so the low six bits, which make up the last byte, change with
    // each step: 0x80, 0xBF, 0xFE, 0x13D end in 0x00, 0x3F, 0x3E, 0x3D.
    for (char32_t cp = 0x80; cp < 0x10000; cp += 0x3F) {
        // The layer passes surrogate forms through, as the ED A0 80 row in the test above shows,
        // so they are no ground for a comparison.
        if (cp >= 0xD800 && cp <= 0xDFFF)
            continue;
        char b[4];
        // The buffer has no closing NUL; the length comes from the encoder's return value.
        inputs.emplace_back(b, platUtf8EncodeOne(cp, b));
    }
    for (const std::string &in : inputs) {
        /* Whole, and byte by byte through the state. */
        for (size_t step : {in.size(), (size_t)1}) {
            qmo_mbstate_t ours = {};
            mbstate_t theirs = {};
            for (size_t pos = 0; pos < in.size();) {
                size_t n = std::min(step, in.size() - pos);
                char16_t u = 0;
                wchar_t w = 0;
                size_t a = qmoU8_mbrtowc(&u, in.data() + pos, n, &ours);
                size_t b = mbrtowc(&w, in.data() + pos, n, &theirs);
                ASSERT_EQ(a, b) << "input of " << in.size() << " at " << pos;
                // Stops at the first error, since the C standard leaves the library's state
                // unspecified after it.
                if (a == (size_t)-1)
                    break;
                if (a != (size_t)-2) {
                    EXPECT_EQ((wchar_t)u, w);
                }
                // An incomplete result has used up all n bytes; otherwise the result is the number
                // used. For E2 82 AC E2 given whole, the steps are 3 and then 1. No input contains
                // a NUL, whose result of 0 would keep the loop from advancing.
                pos += a == (size_t)-2 ? n : a;
            }
        }
    }
}

TEST(U8LayerChars, WideAndStringConversions)
{
    CUtf8 loc;
    qmo_mbstate_t st = {};
    char buf[8];
    struct Case {
        char16_t unit;
        const char *bytes;
    };
    // One, two and three-byte forms, for example 0x20AC as E2 82 AC. The bytes are compared with
    // the table, and the length also with the C library when the locale is there.
    for (Case k :
         {Case{u'a', "a"}, Case{0xE9, "\xC3\xA9"}, Case{0x20AC, "\xE2\x82\xAC"}, Case{0xFFFD, "\xEF\xBF\xBD"}}) {
        size_t n = qmoU8_wcrtomb(buf, k.unit, &st);
        EXPECT_EQ(std::string(buf, n), k.bytes);
        if (loc.ok()) {
            mbstate_t g = {};
            char gb[8];
            EXPECT_EQ(wcrtomb(gb, (wchar_t)k.unit, &g), n);
        }
    }
    // The first half of a pair writes nothing and is kept in the state. The second half completes
    // it: 0x10000 + (0x3D shifted left by 10) + 0x200 = 0x1F600, written as four bytes.
    EXPECT_EQ(qmoU8_wcrtomb(buf, 0xD83D, &st), 0u);
    ASSERT_EQ(qmoU8_wcrtomb(buf, 0xDE00, &st), 4u);
    EXPECT_EQ(std::string(buf, 4), "\xF0\x9F\x98\x80");
    errno = 0;
    // The state is empty again after the pair, so this second half has no partner and fails.
    EXPECT_EQ(qmoU8_wcrtomb(buf, 0xDC00, &st), (size_t)-1);
    EXPECT_EQ(errno, EILSEQ);

    const char *text = "aé😀";
    const char *src = text;
    char16_t wide[8];
    qmo_mbstate_t ms = {};
    // With no output the call only counts: one unit each for a and é and two for the pair, without
    // the NUL. It does not move src, which the next call relies on.
    EXPECT_EQ(qmoU8_mbsrtowcs(nullptr, &src, 0, &ms), 4u);
    // There is room for three units, but after a and é only one is left and the pair needs two.
    // The call stops after 2 units with src at byte 3, directly before the four-byte character.
    EXPECT_EQ(qmoU8_mbsrtowcs(wide, &src, 3, &ms), 2u) << "a pair is never split";
    EXPECT_EQ(src, text + 3);
    EXPECT_EQ(qmoU8_mbsrtowcs(wide + 2, &src, 6, &ms), 2u);
    // A null source signals that the closing NUL was reached and written, not just that the room
    // ran out.
    EXPECT_EQ(src, nullptr);
    EXPECT_EQ(std::u16string(wide, 4), u"aé😀");
    const char *bad = "a\xE0\x80\x80";
    errno = 0;
    EXPECT_EQ(qmoU8_mbsrtowcs(wide, &bad, 8, &ms), (size_t)-1);
    EXPECT_EQ(errno, EILSEQ);

    const char16_t *wsrc = u"é😀";
    char out[16];
    // Counts bytes this time: two for é and four for the pair, again without the NUL.
    EXPECT_EQ(qmoU8_wcsrtombs(nullptr, &wsrc, 0, &ms), 6u);
    // Room for four bytes: é takes two, and the next character needs four more, so it is left for
    // the following call instead of being cut.
    EXPECT_EQ(qmoU8_wcsrtombs(out, &wsrc, 4, &ms), 2u);
    EXPECT_EQ(qmoU8_wcsrtombs(out + 2, &wsrc, 14, &ms), 4u);
    EXPECT_EQ(wsrc, nullptr);
    EXPECT_STREQ(out, "é😀");
    const char16_t lone[] = {u'a', 0xDC00, 0};
    const char16_t *lp = lone;
    EXPECT_EQ(qmoU8_wcsrtombs(out, &lp, 16, &ms), (size_t)-1);

    // E9 alone is only the start of a longer character in UTF-8, so it has no single-byte meaning
    // and gives 0xFFFF, the 16-bit end value.
    EXPECT_EQ(qmoU8_btowc(0xE9), 0xFFFF);
    EXPECT_EQ(qmoU8_btowc(EOF), 0xFFFF);
    EXPECT_EQ(qmoU8_btowc('A'), 'A');
    // The full-width forms map to ASCII by subtracting 0xFEE0: 0xFF21 gives 0x41 and 0xFF5F gives
    // 0x7F. 0xFF60 would give 0x80, which is outside ASCII, so it gives EOF.
    EXPECT_EQ(qmoU8_wctob(0xFF21), 0x41);
    EXPECT_EQ(qmoU8_wctob(0xFF5F), 0x7F);
    EXPECT_EQ(qmoU8_wctob(0xFF60), EOF);
    EXPECT_EQ(qmoU8_wctob(0xE9), EOF);
    EXPECT_EQ(qmoU8_wctob('z'), 'z');
    if (loc.ok())
        for (int c = 0; c < 0x100; c++) {
            // Only whether the byte converts is compared, because the 16-bit end value and the
            // library's WEOF are different numbers.
            EXPECT_EQ(qmoU8_btowc(c) == 0xFFFF, btowc(c) == WEOF) << c;
            EXPECT_EQ(qmoU8_wctob((qmo_wint_t)c), wctob((wint_t)c)) << c;
        }
}

/* The formatted input measures a character with mbrtowc and converts it
** with mbsrtowcs: both must work in the layer, beyond the BMP too. */
TEST_F(U8Layer, FormattedInputReadsWideTextThroughTheLayer)
{
    // The text is stored as 16-bit units, so the arrays are char16_t; the casts only give %ls and
    // %lc the pointer type they name. The first word takes three units and a NUL.
    char16_t word[8] = {};
    char16_t one[2] = {};
    ASSERT_EQ(qmo_sscanf("é😀 ü", "%ls %lc", (wchar_t *)word, (wchar_t *)one), 2);
    EXPECT_EQ(std::u16string(word), u"é😀");
    EXPECT_EQ(one[0], u'ü');
}

TEST(U8LayerChars, ByteAndCharacterCountsAndCase)
{
    const char *s = "aé日😀"; /* 1 + 2 + 3 + 4 bytes */
    // Indexed by the number of characters asked for. Three characters are 1 + 2 + 3 = 6 bytes;
    // asking for five gives 10, as the string ends after four.
    const size_t bytesFor[] = {0, 1, 3, 6, 10, 10};
    for (size_t n = 0; n < 6; n++)
        EXPECT_EQ(qmoU8_mbsnbcnt(s, n), bytesFor[n]) << n;
    // Indexed by the number of bytes. Only whole characters count: 2 bytes hold a and half of é,
    // so the answer is 1, and it stays 3 from byte 6 until the last character is complete at byte
    // 10.
    const size_t charsIn[] = {0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 4, 4};
    for (size_t n = 0; n < 12; n++)
        EXPECT_EQ(qmoU8_mbsnccnt(s, n), charsIn[n]) << n;

    // Only ASCII letters change case: É and é keep theirs in both directions. The Z after the
    // broken lead byte is still treated as a letter of its own.
    char word[] = "ÉCOLE été \xC3Z";
    EXPECT_EQ(qmoU8_mbslwr(word), word) << "returns the string, as the runtime does";
    EXPECT_STREQ(word, "École été \xC3z");
    EXPECT_EQ(qmoU8_mbsupr(word), word);
    EXPECT_STREQ(word, "ÉCOLE éTé \xC3Z");
}

TEST(U8LayerChars, HebrewLettersAreRightToLeft)
{
    // Only 0x05D0 to 0x05EA count. The range runs past them into the Arabic letters, which must
    // give 0, as must the Hebrew presentation form 0xFB1D below.
    for (qmo_wint_t c = 0; c < 0x800; c++)
        EXPECT_EQ(qmoU8_iswrtol(c), c >= 0x05D0 && c <= 0x05EA ? 1 : 0) << c;
    EXPECT_EQ(qmoU8_iswrtol(0xFB1D), 0);
}

TEST_F(U8Layer, StrftimeGivesUtf8)
{
    struct tm t = {};
    // Years count from 1900 and months from 0, so 124 and 1 mean February 2024.
    t.tm_year = 124;
    t.tm_mon = 1;
    t.tm_mday = 29;
    char buf[64];
    ASSERT_EQ(qmo_strftime(buf, sizeof buf, "%Y-%m-%d été", &t), strlen("2024-02-29 été"));
    EXPECT_STREQ(buf, "2024-02-29 été");
    errno = 0;
    // A format that is not UTF-8 gives 0 and EILSEQ, and the buffer is emptied so that the text of
    // the previous call does not remain.
    EXPECT_EQ(qmo_strftime(buf, sizeof buf, kBad, &t), 0u);
    EXPECT_EQ(errno, EILSEQ);
    EXPECT_EQ(buf[0], '\0');
    // "2024 é" is seven bytes and a NUL, so a size of 5 cannot hold it and the result is 0.
    EXPECT_EQ(qmo_strftime(buf, 5, "%Y é", &t), 0u);

    /* A legacy code set's names come back in UTF-8. */
    charstest::GeneratedLocale latin("fr_FR", "ISO-8859-1", "fr_FR.ISO-8859-1");
    // The rest needs a generated Latin-1 locale, so it is skipped where none can be built or
    // selected; the checks above have run by then.
    if (latin.name().empty() || !latin.select())
        GTEST_SKIP() << "localedef unavailable";
    // The locale supplies the month name in ISO-8859-1, with é as the single byte E9, while the
    // dash comes from the UTF-8 format. The result must be UTF-8 throughout.
    ASSERT_EQ(qmo_strftime(buf, sizeof buf, "%B — %d", &t), strlen("février — 29"));
    EXPECT_STREQ(buf, "février — 29");
    // "février" is seven bytes in Latin-1 and would fit in 8 with its NUL, but it is eight in
    // UTF-8 and needs 9. The size therefore has to be tested after the conversion.
    EXPECT_EQ(qmo_strftime(buf, 8, "%B", &t), 0u) << "never cut inside a character";
    EXPECT_EQ(buf[0], '\0');
}

/* ---- Win32 ---------------------------------------------------------------------- */

TEST_F(U8Layer, Win32EdgesOfThePart)
{
    // Win32 allows this call a directory of at most MAX_PATH - 14 characters, 260 - 14 = 246, so
    // 247 is the first length that fails.
    std::string longPath(247, 'p');
    char name[MAX_PATH];
    SetLastError(0);
    EXPECT_EQ(win32GetTempFileNameA(longPath.c_str(), "v", 0, name), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_BUFFER_OVERFLOW);
    // With 0 as the unique number the call picks one itself and creates the file, which the next
    // line checks.
    ASSERT_NE(win32GetTempFileNameA(u8(dir).c_str(), "é", 0, name), 0u);
    EXPECT_TRUE(fs::exists(fs::path(name)));

    SetLastError(0);
    EXPECT_FALSE(win32SetFileAttributesA(at("absent").c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);

    HKEY key;
    ASSERT_EQ(win32RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\VyrU8Test\\clé", 0, nullptr, 0, KEY_ALL_ACCESS,
                                   nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Five 16-bit units: a, NUL, b, NUL and the literal's closing NUL that ends the list.
    const char16_t multi[] = u"a\0b\0";
    // Written with the W call, so the value is stored as UTF-16 and the read through the A form
    // has to convert it.
    ASSERT_EQ(RegSetValueExW(key, u"liste", 0, REG_MULTI_SZ, (const BYTE *)multi, sizeof multi), ERROR_SUCCESS);
    BYTE data[16];
    DWORD size = sizeof data, type = 0;
    ASSERT_EQ(win32RegQueryValueExA(key, "liste", nullptr, &type, data, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, (DWORD)REG_MULTI_SZ);
    // The size is in bytes of the converted data: five units of ASCII and NULs become five bytes,
    // and the NULs inside the list must not end the conversion early.
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::string((char *)data, 5), std::string("a\0b\0\0", 5));

    // "été" is five bytes; the sixth is its NUL. Reading it back with the W call shows what was
    // really stored.
    ASSERT_EQ(win32RegSetValueExA(key, "nom", 0, REG_SZ, (const BYTE *)"été", 6), ERROR_SUCCESS);
    char16_t wide[8];
    size = sizeof wide;
    ASSERT_EQ(RegQueryValueExW(key, u"nom", nullptr, nullptr, (BYTE *)wide, &size), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(wide), u"été");
    SetLastError(0);
    EXPECT_EQ(win32RegSetValueExA(key, "mauvais", 0, REG_SZ, (const BYTE *)"\xFF", 2), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_UNICODE_TRANSLATION);
    // The rejected write must not have left a value behind, so the name is still unknown.
    EXPECT_EQ(win32RegQueryValueExA(key, "mauvais", nullptr, nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND) << "a failed status is the last error too";
    char cls[8];
    // A class buffer without a pointer to its size is refused, as the call could not know how much
    // it may write.
    EXPECT_EQ(win32RegQueryInfoKeyA(key, cls, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr),
              ERROR_INVALID_PARAMETER);
    char sub[32];
    DWORD subSize = sizeof sub;
    HKEY parent;
    ASSERT_EQ(win32RegOpenKeyA(HKEY_CURRENT_USER, "Software\\VyrU8Test", &parent), ERROR_SUCCESS);
    // The key was created under a UTF-8 name and must be listed by the same bytes.
    ASSERT_EQ(win32RegEnumKeyExA(parent, 0, sub, &subSize, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(sub, "clé");
    RegCloseKey(key);
    // The subkey goes before its parent, because RegDeleteKey does not delete a key that still has
    // subkeys.
    EXPECT_EQ(win32RegDeleteKeyA(parent, "clé"), ERROR_SUCCESS);
    RegCloseKey(parent);
    EXPECT_EQ(win32RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\VyrU8Test"), ERROR_SUCCESS);

    setenv("VYR_U8_EXP", "é", 1);
    char expanded[16];
    // This count includes the NUL: "é/x" is four bytes, so the result is 5.
    EXPECT_EQ(win32ExpandEnvironmentStringsA("%VYR_U8_EXP%/x", expanded, sizeof expanded), strlen("é/x") + 1);
    EXPECT_STREQ(expanded, "é/x");
    unsetenv("VYR_U8_EXP");

    char full[MAX_PATH];
    LPSTR part = nullptr;
    // Neither the directory nor the file exists; the call works on the text of the path alone.
    std::string rel = at("dossier/fïchier");
    DWORD n = win32GetFullPathNameA(rel.c_str(), sizeof full, full, &part);
    ASSERT_EQ(n, rel.size());
    // The part pointer refers to the last component inside full, so it has to be set after the
    // conversion, as an offset into the UTF-8 text.
    EXPECT_STREQ(part, "fïchier");
    // With too little room the result is the size needed including the NUL, one more than the
    // length that is returned on success.
    EXPECT_EQ(win32GetFullPathNameA(rel.c_str(), 4, full, &part), rel.size() + 1);
}

/* ---- UTF-8 forms of further W calls ------------------------------------------------ */

TEST_F(U8Layer, FurtherWCallsInUtf8)
{
    /* The command line splits back into this process's arguments. */
    std::string raw;
    {
        // The kernel lists the arguments here one after another, each closed by a NUL, which gives
        // a reference that does not depend on the layer.
        FILE *f = fopen("/proc/self/cmdline", "rb");
        ASSERT_NE(f, nullptr);
        // An int, so that the byte 0xFF in an argument is not taken for EOF.
        int c;
        while ((c = fgetc(f)) != EOF)
            raw += (char)c;
        fclose(f);
    }
    std::vector<std::string> args;
    // Jumps from each NUL to the byte behind it. For "a", NUL, "bc", NUL the positions are 0, 2
    // and 5, which is the size and ends the loop. An empty argument is kept as an empty string.
    for (size_t pos = 0; pos < raw.size(); pos = raw.find('\0', pos) + 1)
        args.emplace_back(raw.c_str() + pos);
    // The command line is one quoted string, so it is compared by splitting it, not by its exact
    // quoting.
    EXPECT_EQ(platSplitCommandLine(qmoUtf8GetCommandLine()), args);
    // Compares pointers: repeated calls must return the same string, so the caller has nothing to
    // free.
    EXPECT_EQ(qmoUtf8GetCommandLine(), qmoUtf8GetCommandLine());

    setenv("VYR_U8_W", "ça", 1);
    setenv("VYR_U8_WRAW", "\xFF", 1);
    char value[8];
    EXPECT_EQ(qmoUtf8GetEnvironmentVariable("VYR_U8_W", value, sizeof value), 3u);
    EXPECT_STREQ(value, "ça");
    // "ça" is three bytes. With room the result is 3, without the NUL; a size of 3 is one short,
    // and the result is then the needed size, 4.
    EXPECT_EQ(qmoUtf8GetEnvironmentVariable("VYR_U8_W", value, 3), 4u);
    EXPECT_EQ(qmoUtf8GetEnvironmentVariable("VYR_U8_WRAW", value, sizeof value), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NO_UNICODE_TRANSLATION);
    LPSTR env = qmoUtf8GetEnvironmentStrings();
    ASSERT_NE(env, nullptr);
    std::set<std::string> entries;
    // The block is a run of strings, each closed by a NUL, and an empty string ends it.
    for (char *e = env; *e; e += strlen(e) + 1)
        entries.insert(e);
    EXPECT_TRUE(entries.count("VYR_U8_W=ça"));
    // A variable that is not UTF-8 is left out of the block, and the other entries are still
    // delivered.
    EXPECT_FALSE(entries.count("VYR_U8_WRAW=\xFF"));
    // The block came from the matching get call and has to go back through this one.
    EXPECT_TRUE(qmoUtf8FreeEnvironmentStrings(env));
    unsetenv("VYR_U8_W");
    unsetenv("VYR_U8_WRAW");

    std::string there = at("là");
    ASSERT_EQ(qmo_mkdir(there.c_str()), 0);
    char path[MAX_PATH];
    EXPECT_EQ(qmoUtf8GetLongPathName(there.c_str(), path, sizeof path), there.size());
    EXPECT_EQ(std::string(path), there);
    // A size of 2 is too small, so the call returns the needed size including the NUL, even though
    // the path itself is valid.
    EXPECT_EQ(qmoUtf8GetShortPathName(there.c_str(), path, 2), there.size() + 1);
    EXPECT_EQ(qmoUtf8GetShortPathName(at("absent").c_str(), path, sizeof path), 0u);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);

    ULONGLONG freeBytes = 0, total = 0, totalFree = 0;
    ASSERT_TRUE(qmoUtf8GetDiskFreeSpaceEx(there.c_str(), &freeBytes, &total, &totalFree));
    fs::space_info space = fs::space(there);
    // Only the total is compared with std::filesystem, because the free space can change between
    // the two calls.
    EXPECT_EQ(total, space.capacity);
    // The first figure is what the caller may use, which cannot exceed the free space of the whole
    // volume.
    EXPECT_LE(freeBytes, totalFree);
    DWORD spc = 0, bps = 0, freeClusters = 0, clusters = 0;
    ASSERT_TRUE(qmoUtf8GetDiskFreeSpace(there.c_str(), &spc, &bps, &freeClusters, &clusters));
    // The cluster count is a 32-bit number and may stand at its maximum on a very large volume;
    // the product would then fall short of the real total, so it is not compared.
    if (clusters != 0xFFFFFFFFu) {
        EXPECT_EQ((ULONGLONG)spc * bps * clusters, total);
    }
    EXPECT_FALSE(qmoUtf8GetDiskFreeSpace(at("absent").c_str(), &spc, &bps, &freeClusters, &clusters));

    EXPECT_EQ(qmoUtf8GetDriveType(there.c_str()), GetDriveTypeA(there.c_str()));
    char vol[8] = "x", fsName[32];
    DWORD serial = 0;
    ASSERT_TRUE(
        qmoUtf8GetVolumeInformation(there.c_str(), vol, sizeof vol, &serial, nullptr, nullptr, fsName, sizeof fsName));
    // The label is empty here, and the "x" put in beforehand shows that the call really wrote it.
    EXPECT_STREQ(vol, "");
    EXPECT_GT(strlen(fsName), 0u);
    // A size of 1 has room for the NUL only, and the check above found the file system's name not
    // empty, so the call must fail instead of cutting it.
    EXPECT_FALSE(qmoUtf8GetVolumeInformation(there.c_str(), nullptr, 0, nullptr, nullptr, nullptr, fsName, 1));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_BAD_LENGTH);

    DWORD userSize = 0;
    // With no buffer the call fails but reports the size it needs; more than 1 means at least one
    // character besides the NUL.
    EXPECT_FALSE(qmoUtf8GetUserName(nullptr, &userSize));
    EXPECT_GT(userSize, 1u);

    SetLastError(0);
    EXPECT_EQ(qmoUtf8LoadLibrary(kBad), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_NAME);

    qmoU8OsVersionInfo info = {};
    // The caller states the size of its structure before the call. The size of 12 further down is
    // too small and is refused.
    info.dwOSVersionInfoSize = sizeof info;
    ASSERT_TRUE(qmoUtf8GetVersionEx(&info));
    EXPECT_EQ(info.dwMajorVersion, 10u); /* the NT version Windows-version tests expect */
    EXPECT_EQ(info.dwMinorVersion, 0u);
    EXPECT_EQ(info.dwPlatformId, 2u);
    info.dwOSVersionInfoSize = 12;
    EXPECT_FALSE(qmoUtf8GetVersionEx(&info));

    char drives[4] = "x";
    // There are no drive letters to list, so the result is 0 and the buffer is emptied. Since 0
    // could also mean failure, the last error has to be ERROR_SUCCESS.
    EXPECT_EQ(qmoUtf8GetLogicalDriveStrings(sizeof drives, drives), 0u);
    EXPECT_EQ(drives[0], '\0');
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
}

} // namespace
