/*
** Names and texts at the boundary between the Win32 functions and Linux.
**
** A forms take UTF-8, W forms UTF-16; inside, everything is UTF-8. A name
** that does not convert fails the call: it is never cut at the bad unit, so
** no call acts on another object than the one the caller named. Paths take
** '/' and '\\' alike as separators and reach the system with '/'; there are
** no drive letters and names are case-sensitive.
**
** Results go back in the caller's form and units (bytes for A, 16-bit units
** for W); a result that is not valid UTF-8 (a Linux name is only bytes)
** fails with ERROR_NO_UNICODE_TRANSLATION in both forms, so that what a call
** returns can always be passed back in.
*/
#pragma once

#include <cstring>
#include <string>

#include "platform/platerror.h"
#include "platform/wintypes.h"

/* Path arguments: null gives ERROR_INVALID_PARAMETER, bad text
** ERROR_INVALID_NAME. */
bool platPathIn(const char *name, std::string &path);
bool platPathIn(const char16_t *name, std::string &path);

/* Other text arguments: bad text gives ERROR_NO_UNICODE_TRANSLATION. Null
** gives the empty text. */
bool platTextIn(const char *text, std::string &out);
bool platTextIn(const char16_t *text, std::string &out);

/* A UTF-8 result in the caller's form; false with
** ERROR_NO_UNICODE_TRANSLATION when it is not valid UTF-8. */
bool platTextOut(const std::string &utf8, std::string &out);
bool platTextOut(const std::string &utf8, std::u16string &out);

inline size_t platTextLen(const char *s) { return strlen(s); }
size_t platTextLen(const char16_t *s);

/* The GetCurrentDirectory convention: when the text and its NUL fit in
** size units, copies them and returns the length; otherwise returns the
** size needed, NUL included, and leaves the buffer alone. */
template <class CharT> DWORD platCopyOutOrSize(const std::basic_string<CharT> &text, CharT *buffer, DWORD size)
{
    if (!buffer || text.size() >= size)
        return (DWORD)(text.size() + 1);
    memcpy(buffer, text.c_str(), (text.size() + 1) * sizeof(CharT));
    return (DWORD)text.size();
}

/* Sets the last error for a failed system call on path. ENOENT tells a
** missing file (ERROR_FILE_NOT_FOUND) from a missing directory on the way
** (ERROR_PATH_NOT_FOUND), as Windows does. Returns the error set. */
DWORD platSetLastErrorForPath(int err, const std::string &path);

/* The same for a failed platFindFirst on pattern: a directory it listed
** without a match is known to exist, so it is not looked at again. */
DWORD platSetLastErrorForFind(int err, const std::string &pattern, bool listed);

/* The directory part of a path ("." when it has none) and its last
** component. */
std::string platPathDir(const std::string &path);
std::string platPathBase(const std::string &path);

/* An absolute path with "." and ".." resolved and runs of the separators
** in seps collapsed into one '/'; "/" for the root, never a trailing
** separator. ".." at the root stays at the root. */
std::string platPathCollapse(const std::string &path, const char *seps);

/* True for a machine name that means this machine: empty, "localhost", or
** the host name in full or its first label (case-insensitive), with or
** without a leading "\\\\". */
bool platIsLocalMachine(const std::string &name);
