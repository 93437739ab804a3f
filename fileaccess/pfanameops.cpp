/*
 * Runs whole file operations for callers that mostly hold just a name, often as wide text:
 * deleting, copying, testing, making directories and temporary files. The usual path turns the
 * name into a pfa_file record, passes it to the record-level pfa_ calls and releases it before
 * returning. A few functions hand the record out instead, and the caller then has to free it. The
 * extern "C" functions are function-try blocks closed by QMO_C_CATCH, which handles exceptions at
 * the C boundary. Return conventions differ: some pass on PFA_E_ codes, others answer 1 or 0, and
 * some drop the inner status.
 */
#include "fileaccess/pfanameops.h"

#include <cerrno>
#include <cstring>
#include <glob.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "basictk/rtlcore/qmocbarrier.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacopy.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfadirops.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfafname.h"
#include "fileaccess/pfahints.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfatempname.h"

namespace {

int auxMode = 0;

// Null text counts as a failure, so callers need no null test of their own. The out buffer must
// hold at least PFA_NAME_SIZE bytes.
bool narrow(const wchar16 *text, char *out) { return text && vyr_wstr_to_str_buf(text, out, PFA_NAME_SIZE) == 0; }

// Shared body of the wide-name deletes. With lower set, name and extension are lower-cased;
// otherwise their case stays and the record is made untyped.
int deleteByWname(const wchar16 *path, bool lower, bool exact)
{
    pfaOwner r(pfa_from_wname(path));
    if (!r.get())
        return PFA_E_INVALID_INPUT;
    if (int s = pfa_make_absolute(r.get()))
        return s;
    if (lower)
        pfa_lower_name_ext(r.get());
    else
        r.get()->type = PFA_TYPE_UNTYPED;
    // A positive version in the name, or exact, deletes the record as named (0); only a name
    // without a version and with exact false asks for the newest (1).
    return pfa_delete_file(r.get(), r.get()->version > 0 || exact ? 0 : 1);
}

bool sameText(const wchar16 *a, const wchar16 *b)
{
    // Stops at the first difference or at the end of a. The final comparison is then true only if
    // both texts ended together, so "ab" against "abc" compares 0 with 'c' and fails.
    while (*a && *a == *b)
        a++, b++;
    return *a == *b;
}

bool isDirectory(const std::string &path)
{
    // stat follows symbolic links, so a link to a directory counts as one; a path that cannot be
    // read counts as none.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/* The new file-system directory with its parent's owners and bits, read
** from the system itself: the location's mode model keeps only read-only. */
int makeLikeParentFs(pfa_file *dir, pfa_file *parent, bool unlock)
{
    // Returns 0 when nothing was made, 1 when the directory was made with the parent's owner, and
    // -1 when it exists but the owner could not be set.
    char p[PFA_NAME_SIZE], d[PFA_NAME_SIZE];
    if (pfa_get_full_name(parent, p) || pfa_get_full_name(dir, d))
        return 0;
    struct stat st;
    if (stat(p, &st) != 0)
        return 0;
    const mode_t bits = st.st_mode & 0777;
    bool unlocked = false;
    // A parent without owner write permission would refuse the new entry. For example 0555 becomes
    // 0755 for the duration of the call, and only a chmod that worked is undone later.
    if (!(bits & S_IWUSR) && unlock)
        unlocked = chmod(p, bits | S_IWUSR) == 0;
    int result = pfa_make_dir(dir) == 0 ? 1 : 0;
    if (result == 1) {
        if (lchown(d, st.st_uid, st.st_gid) != 0)
            result = -1;
        // Set explicitly because the mode given at creation is subject to the process umask.
        chmod(d, bits);
    }
    // Runs after a failed creation too, so the added write bit does not stay on the parent.
    if (unlocked)
        chmod(p, bits);
    return result;
}

} // namespace

extern "C" {

int pfa_delete_file_by_wname(const wchar16 *path)
try {
    // The status is dropped: an unusable name or a failed delete still returns 0.
    // pfa_delete_by_wname does the same work and reports it.
    deleteByWname(path, true, true);
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_delete_by_wname(const wchar16 *path)
try {
    return deleteByWname(path, true, true);
}
QMO_C_CATCH(pfaConv)

int pfa_delete_by_wname_raw(const wchar16 *path)
try {
    deleteByWname(path, false, true);
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_delete_newest_by_wname(const wchar16 *path)
try {
    return deleteByWname(path, true, false);
}
QMO_C_CATCH(pfaConv)

int pfa_copy_wname_with_hints(const wchar16 *source, const wchar16 *target, const wchar16 *model, int dep_type)
try {
    pfa_file *from = source ? pfa_from_wname(source) : nullptr;
    pfa_file *to = target ? pfa_from_wname(target) : nullptr;
    int r = PFA_E_NOT_VALID;
    // The hints go onto the target before the copy, and a failure there skips the copy. If either
    // record is missing, r keeps PFA_E_NOT_VALID.
    if (from && to && (r = pfa_set_content_hints(to, model, dep_type, 0, nullptr, 0, nullptr)) == 0)
        r = pfa_copy_file(from, 1, to, 0); /* the newest source, onto the target as named */
    if (from)
        pfa_free_vyr_file(&from);
    if (to)
        pfa_free_vyr_file(&to);
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_delete_wname_with_hints(const wchar16 *name, const wchar16 *model, int dep_type)
try {
    pfa_file *record = name ? pfa_from_wname(name) : nullptr;
    int r = PFA_E_NOT_VALID;
    if (record && (r = pfa_set_content_hints(record, model, dep_type, 0, nullptr, 0, nullptr)) == 0)
        r = pfa_delete_file(record, 1); /* the newest version */
    if (record)
        pfa_free_vyr_file(&record);
    return r;
}
QMO_C_CATCH(pfaConv)

int pfa_close_drop_copy(pfa_file *record, const wchar16 *opened, const char *mode, const wchar16 *copy)
try {
    int r = pfa_close(record);
    // The copy goes only if the mode is exactly "r" and its name differs from the opened one;
    // otherwise the delete would hit the opened file itself. The comparison is case-sensitive and
    // purely textual. The delete has no influence on the result, which reflects the close alone.
    if (mode && strcmp(mode, "r") == 0 && opened && copy && !sameText(opened, copy))
        pfa_delete_by_wname_raw(copy);
    return r == 0 ? 0 : -1;
}
QMO_C_CATCH(qmoNullConv)

int pfa_set_cwd_wname(const wchar16 *path)
try {
    pfaOwner r(pfa_from_dir_wname(path));
    return r.get() && pfa_chdir(r.get()) == 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_wfile_exists(const wchar16 *path)
try {
    pfaOwner r(pfa_from_wname(path));
    return r.get() && pfa_access(r.get(), PFA_ACCESS_EXISTS) == 1 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_dir_writable_w(const wchar16 *path)
try {
    // Null or empty text means the current directory, whose record is not released here.
    if (!path || !path[0]) {
        pfa_file *cur = pfa_get_cur_dir();
        return cur && pfa_access(cur, PFA_ACCESS_WRITE) != 0 ? 1 : 0;
    }
    pfaOwner r(pfa_from_dir_wname(path));
    return r.get() && pfa_access(r.get(), PFA_ACCESS_WRITE) != 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_access_by_name(const char *path, int mode)
try {
    pfaOwner r(pfa_from_name(path));
    return r.get() ? pfaloc_call_FII(r.get(), PFAM_PfaAccess, mode, 0) : 0;
}
QMO_C_CATCH(qmoNullConv)

int file_exists_any_ext(const char *path)
try {
    if (!path || !path[0])
        return 0;
    // A last component containing a dot is tested exactly as given. Without a dot the bare name is
    // tried first, then name.*; a directory found under the bare name ends the search with 0.
    std::string p = path;
    const char *slash = strrchr(path, '/');
    const char *leaf = slash ? slash + 1 : path;
    struct stat st;
    /* The name itself comes first, as the system's own lookup lists it. */
    if (strchr(leaf, '.'))
        return stat(path, &st) == 0 && !S_ISDIR(st.st_mode) ? 1 : 0;
    if (stat(path, &st) == 0)
        return S_ISDIR(st.st_mode) ? 0 : 1;
    std::string pattern;
    for (char c : p) {
        // Escapes glob's special characters so that they match literally: "a[1" becomes "a\[1",
        // and the ".*" added afterwards is the only wildcard.
        if (c == '*' || c == '?' || c == '[' || c == '\\')
            pattern += '\\';
        pattern += c;
    }
    pattern += ".*";
    glob_t g;
    int found = 0;
    if (glob(pattern.c_str(), 0, nullptr, &g) == 0 && g.gl_pathc > 0)
        found = isDirectory(g.gl_pathv[0]) ? 0 : 1;
    globfree(&g);
    return found;
}
QMO_C_CATCH(qmoNullConv)

int pfa_wname_is_dir(const wchar16 *path)
try {
    pfaOwner r(pfa_from_wname(path));
    // Goes by the type the record got from the name; existence is not tested here, unlike in
    // pfa_wname_kind.
    return r.get() && r.get()->type == PFA_TYPE_DIR ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_wname_kind(const wchar16 *path)
try {
    pfaOwner r(pfa_from_wname(path));
    // -1 means the name does not exist, 1 a directory, 2 anything else.
    if (!r.get() || pfa_access(r.get(), PFA_ACCESS_EXISTS) != 1)
        return -1;
    return r.get()->type == PFA_TYPE_DIR ? 1 : 2;
}
QMO_C_CATCH(qmoNullConv)

int pfa_dir_entry_is_dir(const wchar16 *dir, const wchar16 *entry)
try {
    wchar16 full[PFA_NAME_SIZE];
    if (!vyr_cat_full_path_name(nullptr, nullptr, dir, entry, 0, full))
        return 0;
    return pfa_wname_is_dir(full);
}
QMO_C_CATCH(qmoNullConv)

int pfa_make_dir_like_parent(const wchar16 *path, int unlock_parent)
try {
    char text[PFA_NAME_SIZE + 1];
    if (!narrow(path, text))
        return 0;
    // The closing '/' makes the last component part of the directory path. The buffer has one byte
    // more than narrow can fill, leaving room for it.
    add_dir_delim(text, PFA_NAME_SIZE, '/', 0);
    pfaOwner dir(pfa_from_dir_name(text));
    pfaOwner parent(nullptr);
    if (!dir.get() || pfa_alloc_vyr_file(parent.put()) != 0)
        return 0;
    if (pfa_make_absolute(dir.get()) != 0)
        return 0;
    // A directory that compares equal to its own parent, such as a root, has nothing to inherit
    // from and is created plainly.
    bool hasParent = pfa_get_parent_dir(dir.get(), parent.get()) == 0 && pfa_compare(parent.get(), dir.get()) != 0;
    if (!hasParent)
        return pfa_make_dir(dir.get()) == 0 ? 1 : 0;
    if (dir.get()->location == PfaStdFilesystem)
        return makeLikeParentFs(dir.get(), parent.get(), unlock_parent != 0);
    int mode = 0;
    if (pfa_get_mode(parent.get(), &mode) != 0)
        return 0;
    const int bits = mode & 0777;
    char owner[32] = "", group[32] = "";
    pfa_get_owners(parent.get(), owner, group, nullptr);
    // 0x80 is octal 0200, the owner write bit. This is the same unlock, create, relock sequence as
    // makeLikeParentFs, run through the location's own calls, with the same results 1, 0 and -1.
    bool unlocked = !(bits & 0x80) && unlock_parent && pfa_chmod(parent.get(), bits | 0x80) == 0;
    int result = pfa_make_dir(dir.get()) == 0 ? 1 : 0;
    if (result == 1) {
        if (pfa_chown(dir.get(), owner, group) != 0)
            result = -1;
        pfa_chmod(dir.get(), bits);
    }
    if (unlocked)
        pfa_chmod(parent.get(), bits);
    return result;
}
QMO_C_CATCH(qmoNullConv)

pfa_file *pfa_from_wname_with_ext(const wchar16 *path, const wchar16 *ext)
try {
    pfa_file *r = pfa_from_wname(path);
    if (!r)
        return nullptr;
    char e[PFA_NAME_SIZE];
    // A null ext keeps the extension from the path, and the version is cleared in both cases. On
    // failure r is returned after the free, so this depends on pfa_free_vyr_file setting it to
    // null.
    if ((ext && (!narrow(ext, e) || pfa_put_ext(r, e) != 0)) || pfa_put_version(r, 0) != 0)
        pfa_free_vyr_file(&r);
    return r;
}
QMO_C_CATCH(qmoNullConv)

int pfa_full_wname_with_ext(const wchar16 *path, const wchar16 *ext, wchar16 *dest)
try {
    if (!path || !dest)
        return PFA_NAMEOPS_NO_ARG;
    // Emptied first, so failures leave an empty text and the test at the end can tell whether a
    // name was composed.
    dest[0] = 0;
    pfaOwner r(pfa_from_wname_with_ext(path, ext));
    if (!r.get())
        return PFA_E_NOT_VALID;
    pfa_get_full_wname(r.get(), dest);
    return dest[0] ? 0 : PFA_NAMEOPS_BROKEN;
}
QMO_C_CATCH(pfaConv)

int pfa_join_dir_wname(const wchar16 *file, const wchar16 *base, const wchar16 *relative, wchar16 *dest)
try {
    if (!dest)
        return PFA_NAMEOPS_NO_ARG;
    dest[0] = 0;
    char text[PFA_NAME_SIZE + 1];
    if (!narrow(base, text))
        return PFA_NAMEOPS_NO_ARG;
    add_dir_delim(text, PFA_NAME_SIZE, '/', 0);
    pfaOwner dir(pfa_from_dir_name(text));
    if (!dir.get())
        return PFA_NAMEOPS_NO_ARG;
    // Borrowed from dir, or later from rel; both owners outlive its last use.
    pfa_file *where = dir.get();
    pfaOwner rel(nullptr);
    if (relative) {
        if (!narrow(relative, text))
            return PFA_NAMEOPS_NO_ARG;
        // '%' serves as a path separator in relative. "%sub%x" becomes "/sub/x", and skipping the
        // leading '/' below yields "sub/x", which can be joined under base instead of being read
        // as absolute.
        for (char *c = text; *c; c++)
            if (*c == '%')
                *c = '/';
        rel.reset(pfa_from_dir_name(text[0] == '/' ? text + 1 : text));
        if (!rel.get())
            return PFA_NAMEOPS_NO_ARG;
        // rel is both input and output: it holds the joined directory afterwards.
        if (pfa_join_dirs(dir.get(), rel.get(), rel.get()) != 0)
            return PFA_NAMEOPS_BROKEN;
        where = rel.get();
    }
    if (file) {
        if (!narrow(file, text))
            return PFA_NAMEOPS_NO_ARG;
        pfaOwner f(pfa_from_name_in_dir(where, text));
        if (!f.get())
            return PFA_NAMEOPS_BROKEN;
        pfa_get_full_wname(f.get(), dest);
    } else {
        pfa_get_full_wname(where, dest);
    }
    return 0;
}
QMO_C_CATCH(pfaConv)

int vyr_aux_mode_set(int mode)
try {
    auxMode = mode;
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_create_exclusive(pfa_file *record, const char *mode)
try {
    if (!pfaValid(record) || !mode)
        return PFA_E_NOT_VALID;
    if (pfa_access(record, PFA_ACCESS_EXISTS) == 1)
        return PFA_E_EXIST;
    /* One exclusive open: no other process can take the name between a
    ** test and the create. */
    std::string exclusive = mode;
    // "wb" becomes "wbx"; a mode that already has an 'x' is left alone.
    if (exclusive.find('x') == std::string::npos)
        exclusive += 'x';
    // The file may have appeared since the first test. Looking again separates that case, which
    // pfa_create_temp_file answers with a new name, from other open errors.
    if (int r = pfa_fopen(record, 0, exclusive.c_str()))
        return pfa_access(record, PFA_ACCESS_EXISTS) == 1 ? PFA_E_EXIST : r;
    // A file whose mode cannot be set is closed and deleted, so an error leaves no open record
    // behind. On success the record stays open for the caller.
    if (int r = pfa_chmod(record, PFA_MODE_TEMP_DIR)) {
        pfa_close(record);
        pfa_delete_file(record, 0);
        return r;
    }
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

pfa_file *pfa_create_temp_file(int type, const char *mode, int keep_listeners)
try {
    pfa_file *r = nullptr;
    if (pfa_alloc_vyr_file(&r) != 0)
        return nullptr;
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; attempt++) {
        if (pfa_make_temp_name(r, type) != 0)
            break;
        if (!keep_listeners)
            pfa_set_direct_access(r);
        int s = pfa_create_exclusive(r, mode);
        if (s == 0)
            return r;
        // Only a name collision is worth another attempt; any other error would likely repeat and
        // ends the loop.
        if (s != PFA_E_EXIST)
            break;
    }
    pfa_free_vyr_file(&r);
    return nullptr;
}
QMO_C_CATCH(qmoNullConv)

int pfa_make_local_copy(pfa_file *record, pfa_file **out, int type, int copy)
try {
    if (out)
        *out = nullptr;
    // 0 with a null *out also covers a record that is already local, so it does not by itself mean
    // an error.
    if (!pfaValid(record) || !out || pfa_is_local_fs(record))
        return 0;
    pfa_file *work = nullptr;
    if (pfa_alloc_vyr_file(&work) != 0)
        return 0;
    // With copy 0 only a temporary name is prepared and no content is transferred.
    if (pfa_make_temp_name(work, type) != 0 || (copy && pfa_copy_file(record, 0, work, 0) != 0)) {
        pfa_free_vyr_file(&work);
        return 0;
    }
    *out = work;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int pfa_make_local_copy_of(pfa_file *record, pfa_file **out, int type)
try {
    return pfa_make_local_copy(record, out, type, 1);
}
QMO_C_CATCH(qmoNullConv)

int pfa_release_local_copy(pfa_file *record, pfa_file **work, int keep)
try {
    if (!work || !*work)
        return 0;
    // A nonzero keep skips copying the work file back to record. The work file is deleted and its
    // record freed in either case; 0 reports a failed copy back or no work file.
    bool back = keep || pfa_copy_file(*work, 0, record, 0) == 0;
    pfa_delete_file(*work, 0);
    pfa_free_vyr_file(work);
    return back ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
