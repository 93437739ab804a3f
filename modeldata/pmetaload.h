/*
** Model files read for their metadata alone: the version key of the
** header, the unique id of the P_object, and the current P_object read
** from an open file.
*/
#pragma once

#include "fileaccess/pfafile.h"
#include "modeldata/dbmsop.h"
#include "modeldata/pobject.h"
#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 0 and a new key in *out (the caller frees it with rlsmem); 100 when the
** file does not open or its header sets no key; 99 for a null argument. */
int viz_read_file_ver_key(pfa_file *record, pobj_uobj_id **out);
/* 0 and a new copy of the P_object's unique id in *out (rlsmem), 4 when it
** has none, 100 when the file does not open or read; 99 for a null out. */
int viz_read_file_uobj_id(const char16_t *path, pobj_uobj_id **out, DbmsOp_Info *dbmsop);
/* A new current P_object read from the file; freed again when nothing is
** read. */
void pmeta_current_p_obj_read(VIZ_FILE *file);
/* pmeta_current_p_obj_read for files above version 102. */
void pmeta_viz_read_current(VIZ_FILE *file, void *unused, int file_version);
void pmeta_viz_read_current_any(VIZ_FILE *file, void *unused);

VYR_END_C
