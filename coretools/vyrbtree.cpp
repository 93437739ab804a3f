/*
** Binary tree and its node pool.
*/
#include "coretools/vyrbtree.h"

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrrbtree.h"
#include "coretools/vyrtrace.h"

#include <sched.h>

#include <atomic>
#include <cstring>

namespace {

/* The tree's own chunk array, read in line: every get and put asks. */
int chunkCount(const btree *t) { return t->chunks ? xar_header_of(t->chunks)->count : 0; }

/* Chunks of freed trees, kept for the trees made next. A tree gives all its
** storage back at once and the next one asks for the same sizes again; the
** runtime heap would hand such blocks back to the system in between, and
** every page would then be faulted in and cleared once more, which costs
** more than the tree's own work. A chunk is taken again only by a tree of
** the manager that owns it, in the very size; a few megabytes at most are
** kept. Memory debugging (allocation hooks) and the sanitizer build keep
** none, so every block is seen freed. */
struct Spare {
    char *elements;
    size_t bytes;
    memmgr_rec *owner;
};
constexpr int kSpareSlots = 32;
constexpr size_t kSpareBytesMax = (size_t)8 << 20;
Spare g_spares[kSpareSlots];
int g_spareCount;
size_t g_spareBytes;
std::atomic_flag g_spareLock = ATOMIC_FLAG_INIT;

/* Held for a few loads and stores only. */
class SpareLock {
public:
    SpareLock()
    {
        while (g_spareLock.test_and_set(std::memory_order_acquire))
            sched_yield();
    }
    ~SpareLock() { g_spareLock.clear(std::memory_order_release); }
    SpareLock(const SpareLock &) = delete;
    SpareLock &operator=(const SpareLock &) = delete;
};

bool sparesKept(memmgr_rec *owner)
{
#ifdef VYR_SANITIZED
    (void)owner;
    return false;
#else
    return owner && !owner->hooks && !memmgr_dbg_configured();
#endif
}

/* The manager a tree's next chunk comes from. */
memmgr_rec *chunkOwner(const btree *t)
{
    if (t->mgr)
        return t->mgr;
    memmgr_ensure_init();
    return memmgr_current();
}

char *takeSpare(memmgr_rec *owner, size_t bytes)
{
    if (!sparesKept(owner))
        return nullptr;
    SpareLock hold;
    for (int i = g_spareCount - 1; i >= 0; --i)
        if (g_spares[i].bytes == bytes && g_spares[i].owner == owner) {
            char *e = g_spares[i].elements;
            g_spareBytes -= bytes;
            g_spares[i] = g_spares[--g_spareCount];
            return e;
        }
    return nullptr;
}

/* True when the block was kept; the caller releases it otherwise. */
bool keepSpare(char *elements, size_t bytes)
{
    memmgr_rec *owner = elements ? getmem_area_find_memmgr(elements) : nullptr;
    if (!sparesKept(owner))
        return false;
    SpareLock hold;
    if (g_spareCount == kSpareSlots || g_spareBytes + bytes > kSpareBytesMax)
        return false;
    g_spares[g_spareCount++] = Spare{elements, bytes, owner};
    g_spareBytes += bytes;
    return true;
}

/* At unload every kept chunk goes back. */
void releaseSpares()
{
    SpareLock hold;
    while (g_spareCount > 0)
        rlsmem(g_spares[--g_spareCount].elements);
    g_spareBytes = 0;
}

btree_chunk *addChunk(btree *t, int capacity)
{
    btree_chunk c;
    c.capacity = capacity > 0 ? capacity : 1; /* a chunk always takes an element */
    c.used = 0;
    size_t bytes = (size_t)c.capacity * t->element_size;
    c.elements = takeSpare(chunkOwner(t), bytes);
    if (c.elements) {
        /* Tree and red-black nodes are written whole before they are read;
        ** larger elements carry their callers' bytes, which start clear. */
        if (t->element_size > (int)sizeof(rb_node))
            memset(c.elements, 0, bytes);
    } else
        c.elements = (char *)memmgr_getmem(t->mgr, bytes);
    c.free_head = -1;
    xar_append(&t->chunks, 1, &c);
    return &t->chunks[chunkCount(t) - 1];
}

} // namespace

btree *btree_alloc(int initial_capacity, int max_chunk, int element_size, memmgr_rec *mgr)
try {
    btree *t = (btree *)memmgr_getmem(mgr, sizeof(btree));
    t->root = nullptr;
    t->has_free = 0;
    t->kind = BTREE_KIND_REUSING;
    t->element_size = element_size;
    t->mgr = mgr;
    t->chunks = (btree_chunk *)memmgr_xar_alloc(mgr, 0, sizeof(btree_chunk), 5);
    int first = initial_capacity > 0 ? initial_capacity : BTREE_FIRST_CHUNK;
    addChunk(t, first < max_chunk ? first : max_chunk);
    return t;
}
QMO_C_CATCH(qmoCrtConv)

btree *btree_new(int initial_capacity)
try {
    btree *t = btree_alloc(initial_capacity, BTREE_PLAIN_MAX_CHUNK, sizeof(btree_node), nullptr);
    t->kind = BTREE_KIND_PLAIN;
    return t;
}
QMO_C_CATCH(qmoCrtConv)

void btree_free(btree **tree)
try {
    if (!tree || !*tree)
        return;
    btree *t = *tree;
    for (int i = 0; i < chunkCount(t); ++i) {
        btree_chunk &c = t->chunks[i];
        if (!keepSpare(c.elements, (size_t)c.capacity * t->element_size))
            rlsmem(c.elements);
    }
    xar_free(&t->chunks);
    rlsmem(t);
    *tree = nullptr;
}
QMO_C_CATCH_VOID(qmoCrtConv)

void *btree_pool_get(btree *t, int max_chunk, int element_size, int *index)
try {
    int n = chunkCount(t);
    if (t->kind != BTREE_KIND_PLAIN && t->has_free) {
        for (int i = n - 1; i >= 0; --i) {
            btree_chunk *c = &t->chunks[i];
            if (c->free_head >= 0) {
                *index = c->free_head;
                memcpy(&c->free_head, c->elements + (long)c->free_head * element_size, sizeof(int));
                return c->elements;
            }
        }
        t->has_free = 0;
    }
    btree_chunk *last = &t->chunks[n - 1];
    if (last->used >= last->capacity) {
        int cap = last->capacity * 2;
        last = addChunk(t, cap < max_chunk ? cap : max_chunk);
    }
    *index = last->used++;
    return last->elements;
}
QMO_C_CATCH(qmoCrtConv)

int btree_pool_put(btree *t, void *element, int element_size)
try {
    char *e = (char *)element;
    if (!t || element_size <= 0)
        return 0;
    for (int i = chunkCount(t) - 1; i >= 0; --i) {
        btree_chunk *c = &t->chunks[i];
        if (e < c->elements || e >= c->elements + (long)c->used * element_size)
            continue;
        long off = e - c->elements;
        if (off % element_size != 0)
            return 0;
        memcpy(e, &c->free_head, sizeof(int));
        c->free_head = (int)(off / element_size);
        t->has_free = 1;
        return 1;
    }
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

btree_node *btree_new_node(btree *t)
try {
    int index;
    char *base = (char *)btree_pool_get(t, BTREE_PLAIN_MAX_CHUNK, sizeof(btree_node), &index);
    return (btree_node *)(base + (long)index * sizeof(btree_node));
}
QMO_C_CATCH(qmoCrtConv)

int insert_into_btree(btree *t, btree_node **node, void *data, btree_cmp_fn compare, int mode)
try {
    btree_node *parent = nullptr, **slot = &t->root;
    while (*slot) {
        int c = compare((*slot)->data, data);
        if (c == 0) {
            if (mode == 0) {
                if (node && !*node)
                    *node = *slot;
                return 0;
            }
            if (mode != 1 && mode != 2) {
                trace_printf("Illegal mode in insert_into_btree().\n");
                return 0;
            }
            c = mode == 1 ? 1 : -1;
        }
        parent = *slot;
        slot = c > 0 ? &parent->left : &parent->right;
    }
    btree_node *n = node && *node ? *node : btree_new_node(t);
    n->parent = parent;
    n->left = n->right = nullptr;
    n->data = data;
    *slot = n;
    if (node)
        *node = n;
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

btree_node *btree_insert_data(btree *t, void *data, btree_cmp_fn compare, int mode)
try {
    btree_node *n = nullptr;
    insert_into_btree(t, &n, data, compare, mode);
    return n;
}
QMO_C_CATCH(qmoCrtConv)

int btree_insert_node(btree *t, btree_node *node, btree_cmp_fn compare, int mode)
try {
    btree_node *n = node;
    return insert_into_btree(t, &n, node->data, compare, mode);
}
QMO_C_CATCH(qmoCrtConv)

btree_node *next_btree_node(btree_walk *w)
try {
    if (w->mode != 0 && w->mode != 1) {
        trace_printf("Unknown mode in next_btree_node()\n");
        return nullptr;
    }
    /* Descending is the ascending walk with left and right exchanged. */
    bool asc = w->mode == 0;
    auto first = [asc](btree_node *n) { return asc ? n->left : n->right; };
    auto second = [asc](btree_node *n) { return asc ? n->right : n->left; };
    btree_node *n = w->current;
    if (!n) {
        n = w->tree ? w->tree->root : nullptr;
        while (n && first(n))
            n = first(n);
        return n;
    }
    if (second(n)) {
        n = second(n);
        while (first(n))
            n = first(n);
        return n;
    }
    while (n->parent && second(n->parent) == n)
        n = n->parent;
    return n->parent;
}
QMO_C_CATCH(qmoCrtConv)

btree_node *btree_find(const btree *t, const void *key, btree_cmp_fn compare)
try {
    btree_node *n = t ? t->root : nullptr;
    while (n) {
        int c = compare(key, n->data);
        if (c == 0)
            return n;
        n = c < 0 ? n->left : n->right;
    }
    return nullptr;
}
QMO_C_CATCH(qmoCrtConv)

int btree_find_neighbours(const btree *t, const void *key, btree_cmp_fn compare, btree_node **node,
                          btree_node **predecessor, btree_node **successor)
try {
    btree_node *pred = nullptr, *succ = nullptr;
    btree_node *n = t ? t->root : nullptr;
    while (n) {
        int c = compare(key, n->data);
        if (c == 0)
            break;
        if (c < 0) {
            succ = n;
            n = n->left;
        } else {
            pred = n;
            n = n->right;
        }
    }
    if (node)
        *node = n;
    if (n)
        return 1;
    if (predecessor)
        *predecessor = pred;
    if (successor)
        *successor = succ;
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

QMO_LOAD_ROW(vyrLoadRowTreeSpares, QMO_LOAD_TREE_SPARES, nullptr, releaseSpares);
