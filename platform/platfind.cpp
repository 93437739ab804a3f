/*
** Directory search by wildcard pattern. See platfind.h.
*/
#include "platform/platfind.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platown.h"
#include "platform/platutf.h"

// Finds directory entries whose names match a wildcard pattern. platFindFirst splits the path at
// its last separator, then either takes the status of one named entry or opens the directory and
// hands out the first match. platFindNext goes on from the stream position kept in this struct,
// through the same readMatch loop, until platFindClose ends the search. Failures come back as null
// or false with the cause in errno, where ENOENT also stands for the end of the matches.
struct platFind {
    platDirStream dir; /* none for a search of one named entry */
    std::string pattern;
    unsigned options;
};

/* One character on: a whole UTF-8 sequence, or one byte that starts none. */
static const char *nextChar(const char *n, const char *end)
{
    const unsigned char *p = (const unsigned char *)n;
    char32_t cp;
    if (platUtf8DecodeOne(&p, (const unsigned char *)end, &cp))
        return (const char *)p;
    return n + 1;
}

/* '*' and '?' over [p, pe) against [n, ne). One remembered star suffices:
** a later star only ever needs the earlier one to take less. */
static bool matchRange(const char *p, const char *pe, const char *n, const char *ne)
{
    // starP is the pattern just after the latest star, starN the place in the name where that
    // star's run currently ends. For "a*c" against "abcc" the star first takes nothing, then "b",
    // then "bc", and the last "c" completes the match.
    const char *starP = nullptr, *starN = nullptr;
    while (n < ne) {
        if (p < pe && *p == '*') {
            starP = ++p;
            starN = n;
        } else if (p < pe && *p == '?') {
            p++;
            n = nextChar(n, ne);
        } else if (p < pe && *p == *n) {
            p++;
            n++;
        } else if (starP) {
            // A mismatch gives the star one more whole character and restarts the rest of the
            // pattern from there, so '?' never begins inside a UTF-8 sequence.
            starN = nextChar(starN, ne);
            p = starP;
            n = starN;
        } else {
            return false;
        }
    }
    // The name is used up; stars left over match the empty run, anything else left in the pattern
    // fails.
    while (p < pe && *p == '*')
        p++;
    return p == pe;
}

bool platFindMatch(const char *pattern, const char *name)
{
    if (!pattern || !name)
        return false;
    size_t pl = strlen(pattern), nl = strlen(name);
    // For "readme.*" against "readme" this try fails for want of the dot; the second, with the
    // last two pattern bytes cut off, compares "readme" with "readme" and succeeds.
    if (matchRange(pattern, pattern + pl, name, name + nl))
        return true;
    /* A trailing ".*" also matches where the name has no extension. */
    return pl >= 2 && pattern[pl - 2] == '.' && pattern[pl - 1] == '*' &&
           matchRange(pattern, pattern + pl - 2, name, name + nl);
}

bool platFindHasWildcard(const char *pattern) { return strpbrk(pattern, "*?") != nullptr; }

static void fromStat(const struct stat &st, platFindEntry *e)
{
    // struct stat carries no birth time, so the creation time is marked as not kept.
    e->created = {-1, 0};
    e->accessed = {(int64_t)st.st_atim.tv_sec, (uint32_t)st.st_atim.tv_nsec};
    e->written = {(int64_t)st.st_mtim.tv_sec, (uint32_t)st.st_mtim.tv_nsec};
    e->size = S_ISDIR(st.st_mode) ? 0 : (uint64_t)st.st_size;
    e->attributes = 0;
    if (S_ISDIR(st.st_mode))
        e->attributes |= PLAT_FIND_DIRECTORY;
    if (S_ISREG(st.st_mode) && !(st.st_mode & 0222))
        e->attributes |= PLAT_FIND_READONLY;
}

static uint32_t hiddenBit(const char *base)
{
    return base[0] == '.' && strcmp(base, ".") != 0 && strcmp(base, "..") != 0 ? (uint32_t)PLAT_FIND_HIDDEN : 0u;
}

/* Status of name in the directory dirFd (AT_FDCWD: name is a path). Follows
** a symbolic link; a dangling one reports the link. False when the name
** has gone. */
static bool statEntry(int dirFd, const char *name, platFindEntry *e)
{
    struct statx sx;
    int rc = statx(dirFd, name, 0, STATX_BASIC_STATS | STATX_BTIME, &sx);
    // ENOENT means either a dangling link or a name that is gone. Asking again without following
    // succeeds only for the link.
    if (rc != 0 && errno == ENOENT)
        rc = statx(dirFd, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx);
    if (rc == 0) {
        bool dir = S_ISDIR(sx.stx_mode);
        // statx may succeed without supplying a birth time; only the returned mask tells whether
        // stx_btime holds one.
        e->created =
            (sx.stx_mask & STATX_BTIME) ? platFindTime{sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec} : platFindTime{-1, 0};
        e->accessed = {sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec};
        e->written = {sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec};
        e->size = dir ? 0 : sx.stx_size;
        bool readOnly = S_ISREG(sx.stx_mode) && !(sx.stx_mode & 0222);
        e->attributes = (dir ? (uint32_t)PLAT_FIND_DIRECTORY : 0u) | (readOnly ? (uint32_t)PLAT_FIND_READONLY : 0u);
    } else if (errno == ENOSYS) {
        // A system without statx gets the same answer from fstatat, with the same second look for
        // a dangling link.
        struct stat st;
        if (fstatat(dirFd, name, &st, 0) != 0 &&
            (errno != ENOENT || fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0))
            return false;
        fromStat(st, e);
    } else {
        return false;
    }
    // In a search for one named entry the name is a whole path, and the leading dot counts only in
    // its last component.
    const char *base = strrchr(name, '/');
    e->attributes |= hiddenBit(base ? base + 1 : name);
    return true;
}

static bool nameUsable(const char *name, unsigned options)
{
    if (!(options & PLAT_FIND_UTF8_ONLY))
        return true;
    const unsigned char *p = (const unsigned char *)name, *end = p + strlen(name);
    char32_t cp;
    while (p < end)
        if (!platUtf8DecodeOne(&p, end, &cp))
            return false;
    return true;
}

/* The entry's bits from the type the directory reports; false where it
** reports none, or a link, whose target only a status tells. */
static bool typeOnly(const struct dirent *d, platFindEntry *e)
{
    if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK)
        return false;
    // -1 marks the times as not read, since the entry may still hold values from an earlier match.
    e->created = e->accessed = e->written = {-1, 0};
    e->size = 0;
    e->attributes = (d->d_type == DT_DIR ? (uint32_t)PLAT_FIND_DIRECTORY : 0u) | hiddenBit(d->d_name);
    return true;
}

static bool readMatch(platFind *f, platFindEntry *entry)
{
    for (;;) {
        // readdir returns null both at the end and on an error, and leaves errno alone at the end.
        // Clearing it before each call tells the two apart, as a skipped entry may have left a
        // value behind.
        errno = 0;
        struct dirent *d = readdir(f->dir.get());
        if (!d) {
            if (errno == 0)
                errno = ENOENT;
            return false;
        }
        // The name tests come first, so that no status is fetched for an entry that is skipped
        // anyway.
        if (!platFindMatch(f->pattern.c_str(), d->d_name) || !nameUsable(d->d_name, f->options))
            continue;
        if (!(f->options & PLAT_FIND_NAMES_ONLY) || !typeOnly(d, entry)) {
            // The lookup is relative to the open stream, so a later change of the current
            // directory does not disturb a running search.
            if (!statEntry(dirfd(f->dir.get()), d->d_name, entry))
                continue; /* removed since it was listed */
        }
        size_t len = strlen(d->d_name);
        // 255 bytes and the NUL are the most the entry holds; a longer name is skipped, not cut.
        if (len >= sizeof entry->name)
            continue;
        memcpy(entry->name, d->d_name, len + 1);
        return true;
    }
}

platFind *platFindFirst(const char *wildcardPath, unsigned options, platFindEntry *entry, bool *listed)
{
    if (listed)
        *listed = false;
    if (!wildcardPath || !entry) {
        errno = EINVAL;
        return nullptr;
    }
    std::string path = wildcardPath;
    std::replace(path.begin(), path.end(), '\\', '/'); /* both separators are accepted on input */
    // From here on wildcardPath, slash and last all point into path, which must not be modified
    // while they are in use.
    wildcardPath = path.c_str();
    const char *slash = strrchr(wildcardPath, '/');
    const char *last = slash ? slash + 1 : wildcardPath;
    // A path that is empty or ends in a separator, such as "dir/", names nothing to search for.
    if (!*last) {
        errno = ENOENT;
        return nullptr;
    }
    platFind *f = new (std::nothrow) platFind{platDirStream(), std::string(), options};
    if (!f) {
        errno = ENOMEM;
        return nullptr;
    }
    try {
        if (!platFindHasWildcard(last)) {
            /* One named entry: no directory stream. */
            size_t len = strlen(last);
            if (len >= sizeof entry->name) {
                errno = ENAMETOOLONG;
            } else if (!nameUsable(last, options)) {
                errno = EILSEQ;
            } else if (statEntry(AT_FDCWD, wildcardPath, entry)) {
                memcpy(entry->name, last, len + 1);
                // f->dir stays empty here, which is how platFindNext knows that the single result
                // has been given.
                return f;
            } else if (errno == ENOTDIR) {
                // A file standing where a directory is needed counts as a missing path, here and
                // for opendir below.
                errno = ENOENT;
            }
            delete f;
            return nullptr;
        }
        std::string dir = slash ? std::string(wildcardPath, (size_t)(slash - wildcardPath) + 1) : std::string(".");
        f->pattern = last;
        f->dir.reset(opendir(dir.c_str()));
        if (!f->dir) {
            int err = errno == ENOTDIR ? ENOENT : errno;
            delete f;
            errno = err;
            return nullptr;
        }
        if (!readMatch(f, entry)) {
            // errno is saved because closing the stream may overwrite it. ENOENT from readMatch
            // means that the listing was read to its end, so only then is listed set.
            int err = errno;
            if (listed)
                *listed = err == ENOENT;
            platFindClose(f);
            errno = err;
            return nullptr;
        }
    } catch (...) {
        platFindClose(f); /* never handed out */
        throw;
    }
    return f;
}

bool platFindNext(platFind *find, platFindEntry *entry)
{
    if (!find || !entry) {
        errno = EINVAL;
        return false;
    }
    if (!find->dir) { /* a search for one named entry has no more */
        errno = ENOENT;
        return false;
    }
    return readMatch(find, entry);
}

void platFindClose(platFind *find) { delete find; }
