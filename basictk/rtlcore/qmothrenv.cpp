/*
** Per-thread environments and thread contexts. See qmothrenv.h.
**
** Slot arrays (contexts and saved words) grow to (index + 8) rounded down to
** a multiple of 8, new entries zeroed, so an index never reads past them.
*/
#include "basictk/rtlcore/qmothrenv.h"

#include <cstring>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmolibctx.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/qmosysinfo.h"
#include "platform/platerror.h"
#include "platform/platsync.h"

/* ---- qmoThrCtx ---- */

qmoThrCtx::qmoThrCtx(qmoLibCtx *ctx) : libCtx(ctx ? ctx : qmoLibCtx::GetCurrent())
{
    // A constructor cannot report failure, so a null block8 is the sign that Create looks for.
    block8 = (uintptr_t *)qmoSysAlloc(8 * sizeof(uintptr_t));
    if (block8)
        memset(block8, 0, 8 * sizeof(uintptr_t));
}

qmoThrCtx::~qmoThrCtx()
{
    qmoSysFree(block8);
    block8 = nullptr;
}

qmoThrCtx *qmoThrCtx::Create(qmoLibCtx *ctx)
{
    qmoThrCtx *c = new qmoThrCtx(ctx);
    // The class's operator new is noexcept, so running out of memory gives null here rather than
    // an exception.
    if (c && !c->block8) {
        delete c;
        return nullptr;
    }
    return c;
}

bool qmoThrCtx::Recycle(bool)
{
    // The callback stack is unwound while the context is still whole. The false result tells the
    // environment that the object is gone and its slot must be cleared.
    cbStack.Unwind();
    delete this;
    return false;
}

qmoThrCtx *qmoThrCtx::GetCurrent()
{
    qmoThrEnv *env = qmoThrEnv::GetEnv();
    return env ? env->GetContext(true) : nullptr;
}

void *qmoThrCtx::operator new(size_t size) noexcept { return qmoSysAlloc(size); }

void *qmoThrCtx::operator new[](size_t size) noexcept { return qmoSysAlloc(size); }

void qmoThrCtx::operator delete(void *p) { qmoSysFree(p); }

void qmoThrCtx::operator delete[](void *p) { qmoSysFree(p); }

/* ---- qmoThrEnv ---- */

qmoThrEnv::qmoThrEnv(qmoThrInfo *info, qmoLibCtx *ctx)
    : self(this), libCtx(ctx ? ctx : qmoLibCtx::GetCurrent()), thrInfo(info)
{
}

qmoThrEnv::~qmoThrEnv()
{
    qmoThrEnv::Recycle(false);
    qmoSysFree(buffer);
    buffer = nullptr;
    bufferSize = 0;
}

void qmoThrEnv::Recycle(bool keep)
{
    for (int i = 0; i < ctxCount; i++) {
        // Puts the thread's own context back first, so that a substitute, which the environment
        // does not own, is not recycled in its place.
        RestoreContext(i);
        if (ctxSlots[i] && !ctxSlots[i]->Recycle(keep))
            ctxSlots[i] = nullptr;
    }
    if (!keep) {
        qmoSysFree(ctxSlots);
        ctxSlots = nullptr;
        ctxCount = 0;
        qmoSysFree(saved);
        saved = nullptr;
        savedCount = 0;
    }
}

void qmoThrEnv::Free() { delete this; }

// Releases what the destructor does but leaves the object usable: the counts are back at 0, so the
// next GetContext grows new arrays.
void qmoThrEnv::Cleanup()
{
    Recycle(false);
    qmoSysFree(buffer);
    buffer = nullptr;
    bufferSize = 0;
}

qmoThrEnv *qmoThrEnv::GetEnvAt(DWORD tlsIndex)
{
    if (tlsIndex == TLS_OUT_OF_INDEXES)
        return nullptr;
    DWORD err = GetLastError(); /* a plain read must not disturb the caller's error */
    qmoThrEnv *env = (qmoThrEnv *)TlsGetValue(tlsIndex);
    SetLastError(err);
    return env;
}

qmoThrEnv *qmoThrEnv::GetEnv()
{
    qmoLibCtx *ctx = qmoLibCtx::GetCurrent();
    return ctx ? GetEnvAt(ctx->tlsIndex) : nullptr;
}

qmoThrEnv *qmoThrEnv::CreateNewIn(qmoLibCtx *ctx, qmoThrInfo *info)
{
    if (!ctx || ctx->tlsIndex == TLS_OUT_OF_INDEXES)
        return nullptr;
    // A failed allocation gives null, which is then stored in the slot and returned.
    qmoThrEnv *env = new qmoThrEnv(info, ctx);
    if (!TlsSetValue(ctx->tlsIndex, env)) {
        delete env;
        return nullptr;
    }
    return env;
}

qmoThrEnv *qmoThrEnv::CreateNew(qmoThrInfo *info) { return CreateNewIn(qmoLibCtx::GetCurrent(), info); }

/* -1 stands for this copy's library index; -1 again when there is none. */
static int resolveIndex(int libIndex)
{
    // Other negative values pass through unchanged, so callers test the result for being below 0.
    if (libIndex != -1)
        return libIndex;
    qmoLibCtx *ctx = qmoLibCtx::GetCurrent();
    return ctx ? ctx->libIndex : -1;
}

static bool grow(int32_t *count, void **array, size_t elemSize, int index)
{
    if (index < *count)
        return true;
    // Index 7 gives 15 & ~7 = 8 entries, and index 8 gives 16.
    int grown = (index + 8) & ~7;
    char *a = (char *)qmoSysReAlloc(*array, (size_t)grown * elemSize);
    // Array and count are still the old ones here, so a failed growth loses nothing.
    if (!a)
        return false;
    // Zero is the empty state of both arrays: no context in a slot, no substitution in a saved
    // word.
    memset(a + (size_t)*count * elemSize, 0, (size_t)(grown - *count) * elemSize);
    *array = a;
    *count = grown;
    return true;
}

// With current true the caller gets whatever the slot holds, a substitute included; with false,
// the thread's own context even while a substitute covers it. Either is created on first need.
qmoThrCtx *qmoThrEnv::GetContext(bool current)
{
    int i = resolveIndex(-1);
    if (i < 0)
        return nullptr;
    if (!current && i < savedCount && saved[i] != 0) {
        // The mark -1 means the slot was empty when the substitute came. The context made now is
        // stored in its place, so RestoreContext will later install it.
        if (saved[i] == -1) {
            qmoThrCtx *own = qmoThrCtx::Create();
            if (!own)
                return nullptr;
            saved[i] = (intptr_t)own;
        }
        return (qmoThrCtx *)saved[i];
    }
    if (!grow(&ctxCount, (void **)&ctxSlots, sizeof(qmoThrCtx *), i))
        return nullptr;
    if (!ctxSlots[i])
        ctxSlots[i] = qmoThrCtx::Create();
    return ctxSlots[i];
}

// From slot A, substituting B saves A and returns B; substituting C then returns B, with A still
// saved; RestoreContext returns C and puts A back. Passing the context already in the slot changes
// nothing and returns it.
qmoThrCtx *qmoThrEnv::SubstContext(qmoThrCtx *ctx, int libIndex)
{
    int i = resolveIndex(libIndex);
    if (!ctx || i < 0)
        return nullptr;
    if (!grow(&ctxCount, (void **)&ctxSlots, sizeof(qmoThrCtx *), i))
        return nullptr;
    if (ctxSlots[i] == ctx)
        return ctx;
    // Both arrays are grown before either slot changes, so running out of memory leaves the
    // contexts as they were.
    if (!grow(&savedCount, (void **)&saved, sizeof(intptr_t), i))
        return nullptr;
    qmoThrCtx *was = ctxSlots[i];
    if (was && saved[i] != 0) {
        ctxSlots[i] = ctx;
        return was;
    }
    // An empty slot is saved as -1, since 0 already means that no substitution is in force.
    saved[i] = was ? (intptr_t)was : -1;
    ctxSlots[i] = ctx;
    return ctx;
}

qmoThrCtx *qmoThrEnv::RestoreContext(int libIndex)
{
    int i = resolveIndex(libIndex);
    if (i < 0 || i >= ctxCount || !ctxSlots[i] || i >= savedCount || saved[i] == 0)
        return nullptr;
    // The substitute is handed back, not freed; it remains the caller's.
    qmoThrCtx *removed = ctxSlots[i];
    ctxSlots[i] = saved[i] == -1 ? nullptr : (qmoThrCtx *)saved[i];
    saved[i] = 0;
    return removed;
}

void qmoThrEnv::FreeContext(int libIndex)
{
    int i = resolveIndex(libIndex);
    // Uncovers the thread's own context, so that is the one freed below; a substitute is only
    // taken out of the slot.
    RestoreContext(i);
    if (i >= 0 && i < ctxCount && ctxSlots[i]) {
        ctxSlots[i]->Recycle(false);
        ctxSlots[i] = nullptr;
    }
}

void *qmoThrEnv::operator new(size_t size) noexcept { return qmoSysAlloc(size); }

void qmoThrEnv::operator delete(void *p) { qmoSysFree(p); }

/* ---- per-thread cleanup callbacks ---- */

static qmoCbStack *threadStack(int perContext)
{
    qmoThrEnv *env = qmoThrEnv::GetEnv();
    if (!env)
        return nullptr;
    if (!perContext)
        return &env->cbStack;
    // False picks the thread's own context, so callbacks do not land on a temporary substitute.
    qmoThrCtx *ctx = env->GetContext(false);
    return ctx ? &ctx->cbStack : nullptr;
}

QmoErrorT qmoThread_PushCleanupCb(qmoCleanupCbFn callback, void *arg, int perContext)
try {
    qmoCbStack *stack = threadStack(perContext);
    return stack ? stack->PushCb(callback, arg) : E_NOT_INITIALIZED;
}
QMO_C_CATCH(qmoStatusConv)

qmoCleanupCbFn qmoThread_PopCleanupCb(void **arg, int perContext)
try {
    qmoCbStack *stack = threadStack(perContext);
    return stack ? stack->PopCb(arg) : nullptr;
}
QMO_C_CATCH(qmoCrtConv)

int qmoThread_RmCleanupCb(qmoCleanupCbFn callback, void **arg, int perContext)
try {
    qmoCbStack *stack = threadStack(perContext);
    return stack && stack->RemoveCb(callback, arg) ? 1 : 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

/* ---- threads ---- */

int qmoThrIsInMainThread(void)
try {
    qmoLibCtx *ctx = qmoLibCtx::GetCurrent();
    // Also 0 when there is no current library context.
    return ctx && ctx->root->mainThreadId == GetCurrentThreadId() ? 1 : 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

QmoErrorT qmoThrBindCurThreadToProcessor(unsigned processor)
try {
    if (processor >= (unsigned)qmoGetTotalNumOfProcessors())
        return E_INVALID_ARG;
    // Shifting by the full width of the type would be undefined; with a 64-bit mask, 63 is the
    // last processor that can be named.
    if (processor >= sizeof(DWORD_PTR) * 8) /* beyond what one affinity mask can name */
        return E_NOT_ALLOWED;
    // Processor 3 gives the mask 8. The call returns the previous mask, or 0 on failure, so any
    // nonzero result is success.
    return SetThreadAffinityMask(GetCurrentThread(), (DWORD_PTR)1 << processor) ? E_OK : E_NOT_ALLOWED;
}
QMO_C_CATCH(qmoStatusConv)
