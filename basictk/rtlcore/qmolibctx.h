/*
** The library context and the state of a toolkit copy.
**
** A library context belongs to one copy of the toolkit. The first copy to set
** up creates the root context, which holds what the whole process shares: the
** library mutexes, the TLS index of the thread environments, the hooks and the
** notification registry. A later copy joins the root: it takes the next
** library index, wraps the root's critical sections and TLS index without
** owning them, and counts itself among the root's users. The root lives until
** its last user leaves, even when the copy that created it left earlier.
**
** The library holds one copy of its own (qmoRtlThisCopy). Copies find the
** root, and share other pointers, through an in-process registry of named
** pointers; nothing is read from the process environment.
*/
#pragma once

#include <cstddef>
#include <cstdint>

#include "basictk/rtlcore/qmocbstack.h"
#include "basictk/rtlcore/qmoerr.h"
#include "platform/platsync.h"
#include "platform/vyrexport.h"

class qmoThrMutex;
class qmoTlsKey;
struct qmoDlmNtfCbPage;
struct qmoDlmNtfPostPage;
struct qmoDlmNtfCmd;

typedef int (*qmoAbortHookFn)(const char *message, const char *sourceFile, int line);
typedef void (*qmoCrashHookFn)(const char *text);
typedef int (*qmoTracebackHookFn)(void);
typedef void (*qmoExitHookFn)(int status);

/* Bits of qmoLibCtx::flags. */
enum : uint32_t {
    QMO_LIBCTX_ROOT = 0x80000000u,
    QMO_LIBCTX_SETUP = 0x40000000u,
    QMO_LIBCTX_DELIVERING = 0x400u, /* root only: notifications are being delivered */
    QMO_LIBCTX_NONINTERACTIVE = 0x1u,
};

class VYR_EXPORT qmoLibCtx {
public:
    /* Null root: this is the root (non-interactive when NOINTERACT exists).
    ** Otherwise joins the root: the next library index, the root's low flag
    ** bits and main thread. */
    explicit qmoLibCtx(qmoLibCtx *root);
    /* The root also releases the notification registry it holds. */
    ~qmoLibCtx();

    /* This copy's context; null before set-up and after the last clean-up. */
    static qmoLibCtx *GetCurrent();

    /* From the private heap; null when it is exhausted. */
    static void *operator new(size_t size) noexcept;
    static void operator delete(void *p);

    int32_t version = 1;
    qmoLibCtx *self;
    qmoLibCtx *root;
    uint32_t flags; /* changed only under the library mutex, or before the context is shared */
    int32_t libIndex = 0;
    CRITICAL_SECTION *libSection = nullptr;
    volatile int32_t indexCounter = 0; /* root: the last library index handed out */
    DWORD tlsIndex = TLS_OUT_OF_INDEXES;
    CRITICAL_SECTION *libSection2 = nullptr;
    DWORD mainThreadId;
    uint32_t unused[2];
    qmoCbStack cbStack;
    qmoCbStack cbStack2;
    /* Notification registry (root only). */
    int32_t ntfCbPageCount = 0;
    qmoDlmNtfCbPage **ntfCbPages = nullptr;
    int32_t ntfPostPageCount = 0;
    qmoDlmNtfPostPage **ntfPostPages = nullptr;
    qmoDlmNtfCmd *cmdFirst = nullptr;
    qmoDlmNtfCmd *cmdLast = nullptr;
    /* Hooks. */
    qmoCrashHookFn crashHook = nullptr;
    qmoTracebackHookFn tracebackHook = nullptr;
    qmoExitHookFn exitHook = nullptr;
    qmoAbortHookFn abortHook = nullptr;
    /* Owned by the OS-call sandbox. */
    CRITICAL_SECTION *sandboxSection = nullptr;
    volatile int32_t sandboxCounter = 0;
    void *sandboxList = nullptr;
    uintptr_t sandboxWords[2] = {0, 0};
    volatile int32_t userCount = 1; /* root: how many copies use it */

private:
    qmoLibCtx(const qmoLibCtx &) = delete;
    qmoLibCtx &operator=(const qmoLibCtx &) = delete;
};

/* The state of one toolkit copy. The library's own copy is the primary one:
** only its set-up fills the dispatch table and records the machine's facts;
** another copy (a test's) only creates or joins a context. */
struct qmoRtlCopy {
    volatile int32_t setupCount = 0;
    volatile int32_t status = E_NOT_INITIALIZED;
    int32_t rtlcoreHandle = -1;
    qmoLibCtx *ctx = nullptr;
    qmoThrMutex *libMutex = nullptr;
    qmoThrMutex *libMutex2 = nullptr;
    qmoTlsKey *tlsKey = nullptr;
    bool primary = false;
};

/* The library's own copy. */
qmoRtlCopy *qmoRtlThisCopy();

/* Named pointers shared by every copy in the process. Publishing a name
** again replaces its pointer; an unknown name reads as null. */
void baseSharePointer(const char *name, const void *pointer);
void *baseGetSharedPointer(const char *name);
void baseUnSharePointer(const char *name);
