/*
** Content hints of a model file: before a file record is opened its location
** is told which model the file belongs to, in what mode it is opened and,
** for a new file, which product writes it.
*/
#pragma once

#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

enum : int32_t {
    VIZ_HINT_GRAPHICS = 0xA, /* added to the hint flags of a graphics-only handle */
    VIZ_HINT_APART = 8,      /* added for a handle whose sections lie apart */
    VIZ_HINT_LOCKED = 0x10,  /* added to the open flags of a locked retrieve */
};

VYR_BEGIN_C

/* Gives pfa the handle's content hints for reading (reading nonzero) or
** writing; the status of the file layer's hint call, 92 for a bad handle. */
int viz_set_pfa_context(VIZ_FILE *file, pfa_file *pfa, int reading);

VYR_END_C
