/*
** Windows runtime file helpers that glibc has no counterpart for:
** temporary names, and the path-string functions _fullpath, _splitpath,
** _makepath and _searchenv.
**
** Temporary names are never only made up: each name handed out has been
** created, empty and with mode 0600, by an exclusive create (mkstemp), so
** no other process can take it between our choosing it and the caller
** opening it. The temporary directory is TMP, else TMPDIR, else /tmp; a
** variable counts when it names an existing directory.
**
** The path-string functions accept '/' and '\\' as separators on input and
** write '/'. Linux paths carry no drive letters: _splitpath reports an
** empty drive and _makepath ignores one. The caller's buffers have the
** Windows sizes (PLAT_MAX_PATH for a whole path, PLAT_MAX_DIR, ...); a
** result that would not fit is not written: the buffer gets the empty
** string and errno ERANGE.
*/
#pragma once

#include <cstddef>
#include <string>

enum {
    PLAT_MAX_PATH = 260,
    PLAT_MAX_DRIVE = 3,
    PLAT_MAX_DIR = 256,
    PLAT_MAX_FNAME = 256,
    PLAT_MAX_EXT = 256,
};

/* The temporary directory (see above). A caller's directory, when given and
** existing, comes after TMP and before TMPDIR, as _tempnam orders it. May
** throw std::bad_alloc. */
std::string platTempDir(const char *callerDir = nullptr);

/* Creates "<dir>/<prefix>XXXXXX" exclusively and returns its name in name.
** 0, or an errno value. May throw std::bad_alloc. */
int platTempReserve(const std::string &dir, const char *prefix, std::string &name);

/* Replaces the six 'X' that end templ and creates that file exclusively.
** 0, or an errno value (EINVAL for a template without them). */
int platTempReserveTemplate(char *templ);

/* _fullpath: the absolute form of relPath (the current directory when it
** is null or empty), "." and ".." resolved by name, not through the file
** system. With a null absPath the result is a new malloc block; otherwise
** at most maxLength bytes with the NUL are written. Null with errno. May
** throw std::bad_alloc. */
char *platFullPath(char *absPath, const char *relPath, size_t maxLength);

/* _splitpath: any output may be null. */
void platSplitPath(const char *path, char *drive, char *dir, char *fname, char *ext);

/* _makepath: dir gets a '/' when it ends without a separator; ext a '.'
** when it starts without one. */
void platMakePath(char *path, const char *drive, const char *dir, const char *fname, const char *ext);

/* _searchenv: the full path of filename found in the current directory or
** in one of the directories listed, separated by ':', in the variable
** varname; the empty string and errno ENOENT when there is none. May throw
** std::bad_alloc, leaving the empty string. */
void platSearchEnv(const char *filename, const char *varname, char *pathname);
