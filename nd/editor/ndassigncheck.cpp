/*
** Which names may be assigned in a model or in one of its family-table
** instances: a name must be a parameter of the model whose access table
** grants the editor's context (or, where allowed, no parameter at all), and
** in an instance it must be an item of the table the instance belongs to.
** One flag per requested name, at the name's position.
*/
#include <vector>

#include "nd/editor/ndeditor.h"
#include "nd/schema/ndmodelhelpers.h"

namespace {

// A null sequence counts as empty, so callers can pass an unset handle's pointer without testing
// it first.
int32_t lengthOf(xtbsequence<xstring> *s) { return s ? s->length() : 0; }

bool pathPresent(xrchandle<xstringsequence> path) { return lengthOf(path.get()) > 0; }

// Needs a non-null model.model, which checkNames tests before the call gets here. A model without
// a parameter set gives a null array, which the caller counts as zero parameters.
xrchandle<ND_ParamArray> parametersOf(ND_NamedModel_J03 &model)
{
    xrchandle<ND_ParamSet_J03> set = model.model->getParameters();
    return set.isNull() ? nullptr : set->getParameters();
}

bool itemsContain(xrchandle<ND_ItemSeq_J03> items, const xstring &name)
{
    int32_t n = items.isNull() ? 0 : items->length();
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Item_J03> item = items->get(i);
        if (!item.isNull() && item->getName() == name)
            return true;
    }
    return false;
}

} // namespace

// The model check runs first and sets flags; the instance check can then only take flags away.
// With no names or no model the result has length 0, not a row of zeros, and allTrue reads that as
// false.
xrchandle<xboolsequence> checkNames(ND_ModelEditor_J03_i *editor, ND_NamedModel_J03 model,
                                    xrchandle<xstringsequence> path, xrchandle<xstringsequence> names, bool allowNew,
                                    bool allowPath)
{
    xrchandle<xboolsequence> flags(xboolsequence_new());
    int32_t n = lengthOf(names.get());
    bool withPath = pathPresent(path);
    if (n == 0 || model.model.isNull())
        return flags;
    // The later steps write with set() at a name's index, so each position has to exist, refused,
    // before they run.
    for (int32_t i = 0; i < n; i++)
        flags->append(0);
    if (withPath && !allowPath)
        return flags;
    // With a path, a name that is no parameter of the model stays refused even when allowNew is
    // true.
    bool newOk = withPath ? false : allowNew;
    // With a path newOk is false, so a false result here means no flag was set and the instance
    // has nothing to narrow.
    if (checkModelParameters(model, editor->accessContext, names, newOk, flags) && withPath)
        checkInstance(model, path, names, flags);
    return flags;
}

// Returns true when at least one existing parameter was granted; names let through as new do not
// count. With names A and B, A present but refused, B absent and newOk true, the flags become 0
// and 1 and the result is still false.
bool checkModelParameters(ND_NamedModel_J03 model, int32_t accessContext, xrchandle<xstringsequence> names, bool newOk,
                          xrchandle<xboolsequence> flags)
{
    xrchandle<ND_ParamArray> array = parametersOf(model);
    int32_t m = array.isNull() ? 0 : array->length();
    int32_t n = lengthOf(names.get());
    // A zero flag alone cannot tell a refused parameter from an absent one. This vector keeps them
    // apart, so that newOk does not let a refused name through.
    std::vector<bool> found(n, false);
    int32_t matched = 0;
    bool any = false;
    for (int32_t i = 0; i < m && matched < n; i++) {
        xrchandle<ND_Parameter_J03> parameter = array->get(i);
        if (parameter.isNull())
            continue;
        xrchandle<ND_ParameterDef_J03> definition = parameter->getDefinition();
        // A parameter without its definition has no name to match.
        if (definition.isNull())
            continue;
        int32_t idx = indexOfName(definition->getVyrEName(), names);
        if (idx == -1)
            continue;
        matched++;
        found[idx] = true;
        bool granted = accessGranted(definition, accessContext);
        if (granted)
            any = true;
        flags->set(idx, granted ? 1 : 0);
    }
    if (newOk && matched < n)
        for (int32_t j = 0; j < n; j++)
            if (!found[j])
                flags->set(j, 1);
    return any;
}

// Values above 1 grant access. No table, or a table with neither entry, grants too. With entry 0
// holding 1 and entry 3 holding 2, context 3 is refused, because entry 0 is read first and ends
// the search.
bool accessGranted(xrchandle<ND_ParameterDef_J03> definition, int32_t accessContext)
{
    xrchandle<ND_ParameAccessTbl> table = definition->getAccessTbl();
    if (table.isNull())
        return true;
    int32_t value = 0;
    // The "0" entry rules over the context's own.
    if (nd_indexed_lookup(table.get(), 0, &value))
        return value > 1;
    // A negative context has no entry of its own and falls through to the default grant.
    if (accessContext >= 0 && nd_indexed_lookup(table.get(), accessContext, &value))
        return value > 1;
    return true;
}

// Returns the first matching position, or -1 when there is none, so a name listed twice is matched
// at its first place.
int32_t indexOfName(const xstring &s, xrchandle<xstringsequence> names)
{
    int32_t n = lengthOf(names.get());
    for (int32_t i = 0; i < n; i++)
        if (names->get(i) == s)
            return i;
    return -1;
}

// An empty path yields the top instance and leaves items as the caller passed it; otherwise the
// walk below fills items.
xrchandle<ND_Instance_J03> findInstance(ND_NamedModel_J03 model, xrchandle<xstringsequence> path,
                                        xrchandle<ND_ItemSeq_J03> &items)
{
    xrchandle<ND_FamilyTable_J03> table = model.model.isNull() ? nullptr : model.model->getFamTable();
    if (table.isNull())
        return nullptr;
    xrchandle<ND_Instance_J03> top = table->getTopParent();
    if (top.isNull())
        return nullptr;
    if (!pathPresent(path))
        return top;
    return findChildInstance(top, 0, path, items);
}

// Walks one path name per level. For the path A, B it takes the top's items and finds A, then
// takes A's items and finds B, and at depth 2 returns B. So items ends as the list of B's parent,
// the table B belongs to. The first child with the name is followed without trying later ones.
xrchandle<ND_Instance_J03> findChildInstance(xrchandle<ND_Instance_J03> instance, int32_t depth,
                                             xrchandle<xstringsequence> path, xrchandle<ND_ItemSeq_J03> &items)
{
    if (depth == lengthOf(path.get()))
        return instance;
    xstring name = path->get(depth);
    items = instance->getItems();
    xrchandle<ND_InstanceSeq_J03> children = instance->getChildren();
    int32_t n = children.isNull() ? 0 : children->length();
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Instance_J03> child = children->get(i);
        // A null child matches no name.
        if (!child.isNull() && child->getName() == name)
            return findChildInstance(child, depth + 1, path, items);
    }
    return nullptr;
}

bool checkInstance(ND_NamedModel_J03 model, xrchandle<xstringsequence> path, xrchandle<xstringsequence> names,
                   xrchandle<xboolsequence> flags)
{
    xrchandle<ND_ItemSeq_J03> items;
    xrchandle<ND_Instance_J03> instance = findInstance(model, path, items);
    if (instance.isNull())
        return false;
    return checkInstanceItems(instance, names, items, flags);
}

// Looks only at names whose flag is still set, so names needs an entry for each such position.
// With a parent item list, names missing from it lose their flag. Without one the flags stay as
// they are and only the return value depends on the instance's cells.
bool checkInstanceItems(xrchandle<ND_Instance_J03> instance, xrchandle<xstringsequence> names,
                        xrchandle<ND_ItemSeq_J03> items, xrchandle<xboolsequence> flags)
{
    bool any = false;
    int32_t n = flags->length();
    for (int32_t i = 0; i < n; i++) {
        if (!flags->get(i))
            continue;
        xstring text = names->get(i);
        if (!items.isNull()) {
            if (itemsContain(items, text))
                any = true;
            else
                flags->set(i, 0);
        } else if (!instance.isNull()) {
            xrchandle<ND_ValueDict_J03> cells = instance->getCellValues();
            // The last name with a cell decides.
            if (!cells.isNull() && !text.IsNull() && cells->lookup(text, nullptr))
                any = !itemsContain(instance->getItems(), text);
        }
    }
    return any;
}

// An empty or null sequence is false, so a request that named nothing does not pass as fully
// allowed.
bool allTrue(xrchandle<xboolsequence> flags)
{
    int32_t n = flags.isNull() ? 0 : flags->length();
    if (n == 0)
        return false;
    for (int32_t i = 0; i < n; i++)
        if (!flags->get(i))
            return false;
    return true;
}
