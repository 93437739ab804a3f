/*
** Trail input versions and the file layer's small settings (see
** pfatrlvers.h).
*/
#include "fileaccess/pfatrlvers.h"

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrdebug.h"

namespace {

int g_version = 0;
int g_forbidden = 0;
int g_setting = 0;
wchar16 g_names[PFA_SETTING_NAMES][PFA_SETTING_NAME_SIZE];
pfa_setting_hook g_hooks[PFA_SETTING_HOOKS];

// Only reports: when the report returns, the version test goes on and gives its normal answer.
void reportForbidden(const char *caller)
{
    if (g_forbidden)
        dbg_err_crash(caller, "caller should not be checking trail version");
}

bool hookIndexOk(int which) { return which >= 0 && which < PFA_SETTING_HOOKS; }

} // namespace

int trl_input_version(void)
try {
    reportForbidden("trl_input_version");
    return g_version;
}
QMO_C_CATCH(qmoNullConv)

int trl_vers_is_less(int v)
try {
    reportForbidden("trl_vers_is_less");
    // An unset version is never less. With version 5, a v of 7 gives 1 and a v of 5 gives 0.
    return g_version != 0 && g_version < v;
}
QMO_C_CATCH(qmoNullConv)

int trl_vers_ge_lt(int low, int high)
try {
    reportForbidden("trl_vers_ge_lt");
    // Unlike trl_vers_is_less, this has no exception for an unset version: it counts as 0, so the
    // range 0 to 10 includes it.
    return low <= g_version && g_version < high;
}
QMO_C_CATCH(qmoNullConv)

void set_trl_input_version(int v)
try {
    g_version = v;
}
QMO_C_CATCH_VOID(qmoNullConv)

int trl_has_input_version(void)
try {
    // Does not report, so it may be asked while the checks are forbidden.
    return g_version != 0;
}
QMO_C_CATCH(qmoNullConv)

int forbid_trl_version_checks(int forbid)
try {
    // The old flag is returned so that a caller can restore it afterwards, which lets such
    // sections nest.
    int previous = g_forbidden;
    g_forbidden = forbid;
    return previous;
}
QMO_C_CATCH(qmoNullConv)

int trl_vers_in_range(int low, int high, int v)
try {
    // Tests the v it is given, not the stored version.
    return low <= v && v < high;
}
QMO_C_CATCH(qmoNullConv)

int pfa_setting_int_set(int value)
try {
    g_setting = value;
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_setting_int(void)
try {
    return g_setting;
}
QMO_C_CATCH(qmoNullConv)

int pfa_setting_name_set(int which, const wchar16 *name)
try {
    if (which < 0 || which >= PFA_SETTING_NAMES)
        return 100;
    int len = 0;
    // The name is measured before anything is copied, so a refused name leaves the old one whole.
    // The 33rd character is refused, as the last place is for the terminator.
    while (name && name[len])
        if (++len >= PFA_SETTING_NAME_SIZE)
            return 100;
    for (int i = 0; i < len; ++i)
        g_names[which][i] = name[i];
    g_names[which][len] = 0;
    return 0;
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *pfa_setting_name(int which)
try {
    // Points into the shared table, so a later pfa_setting_name_set for the same index changes the
    // text the caller sees.
    return which >= 0 && which < PFA_SETTING_NAMES ? g_names[which] : nullptr;
}
QMO_C_CATCH(qmoNullConv)

pfa_setting_hook pfa_setting_hook_set(int which, pfa_setting_hook hook)
try {
    // Null also means that the slot was empty, so the answer does not show whether the hook was
    // stored.
    if (!hookIndexOk(which))
        return nullptr;
    pfa_setting_hook previous = g_hooks[which];
    g_hooks[which] = hook;
    return previous;
}
QMO_C_CATCH(qmoNullConv)

pfa_setting_hook pfa_setting_hook_get(int which)
try {
    return hookIndexOk(which) ? g_hooks[which] : nullptr;
}
QMO_C_CATCH(qmoNullConv)

int pfa_setting_hook_call(int which, void *argument)
try {
    // An index out of range gives a null hook and so also ends in 1.
    pfa_setting_hook hook = pfa_setting_hook_get(which);
    return hook ? hook(argument) : 1;
}
QMO_C_CATCH(qmoNullConv)

int pfa_setting_stub(void)
try {
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int viz_preallocated_record(void **record_out)
{
    if (record_out)
        *record_out = nullptr;
    return 0;
}
