/*
** Directory arithmetic (see pfadirpath.h). A directory's location is taken
** as its neutral location string, worked on as '/' text and claimed back by
** the directory's own location type.
*/
#include "fileaccess/pfadirpath.h"

#include <cstring>
#include <string>

#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/vyrcase.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfafsname.h"
#include "fileaccess/pfahost.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfauimgr.h"

namespace {

enum { MISSING = -1 };

// The location type's method answers with a field number; an answer outside the three location
// fields becomes MISSING. Test for that before the number is used as a field.
int locField(pfa_file *f, int method)
{
    int r = pfaloc_call_F(f, method);
    return r >= PFA_FIELD_LOC1 && r <= PFA_FIELD_LOC3 ? r : MISSING;
}

bool present(pfa_file *f, int field) { return field != MISSING && pfaFieldLen(f, field) > 0; }

/* Removes the ".." components of a relative path appended to a directory,
** from the left: each goes with the component before it. 14 when that
** component is the root's; a ".." at the text's start ends the removal. */
int removeDotDots(char *text)
{
    for (int i = 0; text[i];) {
        if (text[i] != '.' || text[i + 1] != '.') {
            i++;
            continue;
        }
        if (i == 0) /* nothing left to climb out of */
            return PFA_E_NO_ERROR;
        if (text[i - 1] != '/' || (text[i + 2] != '/' && text[i + 2] != '\0')) {
            i += 2; /* dots inside a component */
            continue;
        }
        // For "/a/b/../c/" the ".." is at 5, slash is 4 and before ends at 2; moving "c/" to 3
        // leaves "/a/c/". In "/a/../b" before ends at 0, which gives 14.
        int slash = i - 1, before = slash - 1;
        while (before >= 0 && text[before] != '/')
            before--;
        if (before == 0)
            return PFA_E_ROOT_DIR;
        /* A relative text loses its first component with the "..", so
        ** "a/../../b" keeps one step up. */
        int after = text[i + 2] == '/' ? i + 3 : i + 2;
        memmove(text + before + 1, text + after, strlen(text + after) + 1);
        // Goes on where the text closed up, so a second ".." just behind is seen.
        i = before + 1;
    }
    return PFA_E_NO_ERROR;
}

// A copy, which stays good when the record's fields are rewritten. A missing field reads as empty,
// so callers may compare without a test.
std::string fieldText(pfa_file *f, int field)
{
    return field == MISSING ? std::string() : std::string(pfaFieldText(f, field), (size_t)pfaFieldLen(f, field));
}

/* Hosts or devices of two directories: equal without case, or one absent
** and the other this machine's own (`own`). */
bool sameMachinePart(const std::string &a, const std::string &b, bool (*own)(const std::string &))
{
    if (a.size() == b.size() && qmo_strncasecmp(a.c_str(), b.c_str(), a.size()) == 0)
        return true;
    if (!a.empty() && !b.empty())
        return false;
    return own(a.empty() ? b : a);
}

bool isOwnHost(const std::string &h) { return pfaHostIsThisMachine(h.c_str(), (int)h.size()); }

// The own device is the current directory's; without a current directory no device counts as own.
bool isOwnDevice(const std::string &d)
{
    char device[PFA_HOST_SIZE];
    pfa_file *cur = pfa_get_cur_dir();
    return cur && pfa_get_device(cur, device) == 0 && d.size() == strlen(device) &&
           qmo_strncasecmp(d.c_str(), device, d.size()) == 0;
}

} // namespace

extern "C" {

int pfa_has_location(pfa_file *record, int *type)
try {
    if (type)
        *type = pfaValid(record) ? record->location : 0;
    if (!pfaValid(record))
        return 0;
    return record->spans[PFA_FIELD_LOC3][1] > 0 ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_is_absolute(pfa_file *record)
try {
    if (!pfaValid(record) || record->location == NoLocation)
        return 0;
    int host = locField(record, PFAM_PfaHostIdx), device = locField(record, PFAM_PfaDeviceIdx),
        path = locField(record, PFAM_PfaPathIdx);
    // The parts are judged from the left. A host settles it, a device does unless the record is
    // drive-relative, and a type without a path field has nothing that could be relative. What is
    // left depends on the first character: "/a" is absolute, "a/b" and an empty path are not.
    if (present(record, host))
        return 1;
    if (present(record, device))
        return pfafs_is_drive_relative(record) ? 0 : 1;
    if (path == MISSING)
        return 1;
    return pfaFieldLen(record, path) > 0 && pfaFieldText(record, path)[0] == '/' ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_put_dir_path(pfa_file *dir, pfa_file *target, const char *path)
try {
    if (!pfaValid(dir) || !pfaValid(target))
        return PFA_E_NOT_VALID;
    if (dir->type != PFA_TYPE_DIR)
        return PFA_E_INVALID_INPUT;
    if (!path || !path[0])
        return pfa_copy_location(dir, target);
    int pathField = locField(dir, PFAM_PfaPathIdx);
    // Nothing to append to: the path is put as it stands, with no '/' before it, on the location
    // copied from dir.
    if (dir->location == PfaStdFilesystem && !present(dir, pathField)) {
        if (strlen(path) >= PFA_NAME_SIZE)
            return PFA_E_INVALID_NAME;
        if (int r = pfa_copy_location(dir, target))
            return r;
        return pfa_put_path(target, path);
    }
    char text[2 * PFA_NAME_SIZE + 2];
    // The location is taken as text before target is written, so dir and target may be the same
    // record, as pfa_dir_append_path passes them.
    if (pfa_get_neutral_location(dir, text, nullptr) > 0)
        return PFA_E_INVALID_NAME;
    size_t n = strlen(text);
    if (n > 0 && text[n - 1] == '|')
        text[--n] = '\0';
    /* An empty location is the current directory: no root goes before it. */
    if (n > 0 && text[n - 1] != '/')
        text[n++] = '/';
    size_t add = strlen(path);
    if (n + add >= PFA_NAME_SIZE)
        return PFA_E_INVALID_NAME;
    memcpy(text + n, path, add + 1);
    n += add;
    /* The path names a directory: its last component is no leaf. */
    if (text[n - 1] != '/' && text[n - 1] != '\\') {
        text[n++] = '/';
        text[n] = '\0';
    }
    // Only a path that starts with "../" is worked off: "/a/b/" with "../c" gives "/a/c/". Dots
    // further inside a path such as "x/../y" go on unchanged.
    if (strncmp(path, "../", 3) == 0)
        if (int r = removeDotDots(text))
            return r;
    // Tested again because the closing '/' can bring a text of PFA_NAME_SIZE - 1 characters to the
    // limit; the removal may have shortened it first.
    if (strlen(text) >= PFA_NAME_SIZE)
        return PFA_E_INVALID_NAME;
    return pfa_put_location_string(target, text, dir->location);
}
QMO_C_CATCH(pfaConv)

int pfa_dir_append_path(pfa_file *dir, const char *path, pfa_file *target)
try {
    if (!pfaValid(dir) || !pfaValid(target) || dir->type != PFA_TYPE_DIR)
        return PFA_E_NOT_VALID;
    if (dir != target)
        if (int r = pfa_copy_pfa(dir, target))
            return r;
    return pfa_put_dir_path(target, target, path);
}
QMO_C_CATCH(pfaConv)

int pfa_resolve_against(pfa_file *dir, pfa_file *target)
try {
    if (!pfaValid(dir) || !pfaValid(target))
        return PFA_E_NOT_VALID;
    if (!pfa_has_location(dir, nullptr))
        return PFA_E_INVALID_NAME;
    if (target != dir && pfa_is_absolute(target))
        return PFA_E_ROOT_DIR;
    // Target is both the relative part and the result, so its location is saved here before
    // pfa_put_dir_path overwrites it.
    char location[PFA_NAME_SIZE];
    if (pfa_get_neutral_location(target, location, nullptr) > 0)
        return PFA_E_INVALID_NAME;
    return pfa_put_dir_path(dir, target, location);
}
QMO_C_CATCH(pfaConv)

int pfa_join_dirs(pfa_file *base, pfa_file *relative, pfa_file *out)
try {
    if (!pfaValid(base) || !pfaValid(relative) || !pfaValid(out) || !pfa_is_dir(base) || !pfa_is_dir(relative))
        return PFA_E_NOT_VALID;
    if (relative != out)
        if (int r = pfa_copy_pfa(relative, out))
            return r;
    return pfa_resolve_against(base, out);
}
QMO_C_CATCH(pfaConv)

int pfa_resolve_in_dir(pfa_file *dir, pfa_file *record, pfa_file *out)
try {
    if (!pfaValid(dir) || !pfaValid(record) || !pfaValid(out))
        return PFA_E_NOT_VALID;
    // An empty dir is accepted and means no base: out is then a plain copy, and a relative record
    // stays relative.
    bool empty = dir->spans[PFA_FIELD_ITER][1] == 0;
    if (!empty && !pfa_is_dir(dir))
        return PFA_E_NOT_VALID;
    if (record != out)
        if (int r = pfa_copy_pfa(record, out))
            return r;
    if (!empty && !pfa_is_absolute(record))
        return pfa_resolve_against(dir, out);
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_make_absolute(pfa_file *record)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    /* No drive has a current directory of its own here. */
    if (pfafs_is_drive_relative(record))
        return PFA_E_ERROR;
    if (pfa_is_absolute(record))
        return PFA_E_NO_ERROR;
    pfa_file *cur = pfa_get_cur_dir();
    if (!cur)
        return PFA_E_ERROR;
    // The record is rewritten in place; with /a current, "b/" becomes "/a/b/".
    return pfa_resolve_against(cur, record);
}
QMO_C_CATCH(pfaConv)

int pfa_get_parent_dir(pfa_file *record, pfa_file *target)
try {
    if (!pfaValid(record) || !pfaValid(target))
        return PFA_E_NOT_VALID;
    bool dir = pfa_is_dir(record);
    if (dir) {
        int r = pfaUiParent(record, target);
        // Success and 14 are final; after another answer the parent is worked out here.
        if (r == PFA_E_NO_ERROR || r == PFA_E_ROOT_DIR)
            return r;
        // A file system directory without a location stands for the current one, so that one's
        // parent is asked for. The test against record keeps the call from repeating itself
        // without end.
        if (!pfa_has_location(record, nullptr)) {
            pfa_file *cur = pfa_get_cur_dir();
            if (record->location != PfaStdFilesystem || !cur || cur == record)
                return PFA_E_ROOT_DIR;
            return pfa_get_parent_dir(cur, target);
        }
        int path = locField(record, PFAM_PfaPathIdx);
        std::string text = fieldText(record, path);
        // No component to cut off: the location's own method has to find the parent, and its
        // failure, whatever the code, becomes 14.
        if (path == MISSING || text.empty() || text == "/")
            return pfaloc_call_FF(record, PFAM_PfaMakeParent, target) ? PFA_E_ROOT_DIR : PFA_E_NO_ERROR;
    }
    if (record != target && pfa_copy_pfa(record, target))
        return PFA_E_NOT_VALID;
    // A relative "b/" has nothing before its component; made absolute under /a it is "/a/b/" and
    // the parent "/a/".
    pfa_make_absolute(target);
    if (!dir) {
        static const char *const empty[3] = {"", "", ""};
        // A file's parent is the directory that holds it: the location stays and the name fields
        // are emptied.
        for (int field = PFA_FIELD_NAME; field <= PFA_FIELD_ITER; field++)
            pfa_put_field_len(target, field, empty[field - PFA_FIELD_NAME], 0, 0);
        target->type = PFA_TYPE_DIR;
        target->version = 0;
        return PFA_E_NO_ERROR;
    }
    int path = locField(target, PFAM_PfaPathIdx);
    char text[PFA_NAME_SIZE];
    std::string own = fieldText(target, path);
    strcpy(text, own.c_str());
    /* ".." steps go first, so the component cut is a real one. */
    pfa_path_resolve_dotdot(text);
    size_t n = strlen(text);
    // For "/a/b/" n is 5, end 4 and from 3, which leaves "/a/". An empty text or "/" gives from
    // equal to end, and nothing can be cut.
    size_t end = n > 0 && text[n - 1] == '/' ? n - 1 : n, from = end;
    while (from > 0 && text[from - 1] != '/')
        from--;
    if (path == MISSING || from == end)
        return PFA_E_NOT_FOUND;
    text[from] = '\0';
    for (int field = path + 1; field <= PFA_FIELD_ITER; field++)
        pfa_put_field_len(target, field, "", 0, 0);
    return pfa_put_field_len(target, path, text, (int)from, 0);
}
QMO_C_CATCH(pfaConv)

int pfa_dir_relative_to(pfa_file *first, pfa_file *second, pfa_file *out)
try {
    if (!pfaValid(first) || !pfaValid(second) || !pfaValid(out) || !pfa_is_dir(first) || !pfa_is_dir(second) ||
        first->location != second->location)
        return PFA_E_NOT_VALID;
    int location = first->location;
    pfa_file *o = out;
    // out is emptied before the other two are read, so it must be a third record.
    pfa_recycle_vyr_file(&o);
    out->location = location;
    int host = locField(first, PFAM_PfaHostIdx), device = locField(first, PFAM_PfaDeviceIdx),
        path = locField(first, PFAM_PfaPathIdx);
    if (!sameMachinePart(fieldText(first, host), fieldText(second, host), isOwnHost) ||
        !sameMachinePart(fieldText(first, device), fieldText(second, device), isOwnDevice))
        return PFA_E_ERROR;
    std::string a = fieldText(first, path), b = fieldText(second, path);
    // Without the closing '/' the text "/a/b" would also match "/a/bc/". The slash is written into
    // first itself, so the caller's record changes.
    if (a.empty() || a.back() != '/') {
        a += '/';
        if (path == MISSING || pfa_put_field_len(first, path, a.c_str(), (int)a.size(), 0))
            return PFA_E_ERROR;
    }
    // An exact prefix, case included: "/a/b/" and "/a/b/c/" leave "c/", two equal directories
    // leave an empty path.
    if (b.compare(0, a.size(), a) != 0)
        return PFA_E_ERROR;
    std::string rest = b.substr(a.size());
    if (pfa_put_field_len(out, path, rest.c_str(), (int)rest.size(), 0))
        return PFA_E_ERROR;
    return pfa_put_obj_type(out, PFA_TYPE_DIR);
}
QMO_C_CATCH(pfaConv)

int pfa_generate_relative_path(pfa_file *from, pfa_file *to, char *out)
try {
    if (out)
        out[0] = '\0';
    if (!out || !pfaValid(from) || !pfaValid(to) || !pfa_is_dir(from) || !pfa_is_absolute(from) || !pfa_is_absolute(to))
        return PFA_E_INVALID_INPUT;
    int path = locField(from, PFAM_PfaPathIdx);
    bool sensitive = pfa_loc_case_sensitive(from) != 0;
    auto same = [&](int field) {
        std::string a = fieldText(from, field), b = fieldText(to, field);
        return a.size() == b.size() && (sensitive ? a == b : qmo_strncasecmp(a.c_str(), b.c_str(), a.size()) == 0);
    };
    bool comparable = from->location == to->location && (path != MISSING || !pfa_is_local_fs(from)) &&
                      same(PFA_FIELD_LOC1) && same(PFA_FIELD_LOC2);
    if (!comparable) {
        // The full name goes out together with an error code, so a non-zero answer does not mean
        // that out is empty.
        if (pfa_get_full_name(to, out))
            out[0] = '\0';
        return PFA_E_INVALID_NAME;
    }
    int toPath = locField(to, PFAM_PfaPathIdx);
    if (path == MISSING || toPath == MISSING)
        return PFA_E_INVALID_NAME;
    // The lower-case copies serve for comparing; the result is cut from a and b, which keep their
    // case.
    std::string a = fieldText(from, path), b = fieldText(to, toPath), la = a, lb = b;
    if (!sensitive) {
        vyr_str_tolower(la.data(), la.data());
        vyr_str_tolower(lb.data(), lb.data());
    }
    // The common part must end at a slash, or "/ab/" and "/ac/" would share "/a". For "/a/b/c/" to
    // "/a/d/" lastSlash is 2; the two slashes left in the first give "../../", and "d/" follows.
    size_t common = 0;
    int lastSlash = -1;
    while (common < la.size() && common < lb.size() && la[common] == lb[common]) {
        if (la[common] == '/')
            lastSlash = (int)common;
        common++;
    }
    std::string text;
    if (common < a.size()) {
        for (size_t i = (size_t)(lastSlash + 1); i < a.size(); i++)
            if (a[i] == '/' && (i + 1 >= a.size() || a[i + 1] != '/'))
                text += "../";
    } else {
        text = "./";
    }
    if (text.size() > PFA_NAME_MAX)
        return PFA_E_NO_SPACE;
    text += b.substr((size_t)(lastSlash + 1));
    if (text.size() >= PFA_NAME_SIZE)
        return PFA_E_NO_SPACE;
    if (text.back() != '/') {
        dbg_info("pfa_generate_relative_path", "no trailing slash");
        text += '/';
    }
    if (!pfa_is_dir(to)) {
        char leaf[PFA_NAME_SIZE];
        if (pfa_get_file_name(to, PFA_SEL_NAME | PFA_SEL_EXT | PFA_SEL_VERSION | PFA_SEL_ITER, leaf))
            return PFA_E_INVALID_NAME;
        text += leaf;
    }
    // The leaf was added after the earlier length test, hence this second one; out must have room
    // for PFA_NAME_SIZE characters.
    if (text.size() >= PFA_NAME_SIZE)
        return PFA_E_NO_SPACE;
    memcpy(out, text.c_str(), text.size() + 1);
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_path_resolve_dotdot(char *path)
try {
    if (!path)
        return 0;
    int changed = 0;
    for (char *p = path; (p = strstr(p, "..")) != nullptr;) {
        int at = (int)(p - path);
        // A ".." that is the first component, or directly below the root, has nothing before it
        // and stays.
        if (at < 2 || path[at - 1] != '/' || (p[2] != '/' && p[2] != '\0')) {
            p++;
            continue;
        }
        int start = at - 1; /* the '/' before the ".." */
        while (start > 0 && path[start - 1] != '/')
            start--;
        // The component before starts with ".." too, as in "../..": such steps add up instead of
        // cancelling, so both stay.
        if (path[start] == '.' && path[start + 1] == '.') {
            p += 2;
            continue;
        }
        changed = 1;
        // "/a/b/.." becomes "/a/": the cut keeps the slash.
        if (p[2] == '\0') {
            path[start] = '\0';
            break;
        }
        // p + 3 skips the ".." and its slash: "/a/b/../../c" becomes "/a/../c", and the search
        // goes on from the gap, so the next ".." is taken too and leaves "/c".
        memmove(path + start, p + 3, strlen(p + 3) + 1);
        p = path + start;
    }
    return changed;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
