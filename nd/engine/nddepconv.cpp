/*
** Dependency converters over the dependency lists of model ND.
**
** Names from ND and from headers are data: they are split and composed by
** the file layer's parsers, which expand nothing, and compared ignoring case
** by their upper-cased forms. Fixed-size fields take a name only when it
** fits whole: a longer one makes no name rather than a cut one.
*/
#include "nd/engine/nddepconv.h"

#include <cstring>

#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfamodelsearch.h"
#include "fileaccess/pfaobjtype.h"
#include "jix/jixstd/services/xobjectnew.h"
#include "modeldata/modelname.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobject.h"
#include "modeldata/pobjmark.h"
#include "nd/gen/editable/editable_l01.h"

namespace {

// A null sequence counts as empty, so the loops below walk an absent list zero times and need no
// null test of their own.
template <class Seq> int32_t length_of(const xrchandle<Seq> &seq) { return seq.isNull() ? 0 : seq->length(); }

bool is_empty(const xstring &s) { return s.IsNull() || s.IsEmpty(); }

/* Equal upper-cased forms; null and empty are the same empty name. */
bool same_ignoring_case(const xstring &a, const xstring &b)
{
    // This test comes before the upper-casing, so a null name equals an empty one and neither
    // equals a name with text.
    if (is_empty(a) || is_empty(b))
        return is_empty(a) && is_empty(b);
    return a.ToUpper() == b.ToUpper();
}

bool same_ignoring_case(const char16_t *a, const char16_t *b)
{
    // A null pointer becomes a null string, which the comparison above treats as the empty name.
    return same_ignoring_case(a ? xstring(a) : xstring(), b ? xstring(b) : xstring());
}

/* name, or instance<library> when the library is not empty, into out
** (MDL_NAME_BUF units); false when it does not fit. */
bool instance_name(const xstring &name, const xstring &library, char16_t *out)
{
    // Emptied before the checks, so a name refused for its length leaves an empty result rather
    // than stale text.
    out[0] = 0;
    const char16_t *n = is_empty(name) ? u"" : static_cast<const char16_t *>(name);
    // The terminator needs a unit too, so the longest plain name accepted has MDL_NAME_BUF - 1
    // units.
    if (vyr_wstrlen(n) >= MDL_NAME_BUF)
        return false;
    if (is_empty(library)) {
        vyr_wstrcpy(out, n);
        return true;
    }
    return build_inst_name(n, library, out) == FNAME_OK;
}

/* The object type of an extension; -1 for none. */
int32_t type_of_extension(const xstring &type)
{
    return is_empty(type) ? -1 : obj_type_from_wext(static_cast<const char16_t *>(type));
}

/* What the component look-up reads of a dependency of any version. */
struct dependency_names {
    int32_t componentId;
    xstring type, name, library, stored, storedLibrary;
};

// L01 and L03 dependencies come through here as well, since both are usable through the J03
// interface. The id has to be fetched from the component object, which may be absent.
dependency_names names_of(ND_Dependency_J03 *d)
{
    // Starts with id -1 and null target names. Without a component or a target descriptor those
    // values stay, while the stored names are still filled in.
    dependency_names out{-1, {}, {}, {}, d->getToModelNameAsStored(), d->getToLibraryNameAsStored()};
    xrchandle<ND_Component_J03> component = d->getComponent();
    if (!component.isNull())
        out.componentId = component->getId();
    if (xrchandle<ND_ModelDescriptor_J03> target = d->getToModelDescriptor(); !target.isNull()) {
        out.type = target->getType();
        out.name = target->getName();
        out.library = target->getLibraryName();
    }
    return out;
}

dependency_names names_of(ND_Dependency_J01 *d)
{
    // A J01 dependency carries the component id itself, so no component object is consulted and
    // its value is taken as it is.
    dependency_names out{d->getComponentId(), {}, {}, {}, d->getToModelNameAsStored(), d->getToLibraryNameAsStored()};
    if (xrchandle<ND_ModelDescriptor_J01> target = d->getToModelDescriptor(); !target.isNull()) {
        out.type = target->getType();
        out.name = target->getName();
        out.library = target->getLibraryName();
    }
    return out;
}

/* A dependency of the component id and model type stored under name that now
** names another model. A J03-or-later dependency without a component has
** none to match. */
template <class Set>
bool find_by_component(const xrchandle<Set> &set, int32_t componentId, int32_t modelType, const char16_t *name)
{
    for (int32_t i = 0, n = length_of(set); i < n; i++) {
        auto *d = set->get(i).get();
        if (!d)
            continue;
        dependency_names k = names_of(d);
        // An absent component reads as -1 and an absent type as -1, and both are compared like
        // ordinary values. These cheap tests run first, so names are composed only for candidates
        // that can still match.
        if (k.componentId != componentId || type_of_extension(k.type) != modelType)
            continue;
        char16_t stored[MDL_NAME_BUF], current[MDL_NAME_BUF];
        if (!instance_name(k.stored, k.storedLibrary, stored) || !instance_name(k.name, k.library, current))
            continue;
        // Both conditions are needed to detect a rename. Asked for "arm", a dependency stored as
        // "ARM" that now names "ARM2" matches. One stored as "ARM" that now names "arm" does not,
        // because a change of case alone is no rename.
        if (same_ignoring_case(stored, name) && !same_ignoring_case(current, name))
            return true;
    }
    return false;
}

// The return type is taken from the container's own getter, so one template serves the L03, L01
// and J03 containers. A null container gives a null set, which length_of then counts as empty.
template <class Dependencies> auto set_of(const xrchandle<Dependencies> &d) -> decltype(d->getDependencies())
{
    return d.isNull() ? nullptr : d->getDependencies();
}

} // namespace

bool nd_find_component_dependency_j03(xrchandle<ND_Model_J03> model, int32_t componentId, int32_t *flags,
                                      xrchandle<ND_Component_J03> &component, xrchandle<ND_ParamSet_J03> &parameters)
{
    if (model.isNull())
        return false;
    xrchandle<ND_DependencySet_J03> set = set_of(model->getDependencies());
    for (int32_t i = 0, n = length_of(set); i < n; i++) {
        ND_Dependency_J03 *d = set->get(i).get();
        if (!d)
            continue;
        xrchandle<ND_Component_J03> c = d->getComponent();
        if (c.isNull() || c->getId() != componentId)
            continue;
        // The outputs are written only here, after the id has matched, which is how a failed
        // search leaves the caller's values alone. The parameters may be null even when the result
        // is true.
        component = c;
        parameters = d->getParameters();
        if (flags)
            *flags = d->getFlags();
        return true;
    }
    return false;
}

xrchandle<ND_Component_J03> nd_make_component_stub(xrchandle<ND_Component_J03> &out, int32_t componentId)
{
    // Filled in place: the reference control, name and matrix stay null.
    xrttiobject *type = ND_Component_J03::rtti();
    // The implementation class is filled directly through this pointer, and out takes the object
    // only once its fields are set.
    ND_Component_J03_i *made = new ND_Component_J03_i(ndfactory, 0);
    made->Id = componentId;
    made->Number = -1;
    made->RevNum = -1;
    made->Changed = 0;
    made->LayerIdx = -1;
    out = xrcadoptnew<ND_Component_J03>(made, type);
    return out;
}

bool nd_collect_special_dependencies_j03(xrchandle<ND_Model_J03> model, ND_DependencySet_J03 *out)
{
    if (model.isNull() || !out)
        return false;
    bool appended = false;
    xrchandle<ND_DependencySet_J03> set = set_of(model->getDependencies());
    for (int32_t i = 0, n = length_of(set); i < n; i++) {
        xrchandle<ND_Dependency_J03> d = set->get(i);
        if (d.isNull())
            continue;
        int32_t type = d->getDepType();
        // These are the two types that nd_dep_from_cache_only accepts.
        // ndmod_dependency_set_from_pobj skips them when reading header records and relies on this
        // function to append them from the cached model afterwards.
        if (type == -3 || type == -4) {
            out->append(d);
            appended = true;
        }
    }
    return appended;
}

bool nd_same_dependency(xrchandle<ND_Dependency_L03> first, xrchandle<ND_Dependency_L03> second)
{
    if (first.isNull() || second.isNull())
        return false;
    // Suppression counts as a difference, so an instance that merely suppresses a member
    // dependency is reported as changed by ndmod_changed_member_dependencies.
    if (first->getDepType() != second->getDepType() || first->getIsSuppressed() != second->getIsSuppressed())
        return false;
    // A missing descriptor yields null names, so a dependency without a target equals one whose
    // target has empty names. The descriptors' own types play no part in the comparison.
    xrchandle<ND_ModelDescriptor_J03> a = first->getToModelDescriptor(), b = second->getToModelDescriptor();
    xstring nameA = a.isNull() ? xstring() : a->getName(), nameB = b.isNull() ? xstring() : b->getName();
    xstring libA = a.isNull() ? xstring() : a->getLibraryName(), libB = b.isNull() ? xstring() : b->getLibraryName();
    return same_ignoring_case(nameA, nameB) && same_ignoring_case(libA, libB);
}

xrchandle<ND_ModelDependencies_L01> nd_merge_dependencies_l01(xrchandle<ND_ModelDependencies_L01> &out,
                                                              xrchandle<ND_ModelDependencies_L01> dependencies,
                                                              xrchandle<ND_DependencySet_L01> incoming)
{
    // The editable wrapper starts from the old dependencies. Removals and additions go through it,
    // and out receives the wrapper itself.
    xrchandle<ND_ModelDependencies_L01_m> edited(new ND_ModelDependencies_L01_m(dependencies));
    for (int32_t i = 0, n = length_of(incoming); i < n; i++) {
        ND_Dependency_L01 *d = incoming->get(i).get();
        if (!d)
            continue;
        xrchandle<ND_Component_J03> component = d->getComponent();
        // The id -1 stands for a dependency without a component, as in the look-ups above.
        edited->removeDependency(d->getToModelDescriptor(), d->getDepType(),
                                 component.isNull() ? -1 : component->getId());
    }
    // Added only after the removals are finished. Appending inside the loop would let a later
    // incoming dependency with the same target, type and component id remove one that had just
    // been added.
    edited->addDependencies(incoming);
    out = edited.get();
    return out;
}

int nd_merge_dependency_names(P_object *source, P_object *target, xrchandle<ND_Model_L03> model)
{
    // The state bit makes this a one-time step: it is cleared at the end, so a repeated call
    // returns 0 and leaves the names alone.
    if (!target || !p_obj_state_test(target, POBJ_STATE_NO_OWN_DEPS))
        return 0;
    // The copy must come first, because the updates below work on the target's own list, which
    // this call fills from the source.
    p_obj_copy_dependencies(source, target);
    xrchandle<ND_DependencySet_L03> set;
    if (!model.isNull())
        set = set_of(model->getDependencies());
    for (int32_t i = 0, n = length_of(set); i < n; i++) {
        ND_Dependency_L03 *d = set->get(i).get();
        if (!d)
            continue;
        dependency_names k = names_of(d);
        char16_t stored[MDL_NAME_BUF];
        // A stored name too long for the buffer is skipped whole, since a cut one could select the
        // wrong record.
        if (!instance_name(k.stored, k.storedLibrary, stored))
            continue;
        // An empty library is turned into null, so the composed name is given no library rather
        // than an empty one.
        xstring library = is_empty(k.library) ? xstring() : k.library;
        const char16_t *full = make_dep_model_name(is_empty(k.name) ? nullptr : static_cast<const char16_t *>(k.name),
                                                   stored[0] ? stored : nullptr,
                                                   library.IsNull() ? nullptr : static_cast<const char16_t *>(library));
        // A name the parsers do not take names no stored dependency.
        if (!full || !full[0])
            continue;
        xstring upper = xstring(full).ToUpper();
        // The composed name carries both the current and the stored name, and the model type and
        // dependency type go along with it to pick the record in the target's list.
        p_obj_update_dep_name(target->depend, upper, type_of_extension(k.type), d->getDepType());
    }
    // Reached even when the model is null or some dependencies were skipped. The target then keeps
    // the names copied from the source and no longer waits.
    p_obj_state_clear(target, POBJ_STATE_NO_OWN_DEPS);
    return 1;
}

bool nd_find_dependency_by_component(xrchandle<ND_ModelDependencies_L03> dependencies, int32_t componentId,
                                     int32_t modelType, const char16_t *name)
{
    // The overloads differ only in how they reach the set; the template picks the matching
    // names_of from the element type.
    return find_by_component(set_of(dependencies), componentId, modelType, name);
}

bool nd_find_dependency_by_component(xrchandle<ND_ModelDependencies_L01> dependencies, int32_t componentId,
                                     int32_t modelType, const char16_t *name)
{
    return find_by_component(set_of(dependencies), componentId, modelType, name);
}

bool nd_find_dependency_by_component(xrchandle<ND_ModelDependencies_J03> dependencies, int32_t componentId,
                                     int32_t modelType, const char16_t *name)
{
    return find_by_component(set_of(dependencies), componentId, modelType, name);
}

bool nd_find_dependency_by_component(xrchandle<ND_DependencySet> dependencies, int32_t componentId, int32_t modelType,
                                     const char16_t *name)
{
    // This version is handed the set itself, so there is no container to unwrap.
    return find_by_component(dependencies, componentId, modelType, name);
}

/* ---- nd_any_dependency ---- */

nd_any_dependency::nd_any_dependency(xrchandle<ND_Dependency_J01> dependency) : j01_(dependency) {}
nd_any_dependency::nd_any_dependency(xrchandle<ND_Dependency_J03> dependency) : j03_(dependency) {}
nd_any_dependency::nd_any_dependency(xrchandle<ND_Dependency_L01> dependency) : l01_(dependency) {}
nd_any_dependency::nd_any_dependency(xrchandle<ND_Dependency_L03> dependency) : l03_(dependency) {}

// Null when only a J01 dependency, or nothing, is held. J01 does not share the J03 interface, so
// callers then turn to j01_ themselves.
ND_Dependency_J03 *nd_any_dependency::newest() const
{
    if (!l03_.isNull())
        return l03_.get();
    if (!l01_.isNull())
        return l01_.get();
    return j03_.get();
}

int32_t nd_any_dependency::depType() const
{
    if (ND_Dependency_J03 *d = newest())
        return d->getDepType();
    return j01_.isNull() ? -1 : j01_->getDepType();
}

int32_t nd_any_dependency::componentId() const
{
    if (ND_Dependency_J03 *d = newest()) {
        xrchandle<ND_Component_J03> component = d->getComponent();
        return component.isNull() ? -1 : component->getId();
    }
    return j01_.isNull() ? -1 : j01_->getComponentId();
}

// The caller must pass a buffer of at least one unit, because out is emptied before anything is
// checked.
bool nd_any_dependency::wideFileName(char16_t *out, int units) const
{
    out[0] = 0;
    dependency_names k;
    if (ND_Dependency_J03 *d = newest())
        k = names_of(d);
    else if (!j01_.isNull())
        k = names_of(j01_.get());
    else
        return false;
    // Only a null name is refused here; an empty one goes on to the name builder, whose status
    // decides.
    if (k.name.IsNull())
        return false;
    // The limits are inclusive: a name of length 31 passes and one of 32 fails. Absent parts pass,
    // leaving library and type optional.
    const auto fits = [](const xstring &s, int limit) { return is_empty(s) || s.GetLength() <= limit; };
    if (!fits(k.name, kNameMax) || !fits(k.library, kLibraryMax) || !fits(k.type, kTypeMax))
        return false;
    int32_t type = type_of_extension(k.type);
    // A type that names no object type would give a name without it.
    if (!is_empty(k.type) && type < 1)
        return false;
    // Built in a local buffer so that out stays empty when building fails or the result is too
    // long. With units at 10, the longest name accepted has 9 units plus its terminator.
    char16_t built[PFA_NAME_SIZE];
    const char16_t *library = is_empty(k.library) ? u"" : static_cast<const char16_t *>(k.library);
    if (build_inst_file_name(k.name, library, type, built) != FNAME_OK || vyr_wstrlen(built) >= units)
        return false;
    vyr_wstrcpy(out, built);
    return true;
}

bool nd_any_dependency::fileName(char *out, int size) const
{
    if (!out || size <= 0)
        return false;
    out[0] = 0;
    char16_t wide[PFA_NAME_SIZE];
    if (!wideFileName(wide, PFA_NAME_SIZE))
        return false;
    xstring text(wide);
    // This pointer refers to storage held by the string above, which must stay alive until the
    // copy is done. The size test counts bytes after conversion, which may differ from the number
    // of wide units.
    const char *narrow = text;
    if (!narrow || (int)std::strlen(narrow) >= size)
        return false;
    std::strcpy(out, narrow);
    return true;
}

int nd_any_dependency::exists() const
{
    // The path found is dropped; the buffer only satisfies the other overload, which refuses a
    // null one.
    char16_t found[PFA_NAME_SIZE];
    return exists(found);
}

int nd_any_dependency::exists(char16_t *found) const
{
    if (!found)
        return 0;
    found[0] = 0;
    // Tested before a name is built, so dependencies of other types cost no search.
    if (depType() != kSearchedType)
        return 0;
    char16_t name[PFA_NAME_SIZE];
    if (!wideFileName(name, PFA_NAME_SIZE))
        return 0;
    return vyr_search_file(1, name, found, nullptr);
}

/* ---- integer lists ---- */

int32_t *nd_int_seq_to_array(xrchandle<xintsequence> sequence)
{
    // Null comes back both for a null sequence and for a failed allocation, and callers cannot
    // tell them apart. The caller owns the array and releases it with xar_free.
    if (sequence.isNull())
        return nullptr;
    int32_t n = sequence->length();
    auto *array = static_cast<int32_t *>(xar_alloc(n, sizeof(int32_t), 1));
    if (!array)
        return nullptr;
    for (int32_t i = 0; i < n; i++)
        array[i] = sequence->get(i);
    return array;
}

xrchandle<xintsequence> nd_int_array_to_seq(xrchandle<xintsequence> &out, const int32_t *array, int32_t count)
{
    out = nullptr;
    if (!array)
        return out;
    // The length is read from the xar itself, so the argument must be an xar and not a plain C
    // array.
    int32_t available = xar_count(&array);
    // Out-of-range counts mean the whole array. With 5 values, -1 and 9 both give 5 and 3 gives
    // the first 3, while 0 gives an empty sequence, not null.
    if (count < 0 || count > available)
        count = available;
    out = new xintsequence(count);
    for (int32_t i = 0; i < count; i++)
        out->append(array[i]);
    return out;
}

int nd_prepend_int_list(nd_int_list_entry **list, int32_t a, int32_t type, xrchandle<xintsequence> sequence)
{
    // The first test outranks the type: a = 2 with type 5 gives 16, a = 1 with type 5 gives 64,
    // and a = 1 with type 2 gives 0.
    int32_t flags = a != 1 ? 16 : type == 1 ? 32 : type == 5 ? 64 : 0;
    if (!list)
        return 0;
    // Converted before the list is touched, so a sequence that gives no array leaves a null *list
    // null.
    int32_t *array = nd_int_seq_to_array(sequence);
    if (!array)
        return 0;
    // A list made here is stored in the caller's pointer at once and remains there even if the
    // insertion below fails.
    if (!*list)
        *list = static_cast<nd_int_list_entry *>(xar_alloc(0, sizeof(nd_int_list_entry), 4));
    nd_int_list_entry entry{array, flags};
    // On success the list's entry holds the array, which must not be freed here. On failure
    // nothing else refers to it, so it is released before returning.
    if (!*list || !xar_insert(list, 0, 1, &entry)) {
        xar_free(&array);
        return 0;
    }
    return 1;
}
