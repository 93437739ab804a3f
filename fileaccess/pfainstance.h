/*
** Instance names: the name field of a record whose object type allows
** family-table instances may read `instance<generic>`, addressing the
** instance inside its generic's file (flag PFA_FL_INSTANCE marks that form).
** Records turn between the instance form and the generic form, carry a
** second record naming the instance (their instance record), and find the
** file of the generic that holds an instance: beside it, through the
** location's library search, or in the other PDM space.
**
** The names come from model files and ND, so neither part may step out of
** the record's directory: a part holding '/' or '\\' does not split, and
** the namers refuse such instances.
**
** The PDM spaces are two directories the host gives through ND hook 1 under
** "PDM_WORKSPACE" and "PDM_COMMONSPACE".
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

enum { PFA_INSTANCE_PART31 = 32 }; /* parts of the 31-character splitter, terminator included */

VYR_BEGIN_C

/* ---- splitting and naming ---- */

/* Generic and instance (260 bytes each) of the name field; a text not of
** the instance form gives itself and "". 9 for a null out or an invalid
** record (both outs emptied first). */
VYR_EXPORT int pfa_split_instance_name(pfa_file *record, char *generic, char *instance);
VYR_EXPORT int pfa_split_instance_wname(pfa_file *record, wchar16 *generic, wchar16 *instance);
/* Parts of at most 31 characters: 6 for a longer part, 9 a null argument. */
VYR_EXPORT int pfa_split_instance_wname31(pfa_file *record, wchar16 *generic, wchar16 *instance);
/* The name field becomes instance<generic> and the flag is set; the
** attachments stay. 9 invalid record, null or unsafe instance, or a name
** too long; 17 when the record already has the instance form. */
VYR_EXPORT int pfa_make_instance_name(pfa_file *record, const char *instance);
/* The same, then the version text is emptied (dropping the attachments
** when it held text). */
VYR_EXPORT int pfa_make_instance_wname(pfa_file *record, const wchar16 *instance);
/* 1 when the extension's type allows instances and the name splits into a
** non-empty instance: name and extension folded, flag set, type derived. */
VYR_EXPORT int pfa_mark_instance_name(pfa_file *record);
/* 1 when the name splits into a non-empty instance: the flag goes, the name
** becomes the generic's; with drop_version, unless the location keeps an
** instance index, the version goes too. *instance (260 bytes) gets the
** instance's name. */
VYR_EXPORT int pfa_instance_to_generic(pfa_file *record, char *instance, int drop_version);
/* The same, the name becoming the instance's own; *generic (260 units) the
** generic's name. */
VYR_EXPORT int pfa_instance_to_own_name(pfa_file *record, wchar16 *generic);

/* ---- the instance record ---- */

/* The record takes ownership of inst, replacing and freeing an earlier one:
** 9 unless both are valid and inst has the instance form, 2 when the kind
** cannot be registered, 16 when the slot cannot be made. */
VYR_EXPORT int pfa_add_inst_pfa(pfa_file *record, pfa_file *inst);
/* 9 invalid record or null out, 2 none attached; with take the record gives
** the instance record up to the caller. */
VYR_EXPORT int pfa_get_inst_pfa(pfa_file *record, pfa_file **out, int take);

/* ---- the generic of an instance ---- */

/* A new record naming the generic's file, or null. */
VYR_EXPORT pfa_file *pfa_find_generic_of_instance(pfa_file *record);
VYR_EXPORT pfa_file *pfa_find_generic_in_pdm_spaces(pfa_file *record);

/* ---- the PDM spaces ---- */

/* 0 and the directory (260 units), or 4 when hook 1 is missing or gives
** nothing (out emptied). */
VYR_EXPORT int pfa_pdm_workspace_dir(wchar16 *out);
VYR_EXPORT int pfa_pdm_commonspace_dir(wchar16 *out);
/* 1 when the path begins with the workspace or the common space. */
VYR_EXPORT int pfa_in_pdm_space(const wchar16 *path);
/* 1 when the record lies in one space and the target was given the other's
** directory. */
VYR_EXPORT int pfa_other_pdm_space(pfa_file *record, pfa_file *target);

VYR_END_C
