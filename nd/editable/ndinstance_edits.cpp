/*
** Family-table edits of the J03 and L03 instances and the L03 table: items
** added and removed, instances renamed by a table, the verify status set at
** the end of a path of instance names, the top instance replaced.
**
** A copy reaches its children through their wrappers, so every instance a
** walk visits is copied before it is changed and no wrapped instance is
** changed. The walks recurse once per level of the tree, which the XML
** reader's nesting limit bounds. A null item or child matches nothing; a
** null instance name used as a table key raises jixXNull, the dictionaries'
** rule for null keys.
*/
#include "nd/editable/ndeditlists.h"
#include "nd/gen/editable/editable_j03.h"
#include "nd/gen/editable/editable_l03.h"

namespace {

/* The status of the instance a path leads to. */
constexpr int32_t kVerifyStatusAtPath = 3;

template <class MI> bool addItemTo(MI *copy, const xrchandle<ND_Item_J03> &item)
{
    ndappendwrapped(copy->Items, item);
    return true;
}

/* Every item of that name (from the last back), the cell value under it
** once, then the same on every child. */
template <class MI> bool removeItemFrom(MI *copy, const xstring &name)
{
    for (int32_t i = ndlengthof(copy->Items) - 1; i >= 0; i--) {
        xrchandle<ND_Item_J03_m> item = copy->Items->get(i);
        if (!item.isNull() && name == item->getName())
            copy->Items->remove(i, i + 1);
    }
    if (!copy->CellValues.isNull() && !name.IsNull())
        copy->CellValues->remove(static_cast<const char *>(name));
    int32_t n = ndlengthof(copy->Children);
    for (int32_t i = 0; i < n; i++) {
        auto child = copy->Children->get(i);
        if (!child.isNull())
            child->removeItem(name);
    }
    return true;
}

/* Children first, then the instance itself. A null table renames nothing
** but still copies every instance below. */
template <class MI> bool renameIn(MI *copy, const xrchandle<xstringdictionary> &names)
{
    bool renamed = false;
    int32_t n = ndlengthof(copy->Children);
    for (int32_t i = 0; i < n; i++) {
        auto child = copy->Children->get(i);
        if (!child.isNull() && child->renameInstances(names))
            renamed = true;
    }
    xstring found;
    if (!names.isNull() && names->lookup(static_cast<const char *>(copy->Name), &found)) {
        copy->Name = found;
        renamed = true;
    }
    return renamed;
}

/* The path's names from index on lead from child to child; the instance at
** its end gets the status. An index outside the path leads nowhere. */
template <class MI> bool setStatusIn(MI *copy, const xrchandle<xstringsequence> &path, int32_t index)
{
    int32_t length = ndlengthof(path);
    if (path.isNull() || index == length) {
        copy->VerifyStatus = kVerifyStatusAtPath;
        return true;
    }
    if (index < 0 || index > length)
        return false;
    xstring wanted = path->get(index);
    int32_t n = ndlengthof(copy->Children);
    for (int32_t i = 0; i < n; i++) {
        auto child = copy->Children->get(i);
        if (!child.isNull() && wanted == child->getName())
            return child->setVerifyStatusAtPath(path, index + 1);
    }
    return false;
}

/* A wrapper's walk: over no instance there is no copy and nothing changes. */
template <class W, class F> bool onCopy(W *wrapper, F operation)
{
    auto copy = wrapper->modifiable();
    return !copy.isNull() && operation(copy.get());
}

} // namespace

/* ---- J03: the copy's operations, and the wrapper's, which copies first */

bool ND_Instance_J03_mi::addItem(xrchandle<ND_Item_J03> item) { return addItemTo(this, item); }
bool ND_Instance_J03_mi::removeItem(xstring name) { return removeItemFrom(this, name); }
bool ND_Instance_J03_mi::renameInstances(xrchandle<xstringdictionary> names) { return renameIn(this, names); }

bool ND_Instance_J03_mi::setVerifyStatusAtPath(xrchandle<xstringsequence> path, int32_t index)
{
    return setStatusIn(this, path, index);
}

bool ND_Instance_J03_m::removeItem(xstring name)
{
    return onCopy(this, [&](ND_Instance_J03_mi *copy) { return copy->removeItem(name); });
}

bool ND_Instance_J03_m::renameInstances(xrchandle<xstringdictionary> names)
{
    return onCopy(this, [&](ND_Instance_J03_mi *copy) { return copy->renameInstances(names); });
}

bool ND_Instance_J03_m::setVerifyStatusAtPath(xrchandle<xstringsequence> path, int32_t index)
{
    return onCopy(this, [&](ND_Instance_J03_mi *copy) { return copy->setVerifyStatusAtPath(path, index); });
}

/* ---- L03: the copy's operations, and the wrapper's, which copies first */

bool ND_Instance_L03_mi::addItem(xrchandle<ND_Item_J03> item) { return addItemTo(this, item); }
bool ND_Instance_L03_mi::removeItem(xstring name) { return removeItemFrom(this, name); }
bool ND_Instance_L03_mi::renameInstances(xrchandle<xstringdictionary> names) { return renameIn(this, names); }

bool ND_Instance_L03_mi::setVerifyStatusAtPath(xrchandle<xstringsequence> path, int32_t index)
{
    return setStatusIn(this, path, index);
}

bool ND_Instance_L03_m::removeItem(xstring name)
{
    return onCopy(this, [&](ND_Instance_L03_mi *copy) { return copy->removeItem(name); });
}

bool ND_Instance_L03_m::renameInstances(xrchandle<xstringdictionary> names)
{
    return onCopy(this, [&](ND_Instance_L03_mi *copy) { return copy->renameInstances(names); });
}

bool ND_Instance_L03_m::setVerifyStatusAtPath(xrchandle<xstringsequence> path, int32_t index)
{
    return onCopy(this, [&](ND_Instance_L03_mi *copy) { return copy->setVerifyStatusAtPath(path, index); });
}

void ND_FamilyTable_L03_mi::setTopParent(xrchandle<ND_Instance_L03> instance)
{
    TopParent = new ND_Instance_L03_m(instance);
}

/* Over no table nothing is copied and nothing set. */
void ND_FamilyTable_L03_m::setTopParent(xrchandle<ND_Instance_L03> instance)
{
    if (!wrapped.isNull())
        modifiable()->setTopParent(instance);
}
