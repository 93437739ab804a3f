/*
** The synchronisation interface: each thread's controller, the bypass,
** named serialised regions, soft synchronisation points, asynchronous
** callbacks and the exported readers and writers. See qmosandbox.h.
*/
#include <cerrno>
#include <cstdarg>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmoprochooks.h"
#include "basictk/rtlcore/qmothrenv.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "basictk/sandbox/qmosandbox.h"
#include "basictk/sandbox/qmosbcontroller.h"
#include "basictk/sandbox/qmosbinternal.h"
#include "basictk/sandbox/qmosbstate.h"
#include "platform/platerror.h"
#include "platform/platsync.h"

namespace {

// Gives each thread its own controller and builds named regions, soft synchronisation points and
// asynchronous callbacks on it. A controller is made at the thread's first sandboxed call, kept in
// the thread's context and released when the thread ends. The region, soft-sync and callback
// entries share one pattern: fetch the controller, do the plain thing if there is none, raise the
// bypass so that the sandbox's own calls are not treated as the program's, then read the event in
// playback and write it in recording. The readers and writers at the end pack their arguments into
// one event of a fixed shape.
enum { CTX_FINISHED = 1u };

/* A trace line leaves errno and the last error as they were: the calls
** around it record or replay them. */
void traceV(bool withId, const char *format, va_list args)
{
    int keptErrno = errno;
    DWORD keptLast = GetLastError();
    if (withId)
        qmo_fprintf(stderr, "%d: ", (int)GetCurrentThreadId());
    qmo_vfprintf(stderr, format, args);
    errno = keptErrno;
    SetLastError(keptLast);
}

} // namespace

void qmoSbTrace(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    traceV(true, format, args);
    va_end(args);
}

// Goes on with a line that qmoSbTrace began, hence no thread id: "start_of_async_cb: x" is
// followed by " - ok" or " - cancelled".
void qmoSbTraceMore(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    traceV(false, format, args);
    va_end(args);
}

// While the count is above 0, qmoSbGetController gives this thread null, so its calls go the plain
// way. Scopes nest, as each adds 1 and takes 1 off; the environment is kept so that both act on
// the same count.
qmoSbBypassScope::qmoSbBypassScope() : m_env(qmoThrEnv::GetEnv())
{
    if (m_env)
        __atomic_add_fetch(&m_env->sandboxBypass, 1, __ATOMIC_RELAXED);
}

qmoSbBypassScope::~qmoSbBypassScope()
{
    if (m_env)
        __atomic_sub_fetch(&m_env->sandboxBypass, 1, __ATOMIC_RELAXED);
}

// Lets fn be recorded or replayed although the caller stands inside a bypass: a count of 2 becomes
// 0 for the call and 2 again afterwards. The store overwrites whatever fn left in the count, so fn
// must balance its own changes. env must not be null.
void qmoSbCallUnbypassed(qmoThrEnv *env, void (*fn)(void))
{
    int32_t kept = __atomic_exchange_n(&env->sandboxBypass, 0, __ATOMIC_RELAXED);
    fn();
    __atomic_store_n(&env->sandboxBypass, kept, __ATOMIC_RELAXED);
}

// Runs as the thread's clean-up callback with its context, or from the sandbox's clean-up with
// null for the calling thread. Whichever comes second finds no controller and does nothing.
void sbiOnThreadExit(void *arg)
{
    qmoThrCtx *ctx = (qmoThrCtx *)arg;
    qmoThrEnv *env = qmoThrEnv::GetEnv();
    if (!ctx && env)
        ctx = env->GetContext(true);
    if (!ctx || !ctx->sandboxThread)
        return;
    qmoSbController *sb = (qmoSbController *)ctx->sandboxThread;
    sb->CloseStreams(env);
    sb->Release();
    // Calls made later in the thread's end get no controller; without the flag controllerOfThread
    // would make a new one and open the streams again.
    ctx->flags |= CTX_FINISHED;
    ctx->sandboxThread = nullptr;
}

/* Apart from the exported entry, so the sandbox-off answer saves no
** registers and makes no frame. */
static __attribute__((noinline)) qmoSbController *controllerOfThread()
{
    qmoThrEnv *env = qmoThrEnv::GetEnv();
    if (!env || env->sandboxBypass > 0)
        return nullptr;
    qmoThrCtx *ctx = env->GetContext(true);
    if (!ctx || (ctx->flags & CTX_FINISHED))
        return nullptr;
    if (ctx->sandboxThread)
        return (qmoSbController *)ctx->sandboxThread;
    // The controller is not in the context yet, so a sandboxed call made while the streams open
    // would otherwise start building a second one.
    qmoSbBypassScope bypass;
    qmoSbController *sb = new qmoSbController(env);
    if (sb->OpenStreams(env) != E_OK) {
        // Nothing is stored, so the thread's next call tries again.
        sb->Release();
        return nullptr;
    }
    ctx->sandboxThread = sb;
    qmoThread_PushCleanupCb(sbiOnThreadExit, ctx, 1);
    return sb;
}

// Null has several causes: mode 0, a raised bypass, a finished thread, or streams that did not
// open. Callers must then act as if there were no sandbox.
qmoSbController *qmoSbGetController() { return qmoSbModeNow() == 0 ? nullptr : controllerOfThread(); }

/* ---- regions and soft synchronisation ---- */

namespace {

/* An event of its name alone: read in playback, then step runs, then
** written in recording. */
template <class Step> void bareEvent(qmoSbController *sb, const char *name, Step step)
{
    // The bool carries nothing; qmoSbReplayCall passes a result from the read or the call on to
    // the write, and a bare event has none.
    qmoSbReplayCall<bool>(
        sb,
        [&] {
            sb->ReadEvent(name, nullptr);
            step();
            return true;
        },
        [&] {
            step();
            return true;
        },
        [&](bool) {
            // A negative id means no event was begun, so there is nothing to commit.
            int id = sb->WriteEvent(name, nullptr);
            if (id >= 0)
                sb->CommitEvent(id, nullptr);
        });
}

} // namespace

void qmoSbLock(const char *name)
{
    qmoSbController *sb = qmoSbGetController();
    if (!sb)
        return;
    qmoSbBypassScope bypass;
    qmoSbTrace("lock(%s)\n", name);
    // When recording, the sequence is locked before the event is written, so the event already
    // lies inside the region.
    bareEvent(sb, name, [&] { sb->LockSequence(); });
}

void qmoSbUnlock()
{
    qmoSbController *sb = qmoSbGetController();
    if (!sb)
        return;
    qmoSbBypassScope bypass;
    qmoSbTrace("unlock()\n");
    bareEvent(sb, "unlock", [] {});
    // Last, so that the "unlock" event is still written inside the region. Regions all end with
    // the same event name, whatever name opened them.
    sb->UnlockSequence();
}

namespace {

/* One "soft_sync" event: read in playback, written in recording. */
void softSync(qmoSbController *sb, int depthForWrite)
{
    /* The written event stands at the raised depth. */
    bareEvent(sb, "soft_sync", [&] {
        if (sb->Recording())
            sb->RaiseDepth(depthForWrite);
    });
    // Undone only after the write. With 1 at depth 3 the event is written at 4 and the depth
    // returns to 3; with 0 nothing moves.
    if (sb->Recording())
        sb->RaiseDepth(-depthForWrite);
}

} // namespace

void qmoSbSync(const char *name)
{
    qmoSbController *sb = qmoSbGetController();
    if (!sb)
        return;
    qmoSbBypassScope bypass;
    qmoSbTrace("soft_sync: %s\n", name);
    // The name goes to the trace only; the event is called "soft_sync" for every point.
    softSync(sb, 0);
}

void sbiSoftSyncCallback(void)
{
    qmoSbController *sb = qmoSbGetController();
    if (!sb)
        return;
    qmoSbBypassScope bypass;
    qmoSbTrace("soft_sync\n");
    // Depth 1 marks the event as coming from a callback, one level below the code it interrupts.
    softSync(sb, 1);
}

/* ---- asynchronous callbacks ---- */

void qmoSbRegisterAsyncCb(const char *name, void (*function)(void))
{
    // Ignored unless playback is already on, so a registration made before the set-up is lost.
    if (!(qmoSbModeNow() & QMO_SB_MODE_PLAYBACK) || !name || !function)
        return;
    qmoSbGetState().asyncCallbacks[name] = function;
}

// True tells the caller to run the callback and then call qmoSbAsyncCbEnd; false tells it to skip
// both. Without a controller the answer is true, and the callback runs as usual.
bool qmoSbAsyncCbBegin(const char *name)
{
    qmoSbController *sb = qmoSbGetController();
    if (!sb)
        return true;
    qmoSbBypassScope bypass;
    qmoSbTrace("start_of_async_cb: %s", name);
    if (sb->Playing()) {
        int sequence = 0;
        // The callback may run only where the recording has it: its name must be this thread's
        // next event, and its turn must come.
        if (!sb->NextEventIs(name, &sequence) || !sb->WaitForTurn(sequence, false)) {
            qmoSbTraceMore(" - cancelled\n");
            return false;
        }
        qmoIStream *in = nullptr;
        sb->ReadEventData(&in);
        if (!sb->Recording())
            sb->NextSequence();
    }
    // Raised before the write here and lowered after the write in qmoSbAsyncCbEnd, so the begin
    // and end events stand at the same depth.
    sb->RaiseDepth(1);
    if (sb->Recording()) {
        qmoSbEventArgs args;
        sb->WriteShape(name, QMO_SB_SHAPE_ASYNC, args);
    }
    qmoSbTraceMore(" - ok\n");
    return true;
}

namespace {

void (*asyncPollEntry)(void) = nullptr;

} // namespace

// The release pairs with the acquire in sbiAsyncPollCallback, so the thread that calls the entry
// also sees what was written before it was set.
void qmoSbSetAsyncPollEntry(void (*entry)(void)) { __atomic_store_n(&asyncPollEntry, entry, __ATOMIC_RELEASE); }

/* Without the transport nothing replays the callback's records, and the
** replay stops where it meets them. */
void sbiAsyncPollCallback(void)
{
    if (void (*entry)(void) = __atomic_load_n(&asyncPollEntry, __ATOMIC_ACQUIRE))
        entry();
}

void qmoSbAsyncCbEnd()
{
    qmoSbController *sb = qmoSbGetController();
    if (!sb)
        return;
    qmoSbBypassScope bypass;
    qmoSbTrace("end_of_async_cb\n");
    qmoSbReplayCall<bool>(
        sb,
        [&] {
            qmoSbEventArgs args;
            sb->ReadShape("end_of_async_cb", QMO_SB_SHAPE_ASYNC, args);
            return true;
        },
        [] { return true; },
        [&](bool) {
            qmoSbEventArgs args;
            sb->WriteShape("end_of_async_cb", QMO_SB_SHAPE_ASYNC, args);
        });
    // Must balance the raise in qmoSbAsyncCbBegin, so this function may only follow a begin that
    // returned true.
    sb->RaiseDepth(-1);
    if (sb->Playing())
        sb->ScheduleAsyncCallback();
}

/* ---- the exported readers and writers ---- */

int qmoSbReadISIEvent(qmoSbController *sb, const char *name, const char *text, int value)
{
    qmoSbEventArgs args;
    args.text = text;
    args.ints[0] = value;
    // Text and value are compared with the record; the result is filled in from it and is all that
    // is handed back.
    sb->ReadShape(name, QMO_SB_SHAPE_ISI, args);
    return args.result;
}

void qmoSbWriteISIEvent(qmoSbController *sb, const char *name, const char *text, int value, int result)
{
    qmoSbEventArgs args;
    args.text = text;
    args.ints[0] = value;
    args.result = result;
    sb->WriteShape(name, QMO_SB_SHAPE_ISI, args);
}

int qmoSbReadIIDEvent(qmoSbController *sb, const char *name, int value, void *buffer, int length)
{
    qmoSbEventArgs args;
    args.ints[0] = value;
    args.buffer = buffer;
    // A length of -1 accepts whatever length was recorded; a null buffer stands for none.
    args.length = length;
    sb->ReadShape(name, QMO_SB_SHAPE_IID, args);
    return args.result;
}

void qmoSbWriteIIDEvent(qmoSbController *sb, const char *name, int value, const void *buffer, int length, int result)
{
    qmoSbEventArgs args;
    args.ints[0] = value;
    // One struct serves both directions, hence the cast: reading fills the buffer, writing takes
    // its bytes.
    args.buffer = const_cast<void *>(buffer);
    args.length = length;
    args.result = result;
    sb->WriteShape(name, QMO_SB_SHAPE_IID, args);
}

int qmoSbReadIVEvent(qmoSbController *sb, const char *name)
{
    qmoSbEventArgs args;
    sb->ReadShape(name, QMO_SB_SHAPE_IV, args);
    // The value is an 'o' item, so it comes back in ints, not in result. The sandbox mutex gets
    // its recorded id this way.
    return args.ints[0];
}

void qmoSbWriteIVEvent(qmoSbController *sb, const char *name, int value)
{
    qmoSbEventArgs args;
    args.ints[0] = value;
    sb->WriteShape(name, QMO_SB_SHAPE_IV, args);
}
