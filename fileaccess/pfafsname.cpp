/*
** File-system and UNC location names (see pfafsname.h).
**
** File-system fields: loc1 the host, loc2 the device ("/" for the drives
** list), loc3 the path. UNC fields: loc1 the server with its two slashes
** ("//" alone is the network root), loc2 the share with its slash, loc3
** the path. A claim sets the fields it finds and reports how much of the
** name it consumed (the location and the directory part); the caller
** parses the leaf. Refused claims answer 9; over-long hosts and devices are
** refused, never cut.
*/
#include "fileaccess/pfafsname.h"

#include <cstring>

#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "fileaccess/pfacurdir.h"
#include "fileaccess/pfadirpath.h"
#include "fileaccess/pfafsreg.h"
#include "fileaccess/pfahost.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"

namespace {

enum { HOST, DEVICE, PATH };
enum { ST_DIR_BIT = 0x4000 };

const char DRIVES[] = "pfafs:drives";

/* Location prefixes of other location types: "kvb://x" is no host. */
const char *const OTHER_PREFIXES[] = {"cvpub", "kvb", "lqcs", "lqws", "cvws", "groove"};

inline bool isSep(char c) { return c == '/' || c == '\\'; }
inline bool isLetter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

int put(pfa_file *f, int field, const char *text, int n) { return pfa_put_field_len(f, field, text, n, 0); }

bool fieldIs(pfa_file *f, int field, const char *text)
{
    return pfaFieldLen(f, field) == (int)strlen(text) && memcmp(pfaFieldText(f, field), text, strlen(text)) == 0;
}

/* A host or device of 1 to 31 characters into its field. */
bool putName(pfa_file *f, int field, const char *text, int n)
{
    return n > 0 && n < PFA_HOST_SIZE && put(f, field, text, n) == 0;
}

/* The directory part from `from` becomes the path: everything through the
** last separator, and a final "." or ".." as a directory. The offset after
** it, or -1 when the path is refused. */
int claimPath(pfa_file *f, const char *name, int from)
{
    int end = from;
    for (int i = from; name[i]; i++)
        if (isSep(name[i]))
            end = i + 1;
    char path[PFA_NAME_SIZE + 3];
    memcpy(path, name + from, (size_t)(end - from));
    path[end - from] = '\0';
    const char *rest = name + end;
    if (strcmp(rest, "..") == 0) {
        strcat(path, "../");
        end += 2;
    } else if (strcmp(rest, ".") == 0) {
        end += 1;
    }
    return pfa_put_path(f, path) == 0 ? end : -1;
}

bool pathHasComponent(pfa_file *f)
{
    const char *p = pfaFieldText(f, PATH);
    for (int i = 0, n = pfaFieldLen(f, PATH); i < n; i++)
        if (p[i] != '/')
            return true;
    return false;
}

/* Appends to the caller's buffer (length in and out, limit its size). */
struct Out {
    char *text;
    int *length;
    int limit;
    bool ok;
    void add(const char *s, int n)
    {
        if (!ok || *length + n + 1 > limit) {
            ok = false;
            return;
        }
        memcpy(text + *length, s, (size_t)n);
        *length += n;
        text[*length] = '\0';
    }
    void add(const char *s) { add(s, (int)strlen(s)); }
    void field(pfa_file *f, int i) { add(pfaFieldText(f, i), pfaFieldLen(f, i)); }
    int status() const { return ok ? PFA_E_NO_ERROR : PFA_E_NO_SPACE; }
};

/* The neutral path part: "/" for the root, the path with its ".." steps
** folded and a final '/', "|" for no path behind a host or device. */
void neutralPath(pfa_file *f, bool hostOrDevice, Out &o)
{
    int n = pfaFieldLen(f, PATH);
    if (n == 0) {
        if (hostOrDevice)
            o.add("|");
        return;
    }
    char path[PFA_NAME_SIZE + 1];
    memcpy(path, pfaFieldText(f, PATH), (size_t)n);
    path[n] = '\0';
    if (strcmp(path, "/") != 0) {
        pfa_path_resolve_dotdot(path);
        n = (int)strlen(path);
        /* A relative path that folded away stays empty, not the root. */
        if (n > 0 && path[n - 1] != '/')
            strcat(path, "/");
    }
    o.add(path);
}

/* ---- the file system ---- */

int fsDeviceIdx(pfa_file *) { return DEVICE; }
int fsHostIdx(pfa_file *) { return HOST; }
int fsPathIdx(pfa_file *) { return PATH; }

int fsClaim(pfa_file *f, void *namev, void * /*colon*/, void *consumedv)
{
    const char *name = (const char *)namev;
    int *consumed = (int *)consumedv;
    if (!pfaValid(f) || !name)
        return PFA_E_INVALID_INPUT;
    if (strcmp(name, DRIVES) == 0) {
        if (put(f, DEVICE, "/", 1))
            return PFA_E_INVALID_INPUT;
        if (consumed)
            *consumed = (int)strlen(DRIVES);
        return PFA_E_NO_ERROR;
    }
    size_t len = strlen(name);
    if (len > PFA_NAME_MAX)
        return PFA_E_INVALID_INPUT;
    int cur = 0;
    if (name[0] == '/' && name[1] != '/') {
        /* A POSIX absolute path: whatever colons follow, no host or device. */
    } else if (strncmp(name, "///", 3) == 0) {
        bool device = false;
        if (name[3] == '/' && name[4] == '/') {
            int n = (int)strcspn(name + 5, "|/");
            if (!putName(f, HOST, name + 5, n))
                return PFA_E_INVALID_INPUT;
            cur = 5 + n;
            device = strncmp(name + cur, "///", 3) == 0;
            if (device)
                cur += 3;
        } else if (len > 3) {
            device = name[3] != '/';
            cur = 3;
        }
        if (device) {
            int n = (int)strcspn(name + cur, "|/");
            if (!putName(f, DEVICE, name + cur, n))
                return PFA_E_INVALID_INPUT;
            cur += n;
        }
        if (name[cur] == '|')
            cur++;
    } else if (!strchr(name, ':')) {
        if (name[0] == '\\' && name[1] == '\\' && name[2]) {
            /* Only the administrative share \\host\x$\ is ours; other
            ** double-backslash names are UNC's. */
            int n = (int)strcspn(name + 2, "\\");
            const char *share = name + 2 + n;
            if (share[0] != '\\' || !isLetter(share[1]) || share[2] != '$' || (share[3] && !isSep(share[3])))
                return PFA_E_INVALID_INPUT;
            if (!putName(f, HOST, name + 2, n) || !putName(f, DEVICE, share + 1, 1))
                return PFA_E_INVALID_INPUT;
            cur = (int)(share + 3 - name);
        }
    } else {
        int n = (int)(strchr(name, ':') - name);
        const char *colon = name + n;
        bool host = colon[1] == ':' || (isSep(colon[1]) && n > 1);
        if (host && colon[1] == '/' && colon[2] == '/')
            for (const char *prefix : OTHER_PREFIXES)
                if ((int)strlen(prefix) == n && memcmp(prefix, name, (size_t)n) == 0)
                    host = false;
        if (host) {
            if (!putName(f, HOST, name, n))
                return PFA_E_INVALID_INPUT;
            cur = n + (colon[1] == ':' ? 2 : 1);
        }
        /* No drive letters here: "c:" stays in the path. A "$device/"
        ** after a host names a device, and the path follows it. */
        const char *slash = name[cur] == '$' ? strchr(name + cur, '/') : nullptr;
        if (slash) {
            int dn = (int)(slash - name) - cur - 1;
            if (!putName(f, DEVICE, name + cur + 1, dn))
                return PFA_E_INVALID_INPUT;
            cur = (int)(slash - name);
        }
    }
    int end = claimPath(f, name, cur);
    if (end < 0)
        return PFA_E_INVALID_INPUT;
    if (consumed)
        *consumed = end;
    return PFA_E_NO_ERROR;
}

int fsLocationString(pfa_file *f, void *text, void *length, short limit)
{
    if (!pfaValid(f) || !text || !length)
        return PFA_E_INVALID_INPUT;
    Out o{(char *)text, (int *)length, limit, true};
    if (fieldIs(f, DEVICE, "/")) {
        o.add(DRIVES);
        return o.status();
    }
    char path[PFA_NAME_SIZE];
    pfa_get_os_path(f, path);
    bool host = pfaFieldLen(f, HOST) > 0, device = pfaFieldLen(f, DEVICE) > 0;
    if (host && device) {
        o.add("\\\\");
        o.field(f, HOST);
        o.add("\\");
        o.field(f, DEVICE);
        o.add("$");
    } else if (host || device) {
        o.field(f, host ? HOST : DEVICE);
        o.add(":");
    }
    o.add(path);
    return o.status();
}

int fsNeutralLocation(pfa_file *f, void *text, void *length, short limit)
{
    if (!pfaValid(f) || !text || !length)
        return PFA_E_INVALID_INPUT;
    Out o{(char *)text, (int *)length, limit, true};
    if (fieldIs(f, DEVICE, "/")) {
        o.add(DRIVES);
        return o.status();
    }
    bool host = pfaFieldLen(f, HOST) > 0, device = pfaFieldLen(f, DEVICE) > 0;
    if (host) {
        o.add("/////");
        o.field(f, HOST);
    }
    if (device) {
        o.add("///");
        o.field(f, DEVICE);
    }
    neutralPath(f, host || device, o);
    return o.status();
}

/* 1: the caller shortens the path. The root "/" has no parent here, nor a
** host's root or the drives list; a device's root has the drives list. */
int fsMakeParent(pfa_file *f, pfa_file *out)
{
    if (!pfaValid(f))
        return PFA_E_NOT_VALID;
    if (pathHasComponent(f))
        return 1;
    if (pfaFieldLen(f, HOST) > 0 || fieldIs(f, DEVICE, "/") || pfaFieldLen(f, DEVICE) == 0)
        return PFA_E_ROOT_DIR;
    if (!pfaValid(out))
        return PFA_E_NOT_VALID;
    pfa_file *target = out;
    if (int r = pfa_recycle_vyr_file(&target))
        return r;
    put(target, DEVICE, "/", 1);
    target->type = PFA_TYPE_DIR;
    return PFA_E_NO_ERROR;
}

int fsIsFolder(pfa_file *f)
{
    if (!pfaValid(f))
        return 0;
    /* Another machine's files are not reached from here. */
    if (pfa_host_is_local(f) != 1)
        return 0;
    char name[PFA_NAME_SIZE];
    if (pfa_get_file_name(f, PFA_SEL_ALL & ~(PFA_SEL_HOST | PFA_SEL_ITER), name) != 0 || !name[0])
        return 0;
    return os_is_directory(name) ? PFA_E_EXIST : 0;
}

/* ---- UNC ---- */

int uncClaim(pfa_file *f, void *namev, void * /*colon*/, void *consumedv)
{
    const char *name = (const char *)namev;
    int *consumed = (int *)consumedv;
    if (!pfaValid(f) || !name || !isSep(name[0]) || !isSep(name[1]) || isSep(name[2]))
        return PFA_E_INVALID_INPUT;
    size_t len = strlen(name);
    if (len > PFA_NAME_MAX)
        return PFA_E_INVALID_INPUT;
    /* The administrative share \\host\x$\ is the file system's. */
    if (name[0] == '\\' && name[1] == '\\') {
        const char *share = name + 2 + strcspn(name + 2, "\\");
        if (share[0] == '\\' && isLetter(share[1]) && share[2] == '$' && (!share[3] || isSep(share[3])))
            return PFA_E_INVALID_INPUT;
    }
    char copy[PFA_NAME_SIZE];
    for (size_t i = 0; i <= len; i++)
        copy[i] = name[i] == '\\' ? '/' : name[i];
    /* A neutral location without a path ends in '|'. */
    if (len > 2 && copy[len - 1] == '|')
        copy[--len] = '\0';
    char *slash = strchr(copy + 2, '/');
    int used = (int)strlen(name);
    if (!slash || !slash[1]) {
        if (put(f, HOST, copy, slash ? (int)(slash - copy) : (int)len))
            return PFA_E_INVALID_INPUT;
    } else {
        char *next = strchr(slash + 1, '/');
        if (put(f, HOST, copy, (int)(slash - copy)) ||
            put(f, DEVICE, slash, next ? (int)(next - slash) : (int)strlen(slash)))
            return PFA_E_INVALID_INPUT;
        if (!next) {
            if (put(f, PATH, "/", 1))
                return PFA_E_INVALID_INPUT;
        } else if ((used = claimPath(f, copy, (int)(next - copy))) < 0) {
            return PFA_E_INVALID_INPUT;
        }
    }
    if (consumed)
        *consumed = used;
    return PFA_E_NO_ERROR;
}

int uncLocationString(pfa_file *f, void *text, void *length, short limit)
{
    if (!pfaValid(f) || !text || !length)
        return PFA_E_INVALID_INPUT;
    Out o{(char *)text, (int *)length, limit, true};
    for (int field : {HOST, DEVICE}) {
        const char *s = pfaFieldText(f, field);
        for (int i = 0, n = pfaFieldLen(f, field); i < n; i++)
            o.add(s[i] == '/' ? "\\" : s + i, 1);
    }
    o.field(f, PATH);
    return o.status();
}

int uncNeutralLocation(pfa_file *f, void *text, void *length, short limit)
{
    if (!pfaValid(f) || !text || !length)
        return PFA_E_INVALID_INPUT;
    Out o{(char *)text, (int *)length, limit, true};
    o.field(f, HOST);
    o.field(f, DEVICE);
    neutralPath(f, pfaFieldLen(f, HOST) + pfaFieldLen(f, DEVICE) > 0, o);
    return o.status();
}

int uncMakeParent(pfa_file *f, pfa_file *out)
{
    if (!pfaValid(f) || !pfaValid(out))
        return PFA_E_NOT_VALID;
    if (f != out)
        if (int r = pfa_copy_pfa(f, out))
            return r;
    if (pathHasComponent(out))
        return 1;
    if (pfaFieldLen(out, DEVICE) > 0) {
        put(out, PATH, "", 0);
        put(out, DEVICE, "", 0);
        return PFA_E_NO_ERROR;
    }
    if (pfaFieldLen(out, HOST) > 2) {
        put(out, PATH, "", 0);
        put(out, HOST, "//", 2);
        return PFA_E_NO_ERROR;
    }
    return PFA_E_ROOT_DIR;
}

/* The network root alone: "//server/share/x" would reach the local file
** "/server/share/x", so no UNC name is looked at on disk. */
int uncIsFolder(pfa_file *f)
{
    char name[PFA_NAME_SIZE];
    return pfa_get_full_name(f, name) == 0 && strcmp(name, "\\\\") == 0 ? PFA_E_EXIST : 0;
}

int uncDisallowsDrafix(pfa_file *f) { return pfaValid(f) && pfaFieldLen(f, PATH) > 0 ? 1 : 0; }

} // namespace

void pfafs_register_names(void)
{
    pfa_fs_register_method(PfaStdFilesystem, PFAM_PfaDeviceIdx, PLM_CALL_F, fsDeviceIdx);
    pfa_fs_register_method(PfaStdFilesystem, PFAM_PfaHostIdx, PLM_CALL_F, fsHostIdx);
    pfa_fs_register_method(PfaStdFilesystem, PFAM_PfaPathIdx, PLM_CALL_F, fsPathIdx);
    pfa_fs_register_method(PfaStdFilesystem, PFAM_PfaClaimLocation, PLM_CALL_FPPP, fsClaim);
    pfa_fs_register_method(PfaStdFilesystem, PFAM_PfaGetLocationString, PLM_CALL_FPPS, fsLocationString);
    pfa_fs_register_method(PfaStdFilesystem, PFAM_PfaGetNeutralLocation, PLM_CALL_FPPS, fsNeutralLocation);
    pfa_fs_register_method(PfaStdFilesystem, PFAM_PfaMakeParent, PLM_CALL_FF, fsMakeParent);
    pfa_fs_register_method(PfaStdFilesystem, PFAM_PfaIsFolder, PLM_CALL_F, fsIsFolder);
}

void pfaunc_register_names(void)
{
    pfa_fs_register_method(PfaUNC, PFAM_PfaClaimLocation, PLM_CALL_FPPP, uncClaim);
    pfa_fs_register_method(PfaUNC, PFAM_PfaGetLocationString, PLM_CALL_FPPS, uncLocationString);
    pfa_fs_register_method(PfaUNC, PFAM_PfaGetNeutralLocation, PLM_CALL_FPPS, uncNeutralLocation);
    pfa_fs_register_method(PfaUNC, PFAM_PfaMakeParent, PLM_CALL_FF, uncMakeParent);
    pfa_fs_register_method(PfaUNC, PFAM_PfaIsFolder, PLM_CALL_F, uncIsFolder);
    pfa_fs_register_method(PfaUNC, PFAM_PfaLocDisallowsDrafix, PLM_CALL_F, uncDisallowsDrafix);
}

extern "C" {

int pfafs_is_drive_relative(pfa_file *record)
try {
    if (!pfaValid(record) || record->location != PfaStdFilesystem || pfaFieldLen(record, DEVICE) == 0 ||
        fieldIs(record, DEVICE, "/"))
        return 0;
    return pfaFieldLen(record, PATH) == 0 || pfaFieldText(record, PATH)[0] != '/' ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfafs_drive_number(int c)
try {
    return c >= 0 && c < 256 && isLetter((char)c) ? (c | 0x20) - 'a' + 1 : -1;
}
QMO_C_CATCH(qmoNullConv)

int pfafs_add_current_drive(char *path, pfa_file *record)
try {
    if (!path || !isSep(path[0]) || isSep(path[1]))
        return 0;
    size_t n = strlen(path);
    if (n >= PFA_NAME_SIZE)
        return 0;
    pfa_file *from = record ? record : pfa_cur_dir_record();
    char device[PFA_NAME_SIZE];
    /* A POSIX path has no device to put before it. */
    if (pfa_get_device(from, device) != 0 || !device[0] || strcmp(device, "/") == 0)
        return 0;
    size_t d = strlen(device);
    if (d + 1 + n >= PFA_NAME_MAX)
        return 0;
    memmove(path + d + 1, path, n + 1);
    memcpy(path, device, d);
    path[d] = ':';
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int os_is_directory(char *path)
try {
    if (!path || !path[0])
        return 0;
    size_t n = strlen(path);
    if (n > 1 && isSep(path[n - 1]))
        path[n - 1] = '\0';
    qmo_stat64i32_t st;
    return qmo_stat(path, &st) == 0 && (st.st_mode & ST_DIR_BIT) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfafs_network_can_enumerate(const char *)
try {
    return 0;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
