/*
** Lock-free list queues, LL/SC variables and node recycling. See qmolfqueue.h.
**
** Shared words (pool tops, node links that another thread reads, LL/SC
** entries, slots and exit words) are accessed only through the compiler's
** atomic builtins, so the ordering each step needs is stated where it is
** used and race detectors see every access.
*/
#include "basictk/baselib/baselibsrc/qmolfqueue.h"

#include <cstring>
#include <new>

#include "basictk/baselib/baselibsrc/qmobasesetup.h"
#include "basictk/baselib/baselibsrc/qmothrjob.h"
#include "basictk/rtlcore/qmoatomic.h"
#include "basictk/rtlcore/qmomem.h"
#include "platform/platsync.h"

namespace {

/* ---- helpers ---- */

template <class T> T loadAcq(T *p) { return __atomic_load_n(p, __ATOMIC_ACQUIRE); }
template <class T> T loadRlx(T *p) { return __atomic_load_n(p, __ATOMIC_RELAXED); }
template <class T> void storeRel(T *p, T v) { __atomic_store_n(p, v, __ATOMIC_RELEASE); }
template <class T> void storeRlx(T *p, T v) { __atomic_store_n(p, v, __ATOMIC_RELAXED); }
template <class T> bool cas(T *p, T &expected, T desired)
{
    return __atomic_compare_exchange_n(p, &expected, desired, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE);
}

/* A node's first word is its link. */
void *linkOf(void *node) { return loadAcq((void **)node); }
void setLink(void *node, void *next) { storeRel((void **)node, next); }

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char *file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char *file, int line);
#endif

/* The link of a pool's top node, read while another thread may already have
** taken the node and be writing its first word as its own data. The value is
** only used if the counted swap then proves the top unchanged, and pool nodes
** stay allocated until the pool goes, so the read is benign; the race
** detector is told not to record it. */
void *speculativeLinkOf(void *node)
{
#if defined(__SANITIZE_THREAD__)
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    void *next = linkOf(node);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    return next;
#else
    return linkOf(node);
#endif
}

/* Asks for a node's lines ahead of its use: nodes travel between threads,
** and the next one taken is usually in another core's cache. Only a hint
** (a read prefetch: the baseline instruction set has no write form); the
** node may be taken elsewhere meanwhile. Records span at most four lines.
** Always inlined: the compiler takes a function made only of prefetches
** for one without effect and drops its calls. */
__attribute__((always_inline)) inline void warmNode(void *node, size_t size)
{
    char *p = (char *)node;
    if (!p)
        return;
    __builtin_prefetch(p);
    if (size > 64)
        __builtin_prefetch(p + 64);
    if (size > 128)
        __builtin_prefetch(p + 128);
    if (size > 192)
        __builtin_prefetch(p + 192);
}

typedef unsigned __int128 PoolTop;

void *topNode(PoolTop top) { return (void *)(uintptr_t)top; }
PoolTop nextTop(PoolTop old, void *node) { return ((old >> 64) + 1) << 64 | (uintptr_t)node; }

/* The two halves are read one by one; a torn pair fails the swap below. */
PoolTop readTop(qmoNodePool *pool)
{
    uint64_t *w = (uint64_t *)&pool->top;
    uint64_t node = loadAcq(&w[0]);
    uint64_t count = loadAcq(&w[1]);
    return (PoolTop)count << 64 | node;
}

bool swapTop(qmoNodePool *pool, PoolTop &expected, PoolTop desired)
{
    if (__sync_bool_compare_and_swap(&pool->top, expected, desired))
        return true;
    expected = readTop(pool);
    return false;
}

/* The size of every kind of job notification record. */
struct NtfRecordSize {
    void *vtable, *owner, *link;
};
static_assert(sizeof(NtfRecordSize) == sizeof(qmoThrJobNtf), "a notification record is three words");

qmoNodePool *pools[QMO_NODE_POOL_SLOTS];
qmoThrCtx *workers[QMO_MAX_JOB_WORKERS];
volatile int32_t workerCount = 0;

/* Node sizes per pool slot: list-queue nodes, multi-producer nodes, none
** (LL/SC nodes live on the private heap), and the job scheduler's three
** record kinds. */
const size_t poolNodeSizes[QMO_NODE_POOL_SLOTS] = {
    sizeof(qmoLQNode), sizeof(qmoMPMCListQueue::Node), 0,
    sizeof(qmoThrJob), sizeof(qmoThrJobSet::SubSet),   sizeof(NtfRecordSize),
};

qmoThrCtx *resolve(qmoThrCtx *ctx) { return ctx ? ctx : qmoThrCtx::GetCurrent(); }

qmoMemList *cacheOf(qmoThrCtx *ctx, int index)
{
    ctx = resolve(ctx);
    if (!ctx || !ctx->caches || ctx->cacheCount <= index)
        return nullptr;
    return ctx->caches[index];
}

void *takeNode(qmoThrCtx *ctx, int cacheIndex, size_t size)
{
    if (qmoMemList *c = cacheOf(ctx, cacheIndex))
        if (void *n = c->Take())
            return n;
    return qmoSysAlloc(size);
}

void giveNode(qmoThrCtx *ctx, int cacheIndex, void *node)
{
    if (qmoMemList *c = cacheOf(ctx, cacheIndex))
        c->Give(node);
    else
        qmoSysFree(node);
}

/* A small generator of our own (splitmix64), so a permutation needs neither
** the runtime's shared rand() state nor its RAND_MAX. */
struct SplitMix {
    uint64_t state;
    uint64_t Next()
    {
        uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    /* Uniform in [0, n), n > 0 (rejection of the short last stretch). */
    uint32_t Below(uint32_t n)
    {
        uint64_t limit = UINT64_MAX - UINT64_MAX % n;
        uint64_t r;
        do
            r = Next();
        while (r >= limit);
        return (uint32_t)(r % n);
    }
};

} // namespace

/* ---- aligned blocks ---- */

void *qmoSysAllocAligned64(size_t size)
{
    void *raw = qmoSysAlloc(size + 64);
    if (!raw)
        return nullptr;
    /* The heap aligns to 16, so the word below the block is inside raw. */
    uintptr_t aligned = ((uintptr_t)raw + 64) & ~(uintptr_t)63;
    memset((void *)aligned, 0, size);
    ((void **)aligned)[-1] = raw;
    return (void *)aligned;
}

void qmoSysFreeAligned64(void *block)
{
    if (block)
        qmoSysFree(((void **)block)[-1]);
}

/* ---- node pools ---- */

qmoNodePool *qmoNodePoolCreate(size_t nodeSize)
{
    void *block = qmoSysAllocAligned64(sizeof(qmoNodePool));
    if (!block)
        return nullptr;
    void *raw = ((void **)block)[-1];
    void *sentinel = qmoSysAlloc(nodeSize);
    if (!sentinel) {
        qmoSysFreeAligned64(block);
        return nullptr;
    }
    memset(sentinel, 0, nodeSize);
    qmoNodePool *pool = new (block) qmoNodePool();
    pool->raw = raw;
    pool->nodeSize = nodeSize;
    pool->sentinel = sentinel;
    __sync_bool_compare_and_swap(&pool->top, pool->top, (PoolTop)(uintptr_t)sentinel);
    return pool;
}

void qmoNodePoolDestroy(qmoNodePool *pool)
{
    if (!pool)
        return;
    while (void *n = qmoNodePoolTake(pool))
        qmoSysFree(n);
    qmoSysFree(pool->sentinel);
    qmoSysFreeAligned64(pool);
}

void *qmoNodePoolTake(qmoNodePool *pool)
{
    PoolTop top = readTop(pool);
    for (;;) {
        void *node = topNode(top);
        /* The node may be taken by another thread meanwhile; its link is then
        ** stale, but its changed count makes the swap below fail. Pool nodes are freed
        ** only when the pool is destroyed, so the read is always of live memory. */
        void *next = speculativeLinkOf(node);
        if (!next)
            return nullptr;
        if (swapTop(pool, top, nextTop(top, next))) {
            warmNode(next, pool->nodeSize);
            return node;
        }
    }
}

void qmoNodePoolGive(qmoNodePool *pool, void *first, void *last)
{
    PoolTop top = readTop(pool);
    do
        setLink(last, topNode(top));
    while (!swapTop(pool, top, nextTop(top, first)));
}

qmoNodePool *qmoGetNodePool(int slot)
{
    return slot >= 0 && slot < QMO_NODE_POOL_SLOTS ? loadAcq(&pools[slot]) : nullptr;
}

size_t qmoNodePoolNodeSize(int slot) { return slot >= 0 && slot < QMO_NODE_POOL_SLOTS ? poolNodeSizes[slot] : 0; }

void qmoNodePoolsBuild()
{
    /* Pools live until the process ends: caches of any thread may still
    ** return nodes to them, so a later set-up keeps the ones it finds. */
    for (int slot = 0; slot < QMO_NODE_POOL_SLOTS; slot++)
        if (poolNodeSizes[slot] && !loadAcq(&pools[slot]))
            storeRel(&pools[slot], qmoNodePoolCreate(poolNodeSizes[slot]));
}

/* ---- caches ---- */

void *qmoMemList::operator new(size_t size) noexcept { return qmoSysAlloc(size); }

void qmoMemList::operator delete(void *p) { qmoSysFree(p); }

void qmoMemList::Release(void *first, void *last)
{
    if (pool) {
        qmoNodePoolGive(pool, first, last);
        return;
    }
    for (void *n = first;;) {
        void *next = n == last ? nullptr : linkOf(n);
        qmoSysFree(n);
        if (!next)
            break;
        n = next;
    }
}

qmoMemStackList::~qmoMemStackList()
{
    if (count > 0)
        Release(head, tail);
}

void *qmoMemStackList::Take()
{
    if (count > 0) {
        void *n = head;
        head = linkOf(n);
        if (--count == 0)
            head = tail = nullptr;
        else if (pool)
            warmNode(head, pool->nodeSize);
        return n;
    }
    return pool ? qmoNodePoolTake(pool) : nullptr;
}

void qmoMemStackList::Give(void *node)
{
    setLink(node, head);
    head = node;
    if (count == 0)
        tail = node;
    count++;
    if (count == 33) {
        boundary = head;
    } else if (count == 65) {
        void *first = linkOf(boundary);
        setLink(boundary, nullptr);
        void *last = tail;
        tail = boundary;
        count = 33;
        boundary = head;
        Release(first, last);
    }
}

qmoMemQueueList::~qmoMemQueueList()
{
    if (count <= 0)
        return;
    /* Newest first: each entry links to the one written before it. */
    int newest = (writePos + 63) % 64;
    for (int i = 0; i < count - 1; i++) {
        int idx = (newest - i + 64) % 64;
        setLink(ring[idx], ring[(idx + 63) % 64]);
    }
    int oldest = (writePos - count + 64) % 64;
    setLink(ring[oldest], nullptr);
    Release(ring[newest], ring[oldest]);
}

void *qmoMemQueueList::Take()
{
    if (count > 32) {
        void *n = ring[(writePos - count + 64) % 64];
        count--;
        return n;
    }
    return pool ? qmoNodePoolTake(pool) : nullptr;
}

void qmoMemQueueList::Give(void *node)
{
    ring[writePos] = node;
    count++;
    writePos = (writePos + 1) % 64;
    if (count == 64) {
        /* The ring is full: the oldest 32 start at the write position. */
        for (int i = 0; i < 31; i++)
            setLink(ring[(writePos + i) % 64], ring[(writePos + i + 1) % 64]);
        setLink(ring[(writePos + 31) % 64], nullptr);
        count = 32;
        Release(ring[writePos], ring[(writePos + 31) % 64]);
    }
}

/* ---- thread contexts ---- */

QmoErrorT qmoThrCtxSetupCaches(qmoThrCtx *ctx)
{
    if (!ctx)
        return E_INVALID_ARG;
    if (ctx->jobRecord)
        return E_OK;
    if (!ctx->caches) {
        qmoMemList **caches = (qmoMemList **)qmoSysAlloc(QMO_THR_CACHES * sizeof(qmoMemList *));
        if (!caches)
            return E_NO_MEMORY;
        caches[QMO_CACHE_LQNODE] = new qmoMemQueueList(qmoGetNodePool(0));
        caches[QMO_CACHE_MPMCNODE] = new qmoMemQueueList(qmoGetNodePool(1));
        caches[QMO_CACHE_LLSCNODE] = new qmoMemStackList(nullptr);
        caches[QMO_CACHE_JOB_A] = new qmoMemStackList(qmoGetNodePool(3));
        caches[QMO_CACHE_JOB_B] = new qmoMemStackList(qmoGetNodePool(4));
        caches[QMO_CACHE_JOB_C] = new qmoMemStackList(qmoGetNodePool(5));
        for (int i = 0; i < QMO_THR_CACHES; i++)
            if (!caches[i]) {
                for (int j = 0; j < QMO_THR_CACHES; j++)
                    delete caches[j];
                qmoSysFree(caches);
                return E_NO_MEMORY;
            }
        ctx->caches = caches;
        ctx->cacheCount = QMO_THR_CACHES;
    }
    qmoJobRecord *job = (qmoJobRecord *)qmoSysAllocAligned64(sizeof(qmoJobRecord));
    ctx->jobRecord = job;
    return E_OK;
}

void qmoThrCtxCleanupCaches(qmoThrCtx *ctx)
{
    if (!ctx)
        return;
    qmoSysFreeAligned64(ctx->jobRecord);
    ctx->jobRecord = nullptr;
    for (intptr_t i = 0; i < ctx->cacheCount; i++)
        delete ctx->caches[i];
    qmoSysFree(ctx->caches);
    ctx->caches = nullptr;
    ctx->cacheCount = 0;
    qmoSysFree(ctx->victimOrder);
    ctx->victimOrder = nullptr;
}

QmoErrorT qmoThrCtxFillVictimOrder(qmoThrCtx *ctx, int n)
{
    if (!ctx)
        return E_INVALID_ARG;
    if (n < 1)
        n = 1;
    if (n > QMO_MAX_JOB_WORKERS)
        n = QMO_MAX_JOB_WORKERS;
    /* A fresh array each time: the pool's size may differ from the last. */
    qmoSysFree(ctx->victimOrder);
    ctx->victimOrder = (int32_t *)qmoSysAlloc((size_t)n * sizeof(int32_t));
    if (!ctx->victimOrder)
        return E_NO_MEMORY;
    SplitMix gen{(uint64_t)GetCurrentThreadId() * 1974u};
    for (int i = 0; i < n; i++)
        ctx->victimOrder[i] = i;
    for (int i = n - 1; i > 0; i--) { /* from the last element down */
        int j = (int)gen.Below((uint32_t)i + 1);
        int32_t t = ctx->victimOrder[i];
        ctx->victimOrder[i] = ctx->victimOrder[j];
        ctx->victimOrder[j] = t;
    }
    return E_OK;
}

QmoErrorT qmoThrCtxRegisterWorkerOf(qmoThrCtx *ctx, int n)
{
    QmoErrorT st = qmoThrCtxFillVictimOrder(ctx, n);
    if (st != E_OK)
        return st;
    int32_t index = qmoAoInc32(&workerCount) - 1;
    if (index >= QMO_MAX_JOB_WORKERS) {
        qmoAoDec32(&workerCount);
        return E_OUT_OF_RANGE;
    }
    ctx->workerIndex = index;
    storeRel(&workers[index], ctx);
    return E_OK;
}

QmoErrorT qmoThrCtxRegisterWorker(qmoThrCtx *ctx)
{
    return qmoThrCtxRegisterWorkerOf(ctx, (int)qmoGetMaxJobConcurrency());
}

void qmoClearWorkerCtx(int index)
{
    if (index > 0 && index < QMO_MAX_JOB_WORKERS)
        storeRel(&workers[index], (qmoThrCtx *)nullptr);
}

void qmoResetWorkerTable()
{
    for (int i = 1; i < QMO_MAX_JOB_WORKERS; i++)
        storeRel(&workers[i], (qmoThrCtx *)nullptr);
    qmoAoSwap32(&workerCount, loadAcq(&workers[0]) ? 1 : 0);
}

qmoThrCtx *qmoGetWorkerCtx(int index)
{
    return index >= 0 && index < QMO_MAX_JOB_WORKERS ? loadAcq(&workers[index]) : nullptr;
}

void qmoSetMainWorkerCtx(qmoThrCtx *ctx)
{
    if (ctx)
        ctx->workerIndex = 0;
    storeRel(&workers[0], ctx);
    if (ctx && qmoAoAdd32(&workerCount, 0) == 0)
        qmoAoInc32(&workerCount);
}

/* ---- qmoLQNode ---- */

void *qmoLQNode::operator new(size_t, qmoThrCtx *ctx) noexcept
{
    return takeNode(ctx, QMO_CACHE_LQNODE, sizeof(qmoLQNode));
}

void qmoLQNode::operator delete(void *node, qmoThrCtx *ctx) { giveNode(ctx, QMO_CACHE_LQNODE, node); }

void qmoLQNode::Recycle(qmoThrCtx *ctx) { giveNode(ctx, QMO_CACHE_LQNODE, this); }

/* ---- qmoSPSCListQueue ---- */

void qmoSPSCListQueue::List::Scan()
{
    if (scan == head) {
        qmoLQNode *next = loadAcq(&scan->link); /* pairs with the appender's release */
        if (next)
            scan = next;
    }
}

bool qmoSPSCListQueue::List::IsEmpty()
{
    Scan();
    return head == scan;
}

qmoLQNode *qmoSPSCListQueue::List::ExtractNode(void **first, void **second)
{
    qmoLQNode *old = head;
    head = loadAcq(&old->link);
    if (first)
        *first = head->first;
    if (second)
        *second = head->second;
    return old;
}

void qmoSPSCListQueue::List::AppendNode(qmoLQNode *node)
{
    storeRlx(&node->link, (qmoLQNode *)nullptr);
    storeRel(&tail->link, node); /* the node's fields before its link */
    tail = node;
}

void qmoSPSCListQueue::List::PushBackNode(qmoLQNode *node)
{
    storeRlx(&node->link, head);
    head = node;
}

void *qmoSPSCListQueue::operator new(size_t size) noexcept { return qmoSysAllocAligned64(size); }

void qmoSPSCListQueue::operator delete(void *p) { qmoSysFreeAligned64(p); }

void qmoSPSCListQueue::InitList(List &list, qmoThrCtx *ctx)
{
    qmoLQNode *n = new (ctx) qmoLQNode;
    list.head = list.scan = list.tail = n;
}

void qmoSPSCListQueue::DestroyList(List &list, qmoThrCtx *ctx)
{
    for (qmoLQNode *n = list.head; n;) {
        qmoLQNode *next = loadAcq(&n->link);
        n->Recycle(ctx);
        n = next;
    }
    list.head = list.scan = list.tail = nullptr;
}

qmoSPSCListQueue::qmoSPSCListQueue(qmoThrCtx *ctx)
{
    ctx = resolve(ctx);
    InitList(freeList, ctx);
    InitList(dataList, ctx);
    valid = freeList.head && dataList.head;
}

qmoSPSCListQueue::~qmoSPSCListQueue()
{
    qmoThrCtx *ctx = resolve(nullptr);
    DestroyList(dataList, ctx);
    DestroyList(freeList, ctx);
}

bool qmoSPSCListQueue::Push(void *first, void *second, qmoThrCtx *ctx)
{
    if (!IsValid())
        return false;
    freeList.Scan();
    if (freeList.head == freeList.scan) {
        qmoLQNode *n = new (resolve(ctx)) qmoLQNode;
        if (!n)
            return false;
        freeList.PushBackNode(n);
        count++;
    }
    qmoLQNode *n = freeList.head;
    freeList.head = loadAcq(&n->link);
    n->first = first;
    n->second = second;
    PushNode(n);
    return true;
}

void qmoSPSCListQueue::PushNode(qmoLQNode *node) { dataList.AppendNode(node); }

bool qmoSPSCListQueue::Pop(void **first, void **second, qmoThrCtx *)
{
    if (!IsValid() || dataList.IsEmpty())
        return false;
    qmoLQNode *old = dataList.ExtractNode(first, second);
    freeList.AppendNode(old);
    return true;
}

/* ---- qmoLLSCVar ---- */

namespace {

constexpr uint64_t COUNT_MASK = 0xFFFFFFFCull;
uint32_t versionOf(uint64_t entry) { return (uint32_t)(entry >> 32); }

qmoLLSCVar::Node *newLLSCNode(qmoThrCtx *ctx, void *value, qmoLLSCVar::Node *pred, uint32_t exit)
{
    auto *n = (qmoLLSCVar::Node *)takeNode(ctx, QMO_CACHE_LLSCNODE, sizeof(qmoLLSCVar::Node));
    if (n) {
        n->value = value;
        n->pred = pred;
        n->exit = exit;
    }
    return n;
}

} // namespace

qmoLLSCVar::qmoLLSCVar(qmoThrCtx *ctx) : slot{nullptr, nullptr}, entry(0)
{
    ctx = resolve(ctx);
    Node *a = newLLSCNode(ctx, nullptr, nullptr, 1);
    Node *b = a ? newLLSCNode(ctx, nullptr, a, 0) : nullptr;
    if (!b) {
        giveNode(ctx, QMO_CACHE_LLSCNODE, a);
        return;
    }
    slot[1] = a;
    slot[0] = b;
}

qmoLLSCVar::~qmoLLSCVar()
{
    qmoThrCtx *ctx = resolve(nullptr);
    for (Node *n : slot)
        if (n)
            giveNode(ctx, QMO_CACHE_LLSCNODE, n);
}

void *qmoLLSCVar::Load(ThrData &td)
{
    uint64_t e = loadAcq(&entry);
    for (;;) {
        uint32_t ver = versionOf(e);
        Node *node = loadAcq(&slot[ver & 1]);
        uint64_t desired = ((uint64_t)ver << 32) | ((e & COUNT_MASK) + 4);
        if (cas(&entry, e, desired)) {
            td.version = ver;
            td.node = node;
            return node->value;
        }
    }
}

bool qmoLLSCVar::Store(void *value, ThrData &td, qmoThrCtx *ctx)
{
    ctx = resolve(ctx);
    bool stored = false;
    if (Node *n = newLLSCNode(ctx, value, td.node, 0)) {
        Node *expected = td.node->pred;
        stored = cas(&slot[(td.version & 1) ? 0 : 1], expected, n);
        if (!stored)
            giveNode(ctx, QMO_CACHE_LLSCNODE, n);
    }
    uint64_t e = loadAcq(&entry);
    while (versionOf(e) == td.version) {
        if (cas(&entry, e, (uint64_t)(td.version + 1) << 32)) {
            uint32_t moved = (uint32_t)(e & COUNT_MASK);
            uint32_t x = loadAcq(&td.node->exit);
            while (!cas(&td.node->exit, x, (x + moved) | 1u)) {
            }
            break;
        }
    }
    ReleaseNode(td.node, ctx);
    return stored;
}

void qmoLLSCVar::Unlink(ThrData &td, qmoThrCtx *ctx)
{
    uint64_t e = loadAcq(&entry);
    while (versionOf(e) == td.version)
        if (cas(&entry, e, e - 4))
            return;
    ReleaseNode(td.node, resolve(ctx));
}

void qmoLLSCVar::ReleaseNode(Node *node, qmoThrCtx *ctx)
{
    Node *pred = node->pred; /* once the count drops, another thread may free the node */
    uint32_t old = __atomic_fetch_sub(&node->exit, 4u, __ATOMIC_ACQ_REL);
    if ((old & ~3u) == 4 && (old & 1u)) {
        if (pred)
            MarkNLP(pred, ctx);
        if (old & 2u)
            giveNode(ctx, QMO_CACHE_LLSCNODE, node);
    }
}

void qmoLLSCVar::MarkNLP(Node *node, qmoThrCtx *ctx)
{
    uint32_t old = __atomic_fetch_or(&node->exit, 2u, __ATOMIC_ACQ_REL);
    if (old < 4 && (old & 1u))
        giveNode(ctx, QMO_CACHE_LLSCNODE, node);
}

/* ---- qmoMPMCListQueue ---- */

namespace {

uint32_t lowOf(uint64_t x) { return (uint32_t)x; }
uint32_t highOf(uint64_t x) { return (uint32_t)(x >> 32); }
uint64_t exitWord(uint32_t high, uint32_t low) { return ((uint64_t)high << 32) | low; }

qmoMPMCListQueue::Node *newMPMCNode(qmoThrCtx *ctx)
{
    auto *n = (qmoMPMCListQueue::Node *)takeNode(ctx, QMO_CACHE_MPMCNODE, sizeof(qmoMPMCListQueue::Node));
    if (n) { /* the link may still be read by a pool's stale take: written atomically */
        storeRlx(&n->link, (qmoMPMCListQueue::Node *)nullptr);
        n->first = n->second = nullptr;
        n->pred = nullptr;
        n->exit = 0;
    }
    return n;
}

} // namespace

void *qmoMPMCListQueue::operator new(size_t size) noexcept { return qmoSysAllocAligned64(size); }

void qmoMPMCListQueue::operator delete(void *p) { qmoSysFreeAligned64(p); }

qmoMPMCListQueue::qmoMPMCListQueue(qmoThrCtx *ctx) : head{{nullptr, nullptr}, 0}, tail{{nullptr, nullptr}, 0}
{
    ctx = resolve(ctx);
    Node *a = newMPMCNode(ctx);
    Node *b = a ? newMPMCNode(ctx) : nullptr;
    if (!b) {
        giveNode(ctx, QMO_CACHE_MPMCNODE, a);
        return;
    }
    a->exit = exitWord(0, 1);
    b->pred = a;
    b->exit = exitWord(2, 1);
    head.slot[0] = tail.slot[0] = b;
    head.slot[1] = tail.slot[1] = a;
    valid = true;
}

qmoMPMCListQueue::~qmoMPMCListQueue()
{
    if (!IsValid())
        return;
    qmoThrCtx *ctx = resolve(nullptr);
    while (Pop(nullptr, nullptr, ctx)) {
    }
    for (Node *n : head.slot)
        giveNode(ctx, QMO_CACHE_MPMCNODE, n);
}

qmoMPMCListQueue::Node *qmoMPMCListQueue::Load(LLSCVar &var, ThrData &td)
{
    uint64_t e = loadAcq(&var.entry);
    for (;;) {
        uint32_t ver = versionOf(e);
        Node *node = loadAcq(&var.slot[ver & 1]);
        if (cas(&var.entry, e, ((uint64_t)ver << 32) | ((e & COUNT_MASK) + 4))) {
            td.version = ver;
            td.node = node;
            return node;
        }
    }
}

bool qmoMPMCListQueue::Store(LLSCVar &var, ThrData &td, Node *node, qmoThrCtx *ctx)
{
    Node *expected = td.node->pred;
    bool stored = cas(&var.slot[(td.version & 1) ? 0 : 1], expected, node);
    uint64_t e = loadAcq(&var.entry);
    while (versionOf(e) == td.version) {
        if (cas(&var.entry, e, (uint64_t)(td.version + 1) << 32)) {
            uint32_t moved = (uint32_t)(e & COUNT_MASK);
            uint64_t x = loadAcq(&td.node->exit);
            while (!cas(&td.node->exit, x, exitWord(highOf(x) - 1, lowOf(x) + moved))) {
            }
            break;
        }
    }
    ReleaseNode(td.node, ctx);
    return stored;
}

void qmoMPMCListQueue::Unlink(LLSCVar &var, ThrData &td, qmoThrCtx *ctx)
{
    uint64_t e = loadAcq(&var.entry);
    while (versionOf(e) == td.version)
        if (cas(&var.entry, e, e - 4))
            return;
    ReleaseNode(td.node, ctx);
}

void qmoMPMCListQueue::ReleaseNode(Node *node, qmoThrCtx *ctx)
{
    Node *pred = node->pred; /* once the count drops, another thread may free the node */
    uint64_t x = loadAcq(&node->exit);
    while (!cas(&node->exit, x, exitWord(highOf(x), lowOf(x) - 4))) {
    }
    uint32_t low = lowOf(x);
    if (highOf(x) != 0)
        return;
    if ((low & ~3u) == 4 && pred)
        MarkNLP(pred, ctx);
    if (low == 7)
        giveNode(ctx, QMO_CACHE_MPMCNODE, node);
}

void qmoMPMCListQueue::MarkNLP(Node *node, qmoThrCtx *ctx)
{
    uint64_t old = __atomic_fetch_or(&node->exit, (uint64_t)2, __ATOMIC_ACQ_REL);
    if ((old | 2) == 3)
        giveNode(ctx, QMO_CACHE_MPMCNODE, node);
}

void qmoMPMCListQueue::MarkToBeFreed(Node *node, qmoThrCtx *ctx)
{
    uint64_t old = __atomic_fetch_or(&node->exit, (uint64_t)1, __ATOMIC_ACQ_REL);
    if (old == 2 || old == 3)
        giveNode(ctx, QMO_CACHE_MPMCNODE, node);
}

bool qmoMPMCListQueue::Push(void *first, void *second, qmoThrCtx *ctx)
{
    ctx = resolve(ctx);
    Node *n = IsValid() ? newMPMCNode(ctx) : nullptr;
    if (!n)
        return false;
    n->first = first;
    n->second = second;
    n->exit = exitWord(2, 0);
    PushNode(n, ctx);
    return true;
}

void qmoMPMCListQueue::PushNode(Node *node, qmoThrCtx *ctx)
{
    ctx = resolve(ctx);
    ThrData td;
    for (;;) {
        Node *t = Load(tail, td);
        node->pred = t;
        Node *expected = nullptr;
        if (cas(&t->link, expected, node))
            break;
        Store(tail, td, expected, ctx); /* help a lagging tail on */
    }
    Store(tail, td, node, ctx);
}

bool qmoMPMCListQueue::Pop(void **first, void **second, qmoThrCtx *ctx)
{
    if (!IsValid())
        return false;
    ctx = resolve(ctx);
    ThrData td;
    Node *next;
    for (;;) {
        Node *h = Load(head, td);
        next = loadAcq(&h->link);
        if (!next) {
            Unlink(head, td, ctx);
            return false;
        }
        if (Store(head, td, next, ctx))
            break;
    }
    if (first)
        *first = next->first;
    if (second)
        *second = next->second;
    MarkToBeFreed(next, ctx);
    return true;
}
