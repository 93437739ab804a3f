/*
** User-data sections of a model file as the application-data module reads
** them: one section per value, named "UD~" and the value's name, holding
** one Vyr_User_Data record written through the structure codec. The
** record's value is a variant chosen by its data type.
*/
#pragma once

#include "modeldata/namelistacc.h"
#include "modelfile/vizdd.h"
#include "modelfile/viztoc.h"
#include "platform/vyrexport.h"

enum { UD_PREFIX_LENGTH = 3 }; /* "UD~" */

VYR_BEGIN_C

/* The table of a Vyr_User_Data record (a pointer table). */
VIZ_DD_ENTRY *viz_user_data_dd_entry(void);
/* "UD~" and the value's name (each byte one unit) into out; 0 when the
** name is empty or too long for a section. */
int viz_ud_section_name(const char *name, char16_t out[VIZ_TOC_NAME_SIZE]);
/* 1 when a section name begins "UD~". */
int viz_is_ud_section_name(const char16_t *name);
/* 1 when the file (version above 955, table of contents readable) holds a
** section whose name begins "UD~". */
int viz_has_ud_sections(VIZ_FILE *file);
/* Reads the section "UD~" + name into *out (a new record the caller frees
** with nl_free_userdata): viz_read_tagstruct's status, 100 for a null
** handle or name, 92 for a name too long for a section. */
int viz_read_ud_section(VIZ_FILE *file, const char *name, Vyr_User_Data **out);
/* *names: an xar of name slots (the part after "UD~") in table order, null
** when none. 0, or 92 for a missing handle, table of contents or output. */
int viz_list_ud_names(VIZ_FILE *file, int *count, char16_t (**names)[VIZ_TOC_NAME_SIZE], int hint);
/* The origin file of a session model {id, type}, opened for input with the
** any-type data type 29; null when there is none. */
VIZ_FILE *viz_open_origin_model(const void *model);

VYR_END_C
