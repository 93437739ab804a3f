/*
** The recorded model reference: two integers and a model name that a host
** records while it works on one model. While one is recorded, a file in the
** workspace does not count as a workspace copy of a model homed elsewhere.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

enum { MODEL_REF_NAME_SIZE = 32 };

struct model_ref {
    int32_t first;
    int32_t second;
    wchar16 name[MODEL_REF_NAME_SIZE]; /* at most 31 characters */
};

VYR_BEGIN_C

/* 1 when a name was given: stores both integers and the name (empty for
** null; cut at 31 characters); the reference counts as recorded exactly
** when a name was given. */
VYR_EXPORT int record_model_ref(int first, int second, const wchar16 *name);
/* The reference while one is recorded, else null. */
VYR_EXPORT const model_ref *recorded_model_ref(void);
VYR_EXPORT const wchar16 *recorded_model_ref_name(void);
/* The previous flag. */
VYR_EXPORT int set_model_ref_recorded(int recorded);

VYR_END_C
