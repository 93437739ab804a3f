/*
** The typed instantiators and propagators: type names, one reference per
** object handed out, the type check before a callback, the traces, the
** store-backed operations, and a registered chain of them run through the
** registry.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "jix/jixstd/services/jixtraverse.h"
#include "nd/engine/ndregistry.h"
#include "nd/engine/ndtyped.h"
#include "nd/gen/nd_simprep_j03.h"
#include "nd/gen/ndmodel_j03.h"
#include "nd/gen/ndmodel_l01.h"
#include "nd/gen/ndpobject_j01.h"
#include "tests/nd/engine/ndexchangetest.h"
#include "tests/nd/engine/ndstoretest.h"

namespace {

using namespace ndexchangetest;

// A model with just a descriptor; its remaining parts are null.
xrchandle<ND_Model_J03> newJ03(const char *name)
{
    xrchandle<ND_ModelDescriptor_J03> d(new ND_ModelDescriptor_J03_i(name, xstring(), "part", xstring(), 3));
    return xrchandle<ND_Model_J03>(new ND_Model_J03_i(d, nullptr, nullptr, nullptr, nullptr, XBOOL_NULL));
}

// What the callbacks saw and what they hand out.
struct Calls {
    std::vector<std::string> targets;
    // Bare pointers without references, good for comparing identity while the test holds the
    // objects.
    std::vector<xobject *> received;
    // The test's own reference, which makes 1 the base count in the tests that check it.
    xrchandle<ND_Model_J03> made;
    bool accept = true;
};
// The callbacks are plain functions of object and target with no room for a context, so they reach
// the running test's Calls through this pointer.
Calls *g_calls = nullptr;

// Sets g_calls for the length of one test. makeJ03 and takeJ03 read it unchecked, so a test that
// runs them has to use this fixture; NdTypedNames can do without, as it asks for type names alone.
class NdTypedCalls : public ::testing::Test {
protected:
    void SetUp() override { g_calls = &calls; }
    void TearDown() override { g_calls = nullptr; }
    Calls calls;
};

// Returns a borrowed pointer. The instantiator adds the reference it hands out, as the count of 2
// in the next test shows.
ND_Model_J03 *makeJ03(const char *target)
{
    g_calls->targets.push_back(target ? target : "<null>");
    return g_calls->made.get();
}

// Logs the call before answering, so a refused object is listed in received as well.
bool takeJ03(ND_Model_J03 *object, const char *target)
{
    g_calls->targets.push_back(target ? target : "<null>");
    g_calls->received.push_back(xobjectof(object));
    return g_calls->accept;
}

ND_SimpRep_J03 *makesNothing(const char *) { return nullptr; }

int32_t refs(xobject *o) { return xrcgetcount(o); }

// A null and an empty name both fall back to the name of the template's own type. A given name is
// used as it is, even when it names no separate type, as with Model_J03W.
TEST(NdTypedNames, DefaultOrGivenTypeName)
{
    struct Case {
        const char *given;
        const char *expected;
    } cases[] = {
        {nullptr, "ndmodel_j03::Model_J03"},
        {"", "ndmodel_j03::Model_J03"},
        {"ndmodel_j03::Model_J03W", "ndmodel_j03::Model_J03W"},
    };
    for (const Case &c : cases) {
        ndxtypedinst_cb<ND_Model_J03> inst(makeJ03, c.given);
        ndxtypedprop_cb<ND_Model_J03> prop(takeJ03, c.given);
        EXPECT_STREQ(inst.type_name(), c.expected);
        EXPECT_STREQ(prop.type_name(), c.expected);
    }
    // Type names do not depend on a callback, so links without one can still take part in
    // matching.
    EXPECT_STREQ((ndxtypedinst_cb<ND_Model_J01>(nullptr, nullptr).type_name()), "ndpobject_j01::Model_J01");
    EXPECT_STREQ((ndxtypedprop_cb<ND_Model_L01>(nullptr, nullptr).type_name()), "ndmodel_l01::Model_L01");
}

// The count goes from 1, held by calls.made, to 2 after the call and back to 1 after the release,
// which also clears the slot.
TEST_F(NdTypedCalls, CallHandsOutOneReferenceThatReleaseDrops)
{
    calls.made = newJ03("box");
    xobject *own = xobjectof(calls.made.get());
    ndxtypedinst_cb<ND_Model_J03> inst(makeJ03, nullptr);
    xobject *got = inst.call("box.prt");
    EXPECT_EQ(got, own);
    EXPECT_EQ(refs(own), 2);
    inst.release(&got);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(refs(own), 1);
    EXPECT_EQ(calls.targets, (std::vector<std::string>{"box.prt"}));

    // A slot pointer or slot that is null is left alone.
    xobject *none = nullptr;
    inst.release(&none);
    inst.release(nullptr);
    ndxtypedprop_cb<ND_Model_J03> prop(takeJ03, nullptr);
    prop.release(&none);
    prop.release(nullptr);

    ndxtypedinst_cb<ND_SimpRep_J03> nothing(makesNothing, nullptr);
    // A callback that makes nothing and a missing callback look the same to the caller: null, with
    // nothing to release.
    EXPECT_EQ(nothing.call("box.prt"), nullptr);
    ndxtypedinst_cb<ND_Model_J03> without(nullptr, nullptr);
    EXPECT_EQ(without.call("box.prt"), nullptr);
}

// An L01 object, null and the undefined object are turned away by the type check. A J03 object
// passes it, and from then on the callback's answer is the result.
TEST_F(NdTypedCalls, PropagatorChecksTheTypeBeforeTheCallback)
{
    xrchandle<ND_Model_J03> j03 = newJ03("box");
    xrchandle<ND_Model_L01> l01(new ND_Model_L01_i(j03));
    ndxtypedprop_cb<ND_Model_J03> prop(takeJ03, nullptr);

    EXPECT_FALSE(prop.call(xobjectof(l01.get()), "box.prt"));
    EXPECT_FALSE(prop.call(nullptr, "box.prt"));
    EXPECT_FALSE(prop.call(XOBJECT_UNDEFINED, "box.prt"));
    // Shows that the three refusals came from the check and not from the callback.
    EXPECT_TRUE(calls.received.empty());

    EXPECT_TRUE(prop.call(xobjectof(j03.get()), "box.prt"));
    calls.accept = false;
    // Here the callback ran and said no. The null target reaches it unchanged.
    EXPECT_FALSE(prop.call(xobjectof(j03.get()), nullptr));
    EXPECT_EQ(calls.received, (std::vector<xobject *>{xobjectof(j03.get()), xobjectof(j03.get())}));
    EXPECT_EQ(calls.targets, (std::vector<std::string>{"box.prt", "<null>"}));
    EXPECT_EQ(refs(xobjectof(j03.get())), 1); // the call takes no reference of its own
    ndxtypedprop_cb<ND_Model_J03> without(nullptr, nullptr);
    EXPECT_FALSE(without.call(xobjectof(j03.get()), "box.prt"));
}

TEST_F(NdTypedCalls, TracesWhenAttachedOnly)
{
    calls.made = newJ03("box");
    xrchandle<ND_Model_L01> l01(new ND_Model_L01_i(calls.made));
    ndxtypedinst_cb<ND_Model_J03> inst(makeJ03, nullptr);
    ndxtypedprop_cb<ND_Model_J03> prop(takeJ03, "ndmodel_j03::Model_J03W");
    Tracer callx, propcall;
    {
        // The tracers stay attached until the end of this block, so the calls after it run
        // untraced.
        Attached a(nd_trace_callx, &callx), b(nd_trace_propcall, &propcall);
        xobject *got = inst.call("box.prt");
        inst.release(&got);
        // The refused object is traced too: its name line and dump are written before the status 0
        // line, so a type mismatch shows up in the log.
        EXPECT_FALSE(prop.call(xobjectof(l01.get()), "box.prt"));
        EXPECT_TRUE(prop.call(xobjectof(calls.made.get()), nullptr));
    }
    EXPECT_EQ(callx.log.lines,
              (std::vector<std::string>{"2: ndtype = ndmodel_j03::Model_J03, objname = box.prt", "3: dump object"}));
    EXPECT_EQ(callx.dumped, (std::vector<xobject *>{xobjectof(calls.made.get())}));
    // Two calls of three lines each: name, dump, status. The name is the one given to the
    // propagator, and the null target prints as <null>.
    EXPECT_EQ(propcall.log.lines,
              (std::vector<std::string>{"2: ndtype = ndmodel_j03::Model_J03W, objname = box.prt", "3: dump object",
                                        "2: status = 0", "2: ndtype = ndmodel_j03::Model_J03W, objname = <null>",
                                        "3: dump object", "2: status = 1"}));

    // A null result is dumped as null; detached, nothing is written.
    ndxtypedinst_cb<ND_SimpRep_J03> nothing(makesNothing, nullptr);
    {
        Attached a(nd_trace_callx, &callx);
        EXPECT_EQ(nothing.call("x"), nullptr);
    }
    EXPECT_EQ(callx.log.lines.back(), "3: dump <null>");
    // The sum over both logs must not move while the instantiator and the propagator each run once
    // more.
    const size_t before = callx.log.lines.size() + propcall.log.lines.size();
    xobject *got = inst.call("box.prt");
    inst.release(&got);
    EXPECT_TRUE(prop.call(xobjectof(calls.made.get()), "box.prt"));
    EXPECT_EQ(callx.log.lines.size() + propcall.log.lines.size(), before);
}

// With no store installed the three operations report failure, and the stream stays empty.
TEST_F(NdTypedCalls, StoreOperationsNeedAnInstalledStore)
{
    ndstoretest::NoStore none;
    calls.made = newJ03("box");
    xobject *own = xobjectof(calls.made.get());
    ndxtypedinst_cb<ND_Model_J03> inst(makeJ03, nullptr);
    ndxtypedprop_cb<ND_Model_J03> prop(takeJ03, nullptr);
    qmoMemStream stream;
    ASSERT_TRUE(stream.Open());
    EXPECT_FALSE(inst.instantiate_to_store(&stream, "box.prt"));
    EXPECT_EQ(refs(own), 1); // the object made was released
    EXPECT_FALSE(prop.store(own, &stream));
    EXPECT_EQ(prop.fetch(&stream), nullptr);
    EXPECT_EQ(stream.GetSize(), 0);
}

TEST_F(NdTypedCalls, StoreAndFetchThroughTheStoreGiveAnEqualGraph)
{
    ndstoretest::Installed store;
    calls.made = newJ03("box");
    xobject *own = xobjectof(calls.made.get());
    ndxtypedinst_cb<ND_Model_J03> inst(makeJ03, nullptr);
    ndxtypedprop_cb<ND_Model_J03> prop(takeJ03, nullptr);

    qmoMemStream made;
    ASSERT_TRUE(made.Open());
    EXPECT_TRUE(inst.instantiate_to_store(&made, "box.prt"));
    EXPECT_EQ(refs(own), 1);
    // Fetching reads from the current position, so what was written has to be flushed and the
    // stream wound back first.
    made.Flush();
    made.SeekTo(0);
    xobject *back = prop.fetch(&made);
    ASSERT_NE(back, nullptr);
    // The fetched graph is a new object with equal content and one reference, which belongs to the
    // caller.
    EXPECT_NE(back, own);
    EXPECT_EQ(refs(back), 1);
    EXPECT_TRUE(xcompare(xany(own), xany(back)));
    EXPECT_TRUE(prop.call(back, "box.prt"));
    prop.release(&back);
    EXPECT_EQ(back, nullptr);

    qmoMemStream stored;
    ASSERT_TRUE(stored.Open());
    EXPECT_TRUE(prop.store(own, &stored));
    // Storing null fails and does not disturb what is already in the stream: the fetch below still
    // gives the first object.
    EXPECT_FALSE(prop.store(nullptr, &stored));
    stored.Flush();
    stored.SeekTo(0);
    back = prop.fetch(&stored);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(xcompare(xany(own), xany(back)));
    prop.release(&back);

    // A store key without a stream reads nothing.
    EXPECT_EQ(prop.fetch(nullptr), nullptr);
    // The model is made before the missing stream ends the operation, so the count checked next
    // shows that it was released again.
    EXPECT_FALSE(inst.instantiate_to_store(nullptr, "box.prt"));
    EXPECT_EQ(refs(own), 1);
}

// The registered chain is J01, J03, L01 and the caller's is J01, J03. Both share J01 as well, but
// J03 is the last type they have in common, so the buffer pairs those two links.
TEST_F(NdTypedCalls, RegisteredChainRunsAtTheDeepestCommonLink)
{
    // The engine's model chain against a caller's J01 -> J03: only the J03
    // links run.
    calls.made = newJ03("box");
    ndregistry r(nd_key_match);
    auto *head = new ndxtypedinst_cb<ND_Model_J01>(nullptr, nullptr);
    head->append(new ndxtypedinst_cb<ND_Model_J03>(makeJ03, nullptr));
    head->append(new ndxtypedinst_cb<ND_Model_L01>(nullptr, nullptr));
    r.add_instantiator(-9, 2, head);
    // The caller's head lives on the stack, so neither the registry nor a buffer may delete it.
    ndxtypedprop_cb<ND_Model_J01> caller(nullptr, nullptr);
    caller.append(new ndxtypedprop_cb<ND_Model_J03>(takeJ03, nullptr));
    qmoXArray<ndpropagator *> in;
    in.Add(&caller);
    qmoXArray<ndbuffer *> out;
    ASSERT_TRUE(r.buffers_for_extract(in, 0xffff, out));
    ASSERT_EQ(out.GetSize(), 1u);
    EXPECT_EQ(out[0]->instantiator, head->next);
    EXPECT_TRUE(out[0]->propagate("box.prt"));
    // The buffer keeps the reference it got from the instantiator after propagating; deleting the
    // buffer gives it back.
    EXPECT_EQ(refs(xobjectof(calls.made.get())), 2);
    delete out[0];
    EXPECT_EQ(refs(xobjectof(calls.made.get())), 1);
    // The same target is seen twice, once by makeJ03 and once by takeJ03: propagate had the object
    // made first.
    EXPECT_EQ(calls.targets, (std::vector<std::string>{"box.prt", "box.prt"}));
}

} // namespace
