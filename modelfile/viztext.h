/*
** Value texts of the model file: one field value to its text and back by
** its value type (low four bits of the field's flags), string copies of
** fields, and the transcoding between the process's narrow text and the
** file's encoding.
**
** Sizing rule of the unsized text destinations: four bytes per byte (or
** wide character) of the source plus one, and at least VIZ_NUM_TEXT_SIZE.
*/
#pragma once

#include <cstddef>
#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

struct VIZ_DD_ENTRY;

/* Value types and the flag bits the value texts read. */
enum : int32_t {
    VIZ_TYPE_MASK = 0xF,
    VIZ_T_INT = 1,
    VIZ_T_DOUBLE = 2,
    VIZ_T_STRING = 3,
    VIZ_T_CHAR = 4,
    VIZ_T_SHORT = 5,
    VIZ_T_FLOAT = 6,
    VIZ_T_UCHAR = 7,
    VIZ_T_USHORT = 8,
    VIZ_T_INT9 = 9,
    VIZ_T_WSTRING = 10,
    VIZ_T_INT11 = 11,
    VIZ_F_INDIRECT = 0x10,     /* with VIZ_F_POINTER: one more indirection */
    VIZ_F_POINTER = 0x400,     /* the field holds a pointer to the string */
    VIZ_F_ARRAY_SLOT = 0x1000, /* a pointer held in an array slot (copying) */
    VIZ_F_DECIMAL = 0x20000,   /* reals are read as decimal text */
};

VYR_BEGIN_C

/* The text of the value at value into out; 1 when written, 0 for no value.
** int_out receives integer values, real_out doubles (0 below 1e-30),
** kind_out the value type (1 for types 5, 7, 8 and 9). */
int viz_format(VIZ_FILE *file, char *out, int flags, const void *value, int32_t *int_out, double *real_out,
               int *kind_out);
/* The value at value of a whole-number type as 32 bits; false for other
** types and no value. */
bool viz_whole_value(int flags, const void *value, int32_t *out);
/* Stores the value read from text at out; 1 on success, 0 on failure. */
int viz_scan_value(VIZ_FILE *file, const char *text, int flags, void *out);
/* As viz_scan_value; an inline string is cut to fit size bytes (size <= 0:
** the caller vouches for the room). */
int viz_scan_value_n(VIZ_FILE *file, const char *text, int flags, void *out, int size);
/* Copies one value of a field from source to target. Strings held by
** pointer (VIZ_F_POINTER, VIZ_F_ARRAY_SLOT) get new memory of declared_length
** characters, or the string's length plus one when that is 0, from the
** handle's memory manager (the general allocator without a handle). 1 on
** success, 0 for a bad type or no memory. */
int viz_copy_field_value(VIZ_FILE *file, const void *source, int flags, int declared_length, void *target);
/* Characters of a string of unit-byte characters before its terminator,
** looking at no more than limit of them (limit when none is there). */
size_t viz_text_length(const void *text, int unit, size_t limit);
/* viz_copy_field_value for a dictionary field: its value type, pointer bits
** and declared string capacity (an inline character array's last
** dimension, a pointer string's first; none for arrays of string
** pointers). Its global-storage bit is not an array-slot mark here. */
int viz_copy_field(VIZ_FILE *file, const void *source, const VIZ_DD_ENTRY *field, void *target);

/* Chooses the file encoding and converters once per handle. */
void viz_setup_transcoding(VIZ_FILE *file, int language, int utf8, int writing);
/* Copies text through the converters (writing: process to file; reading:
** file to process); a plain copy without transcoding. Gives out. */
char *viz_conv_strcpy(VIZ_FILE *file, char *out, const char *text, int reading);
/* A converted copy (reading direction) in new memory of the handle's memory
** manager into *out; null for a null text. */
char *viz_conv_make_scopy(VIZ_FILE *file, char **out, const char *text);
/* A block of size bytes for a value handed to the caller, from the
** handle's memory manager (small ones from its clumps); null on failure. */
void *viz_handle_getmem(VIZ_FILE *file, size_t size);
/* Wide strings to and from file text; each gives its destination. */
char *viz_format_wide(VIZ_FILE *file, char *out, const wchar16 *wide_text);
wchar16 *viz_scan_wide(VIZ_FILE *file, wchar16 *wide_out, const char *text);

VYR_END_C

/* The first blank of a line, or null. Lines are short: a plain loop beats
** the library's vector search there. */
inline const char *viz_first_blank(const char *s)
{
    while (*s && *s != ' ')
        s++;
    return *s ? s : nullptr;
}
/* The text after the first blank of a line, or its end. */
inline const char *viz_after_blank(const char *s)
{
    while (*s && *s != ' ')
        s++;
    return *s ? s + 1 : s;
}
/* Whether a value text is the no-value mark "NULL". */
inline bool viz_is_null_text(const char *v)
{
    return v[0] == 'N' && v[1] == 'U' && v[2] == 'L' && v[3] == 'L' && v[4] == '\0';
}
