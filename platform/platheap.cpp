/*
** Private heaps. See platheap.h.
**
** Block layout: [BlockHdr (32 bytes)][user data]. The header keeps the
** 16-byte alignment malloc gives. The tag is the heap's address xor a
** constant, cleared when the block is freed.
*/
#include "platform/platheap.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/mman.h>

#include "platform/platerror.h"

namespace {

// Hands out malloc memory through heap records, each block preceded by a header that ties it to
// one heap. A handle is checked by asHeap() and a block pointer by asBlock() before use; the work
// then runs inside withLock(), which decides whether the heap's mutex is taken. Unless the heap
// opts out, its blocks sit on a circular list. Allocating, resizing and freeing must keep list,
// tag, size and inUse in step, because the limit check relies on the total and HeapDestroy() frees
// just what is linked.
constexpr uintptr_t kHeapMagic = 0x48504C56u; /* heap record */
constexpr uintptr_t kBlockSalt = 0x5A17B10Cu; /* block tag = heap ^ salt */

struct BlockHdr {
    BlockHdr *prev;
    BlockHdr *next;
    uintptr_t tag;
    // The size asked for, not the size allocated: a request for 0 bytes stores 0 here although one
    // byte is reserved.
    SIZE_T size;
};
static_assert(sizeof(BlockHdr) % 16 == 0, "block header must keep malloc's alignment");

struct Heap {
    uintptr_t magic;
    DWORD options;
    SIZE_T maximum; /* 0: growable */
    // Sum of the requested sizes of live blocks. Headers are not counted, here or against maximum.
    SIZE_T inUse;
    BlockHdr head; /* circular list sentinel */
    std::mutex lock;
};

Heap *asHeap(HANDLE h)
{
    Heap *heap = (Heap *)h;
    if (!heap || heap->magic != kHeapMagic) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return heap;
}

// Steps back over the header and compares its tag with the one this heap would write. The header
// is read to do so, so p must be null or have readable memory in front of it. Sets no last error;
// the callers do.
BlockHdr *asBlock(Heap *heap, LPCVOID p)
{
    if (!p)
        return nullptr;
    BlockHdr *b = (BlockHdr *)((char *)p - sizeof(BlockHdr));
    if (b->tag != ((uintptr_t)heap ^ kBlockSalt))
        return nullptr;
    return b;
}

/* Runs fn under the heap's lock unless the caller asked for none, or the heap
** has neither a block list nor a limit: then malloc's own locking suffices
** and the in-use count is kept atomically. */
template <class F> auto withLock(Heap *heap, DWORD flags, F fn)
{
    if ((heap->options | flags) & HEAP_NO_SERIALIZE)
        return fn();
    if ((heap->options & HEAP_PLAT_NO_BLOCK_LIST) && heap->maximum == 0)
        return fn();
    // The mutex is not recursive, so fn must not call a heap function on the same heap.
    std::lock_guard<std::mutex> g(heap->lock);
    return fn();
}

bool fits(Heap *heap, SIZE_T oldSize, SIZE_T newSize)
{
    if (heap->maximum == 0)
        return true;
    // The old size is taken off first, so a resize is charged for the difference alone. With
    // maximum 100 and inUse 80, growing a block from 30 to 50 gives exactly 100 and fits; 51 does
    // not.
    return heap->inUse - oldSize + newSize <= heap->maximum;
}

void linkBlock(Heap *heap, BlockHdr *b)
{
    // Null links mark a block as unlisted. In the circular list a linked block has no null
    // neighbour, so unlinkBlock() can tell the two apart without seeing the heap.
    if (heap->options & HEAP_PLAT_NO_BLOCK_LIST) {
        b->prev = b->next = nullptr;
        return;
    }
    b->next = heap->head.next;
    b->prev = &heap->head;
    heap->head.next->prev = b;
    heap->head.next = b;
}

void unlinkBlock(BlockHdr *b)
{
    if (!b->next)
        return;
    b->prev->next = b->next;
    b->next->prev = b->prev;
}

} // namespace

HANDLE HeapCreate(DWORD options, SIZE_T initialSize, SIZE_T maximumSize)
{
    (void)initialSize; /* malloc commits on demand */
    Heap *heap = new (std::nothrow) Heap;
    if (!heap) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    heap->magic = kHeapMagic;
    heap->options = options;
    heap->maximum = maximumSize;
    heap->inUse = 0;
    // An empty list is the sentinel pointing at itself, which spares linking and unlinking any
    // test for the ends.
    heap->head.prev = heap->head.next = &heap->head;
    heap->head.tag = 0;
    heap->head.size = 0;
    return heap;
}

BOOL HeapDestroy(HANDLE h)
{
    Heap *heap = asHeap(h);
    if (!heap)
        return FALSE;
    for (BlockHdr *b = heap->head.next; b != &heap->head;) {
        // Read before free(), since the link lives inside the block being released.
        BlockHdr *next = b->next;
        b->tag = 0;
        free(b);
        b = next;
    }
    heap->magic = 0;
    delete heap;
    return TRUE;
}

LPVOID HeapAlloc(HANDLE h, DWORD flags, SIZE_T bytes)
{
    Heap *heap = asHeap(h);
    if (!heap)
        return nullptr;
    // Keeps the sum of header and request from wrapping round to a small allocation.
    if (bytes > ((SIZE_T)-1 >> 1) - sizeof(BlockHdr)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return withLock(heap, flags, [&]() -> LPVOID {
        if (!fits(heap, 0, bytes)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // At least one byte of user data, so a zero-sized block still has room behind its header.
        SIZE_T total = sizeof(BlockHdr) + (bytes ? bytes : 1);
        BlockHdr *b = (BlockHdr *)((flags & HEAP_ZERO_MEMORY) ? calloc(1, total) : malloc(total));
        if (!b) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        b->tag = (uintptr_t)heap ^ kBlockSalt;
        b->size = bytes;
        linkBlock(heap, b);
        __atomic_add_fetch(&heap->inUse, bytes, __ATOMIC_RELAXED);
        return b + 1;
    });
}

LPVOID HeapReAlloc(HANDLE h, DWORD flags, LPVOID block, SIZE_T bytes)
{
    Heap *heap = asHeap(h);
    if (!heap)
        return nullptr;
    if (bytes > ((SIZE_T)-1 >> 1) - sizeof(BlockHdr)) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return withLock(heap, flags, [&]() -> LPVOID {
        BlockHdr *b = asBlock(heap, block);
        // A null block ends here too: unlike realloc(), this call does not allocate a new one.
        if (!b) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
        SIZE_T old = b->size;
        if (!fits(heap, old, bytes)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        if (bytes > old && (flags & HEAP_REALLOC_IN_PLACE_ONLY)) {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // Shrinking in place changes only the bookkeeping; the memory stays with the block. A
        // block cut from 100 to 40 therefore cannot later grow to 60 in place, because 60 is
        // compared with the recorded 40.
        if (bytes <= old && (flags & HEAP_REALLOC_IN_PLACE_ONLY)) {
            __atomic_sub_fetch(&heap->inUse, old - bytes, __ATOMIC_RELAXED);
            b->size = bytes;
            return block;
        }
        // realloc() may move the block, which would leave its neighbours pointing at the old
        // address, so it leaves the list first.
        unlinkBlock(b);
        BlockHdr *nb = (BlockHdr *)realloc(b, sizeof(BlockHdr) + (bytes ? bytes : 1));
        if (!nb) {
            // A failed realloc() leaves the old block valid. It goes back on the list, now at the
            // front, and inUse has not been touched yet.
            linkBlock(heap, b);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // realloc() leaves the added bytes undefined. Clearing starts at the recorded size, so
        // bytes given up by an earlier shrink in place are cleared as well.
        if ((flags & HEAP_ZERO_MEMORY) && bytes > old)
            memset((char *)(nb + 1) + old, 0, bytes - old);
        nb->size = bytes;
        linkBlock(heap, nb);
        __atomic_add_fetch(&heap->inUse, bytes - old, __ATOMIC_RELAXED); /* wraps as a subtraction */
        return nb + 1;
    });
}

BOOL HeapFree(HANDLE h, DWORD flags, LPVOID block)
{
    Heap *heap = asHeap(h);
    if (!heap)
        return FALSE;
    if (!block)
        return TRUE;
    return withLock(heap, flags, [&]() -> BOOL {
        BlockHdr *b = asBlock(heap, block);
        if (!b) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        unlinkBlock(b);
        __atomic_sub_fetch(&heap->inUse, b->size, __ATOMIC_RELAXED);
        b->tag = 0;
        free(b);
        return TRUE;
    });
}

SIZE_T HeapSize(HANDLE h, DWORD flags, LPCVOID block)
{
    Heap *heap = asHeap(h);
    if (!heap)
        return (SIZE_T)-1;
    return withLock(heap, flags, [&]() -> SIZE_T {
        BlockHdr *b = asBlock(heap, block);
        if (!b) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return (SIZE_T)-1;
        }
        return b->size;
    });
}

HANDLE GetProcessHeap()
{
    // A function-local static, so concurrent first calls still create a single heap. With maximum
    // 0 and no options it keeps a block list and is serialised by its mutex.
    static HANDLE processHeap = HeapCreate(0, 0, 0);
    return processHeap;
}

int platHeapProbe(SIZE_T bytes)
{
    // mmap() rejects a length of zero, so an empty request is answered without asking.
    if (!bytes)
        return 1;
    void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        return 0;
    return munmap(p, bytes) == 0 ? 1 : -1;
}
