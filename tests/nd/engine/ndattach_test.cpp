/*
** ND attached to model-file records: the single-dependency model, the
** chains a location receives (names, links, what each link makes), their
** reuse across calls, locations that take no ND, and the authoring-
** application record.
*/
#include "nd/engine/ndattach.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "tests/fileaccess/pfa_testutil.h"

using namespace pfatest;

namespace {

// A null string prints as "<null>" while an empty one prints as nothing, so the expected texts can
// tell the two apart.
std::string text(const xstring &s) { return s.IsNull() ? "<null>" : std::string(static_cast<const char *>(s)); }

/* What a location saw of one chain handed to it. */
struct Seen {
    // Kept only so that two calls can be compared by address: equal pointers mean the same chain
    // was handed out again.
    ndinstantiator *wrapped = nullptr; /* the chain under the name wrapper */
    std::string name;
    std::vector<std::string> links; /* "type: made" per link */
};
// The store callback has no parameter for test state, so it reaches the running test's vector
// through this pointer. putNd uses it unchecked, so it must be set before a call reaches that
// store.
std::vector<Seen> *seen = nullptr;

// Flattens an object to one line by trying each known class in turn, so whole chains can be
// compared as strings. A J03 model with one dependency gives "bolt.prt rev -1 deps 1 plate.asm/2",
// where the last number is the dependency type.
std::string describe(xobject *o)
{
    if (!o)
        return "nothing";
    if (auto *j03 = static_cast<ND_Model_J03 *>(o->xcast(ND_Model_J03::rtti()))) {
        xrchandle<ND_ModelDescriptor_J03> d = j03->getDescriptor();
        std::string s = text(d->getName()) + "." + text(d->getType()) + " rev " + std::to_string(d->getRevNum());
        // A model without dependencies gets no "deps" part at all, which is how the
        // descriptor-only models come out as just "bolt.asm rev -1".
        if (xrchandle<ND_ModelDependencies_J03> deps = j03->getDependencies(); !deps.isNull()) {
            xrchandle<ND_DependencySet_J03> set = deps->getDependencies();
            s += " deps " + std::to_string(set->length());
            for (int i = 0; i < set->length(); i++) {
                xrchandle<ND_ModelDescriptor_J03> to = set->get(i)->getToModelDescriptor();
                s += " " + text(to->getName()) + "." + text(to->getType()) + "/" +
                     std::to_string(set->get(i)->getDepType());
            }
        }
        return s;
    }
    if (auto *l01 = static_cast<ND_Model_L01 *>(o->xcast(ND_Model_L01::rtti())))
        return "L01 " + text(l01->getDescriptor()->getName());
    if (auto *app = static_cast<ND_AuthApp_L01 *>(o->xcast(ND_AuthApp_L01::rtti())))
        return "app " + text(app->getName()) + " " + text(app->getVersion());
    return "other";
}

/* The location's store: walks each chain handed over, asking every link. */
int putNd(pfa_file *, int count, void *objects)
{
    for (int i = 0; i < count; i++) {
        // The objects argument is an array of pointers, one per chain, each to the name wrapper
        // that heads it.
        auto *wrapper = static_cast<ndnamedinst *>(static_cast<void **>(objects)[i]);
        Seen s{wrapper->inner, wrapper->name.c_str(), {}};
        // The walk starts at the wrapper, not at its inner link, so the first entry is what the
        // wrapper itself reports and makes. The later entries come from following next.
        for (ndinstantiator *link = wrapper; link; link = link->next) {
            xobject *o = link->call("ignored: the wrapper names the model");
            s.links.push_back(std::string(link->type_name()) + ": " + describe(o));
            // The description has to be taken before this, since the link gets its object back
            // here and the text must not depend on it afterwards.
            link->release(&o);
        }
        seen->push_back(s);
    }
    return 0;
}

/* A store that several threads' files reach at once: what each file saw. */
struct SeenByFile {
    // Guards made, which the stores of all the threads append to.
    std::mutex lock;
    std::vector<std::pair<std::string, std::string>> made; /* file name, "type: made" of the first link */
};
SeenByFile *seenByFile = nullptr;

int putNdLocked(pfa_file *, int count, void *objects)
{
    for (int i = 0; i < count; i++) {
        auto *wrapper = static_cast<ndnamedinst *>(static_cast<void **>(objects)[i]);
        xobject *o = wrapper->call("ignored");
        std::string made = std::string(wrapper->type_name()) + ": " + describe(o);
        wrapper->release(&o);
        // Taken only once the object has been made, described and released. Locking earlier would
        // serialise the very calls that are meant to overlap.
        std::lock_guard<std::mutex> hold(seenByFile->lock);
        seenByFile->made.emplace_back(wrapper->name.c_str(), made);
    }
    return 0;
}

// Gives each test a record for bolt.prt at a location whose neutral-data method is putNd, plus a
// second location with no such method.
class NdAttach : public Reports {
protected:
    void SetUp() override
    {
        Reports::SetUp();
        seen = &seen_;
        loc.method(PFAM_PfaPutNeutralData, PLM_CALL_FIP, putNd);
        pfa_put_name(r, "bolt");
        pfa_put_ext(r, "prt");
        r->location = LOC_A;
    }
    void TearDown() override
    {
        // The vector dies with the fixture, so the global must not go on pointing at it.
        seen = nullptr;
        Reports::TearDown();
    }
    std::vector<Seen> seen_;
    TestLocation loc{LOC_A};
    // No method is registered here; a test moves the record to LOC_B to get a location that takes
    // no ND.
    TestLocation bare{LOC_B};
    Rec r;
};

} // namespace

TEST_F(NdAttach, SingleDependencyModelNamesTheFileAndHoldsOneDependency)
{
    const int asmType = obj_type_from_ext("asm");
    // The first argument names the model itself and the path names what it depends on. The
    // directory is dropped, so "/models/plate.asm" becomes name "plate" and type "asm".
    xrchandle<ND_Model_J03> m = nd_single_dependency_model_j03("bolt.prt", "/models/plate.asm", asmType, 2);
    ASSERT_FALSE(m.isNull());
    xrchandle<ND_ModelDescriptor_J03> d = m->getDescriptor();
    EXPECT_EQ(text(d->getName()), "bolt");
    EXPECT_EQ(text(d->getType()), "prt");
    EXPECT_EQ(text(d->getLibraryName()), "<null>");
    EXPECT_EQ(text(d->getSubType()), "<null>");
    EXPECT_EQ(d->getRevNum(), -1);
    EXPECT_EQ(int(m->getVerified()), 1);
    EXPECT_TRUE(m->getProperties().isNull());
    EXPECT_TRUE(m->getParameters().isNull());
    EXPECT_TRUE(m->getFamTable().isNull());
    EXPECT_EQ(describe(m.get()), "bolt.prt rev -1 deps 1 plate.asm/2");

    // Nothing parses: no model rather than one with a null dependency.
    EXPECT_EQ(nd_single_dependency_model_j03(nullptr, "/models/plate.asm", asmType, 2), nullptr);
    EXPECT_EQ(nd_single_dependency_model_j03("bolt.prt", nullptr, asmType, 2), nullptr);
    EXPECT_EQ(nd_single_dependency_model_j03("bolt.prt", "", asmType, 2), nullptr);
}

TEST_F(NdAttach, TheLocationReceivesTheChainUnderTheFilesNameAndExtension)
{
    EXPECT_EQ(nd_attach_dependency_model(r, "/models/plate.asm", obj_type_from_ext("asm"), 2), 0);
    ASSERT_EQ(seen_.size(), 1u);
    EXPECT_EQ(seen_[0].name, "bolt.prt");
    // Order matters: the J03 pair comes before the L01 pair. The L01 entries show only a name
    // because describe prints nothing else for that class.
    const std::vector<std::string> links = {
        "ndmodel_j03::Model_J03: bolt.prt rev -1 deps 1 plate.asm/2",
        "ndmodel_j03::Model_J03W: bolt.prt rev -1 deps 1 plate.asm/2",
        "ndmodel_l01::Model_L01: L01 bolt",
        "ndmodel_l01::Model_L01W: L01 bolt",
    };
    EXPECT_EQ(seen_[0].links, links);
    EXPECT_EQ(take(), "");
}

TEST_F(NdAttach, ASecondCallReusesTheChainWithTheNewValues)
{
    const int prtType = obj_type_from_ext("prt");
    ASSERT_EQ(nd_attach_dependency_model(r, "/models/plate.asm", obj_type_from_ext("asm"), 2), 0);
    // Everything differs from the first call, so a stale value would show. The directory and the
    // bracketed part both go: "/models/nut<nuts>.prt" is expected as "nut.prt", with dependency
    // type 4.
    ASSERT_EQ(nd_attach_dependency_model(r, "/models/nut<nuts>.prt", prtType, 4), 0);
    ASSERT_EQ(seen_.size(), 2u);
    // The inner chains are compared, not the wrappers around them.
    EXPECT_EQ(seen_[0].wrapped, seen_[1].wrapped);
    EXPECT_EQ(seen_[1].links.front(), "ndmodel_j03::Model_J03: bolt.prt rev -1 deps 1 nut.prt/4");

    // The descriptor-only chain is a chain of its own.
    ASSERT_EQ(nd_attach_descriptor_model(r, "asm"), 0);
    ASSERT_EQ(nd_attach_descriptor_model(r, "drw"), 0);
    ASSERT_EQ(seen_.size(), 4u);
    EXPECT_NE(seen_[2].wrapped, seen_[0].wrapped);
    EXPECT_EQ(seen_[2].wrapped, seen_[3].wrapped);
    // The name comes from the record but the type from the argument: the record's extension is
    // prt, yet the model is bolt.asm.
    EXPECT_EQ(seen_[2].links.front(), "ndmodel_j03::Model_J03: bolt.asm rev -1");
    EXPECT_EQ(seen_[3].links.front(), "ndmodel_j03::Model_J03: bolt.drw rev -1");
    EXPECT_EQ(seen_[3].links.size(), 4u);
}

TEST_F(NdAttach, ALocationWithoutNeutralDataLeavesTheFileAlone)
{
    r->location = LOC_B;
    // Having nowhere to put the ND counts as success, so the result is 0 and the store is never
    // called.
    EXPECT_EQ(nd_attach_dependency_model(r, "/models/plate.asm", obj_type_from_ext("asm"), 2), 0);
    EXPECT_EQ(nd_attach_descriptor_model(r, "prt"), 0);
    EXPECT_EQ(nd_attach_authapp(r, "VYRE", "29"), 0);
    EXPECT_TRUE(seen_.empty());

    // No record: the name's error, nothing handed out.
    EXPECT_NE(nd_attach_descriptor_model(nullptr, "prt"), 0);
    EXPECT_NE(nd_attach_authapp(nullptr, "VYRE", "29"), 0);
    EXPECT_TRUE(seen_.empty());
    take();
}

TEST_F(NdAttach, TheAuthoringApplicationRecordKeepsNullApartFromEmpty)
{
    ASSERT_EQ(nd_attach_authapp(r, "VYRE", "29"), 0);
    ASSERT_EQ(nd_attach_authapp(r, "VYRE", nullptr), 0);
    ASSERT_EQ(nd_attach_authapp(r, nullptr, ""), 0);
    ASSERT_EQ(seen_.size(), 3u);
    EXPECT_EQ(seen_[0].links, std::vector<std::string>{"ndauthapp_l01::AuthApp_L01: app VYRE 29"});
    EXPECT_EQ(seen_[1].links, std::vector<std::string>{"ndauthapp_l01::AuthApp_L01: app VYRE <null>"});
    // The trailing space is the separator before an empty version; a null version would end in
    // "<null>" as in the case above.
    EXPECT_EQ(seen_[2].links, std::vector<std::string>{"ndauthapp_l01::AuthApp_L01: app <null> "});

    // Each call makes a new object; the object name plays no part.
    nd_authapp_record record{"VYRE", "29"};
    xrchandle<ND_AuthApp_L01> a = nd_make_authapp("one", &record);
    xrchandle<ND_AuthApp_L01> b = nd_make_authapp(nullptr, &record);
    ASSERT_FALSE(a.isNull());
    ASSERT_FALSE(b.isNull());
    EXPECT_NE(a.get(), b.get());
    // Same record, same text: only the identity of the two objects differs, whatever object name
    // was passed.
    EXPECT_EQ(describe(xobjectof(a.get())), describe(xobjectof(b.get())));
    EXPECT_EQ(nd_make_authapp("one", nullptr), nullptr);
}

/* Eight threads attach to files of their own at once; each file's location
** sees exactly its own caller's values, and no call sees another's texts. */
TEST(NdAttachThreads, ConcurrentCallsHandOutTheirOwnValues)
{
    SeenByFile store;
    seenByFile = &store;
    {
        // Declared in an inner block so that the location is gone before seenByFile is cleared and
        // the store it points to ends.
        TestLocation loc{LOC_A};
        loc.method(PFAM_PfaPutNeutralData, PLM_CALL_FIP, putNdLocked);
        constexpr int kThreads = 8, kRounds = 20;
        std::vector<std::unique_ptr<Rec>> files;
        for (int t = 0; t < kThreads; t++) {
            files.push_back(std::make_unique<Rec>());
            pfa_put_name(*files.back(), ("part" + std::to_string(t)).c_str());
            pfa_put_ext(*files.back(), "prt");
            (*files.back())->location = LOC_A;
        }
        const int asmType = obj_type_from_ext("asm");
        // The first use registers the store's kind; the race is in the calls.
        ASSERT_EQ(nd_attach_authapp(*files[0], "warm", "0"), 0);
        // Drops the warm-up call's entry, which would otherwise upset both the total and the list
        // for part0.prt.
        store.made.clear();
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; t++)
            threads.emplace_back([&, t] {
                // Every text carries the thread number, and the dependency type is the thread
                // number too, so a value leaking from another thread's call would show up in the
                // comparison.
                const std::string app = "app" + std::to_string(t), path = "/m/plate" + std::to_string(t) + ".asm";
                for (int i = 0; i < kRounds; i++) {
                    const std::string version = std::to_string(i);
                    EXPECT_EQ(nd_attach_authapp(*files[t], app.c_str(), version.c_str()), 0);
                    EXPECT_EQ(nd_attach_dependency_model(*files[t], path.c_str(), asmType, t), 0);
                    EXPECT_EQ(nd_attach_descriptor_model(*files[t], i % 2 ? "asm" : "drw"), 0);
                }
            });
        // All threads must be finished before store.made is read below, because those reads take
        // no lock.
        for (std::thread &th : threads)
            th.join();
        // Three attach calls per round: 3 * 8 * 20 = 480 entries.
        ASSERT_EQ(store.made.size(), size_t(3 * kThreads * kRounds));
        // Entries of different files interleave freely, but one file is used by one thread only,
        // so its own entries stand in call order. Filtering by file name therefore gives a
        // sequence that can be compared exactly.
        for (int t = 0; t < kThreads; t++) {
            std::vector<std::string> mine, expected;
            const std::string part = "part" + std::to_string(t);
            for (const auto &[file, made] : store.made)
                if (file == part + ".prt")
                    mine.push_back(made);
            for (int i = 0; i < kRounds; i++) {
                expected.push_back("ndauthapp_l01::AuthApp_L01: app app" + std::to_string(t) + " " + std::to_string(i));
                expected.push_back("ndmodel_j03::Model_J03: " + part + ".prt rev -1 deps 1 plate" + std::to_string(t) +
                                   ".asm/" + std::to_string(t));
                // Even rounds use drw and odd ones asm, matching the thread body, so two
                // successive rounds never expect the same type.
                expected.push_back("ndmodel_j03::Model_J03: " + part + "." + (i % 2 ? "asm" : "drw") + " rev -1");
            }
            EXPECT_EQ(mine, expected) << "thread " << t;
        }
    }
    seenByFile = nullptr;
}
