/*
** The registration is one table, one row per registered chain pair; the
** drivers keep the core's per-run state (current registry, ND target,
** alias, the open flow's stored-ND flag) in scope guards, so every path
** out of a run leaves the core as it found it.
**
** The per-kind callbacks are wrapped once, at registration, in a guard
** that turns an exception into a failure of that target with a developer
** note: a buffer run never stops on one target's fault.
*/
#include "nd/engine/vyredriver.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfandhooks.h"
#include "fileaccess/pfaversion.h"
#include "jix/jixstd/services/jixexcept.h"
#include "modeldata/ghostlist.h"
#include "modeldata/pmetabind.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetaopen.h"
#include "modeldata/pmetawrite.h"
#include "modeldata/pobject.h"
#include "modeldata/pobjmark.h"
#include "modelfile/viznd.h"
#include "modelfile/vizopen.h"
#include "nd/engine/metamodel.h"
#include "nd/engine/ndbuild.h"
#include "nd/engine/nddepset.h"
#include "nd/engine/ndenv.h"
#include "nd/engine/ndfamily.h"
#include "nd/engine/ndidentity.h"
#include "nd/engine/ndimport.h"
#include "nd/engine/ndj01build.h"
#include "nd/engine/ndlocate.h"
#include "nd/engine/ndmodelcache.h"
#include "nd/engine/ndorder.h"
#include "nd/engine/ndparams.h"
#include "nd/engine/ndpdmobject.h"
#include "nd/engine/ndregistry.h"
#include "nd/engine/ndtrail.h"
#include "nd/engine/ndtyped.h"
#include "nd/engine/vyreadapt.h"
#include "nd/engine/vyrecheck.h"

bool nd_registered = false;

namespace {

/* ---- small helpers ---- */

std::u16string wide_of(const char *narrow)
{
    // UTF-16 never needs more units than the UTF-8 text has bytes.
    std::u16string out(std::strlen(narrow ? narrow : "") + 1, u'\0');
    if (!narrow || !vyr_str_to_wstr(out.data(), narrow))
        return std::u16string();
    out.resize(std::char_traits<char16_t>::length(out.c_str()));
    return out;
}

/* The instance part of a target name: the text before a '<' that a '>'
** follows; empty for a plain target. */
std::string instance_part(const char *target)
{
    const std::string t(target ? target : "");
    const size_t lt = t.find('<');
    if (lt == std::string::npos || t.find('>', lt) == std::string::npos)
        return std::string();
    return t.substr(0, lt);
}

/* The located model and the instance part of a target. */
struct located {
    void *model = nullptr;
    char instance[ND_LOCATE_NAME_SIZE] = "";
    /* Null for a plain target. */
    const char *inst() const { return instance[0] ? instance : nullptr; }
};

located locate(const char *target)
{
    located l;
    l.model = target ? nd_find_loaded_model(l.instance, target) : nullptr;
    if (!l.model)
        l.instance[0] = 0;
    return l;
}

void trace(xobject *object, const char *target, int direction)
{
    if (object)
        pfa_nd_call_trace_hook(object, const_cast<char *>(target), direction);
}

template <class T> xobject *object_of(const xrchandle<T> &h) { return h.isNull() ? nullptr : xobjectof(h.get()); }

/* The L03 attributes of an L03_D or L03_P model as a plain L03 model. */
xrchandle<ND_Model_L03> l03_part(ND_Model_L03 *source)
{
    if (!source)
        return xrchandle<ND_Model_L03>();
    return xrchandle<ND_Model_L03>(
        new ND_Model_L03_i(source->getDescriptor(), source->getProperties(), source->getDependencies(),
                           source->getParameters(), source->getFamTable(), source->getVerKey(),
                           source->getDesignatedItems(), source->getVerified(), source->getBoundingBox()));
}

/* The current ND target and alias are the run's: cleared when it leaves. */
struct target_scope {
    ~target_scope()
    {
        pfa_nd_set_propagated_model(nullptr, nullptr);
        pfa_nd_set_model_alias(nullptr, nullptr);
    }
};

/* nd_main_registry current for the scope; the one before comes back. */
class registry_scope {
public:
    registry_scope() : m_previous(vyre_set_ndreg(nd_main_registry)) {}
    ~registry_scope() { vyre_set_ndreg(m_previous); }
    registry_scope(const registry_scope &) = delete;
    registry_scope &operator=(const registry_scope &) = delete;

private:
    void *m_previous;
};

struct model_deleter {
    void operator()(pmeta_model *model) const { pmeta_model_release(&model); }
};
using model_ptr = std::unique_ptr<pmeta_model, model_deleter>;

/* Owns the buffers a registry made. */
struct buffer_list {
    qmoXArray<ndbuffer *> buffers;
    ~buffer_list()
    {
        for (uint32_t n = 0; n < buffers.GetSize(); n++)
            delete buffers[n];
    }
};

/* The file-type test of the drivers: 0 and the category, else 1. */
int file_type_test(const char *path, int *category)
{
    *category = 0;
    return vyre_file_check_type(path, category, nullptr);
}

void ensure_registered()
{
    if (!nd_registered)
        vyre_nd_registry_init();
}

/* Runs one target; an exception is that target's failure. */
bool run_target(ndbuffer *buffer, const char *target, bool *made)
{
    bool ok = false;
    try {
        ok = buffer->propagate(target);
    } catch (xthrowable *e) {
        xrcrelease(e);
        dbg_order_debug("nd_run_buffer_with_instances", "exception for %s", target);
    } catch (...) {
        dbg_order_debug("nd_run_buffer_with_instances", "exception for %s", target);
    }
    if (made && buffer->object)
        *made = true;
    return ok;
}

} // namespace

nd1_only_scope::nd1_only_scope() : m_previous(pmeta_set_nd1_only(0)) {}
nd1_only_scope::~nd1_only_scope() { pmeta_set_nd1_only(m_previous); }

/* ---- the drivers ---- */

bool nd_length_factor(void *model, double *factor)
{
    double f = 1.0;
    // The model's own header: a record without one has no factor.
    pmeta_model *record = model ? pmeta_model_resolve(model) : nullptr;
    P_object *p = record ? record->p_obj : nullptr;
    if (!p || !pobj_get_length_to_SI(p, &f))
        f = 1.0;
    if (factor)
        *factor = f;
    return f > 1e-9 && !nd_length_factor_is_one(f);
}

bool nd_run_buffer_with_instances(pfa_file *record, ndbuffer *buffer, void *model, const wchar16 *model_name,
                                  bool *made)
{
    if (!record || !buffer)
        return false;
    target_scope target_guard;
    wchar16 **names = nullptr;
    pmeta_collect_inst_names(model, nullptr, 0, &names);
    char target[PFA_NAME_SIZE] = "";
    pfa_get_file_name(record, 24, target);
    pfa_nd_set_propagated_model(target, model);
    const int type = pfa_get_obj_type(record);
    const bool result = run_target(buffer, target, made);
    // Instance names come from the header: a name holding a separator must
    // not move the caller's record, so each instance is named on a copy.
    for (int n = 0; n < xar_count(&names); n++) {
        wchar16 full[PFA_NAME_SIZE] = {};
        pfaOwner instance(pfa_duplicate(record));
        if (instance && build_inst_name(names[n], model_name, full) == FNAME_OK &&
            pfa_put_wname(instance.get(), full) == 0) {
            pfa_put_obj_type(instance.get(), type);
            target[0] = 0;
            pfa_get_file_name(instance.get(), 24, target);
            pfa_nd_set_propagated_model(target, model);
            buffer->reset();
            run_target(buffer, target, made);
        }
        rlsmem(names[n]);
    }
    xar_free(&names);
    return result;
}

int vyre_nd_extract_file(const char *path, int count, ndpropagator **propagators)
{
    int category = 0;
    const std::u16string wide = wide_of(path);
    if (wide.empty() || file_type_test(path, &category) != 0)
        return 1;
    ensure_registered();
    registry_scope registry;
    target_scope target_guard;
    pmeta_model *loaded = nullptr;
    VIZ_FILE *file = nullptr;
    {
        nd1_only_scope nd1_only;
        file = viz_open_input_pmeta(wide.c_str(), category, nullptr, &loaded, nullptr, nullptr, nullptr);
    }
    model_ptr model(loaded);
    if (!file || !model) {
        if (file)
            viz_close_input(file);
        return 1;
    }
    // The input open leaves its record untyped, so the registry's model key
    // finds no reader for the stored ND: typed here, the model's ND sections
    // reach the cache through the main registry before the file closes.
    int type = pfa_get_obj_type(viz_get_pfa(file));
    if (type < 1) {
        pfaOwner named(pfa_from_name(path));
        type = named ? pfa_get_obj_type(named.get()) : type;
        // The trail in a propagation of its own: a model importer clears
        // the ND target that the propagation sets once.
        if (type > 0 && pfa_put_obj_type(viz_get_pfa(file), type) == 0) {
            viz_load_model_nd(file, model.get(), PMETA_ND_LOW & ~PMETA_ND_PDM_TRAIL);
            viz_load_model_nd(file, model.get(), PMETA_ND_PDM_TRAIL);
        }
    }
    pfaOwner record(pfa_duplicate(viz_get_pfa(file)));
    viz_close_input(file);
    if (!record)
        return 1;
    pfa_put_obj_type(record.get(), type);
    wchar16 name[PFA_NAME_SIZE] = {};
    pfa_get_file_wname(record.get(), 8, name);
    const bool ghost = add_to_ghost_list(name, type, model.get()) == 1;

    int result = 0;
    {
        qmoXArray<ndpropagator *> callers;
        for (int n = 0; n < count && propagators; n++)
            callers.Add(propagators[n]);
        buffer_list list;
        if (!nd_main_registry->buffers_for_extract(callers, PMETA_ND_LOW, list.buffers)) {
            result = 2;
        } else {
            for (uint32_t n = 0; n < list.buffers.GetSize(); n++)
                nd_run_buffer_with_instances(record.get(), list.buffers[n], model.get(), name);
        }
    }
    if (ghost)
        remove_from_ghost_list(name, type);
    return result;
}

namespace {

/* The caller's model chain holds the model's own ND in the newest form,
** whose import replaces every form of the model ND the cache holds, and the
** header's part of it. */
bool supplies_newest_model_nd(ndinstantiator *chain, const char *target)
{
    const char *newest = ND_Model_J03::rtti()->nameText();
    for (ndinstantiator *link = chain; link; link = link->next) {
        auto *supplied = dynamic_cast<KvbNdMergeInstantiator *>(link);
        if (supplied && std::strcmp(link->type_name(), newest) == 0)
            return supplied->holds(target);
    }
    return false;
}

/* Every ND section of the kinds that the file stores is the model's in the
** newest form; none at all counts as not. A source is a chain from the
** registered head down to the link that reads the section, whose name
** tells. With the external ND switch on, listing the sources would read
** each object: not asked then. */
bool stores_newest_model_nd_alone(VIZ_FILE *file, int kinds)
{
    if (viz_nd_get_external())
        return false;
    int count = 0;
    ndinstantiator **sources = nullptr;
    viz_load_nd_list(file, kinds, 0, &count, &sources);
    if (count <= 0 || !sources)
        return false;
    // The list is the file layer's until its next load, its sources are ours.
    const std::vector<ndinstantiator *> found(sources, sources + count);
    char16_t newest[2][36];
    for (int digit = 0; digit < 2; digit++)
        viz_nd_tag_name(digit, ND_Model_J03::rtti()->nameText(), newest[digit]);
    bool alone = true;
    for (ndinstantiator *source : found) {
        ndinstantiator *deepest = source;
        while (deepest->next)
            deepest = deepest->next;
        const auto *section = dynamic_cast<viz_nd_instantiator *>(deepest);
        const std::u16string_view name = section ? section->name() : u"";
        alone = alone && (name == newest[0] || name == newest[1]);
        delete source;
    }
    return alone;
}

/* The input's stored ND into the model's cache, as an extraction loads it:
** the rewrite's open reads the header alone, and a model ND that no pair
** replaces must still reach the new version. A stored model ND that the
** caller's replaces whole (the caller supplies the model's own in the
** newest form, the only form stored) is left unread, and *skipped says so:
** its import would be undone by the next. The trail is always read: an
** incoming one merges with it. */
bool load_stored_nd(pfa_file *input, int category, void *model, bool model_nd_supplied, bool *skipped)
{
    *skipped = false;
    VIZ_FILE *file = viz_pfa_open_input(input, category, nullptr, nullptr, nullptr, nullptr);
    if (!file)
        return false;
    constexpr int kinds = PMETA_ND_LOW & ~PMETA_ND_PDM_TRAIL;
    if (model_nd_supplied && stores_newest_model_nd_alone(file, kinds))
        *skipped = true;
    else
        viz_load_model_nd(file, model, kinds);
    viz_load_model_nd(file, model, PMETA_ND_PDM_TRAIL);
    viz_close_input(file);
    return true;
}

/* A model ND the writer can make the new version's from: none is made from
** a J01 one or from the header alone. */
bool has_model_nd(void *model)
{
    return !nd_cached_j03(model, nullptr).isNull() || !nd_cached_l01(model, nullptr).isNull() ||
           !nd_cached_l03(model, nullptr).isNull() || !nd_cached_l03_d(model).isNull() ||
           !nd_cached_l03_p(model).isNull();
}

} // namespace

int vyre_file_merge_nd_cb(void *model, void *context)
{
    vyre_merge_context *c = static_cast<vyre_merge_context *>(context);
    if (!c || !c->input)
        return 2;
    // The model chain is the caller's first; its links tell its buffers.
    ndinstantiator *model_chain = c->instantiators.GetSize() ? c->instantiators[0] : nullptr;
    char generic[PFA_NAME_SIZE] = "";
    pfa_get_file_name(c->input, 24, generic);
    bool stored_skipped = false;
    if (!load_stored_nd(c->input, c->category, model, supplies_newest_model_nd(model_chain, generic), &stored_skipped))
        return 2;
    const bool had_model_nd = has_model_nd(model);
    qmoXArray<ndinstantiator *> callers;
    for (uint32_t n = 0; n < c->instantiators.GetSize(); n++)
        callers.Add(c->instantiators[n]);
    buffer_list list;
    if (!nd_main_registry->buffers_for_merge(callers, PMETA_ND_LOW, list.buffers))
        return 2;
    bool model_nd_used = false;
    for (uint32_t n = 0; n < list.buffers.GetSize(); n++) {
        ndbuffer *buffer = list.buffers[n];
        wchar16 name[PFA_NAME_SIZE] = {};
        pfa_get_file_wname(c->input, 8, name);
        bool made = false;
        nd_run_buffer_with_instances(c->input, buffer, model, name, &made);
        for (ndinstantiator *link = model_chain; link; link = link->next)
            if (link == buffer->instantiator && made)
                model_nd_used = true;
    }
    if (!model_nd_used) {
        // Supplied model ND that no target asked for must not pass as merged.
        dbg_order_debug("vyre_file_merge_nd_cb", "no supplied model ND matches the model or its instances");
        return 2;
    }
    if ((had_model_nd || stored_skipped) && !has_model_nd(model)) {
        // An older form (J01) replaced the model ND, and the newer forms
        // cannot be made from it, or the supplied one that the stored one
        // was left unread for did not import: the new version would have
        // none.
        dbg_order_debug("vyre_file_merge_nd_cb", "the supplied ND leaves the model without its model ND");
        return 2;
    }
    return 0;
}

int vyre_nd_merge_file(const char *path, int count, ndinstantiator **instantiators, char *name_buffer)
{
    int category = 0;
    const std::u16string wide = wide_of(path);
    if (wide.empty() || file_type_test(path, &category) != 0)
        return 1;
    ensure_registered();
    registry_scope registry;
    target_scope target_guard;

    vyre_merge_context context;
    for (int n = 0; n < count && instantiators; n++)
        context.instantiators.Add(instantiators[n]);
    pfaOwner input(pfa_from_name(path));
    if (!input)
        return 2;
    context.input = input.get();
    context.category = category;

    pfaOwner output(pfa_duplicate(input.get()));
    if (!output)
        return 2;
    if (name_buffer && name_buffer[0]) {
        const int type = pfa_get_obj_type(input.get());
        if (pfa_put_name(output.get(), name_buffer) != 0)
            return 2;
        pfa_put_obj_type(output.get(), type);
    }
    if (pfa_set_next_version(output.get()) != 0)
        return 2;
    wchar16 output_name[PFA_NAME_SIZE] = {};
    char written[PMETA_OUTPUT_NAME_SIZE] = "";
    // The caller's buffer holds the merged name: refuse one that cannot fit
    // before anything is written.
    if (pfa_get_file_name(output.get(), 56, written) != 0 || std::strlen(written) >= VYRE_MERGE_NAME_SIZE)
        return 2;
    // Named without a version, the output open takes the next one and
    // creates it exclusively: the scan above may be stale by then.
    if (pfa_put_version(output.get(), 0) != 0 || pfa_get_full_wname(output.get(), output_name) != 0)
        return 2;
    written[0] = 0;
    const int rewrite =
        viz_rewrite_model_file(wide.c_str(), category, output_name, vyre_file_merge_nd_cb, &context, written);
    if (rewrite != 0)
        return 2;
    if (name_buffer) {
        if (std::strlen(written) >= VYRE_MERGE_NAME_SIZE) {
            // Reported only as far as it fits is not reported: no new version.
            const char *dot = std::strrchr(written, '.');
            if (dot && pfa_put_version(output.get(), std::atoi(dot + 1)) == 0)
                pfa_delete_file(output.get(), 0);
            return 2;
        }
        std::strcpy(name_buffer, written);
    }
    return 0;
}

/* ---- the per-kind callbacks ---- */

ND_Model_J01 *vyre_make_model_j01(const char *target)
{
    const located l = locate(target);
    if (!l.model)
        return nullptr;
    // The full name is the target itself: name.ext or inst<generic>.ext.
    xrchandle<ND_Model_J01> made = nd_build_model_j01(l.model, wide_of(target).c_str());
    if (made.isNull())
        return nullptr;
    nd_cache_j01(l.model, made.get(), l.inst());
    trace(object_of(made), target, 0);
    return made.get();
}

namespace {

/* An L01 model from the model's cached L03 forms, newest first. */
xrchandle<ND_Model_L01> l01_from_cached_l03(void *model)
{
    xrchandle<ND_Model_L03> l03 = nd_cached_l03(model, nullptr);
    if (l03.isNull()) {
        xrchandle<ND_Model_L03_D> d = nd_cached_l03_d(model);
        if (!d.isNull())
            l03 = l03_part(d.get());
    }
    if (l03.isNull()) {
        xrchandle<ND_Model_L03_P> p = nd_cached_l03_p(model);
        if (!p.isNull())
            l03 = l03_part(p.get());
    }
    return l03.isNull() ? xrchandle<ND_Model_L01>() : ndmod_model_l03_to_l01(l03);
}

/* The instance, generic and extension of an instance target, wide. */
struct instance_names {
    wchar16 instance[PFA_NAME_SIZE] = {};
    wchar16 generic[PFA_NAME_SIZE] = {};
    wchar16 ext[PFA_NAME_SIZE] = {};
    bool ok = false;
};

instance_names split_target(const char *target)
{
    instance_names n;
    wchar16 location[PFA_NAME_SIZE] = {}, version[PFA_NAME_SIZE] = {};
    const std::u16string wide = wide_of(target);
    n.ok = !wide.empty() &&
           generic_parse_filename_buffer(wide.c_str(), location, n.instance, n.generic, n.ext, version) == 0;
    return n;
}

/* A model of either version as M: the same object, or M's implementation I
** wrapped around the other version. Null stays null. */
template <class M, class I, class From> xrchandle<M> as_version(const xrchandle<From> &from)
{
    if constexpr (std::is_same_v<M, From>)
        return from;
    else
        return from.isNull() ? xrchandle<M>() : xrchandle<M>(new I(from));
}

/* The J03 or L01 model ND of the target (I wraps the other version). A
** generic's own cached form answers as it stands; otherwise the cached L01
** forms come before the cached J03 and an instance falls back on its own
** build. What is made is cached and traced. */
template <class M, class I, xrchandle<M> (*Cached)(void *, const char *), void (*Keep)(void *, M *, const char *),
          xrchandle<M> (*Instance)(void *, const char16_t *, const char16_t *, const char16_t *, int)>
M *make_model(const char *target)
{
    constexpr bool is_l01 = std::is_same_v<M, ND_Model_L01>;
    const located l = locate(target);
    if (!l.model)
        return nullptr;
    xrchandle<M> made;
    if (!l.inst()) {
        xrchandle<M> cached = Cached(l.model, nullptr);
        if (!cached.isNull())
            return cached.get();
        if constexpr (!is_l01)
            made = as_version<M, I>(nd_cached_l01(l.model, nullptr));
        if (made.isNull())
            made = as_version<M, I>(l01_from_cached_l03(l.model));
        if constexpr (is_l01) {
            if (made.isNull())
                made = as_version<M, I>(nd_cached_j03(l.model, nullptr));
        }
    } else {
        made = as_version<M, I>(nd_cached_l01(l.model, l.inst()));
        if (made.isNull())
            made = as_version<M, I>(nd_cached_j03(l.model, l.inst()));
        if (made.isNull()) {
            const instance_names n = split_target(target);
            if (n.ok)
                made = Instance(l.model, n.instance, n.generic, n.ext, 0);
        }
    }
    if (made.isNull())
        return nullptr;
    Keep(l.model, made.get(), l.inst());
    trace(object_of(made), target, 0);
    return made.get();
}

} // namespace

ND_Model_J03 *vyre_make_model_j03(const char *target)
{
    return make_model<ND_Model_J03, ND_Model_J03_i, nd_cached_j03, nd_cache_j03, ndmod_instance_model_j03>(target);
}

ND_Model_L01 *vyre_make_model_l01(const char *target)
{
    return make_model<ND_Model_L01, ND_Model_L01_i, nd_cached_l01, nd_cache_l01, ndmod_instance_model_l01>(target);
}

xrchandle<ND_Model_L03> vyre_make_l03_for_target(const char *target, bool length_factor, bool keep_increments,
                                                 void **model_out, std::string *instance_out)
{
    const located l = locate(target);
    if (model_out)
        *model_out = l.model;
    if (instance_out)
        *instance_out = l.instance;
    if (!l.model)
        return xrchandle<ND_Model_L03>();
    void *model = l.model;
    xrchandle<ND_Model_L03> result;
    bool stored = false;
    if (l.inst()) {
        result = nd_cached_l03(model, l.inst());
        if (result.isNull()) {
            xrchandle<ND_Model_L03> base = nd_cached_l03(model, nullptr);
            xrchandle<ND_Model_L03> increments = nd_cached_increments(model, l.inst());
            if (!base.isNull() && !increments.isNull())
                result = nd_model_l03_overlay(base, increments);
        }
    } else {
        xrchandle<ND_Model_L03_D> d = nd_cached_l03_d(model);
        xrchandle<ND_Model_L03_P> p = d.isNull() ? nd_cached_l03_p(model) : xrchandle<ND_Model_L03_P>();
        if (!d.isNull()) {
            result = l03_part(d.get());
            stored = true;
            if (!keep_increments) {
                result = nd_model_without_increments(result);
                nd_cache_l03(model, result.get(), nullptr);
            }
        } else if (!p.isNull()) {
            result = ndmod_rebuild_family_table_l03(model, l03_part(p.get()));
            stored = true;
        } else {
            result = nd_cached_l03(model, nullptr);
        }
        if (result.isNull()) {
            stored = false;
            xrchandle<ND_Model_L01> l01 = nd_cached_l01(model, nullptr);
            if (!l01.isNull()) {
                result = ndmod_model_l01_to_l03(model, l01, keep_increments ? 1 : 0);
            } else {
                xrchandle<ND_Model_J03> j03 = nd_cached_j03(model, nullptr);
                if (!j03.isNull())
                    result = ndmod_model_j03_to_l03(model, j03, keep_increments ? 1 : 0);
            }
        }
    }
    if (result.isNull())
        return result;
    if (length_factor) {
        if (!stored)
            result = nd_add_length_to_si_param(result, model);
    } else {
        if (stored)
            result = nd_drop_length_to_si_param(result);
        result = ndmod_scale_model_to_si(result, model);
    }
    return result;
}

ND_Model_L03 *vyre_make_model_l03(const char *target)
{
    void *model = nullptr;
    std::string instance;
    xrchandle<ND_Model_L03> made = vyre_make_l03_for_target(target, false, false, &model, &instance);
    if (made.isNull())
        return nullptr;
    nd_cache_l03(model, made.get(), instance.empty() ? nullptr : instance.c_str());
    trace(object_of(made), target, 0);
    return made.get();
}

namespace {

/* The L03 model ND with both flags, wrapped as W (implementation I) and
** kept in the model's single slot of that kind. */
template <class W, class I, void (*Keep)(void *, W *)> W *make_wrapped_l03(const char *target)
{
    void *model = nullptr;
    xrchandle<ND_Model_L03> l03 = vyre_make_l03_for_target(target, true, true, &model, nullptr);
    if (l03.isNull())
        return nullptr;
    xrchandle<W> made(new I(l03));
    Keep(model, made.get());
    trace(object_of(made), target, 0);
    return made.get();
}

} // namespace

ND_Model_L03_D *vyre_make_model_l03_d(const char *target)
{
    return make_wrapped_l03<ND_Model_L03_D, ND_Model_L03_D_i, nd_cache_l03_d>(target);
}

ND_Model_L03_P *vyre_make_model_l03_p(const char *target)
{
    return make_wrapped_l03<ND_Model_L03_P, ND_Model_L03_P_i, nd_cache_l03_p>(target);
}

ND_PDMTrail_L03 *vyre_make_trail(const char *target)
{
    const located l = locate(target);
    if (!l.model)
        return nullptr;
    // A new trail each run: the cached one is never appended to in place.
    xrchandle<ND_PDMTrail_L03> cached = nd_cached_trail(l.model, l.inst());
    xrchandle<ND_PDMTrail_L03> made = nd_make_pdm_trail(l.model, cached.get());
    if (made.isNull())
        return nullptr;
    nd_cache_trail(l.model, made.get(), l.inst());
    trace(object_of(made), target, 0);
    return made.get();
}

ND_SimpRep_J03 *vyre_make_simprep_j03(const char *target)
{
    (void)target;
    return nullptr;
}

ND_SimpRepArray_L01 *vyre_make_simprep_array_l01(const char *target)
{
    (void)target;
    return nullptr;
}

namespace {

/* The importers' common opening: the target's model, traced, prepared for
** the merge when its header has not been yet. */
void *import_opening(xobject *object, const char *target)
{
    if (!object)
        return nullptr;
    void *model = pfa_nd_propagated_model(target);
    if (!model)
        return nullptr;
    trace(object, target, 1);
    P_object *p = pmeta_get_p_obj(model);
    if (p && !p_obj_state_test(p, POBJ_STATE_MARK_4 | POBJ_STATE_MARK_8))
        ndmod_merge_prepare(model, target, 0);
    return model;
}

/* The importers' common close for the versions before L03. */
void pre_l03_closing(void *model, const char *target)
{
    nd_cache_l03_p(model, nullptr);
    nd_cache_l03_d(model, nullptr);
    if (void *alias = pfa_nd_model_alias(target)) {
        nd_cache_j03(alias, nullptr, nullptr);
        nd_cache_l01(alias, nullptr, nullptr);
        nd_cache_l03(alias, nullptr, nullptr);
        pfa_nd_set_model_alias(nullptr, nullptr);
    }
    if (P_object *p = pmeta_get_p_obj(model))
        set_pobj_upd_by_pre_l03_nd(p, 1);
    pfa_nd_set_propagated_model(nullptr, nullptr);
}

} // namespace

namespace {

/* The J01, J03 and L01 importers: the store's importer between the common
** opening and closing. */
template <class T, bool (*Import)(void *, xrchandle<T>, const char *, int)>
bool import_pre_l03(T *object, const char *target)
{
    void *model = import_opening(xobjectof(object), target);
    if (!model)
        return false;
    const bool ok = Import(model, xrchandle<T>(object), target, 0);
    pre_l03_closing(model, target);
    return ok;
}

} // namespace

bool vyre_import_model_j01(ND_Model_J01 *object, const char *target)
{
    return import_pre_l03<ND_Model_J01, ndmod_import_model_j01>(object, target);
}

bool vyre_import_model_j03(ND_Model_J03 *object, const char *target)
{
    return import_pre_l03<ND_Model_J03, ndmod_import_model_j03>(object, target);
}

bool vyre_import_model_l01(ND_Model_L01 *object, const char *target)
{
    return import_pre_l03<ND_Model_L01, ndmod_import_model_l01>(object, target);
}

bool vyre_import_model_l03(ND_Model_L03 *object, const char *target)
{
    void *model = import_opening(xobjectof(object), target);
    if (!model)
        return false;
    xrchandle<ND_Model_L03> incoming(object);
    double factor = 1.0;
    if (nd_length_factor(model, &factor))
        incoming = nd_rescale_model(incoming, 1.0 / factor);
    const std::string instance = instance_part(target);
    P_object *p = pmeta_get_p_obj(model);
    bool ok = false;
    if (instance.empty()) {
        nd_cache_l03(model, incoming.get(), nullptr);
        xrchandle<ND_Model_L03> imported = incoming;
        if (p && !p_obj_state_test(p, POBJ_STATE_MARK_4) && update_pnd_with_pdm_nd(model)) {
            nd_cache_from_pdm_nd(model, 0);
            xrchandle<ND_Model_L03_P> pnd = nd_cached_l03_p(model);
            imported = pnd.isNull() ? xrchandle<ND_Model_L03>() : l03_part(pnd.get());
        }
        ok = !imported.isNull() && ndmod_import_model_l03(model, imported, target, 0);
        nd_cache_l03(model, incoming.get(), nullptr);
    } else {
        ok = ndmod_import_model_l03(model, incoming, target, 0);
        nd_cache_l03(model, incoming.get(), instance.c_str());
        if (void *alias = pfa_nd_model_alias(target))
            nd_cache_l03(alias, incoming.get(), nullptr);
        pfa_nd_set_model_alias(nullptr, nullptr);
    }
    if ((p = pmeta_get_p_obj(model)))
        set_pobj_upd_by_pre_l03_nd(p, 0);
    pfa_nd_set_propagated_model(nullptr, nullptr);
    return ok;
}

bool vyre_import_sysparams(ND_SystemParameters_J03 *object, const char *target)
{
    const located l = locate(target);
    if (!l.model)
        return false;
    if (!object)
        return true;
    xrchandle<ND_ParamSet_J03> set = object->getParameters();
    if (!set.isNull()) {
        xrchandle<ND_ParamArray> parameters = set->getParameters();
        nd_cache_sysparams_nd(l.model, parameters.get(), l.inst());
    }
    return true;
}

namespace {

/* The records without an application that carry the instance id: the
** stored trail is cached before a merge, so an incoming record without one
** replaces them as one with an application replaces that application's. */
void remove_unowned_records(ND_PDMTRecordList_l03 *records, int32_t instance)
{
    for (int32_t n = records->length() - 1; n >= 0; n--) {
        xrchandle<ND_PDMTRecord_L03> r = records->get(n);
        if (!r.isNull() && r->getApplicationId().isNull() && r->getApplicationInstanceId() == instance)
            records->remove(n, n + 1);
    }
}

} // namespace

bool vyre_import_trail(ND_PDMTrail_L03 *object, const char *target)
{
    void *model = pfa_nd_propagated_model(target);
    if (!model)
        return false;
    xrchandle<ND_PDMTrail_L03> cached = nd_cached_trail(model, nullptr);
    if (cached.isNull() || !object) {
        if (object)
            nd_cache_trail(model, object, nullptr);
        pfa_nd_set_propagated_model(nullptr, nullptr);
        return true;
    }
    // A new trail: the cached records, less those of each incoming record's
    // application instance, then the incoming ones. The cached trail may be
    // shared and is left as it is.
    xrchandle<ND_PDMTrail_L03_i> merged(new ND_PDMTrail_L03_i());
    merged->setOwnerIdx(cached->getOwnerIdx());
    merged->setLastSaveIdx(cached->getLastSaveIdx());
    xrchandle<ND_PDMTRecordList_l03> records(new ND_PDMTRecordList_l03());
    if (xrchandle<ND_PDMTRecordList_l03> old = cached->getRecords(); !old.isNull())
        for (int32_t n = 0; n < old->length(); n++)
            records->append(old->get(n));
    merged->setRecords(records);
    xrchandle<ND_PDMTRecordList_l03> incoming = object->getRecords();
    const int32_t count = incoming.isNull() ? 0 : incoming->length();
    for (int32_t n = 0; n < count; n++) {
        xrchandle<ND_PDMTRecord_L03> r = incoming->get(n);
        if (r.isNull())
            continue;
        xrchandle<ND_Application_J03> app = r->getApplicationId();
        if (!app.isNull())
            merged->removeRecords(app->getName(), r->getApplicationInstanceId());
        else
            remove_unowned_records(records.get(), r->getApplicationInstanceId());
    }
    for (int32_t n = 0; n < count; n++)
        merged->addRecord(incoming->get(n));
    nd_cache_trail(model, merged.get(), nullptr);
    pfa_nd_set_propagated_model(nullptr, nullptr);
    return true;
}

/* ---- registration ---- */

namespace {

/* A maker or importer whose exception fails its target only. */
template <class T, T *(*Make)(const char *)> T *guarded(const char *target)
{
    try {
        return Make(target);
    } catch (xthrowable *e) {
        xrcrelease(e);
    } catch (...) {
    }
    dbg_order_debug(T::ndname, "exception while making ND for %s", nd_shown(target));
    return nullptr;
}

template <class T, bool (*Take)(T *, const char *)> bool guarded(T *object, const char *target)
{
    try {
        return Take(object, target);
    } catch (xthrowable *e) {
        xrcrelease(e);
    } catch (...) {
    }
    dbg_order_debug(T::ndname, "exception while importing ND for %s", nd_shown(target));
    return false;
}

template <class T, T *(*Make)(const char *)> ndinstantiator *new_maker()
{
    return new ndxtypedinst_cb<T>(guarded<T, Make>, nullptr);
}

/* A typed instantiator over a builder that hands out a new object: the
** last object made stays held until the next call, so the pointer the
** typed base takes its reference on is alive whoever else keeps it. */
template <class T> class held_maker : public ndxtypedinst_cb<T> {
public:
    typedef xrchandle<T> (*builder_fn)(const char *target_name);
    explicit held_maker(builder_fn builder) : ndxtypedinst_cb<T>(nullptr, nullptr), m_builder(builder) {}
    T *invoke(const char *target_name) override
    {
        m_last.release();
        try {
            m_last = m_builder(target_name);
        } catch (xthrowable *e) {
            xrcrelease(e);
            dbg_order_debug(T::ndname, "exception while making ND for %s", nd_shown(target_name));
        } catch (...) {
            dbg_order_debug(T::ndname, "exception while making ND for %s", nd_shown(target_name));
        }
        return m_last.get();
    }

private:
    builder_fn m_builder;
    xrchandle<T> m_last;
};

template <class T, xrchandle<T> (*Build)(const char *)> ndinstantiator *new_held_maker()
{
    return new held_maker<T>(Build);
}

template <class T, bool (*Take)(T *, const char *)> ndpropagator *new_importer()
{
    return new ndxtypedprop_cb<T>(guarded<T, Take>, nullptr);
}

struct registration_link {
    ndinstantiator *(*maker)();
    ndpropagator *(*importer)();
};

/* One registered chain pair: links oldest first. */
struct registration_row {
    int key;
    int kinds;
    int links;
    registration_link link[4];
};

const registration_row kRegistration[] = {
    {ND_KEY_ANY_MODEL,
     PMETA_ND_CHAIN,
     4,
     {{new_maker<ND_Model_J01, vyre_make_model_j01>, new_importer<ND_Model_J01, vyre_import_model_j01>},
      {new_maker<ND_Model_J03, vyre_make_model_j03>, new_importer<ND_Model_J03, vyre_import_model_j03>},
      {new_maker<ND_Model_L01, vyre_make_model_l01>, new_importer<ND_Model_L01, vyre_import_model_l01>},
      {new_maker<ND_Model_L03, vyre_make_model_l03>, new_importer<ND_Model_L03, vyre_import_model_l03>}}},
    {ND_KEY_ANY_MODEL,
     PMETA_ND_MODEL_D,
     1,
     {{new_maker<ND_Model_L03_D, vyre_make_model_l03_d>, new_importer<ND_Model_L03_D, nd_store_model_l03_d>}}},
    {ND_KEY_ANY_MODEL,
     PMETA_ND_MODEL_P,
     1,
     {{new_maker<ND_Model_L03_P, vyre_make_model_l03_p>, new_importer<ND_Model_L03_P, nd_store_model_l03_p>}}},
    {ND_KEY_ANY_MODEL,
     PMETA_ND_SYSPARAMS,
     1,
     {{new_held_maker<ND_SystemParameters_J03, nd_instantiate_system_parameters_j03>,
       new_importer<ND_SystemParameters_J03, vyre_import_sysparams>}}},
    {1,
     PMETA_ND_SIMPLIFIED,
     2,
     {{new_maker<ND_SimpRep_J03, vyre_make_simprep_j03>, new_importer<ND_SimpRep_J03, nd_store_simprep_j03>},
      {new_maker<ND_SimpRepArray_L01, vyre_make_simprep_array_l01>,
       new_importer<ND_SimpRepArray_L01, nd_propagate_simprep_array_l01>}}},
    {ND_KEY_ANY_MODEL,
     PMETA_ND_PDM_TRAIL,
     1,
     {{new_maker<ND_PDMTrail_L03, vyre_make_trail>, new_importer<ND_PDMTrail_L03, vyre_import_trail>}}},
};

} // namespace

void vyre_nd_registry_init(void)
{
    pmeta_bind_host_hooks();
    // Without these the store never frees a model's ND cache.
    nd_bind_pdmobject_functions();
    for (const registration_row &row : kRegistration) {
        ndinstantiator *makers = row.link[0].maker();
        for (int n = 1; n < row.links; n++)
            makers->append(row.link[n].maker());
        nd_main_registry->add_instantiator(row.key, row.kinds, makers);
        ndpropagator *importers = row.link[0].importer();
        for (int n = 1; n < row.links; n++)
            importers->append(row.link[n].importer());
        nd_main_registry->add_propagator(row.key, row.kinds, importers);
    }
    nd_registered = true;
    vyre_nd_env_init();
}
