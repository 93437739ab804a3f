/*
** The text field writer: one field (or one value of an array row) to a
** line of the classic or compact text form. Fields get numbers in the
** compact forms ("@name number type" lines), runs of equal array values are
** written as "count*value", and rows wrap at column 78.
*/
#pragma once

#include <cstdint>

#include "modelfile/vizdd.h"
#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

/* What viz_putfield writes as the value text. */
enum : int32_t {
    VIZ_PUT_POINTER = 1, /* "->" or "NULL" */
    VIZ_PUT_VALUE = 2,   /* the value by its type; empty without a value */
    VIZ_PUT_NULL = 3,
    VIZ_PUT_DIMS = 4,
    VIZ_PUT_ARRAY = 5, /* an array's header: its dimensions */
    VIZ_PUT_NULL2 = 6,
    VIZ_PUT_DIMS2 = 7,
};

/* Row modes. */
enum : int32_t {
    VIZ_ROW_SINGLE = 0,
    VIZ_ROW_START = 1,
    VIZ_ROW_NEXT = 2,
    VIZ_ROW_LAST = 3,
    VIZ_ROW_SINGLE_NODE = 6, /* a single line that opens a nested XML node */
};

struct viz_putfield_args {
    VIZ_FILE *file;
    int level;
    VIZ_DD_ENTRY *entry;
    const void *value; /* the value's address; for VIZ_PUT_POINTER the pointer */
    int kind;          /* VIZ_PUT_* */
    int row_mode;      /* VIZ_ROW_* */
    int *column;       /* running column of the row */
    int32_t *dims;     /* dimensions, or the row's current indices */
    int count;         /* dimensions minus one, or the row's dimension */
};

/* What the value-edit hook (the handle's notify_fn while a header section
** is written) is offered: it may change the value in place (never
** lengthening a string) and set *changed to 1. */
struct viz_value_edit {
    int type;         /* value type */
    int length;       /* string length in characters; 0 for other types */
    const char *name; /* the variant prefix and the field name */
    void *buffer;     /* the value's copy */
    int *changed;
};
typedef void (*viz_value_edit_fn)(viz_value_edit *edit, int unused);

VYR_BEGIN_C

/* Writes one field; the number of characters written. */
int viz_putfield(const viz_putfield_args *args);
/* Offers the value at *value to the handle's value-edit hook; 1 when it
** changed it (*value then points at the edited copy), else 0. */
int viz_maybe_mod_val(VIZ_FILE *file, const char *name, int flags, const void **value);
/* The field's number into *number: 1 when it already had one in this write
** generation, 0 when it got a new one. */
int viz_field_number(VIZ_FILE *file, VIZ_DD_ENTRY *entry, int *number);
/* Writes "[d0][d1]..." for dims[0..count] (count 0 to 3) at out; gives the
** end of the text. */
char *viz_put_dims(char *out, const int32_t *dims, int count);
/* The field-number counter, reset to 0. */
int viz_take_field_count(VIZ_FILE *file);
/* Releases the handle's field numbers under variant prefixes. */
void viz_free_prefix_list(VIZ_FILE *file);

VYR_END_C
