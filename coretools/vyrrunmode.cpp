/*
 * Holds the process-wide run mode, the extra active numbers, the show-picks answer and the
 * interaction mode. set_run_mode and run_mode_add_active both ask can_change_run_mode before they
 * write, and set_debug_run_mode goes through set_run_mode, so the single-step rule is kept in one
 * place.
 */
#include "coretools/vyrrunmode.h"

#include <cstdlib>
#include <strings.h>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrtrace.h"

namespace {

int *extraActive = nullptr; /* xar of int, growth 4 */
// -1 until the environment has been read, then 0 or 1.
int showPicks = -1;
int interactionMode = 0;

bool singleStep(int mode) { return mode == 1111 || mode == 2222; }

} // namespace

extern "C" {

int vyr_run_mode_current = 0;

int get_run_mode(void)
try {
    return vyr_run_mode_current;
}
QMO_C_CATCH(qmoCrtZeroConv)

int set_run_mode(int mode)
try {
    int old = vyr_run_mode_current;
    if (!can_change_run_mode(mode))
        return old;
    vyr_run_mode_current = mode;
    // Memory manager output follows the mode: any value but 0 turns it on, -1 included.
    set_memmgr_verbose(mode != 0 ? 1 : 0);
    return old;
}
QMO_C_CATCH(qmoCrtZeroConv)

int run_mode_is_active(int number)
try {
    if (number == vyr_run_mode_current)
        return 1;
    int n = xar_count(&extraActive);
    for (int i = 0; i < n; i++)
        if (extraActive[i] == number)
            return 1;
    return 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

int run_mode_add_active(int number)
try {
    if (can_change_run_mode(number))
        xar_alloc_or_append(&extraActive, 1, sizeof(int), 4, &number);
    return 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

int run_mode_remove_active(int number)
try {
    // Runs downwards so that a removal shifts only entries already looked at; going up, the second
    // of two equal neighbours would be skipped.
    for (int i = xar_count(&extraActive) - 1; i >= 0; i--)
        if (extraActive[i] == number)
            xar_remove(&extraActive, i, 1);
    return 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

int run_mode_free_active(void)
try {
    xar_free(&extraActive);
    return 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

int run_mode_is_off(void)
try {
    return vyr_run_mode_current == 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

int run_mode_is_regression(void)
try {
    return vyr_run_mode_current == 9029 || vyr_run_mode_current == 9129 || vyr_run_mode_current == 9229 ||
           vyr_run_mode_current == 9329;
}
QMO_C_CATCH(qmoCrtZeroConv)

int can_change_run_mode(int mode)
try {
    // Only the current mode counts as regression here, not the extra numbers, and modes other than
    // the single-step ones pass freely.
    if (!run_mode_is_regression() || !singleStep(mode))
        return 1;
    const char *allow = getenv("ALLOW_SINGLE_STEP");
    if (allow && strcasecmp(allow, "YES") == 0)
        return 1;
    dbg_err_crash("can_change_run_mode", "Cannot change to single step mode in regression run mode\n"
                                         "unless environment variable ALLOW_SINGLE_STEP is set to YES\n");
    return 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

void set_debug_run_mode(int flag)
try {
    err_set_output(flag);
    dbg_set_raise_signal(flag);
    err_set_fatal_crash(flag);
    debug_xar_force_ext_no();
    // Neither -1 nor 0 is a single-step mode, so this change is not refused.
    set_run_mode(flag != 0 ? -1 : 0);
}
QMO_C_CATCH_VOID(qmoCrtConv)

int vyr_show_picks_mode(void)
try {
    if (showPicks < 0)
        showPicks = getenv("VYR_SHOW_PICKS_MODE") ? 1 : 0;
    // Asked again on each call while the answer is 0. Once 1 it stays, even if 1112 is removed
    // later.
    if (showPicks == 0 && run_mode_is_active(1112))
        showPicks = 1;
    return showPicks;
}
QMO_C_CATCH(qmoCrtZeroConv)

int vyr_interaction_mode_set(int mode)
try {
    int old = interactionMode;
    interactionMode = mode;
    return old;
}
QMO_C_CATCH(qmoCrtZeroConv)

int vyr_interaction_mode_get(void)
try {
    return interactionMode;
}
QMO_C_CATCH(qmoCrtZeroConv)

} // extern "C"
