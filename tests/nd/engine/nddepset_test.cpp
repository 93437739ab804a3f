/*
** Dependency sets: the set built from a model header's dependency records,
** the filters, the down-conversions to L01, the member dependencies an
** instance changes, the scaling to SI lengths and the sorted copies.
*/
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "basictk/rtlcore/stringsrc/qmostrbuf.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/namelist.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjdep.h"
#include "nd/engine/nddepset.h"
#include "nd/engine/ndparams.h"
#include "tests/coretools/coretools_trace_testutil.h"
#include "tests/modeldata/pobject_testutil.h"
#include "tests/nd/editable/ndl03test.h"
#include "tests/nd/engine/ndheadertest.h"
#include "tests/nd/ndbindtest.h"

namespace {

using namespace ndl03test;

// A null handle gives "null" rather than a crash, so a dump taken before a call can be compared
// with one taken after it to show that the call left its input alone.
template <class T> std::string dumpOf(const xrchandle<T> &o)
{
    return o.isNull() ? "null" : ndbindtest::describe(ndbindtest::obj(o.get()));
}

// Keeps a null string apart from an empty one: null reads "<null>", empty reads "". The expected
// tables below rely on that difference.
std::string text(const xstring &s) { return s.IsNull() ? "<null>" : static_cast<const char *>(s); }

/* A header record of part type written by the store; kind, occurrences and
** components are then set as the case needs them (the writer merges and
** counts by its own rules). kinds false: the component ids alone, as
** headers written before components carried their own types hold them. */
struct Comp {
    // An id of -1 stands for an empty component slot; kind holds the dependency bits that this
    // component accounts for.
    int id, kind;
};
p_depend *addRecord(P_object *p, const char16_t *name, int kind, int bom, std::vector<Comp> comps = {},
                    bool kinds = true)
{
    // PDEP_ADDED means that a new record was made, which is what lets the next line take the last
    // element as the one just written. EXPECT is used because ASSERT needs a function returning
    // void.
    EXPECT_EQ(pobj_add_dependency(p, name, 2, 0, 0x20, nullptr, u"why", -1), PDEP_ADDED);
    p_depend *d = p->depend[xar_count(&p->depend) - 1];
    d->dep_type = kind;
    d->bom_count = bom;
    for (const Comp &c : comps)
        EXPECT_EQ(depend_add_member(d, c.id, c.kind), 1);
    // The types were stored along with the ids above, so they are freed and the pointer cleared,
    // which leaves a record with ids and no type array.
    if (!kinds) {
        xar_free(&d->comp_dep_types);
        d->comp_dep_types = nullptr;
    }
    return d;
}

/* A stored name the writer would not take, put in place. */
void rename(p_depend *d, const char16_t *name)
{
    // The text is overwritten directly in the record, past the checks of pobj_add_dependency, and
    // the edit is announced afterwards, once the new name is in place.
    vyr_wstrcpy(d->model_name, name);
    pobj_keys_edited();
}

/* "type/component id/count", "-" for no component. */
std::vector<std::string> summary(xrchandle<ND_DependencySet_J03> set)
{
    std::vector<std::string> out;
    // A null set and an empty one both give an empty list, so a test that has to tell them apart
    // checks isNull itself.
    for (int32_t i = 0; !set.isNull() && i < set->length(); i++) {
        // The raw pointer outlives the temporary handle only because the set still holds the
        // dependency.
        ND_Dependency_J03 *d = set->get(i).get();
        xrchandle<ND_Component_J03> c = d->getComponent();
        out.push_back(std::to_string(d->getDepType()) + "/" + (c.isNull() ? "-" : std::to_string(c->getId())) + "/" +
                      std::to_string(d->getCompCount()));
    }
    return out;
}

typedef std::vector<std::string> Strings;

// Each row is one record and the dependencies it must yield. Components come first and use up
// their bits and one occurrence each; what remains becomes one more dependency. For 0xB with 4
// occurrences, components 5 (0x2) and 7 (0x8) leave bit 0x1 and 4 - 2 = 2 occurrences, hence
// "1/-/2".
TEST(NdDepSetFromHeader, RecordsSplitByComponentsAndBits)
{
    // Without components, a single occurrence is split by bit, so 0x3 gives 1 and 2, while two
    // occurrences stay together as 3. A component-like bit with no id gets a component with id -1,
    // which prints as "2/-1/1", unlike "-" for no component at all.
    struct Case {
        const char *what;
        int kind, bom;
        std::vector<Comp> comps;
        bool kinds;
        // An empty list means that the record makes no dependency: codes -2, -3 and -4 without a
        // cached model, a value holding bit 0x4000000 even when another bit is set beside it, and
        // 0x120, whose two bits are both barred from standing alone.
        Strings expected;
    } cases[] = {
        {"two bits, one occurrence", 0x3, 1, {}, true, {"1/-/1", "2/-1/1"}},
        {"two bits, two occurrences", 0x3, 2, {}, true, {"3/-1/2"}},
        {"bits never split alone", 0x120, 1, {}, true, {}},
        {"bits consumed by components", 0xA, 2, {{5, 0x2}, {7, 0x8}}, true, {"2/5/1", "8/-/1"}},
        {"one bit left", 0xB, 3, {{5, 0x2}, {7, 0x8}}, true, {"2/5/1", "8/-/1", "1/-/1"}},
        {"one bit left twice", 0xB, 4, {{5, 0x2}, {7, 0x8}}, true, {"2/5/1", "8/-/1", "1/-/2"}},
        {"component-like without ids", 0x2, 1, {}, true, {"2/-1/1"}},
        {"an empty slot", 0x3, 2, {{-1, 0x2}, {6, 0x2}}, true, {"2/6/1", "1/-/1"}},
        {"ids without types", 0x3, 2, {{5, 0x2}}, false, {"3/5/1"}},
        {"placeholder", -1, 0, {}, true, {"-1/-/0"}},
        {"never extracted code", -2, 1, {}, true, {}},
        {"kept from cache only", -3, 1, {}, true, {}},
        {"kept from cache only", -4, 1, {}, true, {}},
        {"never extracted bit", 0x4000001, 1, {}, true, {}},
        {"the highest bit", 0x40000000, 1, {}, true, {"1073741824/-/1"}},
    };
    // Every case gets an object of its own, so no record can merge with one from an earlier case.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pobjtest::Obj p;
        addRecord(p.p, u"BOLT", c.kind, c.bom, c.comps, c.kinds);
        EXPECT_EQ(summary(ndmod_dependency_set_from_pobj(p.p, nullptr, true)), c.expected);
        // Building the set only reads the object: the record is still there even when it gave no
        // dependency.
        EXPECT_EQ(p_obj_get_dep_count(p.p), 1);
    }
    // A null object gives an empty set, not a null handle, so callers can ask for its length
    // directly.
    xrchandle<ND_DependencySet_J03> none = ndmod_dependency_set_from_pobj(nullptr, nullptr, true);
    ASSERT_FALSE(none.isNull());
    EXPECT_EQ(none->length(), 0);
}

// A stored name may hold two names joined by "!". The part before it is the name as stored and the
// part after it is the current one: "BOLT!I2<GEN>" gives stored "BOLT" without a library, and
// current "i2" in library "gen". With no "!", one name serves as both, lowercased only in the
// descriptor.
TEST(NdDepSetFromHeader, NamesCurrentAndAsStored)
{
    pobjtest::Obj p;
    // Kind 0x8 with one occurrence is a single bit that is not component-like, so each usable
    // record gives exactly one dependency and no component.
    addRecord(p.p, u"BOLT!I2<GEN>", 0x8, 1);
    addRecord(p.p, u"Nut", 0x8, 1);
    addRecord(p.p, u"I1<GEN>", 0x8, 1);
    addRecord(p.p, u"WASHER", 0x8, 1);
    // A name the parser does not take makes no dependency.
    rename(p->depend[3], u"a<b");
    xrchandle<ND_DependencySet_J03> set = ndmod_dependency_set_from_pobj(p.p, nullptr, false);
    // Four records, three dependencies: the unparsable name is dropped without ending the walk or
    // leaving a null element.
    ASSERT_EQ(set->length(), 3);
    struct Expected {
        const char *name, *library, *stored, *storedLibrary;
    } expected[] = {
        {"i2", "gen", "BOLT", "<null>"},
        {"nut", "<null>", "Nut", "<null>"},
        {"i1", "gen", "I1", "GEN"},
    };
    for (int i = 0; i < 3; i++) {
        SCOPED_TRACE(i);
        ND_Dependency_J03 *d = set->get(i).get();
        xrchandle<ND_ModelDescriptor_J03> t = d->getToModelDescriptor();
        EXPECT_EQ(text(t->getName()), expected[i].name);
        EXPECT_EQ(text(t->getLibraryName()), expected[i].library);
        EXPECT_EQ(text(t->getType()), "prt");
        EXPECT_EQ(t->getRevNum(), -1);
        EXPECT_EQ(text(d->getToModelNameAsStored()), expected[i].stored);
        EXPECT_EQ(text(d->getToLibraryNameAsStored()), expected[i].storedLibrary);
        EXPECT_EQ(text(d->getReason()), "why");
        EXPECT_EQ(d->getFlags(), 0);
        EXPECT_TRUE(d->getComponent().isNull());
        EXPECT_TRUE(d->getParameters().isNull());
        EXPECT_TRUE(d->getIndirectMember().isNull());
    }
}

/* The type texts are made once for the process: the dependencies of every
** set share one uncounted buffer per type, which outlives the sets. */
TEST(NdDepSetFromHeader, EverySetSharesOneTypeTextPerType)
{
    // Returns the string by value, so each call makes a temporary that is gone by the end of the
    // expression; the buffer counts checked below are therefore not raised by a string kept here.
    const auto typeOf = [](const xrchandle<ND_DependencySet_J03> &set, int i) {
        return set->get(i)->getToModelDescriptor()->getType();
    };
    const int assembly = 1;
    // Checked before the next line builds a string from the same pointer.
    ASSERT_NE(obj_type_get_ext(assembly), nullptr);
    const xstring assemblyText = xstring(obj_type_get_ext(assembly)).ToLower();
    qmoStrBuf *part = nullptr;
    // The second round starts after the first object and set are destroyed, so finding the same
    // buffer again shows that it does not belong to a set.
    for (int round = 0; round < 2; round++) {
        SCOPED_TRACE(round);
        pobjtest::Obj p;
        addRecord(p.p, u"BOLT", 0x8, 1);
        ASSERT_EQ(pobj_add_dependency(p.p, u"FRAME", assembly, 0, 0x8, nullptr, u"", -1), PDEP_ADDED);
        // Kind 0x3 with one occurrence splits into two dependencies, so the three records make
        // four: indexes 0, 2 and 3 are parts and index 1 is the assembly.
        addRecord(p.p, u"NUT", 0x3, 1);
        xrchandle<ND_DependencySet_J03> set = ndmod_dependency_set_from_pobj(p.p, nullptr, false);
        ASSERT_EQ(set->length(), 4);
        EXPECT_EQ(text(typeOf(set, 0)), "prt");
        EXPECT_EQ(std::u16string(static_cast<const char16_t *>(typeOf(set, 0))), u"prt");
        EXPECT_EQ(text(typeOf(set, 1)), text(assemblyText));
        EXPECT_EQ(text(typeOf(set, 2)), "prt");
        qmoStrBuf *shared = typeOf(set, 0).getxstring_c_unattached().buffer;
        EXPECT_EQ(typeOf(set, 3).getxstring_c_unattached().buffer, shared);
        EXPECT_NE(typeOf(set, 1).getxstring_c_unattached().buffer, shared);
        if (part) {
            EXPECT_EQ(shared, part);
        }
        part = shared;
        // Three dependencies of this set use the buffer, yet the count stays at 2. A counted
        // buffer would show one reference for each of them.
        EXPECT_EQ(part->RefCount(), 2);
    }
    // Same count after the sets of both rounds are gone: destroying them released nothing from the
    // shared buffer.
    EXPECT_EQ(part->RefCount(), 2);
    EXPECT_EQ(std::u16string(static_cast<const char16_t *>(xstring(__xstring_c{part, nullptr, nullptr}, true))),
              u"prt");
}

// A stored name that looks like an environment reference must come through as plain text. The
// variable is really set, so an expansion anywhere on the way would put its value into the dump.
TEST(NdDepSetFromHeader, StoredNamesAreNotExpanded)
{
    setenv("H88DEP_EXPANDED", "expanded_model", 1);
    pobjtest::Obj p;
    addRecord(p.p, u"PLAIN", 0x8, 1);
    // The references are tried at the start of the name with "$" and "~", and after "!", where the
    // current name is read.
    for (const char16_t *name : {u"$H88DEP_EXPANDED", u"~H88DEP_EXPANDED", u"PLAIN!$H88DEP_EXPANDED"})
        rename(addRecord(p.p, u"X", 0x8, 1), name);
    xrchandle<ND_DependencySet_J03> set = ndmod_dependency_set_from_pobj(p.p, nullptr, false);
    // Unset before the first assertion, since a failing ASSERT returns at once and would leave the
    // variable set for later tests in the process.
    unsetenv("H88DEP_EXPANDED");
    // How many of the odd names are accepted is left open, but PLAIN at least must be there, or
    // the loop below would check nothing.
    ASSERT_GE(set->length(), 1);
    for (int32_t i = 0; i < set->length(); i++) {
        const std::string dump = dumpOf(set->get(i));
        EXPECT_EQ(dump.find("expanded_model"), std::string::npos) << dump;
    }
}

// An id of -1 leaves the component null. The parameter set is empty but not null, so a test can
// recognise it by its address after it has been passed on.
xrchandle<ND_Dependency_J03> cachedDep(int32_t kind, int32_t id, int32_t flags)
{
    xrchandle<ND_Component_J03> part;
    if (id != -1)
        part = new ND_Component_J03_i(id, 4, 4, nullptr, "cached", nullptr, 0, 0);
    return new ND_Dependency_J03_i(descriptor("cached", nullptr, "prt"), xstring(), xstring(), kind, xstring(), flags,
                                   1, part, nullptr, new ND_ParamSet_J03_i(new ND_ParamArray()));
}

TEST(NdDepSetFromHeader, CachedModelGivesComponentsAndCarriedDependencies)
{
    // Four cached dependencies, each with its own part: 0x8 supplies component 7, -3 and -4 can
    // only come from the cache, and 0x20 is an ordinary kind that must not be carried over,
    // because the header's records decide those.
    xrchandle<ND_DependencySet_J03> cachedSet(new ND_DependencySet_J03());
    cachedSet->append(cachedDep(0x8, 7, 9));
    cachedSet->append(cachedDep(-3, 12, 0));
    cachedSet->append(cachedDep(0x20, -1, 0));
    cachedSet->append(cachedDep(-4, -1, 0));
    xrchandle<ND_Model_J03_i> cached(new ND_Model_J03_i(ndfactory, 0));
    cached->setDependencies(new ND_ModelDependencies_J03_i(cachedSet));
    // Taken once the cached model is complete, so that the last line of the test can show that
    // neither build changed it.
    const std::string before = dumpOf(cached);

    pobjtest::Obj p;
    addRecord(p.p, u"BOLT", 0xA, 2, {{5, 0x2}, {7, 0x8}});
    // The header's own -3 record adds nothing; the single -3 in the result is the cached one,
    // recognisable by its component 12.
    addRecord(p.p, u"SPECIAL", -3, 1);
    xrchandle<ND_DependencySet_J03> set = ndmod_dependency_set_from_pobj(p.p, cached.get(), true);
    EXPECT_EQ(summary(set), (Strings{"2/5/1", "8/7/1", "-3/12/1", "-4/-/1"}));
    // Component 7 is matched by its id in the cached model, and the component, the parameters and
    // the flags all come from that cached dependency. The objects are shared, not copied.
    EXPECT_EQ(set->get(1)->getComponent().get(), cachedSet->get(0)->getComponent().get());
    EXPECT_EQ(set->get(1)->getParameters().get(), cachedSet->get(0)->getParameters().get());
    EXPECT_EQ(set->get(1)->getFlags(), 9);
    EXPECT_EQ(set->get(2).get(), cachedSet->get(1).get()) << "carried dependencies are shared";
    EXPECT_EQ(set->get(0)->getComponent()->getNumber(), -1) << "no cached component 5: a stub";

    // With the last argument false, the -3 and -4 dependencies are left out, but component 7 is
    // still found in the cached model.
    EXPECT_EQ(summary(ndmod_dependency_set_from_pobj(p.p, cached.get(), false)), (Strings{"2/5/1", "8/7/1"}));
    EXPECT_EQ(dumpOf(cached), before);
}

// A target that is in the name list gets its revision and subtype from the loaded model; one that
// is not, here NUT, gets revision -1 and an empty subtype. The lookup goes by the current name, so
// "OLD_BOLT!h88dep_bolt" finds the loaded model while still reporting OLD_BOLT as stored.
TEST(NdDepSetFromHeader, LoadedTargetsGiveTheirRevisionEachDependencyItsOwnDescriptor)
{
    name_list_init();
    ndheadertest::Record loaded;
    // Seven differs from the -1 of an unloaded target, so it can only have come from this model.
    loaded.header()->revnum_std = 7;
    pmeta_set_sub_class(loaded.m, 1);
    struct {
        int32_t id, type;
    } item{0, 2};
    const int id = add_object_to_namelist(u"/tmp/h88dep_bolt.prt", &item, 2);
    const int list = get_list_name_by_type(2);
    ASSERT_GE(id, 0);
    ASSERT_EQ(put_name_list_userdata(list, id, loaded.m), 1);

    pobjtest::Obj p;
    // Splits into two dependencies, which gives the pair from one record needed for the descriptor
    // check at the end.
    addRecord(p.p, u"H88DEP_BOLT", 0x3, 1);
    addRecord(p.p, u"NUT", 0x8, 1);
    addRecord(p.p, u"OLD_BOLT!h88dep_bolt", 0x8, 1);
    // The helper gives every record the same reason, so one is changed to show that reasons are
    // not mixed up between records.
    vyr_wstrcpy(p->depend[1]->reason, u"other");
    xrchandle<ND_DependencySet_J03> set = ndmod_dependency_set_from_pobj(p.p, nullptr, false);
    // Done before the first check on the set: a failing ASSERT would otherwise leave the
    // process-wide list pointing at a model that is destroyed with this test.
    remove_name_list_keep_model(list, id);
    ASSERT_EQ(set->length(), 4);
    struct Expected {
        const char *name;
        int32_t revnum;
        const char *subtype, *stored, *reason;
    } expected[] = {
        {"h88dep_bolt", 7, "BULK", "H88DEP_BOLT", "why"},
        {"h88dep_bolt", 7, "BULK", "H88DEP_BOLT", "why"},
        {"nut", -1, "", "NUT", "other"},
        {"h88dep_bolt", 7, "BULK", "OLD_BOLT", "why"},
    };
    for (int i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        ND_Dependency_J03 *d = set->get(i).get();
        xrchandle<ND_ModelDescriptor_J03> t = d->getToModelDescriptor();
        EXPECT_EQ(text(t->getName()), expected[i].name);
        EXPECT_EQ(t->getRevNum(), expected[i].revnum);
        EXPECT_EQ(text(t->getSubType()), expected[i].subtype);
        EXPECT_EQ(text(d->getToModelNameAsStored()), expected[i].stored);
        EXPECT_EQ(text(d->getReason()), expected[i].reason);
    }
    // The dependencies of one record share texts, never a descriptor: an
    // edit of one leaves the other as it was.
    xrchandle<ND_ModelDescriptor_J03> first = set->get(0)->getToModelDescriptor();
    xrchandle<ND_ModelDescriptor_J03> second = set->get(1)->getToModelDescriptor();
    ASSERT_NE(first.get(), second.get());
    // The setters are reached through the implementation class, hence the cast.
    auto *edited = dynamic_cast<ND_ModelDescriptor_J03_i *>(first.get());
    ASSERT_NE(edited, nullptr);
    edited->setName("washer");
    edited->setRevNum(9);
    EXPECT_EQ(text(second->getName()), "h88dep_bolt");
    EXPECT_EQ(second->getRevNum(), 7);
    // This dependency comes from another record with the same target, and it must not see the edit
    // either.
    EXPECT_EQ(text(set->get(3)->getToModelDescriptor()->getName()), "h88dep_bolt");
}

// The masks apply to bit values only. The negative codes are decided one by one, because in two's
// complement they have nearly every bit set: -3 & 0x4000000 is not zero, and yet -3 does not count
// as never extracted.
TEST(NdDepSetMasks, OneTableBehindTheTests)
{
    const nd_dep_type_masks &m = nd_dep_masks();
    EXPECT_EQ(m.neverExtracted, 0x4000000);
    EXPECT_EQ(m.componentLike, 0x124a8002);
    // Bits 0x2000000, 0x100 and 0x20. The last two make up the 0x120 case above, which gives no
    // dependency.
    EXPECT_EQ(m.neverSplitAlone, 0x2000120);
    EXPECT_TRUE(nd_dep_never_extracted(-2));
    EXPECT_FALSE(nd_dep_never_extracted(-3));
    EXPECT_TRUE(nd_dep_component_like(-3));
    // A plain mask test would answer true here, since -4 shares high bits with 0x124a8002.
    EXPECT_FALSE(nd_dep_component_like(-4));
    EXPECT_FALSE(nd_dep_component_like(0x1));
    EXPECT_TRUE(nd_dep_from_cache_only(-4));
    EXPECT_TRUE(nd_dep_bit_not_split(0x2000000));
    EXPECT_FALSE(nd_dep_bit_not_split(0x2));
}

class NdDepSetFilter : public coretest::ReportsOnTest {};

/* The number of filter notes in text. */
size_t notesIn(const std::string &text)
{
    size_t count = 0;
    // The search resumes one character past each hit, so repeated notes are counted one by one.
    for (size_t at = text.find("Skipping an invalid dependency."); at != std::string::npos;
         at = text.find("Skipping an invalid dependency.", at + 1))
        count++;
    return count;
}

// A nullptr in the list makes a null type and "" an empty one; the filter has to treat both as
// bad.
xrchandle<ND_DependencySet_L03> typedSet(std::initializer_list<const char *> types)
{
    xrchandle<ND_DependencySet_L03> set(new ND_DependencySet_L03());
    for (const char *type : types)
        set->append(new ND_Dependency_L03_i(
            new ND_ModelDescriptor_J03_i("m", xstring(), type ? xstring(type) : xstring(), xstring(), 1), xstring(),
            xstring(), kPlaced, xstring(), 0, 1, nullptr, nullptr, nullptr, nullptr));
    return set;
}

TEST_F(NdDepSetFilter, EmptyTypesRemovedWithOneNoteEach)
{
    xrchandle<ND_DependencySet_L03> set = typedSet({"", "prt", "asm", ""});
    // Handles taken before the filter runs, so the survivors can be checked by identity and order
    // afterwards.
    xrchandle<ND_Dependency_L03> prt = set->get(1), assembly = set->get(2);
    // Drops whatever was traced while the set was built. Each take also empties the capture, so
    // every later count covers only the filter calls since the one before.
    capture.take();
    ndmod_filter_bad_dependencies(set);
    ASSERT_EQ(set->length(), 2);
    EXPECT_EQ(set->get(0).get(), prt.get());
    EXPECT_EQ(set->get(1).get(), assembly.get());
    std::string notes = capture.take();
    EXPECT_EQ(notesIn(notes), 2u) << notes;
    EXPECT_NE(notes.find("ndmod_filter_bad_dependencies"), std::string::npos) << notes;

    // A null Type goes too; a null element is carried.
    set = typedSet({"prt", nullptr});
    // The set now holds "prt", a null type and a null element. Only the null type goes, so two
    // remain, with one note.
    set->append(nullptr);
    ndmod_filter_bad_dependencies(set);
    ASSERT_EQ(set->length(), 2);
    EXPECT_TRUE(set->get(1).isNull());
    EXPECT_EQ(notesIn(capture.take()), 1u);

    // The J03 and L01 sets through their models; absent parts give null.
    xrchandle<ND_DependencySet_J03> j03(new ND_DependencySet_J03());
    j03->append(cachedDep(1, -1, 0));
    j03->append(new ND_Dependency_J03_i(descriptor("x", nullptr, ""), xstring(), xstring(), 1, xstring(), 0, 1, nullptr,
                                        nullptr, nullptr));
    xrchandle<ND_Model_J03_i> m(new ND_Model_J03_i(ndfactory, 0));
    // A model without dependencies gives null, whereas one whose dependencies are all filtered out
    // gives an empty set, as the L01 case below shows.
    EXPECT_TRUE(ndmod_filtered_dependencies_j03(m.get()).isNull());
    m->setDependencies(new ND_ModelDependencies_J03_i(j03));
    xrchandle<ND_DependencySet_J03> filtered = ndmod_filtered_dependencies_j03(m.get());
    // The model's own set is filtered in place and returned, so the model loses the bad
    // dependencies as well.
    EXPECT_EQ(filtered.get(), j03.get());
    EXPECT_EQ(filtered->length(), 1);
    EXPECT_TRUE(ndmod_filtered_dependencies_j03(nullptr).isNull());

    xrchandle<ND_DependencySet_L01> l01(new ND_DependencySet_L01());
    l01->append(new ND_Dependency_L01_i(descriptor("x", nullptr, ""), xstring(), xstring(), 1, xstring(), 0, 1, nullptr,
                                        nullptr, nullptr, nullptr));
    xrchandle<ND_Model_L01_i> m01(new ND_Model_L01_i(ndfactory, 0));
    EXPECT_TRUE(ndmod_filtered_dependencies_l01(m01.get()).isNull());
    m01->setDependencies(new ND_ModelDependencies_L01_i(l01));
    EXPECT_EQ(ndmod_filtered_dependencies_l01(m01.get())->length(), 0);
    EXPECT_TRUE(ndmod_filtered_dependencies_l01(nullptr).isNull());
    // A null set is accepted and ignored.
    ndmod_filter_bad_dependencies(xrchandle<ND_DependencySet_L03>());

    xrchandle<ND_DependencySet> j01(new ND_DependencySet());
    for (const char *type : {"prt", ""})
        j01->append(new ND_Dependency_J01_i(new ND_ModelDescriptor_J01_i("m", type, "", xstring()), 1, xstring(), 1, -1,
                                            xstring(), xstring(), xstring(), nullptr));
    ndmod_filter_bad_dependencies(j01);
    ASSERT_EQ(j01->length(), 1);
    EXPECT_EQ(text(j01->get(0)->getToModelDescriptor()->getType()), "prt");
}

std::vector<std::string> paramNames(xrchandle<ND_ParamSet_J03> set)
{
    std::vector<std::string> out;
    // A null set and a set with a null array both end in an empty list, so null results are
    // asserted separately.
    xrchandle<ND_ParamArray> a = set.isNull() ? nullptr : set->getParameters();
    for (int32_t i = 0; !a.isNull() && i < a->length(); i++)
        out.push_back(text(a->get(i)->getDefinition()->getVyrEName()));
    return out;
}

// The conversion makes new containers but shares what does not differ between the versions:
// descriptor, bounding box, component and component instruction keep their addresses.
// QVL_LENGTH_TO_SI is left out of the model's and the dependencies' parameters, and the L03 input
// stays as it was.
TEST(NdDepSetDown, DependenciesAndModelToL01)
{
    xrchandle<ND_Dependency_L03> withParams =
        dependency(descriptor("bolt", "std"), kPlaced, component(3, matrix(1, 2, 3)),
                   paramSet({{"QVL_LENGTH_TO_SI", 25.4}, {"D", 3.0}}));
    xrchandle<ND_Dependency_L03> bare = dependency(descriptor("nut", nullptr), kMember, component(4, nullptr));
    xrchandle<ND_ModelDependencies_L03> deps = modelDependencies({withParams, bare});
    xrchandle<ND_Model_L03> m(new ND_Model_L03_i(descriptor("asm", "std", "asm"), nullptr, deps,
                                                 paramSet({{"QVL_LENGTH_TO_SI", 25.4}, {"W", 1.0}}), familyTable(),
                                                 new ND_UobjId_L03_i(1765700000, 42, -1), nullptr, 1, box()));
    const std::string before = dumpOf(m);

    xrchandle<ND_Model_L01> l01 = ndmod_model_l03_to_l01(m);
    ASSERT_FALSE(l01.isNull());
    EXPECT_EQ(l01->getDescriptor().get(), m->getDescriptor().get());
    EXPECT_EQ(l01->getBoundingBox().get(), m->getBoundingBox().get());
    EXPECT_EQ(l01->getVerified(), 1);
    EXPECT_EQ(paramNames(l01->getParameters()), (Strings{"W"}));
    ASSERT_FALSE(l01->getFamTable().isNull());
    EXPECT_EQ(text(l01->getFamTable()->getTopParent()->getName()), "top");
    // The L03 model was given a version key above; the L01 form has none.
    EXPECT_EQ(dumpOf(l01).find("VerKey"), std::string::npos);

    xrchandle<ND_DependencySet_L01> set = l01->getDependencies()->getDependencies();
    ASSERT_EQ(set->length(), 2);
    EXPECT_EQ(paramNames(set->get(0)->getParameters()), (Strings{"D"}));
    EXPECT_TRUE(set->get(1)->getParameters().isNull()) << "no K01 parameters: none";
    EXPECT_EQ(set->get(0)->getCompInstruction().get(), withParams->getCompInstruction().get());
    EXPECT_EQ(set->get(0)->getComponent().get(), withParams->getComponent().get());
    EXPECT_EQ(text(set->get(0)->getReason()), "placed");
    EXPECT_EQ(set->get(1)->getIsMemberDependency(), 1);
    EXPECT_EQ(dumpOf(m), before);

    EXPECT_TRUE(ndmod_model_l03_to_l01(nullptr).isNull());
    EXPECT_TRUE(ndmod_dependencies_to_l01(nullptr).isNull());
    // A null set inside the container and an empty one both convert to null, not to an empty
    // container.
    EXPECT_TRUE(ndmod_dependencies_to_l01(new ND_ModelDependencies_L03_i(xrchandle<ND_DependencySet_L03>())).isNull());
    EXPECT_TRUE(ndmod_dependencies_to_l01(modelDependencies({})).isNull());
}

xrchandle<ND_Dependency_L03> member(const char *name, int32_t id, int32_t kind = kMember)
{
    return dependency(descriptor(name, nullptr), kind, component(id, nullptr));
}

// Dependencies are paired by component id, and only where both sides are member dependencies. Id 1
// differs only in case ("a", "A") and counts as equal; id 2 differs ("b", "x"); id 3 is placed in
// the model; id 9 has no partner; the null element is skipped. That leaves one result.
TEST(NdDepSetChanged, MemberDependenciesThatDiffer)
{
    xrchandle<ND_Model_L03> m =
        model(nullptr, modelDependencies({member("a", 1), member("b", 2), member("c", 3, kPlaced), member("d", -1)}));
    xrchandle<ND_DependencySet_L03> s =
        setOf({member("A", 1), member("x", 2), member("y", 3), member("z", 9), nullptr, member("q", 3, kPlaced)});
    const std::string before = dumpOf(m), sBefore = dumpOf(s);
    xrchandle<ND_DependencySet_L03> out;
    ndmod_changed_member_dependencies(out, u"inst", s, m);
    ASSERT_FALSE(out.isNull());
    ASSERT_EQ(out->length(), 1);
    // The result holds the model's own dependency "b", the same object, not the "x" it was
    // compared with.
    EXPECT_EQ(out->get(0).get(), m->getDependencies()->getDependencies()->get(1).get());
    EXPECT_EQ(dumpOf(m), before);
    EXPECT_EQ(dumpOf(s), sBefore);

    // The output handle is created only when something differs. It is reused for all the calls
    // below and must still be null after each of them.
    xrchandle<ND_DependencySet_L03> none;
    ndmod_changed_member_dependencies(none, u"inst", setOf({member("a", 1)}), m);
    EXPECT_TRUE(none.isNull());
    ndmod_changed_member_dependencies(none, u"inst", s, model(nullptr, modelDependencies({member("c", 3, kPlaced)})));
    EXPECT_TRUE(none.isNull());
    ndmod_changed_member_dependencies(none, u"inst", s, nullptr);
    EXPECT_TRUE(none.isNull());
}

// A factor within 5e-10 of one, a zero and a tiny 1e-10 all mean no scaling. With 25.4 the box
// corner goes from -1.5 to -38.1 and the component's offset from 2.0 to 50.8.
TEST(NdDepSetScale, FactorsThatApplyAndThatDoNot)
{
    struct Case {
        double factor;
        bool scaled;
    } cases[] = {{1.0000000005, false}, {0.001, true}, {0, false}, {1e-10, false}, {25.4, true}};
    xrchandle<ND_Model_L03> m = model(nullptr, modelDependencies({placed("bolt", 3, 2.0)}));
    const std::string before = dumpOf(m);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.factor);
        ndheadertest::Record r;
        r.header()->length_to_SI = c.factor;
        xrchandle<ND_Model_L03> out = ndmod_scale_model_to_si(m, r.m);
        if (!c.scaled) {
            // With nothing to scale, the very same model comes back and no copy is made, so a
            // caller must not take the result for its own copy.
            EXPECT_EQ(out.get(), m.get());
            continue;
        }
        ASSERT_NE(out.get(), m.get());
        EXPECT_DOUBLE_EQ(out->getBoundingBox()->getB_00(), -1.5 * c.factor);
        EXPECT_DOUBLE_EQ(out->getDependencies()->getDependencies()->get(0)->getComponent()->getMatrix()->getE_30(),
                         2.0 * c.factor);
    }
    // Without a record there is no factor, and the input is returned in the same way.
    EXPECT_EQ(ndmod_scale_model_to_si(m, nullptr).get(), m.get());
    EXPECT_EQ(dumpOf(m), before);
}

// Sorting never reorders the input: it builds a new container and set around the same elements,
// even for a single one. Empty and null inputs give null, so callers must check before using the
// result.
TEST(NdDepSetSorted, NewContainersOrNull)
{
    xrchandle<ND_ModelDependencies_L03> one = modelDependencies({placed("bolt", 3, 1.0)});
    xrchandle<ND_ModelDependencies_L03> sorted = nd_sorted_dependencies_l03(one);
    ASSERT_FALSE(sorted.isNull());
    EXPECT_NE(sorted.get(), one.get());
    EXPECT_NE(sorted->getDependencies().get(), one->getDependencies().get());
    ASSERT_EQ(sorted->getDependencies()->length(), 1);
    EXPECT_EQ(sorted->getDependencies()->get(0).get(), one->getDependencies()->get(0).get());
    EXPECT_TRUE(nd_sorted_dependencies_l03(modelDependencies({})).isNull());
    EXPECT_TRUE(nd_sorted_dependencies_l03(new ND_ModelDependencies_L03_i(xrchandle<ND_DependencySet_L03>())).isNull());
    EXPECT_TRUE(nd_sorted_dependencies_l03(nullptr).isNull());

    // Given as c, a, b, so both ends have to move; checking the first and last of three settles
    // the order.
    xrchandle<ND_ModelDependencies_L03> three = modelDependencies(
        {leanDependency("c", nullptr, 1), leanDependency("a", nullptr, 2), leanDependency("b", nullptr, 3)});
    const std::string before = dumpOf(three);
    xrchandle<ND_DependencySet_L03> s = nd_sorted_dependencies_l03(three)->getDependencies();
    ASSERT_EQ(s->length(), 3);
    EXPECT_EQ(text(s->get(0)->getToModelDescriptor()->getName()), "a");
    EXPECT_EQ(text(s->get(2)->getToModelDescriptor()->getName()), "c");
    EXPECT_EQ(dumpOf(three), before);

    // The order ignores case: "a" comes before "B", although a comparison by character code would
    // put both capitals first.
    xrchandle<ND_ParamSet_K01> k01 = paramSet({{"B", 1.0}, {"a", 2.0}, {"C", 3.0}});
    xrchandle<ND_ParamSet_K01> sortedK01 = nd_sorted_params_k01(k01);
    ASSERT_FALSE(sortedK01.isNull());
    EXPECT_NE(sortedK01.get(), k01.get());
    EXPECT_EQ(text(sortedK01->getParameters()->get(0)->getDefinition()->getVyrEName()), "a");
    EXPECT_EQ(text(k01->getParameters()->get(0)->getDefinition()->getVyrEName()), "B") << "the input keeps its order";
    EXPECT_TRUE(nd_sorted_params_k01(paramSet({})).isNull());
    EXPECT_TRUE(nd_sorted_params_k01(nullptr).isNull());

    xrchandle<ND_ParamSet_J03> j03 = nd_param_set_k01_to_j03(k01);
    EXPECT_EQ(paramNames(nd_sorted_params_j03(j03)), (Strings{"a", "B", "C"}));
    // The J03 input also keeps its own order after its sorted copy was made.
    EXPECT_EQ(paramNames(j03), (Strings{"B", "a", "C"}));
    EXPECT_TRUE(nd_sorted_params_j03(new ND_ParamSet_J03_i(new ND_ParamArray())).isNull());
    EXPECT_TRUE(nd_sorted_params_j03(nullptr).isNull());
}

} // namespace
