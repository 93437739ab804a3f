/*
** The exception barrier's answer for the file-access layer's C functions:
** PFA_E_OUT_OF_MEMORY when memory ran out, PFA_E_ERROR otherwise.
*/
#pragma once

#include "basictk/rtlcore/qmocbarrier.h"
#include "fileaccess/pfafile.h"

using pfaConv = qmoReturnedConv<PFA_E_OUT_OF_MEMORY, PFA_E_ERROR>;
/* The dispatchers answer -1, as for a method that is missing. */
using pfaCallConv = qmoReturnedConv<-1, -1>;
