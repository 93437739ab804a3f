/*
** Numbered debug switches of the numerics, process-wide: a flag is read
** from the environment the first time it is asked for ("DEBUG_FLAG_<n>",
** else the variable named after the flag), can be set and toggled, listed
** and released. Outside a debug run mode every flag reads 0. Not for
** concurrent use: the callers diagnose on one thread.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* The flag's value; the first call of a flag in a debug run mode reads it
** and prints one trace line. An unnamed entry takes name (copied). A
** negative n, or a table that cannot grow, gives 0. */
int get_debug_flag(int n, const char *name);
/* The previous value (-1 when never read); -1 and nothing changed for a
** negative n or a table that cannot grow. */
int set_debug_flag(int n, int value);
/* set_debug_flag(n, !get_debug_flag(n, "")). */
int toggle_debug_flag(int n);
/* Prints every named flag; returns 0. */
int list_debug_flags(void);
/* Frees the table and its names; a later use creates it again. */
int free_debug_flags(void);

VYR_END_C
