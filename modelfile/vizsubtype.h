/*
** Model subtypes: the table of subtype names named after a model type in a
** header ("PART/BULK"), which subtypes each object type accepts and lists,
** the subtype of a file (from its location when it can answer, else from
** its header), and the retyping of a file record by the application that
** authored it.
*/
#pragma once

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"
#include <cstdint>

enum : int32_t {
    VIZ_SUBTYPE_COUNT = 28, /* indices 0 (empty) to 27 */
    VIZ_SUBTYPE_NONE = -2,
    VIZ_SUBTYPE_GENERIC = -3,
    VIZ_SUBTYPE_TEXT_SIZE = 260, /* wide units of a subtype's message text */
    VIZ_ICON_NAME_SIZE = 32,
};

VYR_BEGIN_C

/* The name for 0 to 27; any other index gives "". */
const char *viz_subtype_name(int index);
/* 1 to 27; "TOP_POSEFIG" 25, "SUB_POSEFIG" 26; -1 for null, empty or unknown. */
int viz_subtype_from_name(const char *name);
/* The message id of a subtype for an object type; 0 when none. */
int32_t viz_subtype_message_id(int data_type, int subtype);
/* The subtype's message text into text_out (VIZ_SUBTYPE_TEXT_SIZE units,
** cut to fit); 1, or 0 with text_out cleared for a subtype without one. */
int viz_subtype_message(int object_type, int subtype, char16_t *text_out);
int viz_subtype_allowed(int object_type, int subtype);
/* A new core array of the type's subtypes in menu order in *list_out, and
** its count; 0 and null for a type without a list. */
int viz_allowed_subtypes(int object_type, int **list_out);
int viz_default_subtype(int object_type);
int viz_type_has_subtypes(int object_type);
/* The subtype of a model file into *subtype_out (-2 none); 1 on success,
** 0 for a null argument or a header that cannot be read. */
int viz_get_file_subtype(pfa_file *record, int *subtype_out, int check_attribute, int pdm_from_file);
/* The icon of an Inventor file by its subtype into name_out
** (VIZ_ICON_NAME_SIZE bytes); 1 when a name was given. */
int viz_inventor_icon_name(pfa_file *record, char *name_out);
/* Retypes the record by its authoring application (the location's file
** attribute 1): 0, the attribute query's failure, 1 for a record without an
** extension, or the failure to set the type. */
int pfa_set_type_by_author(pfa_file *record);

VYR_END_C
