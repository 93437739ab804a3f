/*
** Plain binary tree and its pool, and the red-black tree: random insert and
** delete sequences against std::set with every invariant checked after each
** operation, the small fixed cases as a table, and the printed layout.
*/
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrbtree.h"
#include "coretools/vyrrbtree.h"
#include "coretools/vyrtrace.h"
#include "tests/coretools/coretools_trace_testutil.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// Compares instead of subtracting, since a difference of two ints can overflow and give the wrong
// sign.
int cmpInt(const void *a, const void *b)
{
    int x = *(const int *)a, y = *(const int *)b;
    return x < y ? -1 : x > y ? 1 : 0;
}

// Mode 0 walks upwards and mode 1 downwards. Each step continues from w.current, so the result
// must be stored back before the next call.
std::vector<int> walk(btree *t, int mode)
{
    std::vector<int> out;
    btree_walk w = {t, nullptr, mode};
    while ((w.current = next_btree_node(&w)) != nullptr)
        out.push_back(*(int *)w.current->data);
    return out;
}

TEST(BinaryTree, InsertionModesAndWalks)
{
    // The value 5 appears three times, at indexes 0, 4 and 5. The tree keeps the pointers, so the
    // checks can tell equal values apart by address.
    static int v[] = {5, 3, 8, 4, 5, 5};
    btree *t = btree_new(0);
    for (int i = 0; i < 4; ++i)
        ASSERT_NE(nullptr, btree_insert_data(t, &v[i], cmpInt, 0));
    EXPECT_EQ(std::vector<int>({3, 4, 5, 8}), walk(t, 0));
    EXPECT_EQ(std::vector<int>({8, 5, 4, 3}), walk(t, 1));

    /* mode 0 refuses equal data and hands back the node already there */
    btree_node *existing = nullptr;
    // The refusal returns 0 and leaves the tree as it was, so the same element can be inserted
    // below in another mode.
    EXPECT_EQ(0, insert_into_btree(t, &existing, &v[4], cmpInt, 0));
    ASSERT_NE(nullptr, existing);
    EXPECT_EQ(&v[0], existing->data);
    /* mode 1 sends equal data left (before), mode 2 right (after) */
    btree_node *left = btree_insert_data(t, &v[4], cmpInt, 1);
    btree_node *right = btree_insert_data(t, &v[5], cmpInt, 2);
    std::vector<void *> order;
    btree_walk w = {t, nullptr, 0};
    while ((w.current = next_btree_node(&w)) != nullptr)
        order.push_back(w.current->data);
    // In values this is 3, 4, 5, 5, 5, 8: the element of mode 1 stands just before the original 5
    // and that of mode 2 just after it.
    EXPECT_EQ(std::vector<void *>({&v[1], &v[3], &v[4], &v[0], &v[5], &v[2]}), order);
    EXPECT_EQ(&v[4], left->data);
    EXPECT_EQ(&v[5], right->data);

    coretest::TraceCapture capture;
    // An unknown mode is reported in the trace and inserts nothing; an unknown walk mode likewise
    // ends at once with null.
    EXPECT_EQ(0, insert_into_btree(t, nullptr, &v[4], cmpInt, 7));
    EXPECT_EQ("Illegal mode in insert_into_btree().\n", capture.take());
    btree_walk bad = {t, nullptr, 3};
    EXPECT_EQ(nullptr, next_btree_node(&bad));
    EXPECT_EQ("Unknown mode in next_btree_node()\n", capture.take());

    int key = 4, absent = 6;
    EXPECT_EQ(&v[3], btree_find(t, &key, cmpInt)->data);
    EXPECT_EQ(nullptr, btree_find(t, &absent, cmpInt));
    btree_node *node = nullptr, *pred = nullptr, *succ = nullptr;
    // For a missing key the neighbours are still filled in: 6 lies between 5 and 8. Past the
    // largest element, as with 99, the successor is null.
    EXPECT_EQ(0, btree_find_neighbours(t, &absent, cmpInt, &node, &pred, &succ));
    EXPECT_EQ(nullptr, node);
    ASSERT_NE(nullptr, pred);
    ASSERT_NE(nullptr, succ);
    EXPECT_EQ(5, *(int *)pred->data);
    EXPECT_EQ(8, *(int *)succ->data);
    int big = 99;
    EXPECT_EQ(0, btree_find_neighbours(t, &big, cmpInt, &node, &pred, &succ));
    EXPECT_EQ(8, *(int *)pred->data);
    EXPECT_EQ(nullptr, succ);
    btree_free(&t);
    EXPECT_EQ(nullptr, t);
}

TEST(BinaryTree, PoolChunksAndReuse)
{
    // Chunks double from the initial size up to the maximum, and an initial 0 means 512. Each long
    // row asks for one element more than the full chunks hold: after 4096 the next chunk would be
    // 8192, but a maximum of 6553 cuts it. An initial 10000 is cut to 4096 in the same way.
    struct Case {
        int initial, max, elements;
        std::vector<int> capacities;
    } cases[] = {
        {0, BTREE_PLAIN_MAX_CHUNK, 512 + 1024 + 2048 + 4096 + 8192 + 1, {512, 1024, 2048, 4096, 8192, 8192}},
        {0, RB_MAX_CHUNK, 512 + 1024 + 2048 + 4096 + 1, {512, 1024, 2048, 4096, 6553}},
        {3, 4096, 3 + 6 + 1, {3, 6, 12}},
        {10000, 4096, 1, {4096}},
        {0, 0, 3, {1, 1, 1}}, /* a chunk holds at least one element */
    };
    for (const Case &c : cases) {
        btree *t = btree_alloc(c.initial, c.max, 40, nullptr);
        std::set<char *> handed;
        for (int i = 0; i < c.elements; ++i) {
            int index;
            // The pool returns the chunk's start and an index, so the element's address is the
            // start plus the index times the element size, here 40.
            char *base = (char *)btree_pool_get(t, c.max, 40, &index);
            /* every element has storage of its own, even in one-element chunks */
            ASSERT_NE(nullptr, base);
            EXPECT_TRUE(handed.insert(base + (long)index * 40).second);
        }
        std::vector<int> caps;
        for (int i = 0; i < xar_count_if_valid(&t->chunks); ++i)
            caps.push_back(t->chunks[i].capacity);
        EXPECT_EQ(c.capacities, caps);
        btree_free(&t);
    }

    /* freed plain nodes are never handed out again; other kinds reuse theirs */
    btree *plain = btree_new(4);
    btree_node *a = btree_new_node(plain);
    EXPECT_EQ(1, btree_pool_put(plain, a, sizeof(btree_node)));
    // Twenty nodes are far more than the first chunk of four holds, so the freed node is passed
    // over across several chunks. Putting it back still reports success.
    for (int i = 0; i < 20; ++i)
        EXPECT_NE(a, btree_new_node(plain));
    btree_free(&plain);

    btree *reuse = rb_tree_create(4);
    rb_node *r = rb_alloc_node(reuse, sizeof(rb_node));
    // A second node is taken first, so r is not the latest one handed out; getting r back shows
    // real reuse and not just a step back of a counter.
    rb_alloc_node(reuse, sizeof(rb_node));
    EXPECT_EQ(1, btree_pool_put(reuse, r, sizeof(rb_node)));
    EXPECT_EQ(r, rb_alloc_node(reuse, sizeof(rb_node)));
    /* foreign and misaligned elements are refused */
    rb_node foreign;
    EXPECT_EQ(0, btree_pool_put(reuse, &foreign, sizeof(rb_node)));
    // The address lies inside the chunk but not on an element boundary. A size of 0 is refused
    // too.
    EXPECT_EQ(0, btree_pool_put(reuse, (char *)r + 8, sizeof(rb_node)));
    EXPECT_EQ(0, btree_pool_put(reuse, r, 0));
    rb_tree_free(&reuse);
    EXPECT_EQ(nullptr, reuse);
}

/* Black height of the subtree, or -1 on any broken invariant or link. */
int checkRb(const btree_node *n, const btree_node *parent)
{
    // A missing child counts as one black leaf, so an empty tree has height 1 and a failure, -1,
    // can't be mistaken for it.
    if (!n)
        return 1;
    if (n->parent != parent)
        return -1;
    // The plain node is the first member of the red-black node, which is what makes this cast
    // valid.
    const rb_node *r = (const rb_node *)n;
    if (r->colour == RB_RED &&
        ((n->left && ((rb_node *)n->left)->colour == RB_RED) || (n->right && ((rb_node *)n->right)->colour == RB_RED)))
        return -1;
    // Only direct children are compared, which alone would miss a misplaced deeper node; checkTree
    // covers that by comparing the whole walk with the reference set.
    if (n->left && cmpInt(n->left->data, n->data) >= 0)
        return -1;
    if (n->right && cmpInt(n->right->data, n->data) <= 0)
        return -1;
    int l = checkRb(n->left, n), h = checkRb(n->right, n);
    // A failure on the right side is caught by the second test, because a good left height is at
    // least 1 and never equals -1.
    if (l < 0 || l != h)
        return -1;
    return l + (r->colour == RB_BLACK);
}

// An assertion that fails here leaves only this helper, so a caller has to look at HasFatalFailure
// if it wants to stop.
void checkTree(btree *t, const std::set<int> &ref)
{
    ASSERT_TRUE(!t->root || ((rb_node *)t->root)->colour == RB_BLACK);
    ASSERT_GT(checkRb(t->root, nullptr), 0);
    ASSERT_EQ(std::vector<int>(ref.begin(), ref.end()), walk(t, 0));
    ASSERT_EQ(std::vector<int>(ref.rbegin(), ref.rend()), walk(t, 1));
}

TEST(RedBlackTree, RandomAgainstStdSet)
{
    // The fixed seed makes a failing sequence repeat exactly.
    std::mt19937 rng(29);
    std::vector<int> keys(150);
    for (int i = 0; i < 150; ++i)
        keys[i] = i;
    btree *t = rb_tree_create(0);
    std::set<int> ref;
    for (int op = 0; op < 100000; ++op) {
        // The tree stores pointers into keys, so the vector must not be resized while the tree is
        // in use.
        int *k = &keys[rng() % keys.size()];
        // Inserts and deletes are equally likely, so about half of the 150 keys are present in the
        // long run, and duplicates and missing keys both come up often.
        if (rng() % 2) {
            rb_node *n = rb_insert(t, k, cmpInt);
            ASSERT_EQ(ref.insert(*k).second, n != nullptr);
        } else {
            ASSERT_EQ((int)ref.erase(*k), rb_delete(t, k, cmpInt));
        }
        checkTree(t, ref);
        if (HasFatalFailure())
            return;
    }
    rb_tree_free(&t);
}

void printInt(void *data) { trace_printf("%d", *(int *)data); }

TEST(RedBlackTree, SmallCases)
{
    static int v[] = {0, 1, 2, 3, 4, 5, 6, 7};
    int absent = 42;
    // A root of -1 stands for an empty tree, and a black height of -1 means that only validity is
    // checked. For 1 to 7 the root is 2, and the path 2, 1 and the missing leaf has three black
    // nodes.
    struct Case {
        std::vector<int> inserts, deletes;
        int rootData, blackHeight; /* black height counts the missing leaves */
        std::vector<int> walk;
    } cases[] = {
        {{1, 2, 3, 4, 5, 6, 7}, {}, 2, 3, {1, 2, 3, 4, 5, 6, 7}},
        {{1, 2, 3, 2, 3}, {}, 2, 2, {1, 2, 3}},                  /* duplicates refused */
        {{5}, {5}, -1, 1, {}},                                   /* only node */
        {{4, 2, 6, 1, 3, 5, 7}, {4}, 5, -1, {1, 2, 3, 5, 6, 7}}, /* two children */
    };
    for (const Case &c : cases) {
        btree *t = rb_tree_create(0);
        int accepted = 0;
        for (int k : c.inserts)
            accepted += rb_insert(t, &v[k], cmpInt) != nullptr;
        EXPECT_EQ((int)std::set<int>(c.inserts.begin(), c.inserts.end()).size(), accepted);
        for (int k : c.deletes)
            EXPECT_EQ(1, rb_delete(t, &v[k], cmpInt));
        EXPECT_EQ(0, rb_delete(t, &absent, cmpInt));
        // A null tree and a null comparison count as nothing found and return 0.
        EXPECT_EQ(0, rb_delete(nullptr, &absent, cmpInt));
        EXPECT_EQ(0, rb_delete(t, &absent, nullptr));
        if (c.rootData < 0) {
            EXPECT_EQ(nullptr, t->root);
        } else {
            EXPECT_EQ(c.rootData, *(int *)t->root->data);
        }
        int bh = checkRb(t->root, nullptr);
        EXPECT_GT(bh, 0);
        if (c.blackHeight > 0) {
            EXPECT_EQ(c.blackHeight, bh);
        }
        EXPECT_EQ(c.walk, walk(t, 0));
        rb_tree_free(&t);
    }

    /* a node with two children keeps its place and takes the successor's data */
    btree *t = rb_tree_create(0);
    rb_node *n2 = nullptr;
    // Remembers the node holding 2, which is the root with 1 and 3 below it.
    for (int k : {2, 1, 3})
        if (rb_node *n = rb_insert(t, &v[k], cmpInt); k == 2)
            n2 = n;
    // Afterwards the root is the same node but carries the data of 3, and the node that held 3 is
    // the one taken out. Code that keeps node pointers must not go on using the successor's.
    EXPECT_EQ(1, rb_delete_node(t, n2));
    EXPECT_EQ(&n2->node, t->root);
    EXPECT_EQ(&v[3], n2->node.data);

    coretest::TraceCapture capture;
    btree *p = rb_tree_create(0);
    for (int k : {1, 2, 3})
        rb_insert(p, &v[k], cmpInt);
    rb_print(p, printInt);
    // The tree is printed lying on its side: the right subtree comes first and each level is
    // indented by two more spaces.
    EXPECT_EQ("    [R] 3\n  [B] 2\n    [R] 1\n\n\n", capture.take());
    rb_tree_free(&p);
    rb_tree_free(&t);
}

TEST(RedBlackTree, CallerSizedNodes)
{
    // The red-black node must come first, because the tree returns a pointer to it that is cast to
    // the whole structure.
    struct Big {
        rb_node rb;
        long extra[3];
    };
    static int v[64];
    btree *t = btree_alloc(2, 4096, sizeof(Big), nullptr);
    std::set<int> ref;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 64; ++i) {
            v[i] = i;
            // The size passed here must be the element size the tree was made with.
            Big *b = (Big *)rb_insert_sized(t, &v[i], sizeof(Big), cmpInt);
            ASSERT_NE(nullptr, b);
            b->extra[2] = i; /* the caller's bytes */
            ref.insert(i);
        }
        checkTree(t, ref);
        // Taking out the even values first leaves a half-full tree to check; the odd ones then
        // empty it, so the next round starts with no nodes but with the same chunks.
        for (int i = 0; i < 64; i += 2) {
            ASSERT_EQ(1, rb_delete(t, &v[i], cmpInt));
            ref.erase(i);
        }
        checkTree(t, ref);
        for (int i = 1; i < 64; i += 2) {
            ASSERT_EQ(1, rb_delete(t, &v[i], cmpInt));
            ref.erase(i);
        }
    }
    /* freed blocks were reused: three rounds fit in the chunks of one */
    int capacity = 0;
    for (int i = 0; i < xar_count_if_valid(&t->chunks); ++i)
        capacity += t->chunks[i].capacity;
    // Chunks of 2, 4, 8, 16 and 32 hold 62 nodes, so 64 need one more of 64, 126 in all. Without
    // reuse three rounds would need room for 192.
    EXPECT_LT(capacity, 3 * 64);
    btree_free(&t);

    /* The next trees of the same sizes (which may take the storage a freed
    ** tree gave back) still hand out nodes whose caller bytes are clear. */
    for (int round = 0; round < 3; ++round) {
        btree *u = btree_alloc(2, 4096, sizeof(Big), nullptr);
        for (int i = 0; i < 64; ++i) {
            Big *b = (Big *)rb_insert_sized(u, &v[i], sizeof(Big), cmpInt);
            ASSERT_NE(nullptr, b);
            EXPECT_EQ(0, b->extra[0] | b->extra[1] | b->extra[2]) << "round " << round << " node " << i;
            // Fills the caller's bytes with ones, so storage that comes back in the next round
            // without being cleared fails the check above.
            b->extra[0] = b->extra[1] = b->extra[2] = -1;
        }
        btree_free(&u);
    }
}

} // namespace
