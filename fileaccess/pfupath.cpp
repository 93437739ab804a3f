/*
 * Converts path names between the callers' spellings, the portable form with '|' and the system's
 * form, and carries out directory and file operations on them. A typical operation copies the name
 * into a fixed buffer, converts the copy, makes one system call and turns errno into a pfu status.
 * Calls that create, remove or rename entries go through announced, which updates the directory
 * cache before errno is read. Tree removal, walking, moving and parent creation are built from
 * these single steps; the tree operations list a directory completely before they touch its
 * entries, and do not descend through symbolic links. The default creation modes are state shared
 * by the whole process.
 */
#include "fileaccess/pfupath.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctmemmgr/vyrarrhelp.h"
#include "coretools/ctwcfun/vyrstrcopy.h"
#include "coretools/vyrglob.h"
#include "coretools/vyrproc.h"
#include "coretools/vyrtrace.h"
#include "fileaccess/pfadircache.h"
#include "platform/platenv.h"

using pfuConv = qmoReturnedConv<PFU_S_NO_MEMORY, PFU_S_TRAP>;

// Owns one open stream. openDir allocates it with getmem, and pfu_closedir must end it, since the
// stream and this block are released separately.
struct pfu_dir {
    DIR *dir;
};

namespace {

// Passed to mkdir, where the process umask still takes bits away: 0777 under a umask of 022
// creates a directory with 0755.
int dirMode = 0777;
int fileMode = 0666;

bool isSep(char c) { return c == '|' || c == '/' || c == '\\'; }

/* The separators (only the bars with barsOnly) of style 3 or 4; another
** style leaves the path alone and answers 0. */
int toStyle(char *path, int style, bool barsOnly)
{
    if (!path || (style != PFU_STYLE_SLASH && style != PFU_STYLE_BACKSLASH))
        return 0;
    char to = style == PFU_STYLE_SLASH ? '/' : '\\';
    for (char *p = path; *p; p++)
        if (barsOnly ? *p == '|' : isSep(*p))
            *p = to;
    return 1;
}

/* The name in the system's form, through the unit's checked copy. */
void systemName(const char *name, char *out)
{
    // The conversion works on the copy, so the caller's string stays as it was. An overlong name
    // arrives here as an empty one, which the system refuses, instead of a shortened path that
    // could name another entry.
    pfu_copy_name(name, out);
    pfu_convert_separators(out, PFU_STYLE_SYSTEM);
}

/* The portable form of a name, through the checked copy. */
void portableName(const char *name, char *out)
{
    pfu_copy_name(name, out);
    // The answer can be dropped: a blank stops this conversion early, but systemName later
    // converts all separators without regard to blanks, so the name still reaches the right entry.
    pfu_to_portable(out);
}

/* Tells the directory cache about the changed entries; errno survives. */
int announced(int result, const char *first, const char *second = nullptr)
{
    // sysResult reads errno only after this function returns; a cache call that set it would
    // replace, say, EEXIST with an unrelated status.
    int saved = errno;
    // The entry is forgotten even when the operation failed, which costs a fresh lookup at worst.
    pfa_dir_cache_forget_file(first);
    if (second)
        pfa_dir_cache_forget_file(second);
    errno = saved;
    return result;
}

// Must see errno as the system call left it, so nothing that may change errno can stand between
// the two.
pfu_status sysResult(int r) { return r == 0 ? PFU_S_SUCCESS : pfu_errno_status(); }

/* Status of the entry itself: a symbolic link is reported as what it
** points to, a dangling one as the link. */
pfu_status statSystem(const char *system, pfu_stat_info *info, bool *realDir = nullptr, int *mode = nullptr)
{
    // lstat decides whether the entry exists, so a dangling link counts as existing and can be
    // deleted or moved over. stat is asked only about links.
    struct stat ls, st;
    if (lstat(system, &ls) != 0)
        return pfu_errno_status();
    bool link = S_ISLNK(ls.st_mode);
    if (!link || stat(system, &st) != 0)
        st = ls;
    if (info) {
        info->is_dir = S_ISDIR(st.st_mode) ? 1 : 0;
        info->readable = info->writable = info->executable = 1;
        info->is_link = link ? 1 : 0;
        info->mtime = (int32_t)st.st_mtime;
        info->size = (int64_t)st.st_size;
        info->owner_class = st.st_uid == geteuid() ? 6 : st.st_gid == getegid() ? 3 : 0;
    }
    // Taken from the entry itself, not from what it points to: a link to a directory has is_dir 1
    // but realDir false. removeTree, walkEntry and pfu_move rely on the difference to treat such a
    // link as a plain entry.
    if (realDir)
        *realDir = S_ISDIR(ls.st_mode);
    // The permission bits with set-user, set-group and sticky bits; for a link these are the
    // link's own.
    if (mode)
        *mode = (int)(ls.st_mode & 07777);
    return PFU_S_SUCCESS;
}

/* A directory stream; with noFollow a symbolic link is refused, so a tree
** walk never leaves through one. */
pfu_status openDir(const char *system, bool noFollow, pfu_dir **out)
{
    *out = nullptr;
    // O_DIRECTORY makes a plain file fail here and not at the first read. O_NOFOLLOW looks at the
    // last path component only and tests it in the same step as the open, so the entry cannot be
    // swapped for a link in between.
    int fd = open(system, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0));
    if (fd < 0)
        return pfu_errno_status();
    DIR *d = fdopendir(fd);
    if (!d) {
        // The status is taken before close, which may overwrite errno. The descriptor is still
        // ours because fdopendir failed; once it succeeds, closedir closes both.
        pfu_status st = pfu_errno_status();
        close(fd);
        return st;
    }
    pfu_dir *s = (pfu_dir *)getmem(sizeof(pfu_dir));
    if (!s) {
        closedir(d);
        return PFU_S_NO_MEMORY;
    }
    s->dir = d;
    *out = s;
    return PFU_S_SUCCESS;
}

/* Every entry name of the directory (portable name) into a new list. */
pfu_status listNames(const char *portable, bool noFollow, const char *pattern, char ***list)
{
    *list = nullptr;
    char system[PFU_PATH_SIZE];
    systemName(portable, system);
    pfu_dir *d = nullptr;
    pfu_status st = openDir(system, noFollow, &d);
    if (st != PFU_S_SUCCESS)
        return st;
    char **names = (char **)xar_alloc(0, (int)sizeof(char *), 16);
    char leaf[PFU_PATH_SIZE];
    // The loop ends with 3 when the directory is exhausted; any other status means the list is
    // incomplete.
    while ((st = pfu_readdir_match(d, pattern, leaf)) == PFU_S_SUCCESS) {
        char *copy = vyr_strdup(leaf);
        // leaf is overwritten by the next read, so the list takes its own copy of each name. A
        // copy that could not be appended has no owner yet and is released here.
        if (!copy || !xar_alloc_or_append(&names, 1, (int)sizeof(char *), 16, &copy)) {
            rlsmem(copy);
            st = PFU_S_NO_MEMORY;
            break;
        }
    }
    // With the stream closed before the names are used, a recursive caller holds no descriptor per
    // level and does not delete entries from a directory that is still being read.
    pfu_closedir(&d);
    // A partial list is never handed out: the caller gets all the names or only the failure.
    if (st != PFU_S_EOF) {
        xar_free_ptrs(&names);
        return st;
    }
    *list = names;
    return PFU_S_SUCCESS;
}

/* The permission-granting step: nothing to grant here, but the entry's (or
** for a new entry its parent's) status is still taken, so a missing parent
** fails the operation. 2 for an existing entry, 1 for a new one. */
pfu_status grantPermission(const char *portable, pfu_status entryStatus)
{
    // The second argument is the entry's status as just taken by the caller; anything but success
    // is handled as a new entry.
    if (entryStatus == PFU_S_SUCCESS)
        return PFU_S_NO_CHANGE;
    char parent[PFU_PATH_SIZE];
    // For a new "|a|b" the status of "|a" is the answer. A bare name has an empty directory part
    // and passes without a check, as does a root.
    if (pfu_split_path(portable, parent, nullptr) == PFU_S_SUCCESS && parent[0])
        return pfu_stat(parent, nullptr);
    return PFU_S_SUCCESS;
}

// Callers must accept both answers of grantPermission; testing for 1 alone would refuse every
// existing entry.
bool granted(pfu_status st) { return st == PFU_S_SUCCESS || st == PFU_S_NO_CHANGE; }

/* True when both names reach one file. */
bool sameFile(const char *systemA, const char *systemB)
{
    // stat follows links, so a symbolic link and its target, or two hard links, count as one file.
    // If either name cannot be reached the answer is false, which lets a copy to a new target go
    // ahead.
    struct stat a, b;
    return stat(systemA, &a) == 0 && stat(systemB, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

/* True when the entry inner lies inside the directory outer. */
bool liesInside(const char *systemInner, const char *systemOuter)
{
    // Both names are resolved first, so links and ".." cannot hide the nesting.
    char *inner = realpath(systemInner, nullptr);
    char *outer = realpath(systemOuter, nullptr);
    bool inside = false;
    if (inner && outer) {
        size_t n = strlen(outer);
        // The character after the common prefix must be a slash: "/a/bc" begins with "/a/b" but is
        // not inside it. The root already ends in its slash, so for it the prefix alone is enough.
        // A directory other than the root is not inside itself.
        inside = strncmp(inner, outer, n) == 0 && (inner[n] == '/' || (n == 1 && outer[0] == '/'));
    }
    // realpath allocated these with malloc, so they go back through free and not through the
    // unit's own memory manager. A null from a failed call is harmless to free.
    free(inner);
    free(outer);
    return inside;
}

/* The path of a directory entry. An entry whose name holds a separator of
** the portable form ('|' or '\\', legal in a Linux name) cannot be named
** in it: joined, it would reach another entry, possibly outside the
** directory. false for such a name and for a path too long. */
bool entryPath(const char *directory, const char *leaf, char *out)
{
    if (strpbrk(leaf, "|\\"))
        return false;
    return pfu_cat_path(directory, leaf, out) != 0;
}

/* Writes n bytes; the first failure wins. */
pfu_status put(PF_File_Ptr f, const char *p, size_t n) { return n ? pfu_fwrite(f, (int)n, p) : PFU_S_SUCCESS; }

// Empties the directory first and removes it last, since rmdir takes only an empty one. A failing
// entry does not stop the others; the first failure is remembered and reported at the end. Entries
// that are already gone count as removed.
pfu_status removeTree(const char *portable, int recursive, int permission)
{
    pfu_status first = PFU_S_SUCCESS;
    if (recursive) {
        char **names = nullptr;
        // The listing refuses a symbolic link, so a name that is a link never leads to its target
        // being emptied.
        pfu_status st = listNames(portable, true, nullptr, &names);
        if (st == PFU_S_NOT_EXIST)
            return PFU_S_SUCCESS;
        if (st != PFU_S_SUCCESS)
            return st;
        for (int i = 0; i < xar_count(&names); i++) {
            char path[PFU_PATH_SIZE], system[PFU_PATH_SIZE];
            // Such an entry stays in place and the rest of the directory is still cleared. The
            // remembered status tells the caller that the tree could not be removed completely.
            if (!entryPath(portable, names[i], path)) {
                if (first == PFU_S_SUCCESS)
                    first = PFU_S_INVALID_ARG;
                continue;
            }
            systemName(path, system);
            bool realDir = false;
            pfu_status es = statSystem(system, nullptr, &realDir);
            // Only a real directory is descended into. A link to a directory goes to
            // pfu_delete_file, which unlinks the link and leaves the target's contents alone.
            if (es == PFU_S_SUCCESS)
                es = realDir ? removeTree(path, 1, permission) : pfu_delete_file(path, permission);
            if (es != PFU_S_SUCCESS && es != PFU_S_NOT_EXIST && first == PFU_S_SUCCESS)
                first = es;
        }
        xar_free_ptrs(&names);
    }
    // Looked at again because another process may have removed the directory while its entries
    // were being deleted.
    pfu_status st = pfu_stat(portable, nullptr);
    if (st == PFU_S_NOT_EXIST)
        return PFU_S_SUCCESS;
    st = grantPermission(portable, st);
    if (!granted(st))
        return st;
    st = pfu_rmdir(portable);
    if (st == PFU_S_NOT_EXIST)
        st = PFU_S_SUCCESS;
    // An earlier failure outranks the result of rmdir. If one file was refused with 8, the rmdir
    // that follows fails too because the directory is not empty, and that status would hide the
    // cause.
    return first != PFU_S_SUCCESS ? first : st;
}

// Visits an entry before its children. top receives a failure of the starting entry only; the
// recursive calls pass null, so an unreadable subdirectory is left out and the walk goes on. Each
// level lengthens the path by at least two characters, so the path limit keeps the depth to about
// 127 levels.
void walkEntry(const char *path, pfu_walk_fn callback, void *user, pfu_status *top)
{
    char system[PFU_PATH_SIZE];
    systemName(path, system);
    pfu_stat_info info;
    bool realDir = false;
    int mode = 0;
    pfu_status st = statSystem(system, &info, &realDir, &mode);
    if (st != PFU_S_SUCCESS) {
        if (top)
            *top = st;
        return;
    }
    // The callback runs before the directory is listed, so entries it adds or removes there are
    // reflected in the walk.
    if (callback)
        callback(user, path, &info, mode);
    // A link to a directory is reported but not entered, which also keeps a link to a parent from
    // making the walk endless.
    if (!realDir)
        return;
    char **names = nullptr;
    st = listNames(path, true, nullptr, &names);
    if (st != PFU_S_SUCCESS) {
        if (top)
            *top = st;
        return;
    }
    for (int i = 0; i < xar_count(&names); i++) {
        char child[PFU_PATH_SIZE];
        if (entryPath(path, names[i], child))
            walkEntry(child, callback, user, nullptr);
    }
    xar_free_ptrs(&names);
}

/* 1 when the system answered, else the fallback within size and 0. */
int nameOr(int answered, char *destination, int size, const char *fallback)
{
    if (answered)
        return 1;
    // The fallback is cut to fit: with a size of 8, "UnknownComputer" becomes "Unknown".
    snprintf(destination, (size_t)size, "%s", fallback);
    return 0;
}

} // namespace

// The single entry for names from callers: null becomes an empty name, and out must hold
// PFU_PATH_SIZE bytes. A name that does not fit is reported and leaves out empty, not cut short.
void pfu_copy_name(const char *name, char *out)
{
    if (str_copy_checked(name ? name : "", PFU_PATH_SIZE, out) != 0) {
        err_fatal("WSTRCOPY_X", "OVERFLOW.");
        out[0] = 0;
    }
}

extern "C" {

/* ---- path form ---- */

int pfu_to_portable(char *path)
try {
    // Converts in place: "/usr/lib/" becomes "|usr|lib". A blank or tab ends the work with 0, and
    // by then the separators before it are already bars: "a/b c/d" is left as "a|b c/d".
    if (!path)
        return 0;
    char *p = path;
    for (; *p; p++) {
        if (*p == ' ' || *p == '\t')
            return 0;
        if (*p == '/' || *p == '\\')
            *p = '|';
    }
    // p stands on the terminator here, and the first test protects an empty path. One trailing bar
    // is dropped, so a lone "/" becomes an empty string; pfu_getcwd puts the bar back for the
    // root.
    if (p > path && p[-1] == '|')
        p[-1] = 0;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int pfu_convert_separators(char *path, int style)
try {
    return toStyle(path, style, false);
}
QMO_C_CATCH(qmoNullConv)

int pfu_bars_to_style(char *path, int style)
try {
    return toStyle(path, style, true);
}
QMO_C_CATCH(qmoNullConv)

const char *pfu_base_name(const char *path)
try {
    // The answer points into the caller's string and lives only as long as it does. A path ending
    // in a separator gives an empty name; null is kept for a null or empty path.
    if (!path || !*path)
        return nullptr;
    const char *base = path;
    for (const char *p = path; *p; p++)
        if (isSep(*p))
            base = p + 1;
    return base;
}
QMO_C_CATCH(qmoNullConv)

pfu_status pfu_split_path(const char *name, char *directory, char *leaf)
try {
    // Everything is read from this copy, so directory or leaf may be the same buffer as name.
    char copy[PFU_PATH_SIZE];
    pfu_copy_name(name, copy);
    int n = (int)strlen(copy);
    int sep = n - 1;
    while (sep >= 0 && !isSep(copy[sep]))
        sep--;
    // Without a separator the whole name is the leaf and the directory is empty.
    // pfu_split_path_cwd and grantPermission test for that empty directory.
    if (sep < 0) {
        if (directory)
            directory[0] = 0;
        if (leaf)
            memcpy(leaf, copy, (size_t)n + 1);
        return PFU_S_SUCCESS;
    }
    // The length takes in the terminator: in "|a|b" the last bar is at 2 of 4 characters, so two
    // bytes are copied, "b" and the zero. This comes before the root test, so a root gives an
    // empty leaf along with its status 29.
    if (leaf)
        memcpy(leaf, copy + sep + 1, (size_t)(n - sep));
    // A root's separator belongs to its name and must stay: "|a" splits into "|" and "a", "c:|x"
    // into "c:|" and "x", while "|a|b" gives "|a" without the bar.
    bool root = sep == 0 || copy[sep - 1] == ':';
    if (root && sep + 1 == n)
        return PFU_S_ROOT_NO_PARENT;
    if (directory) {
        int len = root ? sep + 1 : sep;
        memcpy(directory, copy, (size_t)len);
        directory[len] = 0;
    }
    return PFU_S_SUCCESS;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_split_path_cwd(const char *name, char *directory, char *leaf)
try {
    // The directory is built locally, so the caller's buffer is written only on success; leaf is
    // filled by the split before the working directory is asked for.
    char dir[PFU_PATH_SIZE];
    pfu_status st = pfu_split_path(name, dir, leaf);
    if (st != PFU_S_SUCCESS)
        return st;
    if (!dir[0]) {
        st = pfu_getcwd(dir);
        if (st != PFU_S_SUCCESS)
            return st;
    }
    if (directory)
        memcpy(directory, dir, strlen(dir) + 1);
    return PFU_S_SUCCESS;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_getcwd(char *path)
try {
    if (!path)
        return PFU_S_INVALID_ARG;
    char buf[PFU_PATH_SIZE];
    // getcwd fails when the path does not fit the buffer, so a cut path is never returned.
    if (!getcwd(buf, sizeof buf)) {
        path[0] = 0;
        return pfu_errno_status();
    }
    pfu_to_portable(buf);
    /* The root stays a root: the portable form drops a trailing bar. */
    if (!buf[0])
        strcpy(buf, "|");
    memcpy(path, buf, strlen(buf) + 1);
    return PFU_S_SUCCESS;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_chdir(const char *name)
try {
    char system[PFU_PATH_SIZE];
    systemName(name, system);
    // The working directory belongs to the process, so this changes what relative names mean in
    // every thread.
    return sysResult(chdir(system));
}
QMO_C_CATCH(pfuConv)

int pfu_abs_path(char *path)
try {
    if (!path)
        return 0;
    // The caller's path is rewritten in portable form whatever the answer is; pfu_make_abs_path
    // uses the converted text.
    pfu_to_portable(path);
    if (path[0] == '|')
        return 1;
    // path[1] is read only after a letter was found at path[0], and path[2] only after the colon,
    // so a short path is never read beyond its terminator.
    bool drive = ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')) && path[1] == ':';
    if (!drive)
        return 0;
    if (path[2] != '|')
        err_fatal("pfu_abs_path", "relative paths of the form 'd:rel_path' are not recognized.");
    return 1;
}
QMO_C_CATCH(qmoNullConv)

pfu_status pfu_make_abs_path(char *name, char *out)
try {
    if (!name || !out)
        return PFU_S_INVALID_ARG;
    if (pfu_abs_path(name)) {
        if (str_copy_checked(name, PFU_PATH_SIZE, out) != 0)
            return PFU_S_NAME_TOO_LONG;
        return PFU_S_SUCCESS;
    }
    char cwd[PFU_PATH_SIZE];
    pfu_status st = pfu_getcwd(cwd);
    if (st != PFU_S_SUCCESS)
        return st;
    // With the root as working directory, "|" and "x" give "|x", because pfu_cat_path does not
    // double the bar. out is known to be non-null here, so 0 is taken as a path that is too long.
    return pfu_cat_path(cwd, name, out) ? PFU_S_SUCCESS : PFU_S_NAME_TOO_LONG;
}
QMO_C_CATCH(pfuConv)

int pfu_cat_path(const char *directory, const char *leaf, char *out)
try {
    if (!out)
        return 0;
    // Both parts are copied before out is written, so out may be the buffer of either one.
    std::string dir = directory ? directory : "";
    std::string tail = leaf ? leaf : "";
    // Room for the joining bar is counted even when none is added. Together the parts may have 254
    // characters: 200 and 54 pass, 200 and 55 are refused, and out is then empty.
    if (dir.size() + tail.size() + 1 > PFU_PATH_SIZE - 1) {
        err_level("pfu_cat_path", 'A', "Overflow!");
        out[0] = 0;
        return 0;
    }
    // A bar goes only between two non-empty parts, so joining an empty directory with "x" gives
    // the relative "x". A separator ending the directory is replaced by the bar: "c:/" and "x"
    // give "c:|x".
    if (!dir.empty() && !tail.empty()) {
        if (isSep(dir.back()))
            dir.pop_back();
        dir += '|';
    }
    dir += tail;
    memcpy(out, dir.c_str(), dir.size() + 1);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int pfu_is_parent_path(char *child, char *parent, char *rest)
try {
    if (rest)
        rest[0] = 0;
    if (!child || !child[0]) {
        err_fatal("pfu_is_parent_path", "child path cannot be empty.");
        return 0;
    }
    // Both arguments are converted in the caller's buffers, so that different separators or a
    // trailing one do not spoil the comparison below.
    pfu_to_portable(child);
    if (parent)
        pfu_to_portable(parent);
    // An empty or null parent contains everything, and rest is then the whole child.
    size_t n = parent ? strlen(parent) : 0;
    const char *after = nullptr;
    if (n == 0)
        after = child;
    else if (strncmp(child, parent, n) == 0) {
        // A common prefix counts only where a component ends. For the parent "|a", the child "|a"
        // matches with an empty rest and "|a|b" with the rest "b", but "|ab" does not match.
        if (child[n] == 0)
            after = child + n;
        else if (parent[n - 1] == '|')
            after = child + n;
        else if (child[n] == '|')
            after = child + n + 1;
    }
    if (!after)
        return 0;
    if (rest && str_copy_checked(after, PFU_PATH_SIZE, rest) != 0)
        rest[0] = 0;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

/* ---- status and directories ---- */

pfu_status pfu_stat(const char *name, pfu_stat_info *info)
try {
    char system[PFU_PATH_SIZE];
    systemName(name, system);
    // A null info turns this into a test for existence, used that way before removals and moves.
    return statSystem(system, info);
}
QMO_C_CATCH(pfuConv)

#define PFU_STAT_PREDICATE(fn, field)                                                                                  \
    int fn(const char *name)                                                                                           \
    try {                                                                                                              \
        pfu_stat_info info;                                                                                            \
        return pfu_stat(name, &info) == PFU_S_SUCCESS && info.field ? 1 : 0;                                           \
    }                                                                                                                  \
    QMO_C_CATCH(qmoNullConv)

PFU_STAT_PREDICATE(pfu_is_dir, is_dir)
PFU_STAT_PREDICATE(pfu_is_link, is_link)
PFU_STAT_PREDICATE(pfu_is_readable, readable)
PFU_STAT_PREDICATE(pfu_is_writable, writable)
PFU_STAT_PREDICATE(pfu_is_executable, executable)
#undef PFU_STAT_PREDICATE

pfu_status pfu_file_size(const char *name, int64_t *size)
try {
    pfu_stat_info info;
    pfu_status st = pfu_stat(name, &info);
    // The caller's size keeps its old value when the status is not 1.
    if (st == PFU_S_SUCCESS && size)
        *size = info.size;
    return st;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_opendir(const char *name, pfu_dir **stream)
try {
    if (!stream)
        return PFU_S_INVALID_ARG;
    char system[PFU_PATH_SIZE];
    systemName(name, system);
    // Unlike the tree operations, this accepts a symbolic link to a directory. The caller ends the
    // stream with pfu_closedir.
    return openDir(system, false, stream);
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_readdir_match(pfu_dir *stream, const char *pattern, char *leaf)
try {
    if (!stream || !leaf)
        return PFU_S_INVALID_ARG;
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno cleared beforehand
        // tells the two apart.
        errno = 0;
        struct dirent *e = readdir(stream->dir);
        if (!e)
            return errno ? pfu_errno_status() : PFU_S_EOF;
        // Handing these out would send a recursive removal or walk back into the same directory or
        // up into its parent.
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, ".."))
            continue;
        // A null or empty pattern accepts every name.
        if (pattern && pattern[0] && !vyr_wildcard_match(e->d_name, pattern))
            continue;
        if (str_copy_checked(e->d_name, PFU_PATH_SIZE, leaf) != 0)
            return PFU_S_NAME_TOO_LONG;
        return PFU_S_SUCCESS;
    }
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_readdir(pfu_dir *stream, char *leaf)
try {
    return pfu_readdir_match(stream, nullptr, leaf);
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_closedir(pfu_dir **stream)
try {
    if (!stream || !*stream)
        return PFU_S_NO_CHANGE;
    // The stream is closed while the block that holds its pointer still exists.
    closedir((*stream)->dir);
    relmem((void **)stream);
    return PFU_S_SUCCESS;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_list_dir(const char *name, const char *pattern, char ***list)
try {
    if (!list)
        return PFU_S_INVALID_ARG;
    char portable[PFU_PATH_SIZE];
    pfu_copy_name(name, portable);
    // Follows a link given as the name. On success the caller owns the list and its strings and
    // frees them with xar_free_ptrs.
    return listNames(portable, false, pattern, list);
}
QMO_C_CATCH(pfuConv)

/* ---- directory and file operations ---- */

pfu_status pfu_mkdir(const char *name)
try {
    char system[PFU_PATH_SIZE];
    systemName(name, system);
    // mkdir runs first as the inner argument, then the cache is told, and last the kept errno
    // becomes the status.
    return sysResult(announced(mkdir(system, (mode_t)dirMode), system));
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_rmdir(const char *name)
try {
    char system[PFU_PATH_SIZE];
    systemName(name, system);
    return sysResult(announced(rmdir(system), system));
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_unlink(const char *name)
try {
    char system[PFU_PATH_SIZE];
    systemName(name, system);
    return sysResult(announced(unlink(system), system));
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_make_dirs(const char *name, int make_parents, int permission)
try {
    char portable[PFU_PATH_SIZE];
    portableName(name, portable);
    pfu_stat_info info;
    pfu_status st = pfu_stat(portable, &info);
    // An existing directory, or a link to one, is already the wanted result; any other entry in
    // its place answers 14.
    if (st == PFU_S_SUCCESS)
        return info.is_dir ? PFU_S_SUCCESS : PFU_S_NOT_DIR;
    if (st != PFU_S_NOT_EXIST)
        return st;
    // Recursion climbs to the nearest existing directory and creates on the way back: for "|a|b|c"
    // with only "|a" present, "|a|b" is made before "|a|b|c".
    if (make_parents) {
        char parent[PFU_PATH_SIZE];
        if (pfu_split_path(portable, parent, nullptr) == PFU_S_SUCCESS && parent[0]) {
            st = pfu_make_dirs(parent, 1, permission);
            if (st != PFU_S_SUCCESS)
                return st;
        }
    }
    // Without make_parents a missing parent is found here, before mkdir is tried.
    st = grantPermission(portable, PFU_S_NOT_EXIST);
    if (!granted(st))
        return st;
    st = pfu_mkdir(portable);
    // Another process may have created the directory since the status was taken, so 7 is not a
    // failure.
    return st == PFU_S_EXISTS ? PFU_S_SUCCESS : st;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_remove_tree(const char *name, int recursive, int permission)
try {
    char portable[PFU_PATH_SIZE];
    portableName(name, portable);
    return removeTree(portable, recursive, permission);
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_delete_file(const char *name, int permission)
try {
    (void)permission;
    char portable[PFU_PATH_SIZE];
    portableName(name, portable);
    pfu_status st = pfu_stat(portable, nullptr);
    // A missing file is what the caller wanted, here and when it disappears just before the
    // unlink.
    if (st == PFU_S_NOT_EXIST)
        return PFU_S_SUCCESS;
    st = grantPermission(portable, st);
    if (!granted(st))
        return st;
    st = pfu_unlink(portable);
    return st == PFU_S_NOT_EXIST ? PFU_S_SUCCESS : st;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_copy_contents(const char *source, const char *target)
try {
    char from[PFU_PATH_SIZE], to[PFU_PATH_SIZE];
    systemName(source, from);
    systemName(target, to);
    /* Opening the target truncates it: a copy onto itself would lose the
    ** file. */
    if (sameFile(from, to))
        return PFU_S_INVALID_ARG;
    PF_File_Ptr in = nullptr, out = nullptr;
    pfu_status st = pfu_fopen(source, PFU_ACC_READ, PFU_Binary, PFU_IO_CHUNK, &in);
    if (st != PFU_S_SUCCESS)
        return st;
    st = pfu_fopen(target, PFU_ACC_WRITE_TRUNC, PFU_Binary, PFU_IO_CHUNK, &out);
    if (st != PFU_S_SUCCESS) {
        // The source is already open and would leak if the target could not be created.
        pfu_fclose(&in);
        return st;
    }
    int64_t copied = 0;
    st = pfu_fcopy(in, out, -1, &copied);
    pfu_fclose(&in);
    // The target's close is checked because buffered bytes may be written only then, and such a
    // failure means an incomplete copy. A failure of the copying itself is reported first.
    pfu_status closed = pfu_fclose(&out);
    return st != PFU_S_SUCCESS ? st : closed;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_copy(const char *source, const char *target, int checked)
try {
    char from[PFU_PATH_SIZE], to[PFU_PATH_SIZE];
    portableName(source, from);
    portableName(target, to);
    pfu_stat_info sourceInfo, targetInfo;
    pfu_status st = pfu_stat(from, &sourceInfo);
    if (st != PFU_S_SUCCESS)
        return st;
    pfu_status targetStatus = pfu_stat(to, &targetInfo);
    // A missing target is normal for a copy; any other failure ends it before a file is opened.
    if (targetStatus != PFU_S_SUCCESS && targetStatus != PFU_S_NOT_EXIST)
        return targetStatus;
    if (checked) {
        if (sourceInfo.is_dir)
            return PFU_S_INVALID_ARG;
        if (!granted(st = grantPermission(from, PFU_S_SUCCESS)))
            return st;
        if (targetStatus == PFU_S_SUCCESS && targetInfo.is_dir)
            return PFU_S_INVALID_ARG;
        // For a new target this takes the status of its parent, so a missing directory is reported
        // before the copy starts.
        if (!granted(st = grantPermission(to, targetStatus)))
            return st;
    }
    return pfu_copy_contents(from, to);
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_rename(const char *source, const char *target)
try {
    char from[PFU_PATH_SIZE], to[PFU_PATH_SIZE];
    systemName(source, from);
    systemName(target, to);
    // Both names are forgotten, since one entry disappears and the other appears or changes.
    // rename works only within one file system, and a refusal is passed on without an attempt to
    // copy.
    return sysResult(announced(rename(from, to), from, to));
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_move(const char *source, const char *target, int permission)
try {
    char from[PFU_PATH_SIZE], to[PFU_PATH_SIZE], fromSystem[PFU_PATH_SIZE], toSystem[PFU_PATH_SIZE];
    portableName(source, from);
    portableName(target, to);
    systemName(from, fromSystem);
    systemName(to, toSystem);
    // Checked before anything is removed, so a missing source does not cost the caller the
    // existing target.
    pfu_status st = pfu_stat(from, nullptr);
    if (st != PFU_S_SUCCESS)
        return st;
    pfu_stat_info targetInfo;
    if (pfu_stat(to, &targetInfo) == PFU_S_SUCCESS) {
        /* Removing the target first would take the source with it when they
        ** are one file or the source lies inside the target. */
        if (sameFile(fromSystem, toSystem))
            return PFU_S_SUCCESS;
        if (liesInside(fromSystem, toSystem))
            return PFU_S_INVALID_ARG;
        bool realDir = false;
        // If the target is a link to a directory, only the link is deleted; the recursive removal
        // is for a real directory.
        statSystem(toSystem, nullptr, &realDir);
        st = realDir ? pfu_remove_tree(to, 1, permission) : pfu_delete_file(to, permission);
        if (st != PFU_S_SUCCESS)
            return st;
    }
    return pfu_rename(from, to);
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_replace_string(const char *old_text, const char *new_text, const char *source, const char *target)
try {
    // The file passes through a window of 511 bytes, with one more byte in the array for a
    // terminator. The old text has at most 511 bytes and the carried rest at most one less than
    // that, so each read has room for at least one byte.
    enum { WINDOW = PFU_IO_CHUNK - 1 };
    size_t oldLen = old_text ? strlen(old_text) : 0;
    if (oldLen >= PFU_IO_CHUNK) {
        err_fatal("pfu_replace_string", "string is too long");
        return PFU_S_TRAP;
    }
    const char *replacement = new_text ? new_text : "";
    size_t newLen = strlen(replacement);
    PF_File_Ptr in = nullptr, out = nullptr;
    pfu_status st = pfu_fopen(source, PFU_ACC_READ, PFU_Binary, PFU_IO_CHUNK, &in);
    if (st != PFU_S_SUCCESS)
        return st;
    st = pfu_fopen(target, PFU_ACC_WRITE_TRUNC, PFU_Binary, PFU_IO_CHUNK, &out);
    if (st != PFU_S_SUCCESS) {
        pfu_fclose(&in);
        return st;
    }
    char window[PFU_IO_CHUNK];
    size_t carried = 0;
    pfu_status failure = PFU_S_SUCCESS;
    for (;;) {
        int got = 0;
        st = pfu_fread(in, (int)(WINDOW - carried), &got, window + carried);
        if (st != PFU_S_SUCCESS && st != PFU_S_EOF) {
            failure = st;
            break;
        }
        // The end is recognised by an empty read, not by the status, so bytes delivered together
        // with 3 are still handled. The carried bytes are shorter than the old text and cannot
        // contain it, so they are written unchanged.
        if (got == 0) {
            failure = put(out, window, carried);
            break;
        }
        size_t total = carried + (size_t)got;
        window[total] = 0;
        /* Searched by length, not as text, so a NUL in the file loses
        ** nothing; an empty old text replaces nothing. */
        const char *p = window, *end = window + total;
        while (oldLen > 0) {
            const char *hit = (const char *)memmem(p, (size_t)(end - p), old_text, oldLen);
            if (!hit)
                break;
            if ((failure = put(out, p, (size_t)(hit - p))) != PFU_S_SUCCESS ||
                (failure = put(out, replacement, newLen)) != PFU_S_SUCCESS)
                break;
            // The search goes on behind the match in the source, so inserted text is never
            // searched and a replacement containing the old text cannot loop.
            p = hit + oldLen;
        }
        if (failure != PFU_S_SUCCESS)
            break;
        size_t restLen = (size_t)(end - p);
        // The last bytes may begin a match that the next read completes. With "abc" as old text
        // and a window ending in "xab", the two bytes "ab" are held back and "x" is written; if
        // "c" follows, the match is found in the next round.
        size_t hold = oldLen > 0 ? std::min(restLen, oldLen - 1) : 0;
        if ((failure = put(out, p, restLen - hold)) != PFU_S_SUCCESS)
            break;
        // The held bytes may overlap their new place at the start of the window, which memcpy does
        // not allow.
        memmove(window, end - hold, hold);
        carried = hold;
    }
    pfu_fclose(&in);
    pfu_status closed = pfu_fclose(&out);
    return failure != PFU_S_SUCCESS ? failure : closed;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_walk(const char *name, pfu_walk_fn callback, void *user)
try {
    char portable[PFU_PATH_SIZE];
    portableName(name, portable);
    pfu_status top = PFU_S_SUCCESS;
    // Only the starting entry can set top, so success does not mean that every subdirectory was
    // readable.
    walkEntry(portable, callback, user, &top);
    return top;
}
QMO_C_CATCH(pfuConv)

pfu_status pfu_utime(const char *name, int32_t time)
try {
    char system[PFU_PATH_SIZE];
    systemName(name, system);
    struct utimbuf times;
    times.actime = (time_t)time;
    times.modtime = (time_t)time;
    return sysResult(utime(system, &times));
}
QMO_C_CATCH(pfuConv)

int pfu_get_computer_name(char *destination, int size)
try {
    if (!destination || size < 1)
        return 0;
    return nameOr(vyr_host_name(destination, size), destination, size, "UnknownComputer");
}
QMO_C_CATCH(qmoNullConv)

int pfu_get_user_name(char *destination, int size)
try {
    if (!destination || size < 1)
        return 0;
    // Holds the buffer size on the way in, and the call may overwrite it with a length, so size is
    // kept for the fallback.
    DWORD n = (DWORD)size;
    return nameOr(GetUserNameA(destination, &n), destination, size, "UnknownUser");
}
QMO_C_CATCH(qmoNullConv)

void pfu_set_default_modes(int directory_mode, int file_mode)
try {
    // Takes effect with the next pfu_mkdir; existing directories keep their modes.
    dirMode = directory_mode;
    fileMode = file_mode;
}
QMO_C_CATCH_VOID(qmoNullConv)

int pfu_get_dir_mode(void)
try {
    return dirMode;
}
QMO_C_CATCH(qmoNullConv)

int pfu_get_file_mode(void)
try {
    return fileMode;
}
QMO_C_CATCH(qmoNullConv)

/* ---- small name helpers ---- */

int pfu_is_name_char(int c)
try {
    // Written as explicit ASCII ranges so that the locale has no influence and a negative
    // character value is simply refused.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}
QMO_C_CATCH(qmoNullConv)

int pfu_is_name_wchar(wchar16 c)
try {
    return c < 0x80 && pfu_is_name_char((int)c);
}
QMO_C_CATCH(qmoNullConv)

int pfu_is_wnumber(const wchar16 *text)
try {
    if (!text)
        return 0;
    // One leading sign is skipped and only digits may follow: "-42" passes, "--4" and "4.2" do
    // not.
    if (*text == u'+' || *text == u'-')
        text++;
    for (; *text; text++)
        if (*text < u'0' || *text > u'9')
            return 0;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
