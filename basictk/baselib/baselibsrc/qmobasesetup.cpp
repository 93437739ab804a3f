/*
** Base set-up and clean-up, set-up reference records. See qmobasesetup.h.
*/
#include "basictk/baselib/baselibsrc/qmobasesetup.h"

#include <cstdlib>

#include "basictk/baselib/baselibsrc/qmolfqueue.h"
#include "basictk/baselib/baselibsrc/qmoosapi.h"
#include "basictk/rtlcore/qmoatomic.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/rtlcore/qmortlcore.h"
#include "basictk/rtlcore/qmosysinfo.h"
#include "basictk/rtlcore/qmothrenv.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/sandbox/qmosandbox.h"
#include "platform/platsock.h"

namespace {

// Brings the toolkit's base up and down and lets modules hold a share in it. Load rows, direct
// callers and set-up references all end in one counted pair, whose first set-up runs baseBody and
// whose last clean-up runs baseCleanupBody in roughly the reverse order. The job worker limit is
// published here too, through an atomic of its own. The socket layer has a separate pair guarded
// by a plain flag instead of a count. Counted set-ups and clean-ups must balance, or the tear-down
// comes too early or not at all.
qmoCountedSetup base = {0, E_NOT_INITIALIZED};
volatile int32_t maxJobConcurrency = 1;

QmoErrorT baseBody()
{
    // Takes a reference on the run-time core; baseCleanupBody gives it back as its last step.
    qmoRtlCoreSetup();
    // The count is clamped before it is stored: 0 or less becomes 1, and more than
    // QMO_MAX_JOB_WORKERS becomes that limit.
    int n = qmoGetTotalNumOfProcessors();
    /* The context table and the worker array hold 64. */
    qmoAoSwap32(&maxJobConcurrency, n < 1 ? 1 : n > QMO_MAX_JOB_WORKERS ? QMO_MAX_JOB_WORKERS : n);
    // Without a current context the pools and caches are skipped. If the caches fail, the context
    // is not entered as worker 0, so the clean-up will not touch them.
    if (qmoThrCtx *ctx = qmoThrCtx::GetCurrent()) {
        qmoNodePoolsBuild();
        if (qmoThrCtxSetupCaches(ctx) == E_OK)
            qmoSetMainWorkerCtx(ctx);
    }
    return qmoSandboxSetup();
}

int baseCleanupBody()
{
    qmoSandboxCleanup();
    /* The main thread's caches go back to the pools before the run-time core
    ** may destroy the context that holds them. */
    if (qmoThrCtx *ctx = qmoGetWorkerCtx(0)) {
        qmoThrCtxCleanupCaches(ctx);
        qmoSetMainWorkerCtx(nullptr);
    }
    return qmoRtlCoreCleanup();
}

void baseCleanupAtExit() { qmoBaseCleanup(); }

/* ---- load rows ---- */

void baseLoad() { qmoBaseSetup(); }

void tracebackLoad()
{
    // Takes a core reference of its own, given back by rtlcoreExit in the same load row, so the
    // hook does not depend on the base count.
    qmoRtlCoreSetup();
    qmoInstallTracebackHook();
}

void rtlcoreExit() { qmoRtlCoreCleanup(); }

} // namespace

/* Started by its load row; the socket layer declares both. */
static bool winsockStarted = false;

VYR_EXPORT void qmoWinSockSetup()
{
    // Repeated calls start the sockets once, and one clean-up undoes them however many calls came
    // before.
    if (winsockStarted)
        return;
    WSADATA data;
    // 0x0202 asks for Winsock 2.2. A failure ends in qmoAbort, with no status for the caller.
    if (WSAStartup(0x0202, &data) != 0)
        qmoAbort("WSAStartup error", "basictk/baselib/srcnet/qmosocket", 758);
    winsockStarted = true;
}

VYR_EXPORT void qmoWinSockCleanup()
{
    if (!winsockStarted)
        return;
    if (WSACleanup() != 0) {
        int err = WSAGetLastError();
        // A socket layer that is already down is no news, so only other errors are printed.
        if (err != WSANOTINITIALISED) {
            const char *text = err == WSAEINPROGRESS ? "Blocking operation is in progress"
                               : err == WSAENETDOWN  ? "Network sybsystem has failed"
                                                     : "UNKNOWN";
            qmo_printf("WinSock error: %s\n", text);
        }
    }
    winsockStarted = false;
}

QMO_LOAD_ROW(qmoLoadRowBase, QMO_LOAD_BASE_SETUP, baseLoad, baseCleanupAtExit);
QMO_LOAD_ROW(qmoLoadRowWinsock, QMO_LOAD_WINSOCK, qmoWinSockSetup, qmoWinSockCleanup);
QMO_LOAD_ROW(qmoLoadRowTraceback, QMO_LOAD_TRACEBACK, tracebackLoad, rtlcoreExit);

QmoErrorT qmoBaseSetup(void)
try {
    return base.Setup(baseBody);
}
QMO_C_CATCH(qmoStatusConv)

int qmoBaseCleanup(void)
try {
    return base.Cleanup(baseCleanupBody);
}
QMO_C_CATCH(qmoCrtConv)

QmoErrorT qmoBaseSetupAtLoad(void)
try {
    // The exit handler is registered even after a failed set-up, because the failed call has
    // raised the count as well.
    QmoErrorT st = qmoBaseSetup();
    atexit(baseCleanupAtExit);
    return st;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoBaseSetupStatus(void)
try {
    return qmoAoAdd32(&base.status, 0);
}
QMO_C_CATCH(qmoStatusConv)

unsigned qmoGetMaxJobConcurrency(void)
try {
    /* Read on every job post: a load, not a locked add of 0. */
    return (unsigned)__atomic_load_n(&maxJobConcurrency, __ATOMIC_SEQ_CST);
}
QMO_C_CATCH(qmoCrtConv)

void qmoStoreMaxJobConcurrency(unsigned n) { qmoAoSwap32(&maxJobConcurrency, (int32_t)n); }

QmoErrorT qmoCountedSetup::Setup(QmoErrorT (*body)())
{
    // The count goes up before the outcome is known. After a failed body it stays at 1, so later
    // calls get the stored error and the body is not tried again until a clean-up brings the count
    // to 0.
    if (qmoAoInc32(&count) != 1)
        return qmoAoAdd32(&status, 0);
    qmoAoSwap32(&status, E_IN_PROGRESS);
    QmoErrorT st = body();
    qmoAoSwap32(&status, st);
    return st;
}

int qmoCountedSetup::Cleanup(int (*body)())
{
    // With two references the first clean-up returns 1 and runs nothing; the second reaches 0 and
    // returns what the body returns.
    int32_t left = qmoAoDec32(&count);
    if (left != 0)
        return left;
    int result = body();
    qmoAoSwap32(&status, E_NOT_INITIALIZED);
    return result;
}

QmoErrorT qmoSetupRefAcquire(qmoSetupRef *ref)
{
    /* Whoever takes the function runs it, so the reference is taken once. */
    if (__atomic_load_n(&ref->status, __ATOMIC_ACQUIRE) == E_NOT_INITIALIZED) {
        // The setup pointer stays null once taken, so a reference that was acquired and released
        // cannot be acquired again: the answer is then E_NOT_INITIALIZED.
        if (QmoErrorT(*setup)() = __atomic_exchange_n(&ref->setup, nullptr, __ATOMIC_ACQ_REL))
            __atomic_store_n(&ref->status, setup(), __ATOMIC_RELEASE);
    }
    return __atomic_load_n(&ref->status, __ATOMIC_ACQUIRE);
}

void qmoSetupRefRelease(qmoSetupRef *ref)
{
    // A set-up that failed also left a status other than E_NOT_INITIALIZED and is cleaned up too,
    // since it still counted. A record never used keeps both its pointers.
    if (__atomic_load_n(&ref->status, __ATOMIC_ACQUIRE) != E_NOT_INITIALIZED)
        if (int (*cleanup)() = __atomic_exchange_n(&ref->cleanup, nullptr, __ATOMIC_ACQ_REL))
            cleanup();
    __atomic_store_n(&ref->status, E_NOT_INITIALIZED, __ATOMIC_RELEASE);
}
