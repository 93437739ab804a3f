/*
** File locks: mutual exclusion between processes (and threads) through an
** exclusive byte-range lock on a lock file the caller names.
**
** A lock file is any file; one that is empty when opened receives the four
** bytes "lock", so the locked range is never empty. The range runs from
** offset 0 over the size recorded at the open. The file is never deleted.
** A lock belongs to its object's open handle: threads exclude each other
** only with an object each, and one object is never shared between them.
**
** States: closed (no handle) -> open (Lock or TryLock) -> locked ->
** closed again by Unlock. A failed lock leaves the file open for the next
** try.
*/
#pragma once

#include <cstdint>

#include "basictk/baselib/baselibsrc/qmostatus.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

class VYR_EXPORT qmoFileLock {
public:
    /* Each answers 1 on success, else a qmoStatus of the failing call. */
    virtual int Lock() = 0; /* waits until locked */
    virtual int Unlock() = 0;
    virtual int TryLock() = 0; /* fails at once when another holder has it */
    virtual ~qmoFileLock();
};

class VYR_EXPORT qmoFileLockImpl : public qmoFileLock {
public:
    explicit qmoFileLockImpl(const char *path);
    ~qmoFileLockImpl() override;
    int Lock() override;
    int Unlock() override;
    int TryLock() override;

private:
    int Open();
    int LockRange(bool wait);

    qmoString m_path;
    uint32_t m_size = 0;
    HANDLE m_handle;

    qmoFileLockImpl(const qmoFileLockImpl &) = delete;
    qmoFileLockImpl &operator=(const qmoFileLockImpl &) = delete;
};

/* Holds the lock of path from construction to destruction. */
class VYR_EXPORT qmoFileLockHelper {
public:
    explicit qmoFileLockHelper(const char *path);
    ~qmoFileLockHelper();

private:
    qmoFileLockImpl *m_lock;

    qmoFileLockHelper(const qmoFileLockHelper &) = delete;
    qmoFileLockHelper &operator=(const qmoFileLockHelper &) = delete;
};
