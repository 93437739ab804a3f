/*
** Change notifications: refused arguments, which changes each filter
** answers to, re-arming with a change kept across it, handles sharing a
** kernel watch, a removed directory, the descriptor's flags, waits from
** other threads.
*/
#include "platform/platnotify.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/platerror.h"
#include "platform/platkobj.h"
#include "tests/support/vyrtestdir.h"
#include "tests/support/vyrtestwatches.h"

namespace {

// Widens byte by byte, which gives correct UTF-16 only for ASCII paths.
std::u16string wide(const std::string &s) { return std::u16string(s.begin(), s.end()); }

// Returns INVALID_HANDLE_VALUE on refusal, with the reason in GetLastError. A valid handle is the
// caller's to close with FindCloseChangeNotification.
HANDLE watch(const std::string &dir, DWORD filter, BOOL subtree = FALSE)
{
    return FindFirstChangeNotificationW(wide(dir).c_str(), subtree, filter);
}

// Counts the watches on the descriptor that all notification handles share, so tests compare it
// with a base taken beforehand instead of expecting absolute numbers.
int kernelWatches() { return testInotifyWatches(platChangeNotifyDescriptor()); }

// Polls without waiting and leaves the handle's state as it is. A failed wait also reads as false,
// so false alone does not show that the handle is valid.
bool signalled(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }

TEST(ChangeNotify, RefusedArguments)
{
    VyrTestDir dir;
    ASSERT_TRUE(VyrTestDir::write(dir / "file", ""));
    const struct {
        const char *what;
        std::string path;
        DWORD filter;
        BOOL subtree;
        DWORD error;
    } cases[] = {
        {"empty filter", dir.path(), 0, FALSE, ERROR_INVALID_PARAMETER},
        {"unknown filter bit", dir.path(), FILE_NOTIFY_CHANGE_FILE_NAME | 0x80, FALSE, ERROR_INVALID_PARAMETER},
        {"subtree", dir.path(), FILE_NOTIFY_CHANGE_FILE_NAME, TRUE, ERROR_NOT_SUPPORTED},
        {"missing", dir / "missing", FILE_NOTIFY_CHANGE_FILE_NAME, FALSE, ERROR_PATH_NOT_FOUND},
        {"not a directory", dir / "file", FILE_NOTIFY_CHANGE_FILE_NAME, FALSE, ERROR_DIRECTORY},
    };
    for (const auto &c : cases) {
        // Cleared so that the error checked below must come from this call.
        SetLastError(0);
        EXPECT_EQ(watch(c.path, c.filter, c.subtree), INVALID_HANDLE_VALUE) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // Tested outside the table because a std::string cannot hold a null path.
    EXPECT_EQ(FindFirstChangeNotificationW(nullptr, FALSE, FILE_NOTIFY_CHANGE_FILE_NAME), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);

    // An event is a real, open handle of the wrong kind. Both notification calls must refuse it,
    // and the CloseHandle at the end shows that the refused close did not release it.
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(FindNextChangeNotification(event));
    EXPECT_FALSE(FindCloseChangeNotification(event)) << "another kind stays open";
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_TRUE(CloseHandle(event));
}

TEST(ChangeNotify, EachFilterAnswersItsChanges)
{
    // Each row pairs one filter with one change and says whether the handle should fire. The rows
    // that must not fire matter as much as the others: a new folder is not a file name change, and
    // a new file inside "deep" is not a change of the watched folder itself.
    const struct {
        const char *what;
        DWORD filter;
        // The lambdas capture nothing, so they convert to this plain function pointer; d is the
        // path of the watched folder.
        void (*change)(const std::string &d);
        bool fires;
    } cases[] = {
        {"file made / file names", FILE_NOTIFY_CHANGE_FILE_NAME,
         [](const std::string &d) { VyrTestDir::write(d + "/new", ""); }, true},
        {"file removed / file names", FILE_NOTIFY_CHANGE_FILE_NAME,
         [](const std::string &d) { unlink((d + "/old").c_str()); }, true},
        {"file renamed / file names", FILE_NOTIFY_CHANGE_FILE_NAME,
         [](const std::string &d) { rename((d + "/old").c_str(), (d + "/other").c_str()); }, true},
        {"folder made / file names", FILE_NOTIFY_CHANGE_FILE_NAME,
         [](const std::string &d) { mkdir((d + "/sub").c_str(), 0755); }, false},
        {"folder made / folder names", FILE_NOTIFY_CHANGE_DIR_NAME,
         [](const std::string &d) { mkdir((d + "/sub").c_str(), 0755); }, true},
        {"file made / folder names", FILE_NOTIFY_CHANGE_DIR_NAME,
         [](const std::string &d) { VyrTestDir::write(d + "/new", ""); }, false},
        {"mode changed / attributes", FILE_NOTIFY_CHANGE_ATTRIBUTES,
         [](const std::string &d) { chmod((d + "/old").c_str(), 0400); }, true},
        {"mode changed / security", FILE_NOTIFY_CHANGE_SECURITY,
         [](const std::string &d) { chmod((d + "/old").c_str(), 0400); }, true},
        {"written / size", FILE_NOTIFY_CHANGE_SIZE, [](const std::string &d) { VyrTestDir::write(d + "/old", "more"); },
         true},
        {"written / last write", FILE_NOTIFY_CHANGE_LAST_WRITE,
         [](const std::string &d) { VyrTestDir::write(d + "/old", "more"); }, true},
        {"written / file names", FILE_NOTIFY_CHANGE_FILE_NAME,
         [](const std::string &d) { VyrTestDir::write(d + "/old", "more"); }, false},
        {"mode changed / file names", FILE_NOTIFY_CHANGE_FILE_NAME,
         [](const std::string &d) { chmod((d + "/old").c_str(), 0400); }, false},
        {"change below a subfolder", FILE_NOTIFY_CHANGE_FILE_NAME,
         [](const std::string &d) { VyrTestDir::write(d + "/deep/new", ""); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        VyrTestDir dir;
        // The file and the subfolder are made before the watch starts, so making them cannot
        // signal the handle. A new folder for each row keeps one change from affecting the next.
        ASSERT_TRUE(VyrTestDir::write(dir / "old", ""));
        ASSERT_EQ(mkdir((dir / "deep").c_str(), 0755), 0);
        HANDLE h = watch(dir.path(), c.filter);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(signalled(h));
        c.change(dir.path());
        // There is no delay after the change, so it must already be visible to a poll with a zero
        // timeout.
        EXPECT_EQ(signalled(h), c.fires);
        EXPECT_TRUE(FindCloseChangeNotification(h));
    }
}

TEST(ChangeNotify, ReArmingKeepsALaterChange)
{
    VyrTestDir dir;
    HANDLE h = watch(dir.path(), FILE_NOTIFY_CHANGE_FILE_NAME);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // Re-arming with no change pending succeeds and leaves the handle unsignalled.
    EXPECT_TRUE(FindNextChangeNotification(h)) << "nothing to consume";
    EXPECT_FALSE(signalled(h));
    ASSERT_TRUE(VyrTestDir::write(dir / "a", ""));
    EXPECT_TRUE(signalled(h));
    EXPECT_TRUE(signalled(h)) << "a wait does not reset it";
    // The wait above has seen the change to "a", so re-arming uses it up.
    EXPECT_TRUE(FindNextChangeNotification(h));
    EXPECT_FALSE(signalled(h));
    /* A change after the wait that saw the handle signalled, before the re-arm. */
    ASSERT_TRUE(VyrTestDir::write(dir / "b", ""));
    EXPECT_TRUE(signalled(h));
    ASSERT_TRUE(VyrTestDir::write(dir / "c", ""));
    // The last wait saw only "b", so this consumes "b" and leaves "c" pending. If it cleared
    // everything, a caller would lose a change that came between its wait and its re-arm.
    EXPECT_TRUE(FindNextChangeNotification(h));
    EXPECT_TRUE(signalled(h)) << "the change after the last wait is kept";
    // By now a wait has seen "c" as well, so this re-arm does clear the handle.
    EXPECT_TRUE(FindNextChangeNotification(h));
    EXPECT_FALSE(signalled(h));
    EXPECT_TRUE(FindCloseChangeNotification(h));
    EXPECT_EQ(WaitForSingleObject(h, 0), WAIT_FAILED);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FindCloseChangeNotification(h));
}

TEST(ChangeNotify, HandlesOnOneFolderShareItsKernelWatch)
{
    VyrTestDir dir, other;
    // Taken before any handle is made, so the counts below measure only what this test adds.
    const int base = kernelWatches();
    HANDLE names = watch(dir.path(), FILE_NOTIFY_CHANGE_FILE_NAME);
    HANDLE attributes = watch(dir.path(), FILE_NOTIFY_CHANGE_ATTRIBUTES);
    HANDLE elsewhere = watch(other.path(), FILE_NOTIFY_CHANGE_FILE_NAME);
    ASSERT_NE(names, INVALID_HANDLE_VALUE);
    ASSERT_NE(attributes, INVALID_HANDLE_VALUE);
    ASSERT_NE(elsewhere, INVALID_HANDLE_VALUE);
    // Three handles on two folders add two kernel watches, not three.
    EXPECT_EQ(kernelWatches(), base + 2);
    ASSERT_TRUE(VyrTestDir::write(dir / "a", ""));
    EXPECT_TRUE(signalled(names));
    EXPECT_FALSE(signalled(attributes)) << "each handle keeps its own filter on the shared watch";
    EXPECT_FALSE(signalled(elsewhere));
    ASSERT_EQ(chmod((dir / "a").c_str(), 0400), 0);
    EXPECT_TRUE(signalled(attributes));
    EXPECT_TRUE(FindCloseChangeNotification(names));
    EXPECT_EQ(kernelWatches(), base + 2) << "the watch stays for the other handle";
    EXPECT_TRUE(FindNextChangeNotification(attributes));
    // The first handle on the folder is closed by now, so this checks that the shared watch still
    // reports attribute changes to the remaining one. The mode goes from 0400 to 0600, a real
    // change.
    ASSERT_EQ(chmod((dir / "a").c_str(), 0600), 0);
    EXPECT_TRUE(signalled(attributes));
    EXPECT_TRUE(FindCloseChangeNotification(attributes));
    // The last handle on the first folder is gone, so its watch ends and only the one on the other
    // folder remains.
    EXPECT_EQ(kernelWatches(), base + 1);
    EXPECT_TRUE(FindCloseChangeNotification(elsewhere));
    EXPECT_EQ(kernelWatches(), base);

    /* A handle made after a change does not see it. */
    ASSERT_TRUE(VyrTestDir::write(dir / "b", ""));
    HANDLE late = watch(dir.path(), FILE_NOTIFY_CHANGE_FILE_NAME);
    EXPECT_FALSE(signalled(late));
    EXPECT_TRUE(FindCloseChangeNotification(late));
}

TEST(ChangeNotify, RemovedFolderStaysSignalled)
{
    VyrTestDir dir;
    // A folder inside the temporary one is watched, so it can be removed while its parent stays.
    const std::string d = dir / "d";
    ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
    const int base = kernelWatches();
    // The filter asks only for attribute changes, yet removing the folder has to signal the handle
    // as well.
    HANDLE h = watch(d, FILE_NOTIFY_CHANGE_ATTRIBUTES);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    ASSERT_EQ(rmdir(d.c_str()), 0);
    EXPECT_TRUE(signalled(h));
    EXPECT_EQ(kernelWatches(), base) << "the kernel ended the watch";
    // Re-arming succeeds but cannot quiet the handle: the folder is gone for good, so a waiter
    // must never block on it.
    EXPECT_TRUE(FindNextChangeNotification(h));
    EXPECT_TRUE(signalled(h));
    EXPECT_TRUE(FindCloseChangeNotification(h));
    // The watch had already ended with the folder, so closing the handle must not lower the count
    // again.
    EXPECT_EQ(kernelWatches(), base);
}

TEST(ChangeNotify, OneQuietDescriptorLeftToExec)
{
    VyrTestDir dir;
    HANDLE h = watch(dir.path(), FILE_NOTIFY_CHANGE_FILE_NAME);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    int fd = platChangeNotifyDescriptor();
    ASSERT_GE(fd, 0);
    // Close-on-exec keeps the descriptor out of programs that this process starts.
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    // Non-blocking, so a read with no events queued returns at once instead of hanging.
    EXPECT_TRUE(fcntl(fd, F_GETFL) & O_NONBLOCK);
    HANDLE second = watch(dir.path(), FILE_NOTIFY_CHANGE_DIR_NAME);
    // Another handle with another filter must reuse the same descriptor.
    EXPECT_EQ(platChangeNotifyDescriptor(), fd);
    EXPECT_TRUE(FindCloseChangeNotification(second));
    EXPECT_TRUE(FindCloseChangeNotification(h));
}

/* Waits from several threads at once, woken by changes from another. */
TEST(ChangeNotify, WaitsOnThreads)
{
    VyrTestDir dir;
    constexpr int kWaiters = 4;
    std::vector<HANDLE> handles;
    for (int i = 0; i < kWaiters; i++) {
        // Each waiter has its own handle on the same folder, so the single file made below has to
        // signal all four.
        handles.push_back(watch(dir.path(), FILE_NOTIFY_CHANGE_FILE_NAME));
        ASSERT_NE(handles.back(), INVALID_HANDLE_VALUE);
    }
    // Never set. It stands first in the pair, so a waiter on both handles must return index 1,
    // which is WAIT_OBJECT_0 + 1.
    HANDLE idle = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<std::thread> waiters;
    // Sized before the threads start, and each thread writes only its own element, so no lock is
    // needed. A slot left unwritten would still hold WAIT_FAILED and fail the check.
    std::vector<DWORD> results(kWaiters, WAIT_FAILED);
    for (int i = 0; i < kWaiters; i++)
        waiters.emplace_back([&, i] {
            HANDLE both[2] = {idle, handles[(size_t)i]};
            results[(size_t)i] = i % 2 ? WaitForMultipleObjects(2, both, FALSE, INFINITE)
                                       : WaitForSingleObject(handles[(size_t)i], INFINITE);
        });
    // Nothing makes the change wait for the waiters to block. A handle signalled early stays
    // signalled, so the infinite waits return in either order.
    std::thread changer([&] { EXPECT_TRUE(VyrTestDir::write(dir / "a", "")); });
    changer.join();
    for (std::thread &t : waiters)
        t.join();
    for (int i = 0; i < kWaiters; i++) {
        EXPECT_EQ(results[(size_t)i], i % 2 ? WAIT_OBJECT_0 + 1 : WAIT_OBJECT_0) << i;
        EXPECT_TRUE(FindCloseChangeNotification(handles[(size_t)i]));
    }
    CloseHandle(idle);
}

} // namespace
