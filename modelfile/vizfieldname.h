/*
** The field-name table of a handle: "@name number" declarations of the
** compact text form (and the compact binary form's declarators), up to 100
** blocks of 4096 slots allocated per block on first use. A slot number is
** block * 4096 + index; numbers outside the table are refused.
*/
#pragma once

#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

enum : int32_t {
    VIZ_FIELD_NAME_LEN = 36, /* longer names are cut to this and traced */
    VIZ_FIELD_SLOTS = VIZ_FIELD_CHUNKS * VIZ_FIELD_CHUNK_SIZE,
};

struct viz_field_slot {
    char name[VIZ_FIELD_NAME_LEN + 1];
    char variant[VIZ_FIELD_NAME_LEN + 1]; /* "(...)" after the name, or empty */
    const void *entry;
    const void *variant_entry;
    const void *owner;
};

VYR_BEGIN_C

/* Registers name under number; 1, or 0 for a name or variant text that is
** too long (stored cut, or dropped) or a number outside the table. */
int viz_register_field_name(VIZ_FILE *file, int number, const char *name);
/* The slot of number, null when none is registered there. */
viz_field_slot *viz_field_name_slot(VIZ_FILE *file, int number);

/* The model-file trace (VIZ_DEBUG): "VIZ file name(line):message text";
** 1 when it traced. */
int viz_debug_trace(VIZ_FILE *file, const char *message, const char *text);

VYR_END_C
