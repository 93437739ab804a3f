/*
** The user-data hooks of the tail writer and the line reader. The session
** keeps user data in the name-list item of a model; the item is found by
** the object type's list and the model's name. Until a session lists
** models there is no item, and both hooks answer 0 without writing or
** taking anything.
*/
#include "modelfile/vizuserdata.h"

#include <cstring>

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaname.h"
#include "modeldata/namelist.h"

namespace {

constexpr char kHead[] = "#VIZ_USER_DATA";

/* The model's item id in the list of the file's object type, -1 when the
** session lists no such model. name (when given and not empty) names it,
** else the file's base name. */
int session_item(VIZ_FILE *f, const char *name, int *list_out)
{
    pfa_file *pfa = viz_get_pfa(f);
    if (!pfa)
        return -1;
    const int list = get_list_name_by_type(pfa_get_obj_type(pfa));
    if (list < 0)
        return -1;
    *list_out = list;
    wchar16 base[PFA_NAME_SIZE] = u"";
    if (name && *name) {
        if (std::strlen(name) >= PFA_NAME_SIZE)
            return -1;
        vyr_str_to_wstr(base, name);
    } else {
        char full[PFA_NAME_SIZE * 4] = "";
        wchar16 wide[PFA_NAME_SIZE * 4];
        if (pfa_get_full_name(pfa, full) != 0 || std::strlen(full) >= PFA_NAME_SIZE)
            return -1;
        vyr_str_to_wstr(wide, full);
        if (parse_filename_buffer(wide, nullptr, base, nullptr, nullptr) != 0)
            return -1;
    }
    return get_name_list_id(list, base);
}

} // namespace

int load_user_data(VIZ_FILE *file)
{
    if (!viz_is_valid(file))
        return 0;
    int list = -1;
    if (session_item(file, nullptr, &list) < 0)
        return 0;
    /* A listed model's user-data records are written with the session's
    ** application data; nothing of this process fills them yet. */
    return 0;
}

int unload_user_data(char *name, VIZ_FILE *file, char *line, int size)
{
    (void)size;
    if (!viz_is_valid(file) || !line || std::strncmp(line, kHead, sizeof kHead - 1) != 0)
        return 0;
    int list = -1;
    if (session_item(file, name, &list) < 0)
        return 0;
    return 0;
}
