/*
** Queueing: value and parameter records for a model or one of its
** family-table instances, and the derived records of the instances below
** it, in pre-order. Nothing here changes a model; the queue and the name
** table only grow. A record's indices are positions of full names in the
** name table ("name.suffix" for a model, "instance<generic>.suffix" for an
** instance).
*/
#include "nd/editor/ndeditor.h"

namespace {

// A null sequence counts as empty, so a path that was not given needs no separate test.
int32_t lengthOf(xtbsequence<xstring> *s) { return s ? s->length() : 0; }

bool missing(const xstring &s) { return s.IsNull() || s.IsEmpty(); }

/* The simple-value kind a parameter's value holds, 0 when it holds none. */
int32_t kindOf(xrchandle<ND_Value_J03> value)
{
    // A null value and a value without a simple value both end as kind 0, so they match each other
    // and differ from a cell of a non-zero kind.
    xrchandle<ND_SimpleValue_J03> simple = value.isNull() ? nullptr : value->getValue();
    return simple.isNull() ? 0 : simple->getDiscr();
}

/* Whether the cell the family table already holds for the parameter's name
** has another kind than the parameter's new value. */
bool conflictsWithCell(xrchandle<ND_Instance_J03> top, xrchandle<ND_Value_J03> value, const xstring &name)
{
    if (value.isNull() || top.isNull() || name.IsNull())
        return false;
    int32_t kind = kindOf(value);
    // Only the first instance found in pre-order is consulted; a cell for the same name further
    // down does not count.
    xrchandle<ND_Instance_J03> inst = findItemInstance(top, name);
    if (inst.isNull())
        return false;
    xrchandle<ND_ValueDict_J03> cells = inst->getCellValues();
    xrchandle<ND_Value_J03> cell;
    if (cells.isNull() || !cells->lookup(name, &cell) || cell.isNull())
        return false;
    // Kinds are compared, not values: a new value of kind 3 passes against a cell of kind 3 and
    // conflicts with a cell of kind 0.
    return kindOf(cell) != kind;
}

template <class Array> bool checkParameterKinds(ND_NamedModel_J03 &model, xrchandle<Array> parameters)
{
    xrchandle<ND_FamilyTable_J03> table = model.model->getFamTable();
    // Starting at the table's top parent lets the search reach instances above the given model as
    // well. Without a table, top stays null and conflictsWithCell reports no conflict.
    xrchandle<ND_Instance_J03> top = table.isNull() ? nullptr : table->getTopParent();
    int32_t n = parameters.isNull() ? 0 : parameters->length();
    for (int32_t i = 0; i < n; i++) {
        auto parameter = parameters->get(i);
        if (parameter.isNull())
            continue;
        // The name is the parameter's own, so a null element earlier in the
        // array (which has no name) cannot shift the pairing.
        auto definition = parameter->getDefinition();
        xstring name = definition.isNull() ? xstring() : definition->getVyrEName();
        // Going through the raw pointer turns a K01 value into a J03 handle, so one comparison
        // serves both array types. The first conflict rejects the whole array.
        if (conflictsWithCell(top, parameter->getValue().get(), name))
            return false;
    }
    return true;
}

// Null elements are left out, while a parameter without a definition adds a null name. The result
// can therefore be shorter than the array and must not be paired with it by index: three elements
// with the second one null give two names.
template <class Array> xrchandle<xstringsequence> namesOf(xrchandle<Array> parameters)
{
    xrchandle<xstringsequence> names(xstringsequence_new());
    int32_t n = parameters.isNull() ? 0 : parameters->length();
    for (int32_t i = 0; i < n; i++) {
        auto parameter = parameters->get(i);
        if (parameter.isNull())
            continue;
        auto definition = parameter->getDefinition();
        names->append(definition.isNull() ? xstring() : definition->getVyrEName());
    }
    return names;
}

} // namespace

/* ---- Helpers. */

int32_t internModelName(ND_ModelEditor_J03_i *editor, const xstring &name)
{
    int32_t idx = indexOfName(name, editor->modelNames);
    if (idx == -1) {
        // The index is the length before the append: in a table of 2 names a new one gets index 2.
        // A name that is already there keeps its old index, so records queued for the same model
        // share it.
        idx = editor->modelNames->length();
        editor->modelNames->append(name);
    }
    return idx;
}

// Builds a new sequence instead of extending the given one, because that path is also handed to
// the parent's record and is the base for the next sibling's path. A null path gives a path of one
// name.
xrchandle<xstringsequence> appendedPath(xrchandle<xstringsequence> path, const xstring &name)
{
    xrchandle<xstringsequence> result(xstringsequence_new());
    int32_t n = lengthOf(path.get());
    for (int32_t i = 0; i < n; i++)
        result->append(path->get(i));
    result->append(name);
    return result;
}

xrchandle<xstringsequence> dictionaryKeys(xrchandle<ND_SimpleValueDict_J03> values)
{
    xrchandle<xstringsequence> keys(xstringsequence_new());
    // Slots without a usable key are passed over, so the result can be shorter than the slot
    // count. The dictionary must not be null; assignValues tests for that before it calls.
    int32_t n = values->slotCount();
    for (int32_t i = 0; i < n; i++) {
        xstring key;
        if (values->getKeyAt(i, &key) && !missing(key))
            keys->append(key);
    }
    return keys;
}

xrchandle<xstringsequence> parameterNames(xrchandle<ND_ParamArray> parameters) { return namesOf(parameters); }

xrchandle<xstringsequence> parameterNamesK01(xrchandle<ND_ParamArray_K01> parameters) { return namesOf(parameters); }

bool checkParameters(ND_NamedModel_J03 model, xrchandle<ND_ParamArray> parameters, xrchandle<xstringsequence>,
                     xrchandle<xboolsequence>)
{
    return checkParameterKinds(model, parameters);
}

bool checkParametersK01(ND_NamedModel_J03 model, xrchandle<ND_ParamArray_K01> parameters, xrchandle<xstringsequence>,
                        xrchandle<xboolsequence>)
{
    return checkParameterKinds(model, parameters);
}

// Looks at the instance's own items before descending, so an ancestor wins over its descendants
// and an earlier sibling's branch over a later one. The starting instance must not be null; null
// children are stepped over.
xrchandle<ND_Instance_J03> findItemInstance(xrchandle<ND_Instance_J03> instance, const xstring &name)
{
    xrchandle<ND_ItemSeq_J03> items = instance->getItems();
    int32_t n = items.isNull() ? 0 : items->length();
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Item_J03> item = items->get(i);
        if (!item.isNull() && item->getName() == name)
            return instance;
    }
    xrchandle<ND_InstanceSeq_J03> children = instance->getChildren();
    n = children.isNull() ? 0 : children->length();
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Instance_J03> child = children->get(i);
        if (child.isNull())
            continue;
        xrchandle<ND_Instance_J03> found = findItemInstance(child, name);
        if (!found.isNull())
            return found;
    }
    return nullptr;
}

// All or nothing: the result is the given dictionary itself, not a reduced copy, or null when it
// holds no names or checkInstanceItems returns true. queueChildInstances drops an instance on
// null, while queueRecord just stores the null.
xrchandle<ND_SimpleValueDict_J03> selectInstanceValues(xrchandle<ND_Instance_J03> instance,
                                                       xrchandle<ND_SimpleValueDict_J03> values)
{
    xrchandle<xstringsequence> names = dictionaryKeys(values);
    if (names->length() == 0)
        return nullptr;
    // One flag per name, at the same index and starting at 1.
    xrchandle<xboolsequence> flags(xboolsequence_new());
    for (int32_t i = 0; i < names->length(); i++)
        flags->append(1);
    if (checkInstanceItems(instance, names, nullptr, flags))
        return nullptr;
    return values;
}

/* ---- Queueing operations of the editor. */

bool ND_ModelEditor_J03_i::assignValue(ND_NamedModel_J03 model, xrchandle<xstringsequence> path, const char *name,
                                       xrchandle<ND_SimpleValue_J03> value)
{
    // A single value travels as a dictionary of one entry, so it meets the same name checks and
    // queues the same derived records as a larger set.
    xrchandle<ND_SimpleValueDict_J03> values(ND_SimpleValueDict_J03::create());
    values->set(name, value);
    return static_cast<ND_ModelEditor_J03 *>(this)->assignValues(model, path, values);
}

// Queues one record per accepted child and recurses below it, with the same modelIndex throughout.
// The result only tells whether a direct child was queued; that is enough, since deeper records
// exist only below a queued child.
bool ND_ModelEditor_J03_i::queueChildInstances(ND_NamedModel_J03 model, xrchandle<ND_Instance_J03> instance,
                                               xrchandle<xstringsequence> path, int32_t modelIndex,
                                               xrchandle<ND_SimpleValueDict_J03> values,
                                               xrchandle<ND_ParamArray> parameters,
                                               xrchandle<ND_ParamArray_K01> parametersK01)
{
    xrchandle<ND_InstanceSeq_J03> children = instance->getChildren();
    int32_t n = children.isNull() ? 0 : children->length();
    // With parameters, each non-null child is queued and its values stay null; with values, a
    // child must first pass selectInstanceValues.
    bool parameterMode = !parameters.isNull() || !parametersK01.isNull();
    bool queued = false;
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Instance_J03> child = children->get(i);
        // A null child has no name to queue under, nor any subtree.
        if (child.isNull())
            continue;
        xrchandle<ND_SimpleValueDict_J03> childValues;
        if (!parameterMode) {
            childValues = selectInstanceValues(child, values);
            // Leaving here drops the child's whole subtree, not just its own record.
            if (childValues.isNull())
                continue;
        }
        xstring name = child->getName();
        xrchandle<xstringsequence> childPath = appendedPath(path, name);
        xrchandle<AssignparamsData> record(new AssignparamsData(childPath, childValues, parameters, parametersK01));
        record->modelIndex = modelIndex;
        record->updateCells = false;
        record->instanceIndex = internModelName(this, model.fullName(name));
        // Appending before the recursion gives the pre-order: children A, with a child A1, and B
        // are queued as A, A1, B.
        assignments->append(record);
        queued = true;
        queueChildInstances(model, child, childPath, modelIndex, childValues, parameters, parametersK01);
    }
    return queued;
}

namespace {

/* The record for a checked model (an instance of it with a path), then the
** records of the instances below it. False when the path's last element or
** its instance is missing; the model's full name stays interned. */
bool queueRecord(ND_ModelEditor_J03_i *editor, ND_NamedModel_J03 &model, xrchandle<xstringsequence> path,
                 xrchandle<ND_SimpleValueDict_J03> values, xrchandle<ND_ParamArray> j03,
                 xrchandle<ND_ParamArray_K01> k01)
{
    xrchandle<ND_ItemSeq_J03> items;
    xrchandle<ND_Instance_J03> instance = findInstance(model, path, items);
    xstring fullName = model.fullName(xstring());
    // A record under no name could never be matched to a fetched model.
    if (missing(fullName))
        return false;
    xrchandle<AssignparamsData> record(new AssignparamsData(path, values, j03, k01));
    record->modelIndex = internModelName(editor, fullName);
    if (lengthOf(path.get()) > 0) {
        xstring last = path->get(path->length() - 1);
        if (missing(last) || instance.isNull())
            return false;
        record->instanceIndex = internModelName(editor, model.fullName(last));
        // Only assignValues passes a path, and it has already refused a null dictionary, which
        // selectInstanceValues could not take.
        record->setInstanceValues(selectInstanceValues(instance, values));
    }
    // The append comes after the last check, so a refused call leaves the queue as it was, and
    // before the children, so that the parent's record precedes theirs.
    editor->assignments->append(record);
    // The children are tested against the full dictionary, even when the selection for this
    // instance gave null. Their result is ignored, because the model's own record is already
    // queued.
    if (!instance.isNull())
        editor->queueChildInstances(model, instance, path, record->modelIndex, values, j03, k01);
    return true;
}

// The array arrives twice: as parameters for the shared templates, and in the j03 or k01 slot that
// its record keeps. Names and kinds are both checked before anything is queued or interned here.
template <class Array>
bool queueParameters(ND_ModelEditor_J03_i *editor, ND_NamedModel_J03 &model, xrchandle<Array> parameters,
                     xrchandle<ND_ParamArray> j03, xrchandle<ND_ParamArray_K01> k01)
{
    xrchandle<xstringsequence> names = namesOf(parameters);
    if (!allTrue(checkNames(editor, model, nullptr, names, true, false)))
        return false;
    if (!checkParameterKinds(model, parameters))
        return false;
    return queueRecord(editor, model, nullptr, nullptr, j03, k01);
}

} // namespace

bool ND_ModelEditor_J03_i::assignValues(ND_NamedModel_J03 model, xrchandle<xstringsequence> path,
                                        xrchandle<ND_SimpleValueDict_J03> values)
{
    // A null dictionary holds no names, as an empty one.
    if (values.isNull())
        return false;
    xrchandle<xstringsequence> names = dictionaryKeys(values);
    // One name that fails its check refuses the whole dictionary; there is no partial queueing.
    if (!allTrue(checkNames(this, model, path, names, false, true)))
        return false;
    return queueRecord(this, model, path, values, nullptr, nullptr);
}

bool ND_ModelEditor_J03_i::assignParameters(ND_NamedModel_J03 model, xrchandle<ND_ParamArray> parameters)
{
    return queueParameters(this, model, parameters, parameters, nullptr);
}

bool ND_ModelEditor_J03_i::assignParametersK01(ND_NamedModel_J03 model, xrchandle<ND_ParamArray_K01> parameters)
{
    return queueParameters(this, model, parameters, nullptr, parameters);
}
