/*
** Unbalanced binary tree with chunked node storage. Nodes come from the
** tree's own pool: chunks of fixed-size elements, the first holding the asked
** capacity (512 for 0), each further one twice the last, up to a maximum.
**
** Plain trees never hand out a freed node again before the tree is
** destroyed (their users keep node addresses); pools of other node kinds
** (red-black and caller-sized nodes) reuse their free lists. The rule is
** keyed on the tree's node kind, not on the element size.
**
** Data belong to the caller; comparisons are given to each call. Insertion
** calls compare(node data, new data) and goes left on a positive result;
** the searches call compare(key, node data) and go left on a negative one.
*/
#pragma once

#include "platform/vyrexport.h"

struct memmgr_rec;

struct btree_node {
    btree_node *parent;
    btree_node *left;
    btree_node *right;
    void *data;
};

struct btree_chunk {
    int capacity;
    int used;
    char *elements;
    int free_head; /* element index, -1 for none */
};

enum btree_node_kind { BTREE_KIND_PLAIN = 0, BTREE_KIND_REUSING = 1 };

struct btree {
    btree_node *root;
    btree_chunk *chunks; /* xar, growth 5 */
    int has_free;        /* freed elements exist */
    int kind;            /* btree_node_kind */
    int element_size;
    memmgr_rec *mgr; /* owner of the record and its chunks; null: the default */
};

enum { BTREE_PLAIN_MAX_CHUNK = 8192, BTREE_FIRST_CHUNK = 512 };

/* Walk record: mode 0 ascending, 1 descending; current is the node returned
** last (null to start). */
struct btree_walk {
    btree *tree;
    btree_node *current;
    int mode;
};

typedef int (*btree_cmp_fn)(const void *a, const void *b);

VYR_BEGIN_C

/* A plain tree of btree_node elements. */
VYR_EXPORT btree *btree_new(int initial_capacity);
/* A tree whose pool hands out element_size blocks and reuses freed ones. */
VYR_EXPORT btree *btree_alloc(int initial_capacity, int max_chunk, int element_size, memmgr_rec *mgr);
VYR_EXPORT void btree_free(btree **tree);

/* Mode 0 refuses equal data (storing the existing node in *node when that is
** null), 1 sends equal data left, 2 right. *node, when set, is the node to
** link; else one is taken from the pool and stored there. 1 when linked. */
VYR_EXPORT int insert_into_btree(btree *tree, btree_node **node, void *data, btree_cmp_fn compare, int mode);
VYR_EXPORT btree_node *btree_insert_data(btree *tree, void *data, btree_cmp_fn compare, int mode);
VYR_EXPORT int btree_insert_node(btree *tree, btree_node *node, btree_cmp_fn compare, int mode);
VYR_EXPORT btree_node *next_btree_node(btree_walk *walk);
VYR_EXPORT btree_node *btree_find(const btree *tree, const void *key, btree_cmp_fn compare);
/* 1 and *node when found; else 0 with the last nodes passed that sort
** before and after the key. Each out-pointer may be null. */
VYR_EXPORT int btree_find_neighbours(const btree *tree, const void *key, btree_cmp_fn compare, btree_node **node,
                                     btree_node **predecessor, btree_node **successor);

VYR_EXPORT btree_node *btree_new_node(btree *tree);
/* Chunk base of a new element; the element is at base + *index * size. */
VYR_EXPORT void *btree_pool_get(btree *tree, int max_chunk, int element_size, int *index);
/* 1 when the element went back to its chunk's free list; 0 when it lies in
** no chunk of the tree or is misaligned. */
VYR_EXPORT int btree_pool_put(btree *tree, void *element, int element_size);

VYR_END_C
