/*
** The model record: allocation, release, handle resolution, access to its
** P_object, the engine's per-model object through host functions bound by
** name, and the process-wide current P_object.
*/
#include "modeldata/pmetamodel.h"

#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrbind.h"
#include "modeldata/namelist.h"

namespace {

enum { kRecordKind = 0, kReferenceKind = 1 };

P_object *g_current = nullptr;

typedef void (*pdm_free_fn)(void **object);
typedef void *(*pdm_copy_fn)(void *object);
typedef void *(*pdm_make_fn)(void);

int32_t first_word(const void *handle)
{
    int32_t word;
    memcpy(&word, handle, sizeof word);
    return word;
}

} // namespace

pmeta_model *pmeta_model_alloc(int no_p_obj)
{
    auto *m = static_cast<pmeta_model *>(getmem(sizeof(pmeta_model)));
    memset(m, 0, sizeof *m);
    m->ref_count = 1;
    if (!no_p_obj)
        alloc_p_obj(&m->p_obj);
    return m;
}

void pmeta_model_release(void *handle_var)
{
    if (!handle_var)
        return;
    void *handle;
    memcpy(&handle, handle_var, sizeof handle);
    if (!handle)
        return;
    void *none = nullptr;
    memcpy(handle_var, &none, sizeof none);
    const int32_t kind = first_word(handle);
    if (kind == kReferenceKind) {
        rlsmem(handle);
        return;
    }
    if (kind != kRecordKind)
        return;
    auto *m = static_cast<pmeta_model *>(handle);
    if (--m->ref_count > 0)
        return;
    free_p_obj(m->p_obj);
    m->p_obj = nullptr;
    if (m->origin.type == 1)
        rlsmem(m->origin.path);
    m->origin = {};
    memset(&m->rev_info, 0, sizeof m->rev_info);
    xar_free(&m->features);
    m->feature_count = 0;
    pdmobject_free(&m->pdm_object);
    rlsmem(m);
}

pmeta_model *pmeta_model_resolve(const void *handle)
{
    if (!handle)
        return nullptr;
    switch (first_word(handle)) {
    case kRecordKind: return static_cast<pmeta_model *>(const_cast<void *>(handle));
    case kReferenceKind: {
        const auto *ref = static_cast<const pmeta_model_ref *>(handle);
        void *meta = nullptr;
        get_name_list_userdata(ref->list, ref->id, &meta);
        return static_cast<pmeta_model *>(meta);
    }
    default: return nullptr;
    }
}

int pmeta_model_of_ptr(const void *model_ptr, pmeta_model **out)
{
    if (out)
        *out = nullptr;
    if (!model_ptr)
        return 0;
    int32_t words[2];
    memcpy(words, model_ptr, sizeof words);
    const int list = get_list_name_by_type(words[1]);
    if (list < 0)
        return 0;
    void *meta = nullptr;
    get_name_list_userdata(list, words[0], &meta);
    pmeta_model *m = pmeta_model_resolve(meta);
    if (out)
        *out = m;
    return m ? 1 : 0;
}

P_object *pmeta_get_p_obj(void *handle)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m)
        return nullptr;
    if (!m->p_obj)
        alloc_p_obj(&m->p_obj);
    return m->p_obj;
}

int pmeta_share_p_obj(void *handle, P_object *p)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    return m ? reference_p_obj(&m->p_obj, p) : 0;
}

/* ---- the engine's per-model object ---- */

int pdmobject_free(void **object)
{
    if (!object || !*object || !vyr_is_bound("pdmobject_free"))
        return 0;
    reinterpret_cast<pdm_free_fn>(vyr_call("pdmobject_free"))(object);
    return 1;
}

void *pdmobject_copy(void *object)
{
    if (!object || !vyr_is_bound("pdmobject_copy"))
        return nullptr;
    return reinterpret_cast<pdm_copy_fn>(vyr_call("pdmobject_copy"))(object);
}

void *pdmobject_make_new(void)
{
    if (!vyr_is_bound("pdmobject_make_new"))
        return nullptr;
    return reinterpret_cast<pdm_make_fn>(vyr_call("pdmobject_make_new"))();
}

void *pdmobject_get_sysparams(void *object)
{
    if (!object || !vyr_is_bound("pdmobject_get_sysparams"))
        return nullptr;
    return reinterpret_cast<pdm_copy_fn>(vyr_call("pdmobject_get_sysparams"))(object);
}

/* ---- the current P_object ---- */

P_object *pmeta_current_p_obj(void) { return g_current; }

P_object **pmeta_current_p_obj_slot(void) { return &g_current; }

void pmeta_current_p_obj_new(void)
{
    if (g_current) {
        free_p_obj(g_current);
        g_current = nullptr;
    }
    alloc_p_obj(&g_current);
}

int pmeta_current_p_obj_free(void)
{
    const int r = free_p_obj(g_current);
    g_current = nullptr;
    return r;
}
