/*
** The J01 model ND built from model records the store's own operations
** fill: descriptors, parameters and their values, dependencies, the family
** table and the component parameters; and the J01 classes the builders
** derive from, seen through the built objects.
*/
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "basictk/baselib/srcstream/qmomemstream.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/rtlcore/xar.h"
#include "fileaccess/pfaobjtype.h"
#include "jix/jixstd/services/jixtraverse.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"
#include "modeldata/pobjmark.h"
#include "modeldata/pobjparam.h"
#include "modelfile/vizsubtype.h"
#include "nd/engine/metamodel.h"
#include "nd/engine/ndidentity.h"
#include "nd/engine/ndj01build.h"
#include "nd/engine/ndstore.h"
#include "nd/engine/ndsymval.h"
#include "nd/engine/pdmexcept.h"
#include "tests/support/vyrtestthrow.h"

namespace {

// A null handle is the builder's answer to a missing record or a missing name, so cases check
// isNull before they reach through it.
typedef xrchandle<ND_Model_J01> Model;

// Keeps a null string apart from an empty one: null prints as "<null>", empty as "". Several
// expectations below rest on that difference.
std::string text(const xstring &s) { return s.IsNull() ? "<null>" : std::string(static_cast<const char *>(s)); }

/* A model record with a header, filled with the store's operations. */
struct Record {
    pmeta_model *m = pmeta_model_alloc(0);
    Record() = default;
    ~Record() { pmeta_model_release(&m); }
    // Two copies would share one m, and both destructors would release it.
    Record(const Record &) = delete;
    Record &operator=(const Record &) = delete;
    P_object *p() const { return m->p_obj; }

    // A string value is passed as the pointer itself, while param below passes the address of its
    // value. Owner -1 makes it a parameter of the model and not of a component. The class shows up
    // in the built flags: 1 gives an ordinary parameter, 3 a system one that is read-only in VyrE.
    void text_param(const char16_t *name, const char16_t *value, int class_ = 1) const
    {
        p_obj_add_parameter_low(p(), name, -1, POBJ_VALUE_STRING, value, class_);
    }
    // The value goes over as an untyped address next to its type code, so T has to match the code:
    // double for POBJ_VALUE_DOUBLE, int32_t for POBJ_VALUE_INT, int16_t for POBJ_VALUE_BOOL. An
    // owner other than -1 is a component id, as in the TORQUE cases with owner 5.
    template <class T> void param(const char16_t *name, int type, T value, int owner = -1) const
    {
        p_obj_add_parameter_low(p(), name, owner, type, &value, 1);
    }
    /* A dependency record of that kind, held by the given components. */
    void dep(const char16_t *name, int kind, std::vector<int> components = {}) const
    {
        add_dependency(&p()->depend, name, obj_type_from_wext(u"prt"), 0, 0x4, nullptr, u"why", -1);
        // Relies on the new entry being the last of the array. The kind can then be set on the
        // entry after the add.
        p_depend *d = p()->depend[xar_count(&p()->depend) - 1];
        d->dep_type = kind;
        d->bom_count = 1;
        // A component is entered twice under one id: as a member of the dependency and by name in
        // the model's record. The builder joins the two, which is how component 5 gets the name
        // "COMP". With no components the dependency reports id -1 and an empty name.
        for (int id : components) {
            depend_add_member(d, id, kind);
            add_member_name_to_pobj(p(), id, u"COMP");
        }
    }
};

// EXPECT is used because ASSERT cannot return from a function with a result. After a failed lookup
// the handle is returned as it stands, so the caller goes on with whatever the lookup left in it.
xrchandle<ND_Parameter_J01> parameter(const Model &model, const char *name)
{
    xrchandle<ND_Parameter_J01> found;
    xrchandle<ND_ParameterDict> all = model->getParameters()->getParameters();
    EXPECT_TRUE(all->lookup(name, &found)) << name;
    return found;
}

xrchandle<ND_Dependency_J01> dependency(const Model &model, int index)
{
    xrchandle<ND_DependencySet> set = model->getDependencies()->getDependencies();
    // A model without dependencies has a holder whose set is null, so the set is tested before its
    // length.
    if (set.isNull() || index >= set->length()) {
        ADD_FAILURE() << "no dependency " << index;
        return xrchandle<ND_Dependency_J01>();
    }
    return set->get(index);
}

// Walks the slots and skips those for which getKeyAt gives no key. Sorting makes the result
// independent of slot order, so expected lists must be sorted too.
std::vector<std::string> keys(xrchandle<ND_ParameterDict> dict)
{
    std::vector<std::string> out;
    for (int32_t i = 0; i < dict->slotCount(); i++) {
        xstring key;
        if (dict->getKeyAt(i, &key))
            out.push_back(text(key));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Joins name, library, type and subtype with bars so that one comparison covers all four.
// bolt<bolts>.prt without a subtype reads "bolt|bolts|prt|", and a null part would show as
// "<null>".
std::string descriptor(xrchandle<ND_ModelDescriptor_J01> d)
{
    return text(d->getName()) + "|" + text(d->getLibraryName()) + "|" + text(d->getType()) + "|" +
           text(d->getSubType());
}

/* Restores the process-wide settings a case changes. */
struct Settings {
    // Runs on any way out of the test, including the early return of a failed ASSERT, so later
    // tests see the former settings.
    ~Settings()
    {
        nd_set_j01_instances_by_name(by_name);
        nd_set_j01_component_lookup(lookup);
    }
    // The initializers read the settings when the object is made, so it has to be declared before
    // the test changes anything.
    int by_name = nd_j01_instances_by_name();
    nd_j01_component_lookup_fn lookup = nd_j01_component_lookup();
};

/* The placement of the component the test lookup finds: 1 to 12. */
bool test_lookup(const wchar16 *model, int type, int id, xrchandle<ND_Component_J03> *out)
{
    // Answers for a single component only, number 5 of plate.asm. Any other id, such as 6 in the
    // lookup test, is refused and leaves out untouched.
    if (std::u16string(model) != u"plate" || type != obj_type_from_wext(u"asm") || id != 5)
        return false;
    // Twelve different values, so an element stored under the wrong name or read back in the wrong
    // order is noticed.
    double e[12];
    for (int i = 0; i < 12; i++)
        e[i] = i + 1;
    *out = new ND_Component_J03_i(5, 11, 2, nullptr, "COMP", new ND_CompMatrix_i(e), 0, 0);
    return true;
}

// One row of the table: fill prepares a fresh record, the model is built from it under full_name,
// and check examines the result. The model's own name, library and type come from full_name, not
// from the record.
struct BuildCase {
    const char *what;
    const char16_t *full_name;
    std::function<void(Record &)> fill;
    std::function<void(const Model &)> check;
};

TEST(NdJ01Build, ModelsTheStoreWrote)
{
    const BuildCase cases[] = {
        {"a text attribute and the common name", u"plate.asm",
         [](Record &r) {
             r.text_param(u"MATERIAL", u"steel");
             // The common name has its own store call, yet it comes out as the parameter
             // QVL_COMMON_NAME beside the added MATERIAL.
             pmeta_set_common_name(u"Cover plate", r.m);
             pmeta_set_sub_class(r.m, 1);
             r.p()->revnum_std = 7;
         },
         [](const Model &m) {
             EXPECT_EQ(descriptor(m->getDescriptor()), std::string("plate||asm|") + viz_subtype_name(1));
             EXPECT_EQ(m->getRevNum(), 7);
             EXPECT_EQ(keys(m->getParameters()->getParameters()),
                       (std::vector<std::string>{"MATERIAL", "QVL_COMMON_NAME"}));
             auto material = parameter(m, "MATERIAL"), common = parameter(m, "QVL_COMMON_NAME");
             EXPECT_EQ(text(material->getValue()->getStringValue()), "steel");
             EXPECT_EQ(text(common->getValue()->getStringValue()), "Cover plate");
             // Class 1 alone does not make a system parameter; the common name becomes one without
             // any class being given here.
             EXPECT_FALSE(material->getIsSystemParameter());
             EXPECT_TRUE(common->getIsSystemParameter());
             for (auto p : {material, common})
                 EXPECT_FALSE(p->getIsReadOnlyInDB() || p->getIsReadOnlyInVyrE());
             // The two kinds of absence sit at different levels. Without instances the family
             // table handle itself is null, while the dependencies holder exists and only its set
             // is null.
             EXPECT_TRUE(m->getFamilyTable().isNull());
             EXPECT_TRUE(m->getDependencies()->getDependencies().isNull()) << "holder without a set";
         }},
        {"an instance names its generic", u"bolt<bolts>.prt",
         [](Record &r) { p_obj_add_instance_by_name(r.p(), u"BOLT", nullptr); },
         [](const Model &m) {
             EXPECT_EQ(descriptor(m->getDescriptor()), "bolt|bolts|prt|");
             // The record holds no dependency of its own. This entry comes from the angle brackets
             // in the full name: bolt<bolts>.prt depends on its generic bolts, with the same type
             // prt.
             auto generic = dependency(m, 0);
             EXPECT_EQ(descriptor(generic->getToModelDescriptor()), "bolts||prt|");
             EXPECT_TRUE(generic->getIsGeneric());
         }},
        {"the generic's library is empty, not null", u"bolts.prt",
         [](Record &r) { p_obj_add_instance_by_name(r.p(), u"BOLT", nullptr); },
         [](const Model &m) {
             EXPECT_EQ(descriptor(m->getDescriptor()), "bolts||prt|");
             auto rels = m->getFamilyTable()->getInstanceRels();
             ASSERT_EQ(rels->length(), 1);
             // Stored names in capitals come out in lower case: BOLT becomes bolt. No former name
             // was given, so the stored name equals the current one.
             EXPECT_EQ(text(rels->get(0)->getInstanceName()), "bolt");
             EXPECT_EQ(text(rels->get(0)->getInstanceNameAsStored()), "bolt");
             EXPECT_TRUE(rels->get(0)->getInstance().isNull()) << "by name";
         }},
        {"no stored name: the child's", u"plate.asm",
         [](Record &r) {
             r.dep(u"WASHER.PRT", 0x2);
             // The brackets name the generic of the child, which ends up as its library:
             // M8<BOLTS>.PRT gives name m8 and library bolts.
             r.dep(u"M8<BOLTS>.PRT", 0x2);
         },
         [](const Model &m) {
             auto d = dependency(m, 0);
             EXPECT_EQ(text(d->getToModelNameAsStored()), "washer");
             EXPECT_EQ(text(d->getToLibraryNameAsStored()), "");
             EXPECT_EQ(descriptor(d->getToModelDescriptor()), "washer||prt|");
             EXPECT_EQ(text(d->getComponentName()), "");
             EXPECT_EQ(text(d->getReason()), "why");
             // No component was attached in the fill, which shows as id -1 together with the empty
             // component name.
             EXPECT_EQ(d->getComponentId(), -1);
             EXPECT_EQ(d->getDepType(), 0x2);
             EXPECT_TRUE(d->getIsRequiredDependency() && d->getIsMemberDependency());
             ASSERT_FALSE(d->getParameters().isNull()) << "empty, not null";
             EXPECT_TRUE(keys(d->getParameters()).empty());
             auto instance = dependency(m, 1);
             EXPECT_EQ(text(instance->getToModelNameAsStored()), "m8");
             EXPECT_EQ(text(instance->getToLibraryNameAsStored()), "bolts") << "from the child's file name";
             EXPECT_EQ(descriptor(instance->getToModelDescriptor()), "m8|bolts|prt|");
         }},
        {"a stored former name", u"plate.asm", [](Record &r) { r.dep(u"OLD<LIB>!M8<BOLTS>.PRT", 0x4); },
         [](const Model &m) {
             // The part before the exclamation mark is the name as stored, and the part after it
             // is the child meant now. OLD<LIB>!M8<BOLTS>.PRT therefore gives old and lib as
             // stored, but a descriptor for m8 and bolts.
             auto d = dependency(m, 0);
             EXPECT_EQ(text(d->getToModelNameAsStored()), "old");
             EXPECT_EQ(text(d->getToLibraryNameAsStored()), "lib");
             EXPECT_EQ(descriptor(d->getToModelDescriptor()), "m8|bolts|prt|");
         }},
        {"values of every kind", u"plate.asm",
         [](Record &r) {
             r.param(u"LENGTH", POBJ_VALUE_DOUBLE, 2.5);
             r.param(u"COUNT", POBJ_VALUE_INT, int32_t(7));
             r.param(u"FLAG", POBJ_VALUE_BOOL, int16_t(1));
             r.text_param(u"LOCKED", u"yes", 3);
             // A high surrogate with no low one after it is not valid UTF-16. The whole value is
             // replaced by the marker text, not just the bad character.
             r.text_param(u"BROKEN", u"a\xD800z");
             // A proper surrogate pair: D83D and DE00 together are U+1F600, which is the four
             // bytes F0 9F 98 80 in UTF-8.
             r.text_param(u"PAIRED", u"\xD83D\xDE00");
         },
         [](const Model &m) {
             auto length = parameter(m, "LENGTH")->getValue();
             // The discriminator tells which getter holds the value: 0 for a string, 1 for an int,
             // 2 for a bool and 3 for a double.
             EXPECT_EQ(length->getDiscr(), 3);
             EXPECT_EQ(length->getDoubleValue(), 2.5);
             EXPECT_EQ(parameter(m, "COUNT")->getValue()->getDiscr(), 1);
             EXPECT_EQ(parameter(m, "COUNT")->getValue()->getIntValue(), 7);
             EXPECT_EQ(parameter(m, "FLAG")->getValue()->getDiscr(), 2);
             EXPECT_EQ(parameter(m, "FLAG")->getValue()->getBoolValue(), 1);
             auto locked = parameter(m, "LOCKED");
             // Class 3 adds the system flag and read-only in VyrE, but leaves the parameter
             // writable in the database sense.
             EXPECT_TRUE(locked->getIsSystemParameter() && locked->getIsReadOnlyInVyrE());
             EXPECT_FALSE(locked->getIsReadOnlyInDB());
             EXPECT_EQ(text(parameter(m, "BROKEN")->getValue()->getStringValue()), "<<<OUT OF LOCALE>>>");
             EXPECT_EQ(text(parameter(m, "PAIRED")->getValue()->getStringValue()), "\xF0\x9F\x98\x80");
             // The start value -1 shows whether the call wrote to out. COUNT holds an int, and the
             // real getter refuses it instead of converting 7 to 7.0.
             double out = -1;
             EXPECT_FALSE(nd_j01_get_real_parameter(m->getParameters()->getParameters(), "COUNT", &out));
             EXPECT_EQ(out, -1) << "left as it was";
             EXPECT_TRUE(nd_j01_get_real_parameter(m->getParameters()->getParameters(), "LENGTH", &out));
             EXPECT_EQ(out, 2.5);
         }},
        {"component 5 without a lookup", u"plate.asm",
         [](Record &r) {
             r.dep(u"NUT.PRT", 0x8000, {5});
             // The owner 5 matches the component of the dependency above, so the parameter is
             // delivered with that dependency.
             r.param(u"TORQUE", POBJ_VALUE_INT, int32_t(40), 5);
         },
         [](const Model &m) {
             auto d = dependency(m, 0);
             EXPECT_EQ(d->getComponentId(), 5);
             EXPECT_EQ(text(d->getComponentName()), "COMP");
             // With no lookup installed, the dependency carries only the component's stored
             // parameters; number, revision and matrix entries are absent.
             EXPECT_EQ(keys(d->getParameters()), std::vector<std::string>{"TORQUE"});
             EXPECT_TRUE(parameter(m, "QVL_COMMON_NAME").get()) << "a component's parameter stays its own";
             // TORQUE must not leak into the model's own parameters. The common name is listed
             // although this record never set one.
             EXPECT_EQ(keys(m->getParameters()->getParameters()), std::vector<std::string>{"QVL_COMMON_NAME"});
         }},
        {"a renamed instance", u"bolts.prt",
         [](Record &r) { p_obj_add_instance_by_name(r.p(), u"BOLT_NEW", u"BOLT_OLD"); },
         [](const Model &m) {
             // The second argument of the add is the former name, and it is what the stored name
             // reports.
             auto rel = m->getFamilyTable()->getInstanceRels()->get(0);
             EXPECT_EQ(text(rel->getInstanceName()), "bolt_new");
             EXPECT_EQ(text(rel->getInstanceNameAsStored()), "bolt_old");
         }},
    };
    for (const BuildCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A new record for each row keeps parameters and dependencies of one case out of the next.
        Record r;
        c.fill(r);
        Model m = nd_build_model_j01(r.m, c.full_name);
        // Ends the whole test, since the checks reach through the model at once. An ASSERT inside
        // a check lambda leaves only that lambda, and the next row still runs.
        ASSERT_FALSE(m.isNull());
        c.check(m);
    }
}

TEST(NdJ01Build, ComponentParametersWithALookupInstalled)
{
    // Declared ahead of the lookup change so that it remembers the earlier one.
    Settings restore;
    Record r;
    r.dep(u"NUT.PRT", 0x8000, {5});
    // Component 6 is unknown to test_lookup and has no parameters in the record, so its dependency
    // ends with an empty dictionary.
    r.dep(u"BOLT.PRT", 0x8000, {6});
    r.param(u"TORQUE", POBJ_VALUE_INT, int32_t(40), 5);
    nd_set_j01_component_lookup(test_lookup);
    Model m = nd_build_model_j01(r.m, u"plate.asm");
    ASSERT_FALSE(m.isNull());
    xrchandle<ND_ParameterDict> found = dependency(m, 0)->getParameters();
    // Fifteen names are expected for component 5: number, revision, its own TORQUE and the twelve
    // matrix entries. The first digit of an entry runs from 0 to 3, the second from 0 to 2.
    std::vector<std::string> names{"QVL_COMP_NUMBER", "QVL_COMP_REVNUM", "TORQUE"};
    for (const char *e : {"00", "01", "02", "10", "11", "12", "20", "21", "22", "30", "31", "32"})
        names.push_back(std::string("QVL_COMP_MATRIX_E") + e);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(keys(found), names);
    double values[12];
    EXPECT_TRUE(nd_j01_comp_matrix_values(found, values)) << "the placement reads back";
    for (int i = 0; i < 12; i++)
        EXPECT_EQ(values[i], i + 1) << i;
    xrchandle<ND_Parameter_J01> number;
    ASSERT_TRUE(found->lookup("QVL_COMP_NUMBER", &number));
    EXPECT_EQ(number->getValue()->getDiscr(), 1);
    // The 11 is the number test_lookup gave its component, not the component id 5.
    EXPECT_EQ(number->getValue()->getIntValue(), 11);
    // The parameters made from a component are read-only in the database as well, unlike those of
    // nd_j01_system_parameter, which are so only in VyrE.
    EXPECT_TRUE(number->getIsSystemParameter() && number->getIsReadOnlyInVyrE() && number->getIsReadOnlyInDB());
    // The lookup finds no component 6: its own parameters only.
    EXPECT_EQ(keys(dependency(m, 1)->getParameters()).size(), 0u);

    // A component without a placement gives its number and revision only.
    xrchandle<ND_ParameterDict> bare(new ND_ParameterDict());
    nd_j01_component_parameters(new ND_Component_J03_i(1, 3, 4, nullptr, "C", nullptr, 0, 0), bare);
    EXPECT_EQ(keys(bare), (std::vector<std::string>{"QVL_COMP_NUMBER", "QVL_COMP_REVNUM"}));
    // A null component adds nothing and does not throw; the dictionary keeps the two entries from
    // the call before.
    nd_j01_component_parameters(nullptr, bare);
    EXPECT_EQ(keys(bare).size(), 2u);
}

TEST(NdJ01Build, InstancesInFullForm)
{
    Settings restore;
    Record r;
    // The returned object is the instance's own record. A parameter added to it belongs to the
    // instance, not to the generic.
    P_object *inst = p_obj_add_instance_by_name(r.p(), u"BOLT_NEW", u"BOLT_OLD");
    const double d = 4.0;
    p_obj_add_parameter_low(inst, u"DIAMETER", -1, POBJ_VALUE_DOUBLE, &d, 1);
    // The setter returns the previous value, so this also shows that instances are built by name
    // unless told otherwise. With 0 each relation carries a built model of its instance.
    EXPECT_EQ(nd_set_j01_instances_by_name(0), 1);
    Model m = nd_build_model_j01(r.m, u"bolts.prt");
    ASSERT_FALSE(m.isNull());
    auto rel = m->getFamilyTable()->getInstanceRels()->get(0);
    EXPECT_EQ(text(rel->getInstanceName()), "bolt_new");
    EXPECT_EQ(text(rel->getInstanceNameAsStored()), "bolt_old");
    ASSERT_FALSE(rel->getInstance().isNull());
    // The instance's library is the generic's name, taken from the bolts.prt being built.
    EXPECT_EQ(descriptor(rel->getInstance()->getDescriptor()), "bolt_new|bolts|prt|");
    double out = 0;
    EXPECT_TRUE(nd_j01_get_real_parameter(rel->getInstance()->getParameters()->getParameters(), "DIAMETER", &out));
    EXPECT_EQ(out, 4.0);
}

/* A real metamodel whose parameters end with one without a name. */
class NamelessSource : public Metamodel {
public:
    NamelessSource(pmeta_model *record) : Metamodel(u"plate", nullptr, obj_type_from_wext(u"asm"), record) {}
    AttributeIteration get_attributes() override
    {
        // Value and flags are usable, so the null name is the only thing that can make the build
        // fail.
        struct Nameless : Attribute {
            NeutralSymval value{int32_t(1)};
            const char *get_name() override { return nullptr; }
            NeutralSymval *get_value() override { return &value; }
            bool reserved_query_a() override { return true; }
            bool reserved_query_b() override { return true; }
        };
        struct One : PDMIterator<Attribute> {
            bool given = false;
            // exchange returns the old flag while setting it: the first call sees false and gives
            // the attribute, and later calls see true and give null, which ends the iteration.
            Attribute *next() override { return std::exchange(given, true) ? nullptr : new Nameless; }
        };
        return AttributeIteration(new One);
    }
};

TEST(NdJ01Build, FailuresAndMissingInputs)
{
    Record r;
    // Uses the record of r without a copy of its own here, so it is declared after r and destroyed
    // before it.
    NamelessSource nameless(r.m);
    // A null name raises jixXNull both when the whole model is built and when the parameters are
    // built alone.
    EXPECT_FALSE(testThrown<jixXNull>([&] { nd_j01_model_from_pdm(&nameless); }).isNull());
    EXPECT_FALSE(testThrown<jixXNull>([&] { nd_j01_parameters_from_pdm(&nameless); }).isNull());

    // A null record or null name gives a null model without an exception, whereas a name that is
    // present but empty throws.
    EXPECT_TRUE(nd_build_model_j01(nullptr, u"plate.asm").isNull());
    EXPECT_TRUE(nd_build_model_j01(r.m, nullptr).isNull());
    EXPECT_THROW(nd_build_model_j01(r.m, u""), PDMException) << "a name that does not parse";

    // Kinds without a case are noted and become the empty text; a missing value the null one.
    NeutralSymval none(NEUTRAL_NONE, nullptr);
    xrchandle<ND_ParamValue_J01> v = nd_j01_value_from_neutral(&none);
    EXPECT_EQ(v->getDiscr(), 0);
    EXPECT_EQ(text(v->getStringValue()), "");
    v = nd_j01_value_from_neutral(nullptr);
    EXPECT_EQ(v->getDiscr(), 0);
    EXPECT_EQ(text(v->getStringValue()), "<null>");

    // The match is exact: case counts, a longer name with the same beginning is refused, and null
    // answers false.
    EXPECT_TRUE(nd_is_common_name_parameter("QVL_COMMON_NAME"));
    EXPECT_FALSE(nd_is_common_name_parameter("qvl_common_name"));
    EXPECT_FALSE(nd_is_common_name_parameter("QVL_COMMON_NAME_X"));
    EXPECT_FALSE(nd_is_common_name_parameter(nullptr));

    xrchandle<ND_Parameter_J01> system = nd_j01_system_parameter("SYS", new ND_ParamValue_J01_i(2.0));
    EXPECT_TRUE(system->getIsSystemParameter() && system->getIsReadOnlyInVyrE());
    EXPECT_FALSE(system->getIsReadOnlyInDB());
    xrchandle<ND_ParameterDict> dict(new ND_ParameterDict());
    const double real = 1.5;
    // With 0 as the last argument the parameter stays changeable in VyrE, though it is still a
    // system parameter and read-only in the database.
    nd_j01_add_real_parameter(dict, "R", &real, 0);
    xrchandle<ND_Parameter_J01> r_param;
    ASSERT_TRUE(dict->lookup("R", &r_param));
    EXPECT_FALSE(r_param->getIsReadOnlyInVyrE());
    EXPECT_TRUE(r_param->getIsSystemParameter() && r_param->getIsReadOnlyInDB());
}

/* The built objects are the J01 classes: their descriptor, the flags their
** type gives, and the case setters. */
TEST(NdJ01Build, BuiltObjectsAreTheModulesClasses)
{
    Record r;
    r.dep(u"NUT.PRT", 0x2);
    Model m = nd_build_model_j01(r.m, u"plate.asm");
    ASSERT_FALSE(m.isNull());
    xstring type;
    EXPECT_EQ(text(xgettypename(m.get(), type)), "ndpobject_j01::Model_J01");
    EXPECT_EQ(text(xgettypename(m->getDescriptor().get(), type)), "ndpobject_j01::ModelDescriptor_J01");
    // The cast proves the concrete class and gives access to its setters. The raw pointer holds no
    // reference, so m has to stay alive while it is used.
    auto *built = dynamic_cast<ND_Dependency_J01_i *>(dependency(m, 0).get());
    ASSERT_NE(built, nullptr);

    // The flags follow from the type alone. 0x8000 gives member, BOM member and suppressed, and
    // 0x28000 adds unplaced. They are not plain bit tests: -3 has bit 0x8000 set in two's
    // complement, yet is not suppressed.
    struct Flags {
        int32_t type;
        bool required, dummy, inst_dummy, member, bom, suppressed, unplaced, generic, interchange;
    } const table[] = {
        {0x28000, false, false, false, true, true, true, true, false, false},
        {0x8000, false, false, false, true, true, true, false, false, false},
        {2, true, false, false, true, true, false, false, false, false},
        {0x20, true, false, false, false, false, false, false, true, false},
        {-3, true, false, false, true, true, false, false, false, false},
        {0, false, false, false, false, false, false, false, false, false},
    };
    for (const Flags &f : table) {
        // One object takes the types in turn, so a flag left over from the previous row would
        // show. Unplaced, for instance, must drop back to false when 0x28000 is followed by
        // 0x8000.
        built->setDepType(f.type);
        EXPECT_EQ(bool(built->getIsRequiredDependency()), f.required) << f.type;
        EXPECT_EQ(bool(built->getIsDummyDependency()), f.dummy) << f.type;
        EXPECT_EQ(bool(built->getIsInstDummyDependency()), f.inst_dummy) << f.type;
        EXPECT_EQ(bool(built->getIsMemberDependency()), f.member) << f.type;
        EXPECT_EQ(bool(built->getIsBOMMemberDependency()), f.bom) << f.type;
        EXPECT_EQ(bool(built->getIsSuppressed()), f.suppressed) << f.type;
        EXPECT_EQ(bool(built->getIsUnplaced()), f.unplaced) << f.type;
        EXPECT_EQ(bool(built->getIsGeneric()), f.generic) << f.type;
        EXPECT_EQ(bool(built->getIsInterchange()), f.interchange) << f.type;
    }

    // The int case over a string keeps the string but answers the int.
    auto *value = dynamic_cast<ND_ParamValue_J01_i *>(parameter(m, "QVL_COMMON_NAME")->getValue().get());
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->getDiscr(), 0);
    // Read before the change, as the string has to survive the switch of the discriminator from 0
    // to 1.
    const xstring before = value->getStringValue();
    value->setIntValue(9);
    EXPECT_EQ(value->getDiscr(), 1);
    EXPECT_EQ(value->getIntValue(), 9);
    EXPECT_EQ(text(value->getStringValue()), text(before));
}

// The record mixes a component with its own parameter, a former name, a double, a class 3 text and
// a renamed instance, so the round trip passes through dependencies, parameters and the family
// table together.
TEST(NdJ01Build, BuiltModelsStoreAndReadBackEqual)
{
    qmoRunLoadSequence(); // the serialization bindings
    Record r;
    r.dep(u"NUT.PRT", 0x8000, {5});
    r.dep(u"OLD<LIB>!M8<BOLTS>.PRT", 0x4);
    r.param(u"LENGTH", POBJ_VALUE_DOUBLE, 2.5);
    r.param(u"TORQUE", POBJ_VALUE_INT, int32_t(40), 5);
    r.text_param(u"MATERIAL", u"steel", 3);
    p_obj_add_instance_by_name(r.p(), u"BOLT_NEW", u"BOLT_OLD");
    Model m = nd_build_model_j01(r.m, u"plate.asm");
    ASSERT_FALSE(m.isNull());

    ndstore store;
    qmoMemStream stream;
    ASSERT_TRUE(stream.Open());
    ASSERT_TRUE(store.write(stream, xobjectof(m.get())));
    // The write leaves the position behind the data, so the stream goes back to the start before
    // the read.
    stream.SeekTo(0);
    xrchandle<xobject> back = store.read(stream);
    ASSERT_FALSE(back.isNull());
    // The read returns a general object; narrowing shows that it came back as a J01 model.
    EXPECT_NE(ND_Model_J01::narrowOrNull(back.get()), nullptr);
    // The object read back is a separate one, so equality has to come from the contents and not
    // from identity.
    EXPECT_TRUE(xcompare(xany(xobjectof(m.get())), xany(back.get())));
}

} // namespace
