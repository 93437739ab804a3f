/*
** The process-wide choice of compressor for the model file's compressed
** sections: non-zero makes them go through the zlib hooks instead of the
** model file's own coder. Nothing in this system turns it on.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 0 unless turned on. */
int pfa_zlib_switch(void);

VYR_END_C
