/*
** Run mode: one process-wide number switching the core's debugging and
** tracing (0 is normal operation), a list of extra active numbers, and the
** interaction mode the reporters read. No locks: set-up calls write them,
** everything else reads.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* The current run mode; only set_run_mode writes it. Read directly where a
** silent report must cost no call. */
VYR_EXPORT extern int vyr_run_mode_current;

VYR_EXPORT int get_run_mode(void);
/* Returns the previous mode; a refused change leaves everything alone. */
VYR_EXPORT int set_run_mode(int mode);
VYR_EXPORT int run_mode_is_active(int number);
VYR_EXPORT int run_mode_add_active(int number);
/* Removes every occurrence. */
VYR_EXPORT int run_mode_remove_active(int number);
VYR_EXPORT int run_mode_free_active(void);
VYR_EXPORT int run_mode_is_off(void);
/* 9029, 9129, 9229, 9329. */
VYR_EXPORT int run_mode_is_regression(void);
/* Single-step modes 1111 and 2222 are refused during a regression run unless
** ALLOW_SINGLE_STEP is "YES" in any case. */
VYR_EXPORT int can_change_run_mode(int mode);
/* Switches the levelled writer's output and crash, the raise signal, the
** array debugger's forced extension and the run mode (-1 or 0) together. */
VYR_EXPORT void set_debug_run_mode(int flag);
/* 1 once VYR_SHOW_PICKS_MODE is set (any value) or 1112 is active. */
VYR_EXPORT int vyr_show_picks_mode(void);

/* The host's interaction mode: 0 at start, 1 interactive. */
VYR_EXPORT int vyr_interaction_mode_set(int mode);
VYR_EXPORT int vyr_interaction_mode_get(void);

VYR_END_C
