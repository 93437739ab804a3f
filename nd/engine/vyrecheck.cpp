/*
** The file-type check. A record made from the path tells the object type;
** the session name lists tell whether that type is a model type; reading
** the header is the model file layer's input open, closed at once.
*/
#include "nd/engine/vyrecheck.h"

#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/namelist.h"
#include "modelfile/vizopen.h"

int vyre_file_check_type(const char *path, int *type, int *subtype)
{
    pfa_file *record = path ? pfa_from_name(path) : nullptr;
    if (!record)
        return 1;
    int code = pfa_access(record, PFA_ACCESS_EXISTS) != 0 ? 0 : 1;
    const int obj_type = pfa_get_obj_type(record);
    const int category = obj_type_get_category(obj_type);
    if (type)
        *type = category;
    if (subtype)
        *subtype = -2;
    if (code == 0 && get_list_name_by_type(obj_type) == -1)
        code = 1;
    if (subtype && code == 0 && category != 0) {
        // The open works on a copy of the record: ours is freed below either way.
        int header_subtype = -2;
        VIZ_FILE *file = viz_pfa_open_input(record, category, nullptr, nullptr, nullptr, &header_subtype);
        if (file) {
            viz_close_input(file);
            *subtype = header_subtype;
        } else {
            code = 2;
        }
    }
    pfa_free_vyr_file(&record);
    return code;
}
