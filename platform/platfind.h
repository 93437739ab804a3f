/*
** Directory search by wildcard pattern, the way the Windows find functions
** search, over opendir/readdir.
**
** A search path is a directory part (everything up to the last '/', the
** current directory when there is none) followed by a last component that
** may hold wildcards. '/' and '\\' both separate (callers may hand in
** Windows-style paths), and names are matched case-sensitively, byte for
** byte, as the file system itself compares them.
**
** Wildcards of the last component:
**   '*'   any run of characters, the empty run and dots included;
**   '?'   exactly one character (one UTF-8 sequence, or one stray byte);
**   ".*"  at the end of the pattern also matches the end of a name, so
**         "*.*" matches every name and "name.*" matches "name" as well as
**         "name.ext", as on Windows.
** A last component without wildcards names one entry, found by stat
** alone (no listing needed, so search permission on the directory is
** enough).
**
** Entries are reported in the order the directory yields them; "." and ".."
** take part like any other name. Each entry carries Windows attribute bits,
** three times and the size of what the name refers to (a symbolic link is
** followed; a dangling one reports the link itself; a directory has size
** 0, as Windows listings show it). A search holds one open directory
** stream until it is closed.
*/
#pragma once

#include <cstdint>

/* Attribute bits, numbered as the Windows find records number them. */
enum : uint32_t {
    PLAT_FIND_READONLY = 0x01, /* a regular file without any write permission, as GetFileAttributes has it */
    PLAT_FIND_HIDDEN = 0x02,   /* a dot name other than "." and ".." */
    PLAT_FIND_DIRECTORY = 0x10,
};

/* Seconds and nanoseconds since 1970; sec is -1 where the file system
** keeps no such time (creation time on many file systems). */
struct platFindTime {
    int64_t sec;
    uint32_t nsec;
};

struct platFindEntry {
    char name[256]; /* the name's bytes as stored, NUL-terminated */
    uint32_t attributes;
    platFindTime created;
    platFindTime accessed;
    platFindTime written;
    uint64_t size;
};

/* Search options. */
enum : unsigned {
    /* Skip names that are not valid UTF-8, for callers that must hand names
    ** on as UTF-16 and could not name such a file anyway. */
    PLAT_FIND_UTF8_ONLY = 0x1,
    /* Names with the directory and hidden bits only: no status per entry
    ** where the directory reports the entry's type (times read -1, size and
    ** read-only 0), for listings that need names alone. */
    PLAT_FIND_NAMES_ONLY = 0x2,
};

struct platFind;

/* Starts a search and fills the first match. Null with errno on failure:
** EINVAL for a null argument, ENOENT when the directory does not exist or
** nothing matches, ENOMEM, or the error of opening the directory. May throw
** std::bad_alloc (nothing is left open then). When listed is given, it
** tells whether the directory was opened and read through, so that an
** ENOENT failure with it set means only that nothing matched (no second
** look at the directory needed to tell the two apart). */
platFind *platFindFirst(const char *wildcardPath, unsigned options, platFindEntry *entry, bool *listed = nullptr);

/* Fills the next match; false at the end (errno ENOENT) or on a read error
** (its errno). */
bool platFindNext(platFind *find, platFindEntry *entry);

/* Ends a search; null is allowed. */
void platFindClose(platFind *find);

/* Whether a name matches a pattern by the rules above. */
bool platFindMatch(const char *pattern, const char *name);

/* Whether a pattern holds a wildcard. */
bool platFindHasWildcard(const char *pattern);
