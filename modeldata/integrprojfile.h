/*
** The integration project in a file of its own (model-file type 39): the
** data-dictionary tables of the record, their run-time hooks, and the
** write and read of the file.
**
** In memory an item's three reference arrays hold item pointers; in the
** file they hold running indexes over all items of all difference records.
** While a write runs they are index arrays (a reference to no item of the
** project is -1) and the record's own arrays are put back after it, so the
** written record stays as it was; the read turns indexes into items, an
** index of no item becoming null.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "modeldata/integrproj.h"
#include "modelfile/vizdd.h"
#include "platform/vyrexport.h"

enum {
    INTEGR_FILE_TYPE = 39, /* the model-file type of a project file */
    INTEGR_NOT_OPENED = -333,
    INTEGR_NOT_MADE = 9,    /* the file could not be made */
    INTEGR_NOT_CLOSED = 65, /* closing failed; the file is deleted */
    INTEGR_MSG_FILE = 8671235,
};

VYR_BEGIN_C

/* The table of an Integr_proj record (a pointer table) and its parts. */
VIZ_DD_ENTRY *integr_proj_dd_entry(void);
VIZ_DD_ENTRY *integr_mapping_table_dd_entry(void);
VIZ_DD_ENTRY *integr_map_item_dd_entry(void);
VIZ_DD_ENTRY *integr_item_date_dd_entry(void);
/* Puts the ids_types_names entry into the row of that name of table. */
int integr_proj_put_ids_types_names(VIZ_DD_ENTRY *table, VIZ_FILE *file);

/* 0, 9 when the file cannot be made (or nothing is given), 65 when it
** cannot be closed; with report the failures show message 8671235. */
int write_integr_proj_file(Integr_proj *project, const wchar16 *path, int report);
/* Reads the project of the file; on success it becomes current with id -1,
** type value and name model_name. 0, -333 when the file cannot be opened,
** 4 when it holds no project, else the read's status. */
int read_integr_proj_file(const wchar16 *path, const wchar16 *model_name, int value);
/* Writes the project to the file of its name and type 303: 0, 4 without
** project or file name, else write_integr_proj_file's result. */
int integr_proj_save(Integr_proj *project, int report);

VYR_END_C
