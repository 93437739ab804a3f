/*
** Family trees for the engine's tests: instances of either version with
** real-valued cells and children, and the print of an object that shows
** whether a builder changed it.
*/
#pragma once

#include <initializer_list>
#include <sstream>
#include <string>

#include "jix/jixsoap/jixsoapsrc/jixxmlparser.h"
#include "jix/jixstd/services/jixtraverse.h"
#include "nd/gen/nd_famtable_j03.h"
#include "nd/gen/ndmodel_l03.h"
#include "tests/nd/engine/ndordertest.h"

namespace ndfamilytest {

struct Cell {
    const char *name;
    double value;
};

inline xrchandle<ND_Instance_J03> instJ03(const char *name, std::initializer_list<Cell> cells = {},
                                          std::initializer_list<xrchandle<ND_Instance_J03>> children = {})
{
    xrchandle<ND_Instance_J03_i> i(new ND_Instance_J03_i(name, 0, 0, 1, name));
    for (const Cell &c : cells)
        i->addCellValue(c.name, ndordertest::valueJ03(ndordertest::realValue(c.value), 1e-6));
    for (const auto &child : children)
        i->addChild(child);
    return i.get();
}

/* An L03 instance; each one carries increments, which copies must drop. */
inline xrchandle<ND_Instance_L03> instL03(const char *name, std::initializer_list<Cell> cells = {},
                                          std::initializer_list<xrchandle<ND_Instance_L03>> children = {})
{
    xrchandle<ND_Instance_L03_i> i(
        new ND_Instance_L03_i(name, 0, 0, 1, name, new ND_Model_L03_i(ndfactory, 0), new ND_ParamArray()));
    for (const Cell &c : cells)
        i->addCellValue(c.name, ndordertest::valueK01(ndordertest::realValue(c.value), 1e-6));
    for (const auto &child : children)
        i->addChild(child);
    return i.get();
}

/* The deepest chain a file holds: L0 with L1 as its only child, and so on;
** each level takes two elements of the XML reader's nesting. */
inline constexpr int deepestLevels = JIX_XML_MAX_DEPTH / 2;
template <class Impl, class Handle>
Handle chainOf(Handle (*make)(const char *, std::initializer_list<Cell>, std::initializer_list<Handle>))
{
    Handle top = make("L0", {}, {});
    Impl *at = dynamic_cast<Impl *>(top.get());
    for (int i = 1; i < deepestLevels; i++) {
        Handle next = make(xstring::Printf("L%d", i), {}, {});
        at->addChild(next);
        at = dynamic_cast<Impl *>(next.get());
    }
    return top;
}
inline xrchandle<ND_Instance_J03> chainJ03() { return chainOf<ND_Instance_J03_i>(&instJ03); }
inline xrchandle<ND_Instance_L03> chainL03() { return chainOf<ND_Instance_L03_i>(&instL03); }

inline xrchandle<ND_FamilyTable_J03> tableJ03(xrchandle<ND_Instance_J03> top)
{
    xrchandle<ND_FamilyTable_J03> t(new ND_FamilyTable_J03_i());
    t->setTopParent(top);
    return t;
}

inline xrchandle<ND_FamilyTable_L03> tableL03(xrchandle<ND_Instance_L03> top)
{
    xrchandle<ND_FamilyTable_L03_i> t(new ND_FamilyTable_L03_i());
    t->setTopParent(top);
    return t.get();
}

/* The traverser's print of the whole graph below o. */
inline std::string printed(xobject *o)
{
    std::ostringstream out;
    xprint(xany(o), out, 2);
    return out.str();
}
template <class T> std::string printed(const xrchandle<T> &h) { return printed(xobjectof(h.get())); }

} // namespace ndfamilytest
