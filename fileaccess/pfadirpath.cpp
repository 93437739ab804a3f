/*
** Directory arithmetic (see pfadirpath.h). A directory's location is taken
** as its neutral location string, worked on as '/' text and claimed back by
** the directory's own location type.
*/
#include "fileaccess/pfadirpath.h"

#include <cstring>

#include "fileaccess/pfafsname.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"

namespace {

enum { MISSING = -1 };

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
        int slash = i - 1, before = slash - 1;
        while (before >= 0 && text[before] != '/')
            before--;
        if (before == 0)
            return PFA_E_ROOT_DIR;
        /* A relative text loses its first component with the "..", so
        ** "a/../../b" keeps one step up. */
        int after = text[i + 2] == '/' ? i + 3 : i + 2;
        memmove(text + before + 1, text + after, strlen(text + after) + 1);
        i = before + 1;
    }
    return PFA_E_NO_ERROR;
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
    if (dir->location == PfaStdFilesystem && !present(dir, pathField)) {
        if (strlen(path) >= PFA_NAME_SIZE)
            return PFA_E_INVALID_NAME;
        if (int r = pfa_copy_location(dir, target))
            return r;
        return pfa_put_path(target, path);
    }
    char text[2 * PFA_NAME_SIZE + 2];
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
    if (strncmp(path, "../", 3) == 0)
        if (int r = removeDotDots(text))
            return r;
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

int pfa_path_resolve_dotdot(char *path)
try {
    if (!path)
        return 0;
    int changed = 0;
    for (char *p = path; (p = strstr(p, "..")) != nullptr;) {
        int at = (int)(p - path);
        if (at < 2 || path[at - 1] != '/' || (p[2] != '/' && p[2] != '\0')) {
            p++;
            continue;
        }
        int start = at - 1; /* the '/' before the ".." */
        while (start > 0 && path[start - 1] != '/')
            start--;
        if (path[start] == '.' && path[start + 1] == '.') {
            p += 2;
            continue;
        }
        changed = 1;
        if (p[2] == '\0') {
            path[start] = '\0';
            break;
        }
        memmove(path + start, p + 3, strlen(p + 3) + 1);
        p = path + start;
    }
    return changed;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
