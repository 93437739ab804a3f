/*
** The model ND builders.
**
** Instance ND is derived from the generic's cached ND of the same version;
** an instance's header decides only where its dependencies come from. The
** instance trees are walked by recursion, one call per tree level, which the
** XML reader's nesting limit bounds. A null child stays a null child.
*/
#include "nd/engine/ndbuild.h"

#include "coretools/vyrdebug.h"
#include "fileaccess/pfandhooks.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobject.h"
#include "modeldata/pobjparam.h"
#include "nd/engine/nddepconv.h"
#include "nd/engine/nddepset.h"
#include "nd/engine/ndidentity.h"
#include "nd/engine/ndinstnd.h"
#include "nd/engine/ndlocate.h"
#include "nd/engine/ndmodelcache.h"

namespace {

/* Merge-state bit of a header: its dependencies are still to be merged. */
constexpr int kDependenciesToMerge = 1;

/* An instance name as the cache keys it; null for none. */
struct cache_key {
    // A null pointer and a null string both end as a null text, so get() answers null for either.
    // A null key selects the generic's own entry, as in nd_cached_j03(model, nullptr).
    explicit cache_key(const char16_t *wide) : text(wide ? xstring(wide) : xstring()) {}
    explicit cache_key(const xstring &name) : text(name) {}
    // The pointer belongs to text and lasts no longer than the key. A temporary key, as in
    // cache_key(name).get() inside a call's arguments, is enough because it lives to the end of
    // that full expression. Storing the pointer in a variable from a temporary would leave it
    // dangling.
    const char *get() const { return text.IsNull() ? nullptr : static_cast<const char *>(text); }
    xstring text;
};

// The result points into s, so the string has to outlive its use; callers pass a named string, not
// a temporary. A null string gives null, which the builders read as no instance name.
const char16_t *wide_of(const xstring &s) { return s.IsNull() ? nullptr : static_cast<const char16_t *>(s); }

/* The descriptor of a family-table instance: named after it within the
** generic's library, with the generic's type, subtype and revision. */
xrchandle<ND_ModelDescriptor_J03> instance_descriptor(const xstring &name,
                                                      const xrchandle<ND_ModelDescriptor_J03> &generic)
{
    // Without a generic descriptor there is only the name to give; the revision becomes XINT_NULL,
    // not 0, which would read as a real number.
    if (generic.isNull())
        return new ND_ModelDescriptor_J03_i(name, xstring(), xstring(), xstring(), XINT_NULL);
    // The second argument, the library, is the generic's Name and not the generic's own library:
    // instance BOLT_M6 of generic BOLT gets library BOLT.
    return new ND_ModelDescriptor_J03_i(name, generic->getName(), generic->getType(), generic->getSubType(),
                                        generic->getRevNum());
}

/* The instance's L03 model from the cache: its own L03, else its L01 or J03
** brought up to L03; null when the cache holds none of them. */
xrchandle<ND_Model_L03> cached_instance_l03(void *model, const cache_key &key)
{
    xrchandle<ND_Model_L03> l03 = nd_cached_l03(model, key.get());
    if (!l03.isNull())
        return l03;
    // Reached only when no L03 is cached. A J03 is lifted in two steps, J03 to L01 and then L01 to
    // L03 below. The constructors are used directly because ndmod_model_l01_to_l03 would also walk
    // the family table, and with increments set that walk leads back to
    // ndmod_instance_increment_j03.
    xrchandle<ND_Model_L01> l01 = nd_cached_l01(model, key.get());
    if (l01.isNull()) {
        xrchandle<ND_Model_J03> j03 = nd_cached_j03(model, key.get());
        if (!j03.isNull())
            l01 = new ND_Model_L01_i(j03);
    }
    return l01.isNull() ? nullptr : new ND_Model_L03_i(l01);
}

/* The L03 node of an instance (a conversion of a J03 one, a copy of an L03
** one: children and increments left unset) and, one call per level, of every
** child below it, each child carrying the increment model that increment
** gives for it. A null child stays a null child. */
template <class Instance, class Increment>
xrchandle<ND_Instance_L03_i> tree_l03(const xrchandle<Instance> &source, const Increment &increment, bool sorted)
{
    // Ends the recursion for a null top; null children are caught in the loop before the call,
    // since made is dereferenced right after it.
    if (source.isNull())
        return nullptr;
    xrchandle<ND_Instance_L03_i> out(new ND_Instance_L03_i(source));
    auto children = source->getChildren();
    const int32_t n = children.isNull() ? 0 : children->length();
    for (int32_t i = 0; i < n; i++) {
        xrchandle<Instance> child = children->get(i);
        xrchandle<ND_Instance_L03_i> made;
        if (!child.isNull()) {
            // The child's whole subtree is built first, then the child gets its increment. Because
            // a node's increment is set by the level above, the top node of the tree ends up
            // without one.
            made = tree_l03(child, increment, sorted);
            made->setModelIncr(increment(child));
        }
        // A null child is added as null, so before any sorting the new list has the length and
        // positions of the source list.
        out->addChild(made.get());
    }
    // Sorting has to wait until the loop has added the last child. The flag travels down the
    // recursion, so each level sorts its own list.
    if (sorted)
        nd_sort_instance_children_l03(out.get());
    return out;
}

// Binds the generic's data to the increment callback and sorts the children. Capturing by
// reference is sound here because tree_l03 has finished with the callback before this function
// returns.
xrchandle<ND_Instance_L03_i> instance_tree_l03(const xrchandle<ND_Instance_J03> &source,
                                               const xrchandle<ND_ModelDescriptor_J03> &descriptor, void *model,
                                               const xrchandle<ND_DependencySet_L03> &dependencies,
                                               const xrchandle<ND_ParamSet_K01> &parameters, int increments)
{
    auto increment = [&](const xrchandle<ND_Instance_J03> &child) {
        return ndmod_instance_increment_j03(child, child->getName(), descriptor, model, dependencies, parameters,
                                            increments);
    };
    return tree_l03(source, increment, true);
}

// The variant for a tree that is L03 already: the increment comes from nd_instance_model_l03,
// given the instance's cached L03, and the children stay in their existing order. The name is held
// in a local because wide_of returns a pointer into it.
xrchandle<ND_Instance_L03_i> rebuilt_tree_l03(void *model, const xrchandle<ND_Model_L03> &source,
                                              const xrchandle<ND_Instance_L03> &instance)
{
    auto increment = [&](const xrchandle<ND_Instance_L03> &child) {
        const xstring name = child->getName();
        return nd_instance_model_l03(model, wide_of(name), source, child, nd_cached_l03(model, cache_key(name).get()));
    };
    return tree_l03(instance, increment, false);
}

/* A J01 target names no model type when its Type is null or empty; a null
** element is kept as it is. */
bool names_no_type(const xrchandle<ND_Dependency_J01> &dependency)
{
    if (dependency.isNull())
        return false;
    xrchandle<ND_ModelDescriptor_J01> target = dependency->getToModelDescriptor();
    // A dependency that has no target descriptor at all counts as naming no type, so the filter
    // drops it as well.
    if (target.isNull())
        return true;
    const xstring type = target->getType();
    return type.IsNull() || type.IsEmpty();
}

} // namespace

// Chooses between three origins. A found instance with the merge bit clear uses its own header;
// one with the bit set uses the source's list with the increment's replacements merged in;
// otherwise the generic's header is read. With flags 2, 2 & 1 is 0 and the instance's header is
// taken; with flags 3, 3 & 1 is 1 and the merge is tried.
xrchandle<ND_ModelDependencies_J03> ndmod_instance_dependencies_j03(xrchandle<ND_Model_J03> source,
                                                                    const char16_t *instance, void *model, int carry)
{
    P_object *generic = pmeta_get_p_obj(model);
    P_object *header = generic;
    P_object *found = instance && generic ? find_name_in_p_obj(generic, instance) : nullptr;
    if (found && !(p_obj_get_flag(found) & kDependenciesToMerge)) {
        // Its own list is current.
        header = found;
    } else if (found && !source.isNull()) {
        // Still to be merged, so the instance's header cannot be used yet. If the source has no
        // list or no increment is cached, control falls through to the final return with header
        // still the generic's.
        xrchandle<ND_ModelDependencies_J03> own = source->getDependencies();
        xrchandle<ND_Model_L03> increment = nd_cached_increments(model, cache_key(instance).get());
        if (!own.isNull() && !increment.isNull()) {
            xrchandle<ND_ModelDependencies_L01> replacements = ndmod_dependencies_to_l01(increment->getDependencies());
            if (replacements.isNull())
                return own;
            // The merge works on L01 sets, so the source's J03 set is wrapped as L01 here and the
            // merged result is turned back to J03 below. When there is nothing to replace, or the
            // merge yields nothing, the source's own object is handed back, not a copy.
            xrchandle<ND_ModelDependencies_L01> view(
                new ND_ModelDependencies_L01_i(xrchandle<ND_DependencySet_J03>(own->getDependencies())));
            xrchandle<ND_ModelDependencies_L01> merged;
            nd_merge_dependencies_l01(merged, view, replacements->getDependencies());
            if (merged.isNull())
                return own;
            return new ND_ModelDependencies_J03_i(xrchandle<ND_DependencySet_L01>(merged->getDependencies()));
        }
    }
    // header is the instance's only when its merge bit was clear; source may be null here and is
    // passed on as it is.
    return new ND_ModelDependencies_J03_i(
        xrchandle<ND_DependencySet_J03>(ndmod_dependency_set_from_pobj(header, source, carry != 0)));
}

xrchandle<ND_Model_J03> ndmod_instance_model_j03(void *model, const char16_t *instance, const char16_t *generic,
                                                 const char16_t *extension, int carry)
{
    // The null key asks for the generic's entry. The instance is derived from it alone, so without
    // it there is nothing to build from.
    xrchandle<ND_Model_J03> source = nd_cached_j03(model, nullptr);
    if (source.isNull())
        return nullptr;
    // Without a generic name the dependency lookup gets no instance and so reads the generic's
    // header. The parameters and the descriptor below still use the instance name.
    const char16_t *used = generic ? instance : nullptr;
    xrchandle<ND_ParamSet_J03> parameters =
        nd_instance_params_j03(source->getParameters(), source->getFamTable(), instance);
    xrchandle<ND_ModelDependencies_J03> dependencies = ndmod_instance_dependencies_j03(source, used, model, carry);
    xrchandle<ND_ModelDescriptor_J03> descriptor =
        nd_make_model_descriptor(instance, generic, extension, model, -1, -1);
    // Properties are shared with the generic's model. The family table is left out: its rows have
    // just been used to work out this instance's parameters.
    return new ND_Model_J03_i(descriptor, source->getProperties(), dependencies, parameters, nullptr, 1);
}

// Borrows the J03 logic: the L01 source is viewed as J03, the choice of origin is made there, and
// the resulting set is wrapped as L01. A null source leaves the view null, which rules out the
// merge branch. The result is an object even when the set inside it is null.
xrchandle<ND_ModelDependencies_L01> ndmod_instance_dependencies_l01(xrchandle<ND_Model_L01> source,
                                                                    const char16_t *instance, void *model, int carry)
{
    xrchandle<ND_Model_J03> view;
    if (!source.isNull())
        view = new ND_Model_J03_i(source);
    xrchandle<ND_ModelDependencies_J03> dependencies = ndmod_instance_dependencies_j03(view, instance, model, carry);
    xrchandle<ND_DependencySet_J03> set = dependencies.isNull() ? nullptr : dependencies->getDependencies();
    return new ND_ModelDependencies_L01_i(set);
}

xrchandle<ND_Model_L01> ndmod_instance_model_l01(void *model, const char16_t *instance, const char16_t *generic,
                                                 const char16_t *extension, int carry)
{
    xrchandle<ND_Model_L01> source = nd_cached_l01(model, nullptr);
    if (source.isNull())
        return nullptr;
    const char16_t *used = generic ? instance : nullptr;
    // The same substitution as for dependencies: with no generic name the box is asked for with a
    // null instance, the form ndmod_model_l01_to_l03 uses for the generic.
    xrchandle<ND_BoundingBoxMatrix> box = nd_make_bounding_box(model, used);
    xrchandle<ND_ParamSet_J03> parameters =
        nd_instance_params_j03(source->getParameters(), source->getFamTable(), instance);
    xrchandle<ND_ModelDependencies_L01> dependencies = ndmod_instance_dependencies_l01(source, used, model, carry);
    xrchandle<ND_ModelDescriptor_J03> descriptor =
        nd_make_model_descriptor(instance, generic, extension, model, -1, -1);
    return new ND_Model_L01_i(descriptor, source->getProperties(), dependencies, parameters, nullptr, nullptr, 1, box);
}

// The order matters: dependencies and parameters are converted and sorted first, because the
// family-table step compares each instance against these very sets to form its increments. The
// handle set is therefore read from the sorted object, not from the first conversion.
xrchandle<ND_Model_L03> ndmod_model_l01_to_l03(void *model, xrchandle<ND_Model_L01> source, int increments)
{
    if (source.isNull())
        return nullptr;
    xrchandle<ND_ModelDependencies_L01> from = source->getDependencies();
    xrchandle<ND_ModelDependencies_L03> dependencies(new ND_ModelDependencies_L03_i(
        xrchandle<ND_DependencySet_L01>(from.isNull() ? nullptr : from->getDependencies())));
    dependencies = nd_sorted_dependencies_l03(dependencies);
    xrchandle<ND_DependencySet_L03> set = dependencies.isNull() ? nullptr : dependencies->getDependencies();
    xrchandle<ND_ParamSet_K01> parameters(new ND_ParamSet_K01_i(source->getParameters()));
    parameters = nd_sorted_params_k01(parameters);
    xrchandle<ND_FamilyTable_L03> table = ndmod_family_table_j03_to_l03(
        model, source->getFamTable(), source->getDescriptor(), set, parameters, increments);
    // Version key and bounding box are made from the loaded model record; designated items and the
    // verified state are carried over from the source ND.
    return new ND_Model_L03_i(source->getDescriptor(), source->getProperties(), dependencies, parameters, table,
                              nd_make_ver_key(model), source->getDesignatedItems(), source->getVerified(),
                              nd_make_bounding_box(model, nullptr));
}

xrchandle<ND_Model_L03> ndmod_model_j03_to_l03(void *model, xrchandle<ND_Model_J03> source, int increments)
{
    // Tested before the conversion so that no L01 model is constructed around a null handle.
    if (source.isNull())
        return nullptr;
    return ndmod_model_l01_to_l03(model, new ND_Model_L01_i(source), increments);
}

xrchandle<ND_FamilyTable_L03> ndmod_family_table_j03_to_l03(void *model, xrchandle<ND_FamilyTable_J03> table,
                                                            xrchandle<ND_ModelDescriptor_J03> descriptor,
                                                            xrchandle<ND_DependencySet_L03> dependencies,
                                                            xrchandle<ND_ParamSet_K01> parameters, int increments)
{
    if (table.isNull())
        return nullptr;
    // A table whose top parent is null still gives a table object, with a null top; only a null
    // table gives null.
    xrchandle<ND_FamilyTable_L03_i> out(new ND_FamilyTable_L03_i());
    out->setTopParent(
        instance_tree_l03(table->getTopParent(), descriptor, model, dependencies, parameters, increments).get());
    return out.get();
}

xrchandle<ND_Instance_L03> ndmod_instance_tree_j03_to_l03(xrchandle<ND_Instance_J03> instance,
                                                          xrchandle<ND_ModelDescriptor_J03> descriptor, void *model,
                                                          xrchandle<ND_DependencySet_L03> dependencies,
                                                          xrchandle<ND_ParamSet_K01> parameters, int increments)
{
    // The returned top node carries no increment model of its own; a caller that needs one gets it
    // from ndmod_instance_increment_j03.
    return instance_tree_l03(instance, descriptor, model, dependencies, parameters, increments).get();
}

xrchandle<ND_Model_L03> ndmod_instance_increment_j03(xrchandle<ND_Instance_J03> instance, const xstring &name,
                                                     xrchandle<ND_ModelDescriptor_J03> descriptor, void *model,
                                                     xrchandle<ND_DependencySet_L03> dependencies,
                                                     xrchandle<ND_ParamSet_K01> parameters, int increments)
{
    // Without increments nothing is looked up: the answer is null either way.
    if (!increments)
        return nullptr;
    // Three things can make an increment worth having: a cached model, a bounding box or changed
    // parameters. Any one of them is enough. An instance with only a box, for example, gets a
    // model whose dependency set and parameters are null.
    xrchandle<ND_Model_L03> cached = cached_instance_l03(model, cache_key(name));
    xrchandle<ND_BoundingBoxMatrix> box = nd_make_bounding_box(model, wide_of(name));
    xrchandle<ND_ParamSet_K01> changed = nd_instance_param_increments(wide_of(name), parameters, instance);
    if (cached.isNull() && box.isNull() && changed.isNull())
        return nullptr;
    xrchandle<ND_DependencySet_L03> members;
    // Only a cached model can show which member dependencies differ from the generic's; without
    // one, members stays null and is wrapped as such below.
    if (!cached.isNull())
        ndmod_changed_member_dependencies(members, wide_of(name), dependencies, cached);
    // Any non-zero status becomes 1, so a status of 2 is stored as 1; a null instance counts as
    // not verified.
    const unsigned char verified = !instance.isNull() && instance->getVerifyStatus() != 0;
    return new ND_Model_L03_i(instance_descriptor(name, descriptor), nullptr, new ND_ModelDependencies_L03_i(members),
                              changed, nullptr, nullptr, nullptr, verified, box);
}

xrchandle<ND_Model_L03> ndmod_rebuild_family_table_l03(void *model, xrchandle<ND_Model_L03> source)
{
    if (source.isNull())
        return nullptr;
    xrchandle<ND_FamilyTable_L03> table = source->getFamTable();
    // The caller gets the same handle back here, not a copy, so a change made through the result
    // would also reach the source.
    if (table.isNull())
        return source;
    xrchandle<ND_FamilyTable_L03_i> rebuilt(new ND_FamilyTable_L03_i());
    rebuilt->setTopParent(rebuilt_tree_l03(model, source, table->getTopParent()).get());
    // Everything but the family table is taken from the source as it is. A new model object is
    // made so that the source keeps its old tree.
    return new ND_Model_L03_i(source->getDescriptor(), source->getProperties(), source->getDependencies(),
                              source->getParameters(), rebuilt.get(), source->getVerKey(), source->getDesignatedItems(),
                              source->getVerified(), source->getBoundingBox());
}

xrchandle<ND_Instance_L03> ndmod_rebuild_instance_tree_l03(void *model, xrchandle<ND_Model_L03> source,
                                                           xrchandle<ND_Instance_L03> instance)
{
    return rebuilt_tree_l03(model, source, instance).get();
}

xrchandle<ND_DependencySet> ndmod_filtered_dependencies_j01(xrchandle<ND_Model_J01> model)
{
    xrchandle<ND_ModelDependencies_J01> dependencies = model.isNull() ? nullptr : model->getDependencies();
    xrchandle<ND_DependencySet> set = dependencies.isNull() ? nullptr : dependencies->getDependencies();
    if (set.isNull())
        return nullptr;
    // The model keeps its own set: the filter works on a copy of it.
    const int32_t n = set->length();
    // Room for n entries, the most that can remain. Of three dependencies whose second has an
    // empty Type, the first and third are appended in their order and the model's set still holds
    // three.
    xrchandle<ND_DependencySet> out(new ND_DependencySet(n));
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Dependency_J01> dependency = set->get(i);
        if (names_no_type(dependency))
            dbg_order_debug("ndmod_filter_bad_dependencies", "%s", "Skipping an invalid dependency.");
        else
            out->append(dependency);
    }
    return out;
}

xrchandle<ND_SystemParameters_J03> nd_instantiate_system_parameters_j03(const char *name)
{
    char instance[ND_LOCATE_NAME_SIZE];
    void *model = name ? nd_locate_model(name, instance, nullptr) : nullptr;
    if (!model)
        return nullptr;
    // The locate call has split the object name into a model and an instance name. An empty
    // instance name means the generic, which the cache expects as null rather than as an empty
    // text.
    xrchandle<ND_ParamArray> parameters = nd_cached_sysparams_nd(model, instance[0] ? instance : nullptr);
    if (parameters.isNull())
        return nullptr;
    return new ND_SystemParameters_J03_i(new ND_ParamSet_J03_i(parameters));
}

bool nd_propagate_simprep_array_l01(ND_SimpRepArray_L01 *object, const char *name)
{
    // The array is kept only if the file layer has a target for this name; a null object or name
    // skips the query and ends in false.
    void *model = object && name ? pfa_nd_propagated_model(name) : nullptr;
    if (!model)
        return false;
    nd_cache_simprep_array_l01(model, object);
    // The array is already in the cache when the hook runs.
    pfa_nd_call_trace_hook(xobjectof(object), const_cast<char *>(name), 1);
    return true;
}
