/*
** The loaded model as a PDM object: the process-wide switches it reads.
** While register_dependency_renames is on, a dependency added to a model
** under a changed name also records the rename in the model's dependency
** database; the merge rewrite turns it off for its duration, since the
** merged file keeps the names it was given. On at start; one thread.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* The previous value. */
int set_register_dependency_renames(int value);
int get_register_dependency_renames(void);

VYR_END_C
