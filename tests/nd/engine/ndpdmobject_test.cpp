/*
** PDM objects over model ND: the names and PDM texts they read, the items
** their iterations hand out and in what order, what missing ND gives, and
** a metamodel importing a model's ND through them.
*/
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "fileaccess/pfaobjtype.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetarev.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"
#include "nd/engine/metamodel.h"
#include "nd/engine/ndpdmobject.h"
#include "nd/engine/ndsymval.h"
#include "tests/nd/engine/ndcachetest.h"
#include "tests/nd/engine/ndordertest.h"

namespace {

using namespace ndordertest;

// Null prints as "<null>", so an expected string can tell a null text from an empty one: a missing
// directory reads "<null>", while a missing revision reads "".
std::string text(const char *s) { return s ? s : "<null>"; }

/* ---- J03 and L01 ND ---- */

xrchandle<ND_ModelDescriptor_J03> descriptorJ03(const char *name, const char *type, const char *library)
{
    // The constructor wants name, library, type, while this helper takes name, type, library. A
    // null argument becomes a null xstring and "" stays an empty one, because the naming treats
    // the two differently: a null type gives "a", an empty one "b.".
    return new ND_ModelDescriptor_J03_i(name ? xstring(name) : xstring(), library ? xstring(library) : xstring(),
                                        type ? xstring(type) : xstring(), xstring(), 1);
}

// The setter decides the kind of the value, not just its content. VYRI_MODIFIED counts when set
// through setBool and is ignored when it holds the String "1".
xrchandle<ND_SimpleValue_J03> boolValue(bool b)
{
    xrchandle<ND_SimpleValue_J03> s(new ND_SimpleValue_J03_i());
    s->setBool(b ? 1 : 0);
    return s;
}

xrchandle<ND_SimpleValue_J03> intValue(int v)
{
    xrchandle<ND_SimpleValue_J03> s(new ND_SimpleValue_J03_i());
    s->setInteger(v);
    return s;
}

xrchandle<ND_SimpleValue_J03> timeValue(const char *v)
{
    xrchandle<ND_SimpleValue_J03> s(new ND_SimpleValue_J03_i());
    s->setTimeString(v ? xstring(v) : xstring());
    return s;
}

/* A String value whose text is the null string. */
xrchandle<ND_SimpleValue_J03> nullTextValue()
{
    xrchandle<ND_SimpleValue_J03> s(new ND_SimpleValue_J03_i());
    s->setString(xstring());
    return s;
}

// A null simple value makes a parameter that exists but has no value, which is not the same as an
// absent one: the iterations still hand it out, with kind 58. The optional db is the database
// name, which takes the place of the model's name when it is not empty.
xrchandle<ND_Parameter_J03> param(const char *name, xrchandle<ND_SimpleValue_J03> simple, const char *db = nullptr)
{
    return paramJ03(name, simple.isNull() ? nullptr : valueJ03(simple), db);
}

// The name goes in twice, as the descriptor's name (the child) and as the stored name (the file
// name). A component called "comp" is made for an id of 0 or more; with the default -1 there is
// none, and the dependency then reads an empty name and id -1. A test that needs no stored name
// has to build its dependency by hand.
xrchandle<ND_Dependency_J03> depJ03(int type, const char *name, const char *ext, int id = -1,
                                    const char *library = nullptr, xrchandle<ND_ParamSet_J03> params = nullptr)
{
    return new ND_Dependency_J03_i(
        descriptorJ03(name, ext, library), xstring(name), library ? xstring(library) : xstring(), type, xstring("why"),
        0, 1, id >= 0 ? new ND_Component_J03_i(id, 1, 0, nullptr, xstring("comp"), nullptr, 0, 0) : nullptr, nullptr,
        params);
}

xrchandle<ND_ModelDependencies_J03> depsJ03(std::initializer_list<xrchandle<ND_Dependency_J03>> list)
{
    return new ND_ModelDependencies_J03_i(sequence<ND_DependencySet_J03>(list));
}

// A nested literal of a family tree. The default for children lets a leaf be written as {"m8",
// "m8"}. The struct holds a vector of its own, still incomplete type, which std::vector allows
// since C++17.
struct Tree {
    const char *name;
    const char *as_stored;
    std::vector<Tree> children = {};
};

// Builds the node first and then its children by recursion, so the nesting and order of the
// literal become those of the ND tree. The handle is of the _i class because addChild is called on
// it; the caller gets the interface.
xrchandle<ND_Instance_J03> tree(const Tree &t)
{
    xrchandle<ND_Instance_J03_i> i(
        new ND_Instance_J03_i(xstring(t.name), 0, 0, 0, t.as_stored ? xstring(t.as_stored) : xstring()));
    for (const Tree &c : t.children)
        i->addChild(tree(c));
    return i.get();
}

// The top node stands for the model itself and is not handed out as an instance: a table of
// "plate" over "p1" yields just "p1.prt".
xrchandle<ND_FamilyTable_J03> table(const Tree &top)
{
    xrchandle<ND_FamilyTable_J03_i> t(new ND_FamilyTable_J03_i());
    t->setTopParent(tree(top));
    return t.get();
}

xrchandle<ND_Model_J03> modelJ03(xrchandle<ND_ModelDescriptor_J03> d, xrchandle<ND_ParamSet_J03> params = nullptr,
                                 xrchandle<ND_ModelDependencies_J03> deps = nullptr,
                                 xrchandle<ND_FamilyTable_J03> famtable = nullptr)
{
    return new ND_Model_J03_i(d, nullptr, deps, params, famtable, 1);
}

// A box.prt without a library, so the object reads as a model and not as an instance. Attributes
// come out last to first: parameters given as A, B are read back as B, A.
xrchandle<ND_Model_J03> withParams(std::initializer_list<xrchandle<ND_Parameter_J03>> params)
{
    return modelJ03(descriptorJ03("box", "prt", nullptr), paramSetJ03(params));
}

/* ---- J01 ND ---- */

xrchandle<ND_Parameter_J01> paramJ01(const char *name, xrchandle<ND_ParamValue_J01> value, bool system = false)
{
    return new ND_Parameter_J01_i(name, value, system ? 1 : 0, 0, 0);
}

// Each parameter is stored under its own name, so the key and getName() agree.
xrchandle<ND_ParameterDict> dictJ01(std::initializer_list<xrchandle<ND_Parameter_J01>> params)
{
    xrchandle<ND_ParameterDict> d(ND_ParameterDict::create());
    for (const auto &p : params)
        d->set(p->getName(), p);
    return d;
}

// The members after the name have defaults, so a case writes just as much as it needs: {"gen"} is
// a bare model and {"a", "gen"} one with a library. Parameters, instances and dependencies follow
// in that order, with {} for a list that is skipped.
struct J01Model {
    const char *name;
    const char *library = nullptr;
    std::vector<xrchandle<ND_Parameter_J01>> params = {};
    std::vector<xrchandle<ND_GenericInstanceRelationship_J01>> instances = {};
    std::vector<xrchandle<ND_Dependency_J01>> deps = {};
};

// The type is fixed to "prt", which is where the ".prt" in the expected J01 names comes from. A
// null library is passed on as a null xstring.
xrchandle<ND_Model_J01> modelJ01(const J01Model &m)
{
    xrchandle<ND_ModelParameters_J01_i> params(new ND_ModelParameters_J01_i());
    for (const auto &p : m.params)
        params->addParameter(p);
    // The handle stays null for an empty list, so the model then has no family table at all,
    // rather than a table without rows. The dependencies below are treated the same way, but the
    // parameters object is made even when it is empty.
    xrchandle<ND_ModelFamilyTable_J01_i> table;
    if (!m.instances.empty()) {
        table = new ND_ModelFamilyTable_J01_i();
        for (const auto &r : m.instances)
            table->addInstanceRelationship(r);
    }
    xrchandle<ND_ModelDependencies_J01_i> deps;
    if (!m.deps.empty()) {
        deps = new ND_ModelDependencies_J01_i();
        for (const auto &d : m.deps)
            deps->addDependency(d);
    }
    return new ND_Model_J01_i(
        new ND_ModelDescriptor_J01_i(m.name, "prt", nullptr, m.library ? xstring(m.library) : xstring()), 3,
        params.get(), deps.get(), table.get());
}

// The relationship holds just a name and the stored name. With no child model there is no
// descriptor to read a type from and there are no parameters.
xrchandle<ND_GenericInstanceRelationship_J01> byName(const char *name, const char *as_stored)
{
    return new ND_GenericInstanceRelationship_J01_i(xstring(name), xstring(as_stored));
}

// The relationship carries a whole child model, so the instance can read its own descriptor and
// parameters.
xrchandle<ND_GenericInstanceRelationship_J01> withModel(const J01Model &m, const char *as_stored)
{
    return new ND_GenericInstanceRelationship_J01_i(modelJ01(m), xstring(as_stored));
}

/* A flag the test changes, restored at the end. */
struct InstancesByName {
    // Keeps what the setter returned, and the destructor passes it back. The cases declare this
    // before their ndpdmobject, so the switch holds until that object is gone and is reset before
    // the next case runs.
    int saved;
    explicit InstancesByName(int v) : saved(nd_set_j01_instances_by_name(v)) {}
    ~InstancesByName() { nd_set_j01_instances_by_name(saved); }
};

/* ---- walking ---- */

template <class Item> std::string names(PDMIteration<Item> iteration)
{
    // Drains the iteration until next() gives null. The iteration is a by-value parameter, so it
    // lives through the whole loop, and each name is copied into the result before the next call
    // to next().
    std::string out;
    while (Item *item = iteration.next()) {
        if (!out.empty())
            out += ',';
        out += text(item->get_name());
    }
    return out;
}

std::string child_names(DependencyIteration iteration)
{
    // Each name is closed with a semicolon instead of being separated by one, so a child with an
    // empty name would still show up in the result.
    std::string out;
    while (Dependency *d = iteration.next())
        out += text(d->get_child_name()) + ";";
    return out;
}

std::string kinds(AttributeIteration iteration)
{
    // Numbers the kinds as they are stored. The cases in this document show 50 for a real, 51 for
    // a time, 52 for an integer, 53 for a bool and 58 for a String or a missing value.
    std::string out;
    while (Attribute *a = iteration.next()) {
        if (!out.empty())
            out += ',';
        out += std::to_string(a->get_value()->kind);
    }
    return out;
}

// Four fields: name, instance or model, generic name, application. For example
// "bracket.prt|inst|family.prt|VYR_E" is an instance of family.prt, and an empty third field means
// there is no generic.
std::string naming(PDMObject &o)
{
    return text(o.get_name()) + "|" + (o.is_instance() ? "inst" : "model") + "|" + text(o.get_generic_name()) + "|" +
           text(o.get_application());
}

// Six fields: revision, version, branch, release level, lock state and the modified flag. "|||||-"
// therefore means five empty texts and not modified; a null text would show as "<null>" instead.
std::string pdm_texts(PDMObject &o)
{
    return text(o.get_revision()) + "|" + text(o.get_version()) + "|" + text(o.get_branch()) + "|" +
           text(o.get_release_level()) + "|" + text(o.get_lock_state()) + "|" + (o.is_modified() ? "mod" : "-");
}

/* One attribute's name, value kind, restriction and permission. */
std::string attribute(Attribute *a)
{
    if (!a)
        return "<none>";
    return text(a->get_name()) + "|" + std::to_string(a->get_value()->kind) + "|" +
           (a->is_restricted() ? "restricted" : "-") + "|" + (a->needs_permission() ? "permission" : "-");
}

std::string first_attribute(PDMObject &o)
{
    // The iteration stays in a local so that it is still alive while the attribute is read. Its
    // callers use models with a single parameter, so the last-to-first order does not matter here.
    AttributeIteration it = o.get_attributes();
    return attribute(it.next());
}

/* ---- the object's edge cases, one table ---- */

TEST(NdPdmObject, EdgeCases)
{
    // Each row keeps a function rather than a finished string, so its objects are built, read and
    // destroyed when the loop reaches it. That keeps a switch set in one row from being seen by
    // another.
    const struct {
        const char *what;
        std::function<std::string()> observe;
        const char *expected;
    } cases[] = {
        {"name from the descriptor, no library",
         [] {
             ndpdmobject o(modelJ03(descriptorJ03("bracket", "prt", nullptr)));
             return naming(o);
         },
         "bracket.prt|model||VYR_E"},
        {"an empty library is no generic",
         [] {
             ndpdmobject o(modelJ03(descriptorJ03("bracket", "prt", "")));
             return naming(o);
         },
         "bracket.prt|model||VYR_E"},
        {"with the library: an instance of the family",
         [] {
             // The generic's name is the library with the model's own type added: "family" and
             // "prt" give "family.prt".
             ndpdmobject o(modelJ03(descriptorJ03("bracket", "prt", "family")));
             return naming(o);
         },
         "bracket.prt|inst|family.prt|VYR_E"},
        {"a null type adds nothing, an empty one a dot",
         [] {
             // The dot depends on the type being non-null, not on its length, and the generic's
             // name follows the same rule: library "lib" with type "" gives "lib.".
             ndpdmobject a(modelJ03(descriptorJ03("a", nullptr, nullptr)));
             ndpdmobject b(modelJ03(descriptorJ03("b", "", "lib")));
             return naming(a) + " " + naming(b);
         },
         "a|model||VYR_E b.|inst|lib.|VYR_E"},
        {"VYRI_REVISION as Integer is ignored",
         [] {
             // The integer is not turned into the text "7"; the revision reads as empty, just as
             // if the parameter were absent.
             ndpdmobject o(withParams({param("VYRI_REVISION", intValue(7))}));
             return pdm_texts(o);
         },
         "|||||-"},
        {"the VYRI_ texts as String, the modified flag as Bool",
         [] {
             ndpdmobject o(
                 withParams({param("VYRI_REVISION", stringValue("B")), param("VYRI_VERSION", stringValue("4")),
                             param("VYRI_BRANCH", stringValue("main")), param("VYRI_RELEASE", stringValue("rel")),
                             param("VYRI_LOCK", stringValue("LK")), param("VYRI_MODIFIED", boolValue(true))}));
             return pdm_texts(o);
         },
         "B|4|main|rel|LK|mod"},
        {"names compare exactly; the flag only as Bool",
         [] {
             // Three parameters that are missed for three different reasons: the case of the name,
             // a String where a Bool is needed, and no value at all. None of them raises an error;
             // the fields keep their defaults.
             ndpdmobject o(withParams({param("vyri_revision", stringValue("x")),
                                       param("VYRI_MODIFIED", stringValue("1")), param("VYRI_LOCK", nullptr)}));
             return pdm_texts(o);
         },
         "|||||-"},
        {"J01 model without VYRI_LOCK, instances by name",
         [] {
             // Neither instance has a model here, yet with the switch at 1 this is no reason to
             // report a lock state, so it stays empty.
             InstancesByName flag(1);
             ndpdmobject o(modelJ01({"gen", nullptr, {}, {byName("a", "a"), byName("b", "b")}}));
             return pdm_texts(o);
         },
         "|||||-"},
        {"J01 model, switch 0, second instance without its model",
         [] {
             // The first instance has its model and the second does not. With the switch at 0 one
             // such gap is enough for the whole model to report LOCK_UNFETCHED_INST.
             InstancesByName flag(0);
             ndpdmobject o(modelJ01({"gen", nullptr, {}, {withModel({"a", "gen"}, "a"), byName("b", "b")}}));
             return pdm_texts(o);
         },
         "||||LOCK_UNFETCHED_INST|-"},
        {"J01 model, switch 0, every instance with its model",
         [] {
             InstancesByName flag(0);
             ndpdmobject o(
                 modelJ01({"gen", nullptr, {}, {withModel({"a", "gen"}, "a"), withModel({"b", "gen"}, "b")}}));
             return pdm_texts(o);
         },
         "|||||-"},
        {"J01 texts only as StringValue, the flag only as BoolValue",
         [] {
             // The version is an integer value and so reads as empty, while the revision and the
             // lock are strings and come through. The lock text is handed on as it stands.
             ndpdmobject o(modelJ01({"gen",
                                     nullptr,
                                     {paramJ01("VYRI_REVISION", new ND_ParamValue_J01_i("C")),
                                      paramJ01("VYRI_VERSION", new ND_ParamValue_J01_i(int32_t(5))),
                                      paramJ01("VYRI_LOCK", new ND_ParamValue_J01_i("LOCK_BY_OTHERS")),
                                      paramJ01("VYRI_MODIFIED", new ND_ParamValue_J01_i(true))}}));
             return pdm_texts(o);
         },
         "C||||LOCK_BY_OTHERS|mod"},
        {"a null String text and the other kinds",
         [] {
             // The result runs from V back to N: no value 58, unset value 58, real 50, integer 52,
             // bool 53, time 51, null String 58. A value with nothing in it is thus reported with
             // the same kind as a String.
             ndpdmobject o(
                 withParams({param("N", nullTextValue()), param("T", timeValue("2026-01-01")),
                             param("B", boolValue(false)), param("I", intValue(3)), param("R", realValue(1.5)),
                             param("U", new ND_SimpleValue_J03_i()), param("V", nullptr)}));
             return kinds(o.get_attributes());
         },
         "58,58,50,52,53,51,58"},
        {"an instance's lock state does not ask the generic",
         [] {
             // An instance from a J03 family table has no model of its own, so it reports
             // LOCK_INACC_INST whatever the generic says. The generic is declared first because
             // the instance keeps its address and must be destroyed before it.
             ndpdmobject generic(withParams({param("VYRI_LOCK", stringValue("LOCK_READ_ONLY_MODEL"))}));
             ndpdmobject o(tree({"i1", "old"}), &generic);
             return text(o.get_lock_state());
         },
         "LOCK_INACC_INST"},
        {"a J01 instance with an unlocked model asks the generic",
         [] {
             // The contrast to the case above: this instance has a model, but that model has no
             // VYRI_LOCK, so the generic's "LK" is used. The old name comes from the relationship,
             // not from the model.
             ndpdmobject generic(modelJ01({"gen", nullptr, {paramJ01("VYRI_LOCK", new ND_ParamValue_J01_i("LK"))}}));
             ndpdmobject o(withModel({"a", "gen"}, "a_old"), &generic);
             return naming(o) + " " + text(o.get_lock_state()) + " " + text(o.get_old_inst_name());
         },
         "a.prt|inst|gen.prt|VYR_E LK a_old"},
        {"a J01 instance by name: named from the generic's extension",
         [] {
             // The relationship has no type, so ".prt" is taken from the generic "gen.prt".
             // Without a model the lock state is LOCK_INACC_INST.
             ndpdmobject generic(modelJ01({"gen"}));
             ndpdmobject o(byName("small", "tiny"), &generic);
             return naming(o) + " " + text(o.get_lock_state()) + " " + text(o.get_old_inst_name()) + " " +
                    (o.get_generic() == &generic ? "generic" : "?");
         },
         "small.prt|inst|gen.prt|VYR_E LOCK_INACC_INST tiny generic"},
        {"get_generic of a model is the model",
         [] {
             ndpdmobject o(withParams({}));
             return std::string(o.get_generic() == &o ? "self" : "other");
         },
         "self"},
        {"the attributes skip the reserved names but hand out VYRI_LOCK",
         [] {
             // Six parameters go in and three come out, last to first. VYRI_REVISION,
             // VYRI_MODIFIED and QVL_COMP_NUMBER are dropped, whereas VYRI_LOCK is both a PDM text
             // and an attribute.
             ndpdmobject o(withParams({param("A", realValue(1)), param("VYRI_REVISION", stringValue("B")),
                                       param("VYRI_LOCK", stringValue("L")), param("VYRI_MODIFIED", boolValue(true)),
                                       param("QVL_COMP_NUMBER", intValue(1)), param("Z", realValue(2))}));
             return names(o.get_attributes());
         },
         "Z,VYRI_LOCK,A"},
        {"the database name differs ignoring case only",
         [] {
             // The name handed out is the database's spelling, "Mass", not the model's "MASS". A
             // difference in case does not count as a renaming, so no permission is needed.
             ndpdmobject o(withParams({param("MASS", realValue(1), "Mass")}));
             return first_attribute(o);
         },
         "Mass|50|-|-"},
        {"the database name differs",
         [] {
             // "Weight" is a different name even when case is ignored, so the attribute takes it
             // and needs permission.
             ndpdmobject o(withParams({param("MASS", realValue(1), "Weight")}));
             return first_attribute(o);
         },
         "Weight|50|-|permission"},
        {"an empty database name: the model's name, no permission",
         [] {
             ndpdmobject o(withParams({param("MASS", realValue(1), "")}));
             return first_attribute(o);
         },
         "MASS|50|-|-"},
        {"a J01 system parameter is restricted, never needs permission",
         [] {
             // The QVL_ prefix alone does not make a name reserved: QVL_X is handed out, and it is
             // the system flag that marks it as restricted.
             ndpdmobject o(modelJ01({"gen", nullptr, {paramJ01("QVL_X", new ND_ParamValue_J01_i(2.5), true)}}));
             return first_attribute(o);
         },
         "QVL_X|50|restricted|-"},
        {"dependencies in the filtered set's order, front to back",
         [] {
             // "bad" has an empty type and is left out; the others keep their order, whatever
             // their type code. Unlike attributes, dependencies are not reversed.
             ndpdmobject o(modelJ03(
                 descriptorJ03("asm", "asm", nullptr), nullptr,
                 depsJ03({depJ03(2, "a", "prt"), depJ03(2, "bad", ""), depJ03(8, "c", "prt"), depJ03(2, "b", "asm")})));
             return child_names(o.get_dependencies());
         },
         "a.prt;c.prt;b.asm;"},
        {"J01 dependencies: the filtered set's order",
         [] {
             // The lambda returns a handle explicitly so that the list below can be built from its
             // results. The same name serves the descriptor and the stored name, and -1 means no
             // component id.
             auto dep = [](const char *name, const char *type) {
                 return xrchandle<ND_Dependency_J01>(
                     new ND_Dependency_J01_i(new ND_ModelDescriptor_J01_i(name, type, nullptr, xstring()), 2, xstring(),
                                             1, -1, xstring(), xstring(name), xstring(), nullptr));
             };
             ndpdmobject o(modelJ01({"asm", nullptr, {}, {}, {dep("a", "prt"), dep("bad", ""), dep("b", "asm")}}));
             return child_names(o.get_dependencies());
         },
         "a.prt;b.asm;"},
        {"an L01 model reads as a J03 one",
         [] {
             // One pass over the readers with L01 data: the dependency with the empty type is
             // dropped, VYRI_RELEASE becomes the release level and not an attribute, and the top
             // node "plate" is not listed as an instance.
             xrchandle<ND_ModelDependencies_L01_i> deps(ND_ModelDependencies_L01_i::factory(0));
             deps->setDependencies(sequence<ND_DependencySet_L01>({depL01(2, "x"), depL01(2, "y", -1, nullptr, "")}));
             ndpdmobject o(xrchandle<ND_Model_L01>(
                 new ND_Model_L01_i(descriptorJ03("plate", "prt", nullptr), nullptr, deps.get(),
                                    paramSetJ03({param("VYRI_RELEASE", stringValue("R2")), param("W", intValue(1))}),
                                    table({"plate", "plate", {{"p1", "p1"}}}), nullptr, 1, nullptr)));
             return naming(o) + " " + pdm_texts(o) + " " + names(o.get_attributes()) + " " +
                    child_names(o.get_dependencies()) + " " + names(o.get_instances());
         },
         "plate.prt|model||VYR_E |||R2||- W x.prt; p1.prt"},
        {"missing parts: empty texts, -1 and empty iterations",
         [] {
             // With a null descriptor the name is empty but the application is still "VYR_E". The
             // directory is the one text here that is null rather than empty, and the three null
             // parts give iterations that end at once.
             ndpdmobject o(xrchandle<ND_Model_J03>(new ND_Model_J03_i(nullptr, nullptr, nullptr, nullptr, nullptr, 0)));
             return naming(o) + " " + pdm_texts(o) + " " + std::to_string(o.get_last_read()) + " " +
                    std::to_string(o.get_vyre_revnum()) + " " + text(o.get_directory()) + " [" +
                    names(o.get_attributes()) + names(o.get_dependencies()) + names(o.get_instances()) + "]";
         },
         "|model||VYR_E |||||- -1 -1 <null> []"},
    };
    // EXPECT_EQ lets the remaining rows run after a mismatch, and the trace names the row that
    // failed.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.observe(), c.expected);
    }
}

/* ---- dependencies ---- */

TEST(NdPdmDependency, ReadsEveryField)
{
    // VYRI_LOCK has no value here and is still handed out as an attribute, ahead of TORQUE because
    // the order is reversed.
    xrchandle<ND_ParamSet_J03> params = paramSetJ03({param("TORQUE", realValue(4.5)), param("VYRI_LOCK", nullptr)});
    // The first dependency has everything: a component with id 7, a library and parameters. The
    // second leaves all three out and has a negative type code.
    ndpdmobject o(modelJ03(descriptorJ03("asm", "asm", nullptr), nullptr,
                           depsJ03({depJ03(0x8002, "bolt", "prt", 7, "bolts", params), depJ03(-3, "plate", "prt")})));
    DependencyIteration it = o.get_dependencies();
    Dependency *d = it.next();
    ASSERT_NE(d, nullptr);
    // The name is that of the component, not of the child; the child's name comes from the
    // descriptor.
    EXPECT_EQ(text(d->get_name()), "comp");
    EXPECT_EQ(d->get_parent(), &o);
    EXPECT_EQ(text(d->get_child_name()), "bolt.prt");
    EXPECT_TRUE(d->get_child()->is_instance());
    EXPECT_EQ(text(d->get_child()->get_generic_name()), "bolts.prt");
    // The file name is built from the stored name, the library in angle brackets and the type.
    // Without a library the brackets go too, as "plate.prt" shows further down.
    EXPECT_EQ(text(d->get_file_name()), "bolt<bolts>.prt");
    EXPECT_EQ(text(d->get_application()), "VYR_E");
    EXPECT_EQ(d->get_type(), 0x8002);
    EXPECT_EQ(d->get_count(), 1);
    EXPECT_EQ(d->get_id(), 7);
    EXPECT_EQ(text(d->get_reason()), "why");
    EXPECT_TRUE(d->has_type_8000());
    EXPECT_FALSE(d->has_type_20());
    EXPECT_EQ(names(d->get_attributes()), "VYRI_LOCK,TORQUE");

    // The type is now -3, which in two's complement is 0xFFFFFFFD and has the 0x8000 and 0x20 bits
    // set. A plain mask test would therefore answer true, so the sign has to be looked at first.
    d = it.next();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(text(d->get_name()), "");
    EXPECT_EQ(d->get_id(), -1);
    EXPECT_EQ(text(d->get_file_name()), "plate.prt");
    /* A negative code has no bits. */
    EXPECT_FALSE(d->has_type_8000() || d->has_type_20a0000() || d->has_type_20() || d->has_type_200000());
    EXPECT_EQ(names(d->get_attributes()), "");
    EXPECT_EQ(it.next(), nullptr);
}

/* A dependency without a stored name has no former file name, and the
** import stores its current name alone. */
TEST(NdPdmDependency, WithoutAStoredNameHasNoFormerFileName)
{
    xrchandle<ND_DependencySet_J03> set(ND_DependencySet_J03::create());
    // Built directly because depJ03 would store the name as well. The stored name and the library
    // are null, and "nut" exists in the descriptor alone.
    set->append(new ND_Dependency_J03_i(descriptorJ03("nut", "prt", nullptr), xstring(), xstring(), 8, xstring(), 0, 1,
                                        nullptr, nullptr, nullptr));
    ndpdmobject source(modelJ03(descriptorJ03("box", "prt", nullptr), nullptr,
                                xrchandle<ND_ModelDependencies_J03>(new ND_ModelDependencies_J03_i(set))));
    {
        DependencyIteration it = source.get_dependencies();
        Dependency *d = it.next();
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(text(d->get_file_name()), "");
    }
    pmeta_model *into = pmeta_model_alloc(0);
    // Marks the header as still waiting for its dependencies and parameters, the same state that
    // Record sets up for the import tests below.
    into->p_obj->state_bits |= 3;
    {
        // The metamodel works on the record allocated above, and the inner block ends it before
        // that record is released.
        Metamodel target(u"box", nullptr, obj_type_from_ext("PRT"), into);
        ASSERT_TRUE(target.import(&source));
        P_object *p = target.get_header();
        // Stops the test here if there is not exactly one dependency, since the extraction below
        // reads index 0.
        ASSERT_EQ(p_obj_get_dep_count(p), 1);
        const p_depend *record = nullptr;
        int type = 0, kind = 0, bom = 0, count = 0;
        const int32_t *ids = nullptr, *kinds = nullptr;
        const wchar16 *reason = nullptr;
        ASSERT_TRUE(new_p_obj_extract_dep(p, 0, &record, &type, &kind, &bom, &count, &ids, &kinds, &reason));
        // The header keeps the name in upper case and without its type: "nut.prt" becomes "NUT".
        // Nothing is added for a former name, because the file name was empty.
        EXPECT_EQ(std::u16string(record->model_name), u"NUT");
    }
    pmeta_model_release(&into);
}

TEST(NdPdmDependency, J01AndL01Forms)
{
    // The two libraries differ on purpose: the descriptor's is empty, while the dependency's own
    // is "lib". The first decides whether the child is an instance, the second goes into the file
    // name.
    xrchandle<ND_Dependency_J01> j01(
        new ND_Dependency_J01_i(new ND_ModelDescriptor_J01_i("washer", "prt", nullptr, xstring("")), 0x20, xstring("r"),
                                2, 5, xstring("W1"), xstring("washer_old"), xstring("lib"),
                                dictJ01({paramJ01("VYRI_REVISION", new ND_ParamValue_J01_i("A")),
                                         paramJ01("GAP", new ND_ParamValue_J01_i(int32_t(3)))})));
    ndpdmobject parent(modelJ01({"asm"}));
    ndpdmdependency d(j01, &parent);
    EXPECT_EQ(text(d.get_name()), "W1");
    EXPECT_EQ(text(d.get_child_name()), "washer.prt");
    // No instance, since the descriptor's library is empty, although the file name below still
    // shows the dependency's library: "washer_old<lib>.prt".
    EXPECT_FALSE(d.get_child()->is_instance());
    EXPECT_EQ(text(d.get_file_name()), "washer_old<lib>.prt");
    EXPECT_EQ(d.get_type(), 0x20);
    EXPECT_EQ(d.get_count(), 2);
    EXPECT_EQ(d.get_id(), 5);
    EXPECT_EQ(text(d.get_reason()), "r");
    EXPECT_TRUE(d.has_type_20());
    // VYRI_REVISION is reserved for dependency attributes as well, so of the two entries in the
    // dictionary just GAP is left.
    EXPECT_EQ(names(d.get_attributes()), "GAP");

    xrchandle<ND_Dependency_L01> l01 = depL01(2, "nut", 3, paramSetJ03({param("P", intValue(1))}), "prt");
    ndpdmdependency n(l01, &parent);
    EXPECT_EQ(text(n.get_child_name()), "nut.prt");
    EXPECT_EQ(n.get_id(), 3);
    EXPECT_EQ(names(n.get_attributes()), "P");
}

TEST(NdPdmDependency, NoStoredNameGivesNoFileName)
{
    // Without a stored name the file name is empty, never a bare ".prt" that
    // the header would keep as the dependency's former name.
    const struct {
        // A null and an empty stored name behave alike, and a library does not change that: null
        // with "lib" gives "" and not "<lib>.prt". The last row shows the normal form.
        const char *stored, *library, *expected;
    } cases[] = {{nullptr, nullptr, ""}, {"", "lib", ""}, {nullptr, "lib", ""}, {"washer", nullptr, "washer.prt"}};
    ndpdmobject parent(modelJ01({"asm"}));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        // Keeps null and "" apart on the way into the ND, so that both forms of a missing name are
        // really tried.
        const xstring stored = c.stored ? xstring(c.stored) : xstring();
        const xstring library = c.library ? xstring(c.library) : xstring();
        // The same row is run through the J03 and the J01 form, which have to agree. The child's
        // name comes from the descriptor and stays "washer.prt" even when the file name is empty.
        ndpdmdependency j03(xrchandle<ND_Dependency_J03>(
                                new ND_Dependency_J03_i(descriptorJ03("washer", "prt", nullptr), stored, library,
                                                        0x80000, xstring(), 0, 1, nullptr, nullptr, nullptr)),
                            &parent);
        EXPECT_EQ(text(j03.get_file_name()), c.expected);
        EXPECT_EQ(text(j03.get_child_name()), "washer.prt");
        ndpdmdependency j01(xrchandle<ND_Dependency_J01>(new ND_Dependency_J01_i(
                                new ND_ModelDescriptor_J01_i("washer", "prt", nullptr, xstring("")), 0x80000, xstring(),
                                1, -1, xstring(), stored, library, nullptr)),
                            &parent);
        EXPECT_EQ(text(j01.get_file_name()), c.expected);
    }
}

/* ---- instances ---- */

TEST(NdPdmObject, FamilyTableInstancesDepthFirst)
{
    // The tree is bolt over m6 and m8, with m6s below m6. The expected order is m6, m8, m6s, so
    // the siblings are handed out before the child of the first one.
    ndpdmobject o(modelJ03(descriptorJ03("bolt", "prt", nullptr), nullptr, nullptr,
                           table({"bolt", "bolt", {{"m6", "m6_old", {{"m6s", "m6s_was"}}}, {"m8", "m8"}}})));
    std::string out;
    InstanceIteration it = o.get_instances();
    while (PDMObject *i = it.next()) {
        out += naming(*i) + " " + text(i->get_old_inst_name()) + " " + text(i->get_lock_state()) + ";";
        // The generic is the model the iteration came from, also for m6s, whose parent in the tree
        // is m6. Instances from this table have no attributes, dependencies or instances of their
        // own.
        EXPECT_EQ(i->get_generic(), &o);
        EXPECT_EQ(names(i->get_attributes()) + names(i->get_dependencies()) + names(i->get_instances()), "");
    }
    EXPECT_EQ(out, "m6.prt|inst|bolt.prt|VYR_E m6_old LOCK_INACC_INST;"
                   "m8.prt|inst|bolt.prt|VYR_E m8 LOCK_INACC_INST;"
                   "m6s.prt|inst|bolt.prt|VYR_E m6s_was LOCK_INACC_INST;");
}

TEST(NdPdmObject, J01InstancesCarryTheirModels)
{
    // The child model names "bolt" as its library and brings its own LEN, which the bare name
    // "big" next to it cannot do.
    J01Model small{"small", "bolt", {paramJ01("LEN", new ND_ParamValue_J01_i(2.0))}};
    ndpdmobject o(modelJ01({"bolt", nullptr, {}, {withModel(small, "small_old"), byName("big", "big")}}));
    InstanceIteration it = o.get_instances();
    PDMObject *i = it.next();
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(naming(*i), "small.prt|inst|bolt.prt|VYR_E");
    EXPECT_EQ(text(i->get_old_inst_name()), "small_old");
    EXPECT_EQ(names(i->get_attributes()), "LEN");
    // Without a model the instance still gets its name and type, the latter from the generic, but
    // its attributes are empty.
    i = it.next();
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(naming(*i), "big.prt|inst|bolt.prt|VYR_E");
    EXPECT_EQ(names(i->get_attributes()), "");
    EXPECT_EQ(it.next(), nullptr);
}

TEST(NdPdmObject, EachIterationStartsAtTheFirstItem)
{
    ndpdmobject o(withParams({param("A", realValue(1)), param("B", realValue(2))}));
    // This iteration is left open after one item. The two walks below must not be moved on by it,
    // nor the second walk by the end of the first.
    AttributeIteration partial = o.get_attributes();
    ASSERT_NE(partial.next(), nullptr);
    EXPECT_EQ(names(o.get_attributes()), "B,A");
    EXPECT_EQ(names(o.get_attributes()), "B,A");
    /* One iterator walked twice starts over after its end. */
    ndpdm_parameter_iterator it(paramSetJ03({param("A", realValue(1))})->getParameters());
    for (int round = 0; round < 2; round++) {
        Attribute *a = it.next();
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(text(a->get_name()), "A");
        // An item taken straight from this iterator belongs to the caller and has to be deleted.
        // The walks through a PDMIteration in this document do not delete theirs.
        delete a;
        EXPECT_EQ(it.next(), nullptr);
    }
}

/* A shared instance reached twice is walked once. */
TEST(NdPdmObject, ACyclicFamilyTableEnds)
{
    xrchandle<ND_Instance_J03_i> top(new ND_Instance_J03_i(xstring("top"), 0, 0, 0, xstring("top")));
    xrchandle<ND_Instance_J03_i> child(new ND_Instance_J03_i(xstring("c"), 0, 0, 0, xstring("c")));
    // Makes a loop: top has c as a child and c has top. Because the handles count references,
    // neither node could be freed until one of the two links is cut.
    top->addChild(child.get());
    child->addChild(top.get());
    xrchandle<ND_FamilyTable_J03_i> t(new ND_FamilyTable_J03_i());
    t->setTopParent(top.get());
    {
        ndpdmobject o(modelJ03(descriptorJ03("top", "prt", nullptr), nullptr, nullptr, t.get()));
        // top appears once, as the child of c; its own children are not walked a second time,
        // which is what ends the iteration. The inner block destroys the object before the cycle
        // is taken apart.
        EXPECT_EQ(names(o.get_instances()), "c.prt,top.prt");
    }
    /* Break the cycle so the references go. */
    child->setChildren(nullptr);
}

/* ---- a metamodel importing through them ---- */

/* A record whose header still waits for its dependencies and parameters
** (1 | 2), as the merge preparation leaves it. */
struct Record : ndcachetest::Model {
    // The base class is constructed first, so m already points to a model when the bits are set.
    Record() : Model(true) { m->p_obj->state_bits |= 3; }
};

TEST(NdPdmImport, AMetamodelTakesTheModelsNd)
{
    // These parameters belong to the bolt dependency, not to the model, and should come back under
    // that dependency alone.
    xrchandle<ND_ParamSet_J03> comp = paramSetJ03({param("TORQUE", realValue(4.5))});
    xrchandle<ND_Model_J03> nd =
        modelJ03(descriptorJ03("box", "prt", nullptr),
                 paramSetJ03({param("VYRI_REVISION", stringValue("B")), param("VYRI_BRANCH", stringValue("main")),
                              param("VYRI_LOCK", stringValue("LOCK_MODIFY_WITH_WARNING_MODEL")),
                              param("LEN", realValue(2)), param("NOTE", stringValue("hello"))}),
                 depsJ03({depJ03(8, "nut", "prt", -1), depJ03(0x80000, "bolt", "prt", 4, nullptr, comp)}),
                 table({"box", "box", {{"box_a", "box_a"}, {"box_b", "box_old"}}}));
    ndpdmobject source(nd);
    Record into;
    Metamodel target(u"box", nullptr, obj_type_from_ext("PRT"), into.m);
    ASSERT_TRUE(target.import(&source));

    EXPECT_EQ(text(target.get_revision()), "B");
    EXPECT_EQ(text(target.get_branch()), "main");
    int access = 0, code = 0;
    // The lock text is stored as a pair of numbers: LOCK_MODIFY_WITH_WARNING_MODEL becomes access
    // 2 and code 4.
    pmeta_get_lock_info(target.get_metadata(), &access, &code);
    EXPECT_EQ(access, 2);
    EXPECT_EQ(code, 4);

    /* The model's parameters, read back through the metamodel (the common
    ** name last); the revision texts are not parameters. */
    std::vector<std::string> params;
    AttributeIteration attributes = target.get_attributes();
    while (Attribute *a = attributes.next())
        params.push_back(text(a->get_name()));
    // NOTE, LEN, VYRI_LOCK is the last-to-first order in which the source hands them out.
    // QVL_COMMON_NAME is not among the source's parameters and comes from the metamodel's side.
    EXPECT_EQ(params, (std::vector<std::string>{"NOTE", "LEN", "VYRI_LOCK", "QVL_COMMON_NAME"}));

    std::vector<std::string> deps;
    DependencyIteration dependencies = target.get_dependencies();
    while (Dependency *d = dependencies.next()) {
        deps.push_back(text(d->get_child_name()) + ":" + std::to_string(d->get_type()) + ":" +
                       std::to_string(d->get_id()) + ":" + names(d->get_attributes()));
    }
    // 524288 is 0x80000 in decimal. "nut" has no component, hence -1, and no parameters, hence
    // nothing after its last colon.
    EXPECT_EQ(deps, (std::vector<std::string>{"nut.prt:8:-1:", "bolt.prt:524288:4:TORQUE"}));

    std::vector<std::string> instances;
    InstanceIteration it = target.get_instances();
    while (PDMObject *i = it.next())
        instances.push_back(text(i->get_name()));
    // The second instance appears under its current name, box_b, not under its stored name,
    // box_old.
    EXPECT_EQ(instances, (std::vector<std::string>{"box_a.prt", "box_b.prt"}));
}

TEST(NdPdmImport, AJ01ModelWithItsInstancesModels)
{
    // LEN also exists on the generic and NEW does not, so one of the two should survive the import
    // and the other should not.
    J01Model small{"small",
                   "bolt",
                   {paramJ01("LEN", new ND_ParamValue_J01_i(2.0)), paramJ01("NEW", new ND_ParamValue_J01_i(1.0))}};
    xrchandle<ND_Model_J01> nd = modelJ01(
        {"bolt",
         nullptr,
         {paramJ01("VYRI_REVISION", new ND_ParamValue_J01_i("D")), paramJ01("LEN", new ND_ParamValue_J01_i(1.0))},
         {withModel(small, "small"), byName("big", "big")}});
    ndpdmobject source(nd);
    Record into;
    Metamodel target(u"bolt", nullptr, obj_type_from_ext("PRT"), into.m);
    ASSERT_TRUE(target.import(&source));
    EXPECT_EQ(text(target.get_revision()), "D");

    // The source lists small before big, but the metamodel hands out big first, so the expected
    // list does not follow the order of the relationships. "big" came without a model and has just
    // the common name.
    std::vector<std::string> instances;
    InstanceIteration it = target.get_instances();
    while (PDMObject *i = it.next())
        instances.push_back(text(i->get_name()) + ":" + names(i->get_attributes()));
    /* An instance takes only the parameters its generic has. */
    EXPECT_EQ(instances, (std::vector<std::string>{"big.prt:QVL_COMMON_NAME", "small.prt:LEN,QVL_COMMON_NAME"}));
}

} // namespace
