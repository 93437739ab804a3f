/*
** The exit-function list and the main-thread task runner (see vyrexitfn.h).
*/
#include "coretools/vyrexitfn.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrexit.h"

namespace {

// Keeps the list of exit functions and runs it once, at vyr_exit or at the library's unload,
// whichever comes first. Each run, first or not, ends in vyr_exit_cleanup. The mutex guards the
// list and the flag that marks it as run.
std::mutex listMutex;
std::vector<vyr_exit_fn> *exitList; // newest first
bool exitsRan;

void runAtUnload() { vyr_run_exit_functions(VYR_EXIT_NORMAL); }

} // namespace

int vyr_add_exit_function(vyr_exit_fn fn)
try {
    std::lock_guard<std::mutex> lock(listMutex);
    if (!exitList) {
        exitList = new (std::nothrow) std::vector<vyr_exit_fn>;
        if (!exitList)
            return 0;
    }
    try {
        // Inserting at the front makes the functions run newest first. The same function may be
        // registered twice, and a removal then takes out the newer entry.
        exitList->insert(exitList->begin(), fn);
    } catch (...) {
        return 0;
    }
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int vyr_remove_exit_function(vyr_exit_fn fn)
try {
    std::lock_guard<std::mutex> lock(listMutex);
    if (!exitList)
        return 0;
    auto it = std::find(exitList->begin(), exitList->end(), fn);
    if (it == exitList->end())
        return 0;
    exitList->erase(it);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

void vyr_run_exit_functions(int type)
try {
    std::vector<vyr_exit_fn> fns;
    bool first;
    {
        std::lock_guard<std::mutex> lock(listMutex);
        // The flag is set before any function is called, so a function that starts the exit
        // sequence again does not restart the list.
        first = !exitsRan;
        exitsRan = true;
        if (first && exitList)
            fns = *exitList;
    }
    if (first) {
        // Run without the lock: an exit function may remove itself.
        for (vyr_exit_fn fn : fns)
            if (fn)
                fn(type);
        report_memory_leaks();
    }
    vyr_exit_cleanup(type);
}
QMO_C_CATCH_VOID(qmoNullConv)

QMO_LOAD_ROW(vyrLoadRowExitFunctions, QMO_LOAD_EXIT_FUNCTIONS, nullptr, runAtUnload);
