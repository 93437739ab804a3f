/*
** Dependency sets of model ND, built from a model header's dependency
** records and converted between schema versions.
**
** A header record may cover several components and several dependency bits
** at once; the set gets one dependency per component and one per remaining
** bit (or one for all of them when the record counts several occurrences).
** Names read from the header are data: the store's parser splits them and
** expands nothing. Null elements of a set are carried as null elements.
*/
#include "nd/engine/nddepset.h"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "basictk/rtlcore/stringsrc/qmostrbuf.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfaobjtype.h"
#include "jix/jixstd/services/xobjectnew.h"
#include "modeldata/modelname.h"
#include "modeldata/namelist.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pobjdep.h"
#include "modeldata/pobjmark.h"
#include "modelfile/vizsubtype.h"
#include "nd/engine/nddepconv.h"
#include "nd/engine/ndidentity.h"
#include "nd/engine/ndorder.h"
#include "nd/engine/ndparams.h"

namespace {

template <class Seq> int32_t length_of(const xrchandle<Seq> &seq) { return seq.isNull() ? 0 : seq->length(); }

bool is_empty(const xstring &s) { return s.IsNull() || s.IsEmpty(); }

xstring text_or_null(const char16_t *text) { return text ? xstring(text) : xstring(); }

/* A dependency's target without a Type names no model type. */
template <class Dependency> bool names_no_type(Dependency *d)
{
    auto target = d->getToModelDescriptor();
    return target.isNull() || is_empty(target->getType());
}

template <class Set> void filter_bad(const xrchandle<Set> &set)
{
    for (int32_t i = length_of(set) - 1; i >= 0; i--) {
        auto *d = set->get(i).get();
        if (d && names_no_type(d)) {
            set->remove(i, i + 1);
            dbg_order_debug("ndmod_filter_bad_dependencies", "%s", "Skipping an invalid dependency.");
        }
    }
}

const char16_t *wide_or_null(const xstring &s) { return s.IsNull() ? nullptr : static_cast<const char16_t *>(s); }

} // namespace

/* ---- the dependency-type masks ---- */

const nd_dep_type_masks &nd_dep_masks()
{
    static constexpr nd_dep_type_masks masks{0x4000000, 0x124a8002, 0x2000120};
    return masks;
}

bool nd_dep_never_extracted(int32_t depType)
{
    return depType == -2 || (depType > 0 && (depType & nd_dep_masks().neverExtracted));
}

bool nd_dep_from_cache_only(int32_t depType) { return depType == -3 || depType == -4; }

bool nd_dep_component_like(int32_t depType)
{
    return (depType > 0 && (depType & nd_dep_masks().componentLike)) || depType == -3;
}

bool nd_dep_bit_not_split(int32_t bit) { return bit > 0 && (bit & nd_dep_masks().neverSplitAlone); }

/* ---- building from a header ---- */

namespace {

/* An object type's extension lower-cased as descriptors hold it (the wide
** form), made once for the process in a buffer that lasts: the dependencies
** of every set share it without counting. The extensions are the rows of the
** type table, a few dozen; past the table's room the text is made anew. */
xstring lasting_type_text(const char *ext)
{
    const auto made = [ext] {
        xstring text(ext);
        return nd_lower_name(wide_or_null(text));
    };
    struct slot {
        std::atomic<const char *> ext;
        qmoStrBuf *buffer;
        char16_t *wide;
    };
    constexpr size_t kSlots = 128;
    static slot slots[kSlots];
    static std::mutex adding;
    if (!ext)
        return xstring();
    const size_t first = (reinterpret_cast<uintptr_t>(ext) >> 3) % kSlots;
    // Filled slots are never emptied, so a probe that meets an empty one has
    // passed every slot the text could be in.
    const auto find = [&](bool add) -> xstring {
        for (size_t i = 0; i < kSlots; i++) {
            slot &at = slots[(first + i) % kSlots];
            const char *key = at.ext.load(std::memory_order_acquire);
            if (key == ext)
                return xstring(__xstring_c{at.buffer, nullptr, at.wide}, true);
            if (key)
                continue;
            if (!add)
                return xstring();
            xstring lower = made();
            const char16_t *text = wide_or_null(lower);
            size_t n = 0;
            while (text && text[n])
                n++;
            char16_t *wide = nullptr;
            qmoStrBuf *buffer = text && n < 256 ? qmoStrBuf_NewLasting(int((n + 1) * sizeof(char16_t)), true,
                                                                       reinterpret_cast<char **>(&wide))
                                                : nullptr;
            if (!buffer)
                return lower;
            std::copy(text, text + n + 1, wide);
            at.buffer = buffer;
            at.wide = wide;
            at.ext.store(ext, std::memory_order_release);
            return xstring(__xstring_c{buffer, nullptr, wide}, true);
        }
        return add ? made() : xstring();
    };
    if (xstring found = find(false); !found.IsNull())
        return found;
    std::lock_guard<std::mutex> hold(adding);
    return find(true);
}

/* The extension of an object type lower-cased as descriptors hold it, and
** the name list of its models, kept for the next record, which mostly has
** the same type. */
struct type_text {
    int32_t type = 0;
    bool made = false;
    int list = -1;
    xstring lower;
    const type_text &of(int32_t modelType)
    {
        if (!made || type != modelType) {
            lower = lasting_type_text(obj_type_get_ext(modelType));
            list = get_list_name_by_type(modelType);
            type = modelType;
            made = true;
        }
        return *this;
    }
};

/* The name of a subtype as descriptors hold it, kept for the next record. */
struct subtype_text {
    int32_t subtype = 0;
    bool made = false;
    xstring text;
    const xstring &of(int32_t index)
    {
        if (!made || subtype != index) {
            text = viz_subtype_name(index);
            subtype = index;
            made = true;
        }
        return text;
    }
};

/* A record's reason, kept for the next record, which mostly gives the same
** text (most often none): the dependencies share one string. */
struct reason_text {
    xstring text;
    const char16_t *wide = nullptr;
    bool made = false;
    const xstring &of(const char16_t *reason)
    {
        if (!made || !same_text(reason)) {
            text = text_or_null(reason);
            wide = wide_or_null(text);
            made = true;
        }
        return text;
    }
    bool same_text(const char16_t *reason) const
    {
        if (!reason || !wide)
            return !reason && !wide;
        const char16_t *a = reason, *b = wide;
        while (*a && *a == *b)
            a++, b++;
        return *a == *b;
    }
};

/* The target of a header record's dependencies: its texts as the parser
** gave them (read before its next call), current and as stored, each a name
** and a library (the generic of an instance name), and its revision, from
** its model when loaded. */
struct record_target {
    const char16_t *name = nullptr, *library = nullptr, *storedName = nullptr, *storedLibrary = nullptr;
    const xstring *subType = nullptr;
    int32_t revnum = -1;
};

/* False when the stored name gives no current name. */
bool parse_record_name(const char16_t *modelName, record_target &out)
{
    const char16_t *curFirst = nullptr, *oldFirst = nullptr, *curSecond = nullptr, *oldSecond = nullptr;
    int curType = -1, oldType = -1;
    parse_dep_model_name(modelName, &curFirst, &oldFirst, &curSecond, &oldSecond, &curType, &oldType);
    if (!curFirst || !curFirst[0])
        return false;
    const bool renamed = oldFirst && oldFirst[0];
    out.name = curFirst;
    out.library = curSecond;
    out.storedName = renamed ? oldFirst : curFirst;
    out.storedLibrary = renamed ? oldSecond : curSecond;
    return true;
}

void find_target(record_target &out, const type_text &type, subtype_text &subtypes)
{
    void *loaded = nullptr;
    if (type.list >= 0 && out.name) {
        const int id = get_name_list_id(type.list, out.name);
        if (id < 0 || !get_name_list_userdata(type.list, id, &loaded))
            loaded = nullptr;
    }
    int32_t subtype = -1;
    out.revnum = -1;
    nd_model_revision(loaded, &out.revnum, &subtype);
    out.subType = &subtypes.of(subtype);
}

/* A name as stored into stored and its current text lowered into lowered;
** a name not renamed is stored as it is now, and its text read once for both. */
void put_name(xstring &stored, xstring &lowered, const char16_t *current, const char16_t *storedText)
{
    if (current && storedText == current) {
        nd_copy_and_lower_name_into(stored, lowered, current);
        return;
    }
    if (current)
        nd_lower_name_into(lowered, current);
    if (storedText)
        stored = storedText;
}

/* The first dependency of a record, whose texts the others share. */
struct first_made {
    const ND_Dependency_J03_i *dependency = nullptr;
    const ND_ModelDescriptor_J03_i *descriptor = nullptr;
};

/* One dependency, with a descriptor of its own. The first of a record makes
** the record's texts in place; the others share them. */
xrchandle<ND_Dependency_J03> make_dependency(const type_text &type, const record_target &target, const xstring &reason,
                                             int32_t depType, int32_t componentId, int32_t count,
                                             const xrchandle<ND_Model_J03> &cached, first_made &first)
{
    ND_Dependency_J03_i *dependency = new ND_Dependency_J03_i(ndfactory, 0);
    xrchandle<ND_Dependency_J03> out = xrcadoptnew<ND_Dependency_J03>(dependency, ND_Dependency_J03::rtti());
    ND_ModelDescriptor_J03_i *to = new ND_ModelDescriptor_J03_i(ndfactory, 0);
    dependency->ToModelDescriptor = xrcadoptnew<ND_ModelDescriptor_J03>(to, ND_ModelDescriptor_J03::rtti());
    if (first.dependency) {
        to->Name = first.descriptor->Name;
        to->LibraryName = first.descriptor->LibraryName;
        dependency->ToModelNameAsStored = first.dependency->ToModelNameAsStored;
        dependency->ToLibraryNameAsStored = first.dependency->ToLibraryNameAsStored;
    } else {
        put_name(dependency->ToModelNameAsStored, to->Name, target.name, target.storedName);
        put_name(dependency->ToLibraryNameAsStored, to->LibraryName, target.library, target.storedLibrary);
        first = {dependency, to};
    }
    to->Type = type.lower;
    to->SubType = *target.subType;
    to->RevNum = target.revnum;
    int32_t flags = 0;
    bool found =
        !cached.isNull() && componentId != -1 &&
        nd_find_component_dependency_j03(cached, componentId, &flags, dependency->Component, dependency->Parameters);
    if (!found && nd_dep_component_like(depType))
        nd_make_component_stub(dependency->Component, componentId);
    dependency->DepType = depType;
    dependency->Reason = reason;
    dependency->Flags = flags;
    dependency->CompCount = count;
    return out;
}

/* What one dependency of a record is made of. */
struct dependency_spec {
    int32_t kind, componentId, count;
};

/* The dependencies a header record gives, in order: one per component, then
** one for the remaining bits when the record counts several occurrences (or
** has a negative type), else one per remaining bit. */
void record_specs(std::vector<dependency_spec> &out, int32_t depType, int bom, const int32_t *ids, int kindCount,
                  const int32_t *kinds)
{
    out.clear();
    // Headers written before components carried their own types have ids
    // alone: such a component takes the record's type.
    const int32_t recordType = depType;
    const int idCount = xar_count(&ids);
    for (int i = 0; i < idCount; i++) {
        if (ids[i] == -1)
            continue;
        const int32_t kind = i < kindCount && kinds ? kinds[i] : recordType;
        out.push_back({kind, ids[i], 1});
        if (depType > 0 && kind > 0) {
            bom--;
            depType &= ~kind;
        }
    }
    if (depType == 0)
        return;
    if (depType < 0 || bom > 1) {
        out.push_back({depType, -1, bom});
        return;
    }
    // The set bits from the lowest up (depType is positive here).
    for (uint32_t rest = uint32_t(depType); rest; rest &= rest - 1) {
        const int32_t bit = int32_t(rest & (~rest + 1));
        if (!nd_dep_bit_not_split(bit))
            out.push_back({bit, -1, 1});
    }
}

} // namespace

xrchandle<ND_Dependency_J03> ndmod_make_dependency_j03(int32_t modelType, const char16_t *name,
                                                       const char16_t *storedName, const char16_t *library,
                                                       const char16_t *storedLibrary, int32_t depType,
                                                       int32_t componentId, int32_t count, const char16_t *reason,
                                                       xrchandle<ND_Model_J03> cached)
{
    type_text types;
    subtype_text subtypes;
    const type_text &type = types.of(modelType);
    record_target target;
    target.name = name;
    target.library = library;
    target.storedName = storedName;
    target.storedLibrary = storedLibrary;
    find_target(target, type, subtypes);
    first_made first;
    return make_dependency(type, target, text_or_null(reason), depType, componentId, count, cached, first);
}

xrchandle<ND_DependencySet_J03> ndmod_dependency_set_from_pobj(P_object *p, xrchandle<ND_Model_J03> cached, bool carry)
{
    const int count = p ? p_obj_get_dep_count(p) : 0;
    // Room for one dependency a record, the usual case: a record that gives
    // more grows the set, which moves its handles without counting them.
    xrchandle<ND_DependencySet_J03> set(new ND_DependencySet_J03(count));
    type_text types;
    subtype_text subtypes;
    reason_text reasons;
    std::vector<dependency_spec> specs;
    for (int index = 0; index < count; index++) {
        const p_depend *record = nullptr;
        int modelType = 0, depType = 0, bom = 0, kindCount = 0;
        const int32_t *ids = nullptr, *kinds = nullptr;
        const wchar16 *reason = nullptr;
        if (!new_p_obj_extract_dep(p, index, &record, &modelType, &depType, &bom, &kindCount, &ids, &kinds, &reason) ||
            !record)
            continue;
        // A header read once (an instance's own, say) comes from memory no
        // build touched lately: its records, each a few lines long, and their
        // id arrays are fetched ahead of the walk, the ids a step after their
        // record, whose pointers to them must be in by then. Only a header
        // the store has just read from is looked into. (Written in the loop:
        // in a function of their own the compiler drops them as dead.)
        constexpr int kAhead = 8;
        if (index + 2 * kAhead < count)
            if (const char *ahead = reinterpret_cast<const char *>(p->depend[index + 2 * kAhead]); ahead) {
                __builtin_prefetch(ahead);
                __builtin_prefetch(ahead + offsetof(p_depend, model_type));
                __builtin_prefetch(ahead + offsetof(p_depend, dep_type));
                __builtin_prefetch(ahead + offsetof(p_depend, reason));
                __builtin_prefetch(ahead + offsetof(p_depend, comp_dep_types));
            }
        if (index + kAhead < count)
            if (const p_depend *ahead = p->depend[index + kAhead]; ahead) {
                if (ahead->comp_ids)
                    __builtin_prefetch(xar_header_of(ahead->comp_ids));
                if (ahead->comp_dep_types)
                    __builtin_prefetch(xar_header_of(ahead->comp_dep_types));
            }
        if (nd_dep_from_cache_only(depType) || nd_dep_never_extracted(depType))
            continue;
        record_target target;
        if (!parse_record_name(record->model_name, target))
            continue;
        record_specs(specs, depType, bom, ids, kindCount, kinds);
        if (specs.empty())
            continue;
        const type_text &type = types.of(modelType);
        find_target(target, type, subtypes);
        const xstring &why = reasons.of(reason);
        first_made first;
        for (const dependency_spec &spec : specs)
            set->append(make_dependency(type, target, why, spec.kind, spec.componentId, spec.count, cached, first));
    }
    if (carry && !cached.isNull())
        nd_collect_special_dependencies_j03(cached, set.get());
    return set;
}

/* ---- filters ---- */

void ndmod_filter_bad_dependencies(xrchandle<ND_DependencySet_J03> set) { filter_bad(set); }
void ndmod_filter_bad_dependencies(xrchandle<ND_DependencySet_L01> set) { filter_bad(set); }
void ndmod_filter_bad_dependencies(xrchandle<ND_DependencySet_L03> set) { filter_bad(set); }
void ndmod_filter_bad_dependencies(xrchandle<ND_DependencySet> set) { filter_bad(set); }

namespace {

/* The model's set, filtered in place; null without model or dependencies. */
template <class Model>
auto filtered_set(const xrchandle<Model> &model) -> decltype(model->getDependencies()->getDependencies())
{
    auto dependencies = model.isNull() ? nullptr : model->getDependencies();
    if (dependencies.isNull())
        return nullptr;
    auto set = dependencies->getDependencies();
    ndmod_filter_bad_dependencies(set);
    return set;
}

} // namespace

xrchandle<ND_DependencySet_J03> ndmod_filtered_dependencies_j03(xrchandle<ND_Model_J03> model)
{
    return filtered_set(model);
}

xrchandle<ND_DependencySet_L01> ndmod_filtered_dependencies_l01(xrchandle<ND_Model_L01> model)
{
    return filtered_set(model);
}

/* ---- down-conversions ---- */

xrchandle<ND_ModelDependencies_L01> ndmod_dependencies_to_l01(xrchandle<ND_ModelDependencies_L03> dependencies)
{
    if (dependencies.isNull())
        return nullptr;
    xrchandle<ND_DependencySet_L03> set = dependencies->getDependencies();
    const int32_t n = length_of(set);
    if (n == 0)
        return nullptr;
    xrchandle<ND_DependencySet_L01> converted(new ND_DependencySet_L01(n));
    for (int32_t i = 0; i < n; i++) {
        ND_Dependency_L03 *d = set->get(i).get();
        if (!d) {
            converted->append(nullptr);
            continue;
        }
        converted->append(new ND_Dependency_L01_i(
            d->getToModelDescriptor(), d->getToModelNameAsStored(), d->getToLibraryNameAsStored(), d->getDepType(),
            d->getReason(), d->getFlags(), d->getCompCount(), d->getComponent(), d->getIndirectMember(),
            nd_param_set_k01_to_j03(d->getParameters_K01()), d->getCompInstruction()));
    }
    return new ND_ModelDependencies_L01_i(converted);
}

xrchandle<ND_Model_L01> ndmod_model_l03_to_l01(xrchandle<ND_Model_L03> model)
{
    if (model.isNull())
        return nullptr;
    return new ND_Model_L01_i(
        model->getDescriptor(), model->getProperties(), ndmod_dependencies_to_l01(model->getDependencies()),
        nd_param_set_k01_to_j03(model->getParameters()), makeFamilyTableJ03FromL03(model->getFamTable()),
        model->getDesignatedItems(), model->getVerified(), model->getBoundingBox());
}

/* ---- member dependencies an instance changes ---- */

void ndmod_changed_member_dependencies(xrchandle<ND_DependencySet_L03> &out, const char16_t *,
                                       xrchandle<ND_DependencySet_L03> set, xrchandle<ND_Model_L03> model)
{
    // The component id of a member dependency, or -1 for any other.
    const auto member_id = [](ND_Dependency_L03 *d) -> int32_t {
        if (!d || !d->getIsMemberDependency())
            return -1;
        xrchandle<ND_Component_J03> component = d->getComponent();
        return component.isNull() || component->getId() < 0 ? -1 : component->getId();
    };
    xrchandle<ND_DependencySet_L03> own;
    if (!model.isNull())
        if (xrchandle<ND_ModelDependencies_L03> d = model->getDependencies(); !d.isNull())
            own = d->getDependencies();
    std::map<int32_t, int32_t> index;
    for (int32_t i = 0, n = length_of(own); i < n; i++)
        if (int32_t id = member_id(own->get(i).get()); id >= 0)
            index[id] = i;
    if (index.empty())
        return;
    for (int32_t i = 0, n = length_of(set); i < n; i++) {
        xrchandle<ND_Dependency_L03> d = set->get(i);
        auto at = index.find(member_id(d.get()));
        if (at == index.end())
            continue;
        xrchandle<ND_Dependency_L03> mine = own->get(at->second);
        if (nd_same_dependency(d, mine))
            continue;
        if (out.isNull())
            out = new ND_DependencySet_L03();
        out->append(mine);
    }
}

/* ---- scaling ---- */

xrchandle<ND_Model_L03> ndmod_scale_model_to_si(xrchandle<ND_Model_L03> model, void *model_ref)
{
    double factor = 1.0;
    if (P_object *p = nd_model_header(model_ref))
        pobj_get_length_to_SI(p, &factor);
    if (factor > 1e-9 && !nd_length_factor_is_one(factor))
        return nd_rescale_model(model, factor);
    return model;
}

/* ---- sorted copies: the sorted sequence is new, and becomes the new
** container's set ---- */

xrchandle<ND_ModelDependencies_L03> nd_sorted_dependencies_l03(xrchandle<ND_ModelDependencies_L03> dependencies)
{
    if (dependencies.isNull() || length_of(dependencies->getDependencies()) == 0)
        return nullptr;
    xrchandle<ND_DependencySet_L03> sorted = nd_sorted_copy(dependencies->getDependencies().get());
    return new ND_ModelDependencies_L03_i(sorted);
}

xrchandle<ND_ParamSet_K01> nd_sorted_params_k01(xrchandle<ND_ParamSet_K01> parameters)
{
    if (parameters.isNull() || length_of(parameters->getParameters()) == 0)
        return nullptr;
    xrchandle<ND_ParamArray_K01> sorted = nd_sorted_copy(parameters->getParameters().get());
    return new ND_ParamSet_K01_i(sorted);
}

xrchandle<ND_ParamSet_J03> nd_sorted_params_j03(xrchandle<ND_ParamSet_J03> parameters)
{
    if (parameters.isNull() || length_of(parameters->getParameters()) == 0)
        return nullptr;
    xrchandle<ND_ParamArray> sorted = nd_sorted_copy(parameters->getParameters().get());
    return new ND_ParamSet_J03_i(sorted);
}
