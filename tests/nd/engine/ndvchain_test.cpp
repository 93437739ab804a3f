/*
** Version chains over a loaded model's cached model ND, the named wrappers
** (names, filters and their shared state, ownership), and the converting
** instantiators over a J03 source.
*/
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nd/engine/ndvchain.h"
#include "tests/modeldata/pmeta_testutil.h"
#include "tests/nd/engine/ndcachetest.h"

namespace {

xrchandle<ND_Model_J03> newJ03(const char *name)
{
    xrchandle<ND_ModelDescriptor_J03> d(new ND_ModelDescriptor_J03_i(name, xstring(), "prt", xstring(), 3));
    return xrchandle<ND_Model_J03>(new ND_Model_J03_i(d, nullptr, nullptr, nullptr, nullptr, 1));
}

// Follows next from the given link on, so a chain that a filter cut short gives a shorter list. A
// null chain gives an empty one.
std::vector<std::string> typeNames(ndinstantiator *chain)
{
    std::vector<std::string> out;
    for (; chain; chain = chain->next)
        out.push_back(chain->type_name() ? chain->type_name() : "<null>");
    return out;
}

std::string text(const xstring &s) { return s.IsNull() ? "<null>" : std::string(static_cast<const char *>(s)); }

// The full chain, oldest version first. Shorter chains are its beginnings: one name with nothing
// cached, four up to L01, six with L03. A name ending in W stands for the same object as the name
// before it.
const std::vector<std::string> kChainD = {"ndpobject_j01::Model_J01", "ndmodel_j03::Model_J03",
                                          "ndmodel_j03::Model_J03W",  "ndmodel_l01::Model_L01",
                                          "ndmodel_l01::Model_L01W",  "ndmodel_l03::Model_L03"};

/* Three loaded parts: one with nothing cached, one up to L01, one with
** every version. */
class NdVersionChain : public mdtest::Session {
protected:
    // The base set-up comes first because the parts are added to its session. The names the tests
    // look up are the file names of these paths.
    void SetUp() override
    {
        mdtest::Session::SetUp();
        add(u"/tmp/vyrvc_bare.prt", 2, &ids[0], bare.m);
        add(u"/tmp/vyrvc_mid.prt", 2, &ids[1], mid.m);
        add(u"/tmp/vyrvc_full.prt", 2, &ids[2], full.m);
        j03 = newJ03("vyrvc_mid");
        // Each version is built over the one before: the L01 wraps the J03, and the L03 wraps the
        // L01.
        l01 = new ND_Model_L01_i(j03);
        nd_cache_j03(mid.m, j03.get(), nullptr);
        nd_cache_l01(mid.m, l01.get(), nullptr);
        l03 = new ND_Model_L03_i(l01);
        // The full part caches the very J03 and L01 objects that the middle one does. A pointer
        // comparison therefore tells which version a link handed out, not which part it came from.
        nd_cache_j03(full.m, j03.get(), nullptr);
        nd_cache_l01(full.m, l01.get(), nullptr);
        nd_cache_l03(full.m, l03.get(), nullptr);
        take();
    }
    ndcachetest::Model bare, mid, full;
    mdtest::Model ids[3]{};
    // These handles keep the cached objects alive for the pointer comparisons, whatever the caches
    // themselves hold.
    xrchandle<ND_Model_J03> j03;
    xrchandle<ND_Model_L01> l01;
    xrchandle<ND_Model_L03> l03;
};

// Asks for a chain for each part and checks its length, what its links hand out, and that the
// wrappers can be deleted one by one.
TEST_F(NdVersionChain, ChainEndsAtTheNewestCachedVersion)
{
    ndinstantiator *forBare = nd_model_version_chain(2, "vyrvc_bare.prt");
    ndinstantiator *forMid = nd_model_version_chain(2, "vyrvc_mid.prt");
    ndinstantiator *forFull = nd_model_version_chain(2, "vyrvc_full.prt");
    ASSERT_NE(forBare, nullptr);
    ASSERT_NE(forMid, nullptr);
    ASSERT_NE(forFull, nullptr);
    EXPECT_EQ(typeNames(forBare), std::vector<std::string>(kChainD.begin(), kChainD.begin() + 1));
    EXPECT_EQ(typeNames(forMid), std::vector<std::string>(kChainD.begin(), kChainD.begin() + 4));
    EXPECT_EQ(typeNames(forFull), kChainD);
    // The wrappers point at the shared chains, numbered 2 for the four links and 3 for the six.
    // Asking for a number again gives the same chain, so this can compare pointers.
    EXPECT_EQ(static_cast<ndnamedinst *>(forMid)->inner, nd_version_chain(2));
    EXPECT_EQ(static_cast<ndnamedinst *>(forFull)->inner, nd_version_chain(3));

    // Chain A's only link finds nothing to hand out.
    EXPECT_EQ(forBare->call("ignored"), nullptr);

    // Every link hands out its version; the sixth of D is the cached L03.
    ndinstantiator *link = forFull;
    // The J01 link has nothing to give even for the full part. The plain and the W link of a
    // version give the same object.
    xobject *expected[] = {nullptr,
                           xobjectof(j03.get()),
                           xobjectof(j03.get()),
                           xobjectof(l01.get()),
                           xobjectof(l01.get()),
                           xobjectof(l03.get())};
    for (int i = 0; i < 6; i++, link = link->next) {
        // The name passed here names no loaded part, yet the full part's objects come back: a
        // wrapper uses the name it was made with.
        xobject *o = link->call("vyrvc_other.prt");
        EXPECT_EQ(o, expected[i]) << i;
        // Each link gives back the reference it handed out. For the first link the slot is null,
        // which release accepts.
        link->release(&o);
        EXPECT_EQ(o, nullptr);
    }

    // Deleting one wrapper leaves the shared chains and the other wrappers.
    delete forFull;
    // The shared chain still has its six links after one wrapper chain over it is gone.
    EXPECT_EQ(typeNames(nd_version_chain(3)), kChainD);
    xobject *o = forMid->next->call(nullptr);
    EXPECT_EQ(o, xobjectof(j03.get()));
    // The head may release what its second link handed out. This has to happen before the wrappers
    // are deleted.
    forMid->release(&o);
    delete forMid;
    delete forBare;
}

TEST_F(NdVersionChain, ModelsNotLoadedGetNone)
{
    EXPECT_EQ(nd_model_version_chain(2, "vyrvc_none.prt"), nullptr);
    EXPECT_EQ(nd_model_version_chain(1, "vyrvc_full.prt"), nullptr) << "another type's list";
    EXPECT_EQ(nd_model_version_chain(2, nullptr), nullptr);
    // A name of 300 characters is refused with null, just like a null name.
    EXPECT_EQ(nd_model_version_chain(2, std::string(300, 'x').c_str()), nullptr);
    EXPECT_EQ(nd_chain_read_j03("vyrvc_none.prt"), nullptr);
    EXPECT_EQ(nd_chain_read_l03(nullptr), nullptr);
    // Reads the cached object directly, without a chain. A version that the part has not cached
    // gives null, as the L03 of the middle part does.
    EXPECT_EQ(nd_chain_read_l01("vyrvc_mid.prt"), l01.get());
    EXPECT_EQ(nd_chain_read_l03("vyrvc_mid.prt"), nullptr);
    // J01 reads as null even for the part with every version cached, in line with the first link
    // of its chain.
    EXPECT_EQ(nd_chain_read_j01("vyrvc_full.prt"), nullptr);
    take();
}

/* What the filter saw. */
struct FilterLog {
    std::vector<std::string> seen;
    std::vector<int *> states;
    // How many calls the filter accepts when the state starts at 0; 99 is more than any chain here
    // has links.
    int accept = 99;
};
FilterLog *g_filter = nullptr;

// Notes the state as it was before the call, then counts it up and accepts while the new value is
// within the limit. With accept 3 it says yes at 0, 1 and 2 and no at 3.
bool countingFilter(const char *object_name, const char *type_name, int *state)
{
    g_filter->seen.push_back(std::string(object_name) + ":" + type_name + ":" + std::to_string(*state));
    g_filter->states.push_back(state);
    return ++*state <= g_filter->accept;
}

// The filter is asked about the links after the head, not about the head itself. Its first refusal
// ends the wrapper chain, and later links are not asked about.
TEST(NdNamedInst, FilterCutsTheChainAndSharesOneState)
{
    ndinstantiator *chain = nd_version_chain(3);
    FilterLog log;
    g_filter = &log;

    log.accept = 0;
    {
        ndnamedinst head(chain, "a.prt", countingFilter, nullptr);
        EXPECT_EQ(head.next, nullptr) << "the second link rejected";
        // One call, and for the second type of the chain: the head's J01 was taken without asking.
        EXPECT_EQ(log.seen, std::vector<std::string>{"a.prt:ndmodel_j03::Model_J03:0"});
    }

    log = FilterLog{};
    log.accept = 3;
    {
        ndnamedinst head(chain, "b.prt", countingFilter, nullptr);
        // Three accepted links and the head make four. The fourth call, for Model_L01W, finds the
        // state at 3 and is refused.
        EXPECT_EQ(typeNames(&head), std::vector<std::string>(kChainD.begin(), kChainD.begin() + 4));
        ASSERT_EQ(log.states.size(), 4u);
        for (int *s : log.states)
            EXPECT_EQ(s, log.states[0]) << "one state for the wrapper chain";
        EXPECT_EQ(log.seen.back(), "b.prt:ndmodel_l01::Model_L01W:3");
    }

    log = FilterLog{};
    log.accept = 7;
    int state = 7;
    {
        // The state starts at 7, so the first call counts it to 8, over the limit, and is refused.
        // A state starting from 0 would have let the whole chain through.
        ndnamedinst head(chain, "c.prt", countingFilter, &state);
        EXPECT_EQ(head.next, nullptr) << "a given state is used as it is";
        EXPECT_EQ(log.states, std::vector<int *>{&state});
        EXPECT_EQ(state, 8);
    }
    // log is a local of this test, so the pointer must not outlive it; the wrappers below use no
    // filter.
    g_filter = nullptr;

    // Without a filter every link is wrapped.
    ndnamedinst all(chain, "d.prt", nullptr, nullptr);
    EXPECT_EQ(typeNames(&all), kChainD);
    // A wrapper around nothing answers null or false instead of reaching through its null inner
    // pointer.
    ndnamedinst none(nullptr, "e.prt", nullptr, nullptr);
    EXPECT_EQ(none.type_name(), nullptr);
    EXPECT_EQ(none.call("e.prt"), nullptr);
    EXPECT_FALSE(none.instantiate_to_store(nullptr, "e.prt"));
}

/* Records the names the wrapped instantiator was called with. */
class NameRecorder : public ndinstantiator {
public:
    bool instantiate_to_store(void *, const char *target_name) override
    {
        names.push_back(std::string("store ") + target_name);
        return true;
    }
    const char *type_name() override { return "vyrvc::Recorder"; }
    xobject *call(const char *target_name) override
    {
        names.push_back(target_name);
        return nullptr;
    }
    void release(xobject **slot) override
    {
        names.push_back("release");
        *slot = nullptr;
    }
    // One list for the three operations, in call order; the prefix "store " and the word "release"
    // tell them apart from plain calls.
    std::vector<std::string> names;
};

// Calls and stores pass the wrapper's own name, whatever name the caller gives. Deleting the
// wrappers must leave the wrapped links intact.
TEST(NdNamedInst, PassesItsOwnNameAndOwnsOnlyWrappers)
{
    NameRecorder *first = new NameRecorder, *second = new NameRecorder;
    first->append(second);
    {
        ndnamedinst head(first, "own.prt", nullptr, nullptr);
        ASSERT_NE(head.next, nullptr);
        EXPECT_STREQ(head.type_name(), "vyrvc::Recorder");
        head.call("other.prt");
        // A null name is replaced by the wrapper's own as well, so the recorder can make a string
        // from what it gets.
        head.next->call(nullptr);
        EXPECT_TRUE(head.instantiate_to_store(nullptr, "other.prt"));
        xobject *slot = nullptr;
        head.release(&slot);
    }
    // Read after the wrappers are gone, so the recorders must still exist. The store and the
    // release went to the link the head wraps, not to the second one.
    EXPECT_EQ(first->names, (std::vector<std::string>{"own.prt", "store own.prt", "release"}));
    EXPECT_EQ(second->names, std::vector<std::string>{"own.prt"});
    delete first; // the wrappers left the wrapped chain alive
}

// Models made from nothing but a path, and the instantiators that hand them out as J03 or convert
// them to L01.
TEST(NdJ03Source, MakesDescriptorOnlyModelsAndTheirL01)
{
    nd_j03_source source("prt");
    // Of this path just "bolt" becomes the name: the directory, the library in angle brackets, the
    // extension and the trailing number are left out. The revision is -1, not 4, and the library
    // stays null.
    xrchandle<ND_Model_J03> made = source.make("/parts/bolt<bolts>.prt.4");
    ASSERT_FALSE(made.isNull());
    xrchandle<ND_ModelDescriptor_J03> d = made->getDescriptor();
    EXPECT_EQ(text(d->getName()), "bolt");
    EXPECT_EQ(text(d->getLibraryName()), "<null>");
    EXPECT_EQ(text(d->getType()), "prt");
    EXPECT_EQ(text(d->getSubType()), "<null>");
    EXPECT_EQ(d->getRevNum(), -1);
    EXPECT_EQ(made->getVerified(), 1);
    EXPECT_TRUE(made->getDependencies().isNull());
    EXPECT_TRUE(made->getParameters().isNull());
    EXPECT_TRUE(made->getProperties().isNull());
    EXPECT_TRUE(made->getFamTable().isNull());
    EXPECT_EQ(text(xrchandle<ND_Model_J03>(source.make("plain.asm"))->getDescriptor()->getName()), "plain");
    EXPECT_EQ(source.make(nullptr), nullptr);

    ndxconvinst_cb<ND_Model_J03> asJ03(nd_source_model_j03, &source, nullptr);
    // The same function and source as the line above. The third argument changes the type name and
    // nothing about the object made.
    ndxconvinst_cb<ND_Model_J03> asJ03W(nd_source_model_j03, &source, "ndmodel_j03::Model_J03W");
    ndxconvinst_cb<ND_Model_L01> asL01(nd_convert_j03_to_l01, &source, "ndmodel_l01::Model_L01W");
    EXPECT_STREQ(asJ03.type_name(), "ndmodel_j03::Model_J03");
    EXPECT_STREQ(asJ03W.type_name(), "ndmodel_j03::Model_J03W");
    EXPECT_STREQ(asL01.type_name(), "ndmodel_l01::Model_L01W");

    xobject *j = asJ03W.call("gear.prt");
    ASSERT_NE(j, nullptr);
    EXPECT_EQ(xrcgetcount(j), 1) << "one reference, the caller's";
    xobject *l = asL01.call("gear.prt");
    ASSERT_NE(l, nullptr);
    // The J03 made on the way belongs to the L01, so the caller has a single reference to give
    // back.
    EXPECT_EQ(xrcgetcount(l), 1);
    // Narrowing proves the object really is an L01. The pointer borrows the reference in l, so it
    // must not be used after the release below.
    ND_Model_L01 *l01 = ND_Model_L01::narrowOrNull(l);
    ASSERT_NE(l01, nullptr);
    // The L01 answers with the name and the verified flag of the J03 it was converted from.
    EXPECT_EQ(text(l01->getDescriptor()->getName()), "gear");
    EXPECT_EQ(l01->getVerified(), 1);
    asJ03W.release(&j);
    asL01.release(&l);

    // Without a source there is nothing to convert, and the call gives null.
    ndxconvinst_cb<ND_Model_L01> noSource(nd_convert_j03_to_l01, nullptr, nullptr);
    EXPECT_EQ(noSource.call("gear.prt"), nullptr);
    EXPECT_EQ(nd_convert_j03_to_l01(std::string(300, 'x').c_str(), &source), nullptr);
}

// Unlike the J03 source above, the dependency keeps the library: "/parts/bolt<bolts>.prt.3" gives
// the name bolt, the library bolts and the type prt. The trailing 3 is not taken as a revision,
// which stays -1.
TEST(NdDependencyToPath, DependencyOnTheNamedModel)
{
    struct Case {
        const char *path;
        int type, depType;
        const char *name, *library, *ext;
    } cases[] = {
        {"/parts/bolt<bolts>.prt.3", 2, 8, "bolt", "bolts", "prt"},
        {"gear.prt", 2, 0x20, "gear", "<null>", "prt"},
        {"/asm/top.asm", 1, 2, "top", "<null>", "asm"},
    };
    for (const Case &c : cases) {
        // Puts the path into each failure message, since the checks below are the same for every
        // case.
        SCOPED_TRACE(c.path);
        xrchandle<ND_Dependency_J03> dep = nd_dependency_to_path(c.path, c.type, c.depType);
        ASSERT_FALSE(dep.isNull());
        xrchandle<ND_ModelDescriptor_J03> d = dep->getToModelDescriptor();
        EXPECT_EQ(text(d->getName()), c.name);
        EXPECT_EQ(text(d->getLibraryName()), c.library);
        EXPECT_EQ(text(d->getType()), c.ext);
        EXPECT_EQ(d->getRevNum(), -1);
        // The names as stored repeat those of the descriptor, with a null library where the path
        // has none.
        EXPECT_EQ(text(dep->getToModelNameAsStored()), c.name);
        EXPECT_EQ(text(dep->getToLibraryNameAsStored()), c.library);
        EXPECT_EQ(dep->getDepType(), c.depType);
        EXPECT_EQ(text(dep->getReason()), "<null>");
        EXPECT_TRUE(dep->getComponent().isNull());
        EXPECT_TRUE(dep->getIndirectMember().isNull());
        EXPECT_TRUE(dep->getParameters().isNull());
    }
    // A null path and one of 300 characters give a null handle, so a caller has to test the result
    // before using it.
    EXPECT_TRUE(nd_dependency_to_path(nullptr, 2, 8).isNull());
    EXPECT_TRUE(nd_dependency_to_path(std::string(300, 'x').c_str(), 2, 8).isNull());
}

} // namespace
