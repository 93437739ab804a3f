/*
** The ND of one family-table instance.
**
** The path search walks the tree with an explicit stack, so a tree of any
** depth is searched without deepening the call stack. A null element of a
** sequence is kept where the result is a conversion of that sequence (the
** instance's parameter set) and skipped where the result only collects hits.
*/
#include "nd/engine/ndinstnd.h"

#include <typeinfo>
#include <vector>

#include "nd/engine/nddepset.h"
#include "nd/engine/ndfamily.h"
#include "nd/engine/ndidentity.h"
#include "nd/engine/ndorder.h"
#include "nd/gen/nd_value_k01.h"

namespace {

/* The search of nd_find_instance_path_*: depth-first, a child's subtree
** before its next sibling. Each frame holds the children of the instance
** taken last from the frame below, so on a hit the frames name the
** ancestors from the nearest up. */
template <class Seq, class Instance> bool find_path(Instance *root, xrchandle<Seq> *path, const xstring &name)
{
    if (!root || name.IsNull())
        return false;
    struct frame {
        xrchandle<Seq> children;
        int32_t next;
    };
    std::vector<frame> frames;
    xrchandle<Seq> top = root->getChildren();
    if (!top.isNull())
        frames.push_back({top, 0});
    while (!frames.empty()) {
        if (frames.back().next >= frames.back().children->length()) {
            frames.pop_back();
            continue;
        }
        frame &at = frames.back();
        xrchandle<Instance> child = at.children->get(at.next++);
        if (child.isNull())
            continue;
        if (child->getName() == name) {
            xrchandle<Seq> local;
            xrchandle<Seq> &out = path ? *path : local;
            if (out.isNull())
                out = new Seq();
            out->append(child);
            for (size_t k = frames.size() - 1; k > 0; k--)
                out->append(frames[k - 1].children->get(frames[k - 1].next - 1));
            return true;
        }
        xrchandle<Seq> below = child->getChildren();
        if (!below.isNull() && below->length() > 0)
            frames.push_back({below, 0});
    }
    return false;
}

template <class Seq> xrchandle<Seq> sorted_instances(Seq *instances)
{
    if (!instances || instances->length() == 0)
        return xrchandle<Seq>();
    return nd_sorted_copy(instances);
}

template <class Instance> bool sort_children(Instance *instance)
{
    if (!instance)
        return false;
    auto children = instance->getChildren();
    if (children.isNull() || children->length() < 2)
        return false;
    auto sorted = sorted_instances(children.get());
    // The sequence object stays: holders of it see the new order.
    children->clear();
    children->insertAll(0, sorted.get());
    return true;
}

} // namespace

bool nd_find_instance_path_j03(xrchandle<ND_Instance_J03> root, xrchandle<ND_InstanceSeq_J03> *path,
                               const xstring &name)
{
    return find_path(root.get(), path, name);
}

bool nd_find_instance_path_l03(xrchandle<ND_Instance_L03> root, xrchandle<ND_InstanceSeq_L03> *path,
                               const xstring &name)
{
    return find_path(root.get(), path, name);
}

xrchandle<ND_ParamSet_J03> nd_instance_params_j03(xrchandle<ND_ParamSet_J03> parameters,
                                                  xrchandle<ND_FamilyTable_J03> table, const char16_t *name)
{
    xrchandle<ND_ParamArray> generic;
    if (!parameters.isNull())
        generic = parameters->getParameters();
    if (generic.isNull() || generic->length() == 0)
        return new ND_ParamSet_J03_i();
    // Instances are stored under upper-case names; the search is exact.
    xrchandle<ND_InstanceSeq_J03> path;
    bool found =
        !table.isNull() && name && nd_find_instance_path_j03(table->getTopParent(), &path, xstring(name).ToUpper());
    // The cells of the path from the instance up, taken once: a parameter
    // takes the first of them holding its name. Empty ones can hold none.
    std::vector<xrchandle<ND_ValueDict_J03>> cells;
    for (int32_t i = 0, n = found ? path->length() : 0; i < n; i++) {
        ND_Instance_J03 *instance = path->elementAt(i).get();
        if (xrchandle<ND_ValueDict_J03> dict = instance ? instance->getCellValues() : nullptr;
            !dict.isNull() && dict->count > 0)
            cells.push_back(std::move(dict));
    }
    // Handles move into place wherever they can: each count taken is an
    // atomic operation, and an instance's set holds a parameter per generic one.
    const int32_t n = generic->length();
    xrchandle<ND_ParamArray> out(new ND_ParamArray(n));
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Parameter_J03> parameter = generic->elementAt(i);
        if (parameter.isNull()) {
            out->append(std::move(parameter));
            continue;
        }
        xrchandle<ND_Value_J03> hit;
        bool changed = false;
        if (!cells.empty()) {
            xrchandle<ND_ParameterDef_J03> definition = parameter->getDefinition();
            if (!definition.isNull()) {
                const xstring key = definition->getVyrEName();
                for (const xrchandle<ND_ValueDict_J03> &dict : cells)
                    if ((changed = nd_cell_value(dict, key, &hit)))
                        break;
            }
        }
        // A parameter no cell changes is the generic's own, shared: a new
        // one would hold the same definition and value, and each instance
        // of a large table would otherwise hold a copy of every parameter.
        if (!changed && typeid(*parameter.get()) == typeid(ND_Parameter_J03_i)) {
            out->append(std::move(parameter));
            continue;
        }
        xrchandle<ND_Value_J03> value = changed ? std::move(hit) : parameter->getValue();
        out->append(new ND_Parameter_J03_i(parameter->getDefinition(), std::move(value)));
    }
    return new ND_ParamSet_J03_i(std::move(out));
}

xrchandle<ND_ParamSet_K01> nd_instance_param_increments(const char16_t *, xrchandle<ND_ParamSet_K01> parameters,
                                                        xrchandle<ND_Instance_J03> instance)
{
    return nd_instance_cell_params(
        parameters, instance.get(),
        [](const xrchandle<ND_Parameter_K01> &parameter, const xrchandle<ND_ParameterDef_K01> &definition,
           const xrchandle<ND_Value_J03> &cell) -> xrchandle<ND_Parameter_K01> {
            xrchandle<ND_Value_K01> generic = parameter->getValue();
            xrchandle<ND_UnitDef_K01> unit;
            if (!generic.isNull())
                unit = generic->getunit();
            xrchandle<ND_Value_K01_i> value(unit.isNull() ? new ND_Value_K01_i() : new ND_Value_K01_i(unit));
            value->setValue(cell->getValue());
            value->setDoubleEpsilon(cell->getDoubleEpsilon());
            return new ND_Parameter_K01_i(definition, value.get());
        });
}

xrchandle<ND_Model_L03> nd_instance_model_l03(void *model, const char16_t *name, xrchandle<ND_Model_L03> generic,
                                              xrchandle<ND_Instance_L03> instance, xrchandle<ND_Model_L03> cached)
{
    if (generic.isNull())
        return xrchandle<ND_Model_L03>();
    xrchandle<ND_DependencySet_L03> generic_set, changed;
    if (xrchandle<ND_ModelDependencies_L03> d = generic->getDependencies(); !d.isNull())
        generic_set = d->getDependencies();
    ndmod_changed_member_dependencies(changed, name, generic_set, cached);
    // Made even over no set: the increment always says which dependencies it changes.
    xrchandle<ND_ModelDependencies_L03> dependencies(new ND_ModelDependencies_L03_i(changed));

    xrchandle<ND_ModelDescriptor_J03> own = generic->getDescriptor();
    xrchandle<ND_ModelDescriptor_J03> descriptor(
        own.isNull() ? new ND_ModelDescriptor_J03_i(xstring(name), xstring(), xstring(), xstring(), XINT_NULL)
                     : new ND_ModelDescriptor_J03_i(xstring(name), own->getName(), own->getType(), own->getSubType(),
                                                    own->getRevNum()));
    return new ND_Model_L03_i(descriptor, nullptr, dependencies,
                              nd_instance_param_overrides(generic->getParameters(), instance), nullptr, nullptr,
                              nullptr, generic->getVerified(), nd_make_bounding_box(model, name));
}

bool nd_sort_instance_children_j03(xrchandle<ND_Instance_J03> instance) { return sort_children(instance.get()); }

bool nd_sort_instance_children_l03(xrchandle<ND_Instance_L03> instance) { return sort_children(instance.get()); }

xrchandle<ND_InstanceSeq_J03> nd_sorted_instances_j03(xrchandle<ND_InstanceSeq_J03> instances)
{
    return sorted_instances(instances.get());
}

xrchandle<ND_InstanceSeq_L03> nd_sorted_instances_l03(xrchandle<ND_InstanceSeq_L03> instances)
{
    return sorted_instances(instances.get());
}
