/*
** The base64 codec (alphabet "A-Za-z0-9+/", pad "="), as the multipart
** streams and the base64 stream buffer use it.
**
** The decoder takes whole quartets only: a text whose length is not a
** multiple of 4, a pad in the first two places of a quartet, a pad followed
** by more text, or any character outside the alphabet (white space and line
** breaks included) is malformed. A last quartet "xy=z" is accepted and
** gives one byte.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* Writes the encoding of len bytes to out (4 characters per started group
** of 3, no NUL, no line breaks); the number of characters written. out holds
** at least len / 3 * 4 + 4 bytes. */
VYR_EXPORT int qmoBase64Encode(const void *data, int len, char *out);

/* Decodes a NUL-terminated text. *len holds the capacity of out on entry
** and the full decoded length on return, also when that exceeds the
** capacity (the bytes beyond it are counted, not stored). False on malformed
** text; *len is then unchanged, though out may hold the bytes of the
** quartets before the fault. */
VYR_EXPORT bool qmoBase64Decode(const char *text, void *out, int *len);

/* Whether the low byte of c is a base64 character or "=". */
VYR_EXPORT bool qmoBase64IsChar(int c);

VYR_END_C
