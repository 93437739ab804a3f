/*
** Task queues served by worker threads, the main-thread queue, how many
** workers the process may keep busy, and three spare core mutexes.
**
** A task is a caller-owned record of WT_TASK_SIZE bytes whose first word is
** its function, called with the task's address; a null task or a null
** function is a queue's final task. Any thread queues a task to a worker
** asynchronously (queue and return) or synchronously (queue and wait until
** the worker has run it). The queue mutex guards a worker's queue, tail and
** closed flag; the node mutex its free nodes. Nodes are never freed while
** their worker lives.
**
** Workers need the thread library's threading switch on: while it is off no
** worker is made, every thread counts as the main thread and
** MainThread_do_task runs each task at once on its caller.
*/
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"
#include "platform/wintypes.h"

class thrCThread;
class thrMutex;
class thrSemaphore;
class thrThread;

enum {
    WT_TASK_SIZE = 80,
    WT_TASK_ASYNC = 1,
    WT_TASK_SYNC = 2,
    WT_TASK_BY_REF = 0x20, /* the worker runs the caller's record, not a copy */
    WT_NODE_BATCH = 50,
    WT_RECYCLE_GROUP = 25,
    WT_MAX_WORKERS = 4
};

/* A task is a caller-owned record whose first word is its function. */
typedef void (*vyr_task_fn)(void *task);

struct wt_task_node {
    void *task; /* the caller's record, or `copy` */
    const char *name;
    int32_t type;
    int32_t processed;
    thrSemaphore *done_sem;
    DWORD creator;
    int32_t done;
    wt_task_node *next;
    alignas(8) unsigned char copy[WT_TASK_SIZE];
};

struct WorkerThread {
    char *name;
    int32_t main_thread; /* served by the main thread, no thread of its own */
    DWORD thread_id;
    wt_task_node *head;
    wt_task_node *tail;
    wt_task_node *free_nodes;
    int32_t nodes_made;
    wt_task_node *processed; /* asynchronous nodes run, not yet recycled */
    int32_t processed_count;
    thrCThread *thread;
    thrMutex *queue_mutex;
    thrSemaphore *work_sem;
    thrMutex *node_mutex; /* recursive */
    int32_t closed;       /* a final task is queued */
    int32_t verbose;
    void *batches; /* the node batches, freed with the worker */
};

VYR_BEGIN_C

/* Null while threading is off (no thread could serve it). */
WorkerThread *WorkerThread_new(const char *name);
/* The worker's thread: serves its queue until the final task. */
void WorkerThread_main(thrThread *thread);
/* 1 after a synchronous task has run; 0 for an asynchronous one or when the
** worker is closed. */
int WorkerThread_do_task(WorkerThread *worker, const char *name, void *task, int type);
/* `tasks`: `count` records of WT_TASK_SIZE bytes each; flags WT_TASK_BY_REF. */
void WorkerThread_do_multiple_async_tasks(WorkerThread *worker, const char *name, int count, void *tasks, int flags);
void WorkerThread_process_tasks(WorkerThread *worker);
void _workerthread_free(WorkerThread **worker);
int workerthread_free_ptr(WorkerThread *worker);
void thrInfoExpandResources(WorkerThread *worker, int count, int lock);

int MTtask_queue_set_enable(int enable);
int MTtask_queue_is_enabled(void);
/* Type 1 or 2; another type is reported under name and the task still runs
** on the main thread. 1 once the task has run or been queued, 0 for a null
** task or when the queue refuses it. */
VYR_EXPORT int MainThread_do_task(const char *name, void *task, int type);
void MainThread_ServiceTaskRequests(void);

/* 0, or -1 for a text that is not one number above 0. */
int vyr_set_job_concurrency(void *ignored, const char *text);
/* 1 while memory debugging is configured; else the count set, else the
** processor count. */
VYR_EXPORT int vyr_worker_count(void);

void core_locks_new(void);
void core_lock_a(void);
void core_unlock_a(void);
void core_lock_b(void);
void core_unlock_b(void);
int core_trylock_b(void);
void core_lock_c(void);
void core_unlock_c(void);

VYR_END_C
