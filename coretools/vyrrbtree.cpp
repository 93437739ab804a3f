/*
** Red-black balancing: recolouring and rotations after a plain insertion;
** deletion moves the successor's data into a node with two children and
** repairs the black height, using a black placeholder where the removed
** node left no child.
*/
#include "coretools/vyrrbtree.h"

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrtrace.h"

namespace {

inline rb_node *rb(btree_node *n) { return (rb_node *)n; }
inline bool isRed(btree_node *n) { return n && rb(n)->colour == RB_RED; }
inline bool isBlack(btree_node *n) { return !isRed(n); } /* missing children are black */
inline void setColour(btree_node *n, int c) { rb(n)->colour = c; }

/* Replaces old by repl in old's parent (or as the root). */
void replaceInParent(btree *t, btree_node *old, btree_node *repl)
{
    btree_node *p = old->parent;
    if (!p)
        t->root = repl;
    else if (p->left == old)
        p->left = repl;
    else
        p->right = repl;
    if (repl)
        repl->parent = p;
}

/* Child slot by side: 0 left, 1 right. The balancing cases come in mirrored
** pairs; each is written once for side s and its mirror 1 - s. */
inline btree_node *&child(btree_node *n, int side) { return side ? n->right : n->left; }

/* Rotating toward `side` lifts x's child on the other side into x's place;
** nothing happens without that child. */
void rotate(btree *t, btree_node *x, int side)
{
    btree_node *y = child(x, 1 - side);
    if (!y)
        return;
    child(x, 1 - side) = child(y, side);
    if (child(y, side))
        child(y, side)->parent = x;
    replaceInParent(t, x, y);
    child(y, side) = x;
    x->parent = y;
}

enum { LEFT = 0, RIGHT = 1 };

void insertFixup(btree *t, btree_node *z)
{
    while (z != t->root && isRed(z->parent)) {
        btree_node *p = z->parent, *g = p->parent;
        int s = p == g->left ? LEFT : RIGHT; /* p's side under g */
        btree_node *u = child(g, 1 - s);
        if (isRed(u)) {
            setColour(p, RB_BLACK);
            setColour(u, RB_BLACK);
            setColour(g, RB_RED);
            z = g;
            continue;
        }
        if (z == child(p, 1 - s)) {
            z = p;
            rotate(t, z, s);
        }
        setColour(z->parent, RB_BLACK);
        setColour(z->parent->parent, RB_RED);
        rotate(t, z->parent->parent, 1 - s);
    }
    setColour(t->root, RB_BLACK);
}

void deleteFixup(btree *t, btree_node *x)
{
    while (x != t->root && isBlack(x)) {
        btree_node *p = x->parent;
        int s = x == p->left ? LEFT : RIGHT; /* x's side under p */
        btree_node *w = child(p, 1 - s);
        if (isRed(w)) {
            setColour(w, RB_BLACK);
            setColour(p, RB_RED);
            rotate(t, p, s);
            w = child(p, 1 - s);
        }
        if (isBlack(w->left) && isBlack(w->right)) {
            setColour(w, RB_RED);
            x = p;
            continue;
        }
        if (isBlack(child(w, 1 - s))) {
            setColour(child(w, s), RB_BLACK);
            setColour(w, RB_RED);
            rotate(t, w, 1 - s);
            w = child(p, 1 - s);
        }
        setColour(w, rb(p)->colour);
        setColour(p, RB_BLACK);
        setColour(child(w, 1 - s), RB_BLACK);
        rotate(t, p, s);
        x = t->root;
    }
    setColour(x, RB_BLACK);
}

/* A node from the pool: bumped off the last chunk while nothing was freed
** (what btree_pool_get would do), else the pool's own search. */
inline rb_node *takeNode(btree *t, int node_size)
{
    if (!t->has_free && t->chunks) {
        btree_chunk *last = &t->chunks[xar_header_of(t->chunks)->count - 1];
        if (last->used < last->capacity)
            return (rb_node *)(last->elements + (long)last->used++ * node_size);
    }
    return rb_alloc_node(t, node_size);
}

/* Links z as a new red leaf and rebalances; equal data refuse it (null). The
** comparison runs once per level, as btree_insert_node's mode 0 does. */
rb_node *linkNode(btree *t, rb_node *z, int node_size, btree_cmp_fn compare)
{
    btree_node *parent = nullptr, **slot = &t->root;
    void *data = z->node.data;
    while (btree_node *n = *slot) {
        int c = compare(n->data, data);
        if (c == 0) {
            btree_pool_put(t, z, node_size);
            return nullptr;
        }
        parent = n;
        slot = c > 0 ? &n->left : &n->right;
    }
    z->node.parent = parent;
    z->node.left = z->node.right = nullptr;
    *slot = &z->node;
    z->colour = RB_RED;
    insertFixup(t, &z->node);
    return z;
}

rb_node *insertSized(btree *t, void *data, int node_size, btree_cmp_fn compare)
{
    rb_node *z = takeNode(t, node_size);
    if (!z)
        return nullptr;
    z->node.data = data;
    return linkNode(t, z, node_size, compare);
}

void printNode(btree_node *n, int depth, rb_print_fn print)
{
    if (!n)
        return;
    printNode(n->right, depth + 1, print);
    trace_printf("%*s [%c] ", 3 * depth, " ", rb(n)->colour == RB_BLACK ? 'B' : 'R');
    print(n->data);
    trace_printf("\n");
    printNode(n->left, depth + 1, print);
}

} // namespace

btree *rb_tree_create(int initial_capacity)
try {
    return btree_alloc(initial_capacity, RB_MAX_CHUNK, sizeof(rb_node), nullptr);
}
QMO_C_CATCH(qmoCrtConv)

void rb_tree_free(btree **tree)
try {
    btree_free(tree);
}
QMO_C_CATCH_VOID(qmoCrtConv)

rb_node *rb_alloc_node(btree *t, int node_size)
try {
    int index;
    char *base = (char *)btree_pool_get(t, RB_MAX_CHUNK, node_size, &index);
    return (rb_node *)(base + (long)index * node_size);
}
QMO_C_CATCH(qmoCrtConv)

rb_node *rb_insert_node(btree *t, rb_node *z, int node_size, btree_cmp_fn compare)
try {
    return linkNode(t, z, node_size, compare);
}
QMO_C_CATCH(qmoCrtConv)

rb_node *rb_insert_sized(btree *t, void *data, int node_size, btree_cmp_fn compare)
try {
    return insertSized(t, data, node_size, compare);
}
QMO_C_CATCH(qmoCrtConv)

rb_node *rb_insert(btree *t, void *data, btree_cmp_fn compare)
try {
    return insertSized(t, data, sizeof(rb_node), compare);
}
QMO_C_CATCH(qmoCrtConv)

int rb_delete_node(btree *t, rb_node *node)
try {
    btree_node *z = &node->node;
    btree_node *y = z;
    if (z->left && z->right) {
        /* The successor: the leftmost node of the right subtree. */
        y = z->right;
        while (y->left)
            y = y->left;
    }
    btree_node *x = y->left ? y->left : y->right;
    rb_node placeholder = {{nullptr, nullptr, nullptr, nullptr}, RB_BLACK};
    bool usePlaceholder = !x;
    if (usePlaceholder)
        x = &placeholder.node;
    replaceInParent(t, y, x);
    if (y != z)
        z->data = y->data;
    if (rb(y)->colour == RB_BLACK)
        deleteFixup(t, x);
    if (usePlaceholder) {
        /* The fix-up may have rotated the placeholder, but it stays a leaf. */
        replaceInParent(t, x, nullptr);
    }
    /* The block size is the tree's, so trees of caller-sized nodes are
    ** served as well. */
    btree_pool_put(t, y, t->element_size);
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int rb_delete(btree *t, const void *key, btree_cmp_fn compare)
try {
    if (!t || !compare)
        return 0;
    btree_node *n = btree_find(t, key, compare);
    if (!n)
        return 0;
    return rb_delete_node(t, rb(n));
}
QMO_C_CATCH(qmoCrtConv)

void rb_print(const btree *t, rb_print_fn print)
try {
    printNode(t ? t->root : nullptr, 0, print);
    trace_printf("\n\n");
}
QMO_C_CATCH_VOID(qmoCrtConv)
