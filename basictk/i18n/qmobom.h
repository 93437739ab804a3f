/*
** Byte-order marks of the five Unicode encodings (EncodingT 1 to 5).
**
** Recognition decides by the first byte; FF FE 00 00 is UTF-32 little
** endian whenever four bytes are available, UTF-16 little endian otherwise.
** Nothing is written or stored unless a whole mark fits or is found.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* Length of the mark at data (2, 3 or 4), or 0; on a mark *type gets its
** EncodingT, otherwise it is left alone. len is the bytes available. */
VYR_EXPORT int qmoUtfTypeFromBOM(int *type, const unsigned char *data, unsigned len);

/* Writes the mark of type (1 to 5) and returns its length; 0 and nothing
** written for a null buffer, another type or a buffer too small. */
VYR_EXPORT int qmoUtfTypeToBOM(unsigned char *buf, unsigned size, int type);

/* The encoding of the platform's wide text: 2, UTF-16 little endian. */
VYR_EXPORT int qmoUtfTypeUsedAsWide(void);

VYR_END_C
