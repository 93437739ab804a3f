/*
** Red-black tree over the binary tree of vyrbtree.h: the same search and
** walk, with colours and balancing on insertion and deletion. Nodes come
** from the tree's pool and freed ones are reused. Equal data are not
** admitted twice. Callers may use larger nodes (rb_insert_sized); the bytes
** behind the colour are theirs.
*/
#pragma once

#include "coretools/vyrbtree.h"
#include "platform/vyrexport.h"

struct rb_node {
    btree_node node; /* parent, left, right, data: a binary-tree node */
    int colour;      /* RB_RED or RB_BLACK */
};

enum { RB_RED = 0, RB_BLACK = 1, RB_MAX_CHUNK = 6553 };

typedef void (*rb_print_fn)(void *data);

VYR_BEGIN_C

VYR_EXPORT btree *rb_tree_create(int initial_capacity);
VYR_EXPORT void rb_tree_free(btree **tree);
/* The new node, or null (nothing changed) when equal data are present. */
VYR_EXPORT rb_node *rb_insert(btree *tree, void *data, btree_cmp_fn compare);
VYR_EXPORT rb_node *rb_insert_sized(btree *tree, void *data, int node_size, btree_cmp_fn compare);
/* Links a node from rb_alloc_node whose data is set; on equal data the node
** goes back to the pool and the result is null. */
VYR_EXPORT rb_node *rb_insert_node(btree *tree, rb_node *node, int node_size, btree_cmp_fn compare);
/* Removes the node's data; the block released may be the successor's, whose
** data moved into this node. Returns 1. */
VYR_EXPORT int rb_delete_node(btree *tree, rb_node *node);
/* 1 when a node equal to the key was deleted, else 0. */
VYR_EXPORT int rb_delete(btree *tree, const void *key, btree_cmp_fn compare);
VYR_EXPORT void rb_print(const btree *tree, rb_print_fn print);
VYR_EXPORT rb_node *rb_alloc_node(btree *tree, int node_size);

VYR_END_C
