/*
** The registered directory lists beside the object-type table (see
** pfaobjtype.h): seven numbered lists of wide directory names in order of
** addition, each name held once, for the opener that falls back to them.
** The lists live for the process; a mutex made on first need guards them
** while several threads run.
*/
#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfanameops.h"
#include "fileaccess/pfaobjtype.h"
#include "fileaccess/pfaversname.h"

namespace {

constinit thrMutex *listMutex = nullptr;

std::vector<std::u16string> *registeredList(int number)
{
    static std::vector<std::u16string> lists[OBJ_TYPE_REGISTERED_LISTS];
    return number >= 1 && number <= OBJ_TYPE_REGISTERED_LISTS ? &lists[number - 1] : nullptr;
}

/* The list of the number and the directory's place in it (-1 when absent);
** null for a bad number, a null directory or one too long for an entry.
** The caller holds the lock. */
std::vector<std::u16string> *findEntry(int number, const wchar16 *dir, std::u16string &text, ptrdiff_t &at)
{
    std::vector<std::u16string> *list = registeredList(number);
    if (!list || !dir)
        return nullptr;
    text = dir;
    if (text.size() >= OBJ_TYPE_TEXT_MAX)
        return nullptr;
    auto it = std::find(list->begin(), list->end(), text);
    at = it == list->end() ? -1 : it - list->begin();
    return list;
}

thrMutex *lockWhileThreaded() { return thrIsMultiThreaded() ? dbg_lazy_recursive_mutex(&listMutex) : nullptr; }

} // namespace

extern "C" {

int pfa_registered_dir_add(int number, const wchar16 *dir)
{
    thrMutexGuard lock(lockWhileThreaded());
    std::u16string text;
    ptrdiff_t at = -1;
    std::vector<std::u16string> *list = findEntry(number, dir, text, at);
    if (list && at < 0)
        list->push_back(text);
    return list != nullptr;
}

int pfa_registered_dir_remove(int number, const wchar16 *dir)
{
    thrMutexGuard lock(lockWhileThreaded());
    std::u16string text;
    ptrdiff_t at = -1;
    std::vector<std::u16string> *list = findEntry(number, dir, text, at);
    if (!list || at < 0)
        return 0;
    list->erase(list->begin() + at);
    return 1;
}

int pfa_registered_dir_find(const wchar16 *file, int number, wchar16 *out)
{
    if (!file || !out)
        return 0;
    out[0] = 0;
    thrMutexGuard lock(lockWhileThreaded());
    std::vector<std::u16string> *list = registeredList(number);
    if (!list)
        return 0;
    for (const std::u16string &dir : *list) {
        wchar16 path[PFA_NAME_SIZE];
        if (pfa_join_dir_wname(file, dir.c_str(), nullptr, path) == 0 && path[0] &&
            file_exists_case_variant(path, 0) == 0) {
            std::char_traits<char16_t>::copy(out, path, std::char_traits<char16_t>::length(path) + 1);
            return 1;
        }
    }
    return 0;
}

} // extern "C"
