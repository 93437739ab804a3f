/*
** How many workers the process may keep busy.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 1 while memory debugging is configured, else the processor count. */
VYR_EXPORT int vyr_worker_count(void);

VYR_END_C
