/*
** Model subtypes: the table of subtype names named after a model type in a
** header ("PART/BULK").
*/
#pragma once

#include "platform/vyrexport.h"
#include <cstdint>

enum : int32_t {
    VIZ_SUBTYPE_COUNT = 28, /* indices 0 (empty) to 27 */
    VIZ_SUBTYPE_NONE = -2,
    VIZ_SUBTYPE_GENERIC = -3,
};

VYR_BEGIN_C

/* The name for 0 to 27; any other index gives "". */
const char *viz_subtype_name(int index);
/* 1 to 27; "TOP_POSEFIG" 25, "SUB_POSEFIG" 26; -1 for null, empty or unknown. */
int viz_subtype_from_name(const char *name);
/* The message id of a subtype for an object type; 0 when none. */
int32_t viz_subtype_message_id(int data_type, int subtype);

VYR_END_C
