/*
** The job scheduler. See qmothrjob.h.
**
** Each pool context owns a deque of job pointers in its job record: the owner
** pushes and pops at the top, thieves take the oldest job at the bottom,
** whose index is a load-linked/store-conditional word, so a steal either
** takes a job, finds the deque empty, or reports a lost race. Indices only
** grow; storage is a ring in a segment mapped from the system, replaced by one
** twice as large when full; older segments stay mapped (a thief may still read
** them) until the context is torn down.
**
** Shared words change only through the compiler's atomic builtins.
*/
#include "basictk/baselib/baselibsrc/qmothrjob.h"

#include <climits>
#include <cstdlib>
#include <ctime>
#include <linux/futex.h>
#include <new>
#include <sched.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "basictk/baselib/baselibsrc/qmobasesetup.h"
#include "basictk/baselib/baselibsrc/qmolfqueue.h"
#include "basictk/baselib/baselibsrc/qmosync.h"
#include "basictk/baselib/baselibsrc/qmotimeval.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmoatomic.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/qmosysinfo.h"
#include "platform/platsync.h"

namespace {

template <class T> T ld(const T *p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
template <class T> void st(T *p, T v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }
template <class T> bool cas(T *p, T expected, T desired)
{
    return __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}
int32_t inc(int32_t *p, int32_t n = 1) { return __atomic_add_fetch(p, n, __ATOMIC_ACQ_REL); }
int32_t dec(int32_t *p, int32_t n = 1) { return __atomic_sub_fetch(p, n, __ATOMIC_ACQ_REL); }

/* ---- pool state ---- */

int32_t setupLock = 0;
int32_t poolUp = 0;
int32_t poolSize = 1;
int32_t shuttingDown = 0;
uint32_t ownerThread = 0; /* the outside thread attached to context 0 */
uint32_t generation = 1;  /* changes at every set-up and shutdown */
int32_t registered = 0;
int32_t runningWorkers = 0;
int32_t bindWorkers = 0;
int32_t unboundByEnv = -1; /* -1 not read yet */
qmoThrEvent *startedEvent = nullptr;
qmoThrEvent *stoppedEvent = nullptr;
thrThread *workerThreads[QMO_MAX_JOB_WORKERS] = {};
qmoThrCtx *heapCtx = nullptr; /* a context without caches: records on the private heap */
qmoSetupRef jobSetupRef = QMO_SETUP_REF_INIT;
alignas(qmoThrJob) unsigned char rootStorage[sizeof(qmoThrJob)];
qmoThrJob *rootJob = nullptr;

/* The pool context of the calling thread, valid for one generation. */
thread_local qmoThrCtx *attachedCtx = nullptr;
thread_local uint32_t attachedGen = 0;

qmoThrCtx *myCtx() { return attachedCtx && attachedGen == ld(&generation) ? attachedCtx : nullptr; }
void attach(qmoThrCtx *ctx)
{
    attachedCtx = ctx;
    attachedGen = ld(&generation);
}

/* The context whose caches the calling thread may use: its pool context, or
** one without caches. Null before any pool: the thread's own then. */
qmoThrCtx *cacheCtx()
{
    qmoThrCtx *c = myCtx();
    return c ? c : ld(&heapCtx);
}

void spinLock(int32_t *word)
{
    while (!cas(word, 0, 1))
        sched_yield();
}
void spinUnlock(int32_t *word) { st(word, 0); }

void sleepMs(int ms)
{
    timespec ts{0, ms * 1000000L};
    nanosleep(&ts, nullptr);
}

/* Idle workers past their yielding passes sleep on wake.seq for the pass's
** 3 ms; the first push after one has armed the wake cuts every such sleep
** short, so work posted to a sleeping pool does not wait for the timer. A
** wake missed in the window between arming and sleeping costs only the
** rest of that sleep. */
struct alignas(64) WakeWords { /* read by every push: a line of their own */
    uint32_t seq = 0;
    int32_t armed = 0;
} wake;

void wakeAll()
{
    __atomic_add_fetch(&wake.seq, 1u, __ATOMIC_SEQ_CST);
    syscall(SYS_futex, &wake.seq, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}

void wakeSleepers()
{
    if (__atomic_load_n(&wake.armed, __ATOMIC_RELAXED) && __atomic_exchange_n(&wake.armed, 0, __ATOMIC_ACQ_REL))
        wakeAll();
}

/* Asks for a record's first two lines for writing: it was last written on
** another thread, and a read prefetch would leave the store to fetch the
** line's ownership again. The instruction is a no-op where not supported. */
__attribute__((always_inline)) inline void warmForWrite(void *p)
{
#if defined(__x86_64__) || defined(__i386__)
    __asm__ volatile("prefetchw %0" ::"m"(*(const char *)p));
    __asm__ volatile("prefetchw %0" ::"m"(*((const char *)p + 64)));
#else
    __builtin_prefetch(p, 1);
    __builtin_prefetch((const char *)p + 64, 1);
#endif
}

/* The record caches are stacks (qmoThrCtxSetupCaches). Records flow from
** the threads that finish jobs to the one that posts them, so a poster's
** cache is mostly empty and its records come from the pool one at a time;
** the one it will hand out next is asked for ahead, for writing. */
void *recTake(qmoThrCtx *ctx, int cache, size_t size)
{
    if (ctx && ctx->caches && ctx->cacheCount > cache) {
        auto *c = static_cast<qmoMemStackList *>(ctx->caches[cache]);
        if (void *p = c->Take()) {
            /* The pool's next top (only a hint: another thread may take it
            ** first), or the cache's next node. */
            void *next = c->count > 0 ? c->head : __atomic_load_n((void **)p, __ATOMIC_RELAXED);
            if (next)
                warmForWrite(next);
            return p;
        }
    }
    return qmoSysAlloc(size);
}

void recGive(qmoThrCtx *ctx, int cache, void *p)
{
    if (!p)
        return;
    if (ctx && ctx->caches && ctx->cacheCount > cache)
        ctx->caches[cache]->Give(p);
    else
        qmoSysFree(p);
}

/* ---- notification kinds ---- */

/* A parent or a sub-set learns that a job finished. */
class NtfOnJobDoneCB : public qmoThrJobNtf {
public:
    explicit NtfOnJobDoneCB(qmoThrJobBase *owner) : qmoThrJobNtf(owner) {}
    void Notify(qmoThrCtx *ctx, qmoThrJobBase *source, int32_t state) override
    {
        owner->NtfOnJobDone(ctx, static_cast<qmoThrJob *>(source), state);
    }
};

void enqueueChild(qmoThrCtx *ctx, qmoThrJob *job, QmoErrorT *status, bool fresh = false);

/* A scheduled job learns that one of its dependency sets finished. */
class NtfOnDepDoneCB : public qmoThrJobNtf {
public:
    explicit NtfOnDepDoneCB(qmoThrJobBase *owner) : qmoThrJobNtf(owner) {}
    void Notify(qmoThrCtx *ctx, qmoThrJobBase *, int32_t) override
    {
        auto *job = static_cast<qmoThrJob *>(owner);
        if (dec(&job->pending) == 0)
            enqueueChild(ctx, job, nullptr);
    }
};

/* A sub-set learns that the one before it finished. */
class NtfOnDepSetDoneCB : public qmoThrJobNtf {
public:
    explicit NtfOnDepSetDoneCB(qmoThrJobBase *owner) : qmoThrJobNtf(owner) {}
    void Notify(qmoThrCtx *ctx, qmoThrJobBase *, int32_t) override
    {
        static_cast<qmoThrJobSet::SubSet *>(owner)->Drop(ctx, 1);
    }
};

/* The same, kept inside the job it reports on: nothing to give back. */
class NtfOnJobDoneInJob : public NtfOnJobDoneCB {
public:
    explicit NtfOnJobDoneInJob(qmoThrJobBase *owner) : NtfOnJobDoneCB(owner) {}
    void Recycle(qmoThrCtx *) override {}
};
static_assert(sizeof(NtfOnJobDoneInJob) <= sizeof(qmoThrJob::ownNtf), "the job holds one record of its own");

/* A record telling owner that job finished: the job's own the first time. */
qmoThrJobNtf *newDoneNtf(qmoThrCtx *ctx, qmoThrJob *job, qmoThrJobBase *owner)
{
    if (!__atomic_exchange_n(&job->ownNtfTaken, 1, __ATOMIC_ACQ_REL))
        return ::new (job->ownNtf) NtfOnJobDoneInJob(owner);
    return new (ctx) NtfOnJobDoneCB(owner);
}

static_assert(sizeof(NtfOnJobDoneCB) == sizeof(qmoThrJobNtf) && sizeof(NtfOnDepDoneCB) == sizeof(qmoThrJobNtf) &&
                  sizeof(NtfOnDepSetDoneCB) == sizeof(qmoThrJobNtf),
              "every notification kind fits the record cache");

/* ---- deques ---- */

struct DequeSeg {
    DequeSeg *older;
    size_t bytes;
    int64_t capacity;
    qmoThrJob *slots[1];
};

/* The first line is the owner's (thieves only read its top, ring and built
** flag); the second is the thieves': the bottom they store to would
** otherwise take the owner's line away on every steal. */
struct JobDeque {
    int64_t top;
    DequeSeg *buf;
    int64_t knownBottom; /* the owner's last reading: never above the real one */
    qmoThrJob *current;
    int32_t built;
    int32_t lastVictim;
    uint32_t stats[4]; /* tasks run, cancelled before running, queued, dropped */
    /* Every store moves the index up, so a value once read never comes
    ** back: a load-linked read is a plain load and a store-conditional one
    ** compare-and-swap from it, failing after any store since. That spares
    ** every steal the general variable's nodes (qmoLLSCVar) and their five or
    ** six atomic steps on this line. */
    alignas(64) int64_t bottom;
};
static_assert(sizeof(JobDeque) <= sizeof(qmoJobRecord) && alignof(JobDeque) <= alignof(qmoJobRecord),
              "the deque lives in the context's job record");

enum { STAT_RUN, STAT_CANCELLED, STAT_QUEUED, STAT_DROPPED };

JobDeque *dequeOf(qmoThrCtx *ctx)
{
    if (!ctx || !ctx->jobRecord)
        return nullptr;
    auto *dq = static_cast<JobDeque *>(ctx->jobRecord);
    return ld(&dq->built) ? dq : nullptr;
}

void count(qmoThrCtx *ctx, int which)
{
    if (JobDeque *dq = dequeOf(ctx))
        dq->stats[which]++;
}

DequeSeg *newSegment(int64_t minCapacity)
{
    size_t unit = 16 * (size_t)qmoGetMemPageSize();
    size_t need = offsetof(DequeSeg, slots) + (size_t)minCapacity * sizeof(qmoThrJob *);
    size_t bytes = (need + unit - 1) / unit * unit;
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return nullptr;
    auto *seg = static_cast<DequeSeg *>(p);
    seg->older = nullptr;
    seg->bytes = bytes;
    seg->capacity = (int64_t)((bytes - offsetof(DequeSeg, slots)) / sizeof(qmoThrJob *));
    return seg;
}

qmoThrJob *slotGet(DequeSeg *seg, int64_t i)
{
    return __atomic_load_n(&seg->slots[i % seg->capacity], __ATOMIC_RELAXED);
}
void slotSet(DequeSeg *seg, int64_t i, qmoThrJob *job)
{
    __atomic_store_n(&seg->slots[i % seg->capacity], job, __ATOMIC_RELAXED);
}

QmoErrorT buildDeque(qmoThrCtx *ctx)
{
    if (!ctx || !ctx->jobRecord)
        return E_NO_MEMORY;
    auto *dq = static_cast<JobDeque *>(ctx->jobRecord);
    if (ld(&dq->built))
        return E_OK;
    DequeSeg *seg = newSegment(1);
    if (!seg)
        return E_NO_MEMORY;
    dq->top = 0;
    dq->buf = seg;
    dq->knownBottom = 0;
    dq->bottom = 0;
    dq->lastVictim = 0;
    dq->current = nullptr;
    for (uint32_t &s : dq->stats)
        s = 0;
    st(&dq->built, 1);
    return E_OK;
}

void teardownDeque(qmoThrCtx *ctx)
{
    JobDeque *dq = dequeOf(ctx);
    if (!dq)
        return;
    st(&dq->built, 0);
    for (DequeSeg *seg = dq->buf; seg;) {
        DequeSeg *older = seg->older;
        munmap(seg, seg->bytes);
        seg = older;
    }
    dq->buf = nullptr;
}

int64_t readBottom(JobDeque *dq) { return __atomic_load_n(&dq->bottom, __ATOMIC_SEQ_CST); }

/* Store-conditional: b, unless the bottom has moved from linked. */
bool storeBottom(JobDeque *dq, int64_t linked, int64_t b)
{
    return __atomic_compare_exchange_n(&dq->bottom, &linked, b, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

/* Owner: false when the ring is full and no larger one can be had. */
bool pushJob(JobDeque *dq, qmoThrJob *job)
{
    int64_t t = dq->top;
    DequeSeg *seg = dq->buf;
    if (t - dq->knownBottom >= seg->capacity) {
        int64_t b = readBottom(dq);
        dq->knownBottom = b;
        if (t - b >= seg->capacity) {
            DequeSeg *bigger = newSegment(seg->capacity * 2);
            if (!bigger)
                return false;
            for (int64_t i = b; i < t; i++)
                slotSet(bigger, i, slotGet(seg, i));
            bigger->older = seg;
            st(&dq->buf, bigger);
            seg = bigger;
        }
    }
    slotSet(seg, t, job);
    dq->stats[STAT_QUEUED]++; /* before the top: thieves read that line once it moves */
    st(&dq->top, t + 1);
    return true;
}

/* Owner: the newest job, or null when empty. */
qmoThrJob *popJob(JobDeque *dq)
{
    int64_t t = dq->top - 1;
    if (t < dq->knownBottom)
        return nullptr;
    __atomic_store_n(&dq->top, t, __ATOMIC_SEQ_CST);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    for (;;) {
        int64_t b = readBottom(dq);
        if (b < t) { /* no thief can reach t now */
            dq->knownBottom = b;
            return slotGet(dq->buf, t);
        }
        if (b == t) { /* the last job: whoever stores first has it */
            if (storeBottom(dq, b, t + 1)) {
                dq->knownBottom = t + 1;
                st(&dq->top, t + 1);
                return slotGet(dq->buf, t);
            }
            continue; /* a thief took it: the bottom is above t now */
        }
        dq->knownBottom = b;
        st(&dq->top, b);
        return nullptr;
    }
}

enum StealResult { STEAL_JOB, STEAL_EMPTY, STEAL_LOST };

StealResult stealJob(JobDeque *victim, qmoThrJob **job)
{
    /* The bottom only grows, so a top not above it, read after it, means
    ** nothing was there when the top was read. */
    int64_t b = readBottom(victim);
    __atomic_thread_fence(__ATOMIC_SEQ_CST);
    int64_t t = __atomic_load_n(&victim->top, __ATOMIC_SEQ_CST);
    if (b >= t)
        return STEAL_EMPTY;
    qmoThrJob *j = slotGet(ld(&victim->buf), b);
    if (!storeBottom(victim, b, b + 1))
        return STEAL_LOST;
    *job = j;
    return STEAL_JOB;
}

/* True when some other context's deque shows a job (plain reads). */
bool workVisible(qmoThrCtx *ctx)
{
    int n = ld(&poolSize);
    for (int v = 0; v < n; v++) {
        JobDeque *dq = v == ctx->workerIndex ? nullptr : dequeOf(qmoGetWorkerCtx(v));
        if (dq && readBottom(dq) < __atomic_load_n(&dq->top, __ATOMIC_SEQ_CST))
            return true;
    }
    return false;
}

/* An idle pass's sleep of ms, cut short by a push (see wake). */
void idleSleep(qmoThrCtx *ctx, int ms)
{
    uint32_t seq = ld(&wake.seq);
    __atomic_store_n(&wake.armed, 1, __ATOMIC_SEQ_CST);
    if (workVisible(ctx) || ld(&shuttingDown)) /* pushed before the wake was armed */
        return;
    timespec ts{0, ms * 1000000L};
    syscall(SYS_futex, &wake.seq, FUTEX_WAIT_PRIVATE, seq, &ts, nullptr, 0);
}

/* ---- running jobs ---- */

bool ancestorCancelled(qmoThrJob *job)
{
    for (qmoThrJob *p = job->parent; p; p = p->parent)
        if (p->State() > QMO_JOB_DONE)
            return true;
    return false;
}

void recycleJob(qmoThrCtx *ctx, qmoThrJob *job, int32_t finalState)
{
    if (dec(&job->pending) == 0) {
        if (cas(&job->state, (int32_t)QMO_JOB_RUNNING, finalState))
            job->UnwindNtf(ctx, finalState);
        job->Release();
    }
}

void doTask(qmoThrCtx *ctx, qmoThrJob *job)
{
    if (!cas(&job->state, (int32_t)QMO_JOB_QUEUED, (int32_t)QMO_JOB_RUNNING)) { /* cancelled while queued */
        count(ctx, STAT_DROPPED);
        if (dec(&job->pending) == 0)
            job->Release();
        return;
    }
    int32_t final = QMO_JOB_DONE;
    if (ancestorCancelled(job)) {
        count(ctx, STAT_CANCELLED);
        final = QMO_JOB_CANCELLED;
    } else {
        JobDeque *dq = dequeOf(ctx);
        qmoThrJob *previous = dq ? dq->current : nullptr;
        if (dq)
            dq->current = job;
        job->fn(job->arg);
        if (dq) {
            dq->current = previous;
            dq->stats[STAT_RUN]++;
        }
    }
    recycleJob(ctx, job, final);
}

void enqueueChild(qmoThrCtx *ctx, qmoThrJob *job, QmoErrorT *status, bool fresh)
{
    QmoErrorT s = E_OK;
    bool queued = true;
    if (fresh) {
        /* Just made by a post: no other thread can change it before it is
        ** pushed, and it has no children yet. */
        st(&job->state, (int32_t)QMO_JOB_QUEUED);
        st(&job->pending, 1);
    } else if (cas(&job->state, (int32_t)QMO_JOB_CREATED, (int32_t)QMO_JOB_QUEUED)) {
        inc(&job->pending);
    } else {
        count(ctx, STAT_DROPPED);
        job->Release();
        s = E_CANCELLED;
        queued = false;
    }
    if (queued) {
        JobDeque *dq = dequeOf(ctx);
        if (!dq || ctx != myCtx()) {
            doTask(ctx, job); /* a thread outside the pool runs it at once */
        } else if (!pushJob(dq, job)) {
            dec(&job->pending);
            if (cas(&job->state, (int32_t)QMO_JOB_QUEUED, (int32_t)QMO_JOB_FAILED))
                job->UnwindNtf(ctx, QMO_JOB_FAILED);
            job->Release();
            s = E_NO_MEMORY;
        } else {
            wakeSleepers();
        }
    }
    if (status)
        *status = s;
}

/* ---- helping ---- */

typedef bool (*DoneFn)(void *arg);

bool runOwn(qmoThrCtx *ctx, JobDeque *dq, DoneFn done, void *arg)
{
    while (qmoThrJob *job = popJob(dq)) {
        doTask(ctx, job);
        if (done && done(arg))
            return true;
    }
    return false;
}

/* One pass over the victims from index start; true when done came true.
** notEmpty: the first victim not confirmed empty (-1 when all were). */
bool stealPass(qmoThrCtx *ctx, JobDeque *dq, int start, DoneFn done, void *arg, int *notEmpty, bool *worked)
{
    int n = ld(&poolSize);
    *notEmpty = -1;
    for (int k = 0; k < n; k++) {
        int vi = (start + k) % n;
        int v = ctx->victimOrder[vi];
        if (v == ctx->workerIndex)
            continue;
        JobDeque *victim = dequeOf(qmoGetWorkerCtx(v));
        if (!victim)
            continue;
        for (;;) {
            qmoThrJob *job = nullptr;
            StealResult r;
            int tries = 0;
            do
                r = stealJob(victim, &job);
            while (r == STEAL_LOST && ++tries < n);
            if (r == STEAL_JOB) {
                dq->lastVictim = vi;
                *worked = true;
                doTask(ctx, job);
                if ((done && done(arg)) || runOwn(ctx, dq, done, arg))
                    return true;
                continue;
            }
            if (r == STEAL_LOST && *notEmpty < 0)
                *notEmpty = vi;
            break;
        }
    }
    return false;
}

void processJobs(qmoThrCtx *ctx)
{
    JobDeque *dq = dequeOf(ctx);
    int next = dq->lastVictim;
    int idle = 0;
    while (!ld(&shuttingDown)) {
        int notEmpty;
        bool worked = runOwn(ctx, dq, nullptr, nullptr);
        stealPass(ctx, dq, next, nullptr, nullptr, &notEmpty, &worked);
        if (notEmpty >= 0) {
            next = notEmpty;
            idle = 0;
            sched_yield();
        } else {
            memmgr_rlsq_handler();
            next = dq->lastVictim;
            idle = worked ? 0 : idle + 1;
            if (idle < 100)
                sched_yield();
            else
                idleSleep(ctx, 3);
        }
    }
}

/* Helps until done(arg); a thread outside the pool only waits. */
void waitUntil(DoneFn done, void *arg)
{
    qmoThrCtx *ctx = myCtx();
    JobDeque *dq = dequeOf(ctx);
    if (!dq || !ctx->victimOrder) {
        for (int idle = 0; !done(arg); idle++) {
            if (idle < 100)
                sched_yield();
            else
                sleepMs(1);
        }
        return;
    }
    int next = dq->lastVictim;
    while (!done(arg)) {
        if (runOwn(ctx, dq, done, arg))
            return;
        int notEmpty;
        bool worked = false;
        if (stealPass(ctx, dq, next, done, arg, &notEmpty, &worked))
            return;
        if (notEmpty >= 0) {
            next = notEmpty;
        } else {
            memmgr_rlsq_handler();
            next = dq->lastVictim;
        }
        sched_yield();
    }
}

bool baseDone(void *o) { return static_cast<qmoThrJobBase *>(o)->WaitingIsDone(); }

/* ---- the pool ---- */

void workerMain(thrThread *)
{
    int n = ld(&poolSize);
    qmoThrCtx *ctx = qmoThrCtx::GetCurrent();
    bool ok = ctx && qmoThrCtxSetupCaches(ctx) == E_OK && buildDeque(ctx) == E_OK &&
              qmoThrCtxRegisterWorkerOf(ctx, n) == E_OK;
    if (ok)
        attach(ctx);
    if (inc(&registered) == n - 1) {
        inc(&runningWorkers, n - 1);
        startedEvent->Set();
    } else {
        startedEvent->Wait(qmoTimeval(INT_MAX, 0));
    }
    if (ok) {
        if (ld(&bindWorkers))
            qmoThrBindCurThreadToProcessor((unsigned)ctx->workerIndex);
        processJobs(ctx);
    }
    if (dec(&runningWorkers) == 0)
        stoppedEvent->Set();
    else
        stoppedEvent->Wait(qmoTimeval(INT_MAX, 0));
    if (ok) {
        qmoClearWorkerCtx((int)ctx->workerIndex);
        teardownDeque(ctx);
    }
    if (ctx)
        qmoThrCtxCleanupCaches(ctx);
    attachedCtx = nullptr;
}

int clampConcurrency(int n)
{
    int procs = qmoGetTotalNumOfProcessors();
    if (procs < 1)
        procs = 1;
    if (n > procs)
        n = procs;
    if (n > QMO_MAX_JOB_WORKERS)
        n = QMO_MAX_JOB_WORKERS;
    return n < 1 ? 1 : n;
}

/* Runs what is left in context 0's deque, then removes it and the pool's
** state; the workers have ended. */
void dismantle(qmoThrCtx *ctx0)
{
    if (JobDeque *dq = dequeOf(ctx0)) {
        qmoThrCtx *saved = attachedCtx;
        uint32_t savedGen = attachedGen;
        attach(ctx0);
        while (qmoThrJob *job = popJob(dq))
            doTask(ctx0, job);
        attachedCtx = saved;
        attachedGen = savedGen;
        teardownDeque(ctx0);
    }
    qmoResetWorkerTable();
    st(&ownerThread, 0u);
    __atomic_add_fetch(&generation, 1u, __ATOMIC_ACQ_REL);
    st(&poolUp, 0);
}

QmoErrorT setUpPool()
{
    qmoThrCtx *ctx0 = qmoGetWorkerCtx(0);
    if (!ctx0 || !startedEvent || !stoppedEvent)
        return E_INTERNAL_ERROR;
    int n = clampConcurrency(qmoThrGetJobMaxConcurrency());
    if (!ld(&heapCtx))
        st(&heapCtx, qmoThrCtx::Create());
    if (qmoThrCtxSetupCaches(ctx0) != E_OK || buildDeque(ctx0) != E_OK || qmoThrCtxFillVictimOrder(ctx0, n) != E_OK) {
        teardownDeque(ctx0);
        return E_NO_MEMORY;
    }
    if (!rootJob) { /* kept for good: a late child of an earlier pool may still report to it */
        rootJob = ::new (rootStorage) qmoThrJob();
        rootJob->state = QMO_JOB_RUNNING;
        rootJob->pending = 1;
    }
    dequeOf(ctx0)->current = rootJob;
    st(&poolSize, n);
    st(&shuttingDown, 0);
    st(&registered, 0);
    st(&runningWorkers, 0);
    startedEvent->Reset();
    stoppedEvent->Reset();
    st(&ownerThread, (uint32_t)GetCurrentThreadId());
    __atomic_add_fetch(&generation, 1u, __ATOMIC_ACQ_REL);
    attach(ctx0);
    if (ld(&bindWorkers))
        qmoThrBindCurThreadToProcessor(0);
    st(&poolUp, 1);
    int started = 0;
    for (int i = 0; i < n - 1; i++) {
        workerThreads[i]->runFn = workerMain;
        if (!workerThreads[i]->Start(THR_MODE_JOINABLE, 0))
            break;
        started++;
    }
    if (started == n - 1)
        return E_OK;
    /* Not every worker could start: those that did stop at once. */
    st(&shuttingDown, 1);
    inc(&runningWorkers, started);
    startedEvent->Set();
    for (int i = 0; i < started; i++)
        workerThreads[i]->Wait();
    dismantle(ctx0);
    return E_INTERNAL_ERROR;
}

QmoErrorT poolEntry()
{
    if (myCtx())
        return E_OK;
    if (!qmoThrEnv::GetEnv())
        return E_INTERNAL_ERROR;
    spinLock(&setupLock);
    QmoErrorT s = E_OK;
    if (!ld(&poolUp))
        s = setUpPool();
    else if (cas(&ownerThread, 0u, (uint32_t)GetCurrentThreadId()))
        attach(qmoGetWorkerCtx(0));
    else
        s = E_TRY_AGAIN; /* context 0 has its outside thread */
    spinUnlock(&setupLock);
    return s;
}

void shutdownPool()
{
    spinLock(&setupLock);
    if (ld(&poolUp)) {
        __atomic_store_n(&shuttingDown, 1, __ATOMIC_SEQ_CST);
        __atomic_thread_fence(__ATOMIC_SEQ_CST);
        wakeAll(); /* sleeping workers see the flag now */
        int n = ld(&poolSize);
        for (int i = 0; i < n - 1; i++)
            workerThreads[i]->Wait();
        dismantle(qmoGetWorkerCtx(0));
    }
    spinUnlock(&setupLock);
}

qmoThrJob *parentOf(qmoThrCtx *ctx)
{
    JobDeque *dq = dequeOf(ctx);
    return dq && dq->current ? dq->current : rootJob;
}

/* ---- load rows ---- */

void startedEventLoad() { startedEvent = new qmoThrEvent(true, false); }
void stoppedEventLoad() { stoppedEvent = new qmoThrEvent(true, false); }
void startedEventExit()
{
    delete startedEvent;
    startedEvent = nullptr;
}
void stoppedEventExit()
{
    delete stoppedEvent;
    stoppedEvent = nullptr;
}
void workersLoad()
{
    for (thrThread *&t : workerThreads)
        t = new thrThread(false);
}
void workersExit()
{
    for (thrThread *&t : workerThreads) {
        delete t;
        t = nullptr;
    }
}
void classExit()
{
    shutdownPool();
    delete ld(&heapCtx);
    st(&heapCtx, (qmoThrCtx *)nullptr);
}
void setupRefExit() { qmoSetupRefRelease(&jobSetupRef); }
void moduleLoad() { qmoSetupRefAcquire(&jobSetupRef); }

} // namespace

QMO_LOAD_ROW(qmoLoadRowJobEvents, QMO_LOAD_JOB_EVENTS, startedEventLoad, startedEventExit);
QMO_LOAD_ROW(qmoLoadRowJobEvents2, QMO_LOAD_JOB_EVENTS2, stoppedEventLoad, stoppedEventExit);
QMO_LOAD_ROW(qmoLoadRowJobWorkers, QMO_LOAD_JOB_WORKERS, workersLoad, workersExit);
QMO_LOAD_ROW(qmoLoadRowJobClass, QMO_LOAD_JOB_CLASS, nullptr, classExit);
QMO_LOAD_ROW(qmoLoadRowJobSetupRef, QMO_LOAD_JOB_SETUP_REF, nullptr, setupRefExit);
QMO_LOAD_ROW(qmoLoadRowJobModule, QMO_LOAD_JOB_MODULE, moduleLoad, nullptr);

int qmoThrJobRunningWorkers() { return ld(&runningWorkers); }

/* ---- records ---- */

void *qmoThrJobNtf::operator new(size_t size, qmoThrCtx *ctx) noexcept { return recTake(ctx, QMO_CACHE_JOB_C, size); }
void qmoThrJobNtf::operator delete(void *p, qmoThrCtx *ctx) { recGive(ctx, QMO_CACHE_JOB_C, p); }
void qmoThrJobNtf::Recycle(qmoThrCtx *ctx) { recGive(ctx, QMO_CACHE_JOB_C, this); }

void *qmoThrJob::operator new(size_t size, qmoThrCtx *ctx) noexcept { return recTake(ctx, QMO_CACHE_JOB_A, size); }
void qmoThrJob::operator delete(void *p, qmoThrCtx *ctx) { recGive(ctx, QMO_CACHE_JOB_A, p); }
void qmoThrJob::operator delete(void *p) { qmoSysFree(p); }

void *qmoThrJobSet::SubSet::operator new(size_t size, qmoThrCtx *ctx) noexcept
{
    return recTake(ctx, QMO_CACHE_JOB_B, size);
}
void qmoThrJobSet::SubSet::operator delete(void *p, qmoThrCtx *ctx) { recGive(ctx, QMO_CACHE_JOB_B, p); }
void qmoThrJobSet::SubSet::operator delete(void *p) { qmoSysFree(p); }

/* ---- qmoThrJobBase ---- */

QmoErrorT qmoThrJobBase::Wait()
{
    if (!WaitingIsDone())
        waitUntil(baseDone, this);
    return E_OK;
}

bool qmoThrJobBase::IsDone() { return State() > QMO_JOB_RUNNING; }

bool qmoThrJobBase::WaitingIsDone() { return IsDone(); }

void qmoThrJobBase::NtfOnJobDone(qmoThrCtx *, qmoThrJob *, int32_t) {}

QmoErrorT qmoThrJobBase::AddNtf(qmoThrCtx *ctx, qmoThrJobNtf *record, bool deliverIfDone)
{
    QmoErrorT s;
    if (!LockNtf(ctx, record, deliverIfDone, &s))
        return s;
    AppendNtf(record);
    st(&ntfLock, 0);
    return E_OK;
}

bool qmoThrJobBase::LockNtf(qmoThrCtx *ctx, qmoThrJobNtf *record, bool deliverIfDone, QmoErrorT *s)
{
    for (;;) {
        int32_t e = 0;
        if (__atomic_compare_exchange_n(&ntfLock, &e, 1, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return true;
        if (e == 2) { /* finished: the others were delivered already */
            if (deliverIfDone)
                record->Notify(ctx, this, State());
            record->Recycle(ctx);
            *s = deliverIfDone ? E_OK : E_FINISHED;
            return false;
        }
        sched_yield();
    }
}

void qmoThrJobBase::AppendNtf(qmoThrJobNtf *record)
{
    record->link = nullptr;
    if (ntfTail)
        ntfTail->link = record;
    else
        ntfList = record;
    ntfTail = record;
}

bool qmoThrJobBase::FinishNtf()
{
    for (;;) {
        int32_t e = 0;
        if (__atomic_compare_exchange_n(&ntfLock, &e, 2, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return true;
        if (e == 2)
            return false;
        sched_yield();
    }
}

void qmoThrJobBase::UnwindNtf(qmoThrCtx *ctx, int32_t finalState)
{
    if (!FinishNtf())
        return;
    qmoThrJobNtf *r = ntfList;
    ntfList = ntfTail = nullptr;
    while (r) {
        qmoThrJobNtf *next = r->link;
        r->Notify(ctx, this, finalState);
        r->Recycle(ctx);
        r = next;
    }
}

/* ---- qmoThrJob ---- */

qmoThrJob::~qmoThrJob()
{
    if (cleanup)
        cleanup(arg);
}

void qmoThrJob::Release()
{
    if (dec(&refs) == 0) {
        qmoThrCtx *ctx = cacheCtx();
        this->~qmoThrJob();
        recGive(ctx, QMO_CACHE_JOB_A, this);
    }
}

QmoErrorT qmoThrJob::Cancel()
{
    for (int32_t s = State(); s <= QMO_JOB_RUNNING; s = State())
        if (cas(&state, s, (int32_t)QMO_JOB_CANCELLED)) {
            UnwindNtf(cacheCtx(), QMO_JOB_CANCELLED);
            return E_OK;
        }
    return E_FINISHED;
}

QmoErrorT qmoThrJob::AddNtf(qmoThrCtx *ctx, qmoThrJobNtf *record, bool deliverIfDone)
{
    QmoErrorT s;
    if (!LockNtf(ctx, record, deliverIfDone, &s))
        return s;
    if (ntfTop < INLINE_NTFS)
        ntfStack[ntfTop++] = record;
    else
        AppendNtf(record); /* beyond the inline stack: the list form */
    st(&ntfLock, 0);
    return E_OK;
}

void qmoThrJob::UnwindNtf(qmoThrCtx *ctx, int32_t finalState)
{
    if (!FinishNtf())
        return;
    qmoThrJobNtf *list = ntfList;
    ntfList = ntfTail = nullptr;
    while (ntfTop > 0) { /* newest first */
        qmoThrJobNtf *r = ntfStack[--ntfTop];
        r->Notify(ctx, this, finalState);
        r->Recycle(ctx);
    }
    while (list) {
        qmoThrJobNtf *next = list->link;
        list->Notify(ctx, this, finalState);
        list->Recycle(ctx);
        list = next;
    }
}

void qmoThrJob::NtfOnJobDone(qmoThrCtx *ctx, qmoThrJob *, int32_t)
{
    if (dec(&pending) == 0 && this != rootJob) {
        if (cas(&state, (int32_t)QMO_JOB_RUNNING, (int32_t)QMO_JOB_DONE))
            UnwindNtf(ctx, QMO_JOB_DONE);
        Release();
    }
}

namespace {

/* A job record for a child of parent, holding the parent's notification
** and the scheduler's reference; null without memory. The root job never
** finishes, so its children need not report to it: that spares a record
** and a count every thread would otherwise share per job. */
qmoThrJob *newChild(qmoThrCtx *ctx, qmoThrJob *parent, qmoThrJobFn fn, void *arg, qmoThrJobFn cleanup)
{
    /* Default-initialised: the inline notification stack is read only below
    ** its top, and clearing it would write two more lines per job. */
    qmoThrJob *job = new (ctx) qmoThrJob;
    if (!job)
        return nullptr;
    if (parent != rootJob) {
        qmoThrJobNtf *rec = newDoneNtf(ctx, job, parent);
        if (!rec) {
            job->~qmoThrJob();
            recGive(ctx, QMO_CACHE_JOB_A, job);
            return nullptr;
        }
        job->AddNtf(ctx, rec, false);
        inc(&parent->pending);
    }
    job->parent = parent;
    job->fn = fn;
    job->arg = arg;
    job->cleanup = cleanup;
    job->refs = 2; /* no other thread sees the record yet */
    return job;
}

void addToSet(qmoThrJobSet *set, qmoThrJob *job, QmoErrorT *s, bool fresh = false)
{
    if (*s == E_OK && set) {
        *s = set->AddJob(job, fresh);
        if (*s != E_OK)
            job->Cancel();
    }
}

} // namespace

qmoThrJob *qmoThrJob::PostChild(qmoThrCtx *ctx, qmoThrJobFn f, void *a, qmoThrJobFn c, qmoThrJobSet *set,
                                QmoErrorT *status)
{
    qmoThrJob *job = newChild(ctx, this, f, a, c);
    QmoErrorT s = E_NO_MEMORY;
    if (job) {
        /* Into the set before the deque: a thief then finds the job complete,
        ** and its lines are not pulled back and forth while they are filled. */
        s = E_OK;
        addToSet(set, job, &s, true);
        if (s == E_OK) {
            enqueueChild(ctx, job, &s, true);
        } else { /* cancelled by the failed add: only dropped from the queue */
            QmoErrorT dropped;
            enqueueChild(ctx, job, &dropped);
        }
    }
    *status = s;
    return job;
}

qmoThrJob *qmoThrJob::ScheduleChild(qmoThrCtx *ctx, qmoThrJobFn f, void *a, qmoThrJobFn c, qmoThrJobSet **deps, int n,
                                    qmoThrJobSet *set, QmoErrorT *status)
{
    qmoThrJob *job = newChild(ctx, this, f, a, c);
    if (!job) {
        *status = E_NO_MEMORY;
        return nullptr;
    }
    job->pending = 1;
    QmoErrorT failed = E_OK;
    for (int i = 0; i < n && failed == E_OK; i++) {
        qmoThrJobSet *dep = deps[i];
        if (!dep || dep->State() > QMO_JOB_RUNNING)
            continue;
        inc(&job->pending);
        qmoThrJobNtf *rec = new (ctx) NtfOnDepDoneCB(job);
        if (!rec) {
            dec(&job->pending);
            failed = E_NO_MEMORY;
        } else {
            dep->AddNtf(ctx, rec, true);
        }
    }
    if (failed != E_OK && cas(&job->state, (int32_t)QMO_JOB_CREATED, (int32_t)QMO_JOB_FAILED))
        job->UnwindNtf(ctx, QMO_JOB_FAILED);
    QmoErrorT s = failed;
    if (dec(&job->pending) == 0) {
        QmoErrorT q;
        enqueueChild(ctx, job, &q);
        if (s == E_OK)
            s = q;
    }
    addToSet(set, job, &s);
    *status = s;
    return job;
}

namespace {

/* Steps 1 and 2 of a post: true when fn already ran (or cannot). */
bool runsAtOnce(qmoThrJobFn fn, void *arg, QmoErrorT *s, qmoThrJob **result)
{
    *result = nullptr;
    if (qmoThrGetJobMaxConcurrency() > 1) {
        *s = poolEntry();
        if (*s == E_OK)
            return false;
        if (*s != E_TRY_AGAIN)
            return true;
    }
    if (!fn) {
        *s = E_INVALID_ARG;
        return true;
    }
    fn(arg);
    *s = E_OK;
    *result = QMO_THR_JOB_DONE;
    return true;
}

qmoThrJob *finishPost(qmoThrJob *job, QmoErrorT s, QmoErrorT *status)
{
    if (status)
        *status = s;
    if (s != E_OK && job) {
        job->Release();
        return nullptr;
    }
    return job;
}

} // namespace

qmoThrJob *qmoThrJob::PostJob(qmoThrJobFn f, void *a, qmoThrJobFn c, qmoThrJobSet *set, QmoErrorT *status)
{
    return ScheduleJob(f, a, c, nullptr, 0, set, status);
}

qmoThrJob *qmoThrJob::ScheduleJob(qmoThrJobFn f, void *a, qmoThrJobFn c, qmoThrJobSet **deps, int n, qmoThrJobSet *set,
                                  QmoErrorT *status)
{
    qmoThrJob *done;
    QmoErrorT s;
    if (runsAtOnce(f, a, &s, &done))
        return finishPost(done, s, status);
    if (!f)
        return finishPost(nullptr, E_INVALID_ARG, status);
    qmoThrCtx *ctx = myCtx();
    if (!ctx)
        return finishPost(nullptr, E_NO_MEMORY, status);
    qmoThrJob *parent = parentOf(ctx);
    qmoThrJob *job = deps && n > 0 ? parent->ScheduleChild(ctx, f, a, c, deps, n, set, &s)
                                   : parent->PostChild(ctx, f, a, c, set, &s);
    return finishPost(job, s, status);
}

/* ---- sub-sets ---- */

bool qmoThrJobSet::SubSet::Pin()
{
    /* Never lifts a finished group's count, not even for an instant: a
    ** waiter that read it then would wait for a finish already delivered. */
    for (int32_t p = Pending(); p > 0; p = Pending())
        if (cas(&pending, p, p + 1))
            return true;
    return false;
}

void qmoThrJobSet::SubSet::Drop(qmoThrCtx *ctx, int32_t n)
{
    if (dec(&pending, n) != 0)
        return;
    cas(&state, (int32_t)QMO_JOB_RUNNING, (int32_t)QMO_JOB_DONE);
    set->Lock();
    if (set->openSub == this)
        set->openSub = nullptr;
    set->Unlock();
    UnwindNtf(ctx, State());
    set->Drop(ctx, ld(&jobCount));
}

void qmoThrJobSet::SubSet::NtfOnJobDone(qmoThrCtx *ctx, qmoThrJob *job, int32_t)
{
    if (policy != QMO_KEEP_NO_RESULTS)
        set->QueueResult(ctx, job);
    Drop(ctx, 1);
}

/* ---- qmoThrJobSet ---- */

void qmoThrJobSet::Lock() { spinLock(&lock); }
void qmoThrJobSet::Unlock() { spinUnlock(&lock); }

qmoThrJobSet *qmoThrJobSet::CreateNew(KeepResultsPolicyT policy, QmoErrorT *status)
{
    QmoErrorT s = E_OK;
    qmoThrJobSet *set = nullptr;
    if (policy < QMO_KEEP_NO_RESULTS || policy > QMO_KEEP_RESULTS_UNTIL_RELEASE)
        s = E_INVALID_ARG;
    else if (qmoThrGetJobMaxConcurrency() > 1 && (s = poolEntry()) == E_TRY_AGAIN)
        s = E_OK;
    if (s == E_OK) {
        void *mem = qmoSysAlloc(sizeof(qmoThrJobSet));
        set = mem ? new (mem) qmoThrJobSet() : nullptr;
        if (set) {
            set->policy = policy;
            set->queue = new qmoMPMCListQueue(cacheCtx());
            set->guard = set->queue;
        }
        if (!set || !set->queue || !set->queue->IsValid()) {
            if (set)
                set->Release();
            set = nullptr;
            s = E_NO_MEMORY;
        }
    }
    if (status)
        *status = s;
    return set;
}

qmoThrJobSet::~qmoThrJobSet()
{
    DropResults(cacheCtx());
    delete queue;
}

void qmoThrJobSet::Release()
{
    if (dec(&refs) == 0) {
        this->~qmoThrJobSet();
        qmoSysFree(this);
    }
}

void qmoThrJobSet::QueueResult(qmoThrCtx *ctx, qmoThrJob *job)
{
    if (policy == QMO_KEEP_NO_RESULTS)
        return;
    /* A job with a clean-up function stays alive beside its argument until
    ** the result is taken (its second value; an argument may be any word). */
    qmoThrJob *keep = job->cleanup ? job : nullptr;
    if (keep)
        inc(&job->refs);
    if (queue->Push(job->arg, keep, ctx))
        inc(&results);
    else if (job->cleanup)
        job->Release();
}

/* A taken result: a job kept with it goes now. */
static void *takeResult(void *value, void *kept)
{
    if (kept)
        static_cast<qmoThrJob *>(kept)->Release();
    return value;
}

void qmoThrJobSet::DropResults(qmoThrCtx *ctx)
{
    if (!queue)
        return;
    void *value, *kept;
    while (queue->Pop(&value, &kept, ctx)) {
        dec(&results);
        takeResult(value, kept);
    }
}

QmoErrorT qmoThrJobSet::Add(qmoThrJob *job) { return AddJob(job, false); }

QmoErrorT qmoThrJobSet::AddJob(qmoThrJob *job, bool fresh)
{
    if (!job)
        return E_INVALID_ARG;
    if (!fresh && policy == QMO_KEEP_NO_RESULTS && job->IsDone())
        return E_OK;
    qmoThrCtx *ctx = cacheCtx();
    /* Only a job with a clean-up function is held until the set finishes:
    ** its clean-up runs no earlier than that. Any other job's record may go
    ** back as soon as it has run, as nothing can tell when it does, and the
    ** finishing set has nothing of it to walk. */
    bool held = job->cleanup != nullptr;
    qmoLQNode *node = held ? new (ctx) qmoLQNode() : nullptr;
    qmoThrJobNtf *rec;
    if (fresh && !job->ownNtfTaken) {
        job->ownNtfTaken = 1;
        rec = ::new (job->ownNtf) NtfOnJobDoneInJob(nullptr);
    } else {
        rec = newDoneNtf(ctx, job, nullptr);
    }
    SubSet *made = nullptr;
    qmoThrJobNtf *chain = nullptr;
    if ((held && !node) || !rec)
        return AddFailed(ctx, node, rec, made, chain);
    /* The open sub-set takes the job by one count that the job's own
    ** notification gives back, so it cannot finish before the record is
    ** attached; a new sub-set (and its chain record) is made only when none
    ** is open, outside the lock. */
    SubSet *sub;
    SubSet *previous = nullptr;
    for (;;) {
        Lock();
        sub = openSub;
        if (sub && sub->Pin())
            break;
        if (made) {
            sub = made;
            made = nullptr;
            sub->set = this;
            sub->policy = policy;
            sub->state = QMO_JOB_RUNNING;
            previous = lastSub;
            sub->pending = previous ? 2 : 1; /* the job, and the previous sub-set's release */
            if (previous)
                previous->next = sub;
            else
                firstSub = sub;
            lastSub = sub;
            openSub = sub;
            break;
        }
        Unlock();
        made = new (ctx) SubSet();
        chain = new (ctx) NtfOnDepSetDoneCB(made);
        if (!made || !chain)
            return AddFailed(ctx, node, rec, made, chain);
    }
    /* Counted while the pin has just brought the sub-set's line here. A
    ** job made by a post cannot finish before it is queued, after this
    ** returns: its count alone keeps the set running meanwhile. Only adders
    ** change the count, under the lock, and the sub-set's finisher reads it
    ** after the count this add holds has come back: a plain store will do. */
    __atomic_store_n(&sub->jobCount, __atomic_load_n(&sub->jobCount, __ATOMIC_RELAXED) + 1, __ATOMIC_RELAXED);
    inc(&pending, fresh ? 1 : 2);
    if (!ld(&running)) { /* idle: running again, with a reference */
        inc(&refs);
        st(&running, true);
        st(&state, (int32_t)QMO_JOB_RUNNING);
        if (policy == QMO_KEEP_RESULTS_WHILE_RUNNING)
            st(&guard, queue);
    }
    if (held) {
        node->first = job;
        node->link = sub->jobs;
        sub->jobs = node;
        inc(&job->refs);
    }
    Unlock();
    if (made) {
        made->~SubSet();
        recGive(ctx, QMO_CACHE_JOB_B, made);
        chain->Recycle(ctx);
    } else if (previous) {
        previous->AddNtf(ctx, chain, true);
    } else if (chain) {
        chain->Recycle(ctx);
    }
    rec->owner = sub;
    if (fresh) {
        job->ntfStack[job->ntfTop++] = rec;
        return E_OK;
    }
    job->AddNtf(ctx, rec, true); /* a done job reports at once */
    Drop(ctx, 1);
    return E_OK;
}

QmoErrorT qmoThrJobSet::AddFailed(qmoThrCtx *ctx, qmoLQNode *node, qmoThrJobNtf *rec, SubSet *fresh,
                                  qmoThrJobNtf *chain)
{
    if (node)
        node->Recycle(ctx);
    if (rec)
        rec->Recycle(ctx);
    if (fresh) {
        fresh->~SubSet();
        recGive(ctx, QMO_CACHE_JOB_B, fresh);
    }
    if (chain)
        chain->Recycle(ctx);
    return E_NO_MEMORY;
}

void qmoThrJobSet::Drop(qmoThrCtx *ctx, int32_t n)
{
    if (dec(&pending, n) == 0)
        Finish(ctx);
}

void qmoThrJobSet::Finish(qmoThrCtx *ctx)
{
    Lock();
    if (Pending() != 0 || !ld(&running)) {
        Unlock();
        return;
    }
    inc(&finishing);
    st(&running, false);
    cas(&state, (int32_t)QMO_JOB_RUNNING, (int32_t)QMO_JOB_DONE);
    SubSet *chain = firstSub;
    firstSub = lastSub = openSub = nullptr;
    qmoMPMCListQueue *q = nullptr;
    if (policy == QMO_KEEP_RESULTS_WHILE_RUNNING)
        while (!(q = __atomic_exchange_n(&guard, (qmoMPMCListQueue *)nullptr, __ATOMIC_ACQ_REL)))
            sched_yield(); /* a reader holds it for a moment */
    Unlock();
    if (q)
        DropResults(ctx);
    while (chain) {
        SubSet *next = chain->next;
        /* One node behind the walk: each job's lines and the next node are
        ** asked for a step before they are used, as they are rarely cached. */
        qmoLQNode *held = nullptr;
        for (qmoLQNode *n = chain->jobs;;) {
            qmoLQNode *link = n ? n->link : nullptr;
            if (link)
                __builtin_prefetch(link);
            if (n) {
                __builtin_prefetch(n->first);
                __builtin_prefetch((char *)n->first + 64);
            }
            if (held) {
                static_cast<qmoThrJob *>(held->first)->Release();
                held->Recycle(ctx);
            }
            if (!n)
                break;
            held = n;
            n = link;
        }
        chain->~SubSet();
        recGive(ctx, QMO_CACHE_JOB_B, chain);
        chain = next;
    }
    dec(&finishing);
    Release(); /* the running state's reference */
}

bool qmoThrJobSet::WaitingIsDone() { return Pending() == 0 && !ld(&running) && ld(&finishing) == 0; }

QmoErrorT qmoThrJobSet::AddNtf(qmoThrCtx *ctx, qmoThrJobNtf *record, bool)
{
    Lock();
    SubSet *sub = ld(&running) ? lastSub : nullptr;
    bool pinned = sub && sub->Pin();
    if (pinned && openSub == sub)
        openSub = nullptr; /* later jobs go to a new sub-set */
    Unlock();
    if (!pinned) { /* idle, or every job so far has finished */
        record->Notify(ctx, this, State());
        record->Recycle(ctx);
        return E_OK;
    }
    sub->AddNtf(ctx, record, true);
    sub->Drop(ctx, 1);
    return E_OK;
}

QmoErrorT qmoThrJobSet::IsAnyDone(void **out)
{
    qmoMPMCListQueue *q = __atomic_exchange_n(&guard, (qmoMPMCListQueue *)nullptr, __ATOMIC_ACQ_REL);
    if (!q)
        return E_FINISHED;
    void *value, *kept;
    bool got = q->Pop(&value, &kept, cacheCtx());
    st(&guard, q);
    if (!got)
        return Pending() > 0 ? E_IN_PROGRESS : E_FINISHED;
    dec(&results);
    void *v = takeResult(value, kept);
    if (out)
        *out = v;
    return E_OK;
}

QmoErrorT qmoThrJobSet::WaitAny(void **out)
{
    for (;;) {
        QmoErrorT s = IsAnyDone(out);
        if (s != E_IN_PROGRESS)
            return s;
        waitUntil(
            [](void *o) {
                auto *set = static_cast<qmoThrJobSet *>(o);
                return ld(&set->results) > 0 || set->Pending() == 0;
            },
            this);
    }
}

QmoErrorT qmoThrJobSet::Cancel()
{
    Lock();
    if (Pending() == 0) {
        Unlock();
        return E_FINISHED;
    }
    inc(&pending);
    cas(&state, (int32_t)QMO_JOB_RUNNING, (int32_t)QMO_JOB_CANCELLED);
    for (SubSet *s = firstSub; s; s = s->next)
        cas(&s->state, (int32_t)QMO_JOB_RUNNING, (int32_t)QMO_JOB_CANCELLED);
    Unlock();
    Drop(cacheCtx(), 1);
    Wait();
    return E_OK;
}

/* ---- C interface ---- */

qmoThrJob *qmoThrJob_Post(qmoThrJobFn fn, void *arg, qmoThrJobFn cleanup, qmoThrJobSet *set)
try {
    return qmoThrJob::PostJob(fn, arg, cleanup, set, nullptr);
}
QMO_C_CATCH(qmoCrtConv)

qmoThrJob *qmoThrJob_Schedule(qmoThrJobFn fn, void *arg, qmoThrJobFn cleanup, qmoThrJobSet **deps, int count,
                              qmoThrJobSet *set)
try {
    return qmoThrJob::ScheduleJob(fn, arg, cleanup, deps, count, set, nullptr);
}
QMO_C_CATCH(qmoCrtConv)

int qmoThrJob_Wait(qmoThrJob *job)
try {
    if (!job)
        return 0;
    return job == QMO_THR_JOB_DONE || job->Wait() == E_OK ? 1 : 0;
}
QMO_C_CATCH(qmoCrtConv)

int qmoThrJob_IsDone(qmoThrJob *job)
try {
    return !job || job == QMO_THR_JOB_DONE || job->IsDone() ? 1 : 0;
}
QMO_C_CATCH(qmoCrtConv)

QmoErrorT qmoThrJob_Cancel(qmoThrJob *)
try {
    return E_NOT_IMPLEMENTED;
}
QMO_C_CATCH(qmoStatusConv)

void qmoThrJob_ReleaseHandle(qmoThrJob **job)
try {
    if (!job)
        return;
    if (*job && *job != QMO_THR_JOB_DONE)
        (*job)->Release();
    *job = nullptr;
}
QMO_C_CATCH_VOID(qmoCrtConv)

QmoErrorT qmoThrJobSet_New(qmoThrJobSet **set, int policy)
try {
    if (!set)
        return E_INVALID_ARG;
    QmoErrorT s;
    *set = qmoThrJobSet::CreateNew((KeepResultsPolicyT)policy, &s);
    return s;
}
QMO_C_CATCH(qmoStatusConv)

void qmoThrJobSet_Dispose(qmoThrJobSet **set)
try {
    if (!set)
        return;
    if (*set)
        (*set)->Release();
    *set = nullptr;
}
QMO_C_CATCH_VOID(qmoCrtConv)

QmoErrorT qmoThrJobSet_Add(qmoThrJobSet *set, qmoThrJob *job)
try {
    if (!set || !job)
        return E_INVALID_ARG;
    return job == QMO_THR_JOB_DONE ? E_OK : set->Add(job);
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoThrJobSet_WaitAll(qmoThrJobSet *set)
try {
    return set ? set->Wait() : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

int qmoThrJobSet_AreAllDone(qmoThrJobSet *set)
try {
    return !set || set->IsDone() ? 1 : 0;
}
QMO_C_CATCH(qmoCrtConv)

QmoErrorT qmoThrJobSet_CancelAll(qmoThrJobSet *set)
try {
    return set ? set->Cancel() : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoThrJobSet_IsAnyDone(qmoThrJobSet *set, void **out)
try {
    return set ? set->IsAnyDone(out) : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoThrJobSet_WaitAny(qmoThrJobSet *set, void **out)
try {
    return set ? set->WaitAny(out) : E_INVALID_ARG;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoThrSetupPoolOfJobWorkerThreads(void)
try {
    return poolEntry();
}
QMO_C_CATCH(qmoStatusConv)

void qmoThrShutdownPoolOfJobWorkerThreads(void)
try {
    shutdownPool();
}
QMO_C_CATCH_VOID(qmoCrtConv)

void qmoThrSetJobMaxConcurrency(int n)
try {
    qmoStoreMaxJobConcurrency((unsigned)clampConcurrency(n));
}
QMO_C_CATCH_VOID(qmoCrtConv)

int qmoThrGetJobMaxConcurrency(void)
try {
    return (int)qmoGetMaxJobConcurrency();
}
QMO_C_CATCH(qmoCrtConv)

void qmoThrBindJobWorkerThreads(int mode)
try {
    if (ld(&unboundByEnv) < 0)
        st(&unboundByEnv, getenv("QMO_USE_UNBOUND_WORKER_THREADS") ? 1 : 0);
    st(&bindWorkers, ld(&unboundByEnv) ? 0 : (mode == 1 ? 1 : 0));
}
QMO_C_CATCH_VOID(qmoCrtConv)

void qmoYield(void)
try {
    sched_yield();
}
QMO_C_CATCH_VOID(qmoCrtConv)
