/*
** One load row's exit run on its own, as unload runs it, for a test that
** must give back what a module holds until unload: a test executable that
** does not run the load sequence would otherwise keep it for every later
** test of the process.
*/
#pragma once

#include "basictk/rtlcore/qmoloadseq.h"

extern "C" const qmoLoadRow __start_vyr_load_rows[];
extern "C" const qmoLoadRow __stop_vyr_load_rows[];

namespace loadrowtest {

/* Runs the exit of every row at place; false when no row there has one. */
inline bool runExit(int place)
{
    bool ran = false;
    for (const qmoLoadRow *r = __start_vyr_load_rows; r < __stop_vyr_load_rows; r++)
        if (r->place == place && r->exit) {
            r->exit();
            ran = true;
        }
    return ran;
}

} // namespace loadrowtest
