/*
** Win32 find functions. See platfindw32.h.
*/
#include "platform/platfindw32.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "platform/platfind.h"
#include "platform/plathandle.h"
#include "platform/platname.h"

namespace {

// Puts Win32 find handles over the directory search in platfind. findFirst starts a search,
// converts its first entry with fill and wraps the search in a FindObject behind a handle;
// findNext looks that object up again and converts the next entry. The A and W functions differ
// only in the record and character type they pass to these templates. Errors arrive in errno and
// leave as the last error.
class FindObject : public platKernelObject {
public:
    explicit FindObject(platFind *f) : platKernelObject(PLAT_HANDLE_FIND), find(f) {}
    ~FindObject() override { platFindClose(find); }
    platFind *const find;
};

FILETIME fileTime(const platFindTime &t)
{
    struct timespec ts = {(time_t)t.sec, (long)t.nsec};
    return platFileTimeFromTimespec(ts);
}

/* Fills the record; false (ERROR_FILENAME_EXCED_RANGE) for a name that does
** not fit MAX_PATH units. */
template <class Data, class CharT> bool fill(const platFindEntry &e, Data *data)
{
    std::basic_string<CharT> name;
    if (!platTextOut(e.name, name))
        return false;
    // The terminating NUL needs a unit too, so the longest name that fits has 259.
    if (name.size() >= MAX_PATH) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return false;
    }
    // Clears the reserved fields and the alternate name, which are not filled in below.
    memset(data, 0, sizeof *data);
    data->dwFileAttributes = e.attributes ? e.attributes : FILE_ATTRIBUTE_NORMAL;
    /* A file system without creation times: Windows shows the last write. */
    data->ftCreationTime = fileTime(e.created.sec >= 0 ? e.created : e.written);
    data->ftLastAccessTime = fileTime(e.accessed);
    data->ftLastWriteTime = fileTime(e.written);
    // The 64-bit size is split in two: 0x100000005 gives 1 in the high half and 5 in the low half.
    data->nFileSizeHigh = (DWORD)(e.size >> 32);
    data->nFileSizeLow = (DWORD)e.size;
    memcpy(data->cFileName, name.c_str(), (name.size() + 1) * sizeof(CharT));
    return true;
}

template <class Data, class CharT, class NameT> HANDLE findFirst(const NameT *pattern, Data *data)
{
    std::string path;
    if (!platPathIn(pattern, path))
        return INVALID_HANDLE_VALUE;
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    platFindEntry entry;
    bool listed;
    platFind *f = platFindFirst(path.c_str(), PLAT_FIND_UTF8_ONLY, &entry, &listed);
    if (!f) {
        // listed lets the error mapping tell a directory without matches from a directory that
        // does not exist, as both give ENOENT.
        platSetLastErrorForFind(errno, path, listed);
        return INVALID_HANDLE_VALUE;
    }
    bool filled;
    try {
        filled = fill<Data, CharT>(entry, data);
    } catch (...) {
        platFindClose(f); /* never handed out */
        throw;
    }
    if (!filled) {
        platFindClose(f);
        return INVALID_HANDLE_VALUE;
    }
    // Up to this point each failure must close f itself. Once the object exists it owns the
    // search, and its destructor closes it.
    FindObject *obj = new (std::nothrow) FindObject(f);
    if (!obj) {
        platFindClose(f);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return INVALID_HANDLE_VALUE;
    }
    HANDLE h = platHandleOpen(platRef<platKernelObject>::adopt(obj));
    // Callers test for INVALID_HANDLE_VALUE, so a null handle is turned into it.
    return h ? h : INVALID_HANDLE_VALUE;
}

template <class Data, class CharT> BOOL findNext(HANDLE find, Data *data)
{
    platRef<FindObject> obj = platHandleRefAs<FindObject>(find, PLAT_HANDLE_FIND);
    if (!obj)
        return FALSE;
    if (!data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    platFindEntry entry;
    if (!platFindNext(obj->find, &entry)) {
        // ENOENT from platFindNext is the normal end of the search, not a missing file, and gets
        // its own code.
        SetLastError(errno == ENOENT ? ERROR_NO_MORE_FILES : platWin32ErrorFromErrno(errno));
        return FALSE;
    }
    // The search has already moved on when fill refuses a name, so a further call continues with
    // the entry after it.
    return fill<Data, CharT>(entry, data) ? TRUE : FALSE;
}

} // namespace

HANDLE FindFirstFileA(LPCSTR pattern, LPWIN32_FIND_DATAA data)
{
    return findFirst<WIN32_FIND_DATAA, char>(pattern, data);
}

HANDLE FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW data)
{
    return findFirst<WIN32_FIND_DATAW, char16_t>(pattern, data);
}

BOOL FindNextFileA(HANDLE find, LPWIN32_FIND_DATAA data) { return findNext<WIN32_FIND_DATAA, char>(find, data); }

BOOL FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW data) { return findNext<WIN32_FIND_DATAW, char16_t>(find, data); }

BOOL FindClose(HANDLE find)
{
    // The kind is checked first, because CloseHandle is not limited to find handles; a handle of
    // another kind is refused here and stays open.
    if (!platHandleRef(find, PLAT_HANDLE_FIND))
        return FALSE;
    return CloseHandle(find);
}
