/*
** Model lookup by name: session name lists, the ghost list, model files
** along the search path, and the neutral data of instances made from a
** generic loaded for reference.
*/
#include "modeldata/pmetafind.h"

#include <cstring>

#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrbind.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfainstance.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfamodelfile.h"
#include "fileaccess/pfamodelsearch.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfandhooks.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaparse.h"
#include "fileaccess/pfaversion.h"
#include "fileaccess/searchcomp.h"
#include "modeldata/dbmsop.h"
#include "modeldata/ghostlist.h"
#include "modeldata/modelname.h"
#include "modeldata/namelist.h"
#include "modeldata/pmetaload.h"
#include "modeldata/pmetamodel.h"

namespace {

// Turns a model name into a model record or a path on disk. A record lookup tries the session name
// list first and the ghost list next; if the caller allows it, a file is then loaded or an
// instance is made from its generic. Records obtained that way are handed to the ghost list, so
// callers get borrowed pointers. Path lookups search, rebuild the name from its parts and check
// that a file is there. The last part feeds a generic's neutral data to an instance, through file
// records or a hook.
constexpr const wchar16 *kObjectDir = u"USR_OBJECT_DIR";

/* A name read as data stays inside its directory. */
bool stays_in_dir(const wchar16 *name)
{
    if (!name || !name[0] || vyr_wstrchr(name, u'/') || vyr_wstrchr(name, u'\\'))
        return false;
    // Whole names are compared, so "..part" passes while ".." is refused.
    return vyr_wstrcmp(name, u".") != 0 && vyr_wstrcmp(name, u"..") != 0;
}

/* Instance and generic of a model name, and the full name they make. */
struct split_name {
    wchar16 instance[MDL_NAME_BUF];
    wchar16 generic[MDL_NAME_BUF];
    // The spelling under which records are put into the ghost list and looked up there.
    wchar16 full[MDL_NAME_BUF];
};

// Fails for a null or too long name and for one without a generic part. The length is tested
// before parsing because the parts go into buffers of MDL_NAME_BUF units. On false the parts may
// be half filled and must not be used.
bool split_full(const wchar16 *name, split_name &out)
{
    out.instance[0] = out.generic[0] = out.full[0] = 0;
    if (!name || vyr_wstrlen(name) >= MDL_NAME_BUF ||
        generic_parse_filename_buffer(name, nullptr, out.instance, out.generic, nullptr, nullptr) != 0 ||
        !out.generic[0])
        return false;
    // A name without an instance part is its own generic, so the full name is just the generic.
    if (!out.instance[0]) {
        vyr_wstrcpy(out.full, out.generic);
        return true;
    }
    return build_inst_name(out.instance, out.generic, out.full) == FNAME_OK;
}

// The output must hold MDL_NAME_BUF bytes; a null text counts as a failure, which lets callers
// pass an optional path straight in.
bool narrow_of(const wchar16 *w, char *out) { return w && vyr_wstr_to_str_buf(w, out, MDL_NAME_BUF) == 0; }

/* A record of a path the search or a caller found: taken as data, nothing
** expanded. Null when it does not parse. */
pfa_file *literal_record(const char *path)
{
    // The owner frees the record on the failing return; on success release() hands it to the
    // caller, who must own it in turn.
    pfaOwner record;
    if (!path || pfa_alloc_vyr_file(record.put()) != 0 ||
        pfa_put_full_name_literal(record, nullptr, path, PFA_DIR_ASK) != 0)
        return nullptr;
    return record.release();
}

/* The record of a session list item, or null. */
pmeta_model *listed_model(int list, int id)
{
    void *meta = nullptr;
    // A negative id stands for "not in the list", so the result of a failed name search can be
    // passed in unchecked.
    if (id < 0 || !get_name_list_userdata(list, id, &meta))
        return nullptr;
    return pmeta_model_resolve(meta);
}

/* Saved "USR_OBJECT_DIR", put back (or emptied) when the search is over. */
class object_dir_guard {
public:
    object_dir_guard() = default;
    void save()
    {
        const wchar16 *now = search_component_get(kObjectDir);
        saved_ = now != nullptr;
        if (now) {
            vyr_wstrncpy(value_, now, MDL_NAME_BUF - 1);
            value_[MDL_NAME_BUF - 1] = 0;
        }
    }
    ~object_dir_guard() { search_component_set_dir(kObjectDir, saved_ ? value_ : u""); }

private:
    bool saved_ = false;
    wchar16 value_[MDL_NAME_BUF] = {};
};

/* The path rebuilt from a found file's parts with the model name given. */
bool rebuild(const wchar16 *dir, const wchar16 *model, const wchar16 *ext, int version, wchar16 *out)
{
    // An empty extension is passed on as null, meaning that none is given.
    return cat_full_path_name_ext(nullptr, nullptr, dir, model, ext[0] ? ext : nullptr, version, out) == 1;
}

} // namespace

/* ---- lookups ---- */

void *find_model_in_ghost_list(int type, const wchar16 *name)
{
    // The name is brought to its full form first, the same form keep_as_ghost is given, so that
    // both sides use one key.
    split_name n;
    if (!split_full(name, n))
        return nullptr;
    ghost_entry *e = find_in_ghost_list(n.full, type);
    return e ? e->meta : nullptr;
}

// Tries the instance name by itself first, since it may already be a full name, then the full name
// built from instance and generic. Without an instance name just the first step can succeed.
void *find_model_by_inst_name(const wchar16 *name, const wchar16 *inst_name, int type)
{
    if (void *m = find_model_in_ghost_list(type, inst_name ? inst_name : name))
        return m;
    wchar16 full[MDL_NAME_BUF];
    if (!inst_name || !name || build_inst_name(inst_name, name, full) != FNAME_OK)
        return nullptr;
    return find_model_in_ghost_list(type, full);
}

// An id other than -1 wins over the name. The two flags differ: allow_load 0 limits the search to
// the session list and the ghost list, while load decides whether files may be read. With
// allow_load 1 and load 0 an instance record can still be made from a generic that is already in
// memory.
void *pmeta_find_model(const wchar16 *name, int type, int id, int load, int allow_load)
{
    const int list = get_list_name_by_type(type);
    if (list < 0)
        return nullptr;
    if (id == -1 && name)
        id = get_name_list_id(list, name);
    if (pmeta_model *m = listed_model(list, id))
        return m;
    // The ghost list is searched by name and type, so an id alone ends here.
    if (!name)
        return nullptr;
    return allow_load ? pmeta_find_or_load_by_name(type, name, load, nullptr) : find_model_in_ghost_list(type, name);
}

void *pmeta_find_model_by_id(int type, int id) { return pmeta_find_model(nullptr, type, id, 0, 0); }

void *pmeta_find_model_by_file_name(const wchar16 *name, int load)
{
    const int type = dependency_name_object_type(name);
    return type > 0 ? pmeta_find_model(name, type, -1, load, 1) : nullptr;
}

// May load or make the model, unlike pmeta_lookup_model_by_name, which passes allow_load 0 and on
// which load therefore has no effect.
void *pmeta_get_model_by_name(const wchar16 *name, int type, int load)
{
    return pmeta_find_model(name, type, -1, load, 1);
}

void *pmeta_lookup_model_by_name(const wchar16 *name, int type, int load)
{
    return pmeta_find_model(name, type, -1, load, 0);
}

P_object *pmeta_p_obj_by_name(const wchar16 *name, int type, int id, int load)
{
    void *m = pmeta_find_model(name, type, id, load, 1);
    return m ? pmeta_get_p_obj(m) : nullptr;
}

P_object *pmeta_p_obj_of(void *handle) { return pmeta_get_p_obj(handle); }

namespace {

/* The ghost list takes the record over: the loader's reference goes. The
** record while the list keeps it, else null. */
void *keep_as_ghost(const wchar16 *name, int type, void *record)
{
    // If the list refuses the record, the release below gives up the loader's reference and the
    // pointer must not be used again; hence the null.
    const bool kept = add_to_ghost_list(name, type, record) == 1;
    void *held = record;
    pmeta_model_release(&held);
    return kept ? record : nullptr;
}

/* A model file of that name found along the search path, loaded under a
** retrieve descriptor and kept as a ghost under full. */
void *load_found_model(int type, const wchar16 *name, const wchar16 *full)
{
    wchar16 path[PFA_NAME_SIZE] = u"";
    if (vyr_search_file(type, name, path, nullptr) != 1 || !path[0])
        return nullptr;
    DbmsOp_Info info;
    dbmsop_info_init(&info, DBMSOP_RETRIEVE, type, path, nullptr);
    void *loaded = nullptr;
    // Success is judged by whether a record came back, not by the call's result. The descriptor is
    // cleared either way.
    pmeta_load_model_file(path, &loaded, &info);
    dbmsop_info_clear(&info);
    return loaded ? keep_as_ghost(full, type, loaded) : nullptr;
}

} // namespace

// Gives back the instance part in instance, if asked: empty for a generic or a name that does not
// split. That buffer must hold MDL_NAME_BUF units. A generic is read from its file; an instance is
// copied from its generic, which goes through the full lookup itself.
void *pmeta_find_or_load_by_name(int type, const wchar16 *name, int load, wchar16 *instance)
{
    if (instance)
        instance[0] = 0;
    split_name n;
    if (!split_full(name, n))
        return nullptr;
    if (instance)
        vyr_wstrcpy(instance, n.instance);
    // Looked up before any load, so that a repeated request gets the record made the first time.
    if (void *ghost = find_model_in_ghost_list(type, name))
        return ghost;
    if (!n.instance[0])
        return load ? load_found_model(type, name, n.full) : nullptr;
    void *generic = pmeta_find_model(n.generic, type, -1, load, 1);
    if (!generic)
        return nullptr;
    pmeta_model *inst = pmeta_model_new_empty();
    pmeta_model_copy(generic, inst, n.instance, PMETA_COPY_ALL);
    const bool kept = add_to_ghost_list(n.full, type, inst) != 0;
    /* The ghost list holds the instance from here on. */
    pmeta_model *made = inst;
    // Gives up the local reference whether or not the list took the record. The release works on a
    // second variable, so inst can still be returned.
    pmeta_model_release(&made);
    if (!kept)
        return nullptr;
    // Done after the list holds the record, which keeps it alive during the call. The result is
    // ignored: an instance without neutral data is still returned.
    if (load)
        search_and_load_instance_nd(type, n.generic, n.instance, n.full, generic, inst);
    return inst;
}

// The directory matters just for the disk search. A model of that name already in the session or
// the ghost list is returned even if it came from another directory.
void *pmeta_find_or_load_model(const wchar16 *name, int type, const wchar16 *dir)
{
    const int list = get_list_name_by_type(type);
    if (list < 0 || !name)
        return nullptr;
    if (pmeta_model *m = listed_model(list, get_name_list_id(list, name)))
        return m;
    /* Loaded before: the ghost list keeps one record per name. */
    if (void *ghost = find_model_in_ghost_list(type, name))
        return ghost;
    // The result lies in a static buffer of find_model_file, so it is turned into a local
    // canonical name before anything is loaded.
    const wchar16 *file = find_model_file(name, type, dir);
    wchar16 canonical[MDL_NAME_BUF] = u"";
    if (!file || canonical_file_name(file, canonical) != 0 || !canonical[0])
        return nullptr;
    split_name n;
    void *loaded = nullptr;
    // The name is split before the load, so that a name without a full form cannot leave a loaded
    // record with no owner.
    if (!split_full(name, n) || !pmeta_load_model(canonical, &loaded))
        return nullptr;
    return keep_as_ghost(n.full, type, loaded);
}

int pmeta_copy_model_all(void *target, void *source)
{
    pmeta_model_copy_all_rev(source, target);
    // The callee takes the source first, the reverse of this function's own parameter order.
    return 1;
}

/* ---- model files ---- */

int strip_version_suffix(char *name)
{
    // Cuts a numeric version off the name in place and returns it, or returns -1 and leaves the
    // name unchanged. Version 0 is valid, so callers must test for a negative result.
    if (!name)
        return -1;
    char *leaf = name;
    for (char *p = name; *p; ++p)
        if (*p == '/' || *p == '\\')
            leaf = p + 1;
    // Two dots are needed in the last path part, a leading dot not counted. "dir.1/part.prt.12"
    // becomes "dir.1/part.prt" and gives 12; "part.12" gives -1, as its only dot starts the
    // extension.
    char *first = leaf[0] ? std::strchr(leaf + 1, '.') : nullptr;
    char *last = first ? std::strrchr(first + 1, '.') : nullptr;
    if (!last || !last[1])
        return -1;
    long value = 0;
    for (const char *d = last + 1; *d; ++d) {
        // The limit is tested before the multiplication, so the largest result is 100000000 * 10 +
        // 9 = 1000000009, which fits a 32-bit int.
        if (*d < '0' || *d > '9' || value > 100000000)
            return -1;
        value = value * 10 + (*d - '0');
    }
    *last = 0;
    return int(value);
}

int file_exists_not_dir(const char *name, int mode)
{
    pfaOwner record(literal_record(name));
    return record && pfa_exists(record, 0, mode) != 0 && !pfa_is_dir(record);
}

namespace {

/* A name without version suffix names a file when some version is there. */
bool exists_in_some_version(const char *name)
{
    pfaOwner record(literal_record(name));
    int version = 0;
    return record && !pfa_is_dir(record) && pfa_resolve_version(record, 1, &version) == 0;
}

} // namespace

// Returns 1 when the path names a file, if need be by another version. With "part.prt.3" absent
// but "part.prt" present, the path is rewritten to "part.prt". A path without a version is
// accepted if some version exists and is left as it is.
int check_versioned_file(wchar16 *path)
{
    wchar16 canon[MDL_NAME_BUF];
    char narrow[MDL_NAME_BUF];
    if (!path || vyr_wstrlen(path) >= MDL_NAME_BUF)
        return 0;
    canonical_file_name(path, canon);
    if (!narrow_of(canon, narrow) || !narrow[0])
        return 0;
    if (file_exists_not_dir(narrow, 0))
        return 1;
    // This test also cuts the suffix from narrow, so the next check asks for the bare name.
    if (strip_version_suffix(narrow) < 0)
        return exists_in_some_version(narrow);
    if (!file_exists_not_dir(narrow, 0))
        return 0;
    // The suffix is cut from the caller's own spelling, so the canonical form does not leak into
    // the path. The result is shorter and fits.
    char own[MDL_NAME_BUF];
    if (narrow_of(path, own) && strip_version_suffix(own) >= 0)
        vyr_str_to_wstr(path, own);
    return 1;
}

const wchar16 *make_search_path_name(const wchar16 *name, const wchar16 *dir)
{
    // Shared by all calls: the returned text is overwritten by the next one.
    static wchar16 result[MDL_NAME_BUF];
    if (!name || vyr_wstrlen(name) >= MDL_NAME_BUF)
        return nullptr;
    if (!dir || !dir[0]) {
        normalize_file_name(name, result, 1);
        return result;
    }
    /* The name stays below the directory: ".." steps that climb out of it
    ** find nothing. */
    wchar16 joined[MDL_NAME_BUF], base[MDL_NAME_BUF];
    // Both paths are normalised alike, so that a prefix comparison is meaningful: "../c" under
    // "/a/b" becomes "/a/c" and is refused. A name that adds nothing to the directory is refused
    // by the length test below.
    if (cat_path_name(dir, -1, name, nullptr, 0, joined) != 1 || cat_path_name(dir, -1, u"", nullptr, 0, base) != 1 ||
        !normalize_file_name(joined, result, 1) || !normalize_file_name(base, base, 1))
        return nullptr;
    const int n = vyr_wstrlen(base);
    return vyr_wstrncmp(result, base, n) == 0 && vyr_wstrlen(result) > n ? result : nullptr;
}

// Looks in the given directory first, then falls back to a search by name. The result is static
// and holds until the next call, so callers must copy what they keep.
const wchar16 *find_model_file(const wchar16 *name, int type, const wchar16 *dir)
{
    static wchar16 result[MDL_NAME_BUF];
    if (!stays_in_dir(name) || vyr_wstrlen(name) >= MDL_NAME_BUF)
        return nullptr;
    object_dir_guard object_dir;
    wchar16 found[MDL_NAME_BUF] = {};
    bool hit = false;
    if (dir) {
        wchar16 where[MDL_NAME_BUF], built[MDL_NAME_BUF];
        if (resolve_directory(dir, where) &&
            cat_full_path_name_ext(nullptr, nullptr, where, name, type > 0 ? obj_type_get_wext(type) : nullptr, 0,
                                   built) == 1) {
            // Must come before the component is set, or the guard would keep the new value. The
            // guard lives to the end of the function, so the fallback search below still runs with
            // this directory.
            object_dir.save();
            search_component_set_dir(kObjectDir, where);
            hit = vyr_search_file(type, built, found, nullptr) != 0;
        }
    }
    if (!hit)
        hit = vyr_search_file(type, name, found, nullptr) != 0;
    if (!hit)
        return nullptr;
    wchar16 loc[MDL_NAME_BUF], inst[MDL_NAME_BUF], gen[MDL_NAME_BUF], ext[MDL_NAME_BUF], model[MDL_NAME_BUF];
    int version = 0;
    if (parse_model_name(found, loc, inst, gen, ext, &version) != 0)
        return nullptr;
    if (!inst[0])
        vyr_wstrcpy(model, gen);
    else if (build_inst_name(inst, gen, model) != FNAME_OK)
        return nullptr;
    /* Lower case first; the file system tells letter cases apart, so the
    ** name and extension as found come next. */
    wchar16 lower[MDL_NAME_BUF], lower_ext[MDL_NAME_BUF];
    vyr_wstr_tolower(model, lower);
    vyr_wstr_tolower(ext, lower_ext);
    // check_versioned_file may shorten result in place, so the path returned can lack the version
    // that was found.
    if (rebuild(loc, lower, lower_ext, version, result) && check_versioned_file(result))
        return result;
    if (rebuild(loc, model, ext, version, result) && check_versioned_file(result))
        return result;
    return nullptr;
}

const wchar16 *resolve_model_file(const wchar16 *name)
{
    static wchar16 result[MDL_NAME_BUF];
    if (!name || vyr_wstrlen(name) >= MDL_NAME_BUF)
        return nullptr;
    const int type = dependency_name_object_type(name);
    // A name of no known object type is not searched for: it must exist exactly as given and comes
    // back unchanged.
    if (type <= 0) {
        char narrow[MDL_NAME_BUF];
        if (!narrow_of(name, narrow) || !file_exists_not_dir(narrow, 0))
            return nullptr;
        vyr_wstrcpy(result, name);
        return result;
    }
    wchar16 dir[MDL_NAME_BUF], base[MDL_NAME_BUF];
    if (parse_filename_buffer(name, dir, base, nullptr, nullptr) != 0)
        return nullptr;
    // A name without a directory part passes null, which goes straight to the search by name.
    return find_model_file(base, type, dir[0] ? dir : nullptr);
}

/* ---- neutral data of instances ---- */

namespace {

using invis_name_fn = int (*)(const wchar16 *name);

bool invisible(const wchar16 *name)
{
    /* Asked each time, so that a host may bind it late. */
    const invis_name_fn hook =
        vyr_is_bound("is_user_invis_name") ? reinterpret_cast<invis_name_fn>(vyr_call("is_user_invis_name")) : nullptr;
    return hook && name && hook(name);
}

} // namespace

// Builds the record of the instance from a copy of the generic's record and registers it for the
// next fetch. An invisible name or a failed step registers nothing.
void make_instance_pfa(pfa_file *generic, const wchar16 *inst_name, pfa_file *inst_record, DbmsOp_Info *info)
{
    if (!generic || !inst_name || invisible(inst_name))
        return;
    pfaOwner made(pfa_duplicate(generic));
    if (!made || pfa_make_instance_wname(made, inst_name) != 0 || !pfa_mark_instance_name(made))
        return;
    // A resolved instance file replaces the renamed copy. This comes before the instance record is
    // added, so that the addition goes to the record finally registered.
    if (pfa_file *found = pfa_resolve_instance_file(made))
        made.reset(found);
    if (inst_record) {
        /* The instance record takes the copy when it adds it. */
        pfaOwner copy(pfa_duplicate(inst_record));
        // Ownership passes on success alone; otherwise the owner frees the copy.
        if (copy && pfa_add_inst_pfa(made, copy) == 0)
            copy.release();
    }
    set_making_instance_pfa(made, nullptr);
    if (info)
        dbmsop_retr_set_inst_pfa(info, made);
}

// Returns 0 when the instance file does not exist or holds no neutral data, else the low byte of
// the propagation result.
int propagate_instance_nd(pfa_file *generic, pfa_file *instance, const wchar16 *generic_name, const wchar16 *inst_name,
                          void *model, int type, void *generic_model, void *inst_model)
{
    (void)generic_model;
    if (!instance || pfa_exists(instance, 0, PFA_ACCESS_READ) == 0)
        return 0;
    // Registered before the instance check, which may consume it.
    make_instance_pfa(generic, inst_name, instance, nullptr);
    int result = 0, count = 0;
    void **nd = nullptr;
    wchar16 file[MDL_NAME_BUF];
    char narrow[MDL_NAME_BUF];
    if (pfa_instance_check(instance, type) == 0 &&
        pfa_get_instance_info(instance, &count, &nd, nullptr, nullptr, nullptr, nullptr) == 0 && count >= 1 &&
        build_inst_file_name(inst_name, generic_name, type, file) == FNAME_OK && narrow_of(file, narrow)) {
        // The alias is set for this one propagation and taken away right after, so that it cannot
        // affect later calls.
        pfa_nd_set_model_alias(narrow, inst_model);
        result = pfa_nd_propagate(count, nd, type, narrow, PFA_ND_MASK_RECORD, model);
        pfa_nd_set_model_alias(nullptr, nullptr);
    }
    /* The registration is one-shot; a check that did not consume it must
    ** not leave it to the next fetch. */
    set_making_instance_pfa(nullptr, nullptr);
    return result & 0xff;
}

// Takes one of two routes: file records when the generic's location supports fetching neutral
// data, otherwise the hook. A null path gives no generic record and so leads to the hook.
int load_instance_nd(const wchar16 *generic_path, int type, const wchar16 *generic_name, const wchar16 *inst_name,
                     const wchar16 *full_name, void *generic_model, void *inst_model)
{
    char narrow[MDL_NAME_BUF];
    pfaOwner generic(narrow_of(generic_path, narrow) ? literal_record(narrow) : nullptr);
    int result = 0;
    if (generic && pfaloc_supports_method(generic, PFAM_PfaGetNeutralData)) {
        // The instance's record starts as a copy of the generic's, with name and type then
        // replaced. An unfit full name ends with 0 here and does not fall back to the hook.
        pfaOwner inst(stays_in_dir(full_name) ? pfa_duplicate(generic) : nullptr);
        if (inst && pfa_put_wname(inst, full_name) == 0 && pfa_put_obj_type_keep_ext(inst, type) == 0)
            result = propagate_instance_nd(generic, inst, generic_name, inst_name, inst_model, type, generic_model,
                                           inst_model);
    } else {
        result = pfa_nd_hook_13(generic_model, inst_model, inst_name);
    }
    return result;
}

int search_and_load_instance_nd(int type, const wchar16 *generic_name, const wchar16 *inst_name,
                                const wchar16 *full_name, void *generic_model, void *inst_model)
{
    wchar16 path[MDL_NAME_BUF];
    const bool found = stays_in_dir(generic_name) && vyr_search_file(type, generic_name, path, nullptr) != 0;
    // When the search fails path is not read; null is passed instead, which selects the hook
    // route.
    return load_instance_nd(found ? path : nullptr, type, generic_name, inst_name, full_name, generic_model,
                            inst_model);
}
