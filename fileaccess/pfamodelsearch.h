/*
** Model search: which directory variables a search for models walks, and the
** entry points that find models by name. The component switches
** (searchswitch.h) turn into a comma-separated component list (the object
** directory, the workspace, the common space, the current directory, the
** project directories by default); a search record may carry a switch copy
** of its own so that one search differs without touching the others. The
** workspace and common space are directory variables the host sets.
**
** Process-wide state (switches, the cached list, the settings) is unlocked:
** searches run on the calling thread under the exported interface's lock.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfasearch.h"
#include "platform/vyrexport.h"

/* Components by number. */
enum {
    SEARCH_COMP_OBJECT_DIR = 0,
    SEARCH_COMP_WORKSPACE = 1,
    SEARCH_COMP_COMMONSPACE = 2,
    SEARCH_COMP_TEMP_OVERRIDE = 3,
    SEARCH_COMP_CURRENT_DIR = 4,
    SEARCH_COMP_FORMATS = 5,
    SEARCH_COMP_TRAIL = 6,
    SEARCH_COMP_PROJECT = 7,
    SEARCH_COMP_DEF_SEARCH = 8,
    SEARCH_COMP_LIBRARY = 9,
    SEARCH_COMP_POSEFIG = 10,
    SEARCH_COMP_TEXTURES = 11,
    SEARCH_COMP_PIPE_FITTINGS = 12,
    SEARCH_COMP_TEMPLATES = 13,
    SEARCH_COMP_VIEW_SYMBOLS = 14,
};

/* The settings no search reads. */
enum { SEARCH_SPARE_FLAGS = 3 };

VYR_BEGIN_C

/* ---- component lists and settings ---- */

/* The component list of switches (null: the process-wide array): rebuilt
** when their changed flag is set (which clears it), else the process-wide
** cached list. Valid until the next call on this thread. */
VYR_EXPORT const char *search_component_list(int *switches);
/* A new copy of the process-wide switches (changed flag included), for a
** search record; null when memory is out. */
VYR_EXPORT int *search_switch_copy(void);

/* Each setter returns the previous value. */
VYR_EXPORT int search_per_name_mode_set(int on);
VYR_EXPORT int search_per_name_mode(void);
VYR_EXPORT int commonspace_permission_set(int on);
/* 1 when the permission and the common-space switch are both on. */
VYR_EXPORT int commonspace_allowed(void);
/* which: 0 to 2; 0 for any other. */
VYR_EXPORT int search_spare_flag_set(int which, int value);
VYR_EXPORT int search_spare_flag(int which);

/* ---- workspace, common space and special directories ---- */

VYR_EXPORT int pdm_workspace_is_set(void);
/* A new record of the workspace directory; null when it is not set. */
VYR_EXPORT pfa_file *pdm_workspace_pfa(void);
VYR_EXPORT int pdm_workspace_is_server(void);
VYR_EXPORT int pdm_workspace_is_read_only(void);
VYR_EXPORT int pdm_commonspace_is_set(void);
/* Sets "TEMP_OVERRIDE_DIR"; its component is on exactly while the path is
** not empty. 0. */
VYR_EXPORT int set_temp_override_dir(const wchar16 *path);
/* 1 when "USR_OBJECT_DIR" took the saved path; 0 (nothing done) for an
** empty path or an unset object directory. With refresh, an object
** directory inside an archive is refreshed through the browser hook first. */
VYR_EXPORT int set_user_object_dir(const wchar16 *saved, int refresh);
VYR_EXPORT int clear_user_object_dir(void);

/* ---- searches (outs of PFA_NAME_SIZE units, emptied when nothing is
** found) ---- */

/* The number of targets found along the record's components; formats not
** found are looked for once more as sketches. */
VYR_EXPORT int search_components(search_info *record);
/* 1 when found. */
VYR_EXPORT int vyr_search_file(int type, const wchar16 *name, wchar16 *out, search_info *record);
/* The number found; types may be null (0 each). A given record is reset
** (its targets dropped) and kept; a null one is made and freed here. */
VYR_EXPORT int vyr_search_files(int count, const int *types, const wchar16 **names, wchar16 **outs,
                                search_info *record);
/* The workspace, the current directory and the object directory in turn,
** then the other components; 1 when found. */
VYR_EXPORT int vyr_search_workspace_first(int type, const wchar16 *name, wchar16 *out, search_info *record);
/* *out becomes an xar of count records (made when null): for each name
** found a record of its full name, instances marked; null otherwise. The
** number found. */
VYR_EXPORT int vyr_search_files_to_pfa(int count, const wchar16 **names, pfa_file ***out);
/* Names of any type; with hints the content-hint option is on. The number
** found. */
VYR_EXPORT int vyr_search_names(int count, const wchar16 **names, wchar16 **outs, int hints);
/* The type's extension added to a name without one, then vyr_search_names. */
VYR_EXPORT int vyr_search_typed_name(int type, const wchar16 *name, wchar16 *out);
/* 1 when the first result was copied. */
VYR_EXPORT int vyr_search_list(int type, const wchar16 *name, wchar16 *out, search_info *record);
/* vyr_search_list on a fresh record with content hints, searching for
** models unless flag is set. */
VYR_EXPORT int vyr_search_temporary(int type, const wchar16 *name, wchar16 *out, int flag);
VYR_EXPORT int vyr_search_file_hinted(int type, const wchar16 *name, wchar16 *out);

/* ---- workspace copies ---- */

/* 1 when the file is a workspace copy of a model of the name lists whose
** home lies elsewhere. */
VYR_EXPORT int pdm_workspace_model_copy(pfa_file *file);
/* The fetch status of the file's neutral data; on success it goes on to
** the engine. */
VYR_EXPORT int pdm_workspace_copy_nd_propagate(pfa_file *file);

VYR_END_C

/* Where a file lies against its model's name-list home and the workspace:
** false when the workspace is unset, a name-list function of the host is
** unbound, or the file's model is not in its type's list. */
bool pdm_list_home_place(pfa_file *file, bool *at_home, bool *in_workspace);
