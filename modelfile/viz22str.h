/*
** Row functions of the compact binary form: the equality tests of the
** value types and the string writers and readers of the four converter
** sets (plain narrow; plain with UTF-8 wide strings for older files;
** transcoded through the handle's converters with and without a wide
** converter).
**
** Row writers take a string (by value: the field's characters; by pointer:
** the pointer) and a size: the most bytes the source may hold, its NUL
** included (0: up to its NUL). The array routine also lowers the size of a
** plain string to the room left in the buffer, so a string that does not fit
** even an empty buffer is cut there.
**
** Row readers store into dest: by value the characters, size being the
** destination's capacity in bytes; by pointer a new string from the handle's
** memory manager, owned by the caller. A stored string longer than its
** destination or work area is cut there (the handle's text_truncated is set)
** and consumed up to its NUL, so the stream stays in step.
*/
#pragma once

#include "modelfile/viz22.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

int viz22_equal_int(const void *a, const void *b);
int viz22_equal_short(const void *a, const void *b);
int viz22_equal_char(const void *a, const void *b);
/* As numbers: 0.0 equals -0.0, a NaN equals nothing. */
int viz22_equal_double(const void *a, const void *b);
int viz22_equal_float(const void *a, const void *b);

/* Plain narrow strings (set A and B). */
void viz22_write_string_row(char **cur, const void *value, VIZ_FILE *file, int size);
void viz22_read_string_buf_row(char **cur, void *dest, VIZ_FILE *file, int size);
void viz22_read_string_alloc(char **cur, void *dest, VIZ_FILE *file, int size);
/* Wide strings narrowed by the core (set A and B). */
void viz22_write_wstring(char **cur, const void *value, VIZ_FILE *file, int size);
void viz22_read_wstring_buf(char **cur, void *dest, VIZ_FILE *file, int size);
void viz22_read_wstring_alloc(char **cur, void *dest, VIZ_FILE *file, int size);
void viz22_read_utf8_wstring_buf(char **cur, void *dest, VIZ_FILE *file, int size);
void viz22_read_utf8_wstring_alloc(char **cur, void *dest, VIZ_FILE *file, int size);

/* Transcoded strings (set C and D): 0xE8, at most 1600 bytes with the NUL. */
void viz22_conv_write_str_low(char **cur, const char *source, const char *source_end, qmoUConverter *target,
                              qmoUConverter *from);
void viz22_conv_write_str(char **cur, const void *value, VIZ_FILE *file, int size);
void viz22_conv_write_wstr(char **cur, const void *value, VIZ_FILE *file, int size);
void viz22_mbconv_write_wstr(char **cur, const void *value, VIZ_FILE *file, int size);
/* Converts the stored string at *cur into dest of capacity bytes (wide: a
** 16-bit terminator). */
void viz22_conv_read_string_buf_low(char **cur, char *dest, qmoUConverter *target, qmoUConverter *from, int capacity,
                                    int wide, VIZ_FILE *file);
void viz22_conv_read_string_buf(char **cur, void *dest, VIZ_FILE *file, int size);
void viz22_conv_read_wstring_buf(char **cur, void *dest, VIZ_FILE *file, int size);
void viz22_conv_read_wstring_alloc(char **cur, void *dest, VIZ_FILE *file, int size);
void viz22_mbconv_read_string_alloc(char **cur, void *dest, VIZ_FILE *file, int size);
void viz22_mbconv_read_wstring_buf(char **cur, void *dest, VIZ_FILE *file, int size);
void viz22_mbconv_read_wstring_alloc(char **cur, void *dest, VIZ_FILE *file, int size);

/* The stored string at *cur (escape dropped) into dest of capacity bytes,
** cut to fit; gives 1 when it was cut. The cursor ends after its NUL. */
int viz22_read_string_cut(char **cur, const char *end, char *dest, int capacity, const char *name);

VYR_END_C
