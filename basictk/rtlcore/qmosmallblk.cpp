/*
** Small-block allocator. See qmosmallblk.h.
**
** A free block holds the next block of its list in its first word. A
** thread's cache keeps per class an active list (up to a batch of blocks)
** and a spare list of exactly one batch. A full active list becomes the
** spare, the spare it displaces goes to the central list as one batch, and
** an empty active list takes the spare or a central batch: a thread takes a
** lock once per batch at most, with a batch of slack either way, so a run
** of frees or of allocations does not bounce at the bound.
**
** Central batches are linked through their first block's second word. The
** central loose list collects blocks one at a time (from exiting threads
** and threads past their exit) and becomes a batch when it holds one.
**
** A thread's cache is carved from the chunks too, and the thread-exit hook
** (a thread-local object's destructor, which also keeps the library loaded
** while it is pending) hands its lists to the central ones and the cache to
** a list of idle caches for the next thread. Anything a thread frees or
** allocates after that goes through the central lists under their lock.
*/
#include "basictk/rtlcore/qmosmallblk.h"

#include <pthread.h>

#include <cstdint>
#include <cstdlib>
#include <mutex>

namespace {

constexpr size_t kGrain = 16;
constexpr unsigned kClasses = QMO_SMALLBLK_MAX / kGrain;
constexpr size_t kChunkBytes = size_t(1) << 18;

struct Node {
    Node *next;
    Node *nextBatch; /* first block of a central batch only */
};

/* Blocks per batch: about 4 KiB, between 8 and 64 blocks. */
constexpr uint32_t batchFor(unsigned c)
{
    const size_t n = 4096 / ((c + 1) * kGrain);
    return n < 8 ? 8 : n > 64 ? 64 : uint32_t(n);
}

constexpr struct BatchTable {
    uint32_t n[kClasses];
    constexpr BatchTable() : n{}
    {
        for (unsigned c = 0; c < kClasses; c++)
            n[c] = batchFor(c);
    }
} kBatch;

inline unsigned classOf(size_t size) { return size ? unsigned((size - 1) / kGrain) : 0; }

inline size_t bytesOf(unsigned c) { return (c + 1) * kGrain; }

struct FreeList {
    Node *head;
    uint32_t count;
};

struct ThreadCache {
    FreeList active[kClasses];
    Node *spare[kClasses];
    ThreadCache *nextIdle;
};

constexpr size_t kCacheBytes = (sizeof(ThreadCache) + kGrain - 1) / kGrain * kGrain;

struct alignas(64) Central {
    std::mutex lock;
    Node *batches = nullptr;
    Node *loose = nullptr;
    uint32_t looseCount = 0;
};

constinit Central g_central[kClasses];

/* Chunks serve one class each (the caches a class of their own, kClasses),
** so a block leads back to its class through its chunk when its size is not
** known. They are chained through their header from g_chunks and never
** freed; g_bump[c]..g_bumpEnd[c] is the uncarved rest of the class's newest.
** The same lock guards the idle caches. */
struct ChunkHeader {
    ChunkHeader *next;
    size_t cls;
};
constinit std::mutex g_chunkLock;
constinit ChunkHeader *g_chunks = nullptr;
constinit char *g_bump[kClasses + 1] = {};
constinit char *g_bumpEnd[kClasses + 1] = {};
constinit ThreadCache *g_idleCaches = nullptr;

static_assert(sizeof(ChunkHeader) == kGrain && sizeof(Node) == kGrain, "a chunk header and a free block fit the grain");

/* A child of fork has only the forking thread: every lock is taken around
** the fork, so none is left held by a thread the child does not have. A
** class's lock is taken before the chunk lock, as carving under it does. */
void lockAll()
{
    for (Central &central : g_central)
        central.lock.lock();
    g_chunkLock.lock();
}

void unlockAll()
{
    g_chunkLock.unlock();
    for (unsigned c = kClasses; c-- > 0;)
        g_central[c].lock.unlock();
}

/* Each slow path (allocSlow, freeSlow, qmoSmallFreeUnsized) calls this
** before it takes a lock, and every lock is first taken on one of them (a
** thread's exit hook runs only once one made its cache): the fork hooks so
** exist before any lock could be held across a fork. call_once rests on
** pthread_once, which glibc keeps sound across fork. A failed registration
** (out of memory) is not retried. */
constinit std::once_flag g_forkHooks;

inline void hookFork()
{
    std::call_once(g_forkHooks, [] { pthread_atfork(lockAll, unlockAll, unlockAll); });
}

/* bytes (a multiple of 16, well below a chunk) of fresh memory for class c;
** null when the runtime has none. The tail of a chunk too short for a
** request stays unused. */
char *carve(unsigned c, size_t bytes)
{
    std::lock_guard<std::mutex> hold(g_chunkLock);
    if (size_t(g_bumpEnd[c] - g_bump[c]) < bytes) {
        char *chunk = static_cast<char *>(malloc(kChunkBytes));
        if (!chunk)
            return nullptr;
        *reinterpret_cast<ChunkHeader *>(chunk) = {g_chunks, c};
        g_chunks = reinterpret_cast<ChunkHeader *>(chunk);
        g_bump[c] = chunk + sizeof(ChunkHeader);
        g_bumpEnd[c] = chunk + kChunkBytes;
    }
    char *p = g_bump[c];
    g_bump[c] += bytes;
    return p;
}

/* n fresh blocks of class c linked in address order; null when out of memory. */
Node *carveList(unsigned c, uint32_t n)
{
    const size_t size = bytesOf(c);
    char *p = carve(c, size * n);
    if (!p)
        return nullptr;
    for (uint32_t i = 0; i + 1 < n; i++)
        reinterpret_cast<Node *>(p + i * size)->next = reinterpret_cast<Node *>(p + (i + 1) * size);
    reinterpret_cast<Node *>(p + (n - 1) * size)->next = nullptr;
    return reinterpret_cast<Node *>(p);
}

/* Under the class's lock: one block onto the loose list, which becomes a
** batch when full. */
void putLooseLocked(Central &central, unsigned c, Node *block)
{
    block->next = central.loose;
    central.loose = block;
    if (++central.looseCount == kBatch.n[c]) {
        central.loose->nextBatch = central.batches;
        central.batches = central.loose;
        central.loose = nullptr;
        central.looseCount = 0;
    }
}

void putBatch(unsigned c, Node *batch)
{
    Central &central = g_central[c];
    std::lock_guard<std::mutex> hold(central.lock);
    batch->nextBatch = central.batches;
    central.batches = batch;
}

/* A list of central blocks into *list (their count returned), or 0 when
** the central lists are empty. */
uint32_t takeCentral(unsigned c, Node **list)
{
    Central &central = g_central[c];
    std::lock_guard<std::mutex> hold(central.lock);
    if (Node *batch = central.batches) {
        central.batches = batch->nextBatch;
        *list = batch;
        return kBatch.n[c];
    }
    const uint32_t n = central.looseCount;
    *list = central.loose;
    central.loose = nullptr;
    central.looseCount = 0;
    return n;
}

void retireCache(ThreadCache *cache);

/* Registers the thread-exit hook the first time a thread makes its cache. */
struct CacheOwner {
    ThreadCache *cache = nullptr;
    ~CacheOwner()
    {
        if (cache)
            retireCache(cache);
    }
};

/* Not initial-exec: the library is loaded with dlopen, and that model would
** put all its thread-local data into the static TLS block, which has little
** room for late comers. */
thread_local CacheOwner t_owner;
thread_local ThreadCache *t_cache = nullptr;
thread_local bool t_retired = false;

/* The calling thread's cache, made on first use; null once the thread has
** passed its exit hook (or no memory is left for one). */
ThreadCache *threadCache()
{
    if (t_cache)
        return t_cache;
    if (t_retired)
        return nullptr;
    ThreadCache *cache;
    {
        std::lock_guard<std::mutex> hold(g_chunkLock);
        cache = g_idleCaches;
        if (cache)
            g_idleCaches = cache->nextIdle;
    }
    if (!cache) {
        cache = reinterpret_cast<ThreadCache *>(carve(kClasses, kCacheBytes));
        if (!cache)
            return nullptr;
    }
    *cache = ThreadCache{};
    t_owner.cache = cache;
    t_cache = cache;
    return cache;
}

void retireCache(ThreadCache *cache)
{
    t_cache = nullptr;
    t_retired = true;
    for (unsigned c = 0; c < kClasses; c++) {
        if (cache->spare[c])
            putBatch(c, cache->spare[c]);
        if (Node *block = cache->active[c].head) {
            Central &central = g_central[c];
            std::lock_guard<std::mutex> hold(central.lock);
            while (block) {
                Node *next = block->next;
                putLooseLocked(central, c, block);
                block = next;
            }
        }
    }
    std::lock_guard<std::mutex> hold(g_chunkLock);
    cache->nextIdle = g_idleCaches;
    g_idleCaches = cache;
}

/* A thread without a cache: one block at a time under the class's lock. */
void *allocCentral(unsigned c)
{
    Central &central = g_central[c];
    std::lock_guard<std::mutex> hold(central.lock);
    if (!central.loose) {
        if (Node *batch = central.batches) {
            central.batches = batch->nextBatch;
            central.loose = batch;
            central.looseCount = kBatch.n[c];
        } else if (Node *fresh = carveList(c, kBatch.n[c])) {
            central.loose = fresh;
            central.looseCount = kBatch.n[c];
        } else {
            return nullptr;
        }
    }
    Node *block = central.loose;
    central.loose = block->next;
    central.looseCount--;
    return block;
}

[[gnu::noinline]] void *allocSlow(unsigned c)
{
    hookFork();
    ThreadCache *cache = threadCache();
    if (!cache)
        return allocCentral(c);
    FreeList &active = cache->active[c];
    if (!active.head) {
        if (cache->spare[c]) {
            active = {cache->spare[c], kBatch.n[c]};
            cache->spare[c] = nullptr;
        } else if (Node * list; uint32_t n = takeCentral(c, &list)) {
            active = {list, n};
        } else if (Node *fresh = carveList(c, kBatch.n[c])) {
            active = {fresh, kBatch.n[c]};
        } else {
            return nullptr;
        }
    }
    Node *block = active.head;
    active.head = block->next;
    active.count--;
    return block;
}

[[gnu::noinline]] void freeSlow(Node *block, unsigned c)
{
    hookFork();
    ThreadCache *cache = threadCache();
    if (!cache) {
        Central &central = g_central[c];
        std::lock_guard<std::mutex> hold(central.lock);
        putLooseLocked(central, c, block);
        return;
    }
    FreeList &active = cache->active[c];
    if (active.count >= kBatch.n[c]) {
        if (cache->spare[c])
            putBatch(c, cache->spare[c]);
        cache->spare[c] = active.head;
        active = {nullptr, 0};
    }
    block->next = active.head;
    active.head = block;
    active.count++;
}

} // namespace

void *qmoSmallAlloc(size_t size)
{
    if (size > QMO_SMALLBLK_MAX)
        return malloc(size);
    const unsigned c = classOf(size);
    if (ThreadCache *cache = t_cache) [[likely]] {
        FreeList &active = cache->active[c];
        if (Node *block = active.head) [[likely]] {
            active.head = block->next;
            active.count--;
            return block;
        }
    }
    return allocSlow(c);
}

void qmoSmallFree(void *block, size_t size)
{
    if (!block)
        return;
    if (size > QMO_SMALLBLK_MAX) {
        free(block);
        return;
    }
    const unsigned c = classOf(size);
    Node *node = static_cast<Node *>(block);
    if (ThreadCache *cache = t_cache) [[likely]] {
        FreeList &active = cache->active[c];
        if (active.count < kBatch.n[c]) [[likely]] {
            node->next = active.head;
            active.head = node;
            active.count++;
            return;
        }
    }
    freeSlow(node, c);
}

void qmoSmallFreeUnsized(void *block)
{
    if (!block)
        return;
    hookFork();
    size_t size = QMO_SMALLBLK_MAX + 1;
    {
        std::lock_guard<std::mutex> hold(g_chunkLock);
        for (ChunkHeader *chunk = g_chunks; chunk; chunk = chunk->next) {
            const char *start = reinterpret_cast<const char *>(chunk);
            if (static_cast<const char *>(block) > start && static_cast<const char *>(block) < start + kChunkBytes) {
                size = bytesOf(unsigned(chunk->cls));
                break;
            }
        }
    }
    qmoSmallFree(block, size);
}
