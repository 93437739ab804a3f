/*
** A small model for the editor's checks and queueing: parameters with
** access tables of every shape, and a family table nested two deep whose
** instances hold items and cell values, in J03, L01 and L03 form.
**
**   parameters (access table):  D none, E {"4":1}, L {"0":1,"2":2},
**                               W {"2":1}, K integer {"0":2}
**   gear   items D K  cells D K
**     a    items E  cells E children a1 (cells D, children a11), a2 (items D, cells D)
**     b                     children b1
*/
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "nd/editor/ndeditor.h"
#include "nd/gen/ndall.h"
#include "tests/nd/editable/ndwrappertest.h"

namespace ndeditortest {

using ndwrappertest::descriptor;
using ndwrappertest::real;

// The setter is called on the _i class, so the object is built through a handle of that type and
// then handed out under the type that valueOf and parameter take.
inline xrchandle<ND_SimpleValue_J03> integer(int32_t v)
{
    xrchandle<ND_SimpleValue_J03_i> s(new ND_SimpleValue_J03_i());
    s->setInteger(v);
    return s.get();
}

inline xrchandle<ND_Value_J03> valueOf(xrchandle<ND_SimpleValue_J03> simple)
{
    xrchandle<ND_Value_J03_i> o(new ND_Value_J03_i());
    o->setValue(simple);
    return o.get();
}

typedef std::vector<std::pair<const char *, int32_t>> Access;

// With none set the result is a null handle, whatever the entries are; an empty list without it
// gives an existing table that has no keys. Callers need both, because "no table" and "empty
// table" are different inputs.
inline xrchandle<ND_ParameAccessTbl> access(const Access &entries, bool none = false)
{
    if (none)
        return nullptr;
    xrchandle<ND_ParameAccessTbl> t(ND_ParameAccessTbl::create());
    for (const auto &e : entries)
        t->set(e.first, e.second);
    return t;
}

// The table goes into the definition and the value into the parameter. A null table is passed on
// as it is, which is how D comes to have none.
inline xrchandle<ND_Parameter_J03> parameter(const char16_t *name, xrchandle<ND_ParameAccessTbl> table,
                                             xrchandle<ND_SimpleValue_J03> simple)
{
    xrchandle<ND_ParameterDef_J03> definition(new ND_ParameterDef_J03_i(name, u"DB", 7, table, 3, nullptr, nullptr, 0));
    return new ND_Parameter_J03_i(definition, valueOf(simple));
}

// Each call builds new objects, so a test may change one model's parameters without touching
// another's. The values run from 10 to 14 in array order, so a value found later tells which
// parameter it came from.
inline xrchandle<ND_ParamArray> gearParameters()
{
    xrchandle<ND_ParamArray> a(ND_ParamArray::create());
    a->append(parameter(u"D", nullptr, real(10)));
    a->append(parameter(u"E", access({{"4", 1}}), real(11)));
    a->append(parameter(u"L", access({{"0", 1}, {"2", 2}}), real(12)));
    a->append(parameter(u"W", access({{"2", 1}}), real(13)));
    a->append(parameter(u"K", access({{"0", 2}}), integer(14)));
    return a;
}

// Only the pointers to the names are kept, so they must outlive the node; gearTree uses string
// literals. Children are held by value, which makes one Node a whole subtree.
struct Node {
    const char *name;
    std::vector<const char *> items;
    std::vector<const char *> cells;
    std::vector<Node> children;
};

// Built once, at the first call, and then shared as a constant. treeJ03 and treeL03 both read it,
// so a change here alters the J03, L01 and L03 models together.
inline const Node &gearTree()
{
    static const Node tree{"gear",
                           {"D", "K"},
                           {"D", "K"},
                           {{"a", {"E"}, {"E"}, {{"a1", {}, {"D"}, {{"a11", {}, {}, {}}}}, {"a2", {"D"}, {"D"}, {}}}},
                            {"b", {}, {}, {{"b1", {}, {}, {}}}}}};
    return tree;
}

// Goes down depth first: a child's subtree is complete before it is attached, and a node without
// children, such as a11, ends the recursion. Every cell gets 1.5, which differs from the 2.5 that
// values() hands out, so an overwritten cell can be told from an old one.
inline xrchandle<ND_Instance_J03> treeJ03(const Node &n)
{
    xrchandle<ND_Instance_J03_i> i(new ND_Instance_J03_i(n.name, 0, 0, 0, n.name));
    for (const char *it : n.items)
        i->addItem(new ND_Item_J03_i(1, it, xstring(), 0));
    for (const char *c : n.cells)
        i->addCellValue(c, valueOf(real(1.5)));
    for (const auto &child : n.children)
        i->addChild(treeJ03(child));
    return i.get();
}

// Takes the same walk as treeJ03. Items are J03 items here too, but a cell value has to be wrapped
// in a K01 value, made without a unit.
inline xrchandle<ND_Instance_L03> treeL03(const Node &n)
{
    xrchandle<ND_Instance_L03_i> i(new ND_Instance_L03_i(n.name, 0, 0, 0, n.name, nullptr, nullptr));
    for (const char *it : n.items)
        i->addItem(new ND_Item_J03_i(1, it, xstring(), 0));
    for (const char *c : n.cells) {
        xrchandle<ND_Value_K01_i> v(new ND_Value_K01_i(nullptr));
        v->setValue(real(1.5));
        i->addCellValue(c, v.get());
    }
    for (const auto &child : n.children)
        i->addChild(treeL03(child));
    return i.get();
}

inline xrchandle<ND_FamilyTable_J03> gearTable()
{
    xrchandle<ND_FamilyTable_J03_i> t(new ND_FamilyTable_J03_i());
    t->setTopParent(treeJ03(gearTree()));
    return t.get();
}

/* The J03 gear of library GEN and type prt, named by its type. */
inline ND_NamedModel_J03 gear(const char *library = "GEN", const char *type = "prt", xstring name = xstring(),
                              bool table = true)
{
    // With table false the model gets a null family table, for cases that need a model without
    // instances. Parameters and tree are built anew for each call.
    xrchandle<ND_Model_J03> m(new ND_Model_J03_i(descriptor("gear", library, type), nullptr, nullptr,
                                                 new ND_ParamSet_J03_i(gearParameters()), table ? gearTable() : nullptr,
                                                 1));
    return ND_NamedModel_J03(m, name);
}

// The default value is always real 0 without a unit. It is separate from the parameter's own
// value, which parameterK01 supplies.
inline xrchandle<ND_ParameterDef_K01> definitionK01(const char *name, xrchandle<ND_ParameAccessTbl> table)
{
    xrchandle<ND_Application_J03_i> owner(new ND_Application_J03_i());
    owner->setName(9);
    xrchandle<ND_Value_K01_i> def(new ND_Value_K01_i(nullptr));
    def->setValue(real(0));
    return new ND_ParameterDef_K01_i(name, 3, "DBK", def.get(), nullptr, table, owner.get(), 1, 1, nullptr, "note");
}

inline xrchandle<ND_UnitDef_K01> millimetre()
{
    xrchandle<ND_UnitDef_K01_i> u(ND_UnitDef_K01_i::factory(0));
    u->setName("mm");
    u->setScale(0.001);
    return u.get();
}

// The unit belongs to the value made here, not to the definition. A table that is left out stays
// null.
inline xrchandle<ND_Parameter_K01> parameterK01(const char *name, xrchandle<ND_SimpleValue_J03> simple,
                                                xrchandle<ND_ParameAccessTbl> table = nullptr)
{
    xrchandle<ND_Value_K01_i> v(new ND_Value_K01_i(millimetre()));
    v->setValue(simple);
    return new ND_Parameter_K01_i(definitionK01(name, table), v.get());
}

/* The gear as an L03 model: the same parameters (K01) and family table,
** with dependencies and Verified false, which the J03 form drops. */
inline ND_NamedModel_L03 gearL03(xrchandle<ND_ParamArray_K01> parameters = nullptr)
{
    // Only a null handle brings in the default set; an array from the caller is used as given,
    // even an empty one. The defaults are D, L and K, and L's table has the key "0" alone.
    if (parameters.isNull()) {
        parameters = ND_ParamArray_K01::create();
        parameters->append(parameterK01("D", real(10)));
        parameters->append(parameterK01("L", real(12), access({{"0", 1}})));
        parameters->append(parameterK01("K", integer(14)));
    }
    xrchandle<ND_FamilyTable_L03_i> table(new ND_FamilyTable_L03_i());
    table->setTopParent(treeL03(gearTree()));
    ND_NamedModel_L03 named;
    named.model = new ND_Model_L03_i(descriptor("gear", "GEN", "prt"), nullptr,
                                     new ND_ModelDependencies_L03_i(ND_DependencySet_L03::create()),
                                     new ND_ParamSet_K01_i(parameters), table.get(), nullptr, nullptr, 0, nullptr);
    return named;
}

inline ND_NamedModel_L01 gearL01()
{
    ND_NamedModel_L01 named;
    named.model = new ND_Model_L01_i(descriptor("gear", "GEN", "prt"), nullptr, nullptr,
                                     new ND_ParamSet_J03_i(gearParameters()), gearTable(), nullptr, 1, nullptr);
    return named;
}

inline xrchandle<xstringsequence> strings(std::initializer_list<const char *> list)
{
    xrchandle<xstringsequence> s(xstringsequence_new());
    for (const char *t : list)
        s->append(xstring(t));
    return s;
}

/* Null for a null list: the tables below use it for "no path". */
inline xrchandle<xstringsequence> pathOf(const std::vector<const char *> *list)
{
    // Null and empty stay apart on purpose: join shows the first as "nil" and the second as an
    // empty text.
    if (!list)
        return nullptr;
    xrchandle<xstringsequence> s(xstringsequence_new());
    for (const char *t : *list)
        s->append(xstring(t));
    return s;
}

// Elements are parted by "/" and a null element shows as "~", so a, null, a1 gives "a/~/a1". The
// null test must come before the cast to a character pointer.
inline std::string join(xrchandle<xstringsequence> s)
{
    if (s.isNull())
        return "nil";
    std::string out;
    for (int32_t i = 0; i < s->length(); i++)
        out += (i ? "/" : "") + std::string(s->get(i).IsNull() ? "~" : (const char *)s->get(i));
    return out;
}

// One digit for each flag in order: true, false, true gives "101". The sequence must not be null.
inline std::string flagsText(xrchandle<xboolsequence> f)
{
    std::string out;
    for (int32_t i = 0; i < f->length(); i++)
        out += f->get(i) ? '1' : '0';
    return out;
}

inline xrchandle<ND_SimpleValueDict_J03> values(std::initializer_list<const char *> names)
{
    xrchandle<ND_SimpleValueDict_J03> d(ND_SimpleValueDict_J03::create());
    for (const char *n : names)
        d->set(n, real(2.5));
    return d;
}

/* A record as one line: path, indices, cells flag, and which of its
** handles are set. */
inline std::string recordText(xrchandle<AssignparamsData> r)
{
    // Path a, a1 with indices 0 and 2, the cells flag and only values set gives "a/a1 0 2 cells
    // v". Each suffix brings its own leading blank, so an unset handle leaves no trace in the
    // line.
    return join(r->getPath()) + " " + std::to_string(r->modelIndex) + " " + std::to_string(r->instanceIndex) + " " +
           (r->updateCells ? "cells" : "-") + (r->getValues().isNull() ? "" : " v") +
           (r->getInstanceValues().isNull() ? "" : " iv") + (r->getParameters().isNull() ? "" : " p") +
           (r->getParametersK01().isNull() ? "" : " k");
}

// Keeps the queue's order, so a test comparing the result checks the sequence of the records as
// well as their content.
inline std::vector<std::string> queueText(ND_ModelEditor_J03_i &editor)
{
    std::vector<std::string> out;
    xrchandle<ND_AssignmentSeq> q = editor.getAssignments();
    for (int32_t i = 0; i < q->length(); i++)
        out.push_back(recordText(q->get(i)));
    return out;
}

} // namespace ndeditortest
