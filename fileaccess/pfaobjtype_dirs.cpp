/*
** The registered directory lists beside the object-type table (see
** pfaobjtype.h): seven numbered lists of wide directory names in order of
** addition, each name held once, for the opener that falls back to them.
** The lists live for the process; a mutex made on first need guards them
** while several threads run.
*/
#include <string>
#include <vector>

#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfaobjtype.h"

namespace {

constinit thrMutex *listMutex = nullptr;

std::vector<std::u16string> *registeredList(int number)
{
    static std::vector<std::u16string> lists[OBJ_TYPE_REGISTERED_LISTS];
    return number >= 1 && number <= OBJ_TYPE_REGISTERED_LISTS ? &lists[number - 1] : nullptr;
}

/* The directory as held in a list: null, or too long for a list entry,
** gives false. */
bool entryText(const wchar16 *dir, std::u16string &text)
{
    if (!dir)
        return false;
    text = dir;
    return text.size() < OBJ_TYPE_TEXT_MAX;
}

} // namespace

extern "C" {

int pfa_registered_dir_add(int number, const wchar16 *dir)
{
    thrMutexGuard lock(thrIsMultiThreaded() ? dbg_lazy_recursive_mutex(&listMutex) : nullptr);
    std::vector<std::u16string> *list = registeredList(number);
    std::u16string text;
    if (!list || !entryText(dir, text))
        return 0;
    for (const std::u16string &held : *list)
        if (held == text)
            return 1;
    list->push_back(text);
    return 1;
}

int pfa_registered_dir_remove(int number, const wchar16 *dir)
{
    thrMutexGuard lock(thrIsMultiThreaded() ? dbg_lazy_recursive_mutex(&listMutex) : nullptr);
    std::vector<std::u16string> *list = registeredList(number);
    std::u16string text;
    if (!list || !entryText(dir, text))
        return 0;
    for (size_t i = 0; i < list->size(); i++)
        if ((*list)[i] == text) {
            list->erase(list->begin() + (ptrdiff_t)i);
            return 1;
        }
    return 0;
}

} // extern "C"
