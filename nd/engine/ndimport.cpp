/*
** The model ND import for merge.
**
** The header import can replace the model's header while it runs (the L03
** import copies the Metamodel's record back with its header), so it holds
** its own reference to the header it works on and marks the model's current
** header as imported as well: a second preparation must find bit 8 on the
** header the model has then.
**
** The instance tree comes from outside (XML or a model file's ND section):
** it is walked without recursion, and a node met twice is not walked again.
*/
#include "nd/engine/ndimport.h"

#include <cstring>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrbind.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfandhooks.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/modelname.h"
#include "modeldata/pmetafind.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetarev.h"
#include "modeldata/pobject.h"
#include "modeldata/pobjmark.h"
#include "modeldata/uobjid.h"
#include "nd/engine/metamodel.h"
#include "nd/engine/nddepconv.h"
#include "nd/engine/nddepset.h"
#include "nd/engine/ndidentity.h"
#include "nd/engine/ndmodelcache.h"
#include "nd/engine/ndorder.h"
#include "nd/engine/ndparams.h"
#include "nd/engine/ndpdmobject.h"
#include "nd/engine/ndsymval.h"
#include "nd/engine/pdmexcept.h"
#include "nd/engine/pdmobject.h"

namespace {

/* Merge-state bits of the header. */
constexpr int32_t kStillToMerge = POBJ_STATE_NO_OWN_DEPS | POBJ_STATE_NO_OWN_PARAMS;
constexpr int32_t kNoStoredNd = POBJ_STATE_MARK_4;
constexpr int32_t kNdImported = POBJ_STATE_MARK_8;

/* Characters a revision label or release level may have in the record. */
constexpr size_t kLabelMax = PMETA_REV_TEXT_SIZE - 1;

using invis_name_fn = int (*)(const wchar16 *name);

/* The host's decision; nothing bound hides nothing. Asked each time, so a
** host may bind it after the first import. */
bool hidden_by_host(const wchar16 *name)
{
    if (!name || !vyr_is_bound("is_user_invis_name"))
        return false;
    return reinterpret_cast<invis_name_fn>(vyr_call("is_user_invis_name"))(name) != 0;
}

/* The wide full name for the Metamodel; null stays null, so that its
** constructor reports the name. */
struct WideName {
    explicit WideName(const char *text) : null(!text), text(pdm_widen(text)) {}
    const wchar16 *get() const { return null ? nullptr : text.c_str(); }
    bool null;
    std::u16string text;
};

/* The name part of an instance Metamodel's name (lower-cased, narrow);
** empty when it does not parse. */
std::string instance_name_part(Metamodel &meta)
{
    const std::u16string wide = pdm_widen(meta.get_name());
    if (wide.empty() || wide.size() >= MDL_NAME_BUF)
        return std::string();
    wchar16 location[MDL_NAME_BUF], base[MDL_NAME_BUF], ext[MDL_NAME_BUF], version[MDL_NAME_BUF];
    if (parse_filename_buffer(wide.c_str(), location, base, ext, version) != 0)
        return std::string();
    return pdm_narrow(base);
}

/* An instance import without its header: the model keeps its own, the
** import has written into the instance's entry of the generic's header. */
void copy_back_without_header(Metamodel &meta, void *model)
{
    pmeta_share_p_obj(meta.get_metadata(), nullptr);
    pmeta_model_copy_deep(meta.get_metadata(), model);
}

/* The steps shared by the J01, J03 and L01 importers; put updates the
** cache under the instance's name part, or the model's (null). */
template <class Source, class Put>
bool import_with_cache(void *model, Source nd, const char *full_name, int flag, Put put)
{
    pmeta_model *record = pmeta_model_resolve(model);
    if (!record || nd.isNull())
        return false;
    const WideName wide(full_name);
    Metamodel meta(wide.get(), record);
    if (!meta.has_model_data())
        return false; // an instance the generic's header does not list
    ndpdmobject source(nd);
    if (!meta.import(&source))
        return false;
    if (!meta.is_instance()) {
        pmeta_model_take_deep(meta.get_metadata(), model);
        put(nullptr);
        return true;
    }
    const std::string name = instance_name_part(meta);
    if (name.empty())
        return false;
    if (flag == 0)
        copy_back_without_header(meta, model);
    put(name.c_str());
    return true;
}

/* The model's label, as the record holds it. */
std::u16string label_of(const char16_t *text) { return text ? std::u16string(text) : std::u16string(); }

/* Keeps the loaded model's revision label and release level in the
** Metamodel's record. A text the store cannot hold (it would empty the
** field) is not handed to it: the field takes the model's bytes as they
** are, and one MDIMPEX warning names it. */
void keep_labels(void *model, pmeta_model *record, const std::u16string &revision, const std::u16string &release)
{
    const bool revision_fits = revision.size() <= kLabelMax;
    const bool release_fits = release.size() <= kLabelMax;
    pmeta_set_rev_strings(revision_fits ? revision.c_str() : nullptr, release_fits ? release.c_str() : nullptr, record);
    pmeta_model *loaded = pmeta_model_resolve(model);
    const struct {
        bool fits;
        const char *what;
        const std::u16string &text;
        char16_t *to;
        const char16_t *from;
    } labels[] = {{revision_fits, "revision label", revision, record->rev_string, loaded->rev_string},
                  {release_fits, "release level", release, record->rel_level, loaded->rel_level}};
    for (const auto &l : labels) {
        if (l.fits)
            continue;
        std::memcpy(l.to, l.from, sizeof record->rev_string);
        const std::string text = std::string("ndmod_import_model_l03 : ") + l.what + " \"" +
                                 pdm_narrow(l.text.c_str()) + "\" over 31 characters; the model keeps it";
        print_mdimpex(text.c_str(), false);
    }
}

/* The L03 part of the cached L03_D, else of the L03_P. */
xrchandle<ND_Model_L03> stored_l03(void *model)
{
    xrchandle<ND_Model_L03_D> d = nd_cached_l03_d(model);
    if (!d.isNull())
        return xrchandle<ND_Model_L03>(d.get());
    xrchandle<ND_Model_L03_P> p = nd_cached_l03_p(model);
    if (!p.isNull())
        return xrchandle<ND_Model_L03>(p.get());
    return xrchandle<ND_Model_L03>();
}

/* An increment worth caching carries a dependency set or a parameter
** sequence. */
bool increment_has_content(xrchandle<ND_Model_L03> increment)
{
    xrchandle<ND_ModelDependencies_L03> deps = increment->getDependencies();
    if (!deps.isNull() && !deps->getDependencies().isNull())
        return true;
    xrchandle<ND_ParamSet_K01> params = increment->getParameters();
    return !params.isNull() && !params->getParameters().isNull();
}

/* One instance of the tree into the header. */
void import_instance(P_object *header, void *model, xrchandle<ND_Instance_L03> child)
{
    const xstring name = child->getName();
    const xstring stored = child->getAsStoredName();
    const bool renamed = !stored.IsNull() && !stored.IsEmpty() && !(name == stored);
    const wchar16 *wname = name.IsNull() ? nullptr : static_cast<const char16_t *>(name);
    P_object *entry =
        wname ? p_obj_add_instance_by_name(header, wname, renamed ? static_cast<const char16_t *>(stored) : nullptr)
              : nullptr;
    if (entry) {
        if (hidden_by_host(entry->name))
            pobj_set_inst_hidden(entry, 1);
        copy_uobj_id(header->uobj_id, &entry->uobj_id);
    }
    xrchandle<ND_Model_L03> increment = child->getModelIncr();
    if (increment.isNull())
        return;
    if (model && !name.IsNull() && increment_has_content(increment))
        nd_cache_increments(model, increment.get(), static_cast<const char *>(name));
    xrchandle<ND_BoundingBoxMatrix> box = increment->getBoundingBox();
    if (entry && !box.isNull())
        nd_import_bounding_box(entry, box);
}

/* One reference to a header for a scope, also when an import throws. */
class HeaderRef {
public:
    explicit HeaderRef(P_object *p) { reference_p_obj(&held_, p); }
    ~HeaderRef() { reference_p_obj(&held_, nullptr); }
    HeaderRef(const HeaderRef &) = delete;
    HeaderRef &operator=(const HeaderRef &) = delete;

private:
    P_object *held_ = nullptr;
};

template <class T> xrchandle<xobject> as_object(const xrchandle<T> &h)
{
    return h.isNull() ? xrchandle<xobject>() : xrchandle<xobject>(static_cast<xobject *>(h.get()));
}

} // namespace

/* ---- the model importers ---- */

bool ndmod_import_model_j03(void *model, xrchandle<ND_Model_J03> nd, const char *full_name, int flag)
{
    return import_with_cache(model, nd, full_name, flag, [&](const char *name) {
        nd_cache_j03(model, nd.get(), name);
        nd_cache_l01(model, nullptr, name);
        nd_cache_l03(model, nullptr, name);
    });
}

bool ndmod_import_model_l01(void *model, xrchandle<ND_Model_L01> nd, const char *full_name, int flag)
{
    return import_with_cache(model, nd, full_name, flag, [&](const char *name) {
        nd_cache_l01(model, nd.get(), name);
        nd_cache_l03(model, nullptr, name);
    });
}

bool ndmod_import_model_j01(void *model, xrchandle<ND_Model_J01> nd, const char *full_name, int flag)
{
    return import_with_cache(model, nd, full_name, flag, [&](const char *name) {
        nd_cache_j01(model, nd.get(), name);
        nd_cache_j03(model, nullptr, name);
        nd_cache_l01(model, nullptr, name);
        nd_cache_l03(model, nullptr, name);
    });
}

bool ndmod_import_model_l03(void *model, xrchandle<ND_Model_L03> nd, const char *full_name, int flag)
{
    pmeta_model *record = pmeta_model_resolve(model);
    if (!record || nd.isNull())
        return false;
    xrchandle<ND_Model_L01> down = ndmod_model_l03_to_l01(nd);
    if (down.isNull())
        return false;
    const WideName wide(full_name);
    Metamodel meta(wide.get(), record);
    if (!meta.has_model_data())
        return false;
    ndpdmobject source(down);
    const char16_t *revision_text = nullptr, *release_text = nullptr;
    pmeta_get_rev_strings(model, &revision_text, &release_text);
    const std::u16string revision = label_of(revision_text), release = label_of(release_text);
    if (!meta.import(&source))
        return false;
    if (meta.is_instance()) {
        if (flag == 0)
            copy_back_without_header(meta, model);
        return true;
    }
    keep_labels(model, meta.get_metadata(), revision, release);
    pmeta_model_take_deep(meta.get_metadata(), model);
    p_obj_state_clear(nd_model_header(model), kStillToMerge);
    return true;
}

/* ---- the header import and the preparation ---- */

bool ndmod_import_header_l03(xrchandle<ND_Model_L03> nd, void *model, P_object *header, const char *full_name,
                             int header_only)
{
    if (!header)
        header = nd_model_header(model);
    if (!header || nd.isNull())
        return false;
    const bool models_own = header == nd_model_header(model);
    const HeaderRef held(header);
    if (!p_obj_test_mark_8(header)) {
        nd_import_revnum(nd->getDescriptor(), header);
        nd_import_ver_key(header, nd->getVerKey());
        ndmod_import_family_table(nd, header, model);
    }
    bool result = true;
    if (header_only == 0) {
        result = ndmod_import_model_l03(model, nd, full_name, 0);
        nd_mark_changed_user_symbols(nd, model);
        nd_reset_user_symbol_kinds(model);
        nd_import_length_to_si(nd, model);
    }
    p_obj_set_mark_8(header);
    if (models_own)
        p_obj_set_mark_8(nd_model_header(model));
    return result;
}

bool ndmod_merge_prepare(void *model, const char *full_name, int header_only)
{
    P_object *header = pmeta_get_p_obj(model);
    if (!header)
        return false;
    if (!p_obj_state_test(header, kNoStoredNd | kNdImported))
        p_obj_state_set(header, kStillToMerge);
    xrchandle<ND_Model_L03> stored = stored_l03(model);
    if (stored.isNull())
        return false;
    return ndmod_import_header_l03(stored, model, header, full_name, header_only);
}

void ndmod_import_family_table(xrchandle<ND_Model_L03> nd, P_object *header, void *model)
{
    if (nd.isNull() || !header)
        return;
    xrchandle<ND_BoundingBoxMatrix> box = nd->getBoundingBox();
    if (!box.isNull())
        nd_import_bounding_box(header, box);
    xrchandle<ND_FamilyTable_L03> table = nd->getFamTable();
    if (!table.isNull())
        ndmod_import_instance_tree(header, model, table->getTopParent());
}

void ndmod_import_instance_tree(P_object *header, void *model, xrchandle<ND_Instance_L03> parent)
{
    if (!header || parent.isNull())
        return;
    // Depth first, each node's children in order: a stack of the sequences
    // being walked with the next index in each.
    std::vector<std::pair<xrchandle<ND_InstanceSeq_L03>, int32_t>> stack;
    std::unordered_set<const void *> seen{parent.get()};
    stack.emplace_back(parent->getChildren(), 0);
    while (!stack.empty()) {
        auto &[children, next] = stack.back();
        if (children.isNull() || next >= children->length()) {
            stack.pop_back();
            continue;
        }
        xrchandle<ND_Instance_L03> child = children->get(next++);
        if (child.isNull() || !seen.insert(child.get()).second)
            continue;
        import_instance(header, model, child);
        stack.emplace_back(child->getChildren(), 0);
    }
}

/* ---- instance models ---- */

bool ndmod_instance_model_from_generic(void *generic, void *instance, const wchar16 *name)
{
    if (!nd_cached_l03(instance, nullptr).isNull() || !nd_cached_l01(instance, nullptr).isNull() ||
        !nd_cached_j03(instance, nullptr).isNull())
        return true;
    const std::string narrow = pdm_narrow(name);
    xrchandle<ND_Model_L03> increment = nd_cached_increments(generic, narrow.c_str());
    xrchandle<ND_Model_L03_D> stored = nd_cached_l03_d(generic);
    if (increment.isNull() || stored.isNull())
        return false;
    xrchandle<ND_Model_L03> made = nd_model_l03_overlay(xrchandle<ND_Model_L03>(stored.get()), increment);
    if (made.isNull())
        return false;
    nd_cache_l03(generic, made.get(), narrow.c_str());
    nd_cache_l03(instance, made.get(), nullptr);
    pfa_nd_call_trace_hook(static_cast<xobject *>(made.get()), const_cast<char *>(narrow.c_str()), 1);
    return true;
}

int ndmod_merge_instance(void *generic, void *instance, const wchar16 *name)
{
    ndmod_instance_model_from_generic(generic, instance, name);
    P_object *generic_header = nd_model_header(generic);
    if (!p_obj_test_mark_8(generic_header))
        return 0;
    const std::string narrow = pdm_narrow(name);
    xrchandle<ND_Model_L03> increment = nd_cached_increments(generic, narrow.c_str());
    P_object *instance_header = nd_model_header(instance);
    const int dependencies = nd_merge_dependency_names(generic_header, instance_header, increment);
    const bool symbols = nd_merge_user_symbols(generic_header, instance_header, increment);
    return dependencies | (symbols ? 1 : 0);
}

/* ---- the stored-version filter and the cache queries ---- */

bool nd_stored_version_filter(const char *object_name, const char *type_name, int *state)
{
    const int previous = state ? *state : 1;
    pfa_file *record = object_name ? pfa_from_name(object_name) : nullptr;
    if (!record)
        return true;
    bool result;
    const int type = pfa_get_obj_type(record);
    wchar16 name[MDL_NAME_BUF] = u"";
    pfa_get_base_wname(record, name);
    if (!name[0] || model_name_in_session(type, name)) {
        result = true;
    } else {
        void *model = pmeta_find_or_load_by_name(type, name, 0, nullptr);
        xrchandle<xobject> newest = model ? ndmod_newest_cached_nd(model) : xrchandle<xobject>();
        xrttiobject *rtti = newest.isNull() ? nullptr : newest->xgettype();
        const char *newest_type = rtti ? rtti->nameText() : nullptr;
        if (!model || newest.isNull()) {
            result = false;
        } else if (newest_type && *newest_type && type_name && nd_type_name_matches(type_name, newest_type)) {
            if (state)
                *state = 1;
            result = true;
        } else {
            result = previous == 0;
        }
    }
    pfa_free_vyr_file(&record);
    return result;
}

xrchandle<xobject> ndmod_newest_cached_nd(void *model)
{
    const xrchandle<xobject> found[] = {
        as_object(nd_cached_l03(model, nullptr)), as_object(nd_cached_l03_d(model)),
        as_object(nd_cached_l03_p(model)),        as_object(nd_cached_l01(model, nullptr)),
        as_object(nd_cached_j03(model, nullptr)), as_object(nd_cached_j01(model, nullptr))};
    for (const auto &h : found)
        if (!h.isNull())
            return h;
    return xrchandle<xobject>();
}

bool ndmod_has_cached_nd(void *model) { return !ndmod_newest_cached_nd(model).isNull(); }

bool ndmod_find_dependency_by_component(void *model, int component_id, int model_type, const wchar16 *name)
{
    if (xrchandle<ND_Model_L03> stored = stored_l03(model); !stored.isNull())
        return nd_find_dependency_by_component(stored->getDependencies(), component_id, model_type, name);
    if (xrchandle<ND_Model_L03> own = nd_cached_l03(model, nullptr); !own.isNull())
        return nd_find_dependency_by_component(own->getDependencies(), component_id, model_type, name);
    if (xrchandle<ND_Model_L01> l01 = nd_cached_l01(model, nullptr); !l01.isNull())
        return nd_find_dependency_by_component(l01->getDependencies(), component_id, model_type, name);
    if (xrchandle<ND_Model_J03> j03 = nd_cached_j03(model, nullptr); !j03.isNull())
        return nd_find_dependency_by_component(j03->getDependencies(), component_id, model_type, name);
    if (xrchandle<ND_Model_J01> j01 = nd_cached_j01(model, nullptr); !j01.isNull()) {
        xrchandle<ND_ModelDependencies_J01> deps = j01->getDependencies();
        return !deps.isNull() &&
               nd_find_dependency_by_component(deps->getDependencies(), component_id, model_type, name);
    }
    return false;
}

int ndmod_promote_instance_nd(void *model, const wchar16 *instance_name)
{
    const std::string name = pdm_narrow(instance_name);
    nd_cache_l03_p(model, nullptr);
    if (xrchandle<ND_Model_L03> l03 = nd_cached_l03(model, name.c_str()); !l03.isNull()) {
        nd_cache_l03(model, l03.get(), nullptr);
        return 0;
    }
    nd_cache_l03(model, nullptr, nullptr);
    if (xrchandle<ND_Model_L01> l01 = nd_cached_l01(model, name.c_str()); !l01.isNull()) {
        nd_cache_l01(model, l01.get(), nullptr);
        return 0;
    }
    nd_cache_l01(model, nullptr, nullptr);
    xrchandle<ND_Model_J03> j03 = nd_cached_j03(model, name.c_str());
    nd_cache_j03(model, j03.get(), nullptr);
    if (j03.isNull())
        nd_cache_j01(model, nd_cached_j01(model, name.c_str()).get(), nullptr);
    return 0;
}

/* ---- the importers by instance name ---- */

namespace {

/* The loaded generic of instance<generic>.ext, and the instance part
** (narrow); null when the name lacks either part or nothing is loaded. */
void *generic_of_instance_name(const char *full_name, std::string &instance)
{
    const std::u16string wide = pdm_widen(full_name);
    if (wide.empty() || wide.size() >= MDL_NAME_BUF)
        return nullptr;
    wchar16 location[MDL_NAME_BUF], inst[MDL_NAME_BUF], generic[MDL_NAME_BUF], ext[MDL_NAME_BUF], version[MDL_NAME_BUF];
    if (generic_parse_filename_buffer(wide.c_str(), location, inst, generic, ext, version) != 0 || !inst[0] ||
        !generic[0])
        return nullptr;
    instance = pdm_narrow(inst);
    return pmeta_lookup_model_by_name(generic, obj_type_from_wext(ext), 0);
}

template <class T, class Import> bool import_by_name(xrchandle<T> nd, const char *full_name, Import import)
{
    if (nd.isNull())
        return false;
    std::string instance;
    void *generic = generic_of_instance_name(full_name, instance);
    if (!generic)
        return false;
    pfa_nd_call_trace_hook(static_cast<xobject *>(nd.get()), const_cast<char *>(full_name), 1);
    return import(generic, instance);
}

} // namespace

bool ndmod_import_model_by_name(xrchandle<ND_Model_J03> nd, const char *full_name)
{
    return import_by_name(nd, full_name, [&](void *generic, const std::string &) {
        return ndmod_import_model_j03(generic, nd, full_name, 1);
    });
}

bool ndmod_import_model_by_name(xrchandle<ND_Model_L01> nd, const char *full_name)
{
    return import_by_name(nd, full_name, [&](void *generic, const std::string &) {
        return ndmod_import_model_l01(generic, nd, full_name, 1);
    });
}

bool ndmod_import_model_by_name(xrchandle<ND_Model_L03> nd, const char *full_name)
{
    return import_by_name(nd, full_name, [&](void *generic, const std::string &instance) {
        nd_cache_l03(generic, nd.get(), instance.c_str());
        return ndmod_import_model_l03(generic, nd, full_name, 1);
    });
}
