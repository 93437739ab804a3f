/*
** The model record: allocation, release, handle resolution, copies and
** views, access to its P_object, its identity and lock fields, the
** engine's per-model object through host functions bound by name, its
** features, and the process-wide current P_object.
*/
#include "modeldata/pmetamodel.h"

#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrbind.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfafileutil.h"
#include "modeldata/namelist.h"
#include "modeldata/pmdrecord.h"
#include "modeldata/pobjdep.h"
#include "modeldata/uobjid.h"

namespace {

// The first 32-bit word behind a handle tells the two layouts apart: 0 is a whole record, 1 a
// reference to a name list entry. Functions taking a handle accept either, by way of
// pmeta_model_resolve.
enum { kRecordKind = 0, kReferenceKind = 1 };

// The slot is a holder of its own: pmeta_model_take_deep points it with reference_p_obj, and the
// new and free functions at the end give it up with free_p_obj.
P_object *g_current = nullptr;

typedef void (*pdm_free_fn)(void **object);
typedef void *(*pdm_copy_fn)(void *object);
typedef void *(*pdm_make_fn)(void);

typedef int (*solid_fn)(void *model);

int32_t first_word(const void *handle)
{
    // Copied out because the type behind the handle is not known yet; the handle must not be null.
    int32_t word;
    memcpy(&word, handle, sizeof word);
    return word;
}

/* At most size - 1 units, always terminated. */
void cut_copy(char16_t *field, const char16_t *text, int size)
{
    // With size 4 and the text "abcdef" the loop stops at i = 3 and the terminator goes into
    // field[3], leaving "abc". The size must be at least 1 and the text not null.
    int i = 0;
    for (; i < size - 1 && text[i]; i++)
        field[i] = text[i];
    field[i] = 0;
}

/* A non-empty text cut to the field, else an empty field. */
void set_text(char16_t *field, int size, const char16_t *text)
{
    field[0] = 0;
    if (text && *text)
        cut_copy(field, text, size);
}

void release_origin(pmeta_origin *origin)
{
    // Only a type-1 path belongs to the origin; for other types the pointer is just dropped.
    // Clearing the pair afterwards keeps a second release from freeing the path again.
    if (origin->type == 1)
        rlsmem(origin->path);
    *origin = {};
}

/* A type-1 path is duplicated, a type-2 text shared, any other pair copied. */
void copy_origin(pmeta_origin *target, const pmeta_origin *source)
{
    target->type = source->type;
    target->path = source->type == 1 && source->path ? vyr_wstrdup(source->path) : source->path;
}

void free_features(void **features)
{
    auto *records = static_cast<pmd_feature *>(*features);
    // What each record holds is freed before the array the records lie in.
    for (int i = 0, n = xar_count(features); i < n; i++)
        pmd_free_feature(&records[i]);
    xar_free(features);
}

} // namespace

pmeta_model *pmeta_model_alloc(int no_p_obj)
{
    auto *m = static_cast<pmeta_model *>(getmem(sizeof(pmeta_model)));
    // Zeroing does more than tidy up: it makes the first word kRecordKind and leaves the pointers
    // null, which is what pmeta_model_release and the setters expect of a new record.
    memset(m, 0, sizeof *m);
    m->ref_count = 1;
    if (!no_p_obj)
        alloc_p_obj(&m->p_obj);
    return m;
}

// A reference takes no count on the record it leads to. Releasing it frees this small block alone,
// and the record may go while the reference still exists.
pmeta_model_ref *pmeta_model_ref_new(int list, int id)
{
    auto *ref = static_cast<pmeta_model_ref *>(getmem(sizeof(pmeta_model_ref)));
    *ref = {kReferenceKind, list, id};
    return ref;
}

pmeta_model *pmeta_model_new_empty(void)
{
    pmeta_model *m = pmeta_model_alloc(1);
    // Minus one is also what pmeta_get_sub_class answers for a handle without a record, so it
    // stands apart from the 0 that pmeta_model_alloc leaves.
    m->subclass = -1;
    return m;
}

// Takes the address of the caller's pointer variable, of whatever pointer type; that is why the
// pointer is moved in and out with memcpy.
void pmeta_model_release(void *handle_var)
{
    if (!handle_var)
        return;
    void *handle;
    memcpy(&handle, handle_var, sizeof handle);
    if (!handle)
        return;
    void *none = nullptr;
    // The variable is cleared whatever follows, even when other holders keep the record alive, so
    // the caller cannot release the same hold twice through it.
    memcpy(handle_var, &none, sizeof none);
    const int32_t kind = first_word(handle);
    if (kind == kReferenceKind) {
        rlsmem(handle);
        return;
    }
    if (kind != kRecordKind)
        return;
    auto *m = static_cast<pmeta_model *>(handle);
    // Each pmeta_model_add_ref needs its own release: with a count of 2 the first call stops here
    // at 1, and the second reaches 0 and frees the contents and the record.
    if (--m->ref_count > 0)
        return;
    free_p_obj(m->p_obj);
    m->p_obj = nullptr;
    release_origin(&m->origin);
    memset(&m->rev_info, 0, sizeof m->rev_info);
    free_features(&m->features);
    m->feature_count = 0;
    pdmobject_free(&m->pdm_object);
    rlsmem(m);
}

// The pointer returned is borrowed, as no count is added. Use pmeta_model_add_ref to keep the
// record beyond the current work.
pmeta_model *pmeta_model_resolve(const void *handle)
{
    if (!handle)
        return nullptr;
    switch (first_word(handle)) {
    case kRecordKind: return static_cast<pmeta_model *>(const_cast<void *>(handle));
    case kReferenceKind: {
        const auto *ref = static_cast<const pmeta_model_ref *>(handle);
        void *meta = nullptr;
        // Looked up anew on each call, so the answer follows the list entry and is null when the
        // entry gives no userdata. The userdata must be a record, not another reference: its first
        // word is not tested here.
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
    // A model is read here as two 32-bit words, its id in the list first and its object type
    // second; the type picks the list.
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

pmeta_model *pmeta_model_add_ref(void *handle)
{
    // The count goes to the record even when the handle is a reference. Release the pointer
    // returned here, since releasing the reference handle would not lower the record's count.
    pmeta_model *m = pmeta_model_resolve(handle);
    if (m)
        m->ref_count++;
    return m;
}

/* ---- copies and views ---- */

P_object *pmeta_find_inst_p_obj(P_object *generic, const wchar16 *name)
{
    if (!generic || !name)
        return nullptr;
    // The lookup is done in upper case, so "bolt_a" searches for "BOLT_A". A first hit counts only
    // if its own name is exactly that text; otherwise the search by new name decides.
    wchar16 upper[POBJ_NAME_SIZE];
    vyr_wstrn_toupper(name, upper, POBJ_NAME_SIZE);
    P_object *found = find_name_in_p_obj(generic, upper);
    if (!found || !found->name || vyr_wstrcmp(found->name, upper) != 0)
        found = find_new_name_in_p_obj(generic, upper);
    return found;
}

// Copies the header fields and then settles the P_object: with PMETA_COPY_DEEP the target gets its
// own copy, without it both records share one. An instance name picks that instance's P_object out
// of the source's.
int pmeta_model_copy(void *source, void *target, const wchar16 *inst_name, int flags)
{
    pmeta_model *from = pmeta_model_resolve(source);
    pmeta_model *to = pmeta_model_resolve(target);
    if (!from || !to)
        return 0;
    // Needed before anything is touched: copying a record onto itself would release the origin
    // path that is about to be duplicated.
    if (from == to)
        return 1;
    // One block copy from subclass through the end of common_name, so it depends on the field
    // order of pmeta_model. A field placed between the two is copied bit by bit and must not own
    // memory; owned fields are handled one by one below.
    memcpy(&to->subclass, &from->subclass,
           offsetof(pmeta_model, common_name) + sizeof from->common_name - offsetof(pmeta_model, subclass));
    release_origin(&to->origin);
    copy_origin(&to->origin, &from->origin);
    to->rev_info = from->rev_info;
    to->lock_access = from->lock_access;
    to->lock_reason = from->lock_reason;
    // The setter frees the object the target held. A source without one yields null, so the target
    // then ends without one too.
    if (flags & PMETA_COPY_PDM)
        pmeta_set_pdm_object(to, pdmobject_copy(from->pdm_object));
    // The target keeps the P_object it had. pmeta_model_take_deep relies on this early success to
    // copy the header alone.
    if (!from->p_obj)
        return 1;
    // An instance that is not found gives null, which skips the deep copy and still ends in 1. A
    // caller that must have the instance checks with pmeta_find_inst_p_obj first, as
    // pmeta_load_model_file does.
    P_object *chosen = inst_name ? pmeta_find_inst_p_obj(from->p_obj, inst_name) : from->p_obj;
    if (chosen && (flags & PMETA_COPY_DEEP)) {
        /* A fresh object: copying into the held one would change it under
        ** every record that shares it. */
        P_object *copy = nullptr;
        if (!copy_p_obj(&copy, chosen))
            return 0;
        // The old P_object is given up only after the copy succeeded, so a failed copy leaves the
        // target holding it, though its header fields have already changed.
        free_p_obj(to->p_obj);
        to->p_obj = copy;
        return 1;
    }
    reference_p_obj(&to->p_obj, chosen);
    return 1;
}

int pmeta_model_copy_all(void *source, void *target)
{
    return pmeta_model_copy(source, target, nullptr, PMETA_COPY_ALL);
}

/* The revision record again, after a copy. */
static int copy_rev_info_after(int copied, void *source, void *target)
{
    // The record is copied whenever both handles resolve, even if the copy itself answered 0; that
    // answer is passed on unchanged.
    pmeta_model *from = pmeta_model_resolve(source);
    pmeta_model *to = pmeta_model_resolve(target);
    if (from && to)
        to->rev_info = from->rev_info;
    return copied;
}

int pmeta_model_copy_all_rev(void *source, void *target)
{
    return copy_rev_info_after(pmeta_model_copy_all(source, target), source, target);
}

int pmeta_model_copy_deep(void *source, void *target)
{
    return copy_rev_info_after(pmeta_model_copy(source, target, nullptr, PMETA_COPY_DEEP), source, target);
}

// A deep copy that avoids the copying where it can: when the source is the sole holder of its
// P_object, the object moves to the target and the source is left without one.
int pmeta_model_take_deep(void *source, void *target)
{
    pmeta_model *from = pmeta_model_resolve(source);
    pmeta_model *to = pmeta_model_resolve(target);
    P_object *held = from ? from->p_obj : nullptr;
    /* Taken before the target's header may go. */
    const bool was_current = to && to->p_obj && to->p_obj == g_current;
    int copied = 0;
    // With a ref_count of 1 the object can move; with 2 another holder would see the target's
    // later changes, so it is copied and the source keeps its own.
    if (!to || from == to || !held || held->ref_count != 1) {
        /* A shared object is copied: the others holding it keep theirs. */
        copied = pmeta_model_copy_deep(source, target);
    } else {
        // Detached for the time of the call, so that the copy finds no P_object and handles the
        // header only. On failure it is put back and the source is whole again.
        from->p_obj = nullptr;
        copied = pmeta_model_copy_deep(source, target);
        if (!copied) {
            from->p_obj = held;
            return 0;
        }
        free_p_obj(to->p_obj);
        // The single count moves along with the pointer, so neither side adjusts ref_count.
        to->p_obj = held;
    }
    /* The current P_object the target held follows it, as a copy over the
    ** current one becomes current: the header it replaced is not kept
    ** alive by the current one alone. */
    if (copied && was_current && from != to && to->p_obj)
        reference_p_obj(&g_current, to->p_obj);
    return copied;
}

void pmeta_model_view(const pmeta_model *record, P_object *instance, pmeta_model *out)
{
    if (!record || !out)
        return;
    *out = *record;
    // The view shares the record's pointers and takes no count on the instance. It must not be
    // passed to pmeta_model_release, and it is good only while both the record and the instance
    // live.
    out->p_obj = instance;
}

/* ---- the P_object ---- */

P_object *pmeta_get_p_obj(void *handle)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m)
        return nullptr;
    // Asking creates: a record without a P_object gets an empty one here. To ask without that
    // effect use pmeta_has_p_obj, or pmeta_p_obj_of_ptr, which answers null.
    if (!m->p_obj)
        alloc_p_obj(&m->p_obj);
    return m->p_obj;
}

P_object *pmeta_p_obj_of_ptr(const void *model_ptr)
{
    pmeta_model *m = nullptr;
    pmeta_model_of_ptr(model_ptr, &m);
    return m ? m->p_obj : nullptr;
}

int pmeta_share_p_obj(void *handle, P_object *p)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    return m ? reference_p_obj(&m->p_obj, p) : 0;
}

int pmeta_share_p_obj_of(void *handle, void *other)
{
    pmeta_model *o = pmeta_model_resolve(other);
    // A source without a P_object answers 0 and leaves the handle's own in place.
    return o && o->p_obj && pmeta_share_p_obj(handle, o->p_obj) ? 1 : 0;
}

int pmeta_share_current_p_obj(void *handle) { return pmeta_share_p_obj(handle, g_current); }

int pmeta_has_p_obj(void *handle)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    return m && m->p_obj ? 1 : 0;
}

int pmeta_write_p_obj(void *handle, VIZ_FILE *file)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    return m ? write_p_obj(file, m->p_obj) : 0;
}

int pmeta_read_p_obj(VIZ_FILE *file, void *handle)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    return m ? read_p_obj(file, &m->p_obj, 0) : 0;
}

/* ---- subclass, identity and lock ---- */

int pmeta_get_sub_class(void *handle, int *out)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    const int subclass = m ? m->subclass : -1;
    // Written for a resolved handle only, so the caller's preset value survives a bad one; the
    // return value is -1 then.
    if (m && out)
        *out = subclass;
    return subclass;
}

pmeta_model *pmeta_set_sub_class(void *handle, int subclass)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (m)
        m->subclass = subclass;
    return m;
}

int pmeta_get_ver_key(void *handle, pobj_uobj_id *out)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m || !out)
        return PMETA_BAD_ARG;
    *out = m->ver_key;
    // The key is handed out even when it is incomplete: one part of -1 is enough for the answer
    // -1, as with time 5, random_num -1 and hostid 7.
    return out->time == -1 || out->random_num == -1 || out->hostid == -1 ? -1 : 0;
}

int pmeta_set_ver_key(const pobj_uobj_id *source, void *handle)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m)
        return PMETA_BAD_ARG;
    m->ver_key = source ? *source : pobj_uobj_id{};
    return 0;
}

int pmeta_clear_ver_key(void *handle) { return pmeta_set_ver_key(nullptr, handle); }

int pmeta_new_ver_key(void *handle)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m)
        return PMETA_BAD_ARG;
    pobj_uobj_id *key = &m->ver_key;
    return pmeta_make_uobj_id(&key);
}

int pmeta_has_ver_key(void *handle)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    return m ? uobj_id_is_set(&m->ver_key) : 0;
}

int pmeta_copy_ver_key(void *source, void *target)
{
    pmeta_model *from = pmeta_model_resolve(source);
    pmeta_model *to = pmeta_model_resolve(target);
    if (!from || !to)
        return PMETA_BAD_ARG;
    to->ver_key = from->ver_key;
    return 0;
}

int pmeta_make_platform_tag(wchar16 *out)
{
    if (!out)
        return PMETA_BAD_ARG;
    wchar16 text[92];
    const int r = header_machine_id(text);
    // Answers of 1 to 92, the size of text, are accepted; 0 and 93 both fail, and out is then left
    // unwritten.
    if (r <= 0 || r > 92)
        return PMETA_FAILED;
    cut_copy(out, text, PMETA_PLATFORM_TAG_SIZE);
    return 0;
}

int pmeta_set_platform_tag(const wchar16 *tag, void *handle)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m)
        return PMETA_BAD_ARG;
    // A null or empty tag means the tag of this machine. If that cannot be made, the old tag stays
    // and the answer is still 0.
    if (tag && *tag)
        set_text(m->platform_tag, PMETA_PLATFORM_TAG_SIZE, tag);
    else
        pmeta_make_platform_tag(m->platform_tag);
    return 0;
}

int pmeta_get_platform_tag(void *handle, wchar16 *out)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m || !out)
        return PMETA_BAD_ARG;
    // The whole field is copied whatever the length of its text, so out needs room for all of it.
    memcpy(out, m->platform_tag, sizeof m->platform_tag);
    return 0;
}

int pmeta_is_platform_tag_current(void *handle)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    wchar16 now[PMETA_PLATFORM_TAG_SIZE];
    if (!m || pmeta_make_platform_tag(now) != 0)
        return 0;
    // Both sides were cut to the same size, so a longer machine id is compared by the part that
    // was kept.
    return vyr_wstrncmp(m->platform_tag, now, PMETA_PLATFORM_TAG_SIZE) == 0 ? 1 : 0;
}

int pmeta_set_common_name(const wchar16 *name, void *handle) { return pmeta_set_common_name_ex(name, handle, 1); }

int pmeta_set_common_name_ex(const wchar16 *name, void *handle, int is_explicit)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m)
        return PMETA_BAD_ARG;
    set_text(m->common_name, PMETA_COMMON_NAME_SIZE, name);
    // The flag records the opposite of the argument: is_explicit 0 sets the bit. A new record,
    // with its flags zeroed, therefore reads as having an explicit name.
    if (is_explicit)
        m->flags &= ~PMETA_FL_COMMON_NAME_IMPLICIT;
    else
        m->flags |= PMETA_FL_COMMON_NAME_IMPLICIT;
    return 0;
}

int pmeta_get_common_name(void *handle, wchar16 *out) { return pmeta_get_common_name_ex(handle, out, nullptr); }

int pmeta_get_common_name_ex(void *handle, wchar16 *out, int *is_explicit)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m || !out)
        return PMETA_BAD_ARG;
    memcpy(out, m->common_name, sizeof m->common_name);
    if (is_explicit)
        *is_explicit = (m->flags & PMETA_FL_COMMON_NAME_IMPLICIT) ? 0 : 1;
    return 0;
}

int pmeta_common_name_switch(void) { return 1; }

int pmeta_set_lock_info(void *handle, int access, int reason)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m)
        return 0;
    m->lock_access = access;
    m->lock_reason = reason;
    return 1;
}

int pmeta_get_lock_info(void *handle, int *access, int *reason)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (access)
        *access = m ? m->lock_access : 0;
    if (reason)
        *reason = m ? m->lock_reason : 0;
    return m ? 1 : 0;
}

int pmeta_set_origin(void *handle, const pmeta_origin *source)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m || !source)
        return 0;
    /* A held path is released first: the record owns it. */
    pmeta_origin copy;
    // Copied before the release so that a source that is this record's own origin still has its
    // path to duplicate.
    copy_origin(&copy, source);
    release_origin(&m->origin);
    m->origin = copy;
    return 1;
}

int pmeta_replace_origin(void *handle, const pmeta_origin *source)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m)
        return 0;
    // A null source leaves this pair empty and so clears the origin, where pmeta_set_origin would
    // refuse the call.
    pmeta_origin copy{};
    if (source)
        copy_origin(&copy, source);
    release_origin(&m->origin);
    m->origin = copy;
    return 1;
}

/* ---- the PDM object slot ---- */

int pmeta_get_pdm_object(void *handle, void **out)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m)
        return 0;
    // The object stays owned by the record; the caller must not free it.
    if (out)
        *out = m->pdm_object;
    return m->pdm_object ? 1 : 0;
}

int pmeta_set_pdm_object(void *handle, void *object)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m)
        return 0;
    // The record takes over the object passed in. Setting the one it already holds must do
    // nothing, since freeing it would leave the slot pointing at freed memory.
    if (m->pdm_object != object) {
        pdmobject_free(&m->pdm_object);
        m->pdm_object = object;
    }
    return 1;
}

void *pmeta_get_sysparams(void *handle)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m)
        return nullptr;
    // Made on first use. Without the host's maker the slot stays null, and pdmobject_get_sysparams
    // turns that into a null answer.
    if (!m->pdm_object)
        m->pdm_object = pdmobject_make_new();
    return pdmobject_get_sysparams(m->pdm_object);
}

/* ---- features ---- */

int pmeta_set_features(void *handle, int count, void *features)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m)
        return 0;
    if (m->features) {
        err_level("pmeta_set_features", 'A', "already set; memory leak");
        /* The record owns what it holds: nothing is lost. */
        if (m->features != features)
            free_features(&m->features);
    }
    m->feature_count = count;
    m->features = features;
    return 1;
}

int pmeta_apply_features(void *handle, const void *model_ptr, int free_them)
{
    pmeta_model *m = pmeta_model_resolve(handle);
    if (!m)
        return 0;
    // Without a model_ptr both words stay -1 and go through the same lookup; when no model comes
    // back the answer is 0 and the features are untouched.
    int32_t words[2] = {-1, -1};
    if (model_ptr)
        memcpy(words, model_ptr, sizeof words);
    void *model = get_name_list_ptr(get_list_name_by_type(words[1]), words[0]);
    if (!model)
        return 0;
    if (vyr_is_bound("is_solid") && reinterpret_cast<solid_fn>(vyr_call("is_solid"))(model)) {
        /* Applying features to a solid is left to the engine's later forms. */
    }
    if (free_them)
        free_features(&m->features);
    // The slot is emptied even when free_them is 0. The array then passes out of the record's
    // care, so the caller must already have its address.
    m->features = nullptr;
    m->feature_count = 0;
    return 1;
}

/* ---- a dependency in memory ---- */

int pmeta_add_mem_dep(void *handle, const void *target_ptr, int dep_type)
{
    pmeta_model *target = nullptr;
    // The target must lead to a record, as its stamp is stored with the dependency.
    if (!pmeta_model_of_ptr(target_ptr, &target))
        return 0;
    pmeta_model *m = pmeta_model_resolve(handle);
    // A record without a P_object is refused here; none is made for it, unlike in pmeta_get_p_obj.
    if (!m || !m->p_obj) {
        err_fatal("pmeta_add_mem_dep", "limited-type metadata.");
        return 0;
    }
    int32_t words[2];
    memcpy(words, target_ptr, sizeof words);
    const wchar16 *name = get_name_list_name(get_list_name_by_type(words[1]), words[0]);
    add_p_object_dependency(m->p_obj, name, words[1], -1, dep_type, &target->stamp, nullptr);
    return 1;
}

/* ---- the engine's per-model object ---- */

int pdmobject_free(void **object)
{
    // The binding is tested first since the host may not offer the function; nothing is freed then
    // and *object keeps its value.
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
    // The copy function's type serves here too, as the shape is the same: an object in, a pointer
    // out.
    return reinterpret_cast<pdm_copy_fn>(vyr_call("pdmobject_get_sysparams"))(object);
}

/* ---- the current P_object ---- */

P_object *pmeta_current_p_obj(void) { return g_current; }

// Gives readers the variable itself, so that pmeta_current_p_obj_read can have the file's P_object
// read straight into it. The address is never null, though the slot may be.
P_object **pmeta_current_p_obj_slot(void) { return &g_current; }

void pmeta_current_p_obj_new(void)
{
    if (g_current) {
        free_p_obj(g_current);
        // free_p_obj gets the pointer by value and cannot clear the slot, so it is emptied here
        // before alloc_p_obj fills it. Records sharing the old P_object keep their own hold on it.
        g_current = nullptr;
    }
    alloc_p_obj(&g_current);
}

int pmeta_current_p_obj_free(void)
{
    const int r = free_p_obj(g_current);
    // Cleared whatever the answer, so a later pmeta_current_p_obj_new does not give up the same
    // hold again.
    g_current = nullptr;
    return r;
}
