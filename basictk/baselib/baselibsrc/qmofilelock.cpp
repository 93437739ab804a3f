/*
** File locks. See qmofilelock.h.
**
** Opening is retried, once a second and a few times only, for the errors
** that pass by themselves (another handle's share mode, the process out of
** descriptors); any other failure, a missing folder among them, answers its
** status at once instead of waiting for a file that cannot appear.
*/
#include "basictk/baselib/baselibsrc/qmofilelock.h"

#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmowin32.h"
#include "basictk/sandbox/qmosandbox.h"
#include "platform/platerror.h"
#include "platform/platfile.h"
#include "platform/platlock.h"
#include "platform/platsync.h"
#include "platform/platwin32x.h"

namespace {

const int kOpenTries = 5;
const char kContent[] = "lock";
const char kSandboxRegion[] = "lock_FileLock";

bool passes(DWORD error) { return error == ERROR_SHARING_VIOLATION || error == ERROR_TOO_MANY_OPEN_FILES; }

} // namespace

qmoFileLock::~qmoFileLock() = default;

qmoFileLockImpl::qmoFileLockImpl(const char *path) : m_path(path), m_handle(INVALID_HANDLE_VALUE) {}

qmoFileLockImpl::~qmoFileLockImpl()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        CloseHandle(m_handle);
}

/* An open handle is kept: opening again would leak it, and with it any
** lock it holds. */
int qmoFileLockImpl::Open()
{
    if (m_handle != INVALID_HANDLE_VALUE)
        return 1;
    if (m_path.IsNull()) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return qmoStatusFromLastError();
    }
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int tries = 1;; tries++) {
        h = qmoWin32CreateFile(m_path.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            break;
        if (!passes(GetLastError()) || tries == kOpenTries)
            return qmoStatusFromLastError();
        Sleep(1000);
    }
    LARGE_INTEGER size;
    if (!GetFileSizeEx(h, &size)) {
        int status = qmoStatusFromLastError();
        CloseHandle(h);
        return status;
    }
    if (size.QuadPart == 0) {
        DWORD written = 0;
        /* Writes go straight to the descriptor: nothing is left to flush. */
        if (!WriteFile(h, kContent, sizeof kContent - 1, &written, nullptr) || !GetFileSizeEx(h, &size)) {
            int status = qmoStatusFromLastError();
            CloseHandle(h);
            return status;
        }
        lseek(platFileDescriptor(h), 0, SEEK_SET);
    }
    m_size = (uint32_t)size.QuadPart;
    m_handle = h;
    return 1;
}

/* The length is given as two halves: the low and the high 16 bits of the
** recorded size. Every user of a lock file computes it alike, so any two
** ranges start at 0 and overlap. */
int qmoFileLockImpl::LockRange(bool wait)
{
    int status = Open();
    if (status != 1)
        return status;
    DWORD low = m_size & 0xFFFFu, high = m_size >> 16;
    qmoSbLock(kSandboxRegion);
    BOOL ok;
    if (wait) {
        OVERLAPPED at = {};
        ok = LockFileEx(m_handle, LOCKFILE_EXCLUSIVE_LOCK, 0, low, high, &at);
    } else {
        ok = LockFile(m_handle, 0, 0, low, high);
    }
    qmoSbUnlock();
    return ok ? 1 : qmoStatusFromLastError();
}

int qmoFileLockImpl::Lock() { return LockRange(true); }

int qmoFileLockImpl::TryLock() { return LockRange(false); }

int qmoFileLockImpl::Unlock()
{
    if (m_handle == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_NOT_LOCKED);
        return qmoStatusFromLastError();
    }
    OVERLAPPED at = {};
    qmoSbLock(kSandboxRegion);
    BOOL ok = UnlockFileEx(m_handle, 0, m_size & 0xFFFFu, m_size >> 16, &at);
    qmoSbUnlock();
    if (!ok)
        return qmoStatusFromLastError();
    CloseHandle(m_handle);
    m_handle = INVALID_HANDLE_VALUE;
    return 1;
}

qmoFileLockHelper::qmoFileLockHelper(const char *path) : m_lock(new qmoFileLockImpl(path)) { m_lock->Lock(); }

qmoFileLockHelper::~qmoFileLockHelper()
{
    m_lock->Unlock();
    delete m_lock;
}
