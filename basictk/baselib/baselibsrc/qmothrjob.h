/*
** The job scheduler: small functions (jobs) run on a pool of worker threads
** with work stealing. A job may post children and finishes only when they
** have; job sets collect jobs so that a caller can wait for all or any of
** them, cancel them and receive their results (a job's argument).
**
** The pool has maximum-concurrency contexts: the first belongs to the one
** thread outside the workers that is attached (the thread that set the pool
** up, or the next one after a shutdown); the others are worker threads of the
** thread library, so a pool above concurrency 1 needs threading switched on.
** Another outside thread cannot attach while one is: its posts run at once on
** its own thread, as they do at concurrency 1, where every job runs inline
** and the already-done handle QMO_THR_JOB_DONE comes back.
**
** Waiting threads help: they run their own jobs and steal others' until what
** they wait for is done. A job is never interrupted; cancelling drops what
** has not started.
*/
#pragma once

#include <cstddef>
#include <cstdint>

#include "basictk/rtlcore/qmoerr.h"
#include "basictk/rtlcore/qmothrenv.h"
#include "platform/vyrexport.h"

typedef void (*qmoThrJobFn)(void *arg);

class qmoThrJob;
class qmoThrJobSet;
class qmoThrJobBase;
class qmoMPMCListQueue;
struct qmoLQNode;

/* The handle of a job that ran at once. */
#define QMO_THR_JOB_DONE ((qmoThrJob *)(intptr_t)-1)

enum qmoThrJobStateT {
    QMO_JOB_CREATED = 0,
    QMO_JOB_QUEUED = 1,
    QMO_JOB_RUNNING = 2, /* also while its children run */
    QMO_JOB_DONE = 3,
    QMO_JOB_CANCELLED = 4,
    QMO_JOB_FAILED = 5, /* could not be queued */
};

enum KeepResultsPolicyT {
    QMO_KEEP_NO_RESULTS = 0,
    QMO_KEEP_RESULTS_WHILE_RUNNING = 1,
    QMO_KEEP_RESULTS_UNTIL_RELEASE = 2,
};

/* A notification: told once that its source finished, with the final state.
** Records come from the job caches and go back after the call. */
class qmoThrJobNtf {
public:
    virtual void Notify(qmoThrCtx *ctx, qmoThrJobBase *source, int32_t state) = 0;

    qmoThrJobBase *owner;
    qmoThrJobNtf *link;

    static void *operator new(size_t size, qmoThrCtx *ctx) noexcept;
    static void operator delete(void *p, qmoThrCtx *ctx);
    /* Back to the cache; a record kept inside a job stays where it is. */
    virtual void Recycle(qmoThrCtx *ctx);

protected:
    explicit qmoThrJobNtf(qmoThrJobBase *owner) : owner(owner), link(nullptr) {}
    ~qmoThrJobNtf() = default;
};

class VYR_EXPORT qmoThrJobBase {
public:
    /* E_OK once done, helping meanwhile. */
    virtual QmoErrorT Wait();
    virtual bool IsDone();
    virtual QmoErrorT Cancel() = 0;
    virtual void Release() = 0;
    virtual ~qmoThrJobBase() = default;
    /* Stores the record; a finished owner calls it at once when asked to
    ** (else answers E_FINISHED). Either way the record is consumed. */
    virtual QmoErrorT AddNtf(qmoThrCtx *ctx, qmoThrJobNtf *record, bool deliverIfDone);
    /* Calls every record once with the final state; later adds see a
    ** finished owner. */
    virtual void UnwindNtf(qmoThrCtx *ctx, int32_t state);
    /* A job this one waits for has finished. */
    virtual void NtfOnJobDone(qmoThrCtx *ctx, qmoThrJob *job, int32_t state);
    virtual bool WaitingIsDone();

    int32_t State() const { return __atomic_load_n(&state, __ATOMIC_ACQUIRE); }
    int32_t Pending() const { return __atomic_load_n(&pending, __ATOMIC_ACQUIRE); }

protected:
    /* Takes the notification lock; false (the record delivered or dropped,
    ** the answer in *s) when the owner has finished. */
    bool LockNtf(qmoThrCtx *ctx, qmoThrJobNtf *record, bool deliverIfDone, QmoErrorT *s);
    void AppendNtf(qmoThrJobNtf *record);
    /* Takes the lock for good; false when it was taken before. */
    bool FinishNtf();

public:
    int32_t state = QMO_JOB_CREATED;
    int32_t pending = 0;
    int32_t refs = 1;
    int32_t ntfLock = 0; /* 0 free, 1 busy, 2 finished */
    qmoThrJobNtf *ntfList = nullptr;
    qmoThrJobNtf *ntfTail = nullptr;
};

class VYR_EXPORT qmoThrJob : public qmoThrJobBase {
public:
    /* The job, QMO_THR_JOB_DONE when it ran at once (concurrency 1, or an
    ** outside thread while another is attached), null on failure; status
    ** (E_INVALID_ARG without a function, E_NO_MEMORY, the pool's) to *st. */
    static qmoThrJob *PostJob(qmoThrJobFn fn, void *arg, qmoThrJobFn cleanup, qmoThrJobSet *set,
                              QmoErrorT *st = nullptr);
    /* Queued once every set of deps that is not done has finished. */
    static qmoThrJob *ScheduleJob(qmoThrJobFn fn, void *arg, qmoThrJobFn cleanup, qmoThrJobSet **deps, int count,
                                  qmoThrJobSet *set, QmoErrorT *st = nullptr);

    QmoErrorT Cancel() override;
    void Release() override;
    ~qmoThrJob() override;
    QmoErrorT AddNtf(qmoThrCtx *ctx, qmoThrJobNtf *record, bool deliverIfDone) override;
    void UnwindNtf(qmoThrCtx *ctx, int32_t state) override;
    void NtfOnJobDone(qmoThrCtx *ctx, qmoThrJob *job, int32_t state) override;

    /* On this job as parent. */
    qmoThrJob *PostChild(qmoThrCtx *ctx, qmoThrJobFn fn, void *arg, qmoThrJobFn cleanup, qmoThrJobSet *set,
                         QmoErrorT *st);
    qmoThrJob *ScheduleChild(qmoThrCtx *ctx, qmoThrJobFn fn, void *arg, qmoThrJobFn cleanup, qmoThrJobSet **deps,
                             int count, qmoThrJobSet *set, QmoErrorT *st);

    static void *operator new(size_t size, qmoThrCtx *ctx) noexcept;
    static void operator delete(void *p, qmoThrCtx *ctx);
    static void operator delete(void *p);

    enum { INLINE_NTFS = 16 };

    qmoThrJob *parent = nullptr;
    qmoThrJobFn fn = nullptr;
    void *arg = nullptr;
    qmoThrJobFn cleanup = nullptr; /* called with arg by the destructor */
    /* What every job touches comes before the inline stack's far entries,
    ** so a job moving between threads brings two lines rather than four. */
    int32_t ntfTop = 0;
    /* The first done-notification made for this job (its parent's or its
    ** first set's) lives here rather than in a record of its own, so the
    ** thread that finishes the job finds it on the job's own lines. */
    int32_t ownNtfTaken = 0;
    void *ownNtf[3];
    qmoThrJobNtf *ntfStack[INLINE_NTFS]; /* entries below ntfTop only */
};

class VYR_EXPORT qmoThrJobSet : public qmoThrJobBase {
public:
    /* A group of the set's jobs; each group after the first finishes only
    ** after the one before it. */
    class SubSet : public qmoThrJobBase {
    public:
        QmoErrorT Cancel() override { return E_FINISHED; }
        void Release() override {}
        void NtfOnJobDone(qmoThrCtx *ctx, qmoThrJob *job, int32_t state) override;
        bool WaitingIsDone() override { return Pending() == 0; }
        /* Holds the group open while pending is above 0. */
        bool Pin();
        void Drop(qmoThrCtx *ctx, int32_t n);

        static void *operator new(size_t size, qmoThrCtx *ctx) noexcept;
        static void operator delete(void *p, qmoThrCtx *ctx);
        static void operator delete(void *p);

        qmoThrJobSet *set = nullptr;
        int32_t policy = QMO_KEEP_NO_RESULTS; /* the set's, read here by finishing jobs */
        qmoLQNode *jobs = nullptr;            /* held jobs (those with a clean-up function), newest first */
        int32_t jobCount = 0;
        SubSet *next = nullptr;
    };

    /* A new idle set; null with E_NO_MEMORY (or the pool's status). */
    static qmoThrJobSet *CreateNew(KeepResultsPolicyT policy, QmoErrorT *st = nullptr);

    /* Records a job (a done one under policy 0 is ignored). */
    QmoErrorT Add(qmoThrJob *job);
    /* As Add; fresh: a job just made by a post, that no other thread can
    ** see or finish until it is queued. */
    QmoErrorT AddJob(qmoThrJob *job, bool fresh);
    /* A result to *out (E_OK), else E_IN_PROGRESS while jobs are pending,
    ** else E_FINISHED. */
    QmoErrorT IsAnyDone(void **out);
    /* As IsAnyDone, helping until a result comes or nothing is pending. */
    QmoErrorT WaitAny(void **out);
    /* Marks the set cancelled and helps until its jobs finished (they are
    ** not stopped); E_FINISHED when nothing is pending. */
    QmoErrorT Cancel() override;
    void Release() override;
    QmoErrorT AddNtf(qmoThrCtx *ctx, qmoThrJobNtf *record, bool deliverIfDone) override;
    bool WaitingIsDone() override;
    ~qmoThrJobSet() override;

    KeepResultsPolicyT policy = QMO_KEEP_NO_RESULTS;
    int32_t lock = 0;
    bool running = false; /* holds the reference of its running state */
    int32_t finishing = 0;
    int32_t results = 0;
    SubSet *firstSub = nullptr;
    SubSet *lastSub = nullptr;
    SubSet *openSub = nullptr;
    qmoMPMCListQueue *queue = nullptr;
    qmoMPMCListQueue *guard = nullptr; /* the queue while a reader may take it */

    /* The set's pending count went down by n. */
    void Drop(qmoThrCtx *ctx, int32_t n);

private:
    qmoThrJobSet() { state = QMO_JOB_DONE; }
    void Finish(qmoThrCtx *ctx);
    QmoErrorT AddFailed(qmoThrCtx *ctx, qmoLQNode *node, qmoThrJobNtf *rec, SubSet *fresh, qmoThrJobNtf *chain);
    void QueueResult(qmoThrCtx *ctx, qmoThrJob *job);
    void DropResults(qmoThrCtx *ctx);
    void Lock();
    void Unlock();
};

VYR_BEGIN_C

VYR_EXPORT qmoThrJob *qmoThrJob_Post(qmoThrJobFn fn, void *arg, qmoThrJobFn cleanup, qmoThrJobSet *set);
VYR_EXPORT qmoThrJob *qmoThrJob_Schedule(qmoThrJobFn fn, void *arg, qmoThrJobFn cleanup, qmoThrJobSet **deps, int count,
                                         qmoThrJobSet *set);
/* 1 when done (or the done handle), 0 for null. */
VYR_EXPORT int qmoThrJob_Wait(qmoThrJob *job);
/* True for null, the done handle or a done job. */
VYR_EXPORT int qmoThrJob_IsDone(qmoThrJob *job);
/* E_NOT_IMPLEMENTED, whatever the handle. */
VYR_EXPORT QmoErrorT qmoThrJob_Cancel(qmoThrJob *job);
/* Releases a real job and clears the handle. */
VYR_EXPORT void qmoThrJob_ReleaseHandle(qmoThrJob **job);

VYR_EXPORT QmoErrorT qmoThrJobSet_New(qmoThrJobSet **set, int policy);
VYR_EXPORT void qmoThrJobSet_Dispose(qmoThrJobSet **set);
VYR_EXPORT QmoErrorT qmoThrJobSet_Add(qmoThrJobSet *set, qmoThrJob *job);
VYR_EXPORT QmoErrorT qmoThrJobSet_WaitAll(qmoThrJobSet *set);
VYR_EXPORT int qmoThrJobSet_AreAllDone(qmoThrJobSet *set);
VYR_EXPORT QmoErrorT qmoThrJobSet_CancelAll(qmoThrJobSet *set);
VYR_EXPORT QmoErrorT qmoThrJobSet_IsAnyDone(qmoThrJobSet *set, void **out);
VYR_EXPORT QmoErrorT qmoThrJobSet_WaitAny(qmoThrJobSet *set, void **out);

/* Sets the pool up, or attaches the calling thread to it: E_INTERNAL_ERROR
** without a thread environment, E_TRY_AGAIN while another outside thread is
** attached. */
VYR_EXPORT QmoErrorT qmoThrSetupPoolOfJobWorkerThreads(void);
/* Stops and joins the workers (each after its current pass); the jobs left
** in the attached thread's deque run on the caller when it is that thread. */
VYR_EXPORT void qmoThrShutdownPoolOfJobWorkerThreads(void);
/* n, 1 for n <= 0, at most the processors and 64; read when a pool is set up. */
VYR_EXPORT void qmoThrSetJobMaxConcurrency(int n);
VYR_EXPORT int qmoThrGetJobMaxConcurrency(void);
/* Workers are pinned to processors when mode is 1, unless the environment
** names QMO_USE_UNBOUND_WORKER_THREADS (read at the first call). */
VYR_EXPORT void qmoThrBindJobWorkerThreads(int mode);
/* Gives up the rest of the time slice. */
VYR_EXPORT void qmoYield(void);

VYR_END_C

/* The worker threads running now (for inspection). */
int qmoThrJobRunningWorkers();
