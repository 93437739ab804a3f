/*
** The installation: the product prefix, the install root
** ("SYSTEM_DIRECTORY", else the environment variable named by the prefix),
** paths below it, and the directory variables of the installation's text,
** menu, help and machine-object directories in a language variant and the
** default ("usascii") one. Hosting applications call the set-ups; the
** library's own roads only read the variables.
**
** Without an install root nothing ends the process: system_dir reports on
** the standard error stream and answers null, and the defaults below it
** are empty.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* With out, hands out the stored prefix; without, stores prefix (when given).
** 0. */
VYR_EXPORT int product_prefix(const char **out, const char *prefix);
VYR_EXPORT const char *product_prefix_or_default(void);
VYR_EXPORT int product_prefix_is_default(void);
/* Stores the prefix and, when <PREFIX>_DIRECTORY is set, takes it as the
** install root. 1. */
VYR_EXPORT int setup_system_dir_from_env(const char *prefix);
/* The install root, or null after "system directory not found, (check
** configuration)" on the standard error stream. */
VYR_EXPORT const wchar16 *system_dir(void);
/* The table's one-time start-up, storing root first when given: 1 the first
** time, 0 afterwards. */
VYR_EXPORT int setup_base_dirs(const wchar16 *root);
/* The user's home directory as a full name, found once; empty when none. */
VYR_EXPORT const wchar16 *home_dir(void);
/* The install root, suffix and a '/' (unless the result ends in one) as a
** directory's full name in out (PFA_NAME_SIZE); empty without a root or
** for a text that makes no record. 0. */
VYR_EXPORT int root_subdir(const char *suffix, wchar16 *out);

VYR_EXPORT int setup_menu_dirs(const char *app_dir, const char *language, int flag);
/* 0 when no machine name is known (the other variables still set), else 1. */
VYR_EXPORT int setup_text_dirs(const char *ignored, const char *language, int flag);
VYR_EXPORT int setup_help_dirs(const char *ignored, const char *language, int flag);
VYR_EXPORT int setup_object_dir(void);

VYR_END_C
