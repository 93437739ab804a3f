/*
** Run-time core set-up and teardown. See qmortlcore.h.
**
** The count and the status change atomically; the set-up runs once, on the
** call that takes the count from 0 to 1, and the teardown on the call that
** takes it back to 0. A clean-up without a set-up leaves the count at 0.
**
** A copy that finds no root context ("LIBCTX") becomes the root: it creates
** the TLS index and the two library critical sections, wrapped by objects
** that do not own them, since the root outlives its copy when others still
** use it. The last copy to leave takes ownership and so deletes them.
*/
#include "basictk/rtlcore/qmortlcore.h"

#include <cstdlib>

#include "basictk/rtlcore/qmoatomic.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmolibctx.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/qmonotify.h"
#include "basictk/rtlcore/qmosysinfo.h"
#include "basictk/rtlcore/qmothrenv.h"
#include "basictk/rtlcore/qmothrmutex.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "platform/platerror.h"
#include "platform/platsys.h"

static volatile unsigned char unicodeDisabled = 1;

bool qmoRtlCoreUnicodeDisabled() { return unicodeDisabled != 0; }

void qmoRtlCoreSetUnicodeDisabled(bool disabled) { unicodeDisabled = disabled ? 1 : 0; }

static bool envExists(const char *name) { return GetEnvironmentVariableA(name, nullptr, 0) != 0; }

/* Creates (no root) or joins (root) the process-wide objects; on failure
** releases what it made and returns false. */
static bool makeLocks(qmoRtlCopy *copy, qmoLibCtx *root)
{
    qmoTlsKey *key;
    qmoThrMutex *m2, *m;
    if (root) {
        key = new qmoTlsKey(root->tlsIndex, false);
        m2 = new qmoThrMutex(root->libSection2, false, nullptr, nullptr);
        m = new qmoThrMutex(root->libSection, false, nullptr, nullptr);
    } else {
        key = new qmoTlsKey(false);
        m2 = new qmoThrMutex(false, nullptr);
        m = new qmoThrMutex(false, nullptr);
    }
    if (key && !!*key && m2 && !!*m2 && m && !!*m) { /* operator! tells a missing index or section */
        copy->tlsKey = key;
        copy->libMutex2 = m2;
        copy->libMutex = m;
        return true;
    }
    if (!root) { /* ours: let the objects delete them */
        if (key)
            key->GrantKeyOwnership(true);
        if (m2)
            m2->GrantHandleOwnership(true);
        if (m)
            m->GrantHandleOwnership(true);
    }
    delete m;
    delete m2;
    delete key;
    return false;
}

static QmoErrorT runSetup(qmoRtlCopy *copy)
{
    if (copy->primary) {
        qmoInstallCrtConverters();
        qmoDispatchFill();
        qmoSysInfoRecord();
    }
    qmoLibCtx *root = (qmoLibCtx *)baseGetSharedPointer("LIBCTX");
    if (!baseGetSharedPointer("PVTHEAP")) {
        if (HANDLE heap = qmoPvtHeap())
            baseSharePointer("PVTHEAP", heap);
    }
    qmoLibCtx *ctx = new qmoLibCtx(root);
    if (!ctx)
        return E_NO_MEMORY;
    if (!makeLocks(copy, root)) {
        delete ctx;
        return E_INIT_FAILED;
    }
    if (!root)
        baseSharePointer("LIBCTX", ctx);
    else if (root->version >= 1)
        qmoAoInc32(&root->userCount);
    ctx->flags |= QMO_LIBCTX_SETUP;
    if (copy->primary) {
        *qmoStdMemAPI() = {malloc, realloc, free};
        unicodeDisabled = envExists("QMO_UNICODE_DISABLED") ? 1 : 0;
    }
    ctx->tlsIndex = *copy->tlsKey;
    ctx->libSection2 = *copy->libMutex2;
    ctx->libSection = *copy->libMutex;
    ctx->sandboxSection = *copy->libMutex;
    copy->ctx = ctx;
    if (!qmoThrEnv::GetEnvAt(ctx->tlsIndex)) {
        if (qmoThrEnv *env = qmoThrEnv::CreateNewIn(ctx, nullptr))
            env->Setup();
    }
    QmoErrorT st = E_OK;
    if (copy->primary && !qmoErrBuildNameIndex())
        st = E_NO_MEMORY;
    QmoErrorT posted = E_OK;
    copy->rtlcoreHandle = qmoDlmNotifyOnSetupIn(copy, "rtlcore", ctx,
                                                const_cast<qmoRtlCoreInfo *>(qmoDispatchCoreInfo()), nullptr, &posted);
    return st != E_OK ? st : posted;
}

static void runTeardown(qmoRtlCopy *copy)
{
    qmoLibCtx *ctx = copy->ctx;
    if (!ctx) /* the set-up failed before it had a context */
        return;
    if (copy->rtlcoreHandle != -1) {
        qmoDlmRevokeNtfIn(copy, copy->rtlcoreHandle);
        copy->rtlcoreHandle = -1;
    }
    qmoLibCtx *root = ctx->root;
    if (root->version < 1)
        return;
    qmoThrEnv *env = qmoThrEnv::GetEnvAt(ctx->tlsIndex);
    CRITICAL_SECTION *borrowed = nullptr, *borrowed2 = nullptr;
    if (qmoAoDec32(&root->userCount) == 0) {
        copy->libMutex->GrantHandleOwnership(true);
        copy->libMutex2->GrantHandleOwnership(true);
        copy->tlsKey->GrantKeyOwnership(true);
        if (ctx != root) { /* the sections came from the root's copy, which has left: free them here */
            borrowed = *copy->libMutex;
            borrowed2 = *copy->libMutex2;
        }
        if (env)
            env->Free();
        if (!TlsSetValue(ctx->tlsIndex, nullptr))
            qmoTlsKey::MapRC(GetLastError());
        baseUnSharePointer("LIBCTX");
        delete root;
    } else if (env) {
        env->FreeContext(ctx->libIndex);
    }
    delete copy->libMutex;
    copy->libMutex = nullptr;
    delete copy->libMutex2;
    copy->libMutex2 = nullptr;
    delete copy->tlsKey;
    copy->tlsKey = nullptr;
    qmoSysFree(borrowed);
    qmoSysFree(borrowed2);
    if (ctx != root)
        delete ctx;
    copy->ctx = nullptr;
}

QmoErrorT qmoRtlCopySetup(qmoRtlCopy *copy)
{
    if (qmoAoInc32(&copy->setupCount) == 1) {
        qmoAoSwap32(&copy->status, E_IN_PROGRESS);
        QmoErrorT st = runSetup(copy);
        qmoAoSwap32(&copy->status, st);
        return st;
    }
    return qmoAoAdd32(&copy->status, 0);
}

int qmoRtlCopyCleanup(qmoRtlCopy *copy)
{
    int32_t left = qmoAoDec32(&copy->setupCount);
    if (left > 0)
        return left;
    if (left < 0) {
        qmoAoInc32(&copy->setupCount);
        return 0;
    }
    runTeardown(copy);
    qmoAoSwap32(&copy->status, E_NOT_INITIALIZED);
    return 0;
}

QmoErrorT qmoRtlCoreSetup(void)
try {
    return qmoRtlCopySetup(qmoRtlThisCopy());
}
QMO_C_CATCH(qmoStatusConv)

int qmoRtlCoreCleanup(void)
try {
    return qmoRtlCopyCleanup(qmoRtlThisCopy());
}
QMO_C_CATCH(qmoCrtConv)

static void cleanupAtExit() { qmoRtlCoreCleanup(); }

QmoErrorT qmoRtlCoreAutoSetup(void)
try {
    QmoErrorT st = qmoRtlCoreSetup();
    atexit(cleanupAtExit);
    return st;
}
QMO_C_CATCH(qmoStatusConv)
