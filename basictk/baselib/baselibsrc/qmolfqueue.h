/*
** Lock-free list queues, LL/SC variables and node recycling.
**
** Nodes come from the calling thread's node caches (qmoThrCtx::caches) and go
** back to them; a cache trades nodes with its process-wide pool 32 at a time.
** Every operation takes an optional thread context: null means the calling
** thread's, and without one at all nodes come from and go to the private
** heap directly. A context's caches belong to its thread: pass only the
** calling thread's own context (or null).
**
** The pool stack's top is a node address and a 64-bit modification count
** changed together by one double-width compare-and-swap, so a stale top can
** never match again, and the address stays a plain pointer.
*/
#pragma once

#include <cstddef>
#include <cstdint>

#include "basictk/rtlcore/qmothrenv.h"
#include "platform/vyrexport.h"

enum {
    QMO_NODE_POOL_SLOTS = 6,
    QMO_MAX_JOB_WORKERS = 64,
    QMO_THR_CACHES = 6,
    QMO_CACHE_LQNODE = 0,
    QMO_CACHE_MPMCNODE = 1,
    QMO_CACHE_LLSCNODE = 2,
    QMO_CACHE_JOB_A = 3,
    QMO_CACHE_JOB_B = 4,
    QMO_CACHE_JOB_C = 5,
};

/* A zeroed block of the private heap whose address is a multiple of 64; the
** raw allocation is kept in the word below it. Null when the heap is
** exhausted. */
VYR_EXPORT void *qmoSysAllocAligned64(size_t size);
VYR_EXPORT void qmoSysFreeAligned64(void *block);

/* ---- node pools ---- */

/* A lock-free stack of equal-sized nodes linked through their first word,
** over a zeroed sentinel that is never handed out. */
struct alignas(64) qmoNodePool {
    void *raw; /* the allocation, for inspection; freed through the word below */
    size_t nodeSize;
    /* The top node (low word) and its modification count (high word);
    ** changed only by compare-and-swap. */
    alignas(16) unsigned __int128 top;
    char pad0[64 - 2 * sizeof(void *) - sizeof(unsigned __int128)];
    void *sentinel; /* alone on the second line */
    char pad1[64 - sizeof(void *)];
};
static_assert(sizeof(qmoNodePool) == 128, "a pool record is two cache lines");

/* Null when the heap is exhausted. */
VYR_EXPORT qmoNodePool *qmoNodePoolCreate(size_t nodeSize);
/* Frees every pooled node, the sentinel and the record; null is ignored. */
VYR_EXPORT void qmoNodePoolDestroy(qmoNodePool *pool);
/* A node, or null when only the sentinel is left. */
VYR_EXPORT void *qmoNodePoolTake(qmoNodePool *pool);
/* Gives a chain linked through first words, from first to last. */
VYR_EXPORT void qmoNodePoolGive(qmoNodePool *pool, void *first, void *last);

/* The process-wide pool slots the base set-up fills (slot 2 stays null), and
** the node size each serves. */
VYR_EXPORT qmoNodePool *qmoGetNodePool(int slot);
VYR_EXPORT size_t qmoNodePoolNodeSize(int slot);
/* Builds the pools of the empty slots; a slot whose record cannot be
** allocated stays null. */
void qmoNodePoolsBuild();

/* ---- per-thread caches ---- */

class VYR_EXPORT qmoMemList {
public:
    explicit qmoMemList(qmoNodePool *pool) : count(0), pool(pool) {}
    virtual ~qmoMemList() = default;
    /* A node, or null: the caller then allocates from the private heap. */
    virtual void *Take() = 0;
    virtual void Give(void *node) = 0;

    static void *operator new(size_t size) noexcept;
    static void operator delete(void *p);

    int32_t count;
    qmoNodePool *pool; /* may be null: surplus nodes are then freed */

protected:
    /* A chain goes to the pool, or node by node to the private heap. */
    void Release(void *first, void *last);
};

/* LIFO; at 65 nodes the 32 oldest go back to the pool, leaving 33. */
class VYR_EXPORT qmoMemStackList : public qmoMemList {
public:
    explicit qmoMemStackList(qmoNodePool *pool) : qmoMemList(pool) {}
    ~qmoMemStackList() override;
    void *Take() override;
    void Give(void *node) override;

    void *head = nullptr;
    void *boundary = nullptr;
    void *tail = nullptr;
};

/* A ring of 64; at 64 nodes the 32 oldest go back to the pool. Hands out its
** own nodes, oldest first, only while it holds more than 32. */
class VYR_EXPORT qmoMemQueueList : public qmoMemList {
public:
    explicit qmoMemQueueList(qmoNodePool *pool) : qmoMemList(pool) {}
    ~qmoMemQueueList() override;
    void *Take() override;
    void Give(void *node) override;

    void *ring[64] = {};
    int32_t writePos = 0;
};

/* Creates the context's six caches and its job record unless it has a job
** record already. E_NO_MEMORY when the caches cannot be had (the context is
** then left without them); a failed job record leaves it null. */
VYR_EXPORT QmoErrorT qmoThrCtxSetupCaches(qmoThrCtx *ctx);
/* Frees the job record, the caches (their nodes go to the pools) and the
** victim order; the context may be prepared again. */
VYR_EXPORT void qmoThrCtxCleanupCaches(qmoThrCtx *ctx);
/* Fills the context's victim order with a random permutation of 0 to n-1
** (n, the maximum job concurrency, at most 64), takes the next worker index
** and enters the context in the worker table. E_NO_MEMORY without an array,
** E_OUT_OF_RANGE when the table is full. */
VYR_EXPORT QmoErrorT qmoThrCtxRegisterWorker(qmoThrCtx *ctx);
/* The same for a pool of n contexts (1 to 64). */
QmoErrorT qmoThrCtxRegisterWorkerOf(qmoThrCtx *ctx, int n);
/* A new random victim order of n entries, without registering. */
QmoErrorT qmoThrCtxFillVictimOrder(qmoThrCtx *ctx, int n);
/* Removes a worker's entry (never entry 0). */
void qmoClearWorkerCtx(int index);
/* Leaves only entry 0; the next worker takes index 1. */
void qmoResetWorkerTable();
/* The worker table's entry; null when empty or out of range. */
VYR_EXPORT qmoThrCtx *qmoGetWorkerCtx(int index);
/* Enters the main thread's context as entry 0 (null clears it). */
void qmoSetMainWorkerCtx(qmoThrCtx *ctx);

/* The job record a prepared context holds: empty until the job scheduler
** fills it. */
struct alignas(64) qmoJobRecord {
    char reserved[128];
};
static_assert(sizeof(qmoJobRecord) == 128, "the job record is two cache lines");

/* ---- queue nodes ---- */

struct VYR_EXPORT qmoLQNode {
    /* The link is written atomically: a pool's stale take may read it. */
    qmoLQNode() : first(nullptr), second(nullptr) { __atomic_store_n(&link, nullptr, __ATOMIC_RELAXED); }
    qmoLQNode(const qmoLQNode &) = default;
    qmoLQNode &operator=(const qmoLQNode &) = default;

    /* From cache 0, else the private heap; null when both fail. */
    static void *operator new(size_t size, qmoThrCtx *ctx) noexcept;
    static void operator delete(void *node, qmoThrCtx *ctx);
    /* Gives the node to cache 0, or frees it. */
    void Recycle(qmoThrCtx *ctx);

    qmoLQNode *link;
    void *first;
    void *second;
};

/* One producer thread, one consumer thread; no atomic read-modify-write. */
class VYR_EXPORT qmoSPSCListQueue {
public:
    struct alignas(64) List {
        qmoLQNode *head;             /* consumer side: the current sentinel */
        qmoLQNode *scan;             /* the last node seen appended */
        alignas(64) qmoLQNode *tail; /* producer side */

        void Scan();
        bool IsEmpty();
        qmoLQNode *ExtractNode(void **first, void **second);
        void AppendNode(qmoLQNode *node);
        void PushBackNode(qmoLQNode *node);
    };
    static_assert(sizeof(List) == 128, "a list's two sides lie on two lines");

    explicit qmoSPSCListQueue(qmoThrCtx *ctx = nullptr);
    ~qmoSPSCListQueue();
    /* False only when no node can be had (the queue is then left as it was,
    ** or, when construction failed, unusable). */
    bool Push(void *first, void *second, qmoThrCtx *ctx = nullptr);
    bool Pop(void **first, void **second, qmoThrCtx *ctx = nullptr);
    void PushNode(qmoLQNode *node);
    /* False when construction could not get its two sentinels. */
    bool IsValid() const { return valid; }

    static void *operator new(size_t size) noexcept;
    static void operator delete(void *p);

    List freeList;
    List dataList;
    int32_t count = 0; /* nodes the producer added to the free list */
    bool valid;        /* set once by the constructor; each side reads only its own list */

private:
    static void InitList(List &list, qmoThrCtx *ctx);
    static void DestroyList(List &list, qmoThrCtx *ctx);
    qmoSPSCListQueue(const qmoSPSCListQueue &) = delete;
    qmoSPSCListQueue &operator=(const qmoSPSCListQueue &) = delete;
};

/* A pointer variable with load-linked / store-conditional on 64-bit
** compare-and-swap; any number of threads. Every Load is ended by exactly
** one Store or Unlink with the same ThrData. */
class VYR_EXPORT qmoLLSCVar {
public:
    struct Node {
        void *value;
        Node *pred;
        uint32_t exit; /* exited loads x4; bit 0 transferred, bit 1 no longer a predecessor */
    };
    struct ThrData {
        uint32_t version;
        Node *node;
    };

    explicit qmoLLSCVar(qmoThrCtx *ctx = nullptr);
    ~qmoLLSCVar();
    void *Load(ThrData &td);
    bool Store(void *value, ThrData &td, qmoThrCtx *ctx = nullptr);
    void Unlink(ThrData &td, qmoThrCtx *ctx = nullptr);
    /* False when construction could not get its two nodes. */
    bool IsValid() const { return slot[0] && slot[1]; }

    Node *slot[2];
    uint64_t entry; /* low half open loads x4, high half the version */

private:
    void ReleaseNode(Node *node, qmoThrCtx *ctx);
    void MarkNLP(Node *node, qmoThrCtx *ctx);
    qmoLLSCVar(const qmoLLSCVar &) = delete;
    qmoLLSCVar &operator=(const qmoLLSCVar &) = delete;
};

/* Multi-producer multi-consumer linked queue whose head and tail are LL/SC
** variables over the queue nodes themselves. */
class VYR_EXPORT qmoMPMCListQueue {
public:
    struct Node {
        Node *link;
        void *first;
        void *second;
        Node *pred;
        uint64_t exit; /* low: exited loads x4, bit 0 to be freed, bit 1 no longer a
                       ** predecessor; high: variables it may still leave */
    };
    struct ThrData {
        uint32_t version;
        Node *node;
    };
    struct LLSCVar {
        Node *slot[2];
        uint64_t entry;
    };

    explicit qmoMPMCListQueue(qmoThrCtx *ctx = nullptr);
    ~qmoMPMCListQueue();
    /* False only when no node can be allocated. */
    bool Push(void *first, void *second, qmoThrCtx *ctx = nullptr);
    void PushNode(Node *node, qmoThrCtx *ctx = nullptr);
    /* False when empty. */
    bool Pop(void **first, void **second, qmoThrCtx *ctx = nullptr);
    bool IsValid() const { return valid; }

    static void *operator new(size_t size) noexcept;
    static void operator delete(void *p);

    alignas(64) LLSCVar head;
    alignas(64) LLSCVar tail;
    bool valid = false; /* set once by the constructor */

private:
    Node *Load(LLSCVar &var, ThrData &td);
    bool Store(LLSCVar &var, ThrData &td, Node *node, qmoThrCtx *ctx);
    void Unlink(LLSCVar &var, ThrData &td, qmoThrCtx *ctx);
    void ReleaseNode(Node *node, qmoThrCtx *ctx);
    void MarkNLP(Node *node, qmoThrCtx *ctx);
    void MarkToBeFreed(Node *node, qmoThrCtx *ctx);
    qmoMPMCListQueue(const qmoMPMCListQueue &) = delete;
    qmoMPMCListQueue &operator=(const qmoMPMCListQueue &) = delete;
};
