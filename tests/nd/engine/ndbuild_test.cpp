/*
** The model ND builders over model records whose headers are written with
** the store's own operations: instance J03 and L01 models and where their
** dependencies come from, the L03 up-conversion with its instance tree and
** increments, the rebuild of a stored tree, the J01 dependency filter and
** the two registered callbacks. Every builder's inputs print the same
** before and after it runs.
*/
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfandhooks.h"
#include "fileaccess/pfaobjtype.h"
#include "jix/jixsoap/jixsoapsrc/jixxmlparser.h"
#include "jix/jixstd/services/jixtraverse.h"
#include "modeldata/ghostlist.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobjmark.h"
#include "modeldata/pobjparam.h"
#include "modeldata/uobjid.h"
#include "nd/engine/ndbuild.h"
#include "nd/engine/ndmodelcache.h"
#include "nd/gen/ndmodel_l03_p.h"
#include "tests/modeldata/pobject_testutil.h"
#include "tests/nd/engine/ndcachetest.h"
#include "tests/nd/engine/ndordertest.h"

namespace {

using namespace ndordertest;

// Turns an object into text so that Unchanged can compare contents rather than addresses. Anything
// xprint leaves out of its output is not compared.
std::string printed(xobject *o)
{
    std::ostringstream out;
    xprint(xany(o), out, 2);
    return out.str();
}
template <class T> std::string printed(const xrchandle<T> &h) { return printed(xobjectof(h.get())); }

std::string text(const xstring &s) { return narrow(s); }

// A componentId of 0 or more attaches a component with that id, so 0 is a real id; a negative one,
// the default, leaves the component null. The name serves both as the dependency's own name and as
// that of its target descriptor.
xrchandle<ND_Dependency_J03> depJ03(int32_t type, const char *name, int32_t componentId = -1)
{
    return new ND_Dependency_J03_i(descriptor(name), xstring(name), xstring(""), type, xstring("r"), 0, 1,
                                   componentId >= 0 ? component(componentId) : nullptr, nullptr, nullptr);
}

/* Target names of a dependency sequence, comma-separated; "-" for a null element. */
template <class Seq> std::string depNames(const xrchandle<Seq> &seq)
{
    // A null sequence and an empty one both give "", so a test that must tell them apart checks
    // isNull() itself, as collect() does.
    std::string out;
    for (int32_t i = 0; !seq.isNull() && i < seq->length(); i++) {
        auto d = seq->get(i);
        // The conversion to std::string in the last operand makes the + a string concatenation. A
        // sequence of gear, null and nut gives "gear,-,nut", so a null element still shows its
        // position.
        out += (i ? "," : "") + (d.isNull() ? std::string("-") : text(d->getToModelDescriptor()->getName()));
    }
    return out;
}

// Same format as depNames, for the names of instances: a null child followed by INST_A gives
// "-,INST_A".
template <class Seq> std::string instanceNames(const xrchandle<Seq> &seq)
{
    std::string out;
    for (int32_t i = 0; !seq.isNull() && i < seq->length(); i++)
        out += (i ? "," : "") + (seq->get(i).isNull() ? std::string("-") : text(seq->get(i)->getName()));
    return out;
}

// Cells become real values whatever column they name, and children are added in the order listed,
// which lets a test hand in an unsorted tree. The status is what an increment built from this
// instance later reports through getVerified().
xrchandle<ND_Instance_J03> instJ03(const char *name, std::initializer_list<std::pair<const char *, double>> cells = {},
                                   std::initializer_list<xrchandle<ND_Instance_J03>> children = {}, int status = 1)
{
    xrchandle<ND_Instance_J03_i> i(new ND_Instance_J03_i(name, 0, 0, status, name));
    for (const auto &c : cells)
        i->addCellValue(c.first, valueJ03(realValue(c.second), 1e-6));
    for (const auto &child : children)
        i->addChild(child);
    // The returned handle is built from the raw pointer before the local handle is destroyed, so
    // the object is referenced throughout.
    return i.get();
}

// Each node starts with a model increment and a system parameter array that are empty but not
// null. A rebuild that merely copied them over would therefore fail the null checks on the rebuilt
// tree.
xrchandle<ND_Instance_L03> instL03(const char *name, std::initializer_list<xrchandle<ND_Instance_L03>> children = {})
{
    xrchandle<ND_Instance_L03_i> i(
        new ND_Instance_L03_i(name, 0, 0, 1, name, new ND_Model_L03_i(ndfactory, 0), new ND_ParamArray()));
    for (const auto &child : children)
        i->addChild(child);
    return i.get();
}

/* A generic model "bolt.prt" with a header of its own and an ND cache. */
struct Scene {
    Scene() : model(true), header(pmeta_get_p_obj(model.m)), prt(obj_type_from_wext(u"prt")) {}

    /* A dependency record on name.prt, written under a kind without
    ** component ids and then given its type and count. */
    void dep(P_object *p, const char16_t *name, int kind, int count = 1)
    {
        add_dependency(&p->depend, name, prt, 0, 0x4, nullptr, u"why", -1);
        // Relies on add_dependency having put the new record last in the array, and fetches the
        // pointer only after the call that grows it.
        p_depend *d = p->depend[xar_count(&p->depend) - 1];
        d->dep_type = kind;
        d->bom_count = count;
    }
    // Adds an instance header below the generic's header and sets its merge-state word; the tests
    // use 0 for an instance whose own list counts and 3 for one still to be merged.
    P_object *instance(const char16_t *name, int flag)
    {
        P_object *i = pobjtest::add_instance(header, name);
        p_obj_set_flag(i, flag);
        return i;
    }

    /* Generic parameters, a two-level family table and two dependencies. */
    xrchandle<ND_ParamSet_J03> params()
    {
        // LENGTH is 1.0 here, so an instance cell of 2 for LENGTH shows up as an override, while
        // QVL_COMMON_NAME has no cell in the instance tests and is inherited.
        return paramSetJ03(
            {paramJ03("LENGTH", valueJ03(realValue(1.0))), paramJ03("QVL_COMMON_NAME", valueJ03(stringValue("bolt")))});
    }
    xrchandle<ND_FamilyTable_J03> table(xrchandle<ND_Instance_J03> top)
    {
        xrchandle<ND_FamilyTable_J03_i> t(new ND_FamilyTable_J03_i());
        t->setTopParent(top);
        return t.get();
    }
    xrchandle<ND_Model_J03> genericJ03(xrchandle<ND_FamilyTable_J03> famTable = nullptr)
    {
        // The gear sits on component 1 and the washer on none. An increment dependency on
        // component 1 therefore replaces the gear and leaves the washer alone.
        xrchandle<ND_DependencySet_J03> deps =
            sequence<ND_DependencySet_J03>({depJ03(2, "gear", 1), depJ03(4, "washer")});
        return new ND_Model_J03_i(descriptor("bolt"), nullptr, new ND_ModelDependencies_J03_i(deps), params(), famTable,
                                  1);
    }

    // Members are initialised in the order of declaration, not of the constructor's list. The
    // model must stay ahead of the header, which is read from model.m.
    ndcachetest::Model model;
    P_object *header;
    int prt;
};

/* Prints of what a builder reads, taken before it runs. */
struct Unchanged {
    // Holds bare pointers and owns nothing. Declare it after the handles it watches: locals are
    // destroyed in reverse order, so its destructor then still finds the objects alive.
    explicit Unchanged(std::vector<xobject *> inputs) : inputs(std::move(inputs))
    {
        // The this-> matters: the plain name is the constructor's parameter, which is empty once
        // it has been moved from, and the loop would then record nothing.
        for (xobject *o : this->inputs)
            before.push_back(printed(o));
    }
    ~Unchanged()
    {
        // Runs at the end of the scope, also when an ASSERT returns early from the test. EXPECT
        // lets the loop go on, so each changed input is reported by its index.
        for (size_t i = 0; i < inputs.size(); i++)
            EXPECT_EQ(printed(inputs[i]), before[i]) << "input " << i << " changed";
    }
    std::vector<xobject *> inputs;
    std::vector<std::string> before;
};

template <class T> xobject *obj(const xrchandle<T> &h) { return xobjectof(h.get()); }

/* ---- the instance J03 and L01 models ---- */

struct InstanceCase {
    const char *what;
    int instanceFlag; // merge-state word of the instance header
    int increment;    // cached: 0 none, 1 replacing the member of component 1, 2 without dependencies
    // Passed to the builder as the generic's name. Null makes it take the generic's dependencies
    // even though the instance has its own, and leaves the descriptor without a library name.
    const char16_t *generic;
    std::string deps;    // targets of the built J03 dependencies
    std::string library; // LibraryName of the descriptor
};

TEST(NdBuildInstance, DependenciesAndDescriptorFollowTheHeaderAndTheCache)
{
    // With flag 0 the instance header's own list is used and an increment is ignored. With flag 3
    // the increment is applied to the cached list: from gear on component 1 and washer, the
    // sprocket on component 1 removes gear, washer stays and sprocket follows, giving
    // "washer,sprocket".
    const InstanceCase cases[] = {
        {"own list while merged", 0, 0, u"bolt", "nut", "bolt"},
        {"own list even with an increment", 0, 1, u"bolt", "nut", "bolt"},
        {"without the generic name: the generic's list", 0, 0, nullptr, "gear", "(null)"},
        {"to merge, increment cached: replacements applied", 3, 1, u"bolt", "washer,sprocket", "bolt"},
        {"to merge, increment replacing nothing: the cached list", 3, 2, u"bolt", "gear,washer", "bolt"},
        {"to merge, no increment: the generic header's list", 3, 0, u"bolt", "gear", "bolt"},
    };
    for (const InstanceCase &c : cases) {
        SCOPED_TRACE(c.what);
        Scene s;
        // Each source has its own mark, so the result tells where it came from: NUT is only in the
        // instance header, washer only in the cached generic, sprocket only in the increment. GEAR
        // without washer means the generic's header.
        s.dep(s.header, u"GEAR", 4);
        s.dep(s.instance(u"INST_A", c.instanceFlag), u"NUT", 4);
        xrchandle<ND_Model_J03> generic =
            s.genericJ03(s.table(instJ03("BOLT", {}, {instJ03("INST_A", {{"LENGTH", 2}})})));
        // A null instance name files the model as the generic's own; a name such as "INST_A" files
        // it for that instance.
        nd_cache_j03(s.model.m, generic, nullptr);
        xrchandle<ND_Model_L03> increment(new ND_Model_L03_i(
            nullptr, nullptr,
            new ND_ModelDependencies_L03_i(sequence<ND_DependencySet_L03>({depL03(2, "sprocket", 1)})), nullptr,
            nullptr, nullptr, nullptr, 1, nullptr));
        // An increment that is present but changes nothing is not the same as no increment: this
        // one yields the cached "gear,washer", a missing one the header's "gear".
        xrchandle<ND_Model_L03> empty(new ND_Model_L03_i(nullptr, nullptr,
                                                         new ND_ModelDependencies_L03_i(new ND_DependencySet_L03()),
                                                         nullptr, nullptr, nullptr, nullptr, 1, nullptr));
        if (c.increment)
            nd_cache_increments(s.model.m, c.increment == 1 ? increment : empty, "INST_A");

        Unchanged same({obj(generic), obj(increment)});
        xrchandle<ND_Model_J03> built = ndmod_instance_model_j03(s.model.m, u"INST_A", c.generic, u"PRT", 0);
        ASSERT_FALSE(built.isNull());
        EXPECT_NE(built.get(), generic.get());
        EXPECT_EQ(depNames(built->getDependencies()->getDependencies()), c.deps);
        // The instance name and the type went in as upper case, INST_A and PRT, and come out of
        // the descriptor in lower case.
        EXPECT_EQ(text(built->getDescriptor()->getName()), "inst_a");
        EXPECT_EQ(text(built->getDescriptor()->getLibraryName()), c.library);
        EXPECT_EQ(text(built->getDescriptor()->getType()), "prt");
        EXPECT_TRUE(built->getFamTable().isNull());
        EXPECT_EQ(built->getVerified(), 1);
        // The instance's cell overrides the generic value.
        EXPECT_EQ(paramNames(built->getParameters()->getParameters().get()), "LENGTH,QVL_COMMON_NAME");
        EXPECT_EQ(built->getParameters()->getParameters()->get(0)->getValue()->getValue()->getReal(), 2.0);
        // The override of LENGTH must land in a value of the instance's own. Writing 2.0 into the
        // generic's parameter would corrupt the cached model that other instances are built from.
        EXPECT_EQ(generic->getParameters()->getParameters()->get(0)->getValue()->getValue()->getReal(), 1.0);

        // The L01 twin takes the same list from the generic's L01.
        xrchandle<ND_Model_L01> genericL01(new ND_Model_L01_i(generic));
        // The L01 generic is cached separately, since each builder looks for a generic of its own
        // version. The header and the increment stay as they were for the J03 build.
        nd_cache_l01(s.model.m, genericL01, nullptr);
        Unchanged sameL01({obj(genericL01)});
        xrchandle<ND_Model_L01> l01 = ndmod_instance_model_l01(s.model.m, u"INST_A", c.generic, u"PRT", 0);
        ASSERT_FALSE(l01.isNull());
        EXPECT_EQ(depNames(l01->getDependencies()->getDependencies()), c.deps);
        EXPECT_EQ(text(l01->getDescriptor()->getLibraryName()), c.library);
        EXPECT_TRUE(l01->getDesignatedItems().isNull());
    }
}

TEST(NdBuildInstance, NothingWithoutTheGenericOfTheSameVersion)
{
    Scene s;
    s.instance(u"INST_A", 0);
    // Only an L01 generic is cached at this point, and the J03 builder does not fall back on it.
    xrchandle<ND_Model_L01> l01(new ND_Model_L01_i(s.genericJ03()));
    nd_cache_l01(s.model.m, l01, nullptr);
    EXPECT_TRUE(ndmod_instance_model_j03(s.model.m, u"INST_A", u"bolt", u"prt", 0).isNull());
    // An instance's own cached J03 is no generic.
    nd_cache_j03(s.model.m, s.genericJ03(), "INST_A");
    EXPECT_TRUE(ndmod_instance_model_j03(s.model.m, u"INST_A", u"bolt", u"prt", 0).isNull());
    // With no generic cached, the L01 builder returns null as well; a null model does the same for
    // the J03 builder instead of failing.
    Scene bare;
    EXPECT_TRUE(ndmod_instance_model_l01(bare.model.m, u"INST_A", u"bolt", u"prt", 0).isNull());
    EXPECT_TRUE(ndmod_instance_model_j03(nullptr, u"INST_A", u"bolt", u"prt", 0).isNull());
}

TEST(NdBuildInstance, BoxOfTheInstanceOnlyWithTheGenericName)
{
    Scene s;
    // The boxes differ in their last number, which getB_12() returns: 4 shows the instance's box
    // and 1 the generic's. Both are given through the headers alone.
    const double genericBox[6] = {0, 0, 0, 1, 1, 1}, ownBox[6] = {0, 0, 0, 2, 3, 4};
    p_obj_set_bounding_box(s.header, genericBox);
    p_obj_set_bounding_box(s.instance(u"INST_A", 0), ownBox);
    nd_cache_l01(s.model.m, new ND_Model_L01_i(s.genericJ03()), nullptr);
    xrchandle<ND_Model_L01> named = ndmod_instance_model_l01(s.model.m, u"INST_A", u"bolt", u"prt", 0);
    xrchandle<ND_Model_L01> unnamed = ndmod_instance_model_l01(s.model.m, u"INST_A", nullptr, u"prt", 0);
    ASSERT_FALSE(named->getBoundingBox().isNull());
    EXPECT_EQ(named->getBoundingBox()->getB_12(), 4.0);
    ASSERT_FALSE(unnamed->getBoundingBox().isNull());
    EXPECT_EQ(unnamed->getBoundingBox()->getB_12(), 1.0);
}

TEST(NdBuildInstance, CarriedDependenciesOnlyWithTheCarryFlag)
{
    Scene s;
    s.dep(s.header, u"GEAR", 4);
    // The special dependency exists only in the cached model, while the header lists just GEAR.
    // With a last argument of 0 the header's list stands alone; with 1 special is carried over
    // behind it, giving "gear,special".
    xrchandle<ND_Model_J03> generic(new ND_Model_J03_i(
        descriptor("bolt"), nullptr,
        new ND_ModelDependencies_J03_i(sequence<ND_DependencySet_J03>({depJ03(-3, "special")})), nullptr, nullptr, 1));
    nd_cache_j03(s.model.m, generic, nullptr);
    EXPECT_EQ(depNames(ndmod_instance_dependencies_j03(generic, nullptr, s.model.m, 0)->getDependencies()), "gear");
    EXPECT_EQ(depNames(ndmod_instance_dependencies_j03(generic, nullptr, s.model.m, 1)->getDependencies()),
              "gear,special");
    // An instance the header does not know gets the generic's list.
    EXPECT_EQ(depNames(ndmod_instance_dependencies_j03(generic, u"NOPE", s.model.m, 0)->getDependencies()), "gear");
}

/* ---- up-conversion to L03 ---- */

TEST(NdBuildL03, ModelWithoutFamilyTableIsStillSorted)
{
    Scene s;
    // The version key is built from this header id; its second number, 42, is the one read back
    // through getrandom_num().
    const pobj_uobj_id id{1765700000, 42, -7};
    copy_uobj_id(&id, &s.header->uobj_id);
    const double box[6] = {1, 2, 3, 4, 5, 6};
    p_obj_set_bounding_box(s.header, box);
    // Both lists are handed in out of order, washer before gear and Z before A, so the result can
    // only match if the conversion sorts them without a family table being there.
    xrchandle<ND_Model_L01> source(new ND_Model_L01_i(
        descriptor("bolt"), nullptr,
        new ND_ModelDependencies_L01_i(sequence<ND_DependencySet_L01>({depL01(4, "washer"), depL01(4, "gear")})),
        paramSetJ03({paramJ03("Z"), paramJ03("A")}), nullptr, nullptr, 1, nullptr));
    Unchanged same({obj(source)});
    xrchandle<ND_Model_L03> l03 = ndmod_model_l01_to_l03(s.model.m, source, 1);
    ASSERT_FALSE(l03.isNull());
    EXPECT_TRUE(l03->getFamTable().isNull());
    EXPECT_EQ(depNames(l03->getDependencies()->getDependencies()), "gear,washer");
    EXPECT_EQ(paramNames(l03->getParameters()->getParameters().get()), "A,Z");
    ASSERT_FALSE(l03->getVerKey().isNull());
    EXPECT_EQ(l03->getVerKey()->getrandom_num(), 42);
    ASSERT_FALSE(l03->getBoundingBox().isNull());
    EXPECT_EQ(l03->getBoundingBox()->getB_12(), 6.0);
    // The descriptor is shared, not copied: both models point to the same object, so a change made
    // through one would be seen through the other.
    EXPECT_EQ(l03->getDescriptor().get(), source->getDescriptor().get());
    // The source's own order is left alone.
    EXPECT_EQ(depNames(source->getDependencies()->getDependencies()), "washer,gear");

    // Nothing to convert: no dependencies and no parameters, not empty ones.
    xrchandle<ND_Model_L03> bare = ndmod_model_j03_to_l03(
        s.model.m, new ND_Model_J03_i(descriptor("bolt"), nullptr, nullptr, nullptr, nullptr, 1), 0);
    ASSERT_FALSE(bare.isNull());
    EXPECT_TRUE(bare->getDependencies().isNull());
    EXPECT_TRUE(bare->getParameters().isNull());
    // A null source model or family table converts to null, so callers can pass on an absent part
    // without testing it first.
    EXPECT_TRUE(ndmod_model_l01_to_l03(s.model.m, nullptr, 1).isNull());
    EXPECT_TRUE(ndmod_family_table_j03_to_l03(s.model.m, nullptr, nullptr, nullptr, nullptr, 1).isNull());
}

/* What the increment of each instance of the converted tree holds. */
struct IncrementSeen {
    std::string name;
    bool present;
    std::string params; // parameter names of the increment
    bool box;
    std::string members; // changed member dependencies; "(none)" for a null set
    // Lets a whole vector of these be compared in one EXPECT_EQ, order included.
    bool operator==(const IncrementSeen &) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// the struct. Without it a failed comparison would print raw bytes.
void PrintTo(const IncrementSeen &i, std::ostream *os)
{
    *os << "{" << i.name << ", " << i.present << ", " << i.params << ", " << i.box << ", " << i.members << "}";
}

// Walks depth first and records a node before its children, so INST_B below INST_A comes ahead of
// INST_C. The starting node is not recorded, and the children must not be null, since each one is
// dereferenced.
void collect(const xrchandle<ND_Instance_L03> &at, std::vector<IncrementSeen> &out)
{
    xrchandle<ND_InstanceSeq_L03> children = at->getChildren();
    for (int32_t i = 0; !children.isNull() && i < children->length(); i++) {
        xrchandle<ND_Instance_L03> c = children->get(i);
        xrchandle<ND_Model_L03> incr = c->getModelIncr();
        EXPECT_TRUE(c->getSysParamsIncr().isNull());
        IncrementSeen seen{text(c->getName()), !incr.isNull(), "", false, ""};
        if (!incr.isNull()) {
            seen.params =
                incr->getParameters().isNull() ? "" : paramNames(incr->getParameters()->getParameters().get());
            seen.box = !incr->getBoundingBox().isNull();
            // The dependencies object is there even when nothing changed.
            EXPECT_FALSE(incr->getDependencies().isNull());
            auto set = incr->getDependencies().isNull() ? nullptr : incr->getDependencies()->getDependencies();
            // Keeps a null set apart from an empty one, for which depNames would return "". An
            // instance without an increment also leaves this field "", and is told apart by the
            // present flag.
            seen.members = set.isNull() ? "(none)" : depNames(set);
            // The increment's descriptor keeps the case of the instance name, unlike the instance
            // models, where INST_A becomes inst_a. Its library name is the generic's name.
            EXPECT_EQ(text(incr->getDescriptor()->getName()), text(c->getName()));
            EXPECT_EQ(text(incr->getDescriptor()->getLibraryName()), "bolt");
            EXPECT_TRUE(incr->getProperties().isNull());
            EXPECT_TRUE(incr->getFamTable().isNull());
        }
        out.push_back(seen);
        collect(c, out);
    }
}

TEST(NdBuildL03, FamilyTreeWithIncrementsOnAndOff)
{
    for (int flag : {0, 1}) {
        SCOPED_TRACE(flag);
        Scene s;
        // INST_B has a box in its header; INST_C has its L01 cached with a
        // new member on component 1; INST_D has nothing of its own.
        const double box[6] = {0, 0, 0, 1, 1, 1};
        p_obj_set_bounding_box(s.instance(u"INST_B", 0), box);
        s.instance(u"INST_D", 0);
        xrchandle<ND_Model_L01> cachedC(new ND_Model_L01_i(
            descriptor("inst_c"), nullptr,
            new ND_ModelDependencies_L01_i(sequence<ND_DependencySet_L01>({depL01(2, "sprocket", 1)})), nullptr,
            nullptr, nullptr, 1, nullptr));
        nd_cache_l01(s.model.m, cachedC, "INST_C");
        // The children are given as D, C, A and must come out sorted. INST_A has a cell for
        // QVL_COMMON_NAME too, a parameter the generic does have, yet only LENGTH may appear in
        // its increment.
        xrchandle<ND_Model_J03> generic = s.genericJ03(
            s.table(instJ03("BOLT", {},
                            {instJ03("INST_D"), instJ03("INST_C"),
                             instJ03("INST_A", {{"LENGTH", 2}, {"QVL_COMMON_NAME", 0}}, {instJ03("INST_B")})})));
        Unchanged same({obj(generic), obj(cachedC)});
        xrchandle<ND_Model_L03> l03 = ndmod_model_j03_to_l03(s.model.m, generic, flag);
        ASSERT_FALSE(l03.isNull());
        ASSERT_FALSE(l03->getFamTable().isNull());
        xrchandle<ND_Instance_L03> top = l03->getFamTable()->getTopParent();
        // The top node stands for the generic itself, so it has nothing to differ from and gets no
        // increment under either flag.
        EXPECT_TRUE(top->getModelIncr().isNull());
        EXPECT_EQ(instanceNames(top->getChildren()), "INST_A,INST_C,INST_D");
        std::vector<IncrementSeen> seen;
        collect(top, seen);
        // One reason per instance is enough for an increment: a cell for A, a header box for B, a
        // cached member that differs for C. INST_D has a header record, but with nothing of its
        // own in it, and so gets no increment.
        const std::vector<IncrementSeen> withIncrements = {
            {"INST_A", true, "LENGTH", false, "(none)"},
            {"INST_B", true, "", true, "(none)"},
            {"INST_C", true, "", false, "sprocket"},
            {"INST_D", false, "", false, ""},
        };
        const std::vector<IncrementSeen> without = {
            {"INST_A", false, "", false, ""},
            {"INST_B", false, "", false, ""},
            {"INST_C", false, "", false, ""},
            {"INST_D", false, "", false, ""},
        };
        // Flag 0 still converts and sorts the whole tree; it only leaves out the increments.
        EXPECT_EQ(seen, flag ? withIncrements : without);
    }
}

TEST(NdBuildL03, IncrementOfOneInstance)
{
    Scene s;
    // The subtype "sub" and revision 7 occur nowhere else in the test, so finding them in the
    // increment shows that its descriptor takes them from the generic's.
    xrchandle<ND_ModelDescriptor_J03> generic(new ND_ModelDescriptor_J03_i("bolt", "", "prt", "sub", 7));
    xrchandle<ND_ParamSet_K01> params = paramSetK01({paramK01("LENGTH", valueK01(realValue(1.0)))});
    xrchandle<ND_Instance_J03> inst = instJ03("INST_A", {{"LENGTH", 5}}, {}, 0);
    Unchanged same({obj(generic), obj(params), obj(inst)});
    // The last argument switches increments on; with 0 the result is null even though the instance
    // has a cell that would produce one.
    EXPECT_TRUE(ndmod_instance_increment_j03(inst, "INST_A", generic, s.model.m, nullptr, params, 0).isNull());
    xrchandle<ND_Model_L03> incr = ndmod_instance_increment_j03(inst, "INST_A", generic, s.model.m, nullptr, params, 1);
    ASSERT_FALSE(incr.isNull());
    EXPECT_EQ(text(incr->getDescriptor()->getType()), "prt");
    EXPECT_EQ(text(incr->getDescriptor()->getSubType()), "sub");
    EXPECT_EQ(incr->getDescriptor()->getRevNum(), 7);
    EXPECT_EQ(incr->getVerified(), 0); // the instance's verify status 0
    // The dependencies object is present while the set inside it is null, which is how an
    // increment without member changes looks.
    EXPECT_TRUE(incr->getDependencies()->getDependencies().isNull());
    EXPECT_TRUE(incr->getVerKey().isNull());
    EXPECT_TRUE(incr->getDesignatedItems().isNull());
}

/* ---- rebuilding a stored instance tree ---- */

TEST(NdBuildRebuild, ThreeLevelsBelowTheTopOnly)
{
    Scene s;
    xrchandle<ND_Model_L03> cachedB(
        new ND_Model_L03_i(descriptor("inst_b"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr));
    nd_cache_l03(s.model.m, cachedB, "INST_B");
    xrchandle<ND_FamilyTable_L03_i> table(new ND_FamilyTable_L03_i());
    // C is listed before A on purpose: the rebuild keeps stored order, whereas the conversion from
    // J03 sorts. INST_B lies one level deeper, to show that the rebuild goes below the first level
    // of children.
    table->setTopParent(instL03("BOLT", {instL03("INST_C"), instL03("INST_A", {instL03("INST_B")})}));
    xrchandle<ND_Model_L03> base(new ND_Model_L03_i(descriptor("bolt"), nullptr, nullptr,
                                                    paramSetK01({paramK01("LENGTH", valueK01(realValue(1.0)))}),
                                                    table.get(), nullptr, nullptr, 1, nullptr));
    xrchandle<ND_Model_L03_P> stored(new ND_Model_L03_P_i(base));
    Unchanged same({obj(stored), obj(cachedB)});
    xrchandle<ND_Model_L03> rebuilt = ndmod_rebuild_family_table_l03(s.model.m, stored.get());
    ASSERT_FALSE(rebuilt.isNull());
    // The cast brings both sides to the same pointer type, so the comparison is about object
    // identity. The rebuilt model is a new object that still shares the stored parameters.
    EXPECT_NE(rebuilt.get(), static_cast<ND_Model_L03 *>(stored.get()));
    EXPECT_EQ(rebuilt->getParameters().get(), stored->getParameters().get());
    xrchandle<ND_Instance_L03> top = rebuilt->getFamTable()->getTopParent();
    EXPECT_NE(top.get(), table->getTopParent().get());
    // The top went in with an empty increment and an empty parameter array, so null here means the
    // rebuild dropped them.
    EXPECT_TRUE(top->getModelIncr().isNull());
    EXPECT_TRUE(top->getSysParamsIncr().isNull());
    // Children order as stored, not sorted.
    EXPECT_EQ(instanceNames(top->getChildren()), "INST_C,INST_A");
    xrchandle<ND_Instance_L03> a = top->getChildren()->get(1);
    EXPECT_EQ(instanceNames(a->getChildren()), "INST_B");
    for (const xrchandle<ND_Instance_L03> &i : {top->getChildren()->get(0), a, a->getChildren()->get(0)}) {
        SCOPED_TRACE(text(i->getName()));
        ASSERT_FALSE(i->getModelIncr().isNull());
        EXPECT_TRUE(i->getSysParamsIncr().isNull());
        // The cached model of INST_B is called inst_b, so the upper-case name shows that the
        // increment's descriptor is named after the instance and not after the cached model.
        EXPECT_EQ(text(i->getModelIncr()->getDescriptor()->getName()), text(i->getName()));
    }

    // Without a family table the model comes back as it is.
    xrchandle<ND_Model_L03> plain(
        new ND_Model_L03_i(descriptor("bolt"), nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, nullptr));
    EXPECT_EQ(ndmod_rebuild_family_table_l03(s.model.m, plain).get(), plain.get());
    EXPECT_TRUE(ndmod_rebuild_family_table_l03(s.model.m, nullptr).isNull());
    EXPECT_TRUE(ndmod_rebuild_instance_tree_l03(s.model.m, plain, nullptr).isNull());
}

TEST(NdBuildRebuild, NullChildrenStayInPlace)
{
    Scene s;
    xrchandle<ND_Instance_L03_i> top(new ND_Instance_L03_i("BOLT", 0, 0, 1, "BOLT", nullptr, nullptr));
    top->addChild(instL03("INST_A"));
    // The rebuild must keep this gap at index 1; dropping it would move INST_B to another
    // position.
    top->addChild(nullptr);
    top->addChild(instL03("INST_B"));
    xrchandle<ND_Instance_L03> rebuilt = ndmod_rebuild_instance_tree_l03(s.model.m, nullptr, top.get());
    EXPECT_EQ(instanceNames(rebuilt->getChildren()), "INST_A,-,INST_B");

    xrchandle<ND_Instance_J03_i> j03(new ND_Instance_J03_i("BOLT", 0, 0, 1, "BOLT"));
    j03->addChild(instJ03("INST_A"));
    j03->addChild(nullptr);
    xrchandle<ND_Instance_L03> converted =
        ndmod_instance_tree_j03_to_l03(j03.get(), nullptr, s.model.m, nullptr, nullptr, 1);
    // The conversion sorts the children, and a null sorts ahead of a name, so the gap that was
    // added last ends up first.
    EXPECT_EQ(instanceNames(converted->getChildren()), "-,INST_A");
}

TEST(NdBuildRebuild, TreesAsDeepAsTheReaderAllows)
{
    Scene s;
    xrchandle<ND_Instance_J03_i> j03(new ND_Instance_J03_i("BOLT", 0, 0, 1, "BOLT"));
    xrchandle<ND_Instance_L03_i> l03(new ND_Instance_L03_i("BOLT", 0, 0, 1, "BOLT", nullptr, nullptr));
    ND_Instance_J03_i *j03At = j03.get();
    ND_Instance_L03_i *l03At = l03.get();
    // Builds two chains of single children, as many levels below the top as JIX_XML_MAX_DEPTH. The
    // handles j and l end with each pass, so the raw cursors stay valid only because the parent
    // keeps its child.
    for (int level = 0; level < JIX_XML_MAX_DEPTH; level++) {
        const std::string name = "LEVEL_" + std::to_string(level);
        xrchandle<ND_Instance_J03_i> j(new ND_Instance_J03_i(name.c_str(), 0, 0, 1, name.c_str()));
        xrchandle<ND_Instance_L03_i> l(new ND_Instance_L03_i(name.c_str(), 0, 0, 1, name.c_str(), nullptr, nullptr));
        j03At->addChild(j.get());
        l03At->addChild(l.get());
        j03At = j.get();
        l03At = l.get();
    }
    // Counts the steps from the top down the first children, so the top itself is not included. It
    // stops on a null child sequence, which means a leaf must have null children and not an empty
    // sequence.
    auto depth = [](xrchandle<ND_Instance_L03> at) {
        int n = 0;
        while (!at->getChildren().isNull()) {
            at = at->getChildren()->get(0);
            n++;
        }
        return n;
    };
    EXPECT_EQ(depth(ndmod_instance_tree_j03_to_l03(j03.get(), nullptr, s.model.m, nullptr, nullptr, 1)),
              JIX_XML_MAX_DEPTH);
    EXPECT_EQ(depth(ndmod_rebuild_instance_tree_l03(s.model.m, nullptr, l03.get())), JIX_XML_MAX_DEPTH);
}

/* ---- the J01 filter and the callbacks ---- */

xrchandle<ND_Dependency_J01> depJ01(const char *name, const char *type)
{
    xrchandle<ND_Dependency_J01_i> d(new ND_Dependency_J01_i(ndfactory, 0));
    xrchandle<ND_ModelDescriptor_J01_i> target(new ND_ModelDescriptor_J01_i(ndfactory, 0));
    target->setName(name);
    // A null type gives a null string and "" an empty one; the filter has to drop dependencies of
    // both kinds.
    target->setType(type ? xstring(type) : xstring());
    d->setToModelDescriptor(target.get());
    return d.get();
}

TEST(NdBuildJ01, FilteredDependenciesLeaveTheModelAlone)
{
    xrchandle<ND_DependencySet> set = sequence<ND_DependencySet>(
        {depJ01("empty", ""), depJ01("gear", "prt"), nullptr, depJ01("none", nullptr), depJ01("nut", "prt")});
    xrchandle<ND_ModelDependencies_J01_i> deps(new ND_ModelDependencies_J01_i(ndfactory, 0));
    deps->setDependencies(set);
    xrchandle<ND_Model_J01_i> model(new ND_Model_J01_i(ndfactory, 0));
    model->setDependencies(deps.get());
    Unchanged same({obj(model)});
    xrchandle<ND_DependencySet> filtered = ndmod_filtered_dependencies_j01(model.get());
    ASSERT_FALSE(filtered.isNull());
    // Of five elements, the empty and the null type are dropped, while the null element passes
    // through: gear, null, nut. The source set keeps its length of 5, so the result is a separate
    // sequence.
    ASSERT_EQ(filtered->length(), 3);
    EXPECT_EQ(text(filtered->get(0)->getToModelDescriptor()->getName()), "gear");
    EXPECT_TRUE(filtered->get(1).isNull());
    EXPECT_EQ(text(filtered->get(2)->getToModelDescriptor()->getName()), "nut");
    EXPECT_EQ(set->length(), 5);

    EXPECT_TRUE(ndmod_filtered_dependencies_j01(nullptr).isNull());
    // A model without a dependencies object gives null, not an empty sequence, just as a null
    // model does.
    EXPECT_TRUE(ndmod_filtered_dependencies_j01(new ND_Model_J01_i(ndfactory, 0)).isNull());
}

TEST(NdBuildCallbacks, SimpRepArrayOnlyForTheCurrentTarget)
{
    Scene s;
    xrchandle<ND_SimpRepArray_L01> array(new ND_SimpRepArray_L01_i(ndfactory, 0));
    // No target has been set yet, so the callback refuses the array and caches nothing.
    EXPECT_FALSE(nd_propagate_simprep_array_l01(array, "bolt.prt"));
    EXPECT_TRUE(nd_cached_simprep_array_l01(s.model.m).isNull());
    pfa_nd_set_propagated_model("bolt.prt", s.model.m);
    EXPECT_FALSE(nd_propagate_simprep_array_l01(array, "other.prt"));
    EXPECT_FALSE(nd_propagate_simprep_array_l01(nullptr, "bolt.prt"));
    EXPECT_TRUE(nd_cached_simprep_array_l01(s.model.m).isNull());
    EXPECT_TRUE(nd_propagate_simprep_array_l01(array, "bolt.prt"));
    // The target is state outside the scene and holds a pointer to its model, so it is cleared
    // before the scene goes. What was already cached on the model stays.
    pfa_nd_set_propagated_model(nullptr, nullptr);
    EXPECT_EQ(nd_cached_simprep_array_l01(s.model.m).get(), array.get());
}

TEST(NdBuildCallbacks, SystemParametersOfTheModelOrInstanceNamed)
{
    Scene s;
    // The callback gets nothing but a name, so the model has to be registered under "bolt" and its
    // type to be found at all.
    ASSERT_EQ(add_to_ghost_list(u"bolt", s.prt, s.model.m), 1);
    xrchandle<ND_ParamArray> own = sequence<ND_ParamArray>({paramJ03("OWN")});
    xrchandle<ND_ParamArray> inst = sequence<ND_ParamArray>({paramJ03("INST")});
    // The model is found here, but no parameters are cached for it yet, and the result is null
    // instead of an empty object.
    EXPECT_TRUE(nd_instantiate_system_parameters_j03("bolt.prt").isNull());
    nd_cache_sysparams_nd(s.model.m, own, nullptr);
    nd_cache_sysparams_nd(s.model.m, inst, "INST_A");
    // A name of the form instance<generic>.type selects the instance's array, and inst_a finds
    // what was cached as INST_A. INST_B has none and must not fall back on the generic's. The rest
    // have an unknown model, an unknown type or no name.
    const struct {
        const char *name;
        ND_ParamArray *expected;
    } cases[] = {
        {"bolt.prt", own.get()},  {"inst_a<bolt>.prt", inst.get()}, {"inst_b<bolt>.prt", nullptr},
        {"nowhere.prt", nullptr}, {"bolt.unknownext", nullptr},     {nullptr, nullptr},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        xrchandle<ND_SystemParameters_J03> made = nd_instantiate_system_parameters_j03(c.name);
        if (!c.expected) {
            EXPECT_TRUE(made.isNull());
            continue;
        }
        ASSERT_FALSE(made.isNull());
        ASSERT_FALSE(made->getParameters().isNull());
        // The new object wraps the cached array itself, not a copy of it.
        EXPECT_EQ(made->getParameters()->getParameters().get(), c.expected);
    }
    // The registration outlives the test unless it is undone, and would leave the list pointing at
    // a model that is destroyed with the scene.
    remove_from_ghost_list(u"bolt", s.prt);
}

} // namespace
