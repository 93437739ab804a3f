/*
** Family-table cells and copies: an instance's cell value for a parameter,
** the parameter overrides one instance makes to its generic model, and the
** copy of an L03 family table without the per-instance increments that an
** extracted model carries.
**
** Nothing is kept and nothing is reported: null inputs give null or false.
** Results are new objects holding one reference for the caller; values,
** definitions and the instance fields a node copy takes over are shared
** with the input, which is never changed. A null element of a source
** sequence stays a null element at its place in a copy.
*/
#pragma once

#include <type_traits>

#include "nd/gen/nd_famtable_j03.h"
#include "nd/gen/nd_parameter_k01.h"
#include "nd/gen/ndmodel_l03.h"

/* The parameter whose cells only name the instance: never an override. */
inline constexpr const char *ND_COMMON_NAME_PARAM = "QVL_COMMON_NAME";

/* The value under name in a cell dictionary: false when there is none.
** A null name is no key (the dictionaries raise on it), and a cell holding
** no value counts as none, as the version conversions drop it, so it never
** takes the place of a value. */
template <class Cells, class Value> bool nd_cell_value(const Cells &cells, const xstring &name, Value *out)
{
    return !name.IsNull() && !cells.isNull() && cells->lookup(name, out) && !out->isNull();
}

/* The same in the instance's cells. */
template <class Instance, class Value> bool nd_instance_cell(Instance *instance, const xstring &name, Value *out)
{
    return instance && !name.IsNull() && nd_cell_value(instance->getCellValues(), name, out);
}

/* The generic parameters, in order, whose names the instance's cells hold,
** the common-name parameter left out: make(parameter, definition, cell)
** gives what stands for each in a new set. Null when none does. */
template <class Instance, class Make>
xrchandle<ND_ParamSet_K01> nd_instance_cell_params(xrchandle<ND_ParamSet_K01> parameters, Instance *instance, Make make)
{
    xrchandle<ND_ParamArray_K01> generic;
    if (!parameters.isNull())
        generic = parameters->getParameters();
    if (!instance || instance->getCellValues().isNull() || generic.isNull() || generic->length() == 0)
        return xrchandle<ND_ParamSet_K01>();
    xrchandle<ND_ParamSet_K01_i> out(new ND_ParamSet_K01_i());
    for (int32_t i = 0, n = generic->length(); i < n; i++) {
        xrchandle<ND_Parameter_K01> parameter = generic->get(i);
        xrchandle<ND_ParameterDef_K01> definition;
        if (!parameter.isNull())
            definition = parameter->getDefinition();
        if (definition.isNull())
            continue;
        xstring name = definition->getVyrEName();
        typename std::remove_pointer_t<decltype(instance->getCellValues().get())>::ndvalue cell;
        if (name == ND_COMMON_NAME_PARAM || !nd_instance_cell(instance, name, &cell))
            continue;
        out->append(make(parameter, definition, cell));
    }
    if (out->getParameters()->length() == 0)
        return xrchandle<ND_ParamSet_K01>();
    return out.get();
}

/* The first instance of the sequence, in order, holding a cell under name
** (compared exactly): true and its value in *out. False when none does. */
bool nd_find_instance_cell_j03(const xstring &name, xrchandle<ND_InstanceSeq_J03> instances,
                               xrchandle<ND_Value_J03> *out);
/* The same over L03 instances; the hit's simple value becomes target's
** Value, the target keeping its other attributes. */
bool nd_find_instance_cell_l03(const xstring &name, xrchandle<ND_InstanceSeq_L03> instances, ND_Value_J03 *target);

/* The generic parameters that the instance's cells override, in the
** generic's order: each a new parameter over the cell's value and the
** generic's definition. Null when nothing is overridden (never an empty
** set); the common-name parameter is never overridden. */
xrchandle<ND_ParamSet_K01> nd_instance_param_overrides(xrchandle<ND_ParamSet_K01> parameters,
                                                       xrchandle<ND_Instance_L03> instance);

/* A copy of the instance and, in order, of every instance below it, without
** model or system-parameter increments. Null for null. */
xrchandle<ND_Instance_L03> nd_copy_instance_tree(xrchandle<ND_Instance_L03> instance);
/* A new table over nd_copy_instance_tree of the top instance; null for null. */
xrchandle<ND_FamilyTable_L03> nd_copy_family_table(xrchandle<ND_FamilyTable_L03> table);
/* A new model sharing every attribute of model but its family table, which
** is nd_copy_family_table of it. Null for null. */
xrchandle<ND_Model_L03> nd_model_without_increments(xrchandle<ND_Model_L03> model);
