/*
** Splitting, validating and composing the model names of a model header.
*/
#include "modeldata/modelname.h"

#include "coretools/ctwcfun/vyrwstr.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfaobjtype.h"
#include "modeldata/namelist.h"
#include "modeldata/pmetamodel.h"

namespace {

struct name_parts {
    wchar16 instance[MDL_NAME_BUF];
    wchar16 generic[MDL_NAME_BUF];
    int type;
};

/* The instance/generic split and the limits; false for a name that does
** not parse or breaks a limit. */
bool split_into(const wchar16 *name, name_parts &out)
{
    out.instance[0] = out.generic[0] = 0;
    out.type = -1;
    if (!name || !name[0] || vyr_wstrlen(name) >= MDL_NAME_BUF)
        return false;
    wchar16 ext[MDL_NAME_BUF];
    if (generic_parse_filename_buffer(name, nullptr, out.instance, out.generic, ext, nullptr) != 0)
        return false;
    if (ext[0])
        out.type = obj_type_from_wext(ext);
    if (!out.generic[0])
        return false;
    if (out.instance[0])
        return vyr_wstrlen(out.instance) <= MDL_PART_NAME_MAX && vyr_wstrlen(out.generic) <= MDL_PART_NAME_MAX;
    return vyr_wstrlen(out.generic) <= MDL_PLAIN_NAME_MAX;
}

/* The split in caller-facing form: instance first when there is one. */
void hand_out(name_parts &p, bool ok, const wchar16 **first, const wchar16 **second, int *type)
{
    if (first)
        *first = !ok ? nullptr : p.instance[0] ? p.instance : p.generic;
    if (second)
        *second = ok && p.instance[0] ? p.generic : nullptr;
    if (type)
        *type = ok ? p.type : -1;
}

} // namespace

int split_model_name(const wchar16 *name, const wchar16 **first, const wchar16 **second, int *type)
{
    static name_parts parts;
    const bool ok = split_into(name, parts);
    hand_out(parts, ok, first, second, type);
    return ok;
}

int is_valid_model_name(const wchar16 *name)
{
    name_parts parts;
    return split_into(name, parts);
}

int split_at_bang(const wchar16 *name, const wchar16 **current, const wchar16 **former)
{
    static wchar16 cur[MDL_NAME_BUF], old[MDL_NAME_BUF];
    if (current)
        *current = nullptr;
    if (former)
        *former = nullptr;
    if (!name || vyr_wstrlen(name) >= MDL_NAME_BUF)
        return 0;
    const wchar16 *bang = vyr_wstrchr(name, u'!');
    if (!bang) {
        vyr_wstrcpy(cur, name);
    } else {
        const int n = int(bang - name);
        vyr_wstrncpy(old, name, n);
        old[n] = 0;
        vyr_wstrcpy(cur, bang + 1);
        if (former)
            *former = old;
    }
    if (current)
        *current = cur;
    return 1;
}

int parse_dep_model_name(const wchar16 *name, const wchar16 **current_first, const wchar16 **former_first,
                         const wchar16 **current_second, const wchar16 **former_second, int *current_type,
                         int *former_type)
{
    static name_parts cur, old;
    const wchar16 *cur_text = nullptr, *old_text = nullptr;
    const bool split = split_at_bang(name, &cur_text, &old_text);
    const bool cur_ok = split && split_into(cur_text, cur);
    const bool old_ok = split && old_text && split_into(old_text, old);
    hand_out(cur, cur_ok, current_first, current_second, current_type);
    hand_out(old, old_ok, former_first, former_second, former_type);
    return cur_ok && (!old_text || old_ok);
}

int name_field_of_file_name(const wchar16 *source, wchar16 *target)
{
    if (!target)
        return 0;
    target[0] = 0;
    if (!source || !source[0] || vyr_wstrlen(source) >= MDL_NAME_BUF)
        return 0;
    return parse_filename_buffer(source, nullptr, target, nullptr, nullptr) == 0;
}

const wchar16 *make_dep_model_name(const wchar16 *model_name, const wchar16 *former_name, const wchar16 *generic_name)
{
    static wchar16 result[2 * MDL_NAME_BUF + 2];
    wchar16 model[MDL_NAME_BUF] = {}, former[MDL_NAME_BUF] = {}, generic[MDL_NAME_BUF] = {};
    const auto field = [](const wchar16 *s, wchar16 *out) { return !s || !s[0] || name_field_of_file_name(s, out); };
    if (!field(model_name, model) || !field(former_name, former) || !field(generic_name, generic))
        return nullptr;
    wchar16 combined[MDL_NAME_BUF];
    if (generic[0]) {
        if (build_inst_name(model, generic, combined) != FNAME_OK)
            return nullptr;
    } else {
        vyr_wstrcpy(combined, model);
    }
    result[0] = 0;
    if (former[0] && vyr_wstrcasecmp(former, combined) != 0) {
        vyr_wstrcpy(result, former);
        vyr_wstrcat(result, u"!");
    }
    vyr_wstrcat(result, combined);
    return result;
}

int dependency_name_object_type(const wchar16 *name)
{
    wchar16 ext[MDL_NAME_BUF];
    if (!name || vyr_wstrlen(name) >= MDL_NAME_BUF || parse_filename_buffer(name, nullptr, nullptr, ext, nullptr) != 0)
        return 0;
    return obj_type_from_wext(ext);
}

int pmeta_revnum_by_name(const wchar16 *name, int type)
{
    const int list = get_list_name_by_type(type);
    if (list < 0 || !name)
        return -1;
    const int id = get_name_list_id(list, name);
    void *meta = nullptr;
    if (id < 0 || !get_name_list_userdata(list, id, &meta) || !meta)
        return -1;
    const auto *model = static_cast<const pmeta_model *>(meta);
    const P_object *p = model->kind == 0 ? model->p_obj : nullptr;
    return p ? p->revnum_std : -1;
}
