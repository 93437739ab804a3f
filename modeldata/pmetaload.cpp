/*
** Metadata read from model files without loading the model: the header's
** version key through a short-lived record, the P_object's unique id, and
** the current P_object.
*/
#include "modeldata/pmetaload.h"

#include "basictk/rtlcore/memmgr.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetaopen.h"
#include "modelfile/vizheader.h"
#include "modelfile/vizopen.h"

namespace {

// The copy is a getmem block of its own, so it outlives the record or P_object the key was read
// from.
pobj_uobj_id *new_key(const pobj_uobj_id &value)
{
    auto *out = static_cast<pobj_uobj_id *>(getmem(sizeof(pobj_uobj_id)));
    *out = value;
    return out;
}

} // namespace

int viz_read_file_ver_key(pfa_file *record, pobj_uobj_id **out)
{
    if (!record || !out)
        return 99;
    *out = nullptr;
    // Argument 1 leaves out the P_object, since only ver_key is wanted from this record.
    pmeta_model *model = pmeta_model_alloc(1);
    VIZ_FILE *f = viz_pfa_open_input(record, VIZ_TYPE_ANY_HEADER, nullptr, &model, nullptr, nullptr);
    int result = 100;
    if (f && model && pmeta_has_ver_key(model)) {
        *out = new_key(model->ver_key);
        result = 0;
    }
    // Closed before the record is released, because the open call was given that record.
    if (f)
        viz_close_input(f);
    pmeta_model_release(&model);
    return result;
}

int viz_read_file_uobj_id(const char16_t *path, pobj_uobj_id **out, DbmsOp_Info *dbmsop)
{
    if (!out)
        return 99;
    *out = nullptr;
    VIZ_FILE *f = viz_open_input_dbmsop(path, VIZ_TYPE_ANY_HEADER, nullptr, nullptr, nullptr, nullptr, nullptr, dbmsop);
    if (!f)
        return 100;
    P_object *p = nullptr;
    // The result moves in stages: 100 until a P_object is read, 4 once there is one, 0 once its id
    // is copied. A P_object with a null uobj_id thus ends at 4 with *out null.
    int result = 100;
    if (viz_read_p_obj_nd(f, &p, 1) && p) {
        result = 4;
        if (p->uobj_id) {
            *out = new_key(*p->uobj_id);
            result = 0;
        }
    }
    free_p_obj(p);
    viz_close_input(f);
    return result;
}

int pmeta_read_file_p_obj(const char16_t *path, int version, P_object **out)
{
    if (!path || !out)
        return 0;
    pobj_file *record = gen_open_p_obj(path, 1, version, 0);
    if (!record)
        return 0;
    const int read = record->viz ? viz_read_p_obj_nd(record->viz, out, 1) : 0;
    pobj_file_close_input(record);
    return read;
}

void pmeta_current_p_obj_read(VIZ_FILE *file)
{
    if (!file)
        return;
    // Made anew before the read, so nothing of the former current P_object mixes with what the
    // file gives.
    pmeta_current_p_obj_new();
    if (!viz_read_p_obj_nd(file, pmeta_current_p_obj_slot(), 0))
        pmeta_current_p_obj_free();
}

void pmeta_viz_read_current(VIZ_FILE *file, void *unused, int file_version)
{
    (void)unused;
    // The test is strict: a file of exactly PMETA_OLDEST_P_OBJ_VERSION leaves the current P_object
    // as it was.
    if (file && file_version > PMETA_OLDEST_P_OBJ_VERSION)
        pmeta_current_p_obj_read(file);
}

void pmeta_viz_read_current_any(VIZ_FILE *file, void *unused)
{
    (void)unused;
    pmeta_current_p_obj_read(file);
}
