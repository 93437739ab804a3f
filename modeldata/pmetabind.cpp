/*
** The binding of the metadata store to the model-file core's host hooks,
** and the four hook functions that belong to no other module: the header
** exchange (alloc_and_load_pmeta, unload_pmeta), the unique-id number of a
** new file (viz_set_uobjid) and the subclass of a name-list item.
*/
#include "modeldata/pmetabind.h"

#include <cstring>

#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrtrace.h"
#include "modeldata/namelist.h"
#include "modeldata/pmetamodel.h"
#include "modeldata/pmetarev.h"
#include "modelfile/vizfile.h"
#include "modelfile/vizuserdata.h"

namespace {

/* The header writer asks for the subclass with the model alone; the
** record's getter also takes an optional out. */
int header_sub_class(void *model) { return pmeta_get_sub_class(model, nullptr); }

template <typename F> vyr_func_ptr as_hook(F *f) { return reinterpret_cast<vyr_func_ptr>(f); }

/* Built on first use: the casts make it a dynamic initialiser, which must
** not run before the library's load sequence. */
const pmeta_host_hook *hook_table()
{
    static const pmeta_host_hook kHooks[PMETA_HOST_HOOK_COUNT] = {
        {"VyrNLRenameAddNotification", as_hook(&VyrNLRenameAddNotification)},
        {"VyrNameListAddNotification", as_hook(&VyrNameListAddNotification)},
        {"alloc_and_load_pmeta", as_hook(&alloc_and_load_pmeta)},
        {"unload_pmeta", as_hook(&unload_pmeta)},
        {"unload_user_data", as_hook(&unload_user_data)},
        {"load_user_data", as_hook(&load_user_data)},
        {"get_name_list_ptr", as_hook(&get_name_list_ptr)},
        {"first_in_name_list", as_hook(&first_in_name_list)},
        {"get_list_name_by_type", as_hook(&get_list_name_by_type)},
        {"get_name_list_name", as_hook(&get_name_list_name)},
        {"get_name_list_ptr_by_name", as_hook(&get_name_list_ptr_by_name)},
        {"next_in_name_list", as_hook(&next_in_name_list)},
        {"get_pdm_revision", as_hook(&get_pdm_revision)},
        {"get_name_list_sub_class_type", as_hook(&get_name_list_sub_class_type)},
        {"pmeta_get_sub_class", as_hook(&header_sub_class)},
        {"get_name_list_id", as_hook(&get_name_list_id)},
        {"get_name_list_full_family_name", as_hook(&get_name_list_full_family_name)},
        {"get_name_list_version", as_hook(&get_name_list_version)},
        {"get_name_list_generic", as_hook(&get_name_list_generic)},
        {"get_name_list_full_name", as_hook(&get_name_list_full_name)},
        {"get_name_list_home", as_hook(&get_name_list_home)},
        {"viz_set_uobjid", as_hook(&viz_set_uobjid)},
    };
    return kHooks;
}

/* Copies text into a field of size units; text that does not fit is
** reported and leaves the field empty. */
void set_field(char16_t *field, int size, const char16_t *text)
{
    const int n = vyr_wstrlen(text);
    if (n >= size) {
        err_fatal("WSTRCOPY_X", "OVERFLOW.");
        field[0] = 0;
        return;
    }
    std::memcpy(field, text, sizeof(char16_t) * (n + 1));
}

/* Copies a record field into an exchange text of VIZ_META_TEXT units. */
void get_field(char16_t *out, const char16_t *field)
{
    vyr_wstrncpy(out, field, VIZ_META_TEXT - 1);
    out[VIZ_META_TEXT - 1] = 0;
}

} // namespace

int pmeta_bind_host_hooks(void)
{
    const pmeta_host_hook *table = hook_table();
    for (int i = 0; i < PMETA_HOST_HOOK_COUNT; i++)
        if (!vyr_is_bound(table[i].name))
            vyr_bind(table[i].name, table[i].func);
    return 1;
}

const pmeta_host_hook *pmeta_host_hook_table(void) { return hook_table(); }

int alloc_and_load_pmeta(void *model_slot, const viz_header_meta *meta)
{
    if (!model_slot)
        return 0;
    auto **slot = static_cast<pmeta_model **>(model_slot);
    if (!*slot)
        *slot = pmeta_model_alloc(0);
    pmeta_model *m = pmeta_model_resolve(*slot);
    if (!m || !meta)
        return 0;
    m->stamp.number = meta->revision;
    m->stamp.version = meta->version;
    set_field(m->scope_location, int(sizeof m->scope_location / 2), meta->scope);
    if (meta->rev_text[0])
        set_field(m->rev_string, int(sizeof m->rev_string / 2), meta->rev_text);
    if (meta->release[0])
        set_field(m->rel_level, int(sizeof m->rel_level / 2), meta->release);
    m->subclass = meta->subclass;
    const pobj_uobj_id key = {meta->uobj[0], meta->uobj[1], meta->uobj[2]};
    pmeta_set_ver_key(&key, m);
    if (vyr_wstrlen(meta->machine) >= PMETA_PLATFORM_TAG_SIZE) {
        err_fatal("WSTRCOPY_X", "OVERFLOW.");
        pmeta_set_platform_tag(nullptr, m);
    } else {
        pmeta_set_platform_tag(meta->machine, m);
    }
    if (meta->common_name[0]) {
        if (vyr_wstrlen(meta->common_name) >= PMETA_COMMON_NAME_SIZE)
            err_fatal("WSTRCOPY_X", "OVERFLOW.");
        else
            pmeta_set_common_name(meta->common_name, m);
    }
    return 0;
}

int unload_pmeta(void *model, viz_header_meta *meta)
{
    if (!meta)
        return 1;
    pmeta_model *m = pmeta_model_resolve(model);
    if (!m) {
        meta->revision = meta->version = 0;
        meta->scope[0] = meta->rev_text[0] = meta->release[0] = 0;
        meta->subclass = -1;
        std::memset(meta->uobj, 0, sizeof meta->uobj);
        if (pmeta_make_platform_tag(meta->machine) != 0)
            meta->machine[0] = 0;
        meta->common_name[0] = 0;
        return 1;
    }
    meta->revision = m->stamp.number;
    meta->version = m->stamp.version;
    get_field(meta->scope, m->scope_location);
    get_field(meta->rev_text, m->rev_string);
    get_field(meta->release, m->rel_level);
    meta->subclass = m->subclass;
    pobj_uobj_id key;
    if (pmeta_get_ver_key(m, &key) == 0) {
        meta->uobj[0] = key.time;
        meta->uobj[1] = key.random_num;
        meta->uobj[2] = key.hostid;
    }
    get_field(meta->machine, m->platform_tag);
    static_assert(int(PMETA_COMMON_NAME_SIZE) <= int(VIZ_META_NAME));
    pmeta_get_common_name(m, meta->common_name);
    return 1;
}

int viz_set_uobjid(VIZ_FILE *file, void *model)
{
    pobj_uobj_id key;
    const int number = pmeta_get_ver_key(model, &key) == 0 ? key.random_num : 0;
    if (viz_is_valid(file))
        file->uobj_number = number;
    return number;
}

int get_name_list_sub_class_type(int list, int id)
{
    void *meta = nullptr;
    get_name_list_userdata(list, id, &meta);
    return pmeta_model_resolve(meta) ? pmeta_get_sub_class(meta, nullptr) : -1;
}
