/*
** Trail input versions: the version of the trail being read (0: none)
** guards behaviour that changed between trail versions; a caller may forbid
** the checks where their answer must not matter. Also a few process-wide
** file-layer settings and hooks. All state is process-wide and unlocked.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

enum { PFA_SETTING_NAME_SIZE = 33, PFA_SETTING_NAMES = 2, PFA_SETTING_HOOKS = 3 };

typedef int (*pfa_setting_hook)(void *argument);

VYR_BEGIN_C

VYR_EXPORT int trl_input_version(void);
/* 1 when a version is set and is below v. */
VYR_EXPORT int trl_vers_is_less(int v);
/* 1 when low <= version < high. */
VYR_EXPORT int trl_vers_ge_lt(int low, int high);
VYR_EXPORT void set_trl_input_version(int v);
VYR_EXPORT int trl_has_input_version(void);
/* The previous flag. While set, the version tests report their caller. */
VYR_EXPORT int forbid_trl_version_checks(int forbid);
VYR_EXPORT int trl_vers_in_range(int low, int high, int v);

/* The integer setting: the setter returns 0. */
VYR_EXPORT int pfa_setting_int_set(int value);
VYR_EXPORT int pfa_setting_int(void);
/* Names 0 and 1 of at most 32 characters: 100 for a longer name (nothing
** changes) or another index, else 0; null clears. */
VYR_EXPORT int pfa_setting_name_set(int which, const wchar16 *name);
VYR_EXPORT const wchar16 *pfa_setting_name(int which);
/* Hooks 0 to 2: the setter returns the previous hook. */
VYR_EXPORT pfa_setting_hook pfa_setting_hook_set(int which, pfa_setting_hook hook);
VYR_EXPORT pfa_setting_hook pfa_setting_hook_get(int which);
/* 1 when no hook is set, else the hook's answer. */
VYR_EXPORT int pfa_setting_hook_call(int which, void *argument);
/* Always 1. */
VYR_EXPORT int pfa_setting_stub(void);

/* The record a structure reader fills in place of one it would allocate:
** 1 and the record when a host provides one; no host does here, so 0 and
** a null record. */
int viz_preallocated_record(void **record_out);

VYR_END_C
