/*
** Writing a model file for a loaded model, and the merge rewrite. See
** pmetawrite.h for the order of an output's parts and the failure rule.
*/
#include "modeldata/pmetawrite.h"

#include <cstring>
#include <vector>

#include "basictk/rtlcore/xar.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyreventlog.h"
#include "fileaccess/pfaloc.h"
#include "modeldata/dbmsop.h"
#include "modeldata/depdb.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetastore.h"
#include "modeldata/pobject.h"
#include "modelfile/vizbuffer.h"
#include "modelfile/viznd.h"
#include "modelfile/vizoutput.h"
#include "modelfile/viztag.h"
#include "modelfile/viztagcopy.h"
#include "modelfile/viztoc.h"

namespace {

enum : int {
    kNdModelChainOff = 0xfffd, /* all low kinds but the model chain */
    kNdModelL03D = 0x40000,    /* Model_L03_D */
    kNdModelL03P = 0x100000,   /* Model_L03_P: for locations that keep ND apart */
    kNdAllLow = 0xffff,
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

} // namespace

/* A location whose method 76 is present keeps the model's ND apart from
** the file. */
static int keeps_nd_apart(VIZ_FILE *file)
{
    pfa_file *pfa = viz_get_pfa(file);
    return pfa && pfaloc_supports_method(pfa, PFAM_PfaGetNeutralData) != 0;
}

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

void pmeta_set_rewrite_hook(pmeta_rewrite_hook_fn hook) { g_rewrite_hook = hook; }
void pmeta_clear_rewrite_hook(void) { g_rewrite_hook = nullptr; }

} // extern "C"
