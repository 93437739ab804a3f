/*
** The orders the engine keeps ND sequences in, so that later steps find
** elements by binary search: parameters by the name of their definition,
** dependencies by type and target names (member dependencies by component
** id), family-table instances by their stored name. Names compare as wide
** text ignoring case; an empty or null name sorts before every other name.
**
** One search, one insert and one sorted copy serve every element type: the
** element's order is chosen by the overload of nd_order_key that takes it,
** and elements are compared through keys read once per element. A null
** element reads as unset attributes (a parameter or instance with an empty
** name), so it sorts and compares without being dereferenced.
**
** Search and insert work on genuine schema sequences and take no reference
** for the elements they look at; the sorted copy and the overlay share the
** elements they put into their new containers.
*/
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "nd/gen/nd_famtable_j03.h"
#include "nd/gen/nd_parameter_j03.h"
#include "nd/gen/nd_parameter_k01.h"
#include "nd/gen/ndmoddeps_j03.h"
#include "nd/gen/ndmoddeps_l03.h"
#include "nd/gen/ndmodel_l03.h"

/* The name comparison: negative, 0 or positive. */
int nd_compare_names(const xstring &a, const xstring &b);

/* What comparisons read of a name: plain data, so sorts move it cheaply.
** wide is null for an empty name. A short ASCII name also keeps its folded
** (lower-case) form inline, so two such names compare without reaching
** their texts; folding ASCII is exactly lowering A to Z, so the answer is
** the general comparison's. */
struct nd_name_order {
    static constexpr int inlineUnits = 20;
    const char16_t *wide = nullptr;
    int32_t foldedLength = -1; // -1: not kept inline
    char16_t folded[inlineUnits];
};
int nd_order_compare(const nd_name_order &a, const nd_name_order &b);

/* A name ready for repeated comparison: the text keeps the wide form that
** the order part points to alive. */
struct nd_name_key {
    nd_name_order order;
    xstring text;
};
nd_name_key nd_make_name_key(xstring name);

/* What the dependency order reads of a dependency, and its key. */
struct nd_dependency_order {
    bool member = false;
    bool hasComponent = false;
    int32_t componentId = 0;
    int32_t depType = 0;
    nd_name_order type;
    nd_name_order name;
    nd_name_order library;
};
int nd_order_compare(const nd_dependency_order &a, const nd_dependency_order &b);

struct nd_dependency_key {
    nd_dependency_order order;
    xstring texts[3];
};

/* Parameters: the VyrEName of the definition. */
nd_name_key nd_order_key(ND_Parameter_K01 *p);
nd_name_key nd_order_key(ND_Parameter_J03 *p);
/* Dependencies of every schema version, through their J03 attributes. */
nd_dependency_key nd_order_key(ND_Dependency_J03 *d);
/* Instances: AsStoredName, else Name. */
nd_name_key nd_order_key(ND_Instance_J03 *i);
nd_name_key nd_order_key(ND_Instance_L03 *i);

/* Whether sorting keys by nd_order_compare gives what inserting them one by
** one gives. The dependency order is not transitive when a set holds both a
** non-member dependency with a component and a member dependency without
** one (each pair is decided by another rule); names always are. */
struct nd_order_consistency {
    bool memberWithout = false, otherWith = false;
    void note(const nd_name_order &) {}
    void note(const nd_dependency_order &order)
    {
        memberWithout |= order.member && !order.hasComponent;
        otherWith |= !order.member && order.hasComponent;
    }
    bool consistent() const { return !(memberWithout && otherWith); }
};

/* The first bytes of a key in an encoding whose byte order is the key's
** order, so a sort can distribute small records on their bytes and read
** full keys only where the bytes leave the order open. A byte
** difference inside both encoded lengths decides; otherwise the full keys
** decide, unless both keys were encoded whole (then they are equal). Names
** are encoded from their folded ASCII form; the encoding stops at the
** first name without one. The dependency encoding assumes a consistent
** set (nd_order_consistency). */
struct nd_order_prefix {
    static constexpr int bytes = 24;
    uint64_t words[bytes / 8]; // big-endian: the first byte is the highest
    int32_t index;             // of the key, and of the element
    uint8_t length;            // bytes encoded
    bool whole;                // the encoding holds the whole key
};
void nd_order_prefix_of(const nd_name_order &order, nd_order_prefix *prefix);
void nd_order_prefix_of(const nd_dependency_order &order, nd_order_prefix *prefix);

/* -1 or 1 when the prefixes decide, 0 when the keys are equal, 2 when the
** full keys must decide. */
inline int nd_order_prefix_compare(const nd_order_prefix &a, const nd_order_prefix &b)
{
    const int common = a.length < b.length ? a.length : b.length;
    for (int k = 0; k < nd_order_prefix::bytes / 8; k++) {
        if (a.words[k] == b.words[k])
            continue;
        if (8 * k + __builtin_clzll(a.words[k] ^ b.words[k]) / 8 >= common)
            return 2;
        return a.words[k] < b.words[k] ? -1 : 1;
    }
    return a.whole && b.whole ? 0 : 2;
}

/* Two elements compared in their order. */
template <class A, class B> int nd_order_compare_elements(A *a, B *b)
{
    return nd_order_compare(nd_order_key(a).order, nd_order_key(b).order);
}

/* Binary search of elem in a sequence sorted by elem's order. Found: true
** and *index the position of an equal element. Not found: false and *index
** the insertion point (0 for an empty or null sequence, the count when elem
** sorts after every element). */
template <class Seq, class Elem> bool nd_sorted_search(Seq *seq, Elem *elem, int32_t *index)
{
    auto key = nd_order_key(elem);
    int32_t lower = 0, upper = seq ? seq->length() - 1 : -1;
    while (lower <= upper) {
        int32_t probe = (lower + upper) / 2;
        int c = nd_order_compare(key.order, nd_order_key(seq->elementAt(probe).get()).order);
        if (c < 0)
            upper = probe - 1;
        else if (c > 0)
            lower = probe + 1;
        else {
            *index = probe;
            return true;
        }
    }
    // The last probe, plus one when elem sorts after it: where lower stopped.
    *index = lower;
    return false;
}

/* Inserts elem at its insertion point unless an equal element is there
** already; true when inserted. */
template <class Seq> bool nd_sorted_insert(Seq *seq, typename Seq::ndvalue elem)
{
    int32_t index = 0;
    if (!seq || nd_sorted_search(seq, elem.get(), &index) || index < 0)
        return false;
    seq->insert(index, elem);
    return true;
}

/* What a sort first reads of a range of records: the bits in which some
** prefix differs from the first one, the shortest encoding, and whether
** every encoding is whole. Whoever writes the records can note each as it
** goes, while it is still in cache, and spare the sort that pass. */
struct nd_order_spread {
    uint64_t varies[nd_order_prefix::bytes / 8] = {};
    int minLength = nd_order_prefix::bytes;
    bool allWhole = true;
    void note(const nd_order_prefix &first, const nd_order_prefix &record)
    {
        for (int k = 0; k < nd_order_prefix::bytes / 8; k++)
            varies[k] |= record.words[k] ^ first.words[k];
        minLength = std::min<int>(minLength, record.length);
        allWhole &= record.whole;
    }
};

/* Sorts records in the order of their keys, stably (records start in the
** order of their indexes): bytes of the prefixes decide where they can, a
** few at a time by distribution; full(context, a, b) compares the full keys
** of two indexes only among records whose prefixes leave the order open.
** The keys must be consistent (nd_order_consistency). spare is room for n
** more records; the answer is records or spare, whichever holds the sorted
** records (the other is left in any state). spread, when given, is what
** noting all n records against the first gives. order, when given, is room
** for n indexes: when the prefixes alone show every key distinct, the
** answer is null and order holds the records' indexes in their order (the
** records are left in any state). */
typedef int (*nd_order_full_compare)(const void *context, int32_t a, int32_t b);
nd_order_prefix *nd_order_sort(nd_order_prefix *records, nd_order_prefix *spare, size_t n, nd_order_full_compare full,
                               const void *context, const nd_order_spread *spread = nullptr, int32_t *order = nullptr);

/* Compares two records as nd_order_sort orders them. */
inline int nd_order_compare_records(const nd_order_prefix &a, const nd_order_prefix &b, nd_order_full_compare full,
                                    const void *context)
{
    int c = nd_order_prefix_compare(a, b);
    return c != 2 ? c : full(context, a.index, b.index);
}

/* A new sequence of seq's elements in their order, keeping the first of
** elements that compare equal: what inserting them one by one gives, made by
** a stable sort of keys read once. Null for a null sequence. */
template <class Seq> xrchandle<Seq> nd_sorted_copy(Seq *seq)
{
    if (!seq)
        return xrchandle<Seq>();
    int32_t n = seq->length();
    typedef decltype(nd_order_key(seq->elementAt(0).get())) Key;
    typedef typename Seq::ndvalue Value;
    // One pass over the elements reads the keys and takes the copy's
    // references, in seq's order, which is about the elements' memory
    // order. The sort moves small prefix records and reads a full key only
    // when two prefixes tie; full keys (which keep the texts their order
    // parts point to alive) are kept only once a prefix is not whole. The
    // records and the sort's room for as many: written before read.
    std::unique_ptr<nd_order_prefix[]> records(new nd_order_prefix[2 * (size_t)n]);
    nd_order_prefix *sorted = records.get();
    std::vector<Value> held;
    held.reserve((size_t)n);
    std::vector<Key> keys;
    bool keep = false;
    nd_order_consistency consistency;
    nd_order_spread spread;
    // Reading a key chases pointers from the element: fetch it ahead.
    const int32_t ahead = 8;
    for (int32_t i = 0; i < n; i++) {
        if (i + ahead < n)
            __builtin_prefetch(seq->elementAt(i + ahead).get(), 1);
        held.push_back(seq->elementAt(i));
        Key key = nd_order_key(held.back().get());
        consistency.note(key.order);
        nd_order_prefix_of(key.order, &sorted[(size_t)i]);
        sorted[(size_t)i].index = i;
        spread.note(sorted[0], sorted[(size_t)i]);
        if (!keep && !sorted[(size_t)i].whole) {
            keep = true;
            keys.reserve((size_t)n);
            for (int32_t j = 0; j < i; j++)
                keys.push_back(nd_order_key(held[(size_t)j].get()));
        }
        if (keep)
            keys.push_back(std::move(key));
    }
    xrchandle<Seq> out(new Seq(n));
    if (!consistency.consistent()) {
        for (int32_t i = 0; i < n; i++)
            nd_sorted_insert(out.get(), std::move(held[(size_t)i]));
        return out;
    }
    nd_order_full_compare full = [](const void *context, int32_t a, int32_t b) {
        const std::vector<Key> &k = *static_cast<const std::vector<Key> *>(context);
        return nd_order_compare(k[(size_t)a].order, k[(size_t)b].order);
    };
    std::unique_ptr<int32_t[]> order(new int32_t[(size_t)n]); // written before read
    sorted = nd_order_sort(sorted, sorted + n, (size_t)n, full, &keys, &spread, order.get());
    // The references of kept elements move from held into the copy in one
    // pass over the sorted records (or the order, when all are distinct);
    // those of dropped equal elements are released with held, and the
    // copy's unfilled tail (null) is cut off.
    out->openGap(0, (size_t)n * sizeof(Value));
    Value *slots = reinterpret_cast<Value *>(out->data);
    if (!sorted) {
        for (int32_t k = 0; k < n; k++)
            slots[k] = std::move(held[(size_t)order[(size_t)k]]);
        return out;
    }
    int32_t count = 0;
    for (int32_t i = 0; i < n; i++)
        if (i == 0 || nd_order_compare_records(sorted[(size_t)i - 1], sorted[(size_t)i], full, &keys) != 0)
            slots[count++] = std::move(held[(size_t)sorted[(size_t)i].index]);
    if (count < n)
        out->removeBetween((size_t)count * sizeof(Value), (size_t)n * sizeof(Value));
    return out;
}

/* base overlaid by overrides: base's parameters and dependencies in base's
** order, each replaced by the overrides' equal element where there is one;
** descriptor, Verified, properties and bounding box of the overrides; no
** family table, version key or designated items. Null when either is null. */
xrchandle<ND_Model_L03> nd_model_l03_overlay(xrchandle<ND_Model_L03> base, xrchandle<ND_Model_L03> overrides);
