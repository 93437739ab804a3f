/*
** Writing a model file for a loaded model, and the merge rewrite. See
** pmetawrite.h for the order of an output's parts and the failure rule.
*/
#include "modeldata/pmetawrite.h"

#include <cstring>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyreventlog.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfandhooks.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfastreamio.h"
#include "modeldata/dbmsop.h"
#include "modeldata/depdb.h"
#include "modeldata/ghostlist.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetaopen.h"
#include "modeldata/pmetastore.h"
#include "modeldata/pobject.h"
#include "modeldata/pobjmark.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/viznd.h"
#include "modelfile/vizopen.h"
#include "modelfile/vizoutput.h"
#include "modelfile/vizsbox.h"
#include "modelfile/viztag.h"
#include "modelfile/viztagcopy.h"
#include "modelfile/viztoc.h"
#include "nd/engine/metamodel.h"

namespace {

enum : int {
    kNdModelChainOff = 0xfffd, /* all low kinds but the model chain */
    kNdModelL03D = 0x40000,    /* Model_L03_D */
    kNdModelL03P = 0x100000,   /* Model_L03_P: for locations that keep ND apart */
    kNdAllLow = 0xffff,
    kNdInputKinds = 0xfff5,    /* all low kinds but the model chain and the PDM trail */
    kNdApartKinds = 0xfff4,    /* ... and without simplified representations */
    kNdCopySkip = 0x14000b,    /* the model-metadata kinds, simplified, chain, trail */
    kNdCopySkipAll = 0x14ffff, /* the same with every low kind */
    kInstPartType = 10016,
    kInstAssemblyType = 10017,
    kSelName = 0x8,            /* name fields */
    kSelNameExtVersion = 0x38, /* name, extension, version */
    kSelFullNoVersion = 0x1f,  /* host to extension */
};

typedef int (*making_instance_fn)(void);

pmeta_rewrite_hook_fn g_rewrite_hook = nullptr;

/* Looked up once, on the first output open: nothing in this library binds
** it, a host that does binds it before writing. */
bool making_instance()
{
    static bool looked_up = false;
    static making_instance_fn hook = nullptr;
    if (!looked_up) {
        looked_up = true;
        if (vyr_is_bound("making_instance"))
            hook = reinterpret_cast<making_instance_fn>(vyr_call("making_instance"));
    }
    return hook && hook() != 0;
}

/* A write the handle cannot show by itself (a codec or ND failure) still
** fails the file: its close then gives -1. */
void mark_failed(VIZ_FILE *file, const char *what, int status)
{
    dbg_order_debug("viz_open_output_with_meta", "%s failed (%d)", what, status);
    file->write_failed = -1;
}

int write_p_obj_always(VIZ_FILE *file, void *p_obj)
{
    if (write_p_obj(file, static_cast<P_object *>(p_obj)) != 1)
        mark_failed(file, "P_OBJECT", 0);
    return 0;
}

int write_p_obj_if_stored(VIZ_FILE *file, void *p_obj)
{
    return viz_write_p_obj_if_stored(file, static_cast<P_object *>(p_obj));
}

/* A location whose method 76 is present keeps the model's ND apart from
** the file. */
int keeps_nd_apart(VIZ_FILE *file)
{
    pfa_file *pfa = viz_get_pfa(file);
    return pfa && pfaloc_supports_method(pfa, PFAM_PfaGetNeutralData) != 0;
}

} // namespace

extern "C" {

int viz_write_depdb(VIZ_FILE *file, pmeta_dep_data *db)
{
    if (!db)
        return 100;
    return viz_insert_tagstruct(file, u"DEPDB_DATA", pmeta_dep_db_dd_entry(), db, 0);
}

int viz_write_p_obj_if_stored(VIZ_FILE *file, P_object *p_obj)
{
    if (file && p_obj && pmeta_get_store_p_obj() && write_p_obj(file, p_obj) != 1)
        mark_failed(file, "P_OBJECT", 0);
    return 0;
}

VIZ_FILE *viz_open_output_with_meta(wchar16 *path, int data_type, int file_version, P_object *p_obj, void *model,
                                    DbmsOp_Info *dbmsop, int instance_flag)
{
    const bool making = making_instance();
    VIZ_FILE *file =
        viz_open_output_by_name(path, data_type, file_version, p_obj, model,
                                making ? write_p_obj_always : write_p_obj_if_stored, dbmsop, 1, 1, instance_flag);
    if (!file)
        return nullptr;
    const bool has_pfa = viz_get_pfa(file) != nullptr;
    const bool apart = keeps_nd_apart(file);
    int r = 0;
    if (has_pfa && pmeta_get_store_p_obj() == 0) {
        if (making)
            return file;
        // A model without a database has no section for it.
        if (p_obj && p_obj->dep_db && (r = viz_write_depdb(file, p_obj->dep_db)) != 0)
            mark_failed(file, "DEPDB_DATA", r);
        if ((r = viz_store_model_nd(file, apart ? kNdModelL03P : kNdModelL03D, 1)) != 0)
            mark_failed(file, "model ND", r);
        if ((r = viz_store_model_nd(file, kNdModelChainOff, 0)) != 0)
            mark_failed(file, "ND", r);
    } else if (has_pfa && !making && !apart) {
        if ((r = viz_store_model_nd(file, kNdAllLow, 0)) != 0)
            mark_failed(file, "ND", r);
    }
    return file;
}

VIZ_FILE *pmeta_viz_open_output(wchar16 *path, int data_type, int file_version, void *handle, DbmsOp_Info *dbmsop)
{
    static ctEventLogger *const logger = ct_event_logger_new("pmeta_viz_open_output", nullptr);
    ctEvent *ev = ct_event_begin(logger, INFO, "started for %ws, data_type = %d {", path ? path : u"<null>", data_type);
    if (ev && dbmsop)
        ct_event_printf(ev, "%s", dbmsop_info_describe(dbmsop));
    pmeta_model *record = handle ? pmeta_model_resolve(handle) : nullptr;
    VIZ_FILE *file = viz_open_output_with_meta(path, data_type, file_version, record ? record->p_obj : nullptr, handle,
                                               dbmsop, dbmsop ? dbmsop_save_get_force_VIZ_vers(dbmsop) : 0);
    if (ev)
        ct_event_end(ev, "result (VIZ_FILE) = %x finished }", unsigned(reinterpret_cast<uintptr_t>(file)));
    return file;
}

int viz_copy_sections(VIZ_FILE *input, VIZ_FILE *output, int kinds)
{
    int count = 0;
    char16_t(*names)[VIZ_TOC_NAME_SIZE] = nullptr;
    int r = viz_list_tag_names(input, &count, &names);
    if (r != 0)
        return r;
    for (int i = 0; i < count && r == 0; i++)
        if (!is_nd_tag_name(names[i], kinds))
            r = viz_copy_tagstruct(input, names[i], output, names[i]);
    xar_free(&names);
    return r;
}

int viz_copy_after_banner(VIZ_FILE *input, VIZ_FILE *output)
{
    if (!viz_is_valid(input) || !viz_is_valid(output))
        return -1;
    std::vector<char> chunk(size_t(output->buf_capacity > 0 ? output->buf_capacity : VIZ_READ_SIZE));
    int got = 0;
    while ((got = viz_read(input, chunk.data(), int(chunk.size()), 0)) > 0)
        if (viz_write_bytes(output, chunk.data(), got) != got)
            return -1;
    return got;
}

} // extern "C"

namespace {

/* A model file's name field and object type, as the ghost list keys it. */
struct GhostKey {
    wchar16 name[PFA_NAME_SIZE] = {};
    int type = -1;
    bool entered = false;
};

GhostKey ghost_key(const wchar16 *path)
{
    GhostKey key;
    if (pfaOwner rec{path ? pfa_from_wname(path) : nullptr}) {
        pfa_get_file_wname(rec, kSelName, key.name);
        key.type = pfa_get_obj_type(rec);
    }
    return key;
}

void enter_ghost(GhostKey &key, pmeta_model *model) { key.entered = add_to_ghost_list(key.name, key.type, model) == 1; }

void leave_ghost(GhostKey &key)
{
    if (key.entered)
        remove_from_ghost_list(key.name, key.type);
    key.entered = false;
}

/* The input's text from its record banner to its end, over the output's
** banner and what follows it: the input's TOC (its entries hold offsets from
** the banner) and end line travel with the text. The output is cut behind
** the copy, since its own TOC block may be longer than the input's text. */
int copy_untagged(VIZ_FILE *input, VIZ_FILE *output)
{
    if (go_to_viz_banner(input) != 0 || !viz_seek(output, output->banner_offset))
        return PMETA_REWRITE_FAILED;
    viz_begin_write(output);
    viz_free_featref(output);
    if (viz_copy_after_banner(input, output) < 0)
        return PMETA_REWRITE_FAILED;
    int64_t end = 0;
    if (viz_flush(output) != 0 || output->write_failed || !viz_tell(output, &end) ||
        pfa_truncate_file(output->pfa, &end) != 0)
        return PMETA_REWRITE_FAILED;
    return 0;
}

/* The ND a location kept apart for the input goes into an output whose
** location keeps none, as sections of their own: what remains once the
** rewritten kinds are dropped. */
int move_apart_nd(VIZ_FILE *input, VIZ_FILE *output)
{
    pfa_file *pfa = viz_get_pfa(input);
    pfa_nd_drop_accepted(pfa, kNdCopySkip);
    int count = 0;
    void **objects = nullptr;
    if (pfa_get_instance_info(pfa, &count, &objects, nullptr, nullptr, nullptr, nullptr) != 0 || count <= 0)
        return 0;
    return viz_store_nd(output, count, reinterpret_cast<ndinstantiator **>(objects), 0, 1) == 0 ? 0
                                                                                                : PMETA_REWRITE_FAILED;
}

/* Steps after both files are open: the output's name, the ND kept apart,
** and the copy. The output is closed here; *closed tells whether the close
** reported every write done. */
int write_output(VIZ_FILE *input, VIZ_FILE *output, bool tagged, char *output_name, bool *closed)
{
    int result = 0;
    if (output_name && pfa_get_file_name(viz_get_pfa(output), kSelNameExtVersion, output_name) != 0)
        output_name[0] = 0;
    const bool input_apart = keeps_nd_apart(input), output_apart = keeps_nd_apart(output);
    if (tagged && input_apart && !output_apart)
        result = move_apart_nd(input, output);
    const int mask = input_apart || output_apart ? kNdCopySkipAll : kNdCopySkip;
    if (result == 0)
        result = tagged ? viz_copy_sections(input, output, mask) : copy_untagged(input, output);
    // A failed copy leaves a file that is deleted: no tail for it.
    *closed = (tagged && result == 0 ? viz_close_output(output) : viz_close_output_no_tail(output)) == 0;
    return result;
}

} // namespace

extern "C" {

int viz_rewrite_model_file(const wchar16 *input, int data_type, const wchar16 *output, pmeta_rewrite_fn callback,
                           void *user_data, char *output_name)
{
    if (output_name)
        output_name[0] = 0;
    const int renames = set_register_dependency_renames(0);
    int result = 0;

    // The input, opened as a retrieve under the output's model name.
    wchar16 model_name[PFA_NAME_SIZE] = {};
    if (output)
        model_name_of_path(output, model_name);
    DbmsOp_Info info;
    dbmsop_info_init(&info, DBMSOP_RETRIEVE, data_type, model_name, nullptr);
    info.u.retrieve.retr_mode = 1;
    const int nd1_only = pmeta_set_nd1_only(0);
    pmeta_model *model = nullptr;
    VIZ_FILE *in = input ? viz_open_input_pmeta(input, data_type, nullptr, &model, nullptr, nullptr, &info) : nullptr;
    dbmsop_info_clear(&info);
    pmeta_set_nd1_only(nd1_only);
    if (!in)
        result = PMETA_REWRITE_NO_INPUT;

    if (result == 0 && g_rewrite_hook && g_rewrite_hook(model, input, output) == 0)
        result = PMETA_REWRITE_FAILED;
    GhostKey in_key = ghost_key(input), out_key = ghost_key(output);
    if (model)
        enter_ghost(in_key, model);
    if (result == 0)
        pfa_nd_propagate_record(viz_get_pfa(in));
    if (result == 0 && callback && model)
        result = callback(model, user_data);
    leave_ghost(in_key);
    if (result == 0 && model)
        enter_ghost(out_key, model);
    const int instance = out_key.type == kInstPartType || out_key.type == kInstAssemblyType;

    VIZ_FILE *out = nullptr;
    bool tagged = false;
    wchar16 out_path[VIZ_WNAME_SIZE] = {};
    if (result == 0) {
        tagged = viz_read_toc_has_entries(in) != 0;
        P_object *p_obj = model ? model->p_obj : nullptr;
        if (!output || vyr_wstrlen(output) >= VIZ_WNAME_SIZE) {
            out = nullptr;
        } else if (tagged) {
            vyr_wstrcpy(out_path, output);
            const int stored = pmeta_get_store_p_obj();
            const bool raise = p_obj && Wshould_store_p_object(p_obj);
            if (raise)
                pmeta_set_store_p_obj(1);
            out = viz_open_output_with_meta(out_path, in->viz_type, in->version, p_obj, model, nullptr, instance);
            if (raise)
                pmeta_set_store_p_obj(stored);
        } else {
            // Such an output always carries a P_OBJECT block.
            vyr_wstrcpy(out_path, output);
            out = viz_open_output_by_name(out_path, in->viz_type, in->version, p_obj, model, write_p_obj_always,
                                          nullptr, 1, 1, instance);
        }
        if (!out)
            result = PMETA_REWRITE_NO_OUTPUT;
    }
    if (out) {
        // Kept to delete a partial file: the handle's record goes with it.
        pfaOwner written(pfa_duplicate(viz_get_pfa(out)));
        if (out->write_failed)
            result = PMETA_REWRITE_FAILED;
        bool closed = false;
        const int copied = result == 0 ? write_output(in, out, tagged, output_name, &closed)
                                       : (viz_close_output_no_tail(out), PMETA_REWRITE_FAILED);
        if (result == 0)
            result = copied != 0 ? copied : closed ? 0 : PMETA_REWRITE_FAILED;
        if (result != 0) {
            if (!written || pfa_delete_file(written, 0) != 0)
                dbg_order_debug("viz_rewrite_model_file", "partial output not deleted");
            if (output_name)
                output_name[0] = 0;
        }
    }
    if (in) {
        pfa_nd_drop_accepted(viz_get_pfa(in), kNdAllLow);
        viz_close_input(in);
    }
    leave_ghost(out_key);
    // The rewrite's own reference; a caller that keeps the model took one.
    pmeta_model_release(&model);
    set_register_dependency_renames(renames);
    return result;
}

int viz_rewrite_model_file_simple(const wchar16 *input, int data_type, const wchar16 *output, pmeta_rewrite_fn callback,
                                  void *user_data)
{
    return viz_rewrite_model_file(input, data_type, output, callback, user_data, nullptr);
}

int viz_rewrite_inst_pair(pfa_file *one, pfa_file *two, pmeta_rewrite_fn callback, void *user_data)
{
    const int type = one ? pfa_get_obj_type(one) : -1;
    const int category = type >= 0 ? obj_type_get_category(type) : 0;
    if (!two || pfa_get_obj_type(two) != type || category <= 0)
        return PMETA_REWRITE_NO_CATEGORY;
    wchar16 wide[2][PFA_NAME_SIZE] = {};
    if (pfa_get_file_wname(one, kSelFullNoVersion, wide[0]) != 0 ||
        pfa_get_file_wname(two, kSelFullNoVersion, wide[1]) != 0)
        return PMETA_REWRITE_NO_INPUT;
    return viz_rewrite_model_file_simple(wide[0], category, wide[1], callback, user_data);
}

void pmeta_set_rewrite_hook(pmeta_rewrite_hook_fn hook) { g_rewrite_hook = hook; }
void pmeta_clear_rewrite_hook(void) { g_rewrite_hook = nullptr; }

} // extern "C"
