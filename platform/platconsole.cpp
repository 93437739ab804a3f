/*
** Console control routines. See platconsole.h.
*/
#include "platform/platconsole.h"

#include <mutex>
#include <vector>

#include "platform/platerror.h"

namespace {

// Keeps a process-wide stack of callback routines and runs it on request. Adding pushes at the
// back and removing searches from the back, while a raise copies the list under the mutex and then
// calls the copy newest first. So a routine that another thread removes during a raise may still
// be called.
struct Routines {
    std::mutex lock;
    std::vector<PHANDLER_ROUTINE> list;
};

Routines &routines()
{
    // Never deleted, so the list and its lock outlive static objects destroyed at exit.
    static Routines *r = new Routines;
    return *r;
}

} // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE routine, BOOL add)
{
    if (!routine) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Routines &r = routines();
    std::lock_guard<std::mutex> g(r.lock);
    if (add) {
        r.list.push_back(routine);
        return TRUE;
    }
    for (size_t i = r.list.size(); i-- > 0;)
        if (r.list[i] == routine) {
            r.list.erase(r.list.begin() + (ptrdiff_t)i);
            return TRUE;
        }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}

BOOL platConsoleCtrlRaise(DWORD ctrlType)
{
    std::vector<PHANDLER_ROUTINE> list;
    {
        Routines &r = routines();
        std::lock_guard<std::mutex> g(r.lock);
        list = r.list;
    }
    /* Outside the lock: a routine may add or remove routines. */
    for (size_t i = list.size(); i-- > 0;)
        if (list[i](ctrlType))
            return TRUE;
    return FALSE;
}
