/*
 * Provides functions that do no work beyond an optional trace line. Two macros generate most of
 * them, one for functions without a result and one for those that return 0. The two id functions
 * go through idOnce instead, which shares the message code but limits each of them to one attempt
 * at printing.
 */
#include "coretools/vyrdummy.h"

#include <atomic>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"

namespace {

void sayDummy(const char *name)
{
    // Run mode 0 keeps the placeholders silent; the callers still return normally.
    if (vyr_run_mode_current != 0)
        trace_printf("DUMMY - %s\n", name);
}

/* The flag is spent by the first call whether or not it printed. */
int idOnce(std::atomic<bool> &spent)
{
    // The exchange sets the flag and returns its old value in one atomic step, so when several
    // threads call at once only one of them sees false.
    if (!spent.exchange(true))
        sayDummy("getpid");
    return 0;
}

// Separate flags, so a user id call does not use up the message of the group id call.
std::atomic<bool> userIdSpent{false};
std::atomic<bool> groupIdSpent{false};

} // namespace

// #name turns the argument into the traced text, so the function name and its message cannot drift
// apart.
#define VYR_DUMMY_VOID(name)                                                                                           \
    void name(void)                                                                                                    \
    try {                                                                                                              \
        sayDummy(#name);                                                                                               \
    }                                                                                                                  \
    QMO_C_CATCH_VOID(qmoNullConv)

#define VYR_DUMMY_ZERO(name)                                                                                           \
    int name(void)                                                                                                     \
    try {                                                                                                              \
        sayDummy(#name);                                                                                               \
        return 0;                                                                                                      \
    }                                                                                                                  \
    QMO_C_CATCH(qmoNullConv)

extern "C" {

// Expanded inside extern "C", so the generated functions get the C linkage.
VYR_DUMMY_VOID(get_key_buffer)
VYR_DUMMY_VOID(x11_encode_true_color)
VYR_DUMMY_VOID(x11_decode_true_color)
VYR_DUMMY_VOID(x_create_cmap_graphics)
VYR_DUMMY_VOID(x_create_gc_graphics)
VYR_DUMMY_VOID(x_create_visual_graphics)
VYR_DUMMY_VOID(x_has_input_device)
VYR_DUMMY_VOID(x_pseudocolor_mapsize)
VYR_DUMMY_VOID(max_pseudocolor_map_size)
VYR_DUMMY_VOID(x_setup_color_map)
VYR_DUMMY_VOID(x_setup_gc)
VYR_DUMMY_ZERO(is_bad_japanese_server)
VYR_DUMMY_ZERO(putxyres)
VYR_DUMMY_ZERO(vyr_set_input_devices_allowed)
VYR_DUMMY_ZERO(set_get_display_func)
VYR_DUMMY_ZERO(set_init_active_area_func)

int vyr_dummy_user_id(void)
try {
    return idOnce(userIdSpent);
}
QMO_C_CATCH(qmoNullConv)

int vyr_dummy_group_id(void)
try {
    return idOnce(groupIdSpent);
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
