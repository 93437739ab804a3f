/*
 * Runs caller-supplied task records on worker threads or on the main thread, through one linked
 * queue per worker. Queueing takes a node from the worker's free list, fills it, links it at the
 * tail and posts the work semaphore; the serving loop takes nodes from the head and calls their
 * functions. A synchronous node goes back to the free list through its waiting caller, an
 * asynchronous one through the serving loop. Shutting down a threaded worker depends on order: the
 * final task closes the queue, the thread is waited for, and then the memory is released.
 */
#include "coretools/vyrworkers.h"

#include <cstdio>
#include <cstring>
#include <sys/time.h>

#include "basictk/baselib/baselibsrc/qmothrjob.h"
#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrtrace.h"
#include "platform/platsync.h"

namespace {

using OneWorkerConv = qmoReturnedConv<1, 1>;

/* Nodes are made in batches that live as long as their worker. */
struct wt_node_batch {
    wt_node_batch *next;
    int32_t count;
    // Holds count nodes, not one: the allocation is sized from this member's offset plus count
    // nodes, so it must stay the last member.
    wt_task_node nodes[1];
};

const char kRetrieveWorker[] = "retrieve_named_object";
const size_t kRetrieveStack = 0x800000;

// 0 means that no concurrency was set, and vyr_worker_count then falls back to the processor
// count.
int workerCount = 0;
WorkerThread *mainQueue = nullptr;
int mainQueueEnabled = 0;
thrMutex *coreLockA = nullptr;
thrMutex *coreLockB = nullptr;
thrMutex *coreLockC = nullptr;

wt_node_batch *&batchesOf(WorkerThread *w) { return *reinterpret_cast<wt_node_batch **>(&w->batches); }

// The low four bits are the kind and flags lie above them: 0x22 is a synchronous task (2) run by
// reference (0x20).
int kindOf(int type) { return type & 0xF; }
char kindLetter(int type) { return kindOf(type) == WT_TASK_ASYNC ? 'A' : 'S'; }
// The null test must come first, because the second test reads the record's first word.
bool isFinalTask(const void *task) { return !task || !*(const vyr_task_fn *)task; }

long long microsNow()
{
    struct timeval tv;
    gettimeofday(&tv, nullptr);
    return (long long)tv.tv_sec * 1000000 + tv.tv_usec;
}

void printElapsed(char kind, const char *name, long long started)
{
    long long us = microsNow() - started;
    // 2500000 microseconds print as 2 seconds, 500000 microseconds.
    trace_printf("TID:%d (%c)%32s: %ld seconds, %ld microseconds\n", (int)GetCurrentThreadId(), kind,
                 name ? name : "NULLFUNC", (long)(us / 1000000), (long)(us % 1000000));
}

wt_task_node *takeNode(WorkerThread *w)
{
    thrMutexGuard g(w->node_mutex);
    // The node mutex is already held here, so the expansion is told not to take it; the list is
    // tested again below because it may still be empty.
    if (!w->free_nodes)
        thrInfoExpandResources(w, WT_NODE_BATCH, 0);
    wt_task_node *node = w->free_nodes;
    if (!node)
        return nullptr;
    w->free_nodes = node->next;
    node->next = nullptr;
    // Nodes are reused, so the marks of the last run are cleared; the serving loop reports a node
    // that arrives already marked as processed.
    node->processed = 0;
    node->done = 0;
    return node;
}

/* Puts a chain of nodes back on the free list; answers how many went. */
int recycle(WorkerThread *w, wt_task_node *chain)
{
    thrMutexGuard g(w->node_mutex);
    int n = 0;
    while (chain) {
        // The link must be read before the push overwrites it, or the rest of the chain would be
        // lost.
        wt_task_node *next = chain->next;
        chain->next = w->free_nodes;
        w->free_nodes = chain;
        chain = next;
        n++;
    }
    // Callers compare this with the length they expect: 1 for a synchronous node, 25 for a full
    // group of asynchronous ones.
    return n;
}

/* Fills a taken node with a task; a final task runs the node's own zeroed
** copy, so the serving loop always has a record to read. */
void fillNode(wt_task_node *node, const char *name, void *task, int type)
{
    node->name = name;
    node->type = type;
    if (isFinalTask(task)) {
        memset(node->copy, 0, sizeof node->copy);
        node->task = node->copy;
    } else if (type & WT_TASK_BY_REF) {
        // Nothing is copied, so the caller's record must stay valid until the task has run.
        node->task = task;
    } else {
        // Reads the full 80 bytes whatever the task uses of them. Afterwards the caller may reuse
        // its record, even before the task runs.
        memcpy(node->copy, task, WT_TASK_SIZE);
        node->task = node->copy;
    }
}

WorkerThread *makeWorker(const char *name, bool mainThread)
{
    WorkerThread *w = (WorkerThread *)getmem(sizeof(WorkerThread));
    // Zeroing leaves the queue empty and open and the node lists null, which the expansion below
    // relies on when it links the first batch.
    memset(w, 0, sizeof *w);
    w->name = vyr_strdup(name ? name : "");
    w->main_thread = mainThread;
    w->queue_mutex = thrMutex_New();
    w->node_mutex = thrMutex_NewRecursive();
    w->work_sem = thrSemaphore_New();
    thrInfoExpandResources(w, WT_NODE_BATCH, 1);
    return w;
}

int queueTask(WorkerThread *worker, const char *name, void *task, int type);

void freeWorker(WorkerThread *w)
{
    {
        thrMutexGuard g(w->node_mutex);
        if (w->processed)
            dbg_err_crash("_workerthread_free", "Found unrecycled resources");
        // Nodes are embedded in their batches and cannot be released singly. Their semaphores are
        // separate objects, so they go before the memory that holds the pointers to them.
        for (wt_node_batch *b = batchesOf(w); b;) {
            wt_node_batch *next = b->next;
            for (int i = 0; i < b->count; i++)
                thrSemaphore_Delete(b->nodes[i].done_sem);
            rlsmem(b);
            b = next;
        }
    }
    thrMutex_Delete(w->queue_mutex);
    thrMutex_Delete(w->node_mutex);
    thrSemaphore_Delete(w->work_sem);
    if (!w->main_thread && w->thread)
        thrCThread_Delete(w->thread);
    rlsmem(w->name);
    rlsmem(w);
}

} // namespace

extern "C" {

void thrInfoExpandResources(WorkerThread *worker, int count, int lock)
{
    if (!worker || count <= 0)
        return;
    // A caller that passes lock as 0 must hold the node mutex itself, as takeNode does, since the
    // free list and batch list change below.
    thrMutex *m = lock ? worker->node_mutex : nullptr;
    thrMutexGuard g(m);
    size_t bytes = offsetof(wt_node_batch, nodes) + (size_t)count * sizeof(wt_task_node);
    wt_node_batch *b = (wt_node_batch *)getmem(bytes);
    memset(b, 0, bytes);
    b->count = count;
    b->next = batchesOf(worker);
    batchesOf(worker) = b;
    DWORD self = GetCurrentThreadId();
    // Pushing from the last node back to the first leaves nodes[0] on top of the free list, so a
    // new batch is handed out in array order.
    for (int i = count - 1; i >= 0; i--) {
        wt_task_node *node = &b->nodes[i];
        node->done_sem = thrSemaphore_New();
        node->creator = self;
        node->next = worker->free_nodes;
        worker->free_nodes = node;
    }
    worker->nodes_made += count;
}

void WorkerThread_main(thrThread *thread)
{
    WorkerThread *w = (WorkerThread *)thrCThread_GetData((thrCThread *)thread);
    __atomic_store_n(&w->thread_id, GetCurrentThreadId(), __ATOMIC_RELAXED);
    WorkerThread_process_tasks(w);
}

WorkerThread *WorkerThread_new(const char *name)
{
    if (!thrThreadingOn())
        return nullptr;
    WorkerThread *w = makeWorker(name, false);
    w->thread = thrCThread_New(0);
    // Function and data are set before the start, because the new thread fetches its worker from
    // that data as its first step.
    thrCThread_SetFunc(w->thread, WorkerThread_main);
    thrCThread_SetData(w->thread, w);
    // The worker with exactly this name gets a stack of 0x800000 bytes (8 MiB); a null name is
    // tested first because strcmp needs a string.
    bool big = name && strcmp(name, kRetrieveWorker) == 0;
    int started = big ? thrCThread_StartWithStack(w->thread, THR_MODE_JOINABLE, kRetrieveStack)
                      : thrCThread_Start(w->thread, THR_MODE_JOINABLE);
    if (!started) {
        // Freed directly rather than through _workerthread_free, which would queue a final task
        // and wait for a thread that never started.
        freeWorker(w);
        return nullptr;
    }
    return w;
}

int WorkerThread_do_task(WorkerThread *worker, const char *name, void *task, int type)
{
    // A refusal (-1) and a queued asynchronous task (0) both become 0, so an asynchronous caller
    // cannot tell them apart; 1 means that a synchronous task has run.
    int r = queueTask(worker, name, task, type);
    return r < 0 ? 0 : r;
}

} // extern "C"

namespace {

/* WorkerThread_do_task's answer, or -1 when the task was refused. */
int queueTask(WorkerThread *worker, const char *name, void *task, int type)
{
    const char *me = "WorkerThread_do_task";
    if (!worker)
        return -1;
    if (kindOf(type) != WT_TASK_ASYNC && kindOf(type) != WT_TASK_SYNC) {
        dbg_err_crash(me, "Bad task type specified");
        return -1; /* neither waited for nor recycled: refused */
    }
    // The caller stays blocked until the task is done, so its record outlives the run and needs no
    // copy. The task can also write results into it.
    if (kindOf(type) == WT_TASK_SYNC)
        type |= WT_TASK_BY_REF;
    wt_task_node *node = takeNode(worker);
    if (!node)
        return -1;
    fillNode(node, name, task, type);
    bool final = isFinalTask(task);

    thrMutex_Lock(worker->queue_mutex);
    // The closed flag is tested under the same lock as the append, so no task can slip in behind
    // the final one. The refused node was never linked and goes straight back.
    if (worker->closed) {
        thrMutex_Unlock(worker->queue_mutex);
        recycle(worker, node);
        return -1;
    }
    if (!worker->head && worker->tail)
        dbg_err_crash(me, "Corrupt last task state");
    if (worker->tail)
        worker->tail->next = node;
    else
        worker->head = node;
    worker->tail = node;
    if (final) {
        // Set while the lock is still held: later callers are refused, while the tasks queued
        // before this one are still served in order.
        worker->closed = 1;
        if (kindOf(type) == WT_TASK_ASYNC)
            dbg_err_crash(me, "Final Task cannot be of type WT_TASK_ASYNC");
        if (worker->verbose)
            trace_printf("NULL FUNCTION NAME: Adding final task.\n");
    } else if (worker->verbose) {
        trace_printf("(%c Req by TID:%d for TID:%d), Queueing task %s\n", kindLetter(type), (int)GetCurrentThreadId(),
                     (int)node->creator, name ? name : "NULLFUNC");
    }
    thrSemaphore_Post(worker->work_sem);
    thrMutex_Unlock(worker->queue_mutex);

    // From the unlock on, an asynchronous node belongs to the serving loop and must not be touched
    // here.
    if (kindOf(type) == WT_TASK_ASYNC)
        return 0;
    long long started = worker->verbose ? microsNow() : 0;
    // A task must not queue synchronously to the worker that is running it: that worker could not
    // reach the new node, and this wait would not end.
    thrSemaphore_Wait(node->done_sem);
    if (worker->verbose)
        printElapsed('S', name, started);
    node->done = 1;
    // The serving loop unlinks a node before running it, so a link left here would make recycle
    // return nodes that are still queued.
    if (node->next)
        dbg_err_crash(me, "Found a processed task that was not detatched");
    node->next = nullptr;
    if (recycle(worker, node) != 1)
        dbg_err_crash(me, "Inconsistent resource count");
    return 1;
}

} // namespace

extern "C" {

void WorkerThread_do_multiple_async_tasks(WorkerThread *worker, const char *name, int count, void *tasks, int flags)
{
    const char *me = "WorkerThread_do_multiple_async_tasks";
    if (!worker || count <= 0 || !tasks)
        return;
    int type = WT_TASK_ASYNC | (flags & WT_TASK_BY_REF);
    wt_task_node *first = nullptr, *last = nullptr;
    bool final = false;
    for (int i = 0; i < count; i++) {
        // Records lie back to back at 80-byte steps, so the record with index 2 starts at byte
        // 160.
        void *task = (char *)tasks + (size_t)i * WT_TASK_SIZE;
        if (isFinalTask(task)) {
            if (i < count - 1) {
                dbg_err_crash(me, "Found unexpected terminating task");
                // A record without a function is accepted as the last one only. An earlier one is
                // skipped, so that the records after it are not queued behind a final task.
                continue;
            }
            final = true;
        }
        wt_task_node *node = takeNode(worker);
        if (!node)
            break;
        fillNode(node, name, task, type);
        // The chain is built without the queue lock, since no other thread can see it yet; the
        // lock is held just for the splice.
        if (last)
            last->next = node;
        else
            first = node;
        last = node;
    }
    if (!first)
        return;
    thrMutex_Lock(worker->queue_mutex);
    if (worker->closed) {
        dbg_err_crash(me, "End Signal already received");
        thrMutex_Unlock(worker->queue_mutex);
        recycle(worker, first);
        return;
    }
    if (worker->tail)
        worker->tail->next = first;
    else
        worker->head = first;
    worker->tail = last;
    if (final)
        worker->closed = 1;
    // One post is enough for the whole chain, because the serving loop goes on taking nodes until
    // the queue is empty.
    thrSemaphore_Post(worker->work_sem);
    thrMutex_Unlock(worker->queue_mutex);
}

/* Waits on the work semaphore only while the queue is empty, so a chain
** queued with one post is served whole and a post beyond the semaphore's
** limit loses nothing. With threading off nothing can arrive while the
** queue is empty, so the loop ends there instead of spinning. */
void WorkerThread_process_tasks(WorkerThread *worker)
{
    const char *me = "WorkerThread_process_tasks";
    if (!worker)
        return;
    if (worker->verbose)
        trace_printf("Entering process tasks loop: Thread %s\n", worker->name);
    bool ended = false;
    while (!ended) {
        if (worker->processed_count > WT_RECYCLE_GROUP)
            dbg_err_crash(me, "Not freeing resources");
        thrMutex_Lock(worker->queue_mutex);
        wt_task_node *node = worker->head;
        if (!node) {
            // Read under the lock together with the empty head: closed and empty means that the
            // final task was already taken, so waiting would be pointless.
            bool closed = worker->closed;
            thrMutex_Unlock(worker->queue_mutex);
            if (closed || !thrThreadingOn())
                break;
            // Tasks taken without a wait leave their posts in the semaphore. Such a wait returns
            // at once, finds the queue empty and comes back here, so a wake-up is no proof of
            // work.
            thrSemaphore_Wait(worker->work_sem);
            continue;
        }
        worker->head = node->next;
        if (!worker->head) {
            if (worker->tail != node)
                dbg_err_crash(me, "Corrupt last task state");
            worker->tail = nullptr;
        }
        // Detached before it runs: the synchronous caller checks for this, and the processed list
        // reuses the same link.
        node->next = nullptr;
        if (node->processed)
            dbg_err_crash(me, "Corrupt task state");
        thrMutex_Unlock(worker->queue_mutex);

        // The function is read before the call, so the tests after it still hold if the task
        // overwrites its own record.
        vyr_task_fn fn = *(vyr_task_fn *)node->task;
        if (worker->verbose) {
            if (fn)
                trace_printf("(TID:%d, Req by TID:%d), Processing task %s\n", (int)GetCurrentThreadId(),
                             (int)node->creator, node->name ? node->name : "NULLFUNC");
            else
                trace_printf("Processing task QUEUE END TASK\n");
        }
        if (fn) {
            long long started = worker->verbose ? microsNow() : 0;
            fn(node->task);
            if (worker->verbose)
                printElapsed(kindLetter(node->type), node->name, started);
        } else {
            ended = true;
        }

        // Must come before the post below, after which the waiting caller may recycle the node and
        // another thread may take it.
        node->processed = 1;
        if (kindOf(node->type) == WT_TASK_SYNC) {
            if (!fn && !worker->closed)
                dbg_err_crash(me, "Unexpected condition");
            /* The waiting caller owns the node from here on. */
            thrSemaphore_Post(node->done_sem);
        } else {
            node->done = 1;
            // Finished asynchronous nodes collect on a list that only the serving thread uses, so
            // the node mutex is taken once for 25 tasks instead of once per task.
            node->next = worker->processed;
            worker->processed = node;
            if (++worker->processed_count == WT_RECYCLE_GROUP) {
                if (recycle(worker, worker->processed) != WT_RECYCLE_GROUP)
                    dbg_err_crash(me, "Inconsistent resource count");
                worker->processed = nullptr;
                worker->processed_count = 0;
            }
        }
    }
    // Returns the remainder of an unfinished group: after 60 asynchronous tasks, two groups of 25
    // are already back and 10 nodes are left. freeWorker reports a list that is not empty.
    recycle(worker, worker->processed);
    worker->processed = nullptr;
    worker->processed_count = 0;
    if (worker->verbose)
        trace_printf("Exiting process tasks loop: Thread %s\n", worker->name);
}

void _workerthread_free(WorkerThread **worker)
{
    if (!worker || !*worker)
        return;
    WorkerThread *w = *worker;
    if (!w->main_thread && w->thread) {
        // Without a thread of its own a worker has nobody to answer this wait, hence the test
        // above. If the queue is already closed the call is refused and returns at once.
        WorkerThread_do_task(w, nullptr, nullptr, WT_TASK_SYNC);
        // The end of the final task is not the end of the thread, which still recycles nodes and
        // may trace the worker's name, so the memory must wait for the thread.
        thrThread_Wait(w->thread);
    }
    freeWorker(w);
    *worker = nullptr;
}

int workerthread_free_ptr(WorkerThread *worker)
{
    if (!worker)
        return 0;
    // Clears the local copy of the pointer only; the caller's own pointer is stale afterwards.
    _workerthread_free(&worker);
    return 1;
}

int MTtask_queue_is_enabled(void) { return __atomic_load_n(&mainQueueEnabled, __ATOMIC_ACQUIRE); }

int MTtask_queue_set_enable(int enable)
{
    const char *me = "MTtask_queue_set_enable";
    int previous = MTtask_queue_is_enabled();
    if (!thrIsInMainThread()) {
        dbg_err_crash(me, "Invoked from outside Main Thread!");
        return previous;
    }
    if (enable) {
        if (mainQueue && mainQueue->head)
            dbg_err_crash(me, "job queue has leftover tasks from previous invocation!");
        if (previous)
            dbg_err_crash(me, "recursion is illegal");
        if (mainQueue) {
            thrMutexGuard g(mainQueue->queue_mutex);
            // A final task closed the queue in the last round. The same queue object is reopened,
            // and it is kept when the queue is disabled.
            mainQueue->closed = 0;
        } else {
            mainQueue = makeWorker("MainThread", true);
            mainQueue->thread_id = GetCurrentThreadId();
        }
        // Stored last with release order: a thread that reads 1 with the acquire load also sees
        // the finished queue behind mainQueue.
        __atomic_store_n(&mainQueueEnabled, 1, __ATOMIC_RELEASE);
    } else {
        if (mainQueue) {
            thrMutexGuard g(mainQueue->queue_mutex);
            if (mainQueue->head)
                dbg_err_crash(me, "job queue has pending tasks!");
        }
        if (!previous)
            dbg_err_crash(me, "not enabled");
        __atomic_store_n(&mainQueueEnabled, 0, __ATOMIC_RELEASE);
    }
    return previous;
}

int MainThread_do_task(const char *name, void *task, int type)
try {
    if (kindOf(type) != WT_TASK_ASYNC && kindOf(type) != WT_TASK_SYNC)
        dbg_err_crash(name ? name : "MainThread_do_task", "Illegal MTtask type");
    else if (!thrIsInMainThread()) {
        // Uses queueTask because WorkerThread_do_task answers 0 for a queued asynchronous task as
        // well; here 0 and 1 both become 1, and only the refusal becomes 0.
        if (MTtask_queue_is_enabled())
            return queueTask(mainQueue, name, task, type) < 0 ? 0 : 1;
        dbg_order_debug("MainThread_do_task", "MT Utility not enabled and detected non main thread");
    }
    // Reached on the main thread, after a bad type, or off the main thread while the queue is
    // disabled. The task then runs directly on the calling thread, and a null function has nothing
    // to run.
    if (isFinalTask(task))
        return 0;
    (*(vyr_task_fn *)task)(task);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

void MainThread_ServiceTaskRequests(void)
{
    if (!thrIsInMainThread()) {
        dbg_err_crash("MainThread_ServiceTaskRequests", "Illegal call from non main thread id %d",
                      (int)GetCurrentThreadId());
        return;
    }
    // With threading on this blocks until a final task arrives, not just until the queue is empty,
    // so some thread must queue one to let the main thread go on.
    if (mainQueue)
        WorkerThread_process_tasks(mainQueue);
}

int vyr_set_job_concurrency(void *, const char *text)
{
    if (!thrThreadingOn())
        return 0;
    int n = 0;
    if (!text || sscanf(text, "%d", &n) != 1 || n <= 0)
        return -1;
    qmoThrSetJobMaxConcurrency(n);
    // The job library gets the number as given, while the count kept here stops at 4: "8" passes
    // on 8 and stores 4, "3" gives 3 to both.
    __atomic_store_n(&workerCount, n < WT_MAX_WORKERS ? n : (int)WT_MAX_WORKERS, __ATOMIC_RELEASE);
    return 0;
}

int vyr_worker_count(void)
try {
    // Debug allocators track blocks per thread: keep to one worker.
    if (get_dbg_memory_config())
        return 1;
    int set = __atomic_load_n(&workerCount, __ATOMIC_ACQUIRE);
    // The processor count is returned as it is; the limit of 4 applies to a count that was set.
    return set ? set : thrGetNumberOfProcessors();
}
QMO_C_CATCH(OneWorkerConv)

void core_locks_new(void)
{
    // Existing mutexes are kept on a second call. The tests are not locked themselves, so the
    // first call belongs before other threads use these locks; until then locking does nothing.
    if (!coreLockA)
        coreLockA = thrMutex_New();
    if (!coreLockB)
        coreLockB = thrMutex_NewRecursive();
    if (!coreLockC)
        coreLockC = thrMutex_NewRecursive();
}

void core_lock_a(void)
{
    // The main thread passes without locking, so this mutex excludes other threads from each other
    // but not from the main thread. It is not recursive: a holder must not take it again.
    if (coreLockA && !thrIsInMainThread())
        thrMutex_Lock(coreLockA);
}

void core_unlock_a(void)
{
    // Repeats the test of core_lock_a, so a thread that skipped the lock also skips the unlock.
    if (coreLockA && !thrIsInMainThread())
        thrMutex_Unlock(coreLockA);
}

void core_lock_b(void)
{
    if (coreLockB)
        thrMutex_Lock(coreLockB);
}

void core_unlock_b(void)
{
    if (coreLockB)
        thrMutex_Unlock(coreLockB);
}

// 0 also stands for a mutex that was not created yet, so a caller must not unlock after it.
int core_trylock_b(void) { return coreLockB ? thrMutex_TryLock(coreLockB) : 0; }

void core_lock_c(void)
{
    if (coreLockC)
        thrMutex_Lock(coreLockC);
}

void core_unlock_c(void)
{
    if (coreLockC)
        thrMutex_Unlock(coreLockC);
}

} // extern "C"
