/*
** Family-table cells and copies.
**
** A tree is walked with an explicit stack, so however deep a tree is, its
** depth never reaches the call stack. Cell look-ups skip what cannot hold
** the cell: a null instance, an instance without cells, a null name.
*/
#include "nd/engine/ndfamily.h"

#include <utility>
#include <vector>

#include "nd/gen/nd_value_k01.h"

namespace {

/* The first instance in order holding a cell under name. */
template <class Seq, class Value> bool first_cell(Seq *instances, const xstring &name, Value *out)
{
    if (!instances)
        return false;
    // A cell under the name that holds no value does not end the search: if the first of three
    // instances has such a cell and the other two hold values, the second one's value is returned.
    for (int32_t i = 0, n = instances->length(); i < n; i++)
        if (nd_instance_cell(instances->get(i).get(), name, out))
            return true;
    return false;
}

} // namespace

bool nd_find_instance_cell_j03(const xstring &name, xrchandle<ND_InstanceSeq_J03> instances,
                               xrchandle<ND_Value_J03> *out)
{
    // A look-up can write its result and still fail on a null value, so it fills a local handle
    // and the caller's stays untouched on a miss. With a null out the call is a plain existence
    // test.
    xrchandle<ND_Value_J03> value;
    if (!first_cell(instances.get(), name, &value))
        return false;
    if (out)
        *out = value;
    return true;
}

bool nd_find_instance_cell_l03(const xstring &name, xrchandle<ND_InstanceSeq_L03> instances, ND_Value_J03 *target)
{
    xrchandle<ND_Value_K01> value;
    if (!first_cell(instances.get(), name, &value))
        return false;
    // The value needs no null test here, since first_cell succeeds only with a non-null one.
    if (target)
        target->setValue(value->getValue());
    return true;
}

xrchandle<ND_ParamSet_K01> nd_instance_param_overrides(xrchandle<ND_ParamSet_K01> parameters,
                                                       xrchandle<ND_Instance_L03> instance)
{
    return nd_instance_cell_params(parameters, instance.get(),
                                   [](const xrchandle<ND_Parameter_K01> &,
                                      const xrchandle<ND_ParameterDef_K01> &definition,
                                      const xrchandle<ND_Value_K01> &cell) -> xrchandle<ND_Parameter_K01> {
                                       // The generic parameter itself is ignored: only its
                                       // definition and the cell go into the new one.
                                       return new ND_Parameter_K01_i(definition, cell);
                                   });
}

xrchandle<ND_Instance_L03> nd_copy_instance_tree(xrchandle<ND_Instance_L03> instance)
{
    if (instance.isNull())
        return xrchandle<ND_Instance_L03>();
    // The node copy leaves children and both increments unset.
    xrchandle<ND_Instance_L03_i> top(new ND_Instance_L03_i(instance));
    // Each entry pairs a source instance with its copy, whose children are still to be added. The
    // copies are bare pointers, kept alive by top and by the parents they were added to.
    std::vector<std::pair<xrchandle<ND_Instance_L03>, ND_Instance_L03_i *>> pending;
    pending.emplace_back(instance, top.get());
    while (!pending.empty()) {
        // Taken by value, because the pushes below can reallocate the stack.
        std::pair<xrchandle<ND_Instance_L03>, ND_Instance_L03_i *> at = pending.back();
        pending.pop_back();
        xrchandle<ND_InstanceSeq_L03> children = at.first->getChildren();
        // An empty sequence ends the same way as a null one, with the copy's children left unset.
        if (children.isNull())
            continue;
        for (int32_t i = 0, n = children->length(); i < n; i++) {
            xrchandle<ND_Instance_L03> child = children->get(i);
            xrchandle<ND_Instance_L03_i> copy;
            if (!child.isNull())
                copy = new ND_Instance_L03_i(child);
            // All children of a node are added in one pass, so sibling order holds although the
            // stack visits the last sibling's subtree first. The add must come before this turn
            // ends, when the local handle lets go of the copy.
            at.second->addChild(copy.get());
            if (!child.isNull())
                pending.emplace_back(child, copy.get());
        }
    }
    return top.get();
}

xrchandle<ND_FamilyTable_L03> nd_copy_family_table(xrchandle<ND_FamilyTable_L03> table)
{
    if (table.isNull())
        return xrchandle<ND_FamilyTable_L03>();
    xrchandle<ND_FamilyTable_L03_i> copy(new ND_FamilyTable_L03_i());
    // A table without a top instance still gives a new table, its top null.
    copy->setTopParent(nd_copy_instance_tree(table->getTopParent()));
    return copy.get();
}

xrchandle<ND_Model_L03> nd_model_without_increments(xrchandle<ND_Model_L03> model)
{
    if (model.isNull())
        return xrchandle<ND_Model_L03>();
    // The shared attributes are the same objects in both models, so a change made inside one shows
    // in the other.
    return new ND_Model_L03_i(model->getDescriptor(), model->getProperties(), model->getDependencies(),
                              model->getParameters(), nd_copy_family_table(model->getFamTable()), model->getVerKey(),
                              model->getDesignatedItems(), model->getVerified(), model->getBoundingBox());
}
