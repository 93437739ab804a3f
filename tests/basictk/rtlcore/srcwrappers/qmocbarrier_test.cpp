/*
** No C++ exception leaves an exported C function: an allocation that fails
** inside one gives the function's own failure and out-of-memory report, and
** a slot that throws anything else gives its general failure.
*/
#include "basictk/rtlcore/qmocbarrier.h"

#include "tests/basictk/rtlcore/qmortlcore_testutil.h"
#include "tests/support/qmoallocfail_testutil.h"
#include "tests/support/vyrtestdir.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "basictk/rtlcore/stringsrc/qmostrlib.h"
#include "platform/platspawn.h"
#include "platform/platutf.h"

namespace {

// Runs only while a test prepares its data, before any row is executed, so its own allocations are
// not among those made to fail.
std::u16string u16(const std::string &s)
{
    std::u16string w;
    EXPECT_TRUE(platUtf8ToUtf16(s.data(), s.size(), w));
    return w;
}

/* ---- An allocation fails inside the exported function ---------------- */

/* The core set up around each test, so that no first-use reference outlives
** it. */
using CBarrier = RtlCoreEachTest;

// Every row pairs a call with the channel its failure is reported through. The lambda returns true
// when the function gave its failure value; rows of the Status kind also pass the returned code
// out through the reference and name the code expected. Rows that can create dst carry removeDst,
// so that one attempt does not leave its file to the next.
TEST_F(CBarrier, AllocationFailureInsideAnExportedFunctionGivesItsOutOfMemoryFailure)
{
    VyrTestDir dir;
    ASSERT_FALSE(dir.path().empty());
    /* Non-ASCII names, so the wide forms convert. */
    const std::string src = dir / "quelle-\xc3\xa4.txt", dst = dir / "ziel-\xc3\xa4.txt";
    ASSERT_TRUE(VyrTestDir::write(src, "data\n"));
    // Converted ahead of the rows, which leaves the lambdas with nothing to allocate outside the
    // function they call.
    const std::u16string wsrc = u16(src), wdst = u16(dst), wpattern = u16(dir / "*.txt");
    const std::string pattern = dir / "*.txt";
    // The result of unlink is ignored, since a copy that failed may have left no file.
    auto removeDst = [&] { unlink(dst.c_str()); };
    ASSERT_EQ(setenv("VYR_BARRIER_VALUE", "\xc3\xa4", 1), 0);
    ASSERT_EQ(setenv("VYR_BARRIER_PATH", dir.path().c_str(), 1), 0);

    HKEY key = nullptr;
    // The registry rows create their subkey and values below this key. It is volatile, so it is
    // not meant to be kept beyond the session.
    ASSERT_EQ(win32RegCreateKeyExW(HKEY_CURRENT_USER, u"Software\\VyrBarrier", 0, nullptr, REG_OPTION_VOLATILE,
                                   KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // Arrays rather than pointers, so that sizeof gives the byte count with the terminator, as
    // REG_SZ data needs: 2 + 1 = 3 bytes here and 2 units of 2 bytes = 4 for the wide text.
    static const char text[] = "\xc3\xa4";
    static const char16_t wtext[] = u"\u00e4";

    // The lambdas capture by reference, so the rows may only run while the paths, the key and the
    // other locals above exist.
    const std::vector<AllocFailRow> rows = {
        {"win32CopyFileA", AllocFailReport::LastError, removeDst,
         [&](long &) { return !win32CopyFileA(src.c_str(), dst.c_str(), FALSE); }},
        {"win32CopyFileW", AllocFailReport::LastError, removeDst,
         [&](long &) { return !win32CopyFileW(wsrc.c_str(), wdst.c_str(), FALSE); }},
        {"win32CopyFileExW", AllocFailReport::LastError, removeDst,
         [&](long &) { return !win32CopyFileExW(wsrc.c_str(), wdst.c_str(), nullptr, nullptr, nullptr, 0); }},
        {"win32CreateFileW", AllocFailReport::LastError, nullptr,
         [&](long &) {
             HANDLE h =
                 win32CreateFileW(wsrc.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
             if (h == INVALID_HANDLE_VALUE)
                 return true;
             // An attempt that succeeds gives its handle back, so repeating the row does not use
             // handles up. The other rows that open something do the same.
             win32CloseFileHandle(h);
             return false;
         }},
        {"win32GetFileAttributesW", AllocFailReport::LastError, nullptr,
         [&](long &) { return win32GetFileAttributesW(wsrc.c_str()) == INVALID_FILE_ATTRIBUTES; }},
        {"win32FindFirstFileA", AllocFailReport::LastError, nullptr,
         [&](long &) {
             WIN32_FIND_DATAA data;
             HANDLE h = win32FindFirstFileA(pattern.c_str(), &data);
             if (h == INVALID_HANDLE_VALUE)
                 return true;
             win32FindClose(h);
             return false;
         }},
        {"win32GetFullPathNameW", AllocFailReport::LastError, nullptr,
         [&](long &) {
             char16_t out[1024];
             // With too small a buffer this call returns the size it needs, not 0, so 0 can only
             // stand for a failure.
             return win32GetFullPathNameW(u"b\u00e4r/../x", 1024, out, nullptr) == 0;
         }},
        {"win32ExpandEnvironmentStringsW", AllocFailReport::LastError, nullptr,
         [&](long &) {
             char16_t out[256];
             return win32ExpandEnvironmentStringsW(u"%VYR_BARRIER_VALUE%/x", out, 256) == 0;
         }},
        {"win32RegCreateKeyExA", AllocFailReport::Status, nullptr,
         [&](long &status) {
             HKEY sub = nullptr;
             // The code goes out through the reference, because a registry call returns its error
             // instead of setting the last error.
             status = win32RegCreateKeyExA(key, "Unter\xc3\xa4", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS,
                                           nullptr, &sub, nullptr);
             if (status != ERROR_SUCCESS)
                 return true;
             win32RegCloseKey(sub);
             return false;
         },
         ERROR_NOT_ENOUGH_MEMORY},
        {"win32RegSetValueExA", AllocFailReport::Status, nullptr,
         [&](long &status) {
             status = win32RegSetValueExA(key, "Name\xc3\xa4", 0, REG_SZ, (const BYTE *)text, sizeof text);
             return status != ERROR_SUCCESS;
         },
         ERROR_NOT_ENOUGH_MEMORY},
        {"win32RegSetValueExW", AllocFailReport::Status, nullptr,
         [&](long &status) {
             status = win32RegSetValueExW(key, u"Wide\u00e4", 0, REG_SZ, (const BYTE *)wtext, sizeof wtext);
             return status != ERROR_SUCCESS;
         },
         ERROR_NOT_ENOUGH_MEMORY},
        {"win32RegQueryValueExA", AllocFailReport::Status, nullptr,
         [&](long &status) {
             BYTE data[64];
             DWORD type = 0, size = sizeof data;
             // Reads the value that the win32RegSetValueExW row stores, so that row has to stay
             // ahead of this one. Without the value the call would fail for a reason other than
             // memory, and the status would not match.
             status = win32RegQueryValueExA(key, "Wide\xc3\xa4", nullptr, &type, data, &size);
             return status != ERROR_SUCCESS;
         },
         ERROR_NOT_ENOUGH_MEMORY},
        {"qmo_wgetenv", AllocFailReport::Errno, nullptr,
         [&](long &) { return qmo_wgetenv(u"VYR_BARRIER_VALUE") == nullptr; }},
        {"qmo_wputenv", AllocFailReport::Errno, nullptr,
         [&](long &) { return qmo_wputenv(u"VYR_BARRIER_PUT=\u00e4") != 0; }},
        {"qmo_wstat", AllocFailReport::Errno, nullptr,
         [&](long &) {
             qmo_stat64i32_t st;
             return qmo_wstat(wsrc.c_str(), &st) != 0;
         }},
        {"qmo_wopen", AllocFailReport::Errno, nullptr,
         [&](long &) {
             int fd = qmo_wopen(wsrc.c_str(), O_RDONLY);
             if (fd < 0)
                 return true;
             close(fd);
             return false;
         }},
        {"qmo_findfirst", AllocFailReport::Errno, nullptr,
         [&](long &) {
             qmo_finddata64i32_t data;
             intptr_t h = qmo_findfirst(pattern.c_str(), &data);
             if (h == -1)
                 return true;
             qmo_findclose(h);
             return false;
         }},
        {"qmo_wfindfirst64", AllocFailReport::Errno, nullptr,
         [&](long &) {
             qmo_wfinddata64_t data;
             intptr_t h = qmo_wfindfirst64(wpattern.c_str(), &data);
             if (h == -1)
                 return true;
             qmo_findclose(h);
             return false;
         }},
        {"qmo_fullpath", AllocFailReport::Errno, nullptr,
         [&](long &) {
             // A null buffer makes the function allocate the result, which the caller releases
             // with free. On failure the pointer is null and free does nothing.
             char *full = qmo_fullpath(nullptr, "b\xc3\xa4r/../x", 0);
             free(full);
             return full == nullptr;
         }},
        {"qmo_searchenv", AllocFailReport::Errno, nullptr,
         [&](long &) {
             // The function returns nothing, so an emptied buffer is the only sign of failure
             // apart from errno. It starts as "x" to prove that the call emptied it.
             char out[260] = "x";
             qmo_searchenv("quelle-\xc3\xa4.txt", "VYR_BARRIER_PATH", out);
             return out[0] == '\0';
         }},
        {"qmo_wgetcwd", AllocFailReport::Errno, nullptr,
         [&](long &) {
             char16_t *cwd = qmo_wgetcwd(nullptr, 0);
             free(cwd);
             return cwd == nullptr;
         }},
        {"qmo_wfopen", AllocFailReport::Errno, removeDst,
         [&](long &) {
             // Opening for writing creates dst, which is why this row needs removeDst as the copy
             // rows do.
             FILE *f = qmo_wfopen(wdst.c_str(), u"wt");
             if (!f)
                 return true;
             qmo_fclose(f);
             return false;
         }},
        {"qmo_spawnv", AllocFailReport::Errno, nullptr,
         [&](long &) {
             const char *const argv[] = {"true", nullptr};
             intptr_t pid = qmo_spawnv(PLAT_P_NOWAIT, "/bin/true", argv);
             if (pid == -1)
                 return true;
             // Collects the child, which would otherwise remain as a zombie after every attempt
             // that succeeds.
             waitpid((pid_t)pid, nullptr, 0);
             return false;
         }},
        {"qmoStrNewDup", AllocFailReport::None, nullptr,
         [&](long &) {
             char *copy = qmoStrNewDup(text);
             // This copy comes from new[], unlike the results of the runtime rows above, so it
             // must go back through delete[] and not free.
             delete[] copy;
             return copy == nullptr;
         }},
        {"qmoWcsNewMbs", AllocFailReport::None, nullptr,
         [&](long &) {
             char *copy = qmoWcsNewMbs(wtext);
             delete[] copy;
             return copy == nullptr;
         }},
        {"qmoWcsParseInt", AllocFailReport::None, nullptr,
         [&](long &) {
             int v = 0;
             // Leading zeros make the text long while the value stays 123. A wrong number counts
             // as a failure too, so a parse that lost digits cannot pass as a success.
             return !qmoWcsParseInt(u"0000000000000000123", &v) || v != 123;
         }},
    };
    for (const AllocFailRow &row : rows)
        allocFailEach(row);
    // Closed only after the last row, since the registry rows use the key.
    EXPECT_EQ(win32RegCloseKey(key), ERROR_SUCCESS);
    unsetenv("VYR_BARRIER_VALUE");
    unsetenv("VYR_BARRIER_PATH");
    // This one was set by the qmo_wputenv row. All three are removed because the environment is
    // shared with later tests in the process.
    unsetenv("VYR_BARRIER_PUT");
}

/* ---- A slot throws ----------------------------------------------------- */

/* Swaps a slot for one that throws what the row asks, for one call. */
template <class Fn> struct SlotSwap {
    // A reference into the dispatch table itself, so the assignment below changes what the wrapper
    // calls.
    Fn &slot;
    Fn saved;
    // Both parameters deduce Fn and must agree on one function pointer type. The callers therefore
    // put a unary plus before their lambda, which turns it into a plain pointer; the bare lambda
    // would not match.
    SlotSwap(Fn &s, Fn thrower) : slot(s), saved(s) { slot = thrower; }
    // Runs on every way out of the scope, also when an exception passes through, so a throwing
    // slot is not left in the table for the next row.
    ~SlotSwap() { slot = saved; }
};

// Global because the throwing lambdas become plain function pointers and so cannot capture the
// choice.
bool throwNoMemory; /* else a logic error */

// Marked as not returning, so that lambdas declared to return a value can consist of this call
// alone.
[[noreturn]] void throwForRow()
{
    if (throwNoMemory)
        throw std::bad_alloc();
    throw std::logic_error("slot");
}

struct ThrowRow {
    const char *name;
    AllocFailReport report;
    // The code expected after std::bad_alloc, then the one expected after any other exception.
    long noMemory, general; /* the report's codes */
    bool (*call)();         /* through the wrapper; whether it gave its failure value */
};

// Each row replaces one slot, calls the wrapper of that slot and compares the result with the
// failure value of its kind: -1, null, (size_t)-1, 0, FALSE or one of the invalid constants. All
// rows run twice, first with std::bad_alloc and then with std::logic_error.
TEST_F(CBarrier, ThrowingSlotGivesTheConventionOfItsExportedName)
{
    char out[64];
    int len = 0;
    // An ordinary call has to work before slots are replaced, so that the failures below come from
    // the throwing slots.
    ASSERT_EQ(qmoStrWideToMultibyte(out, sizeof out, &len, u"x", 1), E_OK);
    const ThrowRow rows[] = {
        {"qmo_wstat (runtime)", AllocFailReport::Errno, ENOMEM, EIO,
         [] {
             SlotSwap s(
                 qmoDispatch.qmo_wstat, +[](const char16_t *, qmo_stat64i32_t *) -> int { throwForRow(); });
             qmo_stat64i32_t st;
             return qmo_wstat(u"x", &st) == -1;
         }},
        {"qmo_fopen (runtime, null)", AllocFailReport::Errno, ENOMEM, EIO,
         [] {
             // The slot replaced and the function called must be the same one, here the _nsb form.
             // With another slot swapped the call would reach the real function.
             SlotSwap s(
                 qmoDispatch.qmo_fopen_nsb, +[](const char *, const char *) -> FILE * { throwForRow(); });
             return qmo_fopen_nsb("x", "r") == nullptr;
         }},
        {"qmo_mbstowcs (runtime, (size_t)-1)", AllocFailReport::Errno, ENOMEM, EIO,
         [] {
             SlotSwap s(
                 qmoDispatch.qmo_mbstowcs, +[](char16_t *, const char *, size_t) -> size_t { throwForRow(); });
             return qmo_mbstowcs(nullptr, "x", 0) == (size_t)-1;
         }},
        {"qmo_strftime (runtime, 0)", AllocFailReport::Errno, ENOMEM, EIO,
         [] {
             SlotSwap s(
                 qmoDispatch.qmo_strftime,
                 +[](char *, size_t, const char *, const struct tm *) -> size_t { throwForRow(); });
             char buf[8];
             struct tm t = {};
             // 0 is also what strftime gives when the buffer is too short. That cannot be the
             // cause here: a zeroed tm has the year 1900, which needs 4 characters and a
             // terminator, and buf holds 8.
             return qmo_strftime(buf, sizeof buf, "%Y", &t) == 0;
         }},
        {"win32CopyFileA (FALSE)", AllocFailReport::LastError, ERROR_NOT_ENOUGH_MEMORY, ERROR_FUNCTION_FAILED,
         [] {
             SlotSwap s(
                 qmoDispatch.win32CopyFileA, +[](LPCSTR, LPCSTR, BOOL) -> BOOL { throwForRow(); });
             return win32CopyFileA("a", "b", FALSE) == FALSE;
         }},
        {"win32CreateFileA (INVALID_HANDLE_VALUE)", AllocFailReport::LastError, ERROR_NOT_ENOUGH_MEMORY,
         ERROR_FUNCTION_FAILED,
         [] {
             SlotSwap s(
                 qmoDispatch.win32CreateFileA,
                 +[](LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) -> HANDLE { throwForRow(); });
             // The failure value is INVALID_HANDLE_VALUE and not null, so a wrapper that returned
             // a zero handle would fail this row.
             return win32CreateFileA("a", 0, 0, nullptr, 0, 0, nullptr) == INVALID_HANDLE_VALUE;
         }},
        {"win32GetFileAttributesA_nsb (INVALID_FILE_ATTRIBUTES)", AllocFailReport::LastError, ERROR_NOT_ENOUGH_MEMORY,
         ERROR_FUNCTION_FAILED,
         [] {
             SlotSwap s(
                 qmoDispatch.win32GetFileAttributesA_nsb, +[](LPCSTR) -> DWORD { throwForRow(); });
             return win32GetFileAttributesA_nsb("a") == INVALID_FILE_ATTRIBUTES;
         }},
        {"win32LoadLibraryA (NULL)", AllocFailReport::LastError, ERROR_NOT_ENOUGH_MEMORY, ERROR_FUNCTION_FAILED,
         [] {
             SlotSwap s(
                 qmoDispatch.win32LoadLibraryA, +[](LPCSTR) -> HMODULE { throwForRow(); });
             return win32LoadLibraryA("a") == nullptr;
         }},
        {"qmo_socket (INVALID_SOCKET)", AllocFailReport::LastError, ERROR_NOT_ENOUGH_MEMORY, ERROR_FUNCTION_FAILED,
         [] {
             SlotSwap s(
                 qmoDispatch.qmo_socket, +[](int, int, int) -> SOCKET { throwForRow(); });
             return qmo_socket(0, 0, 0) == INVALID_SOCKET;
         }},
    };
    for (bool noMemory : {true, false}) {
        throwNoMemory = noMemory;
        for (const ThrowRow &row : rows) {
            // Both channels are cleared before each call, so a code left by the row before cannot
            // satisfy the check.
            errno = 0;
            SetLastError(ERROR_SUCCESS);
            bool failed = false, threw = false;
            // An exception that gets out is turned into a failed check carrying the row's name,
            // and the remaining rows still run.
            try {
                failed = row.call();
            } catch (...) {
                threw = true;
            }
            // Read straight after the call, since the checks below may themselves change errno.
            // For win32CopyFileA this gives ERROR_NOT_ENOUGH_MEMORY in the first pass and
            // ERROR_FUNCTION_FAILED in the second; a runtime row gives ENOMEM and then EIO.
            long got = row.report == AllocFailReport::Errno ? (long)errno : (long)GetLastError();
            EXPECT_FALSE(threw) << row.name;
            EXPECT_TRUE(failed) << row.name;
            EXPECT_EQ(got, noMemory ? row.noMemory : row.general) << row.name << (noMemory ? " bad_alloc" : " other");
        }
    }
}

/* Calls that return their error: the status says it, whatever is thrown. */
TEST_F(CBarrier, ThrowingSlotOfAStatusCallReturnsTheStatus)
{
    char out[64];
    int len = 0;
    ASSERT_EQ(qmoStrWideToMultibyte(out, sizeof out, &len, u"x", 1), E_OK);
    for (bool noMemory : {true, false}) {
        throwNoMemory = noMemory;
        {
            // Each swap has a block of its own, so the slot is restored before the next one is
            // replaced.
            SlotSwap s(
                qmoDispatch.win32RegSetValueExA,
                +[](HKEY, LPCSTR, DWORD, DWORD, const BYTE *, DWORD) -> LSTATUS { throwForRow(); });
            // Nothing is written to the registry, because the replacement throws without calling
            // the saved function.
            EXPECT_EQ(win32RegSetValueExA(HKEY_CURRENT_USER, "v", 0, REG_SZ, (const BYTE *)"", 1),
                      noMemory ? ERROR_NOT_ENOUGH_MEMORY : ERROR_FUNCTION_FAILED);
        }
        {
            SlotSwap s(
                qmoDispatch.qmoStrWideToMultibyte,
                +[](char *, int, int *, const char16_t *, int) -> QmoErrorT { throwForRow(); });
            // The same call returned E_OK above with its real slot. It reports in the library's
            // own codes, so a failed allocation and any other exception appear as E_NO_MEMORY and
            // E_INTERNAL_ERROR.
            EXPECT_EQ(qmoStrWideToMultibyte(out, sizeof out, &len, u"x", 1), noMemory ? E_NO_MEMORY : E_INTERNAL_ERROR);
        }
        {
            SlotSwap s(
                qmoDispatch.qmo_getaddrinfo,
                +[](const char *, const char *, const struct addrinfo *, struct addrinfo **) -> int { throwForRow(); });
            // Stays null and needs no freeaddrinfo, as the slot throws before it stores a list.
            struct addrinfo *res = nullptr;
            EXPECT_EQ(qmo_getaddrinfo("localhost", nullptr, nullptr, &res),
                      noMemory ? WSA_NOT_ENOUGH_MEMORY : (int)ERROR_FUNCTION_FAILED);
        }
    }
}

} // namespace
