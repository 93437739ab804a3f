/*
** The open of a model file into a loaded model.
**
** Where the metadata come from:
**   P_OBJECT section present  -> the P_object is read from it (state bit
**                                0x4); of the ND only the PDM trail is read
**                                here, and the current P_object shares it;
**   no P_OBJECT, model ND     -> the P_object is filled by the model ND
**                                sections (digit 1 first, then digit 0),
**                                its database read from "DEPDB_DATA";
**   neither                   -> the P_object stays empty apart from the
**                                database of "DEPDB_DATA".
** The model chain (kind 0x2) of the file's instance record is propagated in
** every case after the header.
*/
#include "modeldata/pmetaopen.h"

#include <cstring>
#include <vector>

#include "coretools/ctwcfun/vyrwconv.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyreventlog.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfandhooks.h"
#include "modeldata/dbmsopdump.h"
#include "modeldata/namelist.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetarev.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/viznd.h"
#include "modelfile/vizopen.h"
#include "modelfile/viztag.h"
#include "modelfile/viztoc.h"

namespace {

int g_nd1_only = 1;

constexpr int kInstPartType = 10016, kInstAssemblyType = 10017;
/* Fields of a file name: name and extension. */
constexpr int kNameAndExtension = 24;

/* 1 when the file's location keeps the model's ND apart from the file. */
bool keeps_nd_apart(pfa_file *pfa)
{
    pfaloc_method_fn fn = nullptr;
    return pfa && pfaloc_get_func_low(pfa->location, PFAM_PfaGetNeutralData, PLM_CALL_FIPPP, &fn) != 0;
}

bool from_section_or_marked(const P_object *p)
{
    return p && (p->state_bits & (POBJ_STATE_MARK_4 | POBJ_STATE_MARK_8)) != 0;
}

/* The file's name and extension; false when the handle has none. */
bool file_name(VIZ_FILE *f, char *out)
{
    out[0] = 0;
    pfa_file *pfa = viz_get_pfa(f);
    return pfa && pfa_get_file_name(pfa, kNameAndExtension, out) == 0;
}

/* Runs fn with the file positioned at its start, then returns to where it
** was. */
template <typename F> int from_start(VIZ_FILE *f, F fn)
{
    int64_t at = 0;
    viz_tell(f, &at);
    viz_seek(f, 0);
    const int r = fn();
    viz_seek(f, at);
    return r;
}

void reread_depdb(VIZ_FILE *f, P_object *p)
{
    pmeta_free_dep_data(&p->dep_db);
    viz_read_depdb(f, &p->dep_db);
}

/* Reads the model's P_object, which the header callback has just made. */
void read_model_pobj(VIZ_FILE *f, int file_version, pmeta_model *model)
{
    if (!model) {
        P_object *loose = nullptr;
        viz_read_p_obj_nd(f, &loose, 0);
        free_p_obj(loose);
        return;
    }
    if (file_version <= PMETA_OLDEST_P_OBJ_VERSION)
        return;
    pmeta_get_p_obj(model);
    const bool read = read_p_obj(f, &model->p_obj, 0) == 0;
    /* The reader may have put another object into the record. */
    P_object *p = pmeta_get_p_obj(model);
    if (read) {
        p->state_bits |= POBJ_STATE_MARK_4;
        /* Shared, not copied: nothing reads the current one's contents,
        ** and a header runs to tens of megabytes. */
        reference_p_obj(pmeta_current_p_obj_slot(), p);
        viz_load_model_nd(f, model, PMETA_ND_PDM_TRAIL);
        return;
    }
    const int loaded = from_start(f, [&] { return viz_load_model_nd(f, model, PMETA_ND_MODEL); });
    reread_depdb(f, p);
    if (loaded)
        viz_load_model_nd(f, model, PMETA_ND_PDM_TRAIL);
}

} // namespace

int pmeta_set_nd1_only(int value)
{
    const int previous = g_nd1_only;
    g_nd1_only = value;
    return previous;
}

int pmeta_get_nd1_only(void) { return g_nd1_only; }

VIZ_FILE *viz_open_input_pmeta(const char16_t *path, int expected_type, int *language_out, void *model_slot,
                               P_object **p_obj_out, int *subclass_out, DbmsOp_Info *dbmsop)
{
    static ctEventLogger *const logger = ct_event_logger_new("viz_open_input_pmeta", nullptr);
    ctEvent *ev = ct_event_begin(logger, INFO, "started for %ws, expected_data_type = %d {", path ? path : u"<null>",
                                 expected_type);
    if (ev && dbmsop)
        ct_dbmsop_info_dump(ev, dbmsop);
    pmeta_model *local = nullptr;
    auto **slot = static_cast<pmeta_model **>(model_slot);
    if (!slot) {
        local = pmeta_model_alloc(0);
        slot = &local;
    }
    VIZ_FILE *f = viz_open_input_dbmsop(path, expected_type, language_out, slot, viz_pmeta_pre_open,
                                        viz_read_propagate_pobj, subclass_out, dbmsop);
    if (ev && subclass_out)
        ct_event_printf(ev, " subclass = %d", *subclass_out);
    P_object *p = nullptr;
    if (*slot) {
        p = pmeta_get_p_obj(*slot);
        pmeta_split_rev_string(*slot, p);
    }
    if (p_obj_out) {
        *p_obj_out = nullptr;
        if (local && p)
            reference_p_obj(p_obj_out, p);
        else
            *p_obj_out = p;
    }
    pmeta_model_release(&local);
    ct_event_end(ev, ev ? "viz_fp = %p finished }" : nullptr, static_cast<void *>(f));
    return f;
}

int viz_pmeta_pre_open(VIZ_FILE *f)
{
    pfa_file *pfa = viz_get_pfa(f);
    if (!pfa)
        return 1;
    bool aliased = false;
    const DbmsOp_Info *op = viz_get_dbmsop(f);
    if (op && !pfa_nd_has_name_alias()) {
        const char16_t *other = dbmsop_retr_get_dbms_oth_name(op);
        char base[PFA_NAME_SIZE] = "";
        if (other && *other && pfa_get_base_name(pfa, base) == 0) {
            pfa_nd_set_name_alias(base, other);
            aliased = true;
        }
    }
    pfa_nd_fetch(pfa, PMETA_ND_LOW);
    if (aliased)
        pfa_nd_clear_name_alias();
    return 1;
}

int viz_read_propagate_pobj(VIZ_FILE *f, int32_t revver, int32_t version, void *model_slot)
{
    (void)revver;
    (void)version;
    auto **slot = static_cast<pmeta_model **>(model_slot);
    pmeta_model *model = slot ? pmeta_model_resolve(*slot) : nullptr;
    P_object *p = nullptr;
    alloc_p_obj(&p);
    if (model) {
        pmeta_share_p_obj(model, p);
        free_p_obj(p);
        p = model->p_obj;
    } else {
        free_p_obj(p);
        p = nullptr;
    }
    int kinds = PMETA_ND_LOW;
    read_model_pobj(f, viz_get_version(f), model);
    if (model)
        p = model->p_obj;
    if (!from_section_or_marked(p))
        kinds &= ~PMETA_ND_PDM_TRAIL;

    pfa_file *pfa = viz_get_pfa(f);
    char name[PFA_NAME_SIZE * 4];
    int count = 0, type = -1;
    void **nd = nullptr;
    const char16_t *generic = nullptr, *instance = nullptr;
    if (pfa && model && p && file_name(f, name) &&
        pmeta_get_instance_nd(f, &count, &nd, &generic, &instance, &type, nullptr, kinds) == 0) {
        const int file_type = pfa_get_obj_type(pfa);
        const bool is_instance = generic && *generic && instance && *instance && file_type != kInstPartType &&
                                 file_type != kInstAssemblyType;
        char generic_name[PFA_NAME_SIZE * 4] = "";
        const bool chain_of_generic = is_instance && keeps_nd_apart(pfa);
        if (chain_of_generic) {
            pmeta_inst_nd_name(generic, nullptr, type, generic_name);
            pfa_nd_propagate(0, nullptr, type, generic_name, PMETA_ND_CHAIN, model);
        }
        if (!from_section_or_marked(p))
            pfa_nd_pobj_loaded(model, chain_of_generic ? generic_name : name, 0);
        if (count > 0 && nd) {
            char target[PFA_NAME_SIZE * 4];
            if (is_instance)
                pmeta_inst_nd_name(generic, instance, type, target);
            else
                std::strcpy(target, name);
            pfa_nd_propagate(count, nd, type, target, PMETA_ND_CHAIN, model);
        }
    } else if (p && model && !from_section_or_marked(p)) {
        file_name(f, name);
        pfa_nd_pobj_loaded(model, name, 0);
    }
    if (model) {
        const int removed = pmeta_remove_dup_instances(model);
        if (removed > 0)
            dbg_order_debug("viz_read_propagate_pobj", "%d duplicate instances removed", removed);
    }
    return 0;
}

int viz_read_p_obj_nd(VIZ_FILE *f, P_object **slot, int keep)
{
    if (!slot)
        return 0;
    if (!*slot)
        alloc_p_obj(slot);
    const bool read = read_p_obj(f, slot, 0) == 0;
    if (read || viz_get_version(f) <= PMETA_OLDEST_P_OBJ_VERSION || !viz_is_session_model_file(f)) {
        if (*slot)
            (*slot)->state_bits |= POBJ_STATE_MARK_4;
        return read ? 1 : 0;
    }
    pmeta_model *temp = pmeta_model_alloc(1);
    pmeta_share_p_obj(temp, *slot);
    const int loaded = from_start(f, [&] { return viz_load_model_nd(f, temp, PMETA_ND_MODEL); });
    if (loaded) {
        if (!keep)
            reread_depdb(f, temp->p_obj);
        char name[PFA_NAME_SIZE * 4];
        file_name(f, name);
        pfa_nd_pobj_loaded(temp, name, keep);
    }
    if (!keep && *slot == temp->p_obj && *slot == pmeta_current_p_obj()) {
        /* The slot keeps a reference of its own to what the model holds. */
        free_p_obj(*slot);
        *slot = nullptr;
        reference_p_obj(slot, temp->p_obj);
    }
    pmeta_model_release(&temp);
    return loaded;
}

int viz_load_model_nd(VIZ_FILE *f, void *model, int kinds)
{
    if (!viz_read_toc_has_entries(f) || !viz_has_nd_tags(f, kinds))
        return 0;
    int count = 0;
    ndinstantiator **sources = nullptr;
    const bool model_kinds = (kinds & PMETA_ND_MODEL) != 0;
    bool digit0 = false;
    viz_load_nd_list(f, kinds, model_kinds ? 1 : 0, &count, &sources);
    if (model_kinds && count == 0) {
        viz_load_nd_list(f, kinds, 0, &count, &sources);
        digit0 = true;
    }
    if (count <= 0 || !sources)
        return 0;
    pfa_file *pfa = viz_get_pfa(f);
    const int type = pfa ? pfa_get_obj_type(pfa) : -1;
    char name[PFA_NAME_SIZE * 4];
    file_name(f, name);
    if (model_kinds)
        pfa_nd_set_mode(digit0 ? 1 : 0);
    /* The list is the file layer's until its next load, its sources are
    ** ours: keep a copy and delete them after the push. */
    std::vector<ndinstantiator *> found(sources, sources + count);
    pfa_nd_propagate(count, reinterpret_cast<void **>(found.data()), type, name, kinds, model);
    for (ndinstantiator *source : found)
        delete source;
    return 1;
}

int viz_read_depdb(VIZ_FILE *f, pmeta_dep_data **slot)
{
    return viz_read_tagstruct(f, pmeta_dep_db_dd_entry(), u"DEPDB_DATA", slot);
}

int viz_is_session_model_file(VIZ_FILE *f)
{
    pfa_file *pfa = viz_get_pfa(f);
    return pfa && get_list_name_by_type(pfa_get_obj_type(pfa)) != -1 ? 1 : 0;
}

int pmeta_get_instance_nd(VIZ_FILE *f, int *count, void ***nd, const char16_t **generic, const char16_t **instance,
                          int *type, const char **name, int kinds)
{
    pfa_file *pfa = viz_get_pfa(f);
    if (pfa && !keeps_nd_apart(pfa) && viz_has_nd_tags(f, kinds)) {
        int n = 0;
        ndinstantiator **sources = nullptr;
        viz_load_nd_list(f, PMETA_ND_LOW, g_nd1_only, &n, &sources);
        if (n > 0 && sources && pfa_nd_attach_array(pfa, n, reinterpret_cast<void **>(sources)) != 0)
            for (int i = 0; i < n; ++i)
                delete sources[i];
    }
    return pfa_get_instance_info(pfa, count, nd, instance, generic, type, name);
}

int pmeta_inst_nd_name(const char16_t *generic, const char16_t *instance, int type, char *out)
{
    wchar16 wide[PFA_NAME_SIZE] = u"";
    out[0] = 0;
    if (build_inst_file_name(instance, generic, type, wide) != 0)
        return 0;
    vyr_wstr_to_str(out, wide);
    return 0;
}
