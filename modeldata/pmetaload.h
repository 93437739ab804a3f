/*
** Model records loaded from files, and model files read for their metadata
** alone: the version key of the header, the unique id of the P_object, and
** the current P_object read from an open file.
*/
#pragma once

#include "fileaccess/pfafile.h"
#include "modeldata/dbmsop.h"
#include "modeldata/pobject.h"
#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* Loads the model record of a file: 1 and the record in *out (when out is
** given; else it is released), 0 when the file does not open or gives no
** record. A file name of an instance ("inst<generic>.ext") gives the
** instance's own record, a deep copy out of its generic's. */
int pmeta_load_model_file(const char16_t *file_name, void **out, DbmsOp_Info *dbmsop);
int pmeta_load_model(const char16_t *file_name, void **out);

/* 0 and a new key in *out (the caller frees it with rlsmem); 100 when the
** file does not open or its header sets no key; 99 for a null argument. */
int viz_read_file_ver_key(pfa_file *record, pobj_uobj_id **out);
/* 0 and a new copy of the P_object's unique id in *out (rlsmem), 4 when it
** has none, 100 when the file does not open or read; 99 for a null out. */
int viz_read_file_uobj_id(const char16_t *path, pobj_uobj_id **out, DbmsOp_Info *dbmsop);
/* Reads the P_object of the file path (version above 0: that version)
** into *out (made when empty), keeping what the slot had for a file without
** one: viz_read_p_obj_nd's answer, 0 when the file does not open. */
int pmeta_read_file_p_obj(const char16_t *path, int version, P_object **out);
/* A new current P_object read from the file; freed again when nothing is
** read. */
void pmeta_current_p_obj_read(VIZ_FILE *file);
/* pmeta_current_p_obj_read for files above version 102. */
void pmeta_viz_read_current(VIZ_FILE *file, void *unused, int file_version);
void pmeta_viz_read_current_any(VIZ_FILE *file, void *unused);

VYR_END_C
