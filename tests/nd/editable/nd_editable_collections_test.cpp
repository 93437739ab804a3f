/*
** The editable sequence and dictionary: the sequence against a reference
** model (a vector of "source element or wrapper") under random operations
** with indexes in and out of range, and the listed edge cases; the
** dictionary's view changing only through set and setValueAt, its by-position
** operations acting on one key on both sides, and the empty key kept.
*/
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>
#include <vector>

#include "nd/gen/editable/editable_j03.h"
#include "nd/gen/ndall.h"
#include "tests/nd/ndbindtest.h"
#include "tests/nd/ndtest.h"
#include "tests/support/vyrtestthrow.h"

namespace {

// Drives the two collection templates over the J03 types, reading their view and wrappers members
// directly so that laziness can be checked as well as results. Each test starts from a schema-side
// collection, builds an editable one over it, acts on it, and then looks at three places: the view
// given by current(), the wrappers side, which is null until some call builds it, and the source,
// which must stay as it was. The sequence tests compare object addresses, since an element's
// identity shows whether it was wrapped. The dictionary tests mostly go by key, because a slot
// number need not mean the same entry in both tables.
typedef xtcseq_m<ND_ItemSeq_J03, ND_Item_J03_m> ItemSeq_m;
typedef xtcdict_m<ND_ValueDict_J03, ND_Value_J03, ND_Value_J03_m> ValueDict_m;

// The number goes into both the first field and the "i%d" text, so item(3) carries "i3" and can be
// told from its neighbours in written XML.
xrchandle<ND_Item_J03> item(int32_t n) { return new ND_Item_J03_i(n, xstring::Printf("i%d", n), "t", 0); }

xrchandle<ND_Item_J03_m> wrapperOf(int32_t n) { return new ND_Item_J03_m(item(n)); }

/* What an operation raised: "" for nothing. */
template <class F> std::string raised(F f)
{
    // Only xthrowable pointers are turned into a word. Anything else thrown by f passes through
    // and ends the test.
    try {
        f();
    } catch (xthrowable *e) {
        // The handle is taken before the release, so the object stays alive for the narrowing
        // below while the reference that came with the throw is given back.
        xrchandle<xthrowable> hold(e);
        xrcrelease(xobjectof(e));
        if (jixXNegativeIndex::tryNarrow(xobjectof(e)))
            return "negative";
        if (jixXInvalidSeqIndex::tryNarrow(xobjectof(e)))
            return "seqindex";
        if (jixXInvalidDictIndex::tryNarrow(xobjectof(e)))
            return "dictindex";
        if (jixXNull::tryNarrow(xobjectof(e)))
            return "null";
        // An unexpected kind still gets a word, so the caller's comparison fails with a readable
        // difference instead of passing as "nothing raised".
        return "other";
    }
    return "";
}

xobject *nd(ND_Item_J03 *o) { return xobjectof(o); }
// The cast to ND_Item_J03 comes first, so a wrapper and the view element it has become yield the
// same xobject address and can be compared as pointers.
xobject *nd(ND_Item_J03_m *w) { return w ? xobjectof(static_cast<ND_Item_J03 *>(w)) : nullptr; }

/* The reference: per position the ND element the view must hold and the
** wrapper (null while unwrapped); whether the wrappers side exists. */
struct Model {
    // Both vectors hold plain addresses that are compared but not dereferenced. The sequence and
    // the test's own handles keep the objects alive.
    std::vector<xobject *> view;
    std::vector<ND_Item_J03_m *> wrappers;
    // Goes from false to true once and stays so; clear() on the sequence empties the wrappers side
    // but does not take it away.
    bool built = false;

    // Gives each existing position a null wrapper on the first call and does nothing later. It
    // must run before the model is lengthened, because afterwards both vectors have to grow in
    // step and an assign would wipe wrappers already recorded.
    void build()
    {
        if (!built)
            wrappers.assign(view.size(), nullptr);
        built = true;
    }
    // Pads both sides with nulls and never shortens them. A set at i needs i + 1 places, an insert
    // at i only i: inserting at 4 into a length of 1 pads three nulls, and the new element makes
    // the length 5.
    void grow(size_t n)
    {
        if (view.size() < n) {
            view.resize(n, nullptr);
            wrappers.resize(n, nullptr);
        }
    }
};

// The ASSERT macros leave only this helper, so the caller's step loop goes on after a mismatch.
// Lengths are compared before the loops because the indexes into the model rely on them being
// equal.
void expectState(ItemSeq_m &seq, const Model &m)
{
    xrchandle<ND_ItemSeq_J03> view = seq.current();
    ASSERT_EQ(view->length(), (int32_t)m.view.size());
    ASSERT_EQ(seq.length(), (int32_t)m.view.size());
    ASSERT_EQ(!seq.wrappers.isNull(), m.built);
    for (size_t i = 0; i < m.view.size(); i++)
        ASSERT_EQ(nd(view->get((int32_t)i).get()), m.view[i]) << "view " << i;
    // Before the wrappers side exists there is nothing more to compare, and seq.wrappers must not
    // be dereferenced.
    if (!m.built)
        return;
    ASSERT_EQ(seq.wrappers->length(), (int32_t)m.view.size());
    for (size_t i = 0; i < m.view.size(); i++) {
        ND_Item_J03_m *w = seq.wrappers->get((int32_t)i).get();
        ASSERT_EQ(w, m.wrappers[i]) << "wrappers " << i;
        if (w) {
            ASSERT_EQ(nd(w), m.view[i]) << "a wrapped element is its wrapper in the view";
        }
    }
}

TEST(NdEditableSequence, FollowsTheReferenceUnderRandomOperations)
{
    // A fixed seed with plain remainders gives the same operations on every run and platform,
    // since the output of mt19937 is laid down by the standard. Adding or dropping one draw
    // changes each step after it.
    std::mt19937 rng(20261215);
    for (int round = 0; round < 40; round++) {
        SCOPED_TRACE(round);
        xrchandle<ND_ItemSeq_J03> source(new ND_ItemSeq_J03());
        std::vector<xrchandle<ND_Item_J03>> original;
        int32_t n = (int32_t)(rng() % 6);
        for (int32_t i = 0; i < n; i++) {
            // About one element in five is null, so null source elements meet the random
            // operations too.
            original.push_back(rng() % 5 ? item(i) : xrchandle<ND_Item_J03>());
            source->append(original.back());
        }
        const std::string sourceXml = ndbindtest::write(xany(xobjectof(source.get())));
        // About one round in eight wraps a null source; the sequence must then start empty, and
        // the unused source is still checked at the end.
        bool fromNull = rng() % 8 == 0;
        xrchandle<ItemSeq_m> seq(new ItemSeq_m(fromNull ? xrchandle<ND_ItemSeq_J03>() : source));
        Model m;
        if (!fromNull)
            for (auto &e : original)
                m.view.push_back(nd(e.get()));
        // Checked once before any operation: the view holds the source's own element objects and
        // no wrappers side exists yet.
        expectState(*seq, m);
        std::vector<xrchandle<ND_Item_J03_m>> keep;
        for (int step = 0; step < 60; step++) {
            int32_t len = (int32_t)m.view.size();
            // The range is -2 to len + 3, so with a length of 3 the indexes run from -2 to 6. The
            // cast comes before the subtraction because the remainder is unsigned and could not go
            // below zero.
            int32_t i = (int32_t)(rng() % (len + 6)) - 2;
            int32_t j = (int32_t)(rng() % (len + 6)) - 2;
            int op = (int)(rng() % 10);
            SCOPED_TRACE(::testing::Message() << "step " << step << " op " << op << " i " << i << " j " << j);
            std::string expect, got;
            switch (op) {
            case 0:
            case 1: { // get
                xrchandle<ND_Item_J03_m> w;
                got = raised([&] { w = seq->get(i); });
                expect = i < 0 ? "negative" : i >= len ? "seqindex" : "";
                // The model is built even when get is refused, because an index out of range still
                // leaves the wrappers side made.
                m.build();
                if (expect.empty()) {
                    // The first get of a non-null element makes a wrapper around that very element
                    // and puts it in the element's place in the view. The wrapped pointer is
                    // compared before m.view[i] is overwritten, as the old address would be gone
                    // afterwards.
                    if (!m.wrappers[i] && m.view[i]) {
                        ASSERT_FALSE(w.isNull());
                        EXPECT_EQ(nd(w->wrapped.get()), m.view[i]);
                        m.wrappers[i] = w.get();
                        m.view[i] = nd(w.get());
                    }
                    EXPECT_EQ(w.get(), m.wrappers[i]);
                    // Some wrappers are edited on the way, so the XML comparison at the end of the
                    // round also shows that edits stay out of the source.
                    if (w && rng() % 3 == 0)
                        w->modifiable()->setTitle("edited");
                }
                break;
            }
            case 2: { // set
                xrchandle<ND_Item_J03_m> w = wrapperOf(100 + step);
                keep.push_back(w);
                got = raised([&] { seq->set(i, w); });
                // There is no upper limit for set: an index at or past the end lengthens the
                // sequence. The build below stands outside the check because a refused set still
                // makes the wrappers side.
                expect = i < 0 ? "negative" : "";
                m.build();
                if (expect.empty()) {
                    m.grow((size_t)i + 1);
                    m.wrappers[i] = w.get();
                    m.view[i] = nd(w.get());
                }
                break;
            }
            case 3: { // append, or its second entry
                xrchandle<ND_Item_J03_m> w = wrapperOf(200 + step);
                keep.push_back(w);
                // append and add are drawn at random and share one expectation, so they have to
                // behave alike. Neither takes an index, hence expect stays empty.
                got = raised([&] {
                    if (rng() % 2)
                        seq->append(w);
                    else
                        seq->add(w);
                });
                m.build();
                m.wrappers.push_back(w.get());
                m.view.push_back(nd(w.get()));
                break;
            }
            case 4: { // insert
                xrchandle<ND_Item_J03_m> w = wrapperOf(300 + step);
                keep.push_back(w);
                got = raised([&] { seq->insert(i, w); });
                expect = i < 0 ? "negative" : "";
                m.build();
                if (expect.empty()) {
                    // Only the gap before i is padded. With i equal to the length nothing is
                    // padded and the insert acts as an append.
                    m.grow((size_t)i);
                    m.wrappers.insert(m.wrappers.begin() + i, w.get());
                    m.view.insert(m.view.begin() + i, nd(w.get()));
                }
                break;
            }
            case 5: { // insertAll, sometimes of nothing
                xrchandle<ItemSeq_m> other(new ItemSeq_m(xrchandle<ND_ItemSeq_J03>()));
                int32_t k = (int32_t)(rng() % 3);
                for (int32_t q = 0; q < k; q++)
                    other->append(wrapperOf(400 + q));
                bool none = rng() % 4 == 0;
                got = raised([&] { seq->insertAll(i, none ? nullptr : other.get()); });
                // The index is looked at only if there is something to insert, so a negative index
                // with a null or empty argument raises nothing.
                expect = !none && k > 0 && i < 0 ? "negative" : "";
                m.build();
                if (expect.empty() && !none) {
                    // Element q lands at i + q, which keeps the order of the other sequence. With
                    // length 1, i = 3 and k = 2, the first pass pads two nulls, the second pads
                    // none, and the final length is 5. With k = 0 the body is skipped, so a
                    // negative i is not converted to size_t.
                    for (int32_t q = 0; q < k; q++) {
                        m.grow((size_t)(i + q));
                        ND_Item_J03_m *w = other->get(q).get();
                        keep.push_back(w);
                        m.wrappers.insert(m.wrappers.begin() + i + q, w);
                        m.view.insert(m.view.begin() + i + q, nd(w));
                    }
                }
                break;
            }
            case 6:
            case 7: { // remove
                got = raised([&] { seq->remove(i, j); });
                expect = i < 0 || j < 0 ? "negative" : "";
                if (expect.empty()) {
                    // The bounds may come in either order and the upper one is cut to the length.
                    // With length 3, remove(5, 1) erases positions 1 and 2, while remove(4, 5)
                    // gives lo 4 and hi 3 and erases nothing.
                    size_t lo = (size_t)std::min(i, j), hi = std::min((size_t)std::max(i, j), m.view.size());
                    if (lo < hi) {
                        m.view.erase(m.view.begin() + lo, m.view.begin() + hi);
                        // remove does not build the wrappers side; until it is built the model's
                        // wrappers vector is empty and has no range to erase.
                        if (m.built)
                            m.wrappers.erase(m.wrappers.begin() + lo, m.wrappers.begin() + hi);
                    }
                }
                break;
            }
            case 8: // clear
                got = raised([&] { seq->clear(); });
                m.view.clear();
                m.wrappers.clear();
                break;
            default: // reads that build nothing
                EXPECT_EQ(seq->length(), len);
                // current() has to hand out the view object itself, not a copy of it.
                EXPECT_EQ(seq->current().get(), seq->view.get());
                break;
            }
            EXPECT_EQ(got, expect);
            expectState(*seq, m);
        }
        // After the 60 steps the source still has the same length, the same element objects and
        // the same XML as before the sequence was made.
        ASSERT_EQ(source->length(), n);
        for (int32_t i = 0; i < n; i++)
            EXPECT_EQ(source->get(i).get(), original[i].get());
        EXPECT_EQ(ndbindtest::write(xany(xobjectof(source.get()))), sourceXml);
    }
}

TEST(NdEditableSequence, EdgeCases)
{
    struct Case {
        const char *name;
        int32_t sourceLength; // -1: a null source
        std::function<void(ItemSeq_m &)> act;
        // length and built describe the state after act has run, including rows where it raises.
        int32_t length;
        bool built;
        std::string raises;
    };
    auto w = [](int32_t n) { return wrapperOf(n); };
    const Case cases[] = {
        {"a null source gives an empty view", -1, [](ItemSeq_m &) {}, 0, false, ""},
        {"get(0) of an empty view is out of range", -1, [](ItemSeq_m &s) { s.get(0); }, 0, true, "seqindex"},
        {"set(length) appends", 2, [&](ItemSeq_m &s) { s.set(2, w(1)); }, 3, true, ""},
        {"set past the end extends", 2, [&](ItemSeq_m &s) { s.set(5, w(1)); }, 6, true, ""},
        {"insert past the end extends", 1, [&](ItemSeq_m &s) { s.insert(4, w(1)); }, 5, true, ""},
        {"remove(3, 1) is remove(1, 3)", 5, [](ItemSeq_m &s) { s.remove(3, 1); }, 3, false, ""},
        {"remove(i, i) removes nothing", 5, [](ItemSeq_m &s) { s.remove(2, 2); }, 5, false, ""},
        {"remove and clear build nothing", 5,
         [](ItemSeq_m &s) {
             s.remove(0, 1);
             s.clear();
         },
         0, false, ""},
        {"get(0) after clear is out of range", 3,
         [](ItemSeq_m &s) {
             s.clear();
             s.get(0);
         },
         0, true, "seqindex"},
        {"insertAll of nothing builds the wrappers", 2, [](ItemSeq_m &s) { s.insertAll(0, nullptr); }, 2, true, ""},
        {"a negative remove changes nothing", 3, [](ItemSeq_m &s) { s.remove(-1, 2); }, 3, false, "negative"},
        {"a negative set builds the wrappers only", 3, [&](ItemSeq_m &s) { s.set(-1, w(1)); }, 3, true, "negative"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        xrchandle<ND_ItemSeq_J03> source;
        if (c.sourceLength >= 0) {
            source = new ND_ItemSeq_J03();
            for (int32_t i = 0; i < c.sourceLength; i++)
                source->append(item(i));
        }
        xrchandle<ItemSeq_m> seq(new ItemSeq_m(source));
        EXPECT_FALSE(seq->current().isNull());
        // Even an unedited sequence has its own view collection, so adding or removing elements
        // cannot reach the source.
        EXPECT_NE(seq->current().get(), source.get());
        EXPECT_EQ(raised([&] { c.act(*seq); }), c.raises);
        EXPECT_EQ(seq->length(), c.length);
        EXPECT_EQ(seq->current()->length(), c.length);
        EXPECT_EQ(!seq->wrappers.isNull(), c.built);
        if (source) {
            EXPECT_EQ(source->length(), c.sourceLength);
        }
    }
}

TEST(NdEditableSequence, AnElementIsWrappedOnceAndANullOneNever)
{
    xrchandle<ND_ItemSeq_J03> source(new ND_ItemSeq_J03());
    xrchandle<ND_Item_J03> first = item(1);
    source->append(first);
    source->append(xrchandle<ND_Item_J03>());
    xrchandle<ItemSeq_m> seq(new ItemSeq_m(source));
    // Until the first get the view shares the source's element; the wrapper takes its place only
    // then, as the check after the two gets shows.
    EXPECT_EQ(seq->current()->get(0).get(), first.get());
    xrchandle<ND_Item_J03_m> a = seq->get(0), b = seq->get(0);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_EQ(seq->current()->get(0).get(), static_cast<ND_Item_J03 *>(a.get()));
    // A null element is not given a wrapper, and it stays null in the view and on the wrappers
    // side even though asking for it built that side.
    EXPECT_TRUE(seq->get(1).isNull());
    EXPECT_TRUE(seq->current()->get(1).isNull());
    EXPECT_TRUE(seq->wrappers->get(1).isNull());
}

TEST(NdEditableSequence, AChangeThroughAnElementWrapperIsWrittenInItsPlace)
{
    xrchandle<ND_ItemSeq_J03> source(new ND_ItemSeq_J03());
    source->append(item(1));
    const std::string before = ndbindtest::write(xany(xobjectof(source.get())));
    xrchandle<ItemSeq_m> seq(new ItemSeq_m(source));
    // The edit goes into the copy made by modifiable(), held by the wrapper. As get has put that
    // wrapper into the view, writing the view shows the new title without a set.
    seq->get(0)->modifiable()->setTitle("changed");
    std::string after = ndbindtest::write(xany(xobjectof(seq->current().get())));
    EXPECT_NE(after.find("changed"), std::string::npos);
    EXPECT_EQ(ndbindtest::write(xany(xobjectof(source.get()))), before);
}

/* ---- dictionary ---- */

xrchandle<ND_Value_J03> cell(double v)
{
    xrchandle<ND_SimpleValue_J03_i> s(new ND_SimpleValue_J03_i());
    s->setReal(v);
    xrchandle<ND_Value_J03_i> o(new ND_Value_J03_i());
    o->setValue(s.get());
    // The returned handle takes its own reference before o goes out of scope, so the value
    // outlives the local handle.
    return o.get();
}

xrchandle<ND_ValueDict_J03> cells(int32_t n)
{
    xrchandle<ND_ValueDict_J03> d(new ND_ValueDict_J03());
    // The value equals the number in the key, so "k1" holds 1.0; the tests below rely on this to
    // recognise untouched entries.
    for (int32_t i = 0; i < n; i++)
        d->set(xstring::Printf("k%d", i), cell(i));
    return d;
}

double realOf(xrchandle<ND_Value_J03> v) { return v->getValue()->getReal(); }

TEST(NdEditableDictionary, ALookedUpChangeReachesTheViewOnlyThroughSet)
{
    xrchandle<ND_ValueDict_J03> source = cells(3);
    xrchandle<ValueDict_m> d(new ValueDict_m(source));
    xrchandle<ND_Value_J03_m> w;
    ASSERT_TRUE(d->lookup("k1", &w));
    // Unlike a sequence, whose get puts the wrapper into the view, the dictionary's lookup leaves
    // the view entry alone. The next check therefore still reads 1.0 there.
    w->setValue(cell(42)->getValue());
    xrchandle<ND_Value_J03> seen;
    ASSERT_TRUE(d->current()->lookup("k1", &seen));
    EXPECT_EQ(realOf(seen), 1.0);
    d->set("k1", w);
    ASSERT_TRUE(d->current()->lookup("k1", &seen));
    EXPECT_EQ(realOf(seen), 42.0);
    xrchandle<ND_Value_J03> original;
    ASSERT_TRUE(source->lookup("k1", &original));
    EXPECT_EQ(realOf(original), 1.0);
    EXPECT_NE(d->current().get(), source.get());
}

TEST(NdEditableDictionary, ByPositionOperationsActOnOneKeyOnBothSides)
{
    /* Enough keys, inserted in an order the two tables lay out differently. */
    xrchandle<ND_ValueDict_J03> source = cells(40);
    // Takes out k0, k3 and so on up to k39, which is 14 keys, and leaves 26 entries with gaps in
    // the table.
    for (int32_t i = 0; i < 40; i += 3)
        source->remove(xstring::Printf("k%d", i));
    xrchandle<ValueDict_m> d(new ValueDict_m(source));
    xstring probe;
    d->getKeyAt(0, &probe); // builds the wrappers side
    int32_t slots = d->slotCount();
    EXPECT_EQ(slots, d->wrappers->slotCount());
    int32_t changed = 0;
    for (int32_t i = 0; i < slots; i++) {
        xstring key;
        if (!d->getKeyAt(i, &key))
            continue;
        xrchandle<ND_Value_J03_m> w(new ND_Value_J03_m(cell(1000 + i)));
        // The slot belongs to the table getKeyAt reads. The view may hold the same key in another
        // slot, so the result is looked up there by key and not by position.
        ASSERT_TRUE(d->setValueAt(i, w));
        xrchandle<ND_Value_J03> seen;
        ASSERT_TRUE(d->current()->lookup(key, &seen));
        EXPECT_EQ(seen.get(), static_cast<ND_Value_J03 *>(w.get())) << static_cast<const char *>(key);
        changed++;
    }
    // The number of occupied slots visited must match the view's entry count, so no entry was
    // skipped or met twice.
    EXPECT_EQ(changed, d->current()->count);
    for (int32_t i = 0; i < slots; i += 2) {
        xstring key;
        if (!d->getKeyAt(i, &key))
            continue;
        std::string k(static_cast<const char *>(key));
        ASSERT_TRUE(d->removeAt(i));
        EXPECT_FALSE(d->current()->lookup(k.c_str(), nullptr)) << k;
        EXPECT_FALSE(d->lookup(k.c_str(), nullptr)) << k;
    }
    EXPECT_EQ(d->current()->count, d->wrappers->count);
    EXPECT_EQ(source->count, 26u);
}

TEST(NdEditableDictionary, IndexAndKeyErrorsComeFromTheInnerTables)
{
    xrchandle<ValueDict_m> d(new ValueDict_m(cells(2)));
    EXPECT_EQ(raised([&] { d->removeAt(-1); }), "negative");
    EXPECT_EQ(raised([&] { d->removeAt(d->slotCount()); }), "dictindex");
    // A refused removeAt has not built the wrappers side. This has to be checked before the
    // setValueAt and lookup calls below.
    EXPECT_TRUE(d->wrappers.isNull());
    EXPECT_EQ(raised([&] { d->setValueAt(d->slotCount(), xrchandle<ND_Value_J03_m>()); }), "dictindex");
    EXPECT_EQ(raised([&] { d->setValueAt(-2, xrchandle<ND_Value_J03_m>()); }), "negative");
    EXPECT_EQ(raised([&] { d->lookup(nullptr, nullptr); }), "null");
    EXPECT_EQ(raised([&] { d->set(nullptr, xrchandle<ND_Value_J03_m>()); }), "null");
    // A null key raises in lookup and set, but remove just answers false.
    EXPECT_FALSE(d->remove(nullptr));
    EXPECT_EQ(d->current()->count, 2u);
    // out starts with a wrapper of its own so that the failed lookup can be seen to leave the
    // caller's handle untouched.
    xrchandle<ND_Value_J03_m> out(new ND_Value_J03_m(nullptr));
    ND_Value_J03_m *before = out.get();
    EXPECT_FALSE(d->lookup("absent", &out));
    EXPECT_EQ(out.get(), before);
    xstring key;
    // getKeyAt past the last slot answers false, where removeAt raises for such a position.
    EXPECT_FALSE(d->getKeyAt(d->slotCount() + 5, &key));
}

TEST(NdEditableDictionary, TheEmptyKeySurvivesACopy)
{
    xrchandle<ND_ValueDict_J03> source = cells(1);
    source->set("", cell(7));
    xrchandle<ValueDict_m> d(new ValueDict_m(source));
    // A null second argument asks only whether the key is present. The empty string is an ordinary
    // key here, unlike a null one.
    EXPECT_TRUE(d->current()->lookup("", nullptr));
    xrchandle<ND_Value_J03_m> w;
    ASSERT_TRUE(d->lookup("", &w));
    EXPECT_EQ(w->getValue()->getReal(), 7.0);
}

TEST(NdEditableDictionary, RemovingBeforeAnyWrapperLeavesTheWrappersUnmade)
{
    xrchandle<ND_ValueDict_J03> source = cells(4);
    xrchandle<ValueDict_m> d(new ValueDict_m(source));
    EXPECT_TRUE(d->remove("k2"));
    EXPECT_FALSE(d->remove("k2"));
    int32_t slot = -1;
    // Removing k2 left a free slot, so an occupied one is searched for; getKeyAt with a null
    // target serves as the test for that.
    for (int32_t i = 0; i < d->slotCount() && slot < 0; i++)
        if (d->current()->getKeyAt(i, nullptr))
            slot = i;
    ASSERT_GE(slot, 0);
    EXPECT_TRUE(d->removeAt(slot));
    d->clear();
    EXPECT_TRUE(d->wrappers.isNull());
    EXPECT_EQ(d->current()->count, 0u);
    EXPECT_EQ(source->count, 4u);
}

TEST(NdEditableDictionary, WrappersAreMadeForEveryEntryAtOnce)
{
    xrchandle<ND_ValueDict_J03> source = cells(5);
    source->set("none", xrchandle<ND_Value_J03>());
    xrchandle<ValueDict_m> d(new ValueDict_m(source));
    xrchandle<ND_Value_J03_m> w;
    // The dictionary wraps a null value as well, giving a wrapper whose current() is null, whereas
    // a sequence keeps null elements bare. One lookup makes the wrappers for the whole table, six
    // here.
    ASSERT_TRUE(d->lookup("none", &w));
    ASSERT_FALSE(w.isNull());
    EXPECT_TRUE(w->current().isNull());
    EXPECT_EQ(d->wrappers->count, 6u);
    xrchandle<ND_Value_J03> seen;
    ASSERT_TRUE(d->current()->lookup("k0", &seen));
    EXPECT_EQ(xrcgetcount(xobjectof(seen.get())) > 0, true);
    xrchandle<ND_Value_J03> original;
    source->lookup("k0", &original);
    EXPECT_EQ(seen.get(), original.get()) << "the view keeps the source's values until set";
}

} // namespace
