/*
** Exit functions: an ordered list the unload runs once, newest first, each
** called with the exit type. The list runs from an exit-only load row placed
** after the rows of the libraries its functions use, so it runs before their
** own exits.
*/
#pragma once

#include "platform/vyrexport.h"

typedef void (*vyr_exit_fn)(int type);

enum { VYR_EXIT_NORMAL = 1, VYR_EXIT_OTHER = 2, VYR_EXIT_STATUS3 = 3, VYR_EXIT_SERIOUS = 4 };

VYR_BEGIN_C
/* 1 when registered (at the front), 0 when the list cannot be made. */
VYR_EXPORT int vyr_add_exit_function(vyr_exit_fn fn);
/* 1 when found and removed. */
VYR_EXPORT int vyr_remove_exit_function(vyr_exit_fn fn);
/* The first time only, calls every exit function front to back with the
** type, then the memory manager's leak report; every time, then the
** clean-up (vyr_exit_cleanup, which itself runs once). */
VYR_EXPORT void vyr_run_exit_functions(int type);
VYR_END_C
