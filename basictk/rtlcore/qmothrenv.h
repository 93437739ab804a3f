/*
** Per-thread environments and thread contexts.
**
** A thread's environment is the value of the TLS index kept in the root
** library context, so every toolkit copy in the process sees the same record
** for a thread. It holds one context per copy, indexed by library index, and
** a thread may run for a while under another context (SubstContext) and go
** back (RestoreContext). The saved word of a library index says what a
** substitution replaced: 0 none, -1 an empty slot, else that context.
**
** An environment belongs to its thread and is used without locks. Contexts
** are owned by the slot that holds them, not by a substitution: a context put
** in with SubstContext belongs to whoever put it there. Both records live on
** the private heap.
*/
#pragma once

#include <cstddef>
#include <cstdint>

#include "basictk/rtlcore/qmocbstack.h"
#include "basictk/rtlcore/qmoerr.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

class qmoLibCtx;
class qmoMemList;  /* a per-thread node cache of the operating-system services */
struct qmoThrInfo; /* the thread library's record of a thread it started */

class VYR_EXPORT qmoThrCtx {
public:
    /* A context of the given library context (this copy's when null). */
    explicit qmoThrCtx(qmoLibCtx *libCtx = nullptr);
    virtual ~qmoThrCtx();

    /* Runs the cleanup stack (last pushed first), then destroys the context;
    ** answers false: a context never stays. */
    virtual bool Recycle(bool keep);

    /* The calling thread's context for this copy, created on demand; null
    ** without a thread environment. */
    static qmoThrCtx *GetCurrent();
    /* A new context, or null when it (or its block) cannot be allocated. */
    static qmoThrCtx *Create(qmoLibCtx *libCtx = nullptr);

    static void *operator new(size_t size) noexcept;
    static void *operator new[](size_t size) noexcept;
    static void operator delete(void *p);
    static void operator delete[](void *p);

    qmoLibCtx *libCtx;
    uint32_t flags = 0; /* bit 0: the sandbox's */
    qmoCbStack cbStack;
    /* Node caches and job-worker state, prepared and torn down by the
    ** operating-system services (qmoThrCtxSetupCaches). */
    intptr_t workerIndex = -1;
    int32_t *victimOrder = nullptr;
    void *jobRecord = nullptr;
    intptr_t cacheCount = 0;
    qmoMemList **caches = nullptr;
    uintptr_t reserved11 = 0;
    void *osFreeLists = nullptr; /* the operating-system layer's per-thread free lists */
    uintptr_t word13 = 4;
    uintptr_t *block8; /* eight zeroed words allocated with the context */
    uintptr_t reserved15[3] = {};
    void *sandboxThread = nullptr; /* the sandbox's per-thread object */

private:
    qmoThrCtx(const qmoThrCtx &) = delete;
    qmoThrCtx &operator=(const qmoThrCtx &) = delete;
};

class VYR_EXPORT qmoThrEnv {
public:
    /* An environment created by the given library context (this copy's when
    ** null), for a thread of the thread library or, with null information,
    ** one the run-time core adopts. */
    explicit qmoThrEnv(qmoThrInfo *info, qmoLibCtx *libCtx = nullptr);
    /* Recycle(false), releases the buffer and drops the cleanup stack's
    ** entries without calling them. */
    virtual ~qmoThrEnv();

    /* Restores every slot, recycles its context (clearing the slot when the
    ** context does not stay); without keep also frees the slot arrays. */
    virtual void Recycle(bool keep);
    /* Destroys and frees the environment. */
    virtual void Free();

    /* The calling thread's environment; null when it has none. */
    static qmoThrEnv *GetEnv();
    /* The same through a given TLS index. */
    static qmoThrEnv *GetEnvAt(DWORD tlsIndex);
    /* Creates an environment and makes it the calling thread's; null (and a
    ** null TLS value) when it cannot be allocated. */
    static qmoThrEnv *CreateNew(qmoThrInfo *info);
    static qmoThrEnv *CreateNewIn(qmoLibCtx *libCtx, qmoThrInfo *info);

    void Setup() {}
    /* This copy's context. Without `current`, while a substitution is active
    ** the thread's own (replaced) context is meant; it is created when the
    ** substitution was over an empty slot. Null when it cannot be had. */
    qmoThrCtx *GetContext(bool current);
    /* libIndex -1 means this copy's. See the file comment for the rules. */
    qmoThrCtx *SubstContext(qmoThrCtx *ctx, int libIndex);
    qmoThrCtx *RestoreContext(int libIndex);
    void FreeContext(int libIndex);
    /* Recycle(false), then release the buffer. */
    void Cleanup();

    static void *operator new(size_t size) noexcept;
    static void operator delete(void *p);

    uintptr_t reserved4 = 0;
    qmoThrEnv *self;
    qmoLibCtx *libCtx;
    uintptr_t reserved16[3] = {};
    qmoThrInfo *thrInfo;
    qmoCbStack cbStack;
    int32_t ctxCount = 0;
    qmoThrCtx **ctxSlots = nullptr;
    int32_t savedCount = 0;
    intptr_t *saved = nullptr;
    size_t bufferSize = 0;
    void *buffer = nullptr; /* released with qmoSysFree */
    volatile int32_t sandboxBypass = 0;
    void *sandboxList = nullptr;
    const char *path1 = nullptr; /* set by the thread library, read by the sandbox */
    const char *path2 = nullptr;
    const char *threadName = "0";
    HANDLE hiddenWindow = nullptr;

private:
    qmoThrEnv(const qmoThrEnv &) = delete;
    qmoThrEnv &operator=(const qmoThrEnv &) = delete;
};

VYR_BEGIN_C

/* On the calling thread's environment stack, or with perContext on its
** context for this copy. E_NOT_INITIALIZED when the thread has no
** environment (or the context cannot be had); else the push's result. */
VYR_EXPORT QmoErrorT qmoThread_PushCleanupCb(qmoCleanupCbFn callback, void *arg, int perContext);
/* The top entry's callback, removed (null when empty or without an
** environment); its argument goes to *arg when arg is not null. */
VYR_EXPORT qmoCleanupCbFn qmoThread_PopCleanupCb(void **arg, int perContext);
/* 1 when the topmost entry with that callback was removed, else 0. */
VYR_EXPORT int qmoThread_RmCleanupCb(qmoCleanupCbFn callback, void **arg, int perContext);

/* 1 on the thread that created the root library context, else 0. */
VYR_EXPORT int qmoThrIsInMainThread(void);
/* Binds the calling thread to one processor: E_INVALID_ARG unless the number
** is below the processor count, E_NOT_ALLOWED when the system refuses. */
VYR_EXPORT QmoErrorT qmoThrBindCurThreadToProcessor(unsigned processor);

VYR_END_C
