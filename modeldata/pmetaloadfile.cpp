/*
** A model record loaded from its file. While the file closes, lookups by
** its name find the record in the ghost list; the entry goes again once the
** file is closed. An instance's record is a deep copy out of its generic's.
*/
#include "coretools/ctwcfun/vyrwstr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaname.h"
#include "modeldata/ghostlist.h"
#include "modeldata/pmetafind.h"
#include "modeldata/pmetaload.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetaopen.h"
#include "modeldata/pmetatables.h"
#include "modelfile/vizheader.h"
#include "modelfile/vizopen.h"

namespace {

/* An empty field takes the process-wide text, cut to the field. */
void fill_from_global(char16_t *field, int size, const char16_t *global)
{
    if (!field[0] && global) {
        vyr_wstrncpy(field, global, size - 1);
        field[size - 1] = 0;
    }
}

} // namespace

int pmeta_load_model_file(const char16_t *file_name, void **out, DbmsOp_Info *dbmsop)
{
    if (out)
        *out = nullptr;
    if (!file_name)
        return 0;
    wchar16 instance[PFA_NAME_SIZE] = u"", generic[PFA_NAME_SIZE] = u"", canonical[PFA_NAME_SIZE] = u"";
    const char16_t *path = file_name;
    if (generic_parse_filename_buffer(file_name, nullptr, instance, generic, nullptr, nullptr) == 0 && instance[0]) {
        if (canonical_file_name(file_name, canonical) != 0 || !canonical[0])
            return 0;
        path = canonical;
    } else {
        instance[0] = 0;
    }
    pmeta_model *model = nullptr;
    VIZ_FILE *f = viz_open_input_pmeta(path, VIZ_TYPE_ANY_HEADER, nullptr, &model, nullptr, nullptr, dbmsop);
    if (!f || !model) {
        if (f)
            viz_close_input(f);
        pmeta_model_release(&model);
        return 0;
    }
    wchar16 ghost[PFA_NAME_SIZE] = u"";
    int type = -1;
    pfa_file *pfa = viz_get_pfa(f);
    bool ghosted = false;
    if (pfa && pfa_get_file_wname(pfa, 8, ghost) == 0) {
        type = pfa_get_obj_type(pfa);
        ghosted = add_to_ghost_list(ghost, type, model) == 1;
    }
    viz_close_input(f);
    if (ghosted)
        remove_from_ghost_list(ghost, type);
    if (!model->rev_string[0] && !model->rel_level[0]) {
        fill_from_global(model->rev_string, int(sizeof model->rev_string / 2), pmeta_get_rev_global());
        fill_from_global(model->rel_level, int(sizeof model->rel_level / 2), pmeta_get_rel_global());
    }
    if (instance[0]) {
        /* A name the generic does not hold gives no record, not an empty one. */
        pmeta_model *inst = nullptr;
        if (pmeta_find_inst_p_obj(model->p_obj, instance)) {
            inst = pmeta_model_alloc(1);
            if (!pmeta_model_copy(model, inst, instance, PMETA_COPY_ALL))
                pmeta_model_release(&inst);
        }
        if (inst) {
            wchar16 full[PFA_NAME_SIZE] = u"";
            build_inst_name(instance, generic, full);
            load_instance_nd(canonical, type, generic, instance, full, model, inst);
        }
        pmeta_model_release(&model);
        if (!inst)
            return 0;
        model = inst;
    }
    if (out)
        *out = model;
    else
        pmeta_model_release(&model);
    return 1;
}

int pmeta_load_model(const char16_t *file_name, void **out) { return pmeta_load_model_file(file_name, out, nullptr); }
