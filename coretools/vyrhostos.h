/*
** The operating-system family the core runs on. The platform answers as
** the NT family (version 10.0), so the 9x-only branches never run.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 1 on the 9x family, 0 on the NT family; asked once and kept. */
VYR_EXPORT int vyr_is_win9x(void);

VYR_END_C
