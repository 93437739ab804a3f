/*
** The exchange registry: the model-key match, the selection of registered
** chains by key and kinds, pairing at the deepest common link in both
** directions, the registry's ownership of its chains, its load rows, and
** the buffers' trace lines.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nd/engine/ndregistry.h"
#include "tests/nd/engine/ndexchangetest.h"

namespace {

using namespace ndexchangetest;

// The order of the tests decides the overlaps. A request for -9 is settled before the registered
// -1 is looked at, so {-1, -9} is 0 although -1 is registered for anything; a request for -1 comes
// earlier still, so {-9, -1} is 1. The match is not symmetric, so the registered key must stay the
// first argument.
TEST(NdRegistryKeys, MatchInTheOrderOfTheirTests)
{
    struct Case {
        int registered, requested, expected;
    } cases[] = {
        {-1, -1, 1}, {5, -1, 1},      {-9, -1, 1},                  // anything requested
        {-9, -9, 1}, {1, -9, 0},      {-1, -9, 0},                  // every model type: only its own key
        {-9, 1, 1},  {-9, 2, 1},      {-9, 999999, 0}, {-9, -5, 0}, // for every model type: those with a name list
        {-1, 2, 1},  {-1, 999999, 1},                               // registered for anything
        {2, 2, 1},   {1, 2, 0},       {2, 1, 0},                    // plain keys
    };
    for (const Case &c : cases)
        EXPECT_EQ(nd_key_match(c.registered, c.requested), c.expected)
            << "registered " << c.registered << ", requested " << c.requested;
}

TEST(NdRegistryKeys, SelectsByKeyAndKindsInInsertionOrder)
{
    ndregistry r(nd_key_match);
    // The registry takes these over and deletes them; the plain pointers are kept only to name the
    // expected entries.
    ndpropagator *any_model = new Prop("A"), *assembly = new Prop("B"), *anything = new Prop("C"),
                 *part_high = new Prop("D");
    ASSERT_TRUE(r.add_propagator(-9, 2, any_model));
    ASSERT_TRUE(r.add_propagator(1, 1, assembly));
    ASSERT_TRUE(r.add_propagator(-1, 4, anything));
    ASSERT_TRUE(r.add_propagator(2, 0x40000, part_high));
    // Key and kinds must both fit. For key 2 under 0xffff, assembly fails on its key and part_high
    // on its kind 0x40000, which leaves any_model and anything. For key 1 under 2 | 4, assembly's
    // key fits but its kind 1 does not. A mask of 0 selects nothing and is still a success.
    struct Case {
        int key, mask;
        std::vector<ndpropagator *> expected;
    } cases[] = {
        {1, 0xffff, {any_model, assembly, anything}},
        {2, 0xffff, {any_model, anything}},
        {-9, 0xffff, {any_model}},
        {-1, 0xffff, {any_model, assembly, anything}},
        {2, 0x40000, {part_high}},
        {1, 2 | 4, {any_model, anything}},
        {1, 0, {}},
    };
    qmoXArray<ndpropagator *> out;
    out.Add(nullptr); // emptied first
    for (const Case &c : cases) {
        ASSERT_TRUE(r.propagators_for(c.key, c.mask, out));
        EXPECT_EQ(std::vector<ndpropagator *>(out.GetData(), out.GetData() + out.GetSize()), c.expected)
            << "key " << c.key << ", mask " << std::hex << c.mask;
    }

    // Without a match function every key is selected; the other side
    // selects the same way.
    ndregistry plain;
    ndinstantiator *i1 = new Inst("A"), *i2 = new Inst("B");
    plain.add_instantiator(7, 1, i1);
    plain.add_instantiator(8, 2, i2);
    qmoXArray<ndinstantiator *> insts;
    // The keys 7 and 8 would both fail against -9 under nd_key_match. Only the kinds still select,
    // and 3 covers both 1 and 2.
    ASSERT_TRUE(plain.instantiators_for(-9, 3, insts));
    ASSERT_EQ(insts.GetSize(), 2u);
    EXPECT_EQ(insts[0], i1);
    EXPECT_EQ(insts[1], i2);
}

/* One registered chain: link names oldest first, and kind bits. Every entry
** is registered under key 1: pairing takes no model key. */
struct Registered {
    std::vector<std::string> chain;
    int kinds;
};

/* A buffer as "<entry>:<registered link>/<caller link>". */
template <class R> std::string describe(const std::vector<R *> &heads, ndbuffer *b, bool registered_insts)
{
    // The registered side depends on the direction, so both pointers are brought to void* and
    // looked up in the same way. The search walks each chain past its head, because the paired
    // link may be a deeper one.
    void *reg = registered_insts ? static_cast<void *>(b->instantiator) : static_cast<void *>(b->propagator);
    for (size_t e = 0; e < heads.size(); e++)
        for (R *p = heads[e]; p; p = p->next)
            if (static_cast<void *>(p) == reg)
                return std::to_string(e) + ":" + b->instantiator->type_name() + "/" + b->propagator->type_name();
    // Shows up when the buffer points at a link that no registered chain contains, for example if
    // the two sides were swapped.
    return "?";
}

TEST(NdRegistryPairing, TheDeepestCommonLinkOfTheFirstEntryUnderTheMask)
{
    // Chains are compared link by link from the head. For J01, L01 against J01, J03, L01, L03 the
    // second links differ, so the pair stays at J01 although both contain L01. The first
    // registered entry that pairs wins, even if a later one would go deeper. The results follow
    // the caller's order: T comes before J01 and gives "1:T/T" first. The mask 0x140000 is 0x40000
    // and 0x100000 together.
    struct Case {
        const char *what;
        std::vector<Registered> registered;
        std::vector<std::vector<std::string>> caller; // {} is a null element
        int mask;
        std::vector<std::string> expected;
    } cases[] = {
        {"deepest common link", {{{"J01", "J03", "L01", "L03"}, 2}}, {{"J01", "J03"}}, 0xffff, {"0:J03/J03"}},
        {"J01 alone", {{{"J01", "J03", "L01", "L03"}, 2}}, {{"J01"}}, 0xffff, {"0:J01/J01"}},
        {"J01 then L01", {{{"J01", "J03", "L01", "L03"}, 2}}, {{"J01", "L01"}}, 0xffff, {"0:J01/J01"}},
        {"heads differ", {{{"J01", "J03", "L01", "L03"}, 2}}, {{"J03"}}, 0xffff, {}},
        {"caller's chain longer", {{{"J01", "J03"}, 2}}, {{"J01", "J03", "L01"}}, 0xffff, {"0:J03/J03"}},
        {"type names compare exactly", {{{"J01"}, 2}}, {{"j01"}, {"J01 "}}, 0xffff, {}},
        {"first entry wins", {{{"J01"}, 2}, {{"J01", "J03"}, 2}}, {{"J01", "J03"}}, 0xffff, {"0:J01/J01"}},
        {"mask picks the entry", {{{"J01"}, 4}, {{"J01", "J03"}, 2}}, {{"J01", "J03"}}, 2, {"1:J03/J03"}},
        {"null elements give nothing",
         {{{"J01"}, 2}, {{"T"}, 8}},
         {{}, {"T"}, {}, {"J01"}},
         0xffff,
         {"1:T/T", "0:J01/J01"}},
        {"kinds above bit 15 never under 0xffff", {{{"D"}, 0x40000}, {{"P"}, 0x100000}}, {{"D"}, {"P"}}, 0xffff, {}},
        {"kinds above bit 15 under their own bits",
         {{{"D"}, 0x40000}, {{"P"}, 0x100000}},
         {{"P"}, {"D"}},
         0x140000,
         {"1:P/P", "0:D/D"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Extraction: the caller's propagators against the registered
        // instantiators.
        {
            ndregistry r(nd_key_match);
            // Kept beside the registry so that describe can number the entries. The registry owns
            // these chains, so they are not deleted here.
            std::vector<ndinstantiator *> heads;
            for (const Registered &e : c.registered) {
                heads.push_back(inst_chain(e.chain));
                r.add_instantiator(1, e.kinds, heads.back());
            }
            qmoXArray<ndpropagator *> caller;
            for (const auto &names : c.caller)
                caller.Add(prop_chain(names));
            qmoXArray<ndbuffer *> out;
            ASSERT_TRUE(r.buffers_for_extract(caller, c.mask, out));
            std::vector<std::string> got;
            for (uint32_t n = 0; n < out.GetSize(); n++) {
                got.push_back(describe(heads, out[n], true));
                // A buffer only points at its two links: the registered one belongs to the
                // registry, and the caller's chain is deleted separately below.
                delete out[n];
            }
            EXPECT_EQ(got, c.expected) << "extract";
            // The caller's chains stay with the caller. Null elements are in this list too, and
            // deleting null does nothing.
            for (uint32_t n = 0; n < caller.GetSize(); n++)
                delete caller[n];
        }
        // Merge: the caller's instantiators against the registered
        // propagators; can_propagate answers what one buffer would be.
        {
            ndregistry r(nd_key_match);
            // The same table serves both directions with the roles swapped, so one expectation
            // holds extraction and merge to the same pairing rule.
            std::vector<ndpropagator *> heads;
            for (const Registered &e : c.registered) {
                heads.push_back(prop_chain(e.chain));
                r.add_propagator(1, e.kinds, heads.back());
            }
            qmoXArray<ndinstantiator *> caller;
            for (const auto &names : c.caller)
                caller.Add(inst_chain(names));
            qmoXArray<ndbuffer *> out;
            ASSERT_TRUE(r.buffers_for_merge(caller, c.mask, out));
            std::vector<std::string> got;
            for (uint32_t n = 0; n < out.GetSize(); n++) {
                got.push_back(describe(heads, out[n], false));
                delete out[n];
            }
            EXPECT_EQ(got, c.expected) << "merge";
            size_t pairing = 0;
            for (uint32_t n = 0; n < caller.GetSize(); n++) {
                // Asks one element at a time. The number of yes answers must equal the number of
                // buffers, since each element that pairs gives one buffer and the others give
                // none.
                pairing += r.can_propagate(caller[n], c.mask) ? 1 : 0;
                delete caller[n];
            }
            EXPECT_EQ(pairing, c.expected.size()) << "can_propagate";
            EXPECT_FALSE(r.can_propagate(nullptr, c.mask));
        }
    }
}

TEST(NdRegistryPairing, BufferRunsThePairedLinks)
{
    // Declared before the registry, so it is destroyed after it: the links keep a pointer to this
    // log for as long as they live.
    Log log;
    // Lends only its address, as a non-null object to hand from the instantiator to the
    // propagator. It is no real xobject, so nothing may look inside it.
    static int made;
    ndregistry r(nd_key_match);
    auto *j01 = new Inst("J01", &log, nullptr);
    auto *j03 = new Inst("J03", &log, reinterpret_cast<xobject *>(&made));
    // append has to give back the head of the chain: the caller's chain starts with J01, and a
    // registered chain that started elsewhere would not pair with it.
    r.add_instantiator(-9, 2, j01->append(j03)->append(new Inst("L01", &log)));
    Prop caller("J01", &log);
    caller.append(new Prop("J03", &log));
    qmoXArray<ndpropagator *> in;
    in.Add(&caller);
    qmoXArray<ndbuffer *> out;
    r.buffers_for_extract(in, 0xffff, out);
    ASSERT_EQ(out.GetSize(), 1u);
    EXPECT_TRUE(out[0]->propagate("box.prt"));
    delete out[0];
    // Only the J03 links ran, the deepest common pair; J01 and L01 left no line. The instantiator
    // is called first, its object is pushed, and it is released last.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"call J03 box.prt", "push J03 box.prt", "release J03"}));
}

TEST(NdRegistryLifetime, DestroyingTheRegistryDeletesEveryChainOnce)
{
    // Lives outside the block so that it can still be read after the registry's destructor has
    // counted into it.
    int deleted = 0;
    {
        ndregistry r(nd_key_match);
        r.add_instantiator(-9, 2, inst_chain({"J01", "J03", "L01", "L03"}, &deleted));
        r.add_propagator(1, 1, prop_chain({"S", "A"}, &deleted));
        r.add_propagator(-9, 8, prop_chain({"T"}, &deleted));
        qmoXArray<ndpropagator *> found;
        r.propagators_for(-1, 0xffff, found);
        EXPECT_EQ(found.GetSize(), 2u);
        // A lookup lends pointers and hands over nothing, so filling found has not deleted a link.
        EXPECT_EQ(deleted, 0);
    }
    // The sum of all links, 4 + 2 + 1, not of the three heads. A chain deleted twice or only at
    // its head would give another number.
    EXPECT_EQ(deleted, 7);
}

TEST(NdRegistryLifetime, LoadRowsMakeAnEmptyRegistryOnceAndUnloadDestroysIt)
{
    // The environment registry is always empty: taking it down and up again
    // changes nothing others rely on, and it comes back in the same place.
    const bool was_loaded = nd_env_registry != nullptr;
    nd_env_registry_load();
    ndregistry *made = nd_env_registry;
    ASSERT_NE(made, nullptr);
    // A second load must keep the registry that is there. A new one would lose the entries of the
    // first.
    nd_env_registry_load();
    EXPECT_EQ(nd_env_registry, made);
    int deleted = 0;
    made->add_propagator(-9, 2, prop_chain({"J01", "J03"}, &deleted));
    nd_env_registry_unload();
    EXPECT_EQ(nd_env_registry, nullptr);
    // Both links of the chain went with the registry, so unloading destroys its content and does
    // not merely clear the pointer.
    EXPECT_EQ(deleted, 2);
    // Unloading with nothing loaded must do no harm, and a load after it must work again.
    nd_env_registry_unload();
    nd_env_registry_load();
    ASSERT_NE(nd_env_registry, nullptr);
    qmoXArray<ndpropagator *> found;
    nd_env_registry->propagators_for(-1, -1, found);
    EXPECT_EQ(found.GetSize(), 0u);
    EXPECT_EQ(nd_env_registry->instantiators.match, &nd_key_match);
    // Puts the global back as the test found it, so that other tests in the same process are not
    // affected.
    if (!was_loaded)
        nd_env_registry_unload();

    // A main registry that was already loaded is never taken down here, since unloading would
    // destroy whatever is registered in it.
    const bool main_loaded = nd_main_registry != nullptr;
    nd_main_registry_load();
    ASSERT_NE(nd_main_registry, nullptr);
    EXPECT_NE(nd_main_registry, nd_env_registry);
    EXPECT_EQ(nd_main_registry->propagators.match, &nd_key_match);
    if (!main_loaded)
        nd_main_registry_unload();
}

TEST(NdRegistryBuffers, TraceLinesFollowTheRunWhenAttached)
{
    static int made;
    Tracer tracer;
    Inst inst("I", nullptr, reinterpret_cast<xobject *>(&made));
    // Gives no object, so its status is 0, and the propagate around it reports 0 as well.
    Inst empty("E");
    Prop prop("P");
    {
        // Tracing lasts as long as this object, which is why the block ends before the lines are
        // compared.
        Attached attach(nd_trace_buffer, &tracer);
        ndbuffer b(&inst, &prop);
        EXPECT_TRUE(b.propagate("box.prt"));
        EXPECT_TRUE(b.instantiate(nullptr));
        ndbuffer none(&empty, &prop);
        EXPECT_FALSE(none.propagate(nullptr));
    }
    // The instantiate lines sit inside those of propagate, because propagate calls it. A propagate
    // writes four lines and a lone instantiate two, so the three calls give 4 + 2 + 4 = 10, the
    // number still expected after the detached run. A null model name is written as <null>.
    EXPECT_EQ(tracer.log.lines, (std::vector<std::string>{"2: propagate P to box.prt {", "2: instantiate I {",
                                                          "2: status = 1 }", "2: status = 1 }", "2: instantiate I {",
                                                          "2: status = 1 }", "2: propagate P to <null> {",
                                                          "2: instantiate E {", "2: status = 0 }", "2: status = 0 }"}));
    // Detached, nothing more is written and the results stay.
    ndbuffer b(&inst, &prop);
    EXPECT_TRUE(b.propagate("box.prt"));
    EXPECT_EQ(tracer.log.lines.size(), 10u);
}

} // namespace
