/*
** Builders for the model editor's edits (J03 parameters, dependencies,
** models and family trees of both versions, the argument tables) and the
** check they all share: after an edit every object the caller gave reads
** exactly as before.
*/
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "nd/gen/editable/editable_l01.h"
#include "nd/gen/editable/editable_l03.h"
#include "tests/nd/editable/ndwrappertest.h"

namespace ndeditstest {

using ndwrappertest::component;
using ndwrappertest::descriptor;
using ndwrappertest::indirect;
using ndwrappertest::real;
using ndwrappertest::referenceControl;
using ndwrappertest::xml;

// The result handle is made from the raw pointer before the local handle is released, so the
// object's count does not fall to zero on return. The builders below that end in get() rely on the
// same order.
inline xrchandle<ND_Value_J03> valueJ03(double v, double epsilon = 1e-6)
{
    xrchandle<ND_Value_J03_i> o(new ND_Value_J03_i());
    o->setValue(real(v));
    o->setDoubleEpsilon(epsilon);
    return o.get();
}

// The number goes into the parameter's value, while the default in its definition stays 0. For
// parameter(u"D", 3.0) the value reads 3.0 and the default 0.
inline xrchandle<ND_Parameter_J03> parameter(const char16_t *name, double v)
{
    xrchandle<ND_Value_J03_i> def(new ND_Value_J03_i());
    def->setValue(real(0));
    xrchandle<ND_ParameterDef_J03> definition(
        new ND_ParameterDef_J03_i(name, u"DB", 7, ND_ParameAccessTbl::create(), 2, def.get(), nullptr, 0));
    return new ND_Parameter_J03_i(definition, valueJ03(v));
}

// The array keeps the order of the list, and nothing here looks for a repeated name: two pairs
// with one name give two parameters.
inline xrchandle<ND_ParamArray> parameters(std::initializer_list<std::pair<const char16_t *, double>> list)
{
    xrchandle<ND_ParamArray> array(ND_ParamArray::create());
    for (const auto &p : list)
        array->append(parameter(p.first, p.second));
    return array;
}

inline xrchandle<ND_ParamSet_J03> paramSet(std::initializer_list<std::pair<const char16_t *, double>> list)
{
    return new ND_ParamSet_J03_i(parameters(list));
}

/* A dependency on the model name<library> of the type, placing component id. */
inline xrchandle<ND_Dependency_J03> dependency(const char *name, const char *library, const char *type, int32_t id,
                                               xrchandle<ND_ParamSet_J03> params = nullptr, int32_t revision = 1)
{
    // A negative id leaves the dependency without a component, while 0 still places one. The kind
    // is fixed at 0x20, the value ndl03test.h calls kPlaced.
    return new ND_Dependency_J03_i(descriptor(name, library, type, revision), xstring(), xstring(), 0x20, xstring(), 0,
                                   1, id < 0 ? nullptr : component(id), nullptr, params);
}

// Here the caller chooses the kind, and a negative id again means no component.
inline xrchandle<ND_Dependency_L01> dependencyL01(const char *name, const char *library, int32_t kind, int32_t id,
                                                  xrchandle<ND_ParamSet_J03> params = nullptr)
{
    return new ND_Dependency_L01_i(descriptor(name, library), xstring(), xstring(), kind, xstring(), 0, 1,
                                   id < 0 ? nullptr : component(id), nullptr, params, nullptr);
}

// Set has to be named by the caller, as no argument mentions it; D follows from the list. The
// handles are appended as given, so the set shares its elements with the caller, and an empty list
// gives an empty set, not null.
template <class Set, class D> xrchandle<Set> setOf(std::initializer_list<xrchandle<D>> list)
{
    xrchandle<Set> set(Set::create());
    for (const auto &d : list)
        set->append(d);
    return set;
}

inline xrchandle<ND_ModelDependencies_J03> dependencies(std::initializer_list<xrchandle<ND_Dependency_J03>> list)
{
    return new ND_ModelDependencies_J03_i(setOf<ND_DependencySet_J03>(list));
}

inline xrchandle<ND_ModelDependencies_L01> dependenciesL01(std::initializer_list<xrchandle<ND_Dependency_L01>> list)
{
    xrchandle<ND_ModelDependencies_L01_i> d(ND_ModelDependencies_L01_i::factory(0));
    d->setDependencies(setOf<ND_DependencySet_L01>(list));
    return d.get();
}

inline xrchandle<ND_Item_J03> item(const char *name) { return new ND_Item_J03_i(1, name, xstring(), 0); }

/* One instance of either version: its name, items and cell values (each
** cell value named by its item), and children. */
template <class I> struct Node {
    const char *name;
    // The names are held as bare pointers, so the text must outlive the tree; string literals do.
    std::vector<const char *> items;
    std::vector<const char *> cells;
    // A vector of the type being defined is allowed since C++17, as long as it is complete before
    // the vector's members are used.
    std::vector<Node> children;
};

// Works depth first: a child is complete with its own children before it is added to its parent,
// and an instance without children ends the recursion.
inline xrchandle<ND_Instance_J03> treeJ03(const Node<ND_Instance_J03> &n)
{
    xrchandle<ND_Instance_J03_i> i(new ND_Instance_J03_i(n.name, 0, 0, 0, n.name));
    for (const char *it : n.items)
        i->addItem(item(it));
    // Cells are not checked against the items, so a tree can hold a cell whose item is missing.
    // Every cell gets value 1.5 with tolerance 0.5, which leaves the key to tell them apart.
    for (const char *c : n.cells)
        i->addCellValue(c, valueJ03(1.5, 0.5));
    for (const auto &child : n.children)
        i->addChild(treeJ03(child));
    return i.get();
}

inline xrchandle<ND_Value_K01> valueK01(double v)
{
    xrchandle<ND_Value_K01_i> o(new ND_Value_K01_i(nullptr));
    o->setValue(real(v));
    o->setDoubleEpsilon(0.5);
    return o.get();
}

// Takes the same node type as treeJ03, so one Tree can describe both versions. The cells carry the
// same 1.5 and 0.5, here as K01 values.
inline xrchandle<ND_Instance_L03> treeL03(const Node<ND_Instance_J03> &n)
{
    xrchandle<ND_Instance_L03_i> i(new ND_Instance_L03_i(n.name, 0, 0, 0, n.name, nullptr, nullptr));
    for (const char *it : n.items)
        i->addItem(item(it));
    for (const char *c : n.cells)
        i->addCellValue(c, valueK01(1.5));
    for (const auto &child : n.children)
        i->addChild(treeL03(child));
    return i.get();
}

typedef Node<ND_Instance_J03> Tree;

inline xrchandle<ND_FamilyTable_J03> familyTable(const Tree &top)
{
    xrchandle<ND_FamilyTable_J03_i> t(new ND_FamilyTable_J03_i());
    t->setTopParent(treeJ03(top));
    return t.get();
}

inline xrchandle<ND_Model_J03> model(xrchandle<ND_ParamSet_J03> params, xrchandle<ND_ModelDependencies_J03> deps,
                                     xrchandle<ND_FamilyTable_J03> table = nullptr)
{
    // The constructor wants the dependencies before the parameters, the reverse of this builder's
    // own order.
    return new ND_Model_J03_i(descriptor("asm", "std", "asm"), nullptr, deps, params, table, 1);
}

inline xrchandle<ND_Model_L01> modelL01(xrchandle<ND_ParamSet_J03> params, xrchandle<ND_ModelDependencies_L01> deps)
{
    return new ND_Model_L01_i(descriptor("asm", "std", "asm"), nullptr, deps, params, nullptr, nullptr, 1, nullptr);
}

inline xrchandle<xstringsequence> strings(std::initializer_list<xstring> list)
{
    xrchandle<xstringsequence> s(xstringsequence_new());
    for (const auto &t : list)
        s->append(t);
    return s;
}

inline xrchandle<xstringdictionary> stringTable(std::initializer_list<std::pair<const char *, const char *>> list)
{
    xrchandle<xstringdictionary> t(xstringdictionary_new());
    for (const auto &e : list)
        t->set(e.first, e.second);
    return t;
}

inline xrchandle<ND_SimpleValueDict_J03> valueTable(std::initializer_list<std::pair<const char *, double>> list)
{
    xrchandle<ND_SimpleValueDict_J03> t(ND_SimpleValueDict_J03::create());
    for (const auto &e : list)
        t->set(e.first, real(e.second));
    return t;
}

typedef xtcdictionary<xrchandle<ND_ModelDescriptor_J03>> RetargetTable;

inline xrchandle<RetargetTable>
retargets(std::initializer_list<std::pair<const char *, xrchandle<ND_ModelDescriptor_J03>>> list)
{
    xrchandle<RetargetTable> t(new RetargetTable());
    for (const auto &e : list)
        t->set(e.first, e.second);
    return t;
}

/* ---- What a caller gave, as it reads: its reference count and its content
** (an ND object as written, a container element by element with each
** element's identity). */

inline std::string viewOf(const xstring &s) { return s.IsNull() ? "nil" : std::string(xstrview(s)); }

// Declared ahead because the element functions below call it for handles, and unqualified lookup
// in a template sees what was declared before it. The definition needs those functions in turn.
template <class T> std::string viewOf(const xrchandle<T> &h);

// Order counts here: the elements appear in sequence, each followed by a comma, so moving one
// changes the text.
template <class E> std::string elementsOf(xtbsequence<E> *s)
{
    std::string out = "[";
    for (int32_t i = 0; i < s->length(); i++)
        out += viewOf(s->get(i)) + ",";
    return out + "]";
}

template <class V> std::string elementsOf(xtbdictionary<V> *d)
{
    std::vector<std::string> entries;
    for (int32_t i = 0; i < d->slotCount(); i++) {
        xstring key;
        V v;
        // A slot that yields no key or no value is skipped, so slotCount() may exceed the number
        // of entries.
        if (d->getKeyAt(i, &key) && d->getValueAt(i, &v))
            entries.push_back(viewOf(key) + "=" + viewOf(v));
    }
    // Sorted so that the slot order does not matter and two tables with the same entries read
    // alike.
    std::sort(entries.begin(), entries.end());
    std::string out = "{";
    for (const auto &e : entries)
        out += e + ",";
    return out + "}";
}

template <class T> std::string viewOf(const xrchandle<T> &h)
{
    if (h.isNull())
        return "null";
    xobject *o = xobjectof(h.get());
    // An object at address 4096 with a count of 3 starts with "4096#3:". Replacing it by an equal
    // object changes the first number, and a handle kept or lost changes the second.
    std::string head = std::to_string(reinterpret_cast<uintptr_t>(o)) + "#" + std::to_string(xrcgetcount(o)) + ":";
    // Containers are recognised by whether elementsOf accepts the pointer, classes derived from
    // the two bases included. The branch not chosen is not compiled for that type, so xml() need
    // not accept containers.
    if constexpr (requires { elementsOf(h.get()); })
        return head + elementsOf(h.get());
    else
        return head + xml(o);
}

/* Records how each given object reads once every temporary is gone
** (snapshot), then checks that it reads so after the edit. */
class Given {
public:
    // Returns its argument, so it can wrap an argument right inside the call under test. The
    // lambda holds its own copy of the handle, which keeps the object alive and its address from
    // being reused; that extra count is in both readings.
    template <class T> const T &operator()(const T &object)
    {
        views.push_back([object] { return viewOf(object); });
        return object;
    }
    // Call it after the last object is given and after the handles used for building are gone,
    // since the counts are part of the views. It starts afresh each time.
    void snapshot()
    {
        before.clear();
        for (const auto &view : views)
            before.push_back(view());
    }
    // A result that still holds a given object raises its count, from 2 to 3 say, and is reported
    // as a change, so release such results first.
    void expectUnchanged(const char *edit) const
    {
        // Stops before the loop could read past the end of before, as with two objects given and
        // no snapshot: 0 against 2. It leaves this function, not the calling test.
        ASSERT_EQ(before.size(), views.size()) << edit << ": no snapshot";
        for (size_t i = 0; i < views.size(); i++)
            EXPECT_EQ(views[i](), before[i]) << edit << ": argument " << i;
    }

private:
    std::vector<std::function<std::string()>> views;
    std::vector<std::string> before;
};

} // namespace ndeditstest
