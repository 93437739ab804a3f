/*
** The model editor's family-table edits: the cells of an instance (merged
** from a value dictionary, replaced from simple values, set one by one, and
** the same at the end of a path of instance names), a new item with the
** value each instance gets for it, renaming one instance, and the table's
** own operations, which start every walk at the top instance.
**
** A walk reaches children through their wrappers, so every instance on the
** way is copied before anything of it changes; no wrapped instance or table
** is changed. The walks recurse once per tree level, which the XML reader's
** nesting limit bounds. A null or empty key in a value dictionary is
** skipped; a null item name set as a cell key raises jixXNull, the
** dictionaries' rule.
*/
#include "nd/editable/ndeditlists.h"
#include "nd/gen/editable/editable_j03.h"
#include "nd/gen/editable/editable_l03.h"
#include "nd/schema/ndmodelhelpers.h"

namespace {

// Edits family tables of two versions, J03 and L03, with one set of templates that two macros bind
// to each version's classes. A call on a table wrapper obtains the table's copy and passes to the
// wrapper of the top instance. That wrapper obtains an instance copy, which either edits its own
// cells or hands the call to a child's wrapper, one path name deeper. The result returns the same
// way, false where the table, the top or a named child is absent. Path edits either merge, which
// may add cells, or replace, which touches existing cells only.
bool missing(const xstring &s) { return s.IsNull() || s.IsEmpty(); }

/* The object type a handle holds. */
template <class H> struct heldby;
// Takes a handle type apart so that the templates can create the object behind it with new. The
// general form has no body, so using it on a type that is not a handle fails to compile.
template <class T> struct heldby<xrchandle<T>> {
    typedef T type;
};

/* The copy's cell dictionary, made empty first when it has none. */
template <class MI> auto cellsOf(MI *copy) -> decltype(copy->CellValues)
{
    // The member's declared type picks the dictionary class, so the same code builds the J03 or
    // the K01 kind.
    typedef typename heldby<decltype(copy->CellValues)>::type cells_t;
    // The new dictionary is stored on the copy before its handle is returned, so what a caller
    // sets through the handle lands in the instance. An instance without cells therefore ends up
    // with an empty dictionary even when the edit adds nothing.
    if (copy->CellValues.isNull())
        copy->CellValues = new cells_t(nullptr);
    return copy->CellValues;
}

/* The value as the cell dictionary holds it: in a wrapper of its own. */
template <class Cells, class V> auto cellOf(const xrchandle<V> &value) -> typename Cells::handle
{
    typedef typename Cells::handle handle_t;
    // A null value becomes a null handle and not a wrapper around nothing. Stored by setCellValue,
    // it leaves a cell whose key is present and whose value is null, a case the other edits must
    // allow for.
    if (value.isNull())
        return handle_t();
    // Passing through ndhandle turns a handle of a concrete class, such as the one replaceCells
    // makes, into the handle type the wrapper takes. The value object itself is shared with the
    // caller, not copied.
    return handle_t(new typename heldby<handle_t>::type(typename Cells::ndhandle(value.get())));
}

/* Present keys overwritten or, for a null value, removed; missing keys
** added only where an item of the parent names them. */
template <class MI, class Dict>
bool mergeCells(MI *copy, const xrchandle<Dict> &values, xrchandle<ND_ItemSeq_J03> items)
{
    // For example, take cells A=1 and B=2 and values A=5, B=null and C=7. A becomes 5, B is
    // removed, and C is added if the parent's items name it and ignored otherwise.
    auto cells = cellsOf(copy);
    typedef typename heldby<decltype(cells)>::type cells_t;
    // The bound counts slots, not entries, so a slot that yields no key or no value is passed over
    // below. The loop walks the caller's dictionary while the changes go to the copy's cells, so
    // removing a cell does not disturb the iteration.
    int32_t n = values.isNull() ? 0 : values->slotCount();
    for (int32_t i = 0; i < n; i++) {
        xstring key;
        typename Dict::ndvalue value;
        // The key must be tested before it serves as a C string for the lookup, set and remove
        // calls that follow.
        if (!values->getKeyAt(i, &key) || missing(key) || !values->getValueAt(i, &value))
            continue;
        typename cells_t::handle old;
        const char *k = key;
        // Presence is judged by the result of lookup and not by old, which may be null for a cell
        // that exists. Such a cell still counts as present and is overwritten without asking the
        // items.
        if (cells->lookup(k, &old)) {
            if (value.isNull())
                cells->remove(k);
            else
                cells->set(k, cellOf<cells_t>(value));
        } else if (!value.isNull() && nd_instance_has_item(key, items)) {
            // A null value for a missing key falls through both branches, as there is nothing to
            // remove. A value no item names is dropped silently.
            cells->set(k, cellOf<cells_t>(value));
        }
    }
    // True says that the instance was reached, not that a cell changed; replaceCells reports
    // differently.
    return true;
}

/* Existing cells only: a new value object of the version's kind keeping the
** old cell's tolerance (a K01 cell loses its unit); a null simple value
** removes the cell, which does not count as a replacement. */
template <class ValueImpl, class MI> bool replaceCells(MI *copy, const xrchandle<ND_SimpleValueDict_J03> &values)
{
    // For example, a cell holding 3 with tolerance 0.01 that is given the simple value 5 becomes a
    // new value object holding 5, still with tolerance 0.01. A name without a cell is ignored, and
    // no item list is consulted, since no cell can be added here.
    auto cells = cellsOf(copy);
    typedef typename heldby<decltype(cells)>::type cells_t;
    bool replaced = false;
    int32_t n = values.isNull() ? 0 : values->slotCount();
    for (int32_t i = 0; i < n; i++) {
        xstring key;
        xrchandle<ND_SimpleValue_J03> simple;
        if (!values->getKeyAt(i, &key) || missing(key) || !values->getValueAt(i, &simple))
            continue;
        typename cells_t::handle old;
        const char *k = key;
        // A failed lookup ends this entry before the null test, so a null simple value for an
        // unknown name has no effect either.
        if (!cells->lookup(k, &old))
            continue;
        if (simple.isNull()) {
            // The flag is left alone here, so a dictionary made up of null values alone removes
            // its cells and still gives false.
            cells->remove(k);
            continue;
        }
        // A fresh object is filled instead of changing the old one, because the old value may
        // still be shared with the instance this copy was made from.
        xrchandle<ValueImpl> made(new ValueImpl());
        made->setValue(simple);
        // The tolerance has to be carried over by hand, since the simple value brings none. A cell
        // that was present but null has no tolerance to give, so the new value gets XREAL_NULL.
        made->setDoubleEpsilon(old.isNull() ? XREAL_NULL : old->getDoubleEpsilon());
        cells->set(k, cellOf<cells_t>(made));
        replaced = true;
    }
    // False covers both no matching cell and removals alone, so a caller must not read it as proof
    // that the instance is unchanged.
    return replaced;
}

/* The child the path names at depth, or null: an index outside the path, or
** no child of that name (the first one in index order wins). */
template <class MI>
auto childAt(MI *copy, const xrchandle<xstringsequence> &path, int32_t depth) -> decltype(copy->Children->get(0))
{
    // A default handle serves as the null result. The type is that of the Children elements, which
    // are wrappers, so whatever a caller then invokes on the child goes through onCopy.
    decltype(copy->Children->get(0)) none;
    // For a path of two names, depths 0 and 1 select a name and depth 2 is outside. The walks test
    // atEnd first and so do not come here with depth 2, but a start depth beyond the end does, and
    // the edit then gives false.
    if (depth < 0 || depth >= ndlengthof(path))
        return none;
    xstring wanted = path->get(depth);
    int32_t n = ndlengthof(copy->Children);
    for (int32_t i = 0; i < n; i++) {
        auto child = copy->Children->get(i);
        // Null children are skipped, so a gap in the list neither matches nor ends the search.
        if (!child.isNull() && wanted == child->getName())
            return child;
    }
    return none;
}

/* Whether the walk ends at this instance: the path is used up. */
bool atEnd(const xrchandle<xstringsequence> &path, int32_t depth) { return depth == ndlengthof(path); }

// With the path A, B and depth 0, the top instance is not the end, so child A is called with depth
// 1 and its child B with depth 2. That equals the path's length, so the values are merged into B,
// and A's items decide which new cells it may take. An empty path ends at the top at once. If A
// has no child B the result is false and no cell has changed, though the instances down to A have
// already been copied.
template <class MI, class Dict>
bool mergeCellsAtPath(MI *copy, const xrchandle<xstringsequence> &path, const xrchandle<Dict> &values, int32_t depth,
                      const xrchandle<ND_ItemSeq_J03> &items)
{
    // The items are those the caller handed in: the parent's on a deeper level, or null when the
    // walk started from the table.
    if (atEnd(path, depth))
        return copy->setCellValues(values, items);
    // The child is a wrapper, so its own copy is made inside the call below and not here.
    auto child = childAt(copy, path, depth);
    // Below the top, the parent's items decide whether a new cell may come.
    return !child.isNull() && child->setCellValuesAtPath(path, values, depth + 1, copy->getItems());
}

// The same walk as mergeCellsAtPath, without items, because replacing never adds a cell. The
// result at the end of the path is that of replaceCells, so false can also mean that the instance
// was found but none of its cells was replaced.
template <class MI>
bool replaceCellsAtPath(MI *copy, const xrchandle<xstringsequence> &path,
                        const xrchandle<ND_SimpleValueDict_J03> &values, int32_t depth)
{
    if (atEnd(path, depth))
        return copy->setCellSimpleValues(values);
    // A name that matches no child stops the walk here, and nothing below this instance is copied.
    auto child = childAt(copy, path, depth);
    return !child.isNull() && child->setCellSimpleValuesAtPath(path, values, depth + 1);
}

/* The item is defined at the highest instance of each branch that has a value
** for it and children of its own; the common-name column at every such one. */
template <class MI, class Dict>
bool addItemBelow(MI *copy, const xrchandle<ND_Item_J03> &item, const xrchandle<Dict> &values, bool added)
{
    // Without an item there is no column, and without values no instance could match, so the walk
    // ends before any child is copied.
    if (item.isNull() || values.isNull())
        return false;
    xstring column = item->getName();
    typename Dict::ndvalue value;
    // The dictionary is keyed by instance name, not by item name: each entry says what that
    // instance holds in the new column. An instance without a name or an entry gets neither cell
    // nor item but still passes the call on to its children.
    if (!copy->Name.IsNull() && values->lookup(static_cast<const char *>(copy->Name), &value)) {
        // An entry with a null value writes no cell, yet it still lets the item be defined at this
        // instance below.
        if (!value.isNull())
            copy->setCellValue(column, value);
        // Suppose the top has children A and B, A has a child A1, and there are values for A, A1
        // and B. The top has no entry and gets nothing. A gets its cell and the item, A1 and B get
        // just their cells, since they have no children for which an item would define a column.
        if (!added && ndlengthof(copy->Children) > 0) {
            copy->addItem(item);
            // For the common-name column the flag stays as it was, so instances further down with
            // an entry and children define the item again.
            if (nd_is_not_common_name(column))
                added = true;
        }
    }
    int32_t n = ndlengthof(copy->Children);
    // The flag is passed by value. A definition made here holds for this whole subtree, while one
    // made inside a child's branch stays unknown to its siblings, which can define the item for
    // themselves.
    for (int32_t i = 0; i < n; i++) {
        auto child = copy->Children->get(i);
        if (!child.isNull())
            child->addItemWithValues(item, values, added);
    }
    // The children's results are not collected. True means that the walk ran, even if no instance
    // name matched an entry.
    return true;
}

/* An instance wrapper's operation on its copy; over no instance, false. */
template <class W, class F> bool onCopy(W *wrapper, F operation)
{
    // The local handle keeps the copy alive while the operation works on the raw pointer. Making
    // the copy comes first, so an operation that then gives false has still left the wrapper with
    // a copy.
    auto copy = wrapper->modifiable();
    return !copy.isNull() && operation(copy.get());
}

/* A table wrapper's operation on its copy; over no table, false and no copy. */
template <class W, class F> bool onTable(W *wrapper, F operation)
{
    // The test precedes modifiable so that a wrapper over no table is left as it was.
    if (wrapper->wrapped.isNull())
        return false;
    // The temporary handle lasts until the end of the full expression, so the raw pointer stays
    // valid throughout the operation.
    return operation(wrapper->modifiable().get());
}

/* A table copy's operation on its top instance; without one, false. */
template <class T, class F> bool onTop(const xrchandle<T> &top, F operation)
{
    // The top is itself an instance wrapper, so the operation called on it goes through onCopy
    // like that of any child. A table copy without a top instance reports false for each of these
    // operations.
    return !top.isNull() && operation(top.get());
}

// Lets a single rename use the same walk as a rename of many. Renaming A to B gives a dictionary
// with the one key A and the value B, so the old name is the key and the new one the value.
xrchandle<xstringdictionary> oneRename(const xstring &oldName, const xstring &newName)
{
    xrchandle<xstringdictionary> names(xstringdictionary_new());
    names->set(static_cast<const char *>(oldName), newName);
    return names;
}

} // namespace

/* ---- Instance copies and wrappers, both versions */

#define ND_INSTANCE_CELL_OPERATIONS(V, Dict, Value, ValueImpl)                                                         \
    bool ND_Instance_##V##_mi::setName(xstring name)                                                                   \
    {                                                                                                                  \
        Name = name;                                                                                                   \
        return true;                                                                                                   \
    }                                                                                                                  \
    bool ND_Instance_##V##_mi::setCellValues(xrchandle<Dict> values, xrchandle<ND_ItemSeq_J03> items)                  \
    {                                                                                                                  \
        return mergeCells(this, values, items);                                                                        \
    }                                                                                                                  \
    bool ND_Instance_##V##_mi::setCellSimpleValues(xrchandle<ND_SimpleValueDict_J03> values)                           \
    {                                                                                                                  \
        return replaceCells<ValueImpl>(this, values);                                                                  \
    }                                                                                                                  \
    bool ND_Instance_##V##_mi::setCellValue(xstring item, xrchandle<Value> value)                                      \
    {                                                                                                                  \
        auto cells = cellsOf(this);                                                                                    \
        cells->set(static_cast<const char *>(item), cellOf<heldby<decltype(cells)>::type>(value));                     \
        return true;                                                                                                   \
    }                                                                                                                  \
    bool ND_Instance_##V##_mi::setCellValuesAtPath(xrchandle<xstringsequence> path, xrchandle<Dict> values,            \
                                                   int32_t depth, xrchandle<ND_ItemSeq_J03> items)                     \
    {                                                                                                                  \
        return mergeCellsAtPath(this, path, values, depth, items);                                                     \
    }                                                                                                                  \
    bool ND_Instance_##V##_mi::setCellSimpleValuesAtPath(xrchandle<xstringsequence> path,                              \
                                                         xrchandle<ND_SimpleValueDict_J03> values, int32_t depth)      \
    {                                                                                                                  \
        return replaceCellsAtPath(this, path, values, depth);                                                          \
    }                                                                                                                  \
    bool ND_Instance_##V##_mi::setCellValueAtPath(xrchandle<xstringsequence> path, xstring item,                       \
                                                  xrchandle<Value> value)                                              \
    {                                                                                                                  \
        xrchandle<Dict> one(new Dict());                                                                               \
        one->set(static_cast<const char *>(item), value);                                                              \
        return setCellValuesAtPath(path, one, 0, nullptr);                                                             \
    }                                                                                                                  \
    bool ND_Instance_##V##_mi::addItemWithValues(xrchandle<ND_Item_J03> item, xrchandle<Dict> values, bool added)      \
    {                                                                                                                  \
        return addItemBelow(this, item, values, added);                                                                \
    }                                                                                                                  \
    bool ND_Instance_##V##_m::setName(xstring name)                                                                    \
    {                                                                                                                  \
        return onCopy(this, [&](ND_Instance_##V##_mi *copy) { return copy->setName(name); });                          \
    }                                                                                                                  \
    bool ND_Instance_##V##_m::setCellValuesAtPath(xrchandle<xstringsequence> path, xrchandle<Dict> values,             \
                                                  int32_t depth, xrchandle<ND_ItemSeq_J03> items)                      \
    {                                                                                                                  \
        return onCopy(                                                                                                 \
            this, [&](ND_Instance_##V##_mi *copy) { return copy->setCellValuesAtPath(path, values, depth, items); });  \
    }                                                                                                                  \
    bool ND_Instance_##V##_m::setCellSimpleValuesAtPath(xrchandle<xstringsequence> path,                               \
                                                        xrchandle<ND_SimpleValueDict_J03> values, int32_t depth)       \
    {                                                                                                                  \
        return onCopy(                                                                                                 \
            this, [&](ND_Instance_##V##_mi *copy) { return copy->setCellSimpleValuesAtPath(path, values, depth); });   \
    }                                                                                                                  \
    bool ND_Instance_##V##_m::setCellValueAtPath(xrchandle<xstringsequence> path, xstring item,                        \
                                                 xrchandle<Value> value)                                               \
    {                                                                                                                  \
        return onCopy(this, [&](ND_Instance_##V##_mi *copy) { return copy->setCellValueAtPath(path, item, value); });  \
    }                                                                                                                  \
    bool ND_Instance_##V##_m::addItemWithValues(xrchandle<ND_Item_J03> item, xrchandle<Dict> values, bool added)       \
    {                                                                                                                  \
        return onCopy(this, [&](ND_Instance_##V##_mi *copy) { return copy->addItemWithValues(item, values, added); }); \
    }

// Each expansion defines the operations on the copy class, ending in _mi, and then wrapper
// methods, ending in _m, that forward through onCopy. The versions differ in their value and
// dictionary types, while items are J03 objects in both. Two ways of setting one cell differ:
// setCellValue writes without consulting items and stores a null value as a null cell, while
// setCellValueAtPath builds a one-entry dictionary and merges it, so a null value removes the
// cell. That path form starts at depth 0 with null items, so its path is relative to the instance
// it is called on.
ND_INSTANCE_CELL_OPERATIONS(J03, ND_ValueDict_J03, ND_Value_J03, ND_Value_J03_i)
ND_INSTANCE_CELL_OPERATIONS(L03, ND_ValueDict_K01, ND_Value_K01, ND_Value_K01_i)

/* ---- Family-table copies and wrappers, both versions */

#define ND_FAMTABLE_OPERATIONS(V, Dict, Value)                                                                         \
    bool ND_FamilyTable_##V##_mi::setVerifyStatusAtPath(xrchandle<xstringsequence> path)                               \
    {                                                                                                                  \
        return onTop(TopParent, [&](ND_Instance_##V##_m *top) { return top->setVerifyStatusAtPath(path, 0); });        \
    }                                                                                                                  \
    bool ND_FamilyTable_##V##_mi::removeItem(xstring name)                                                             \
    {                                                                                                                  \
        return onTop(TopParent, [&](ND_Instance_##V##_m *top) { return top->removeItem(name); });                      \
    }                                                                                                                  \
    bool ND_FamilyTable_##V##_mi::renameInstances(xrchandle<xstringdictionary> names)                                  \
    {                                                                                                                  \
        return onTop(TopParent, [&](ND_Instance_##V##_m *top) { return top->renameInstances(names); });                \
    }                                                                                                                  \
    bool ND_FamilyTable_##V##_mi::renameInstance(xstring oldName, xstring newName)                                     \
    {                                                                                                                  \
        return renameInstances(oneRename(oldName, newName));                                                           \
    }                                                                                                                  \
    bool ND_FamilyTable_##V##_mi::addItemWithValues(xrchandle<ND_Item_J03> item, xrchandle<Dict> values)               \
    {                                                                                                                  \
        return onTop(TopParent,                                                                                        \
                     [&](ND_Instance_##V##_m *top) { return top->addItemWithValues(item, values, false); });           \
    }                                                                                                                  \
    bool ND_FamilyTable_##V##_mi::setCellValuesAtPath(xrchandle<xstringsequence> path, xrchandle<Dict> values)         \
    {                                                                                                                  \
        return onTop(TopParent,                                                                                        \
                     [&](ND_Instance_##V##_m *top) { return top->setCellValuesAtPath(path, values, 0, nullptr); });    \
    }                                                                                                                  \
    bool ND_FamilyTable_##V##_mi::setCellSimpleValuesAtPath(xrchandle<xstringsequence> path,                           \
                                                            xrchandle<ND_SimpleValueDict_J03> values)                  \
    {                                                                                                                  \
        return onTop(TopParent,                                                                                        \
                     [&](ND_Instance_##V##_m *top) { return top->setCellSimpleValuesAtPath(path, values, 0); });       \
    }                                                                                                                  \
    bool ND_FamilyTable_##V##_mi::setCellValueAtPath(xrchandle<xstringsequence> path, xstring item,                    \
                                                     xrchandle<Value> value)                                           \
    {                                                                                                                  \
        return onTop(TopParent, [&](ND_Instance_##V##_m *top) { return top->setCellValueAtPath(path, item, value); }); \
    }                                                                                                                  \
    bool ND_FamilyTable_##V##_m::setVerifyStatusAtPath(xrchandle<xstringsequence> path)                                \
    {                                                                                                                  \
        return onTable(this, [&](ND_FamilyTable_##V##_mi *copy) { return copy->setVerifyStatusAtPath(path); });        \
    }                                                                                                                  \
    bool ND_FamilyTable_##V##_m::removeItem(xstring name)                                                              \
    {                                                                                                                  \
        return onTable(this, [&](ND_FamilyTable_##V##_mi *copy) { return copy->removeItem(name); });                   \
    }                                                                                                                  \
    bool ND_FamilyTable_##V##_m::renameInstances(xrchandle<xstringdictionary> names)                                   \
    {                                                                                                                  \
        return onTable(this, [&](ND_FamilyTable_##V##_mi *copy) { return copy->renameInstances(names); });             \
    }                                                                                                                  \
    bool ND_FamilyTable_##V##_m::renameInstance(xstring oldName, xstring newName)                                      \
    {                                                                                                                  \
        return onTable(this, [&](ND_FamilyTable_##V##_mi *copy) { return copy->renameInstance(oldName, newName); });   \
    }                                                                                                                  \
    bool ND_FamilyTable_##V##_m::addItemWithValues(xrchandle<ND_Item_J03> item, xrchandle<Dict> values)                \
    {                                                                                                                  \
        return onTable(this, [&](ND_FamilyTable_##V##_mi *copy) { return copy->addItemWithValues(item, values); });    \
    }                                                                                                                  \
    bool ND_FamilyTable_##V##_m::setCellValuesAtPath(xrchandle<xstringsequence> path, xrchandle<Dict> values)          \
    {                                                                                                                  \
        return onTable(this, [&](ND_FamilyTable_##V##_mi *copy) { return copy->setCellValuesAtPath(path, values); });  \
    }                                                                                                                  \
    bool ND_FamilyTable_##V##_m::setCellSimpleValuesAtPath(xrchandle<xstringsequence> path,                            \
                                                           xrchandle<ND_SimpleValueDict_J03> values)                   \
    {                                                                                                                  \
        return onTable(this,                                                                                           \
                       [&](ND_FamilyTable_##V##_mi *copy) { return copy->setCellSimpleValuesAtPath(path, values); });  \
    }                                                                                                                  \
    bool ND_FamilyTable_##V##_m::setCellValueAtPath(xrchandle<xstringsequence> path, xstring item,                     \
                                                    xrchandle<Value> value)                                            \
    {                                                                                                                  \
        return onTable(this,                                                                                           \
                       [&](ND_FamilyTable_##V##_mi *copy) { return copy->setCellValueAtPath(path, item, value); });    \
    }

ND_FAMTABLE_OPERATIONS(J03, ND_ValueDict_J03, ND_Value_J03)
ND_FAMTABLE_OPERATIONS(L03, ND_ValueDict_K01, ND_Value_K01)
