/*
** The one model look-up behind the engine's callbacks: a target or file
** name split literally, the object type from its extension, the generic's
** name looked up in the session (name list, then ghost list) without ever
** loading. A name that cannot be held whole finds nothing.
*/
#include "nd/engine/ndlocate.h"

#include <cstring>
#include <string>

#include "fileaccess/pfafile.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/pmetafind.h"

namespace {

bool fits(const wchar16 *text) { return std::char_traits<char16_t>::length(text) < ND_LOCATE_NAME_SIZE; }

void put(wchar16 *out, const wchar16 *text)
{
    if (out)
        std::char_traits<char16_t>::copy(out, text, std::char_traits<char16_t>::length(text) + 1);
}

} // namespace

void *nd_locate_model(const char *target, char *instance, wchar16 *version)
{
    if (instance)
        instance[0] = '\0';
    if (version)
        version[0] = 0;
    if (!target || std::strlen(target) >= PFA_NAME_SIZE)
        return nullptr;
    wchar16 wide[2 * PFA_NAME_SIZE + 2];
    if (!vyr_str_to_wstr(wide, target))
        return nullptr;
    wchar16 inst[PFA_NAME_SIZE], generic[PFA_NAME_SIZE], ext[PFA_NAME_SIZE], ver[PFA_NAME_SIZE];
    if (generic_parse_filename_buffer(wide, nullptr, inst, generic, ext, ver) != FNAME_OK)
        return nullptr;
    if (!generic[0] || !fits(inst) || !fits(generic) || !fits(ver))
        return nullptr;
    char narrow[ND_LOCATE_NAME_SIZE];
    if (vyr_wstr_to_str_buf(inst, narrow, ND_LOCATE_NAME_SIZE) != VYR_CONV_OK)
        return nullptr;
    const int type = obj_type_from_wext(ext);
    if (type < 1)
        return nullptr;
    void *model = pmeta_lookup_model_by_name(generic, type, 0);
    if (!model && inst[0]) {
        // An instance in the session on its own: its record is the model,
        // so there is no instance part left to key its ND by.
        wchar16 full[PFA_NAME_SIZE];
        if (build_inst_name(inst, generic, full) == FNAME_OK && (model = pmeta_lookup_model_by_name(full, type, 0)))
            narrow[0] = '\0';
    }
    if (!model)
        return nullptr;
    if (instance)
        std::memcpy(instance, narrow, std::strlen(narrow) + 1);
    put(version, ver);
    return model;
}

void *nd_find_loaded_model(char *instance, const char *target) { return nd_locate_model(target, instance, nullptr); }

void *findSessionModelByFileName(const char *file_name, wchar16 *version)
{
    return nd_locate_model(file_name, nullptr, version);
}
