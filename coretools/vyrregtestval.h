/*
** Registry values of the file layer's regression runs: in a regression run
** mode they go under the run's own key (named after its directory), so runs
** in different directories keep apart; otherwise under the caller's subkey.
** The operations are the vendor key's probed ones (vyrvendorreg.h).
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

VYR_EXPORT int regtest_reg_set(const char *subkey, const char *name, const char *text);
/* 1 and the value in destination (size bytes); 0 with destination empty
** when it cannot be read or does not fit. */
VYR_EXPORT int regtest_reg_get(const char *subkey, const char *name, char *destination, int size);
VYR_EXPORT int regtest_reg_delete_value(const char *subkey, const char *name);

VYR_END_C
