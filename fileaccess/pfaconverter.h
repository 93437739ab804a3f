/*
** Converters for file text in a given encoding.
*/
#pragma once

#include "basictk/i18n/qmouconv.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* A converter for the encoding (normalised first: 0 the language's native
** encoding, -1 its EUC, -2 the process encoding), or null; freed with
** qmoUConv_Dispose. */
VYR_EXPORT qmoUConverter *pfa_make_converter(int encoding, unsigned int substitution);

VYR_END_C
