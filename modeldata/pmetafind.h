/*
** Finding a model by name: in the session name list of its object type, in
** the ghost list of models loaded for reference, or by its file along the
** search path. An instance not yet known is made from its generic's record
** and kept as a ghost; its neutral data come through the file layer.
**
** Names taken from dependencies and model files are data: a name that
** would lead out of its directory (a separator, "." or "..") finds
** nothing. Paths are handed out in process-wide buffers that the next call
** of the same function overwrites (one thread, as the rest of the store).
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

struct DbmsOp_Info;
struct P_object;

VYR_BEGIN_C

/* ---- lookups (model handles are borrowed: the list or ghost keeps them) */

/* The record of the name (or of the item id when not -1) in the type's
** name list; else by name: with allow_load pmeta_find_or_load_by_name,
** without find_model_in_ghost_list. Null when the type has no list. */
void *pmeta_find_model(const wchar16 *name, int type, int id, int load, int allow_load);
void *pmeta_find_model_by_id(int type, int id);
/* The type from the name's extension. */
void *pmeta_find_model_by_file_name(const wchar16 *name, int load);
void *pmeta_get_model_by_name(const wchar16 *name, int type, int load);
void *pmeta_lookup_model_by_name(const wchar16 *name, int type, int load);
P_object *pmeta_p_obj_by_name(const wchar16 *name, int type, int id, int load);
P_object *pmeta_p_obj_of(void *handle);
/* Ghost entry of the name's full name (instance<generic> or the generic);
** null without a generic part. */
void *find_model_in_ghost_list(int type, const wchar16 *name);
/* By inst_name (or name), then by inst_name<name>. */
void *find_model_by_inst_name(const wchar16 *name, const wchar16 *inst_name, int type);
/* Ghost list, then an instance made from its generic (found or loaded) and
** kept as a ghost under its full name. *instance (MDL_NAME_BUF units, may
** be null) gets the instance part, empty without one. A plain name that is
** neither listed nor a ghost is not found. */
void *pmeta_find_or_load_by_name(int type, const wchar16 *name, int load, wchar16 *instance);
/* The session's model of that name, else null. */
void *pmeta_find_or_load_model(const wchar16 *name, int type, const wchar16 *dir);
/* Target takes everything of the source, revision data included; 1. */
int pmeta_copy_model_all(void *target, void *source);

/* ---- model files ---- */

/* The model's file along the search path (in dir first when given), its
** name lower-cased where such a file is there; null when none. Leaves
** "USR_OBJECT_DIR" as it found it when dir is given, else empty. */
const wchar16 *find_model_file(const wchar16 *name, int type, const wchar16 *dir);
/* A name without a known type: itself when it is an existing file; else
** find_model_file of its name field, type and directory. */
const wchar16 *resolve_model_file(const wchar16 *name);
/* 1 when path (MDL_NAME_BUF units) names a file: its canonical form
** exists, in some version when it has no version suffix; or it exists
** without its version suffix, which then goes from path too. */
int check_versioned_file(wchar16 *path);
/* The number after the last "." of the last path element when that follows
** another "." (a leading dot not counted) and is all digits; name cut
** there. -1 (name unchanged) otherwise. */
int strip_version_suffix(char *name);
/* 1 when the name's location answers the access test for mode and the
** record is no directory. */
int file_exists_not_dir(const char *name, int mode);
/* dir joined with name (or the name alone), normalised; null when the
** result does not fit. */
const wchar16 *make_search_path_name(const wchar16 *name, const wchar16 *dir);

/* ---- neutral data of instances loaded for reference ---- */

void make_instance_pfa(pfa_file *generic, const wchar16 *inst_name, pfa_file *inst_record, DbmsOp_Info *info);
int propagate_instance_nd(pfa_file *generic, pfa_file *instance, const wchar16 *generic_name, const wchar16 *inst_name,
                          void *model, int type, void *generic_model, void *inst_model);
int load_instance_nd(const wchar16 *generic_path, int type, const wchar16 *generic_name, const wchar16 *inst_name,
                     const wchar16 *full_name, void *generic_model, void *inst_model);
int search_and_load_instance_nd(int type, const wchar16 *generic_name, const wchar16 *inst_name,
                                const wchar16 *full_name, void *generic_model, void *inst_model);

VYR_END_C
