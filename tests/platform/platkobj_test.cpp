/*
** Events, mutexes, semaphores, raw threads, waits over several handles,
** handle duplication and process-local names.
*/
#include "platform/platkobj.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "platform/platerror.h"
#include "platform/platsync.h"

TEST(PlatKObj, EventsResetAsAskedAndWakeWaiters)
{
    HANDLE manual = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    // Auto-reset and created signalled: the first wait takes the signal, so the second times out.
    HANDLE automatic = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(manual, nullptr);
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(automatic, 0), WAIT_TIMEOUT);
    // The delay makes it likely that the main thread is already blocked when the event is set. The
    // result is the same in either order, because a manual-reset event stays set.
    std::thread setter([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        SetEvent(manual);
    });
    EXPECT_EQ(WaitForSingleObject(manual, INFINITE), WAIT_OBJECT_0);
    setter.join();
    // Waking a waiter does not clear a manual-reset event; only the ResetEvent below does.
    EXPECT_EQ(WaitForSingleObject(manual, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(ResetEvent(manual));
    EXPECT_EQ(WaitForSingleObject(manual, 10), WAIT_TIMEOUT);
    EXPECT_FALSE(SetEvent(nullptr));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    HANDLE m = CreateMutexA(nullptr, FALSE, nullptr);
    EXPECT_FALSE(SetEvent(m)); /* another kind */
    CloseHandle(m);
    CloseHandle(manual);
    CloseHandle(automatic);
}

TEST(PlatKObj, MutexOwnershipRecursionAndAbandonment)
{
    HANDLE m = CreateMutexA(nullptr, TRUE, nullptr);
    // The creating thread already owns the mutex, so this wait raises its depth to two. Two
    // releases then succeed, and the third fails because nothing is owned any more.
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_OBJECT_0); /* recursive */
    DWORD other = 0;
    BOOL released = TRUE;
    // The join ends the thread before its two results are read, so they need no lock.
    std::thread([&] {
        other = WaitForSingleObject(m, 0);
        released = ReleaseMutex(m);
    }).join();
    EXPECT_EQ(other, WAIT_TIMEOUT);
    EXPECT_FALSE(released);
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_TRUE(ReleaseMutex(m));
    EXPECT_FALSE(ReleaseMutex(m));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_NOT_OWNER);

    // The thread ends while it owns the mutex. The next wait does get ownership but reports the
    // abandonment, and it still has to be paired with a release.
    std::thread([&] { WaitForSingleObject(m, 0); }).join();
    EXPECT_EQ(WaitForSingleObject(m, 0), WAIT_ABANDONED_0);
    EXPECT_TRUE(ReleaseMutex(m));
    CloseHandle(m);
}

TEST(PlatKObj, SemaphoreCountsToItsMaximum)
{
    EXPECT_EQ(CreateSemaphoreA(nullptr, 3, 2, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_PARAMETER);
    HANDLE s = CreateSemaphoreA(nullptr, 1, 2, nullptr);
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(s, 1, &previous));
    EXPECT_EQ(previous, 1);
    // The count is already at its maximum of 2, so a post to 3 is refused as a whole. The waits
    // below find exactly two units left.
    EXPECT_FALSE(ReleaseSemaphore(s, 1, &previous));
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_TOO_MANY_POSTS);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s, 0), WAIT_TIMEOUT);
    CloseHandle(s);
}

TEST(PlatKObj, WaitForMultipleObjectsAnyAndAll)
{
    HANDLE e1 = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE e2 = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    HANDLE s = CreateSemaphoreA(nullptr, 0, 5, nullptr);
    HANDLE set[] = {e1, e2, s};
    // Only e2, at index 1, is signalled, and being auto-reset it is consumed by this wait.
    EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 10), WAIT_TIMEOUT); /* e2 was taken */
    SetEvent(e1);
    SetEvent(e2);
    EXPECT_EQ(WaitForMultipleObjects(3, set, TRUE, 10), WAIT_TIMEOUT); /* s not ready: nothing taken */
    ReleaseSemaphore(s, 1, nullptr);
    // Succeeding at once shows that the timed-out wait above left e1 and e2 signalled. This wait
    // takes all three together, so the next one finds nothing.
    EXPECT_EQ(WaitForMultipleObjects(3, set, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(3, set, FALSE, 0), WAIT_TIMEOUT);
    HANDLE twice[] = {e1, e1};
    // A wait for all refuses a set that names the same object twice, and the next call refuses an
    // empty set.
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(0, set, FALSE, 0), WAIT_FAILED);
    for (HANDLE h : set)
        CloseHandle(h);
}

namespace {

// Blocks until the event passed as its argument is set, which lets the test look at the thread
// while it is certain to be running. The return value becomes the exit code.
DWORD threadMain(LPVOID arg)
{
    HANDLE go = (HANDLE)arg;
    WaitForSingleObject(go, INFINITE);
    return 77;
}

} // namespace

TEST(PlatKObj, RawThreadsDuplicatesAndNames)
{
    HANDLE go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    DWORD tid = 0;
    HANDLE t = CreateThread(nullptr, 0, threadMain, go, 0, &tid);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(tid, 0u);
    EXPECT_NE(tid, GetCurrentThreadId());
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 259u); /* still active */
    HANDLE both[] = {t, go};
    EXPECT_EQ(WaitForMultipleObjects(2, both, FALSE, 0), WAIT_TIMEOUT);
    HANDLE dup = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), go, GetCurrentProcess(), &dup, 0, FALSE, DUPLICATE_SAME_ACCESS));
    EXPECT_NE(dup, go);
    // The source handle and the output variable are the same here: the old duplicate is closed and
    // dup receives its replacement, so one CloseHandle for dup is enough later.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), dup, GetCurrentProcess(), &dup, 0, FALSE,
                                DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE));
    CloseHandle(go); /* the duplicate keeps the event */
    SetEvent(dup);
    EXPECT_EQ(WaitForSingleObject(t, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(t, &code));
    EXPECT_EQ(code, 77u);
    CloseHandle(dup);
    CloseHandle(t);

    HANDLE a = CreateEventA(nullptr, TRUE, FALSE, "vyr-kobj");
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_SUCCESS);
    // The wide name finds the event made under the narrow one. The auto-reset request has no
    // effect, since the event already exists as manual-reset.
    HANDLE b = CreateEventW(nullptr, FALSE, FALSE, u"vyr-kobj");
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_ALREADY_EXISTS);
    // Events and mutexes share one set of names, so a name held by an event cannot be used for a
    // mutex.
    EXPECT_EQ(CreateMutexA(nullptr, FALSE, "vyr-kobj"), nullptr);
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_INVALID_HANDLE);
    HANDLE c = OpenEventA(0, FALSE, "vyr-kobj");
    SetEvent(c);
    EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0); /* one event, manual from its creation */
    EXPECT_EQ(OpenMutexA(0, FALSE, "vyr-kobj"), nullptr);
    // The name lives as long as the object, so all three handles have to be closed before the open
    // below can fail.
    CloseHandle(a);
    CloseHandle(b);
    CloseHandle(c);
    EXPECT_EQ(OpenEventA(0, FALSE, "vyr-kobj"), nullptr); /* gone with its object */
    EXPECT_EQ(GetLastError(), (DWORD)ERROR_FILE_NOT_FOUND);
}
