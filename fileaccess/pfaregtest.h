/*
** Regression runs keep their registry values under a key of their own,
** named after the directory the run works in.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 1 in a regression run mode or while run mode -151 is active, else 0. */
VYR_EXPORT int regression_mode_active(void);
/* In a regression mode: "regtest\" and the last 32 characters of the current
** directory's full name, separators made blanks; computed once and kept.
** Also stored through out when given. Null outside regression modes. */
VYR_EXPORT const char *regtest_key_name(const char **out);

VYR_END_C
