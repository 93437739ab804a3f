/*
** The database-operation descriptor: which action (retrieve, save, copy ...)
** is being done to which object type and model name, inside which enclosing
** operation, with a block of options and results of the action. Callers keep
** it on their stack. Readers accept any pointer: a null one, a record without
** the validity tag or a record of another action answers from the shared
** default record of the expected action, so a query always has an answer.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

struct pfa_file;

enum {
    DBMSOP_CALL = 0,
    DBMSOP_CLEAR = 1,
    DBMSOP_COPY = 2,
    DBMSOP_CREATE = 3,
    DBMSOP_DELETE = 4,
    DBMSOP_DISPLAY = 5,
    DBMSOP_PURGE = 6,
    DBMSOP_RENAME = 7,
    DBMSOP_RENAMETAG = 8,
    DBMSOP_RETRIEVE = 9,
    DBMSOP_SAVE = 10,
    DBMSOP_ACTIONS = 11,
};
enum {
    DBMSOP_VALID = 9271,
    DBMSOP_NAME_SIZE = 260,
    DBMSOP_NAME_MAX = 65,   /* longest name part a descriptor keeps */
    DBMSOP_E_INVALID = 92,  /* not a valid record of the right action */
    DBMSOP_E_ALREADY = 100, /* the path-known-generic flag is already set */
    DBMSOP_ZIP_TYPE = 9000, /* object type of a zip file */
    DBMSOP_MODE_PREVIEW = 1,
    DBMSOP_MODE_REP = 2,
};

struct DbmsOp_Retrieve {
    int32_t markup;
    int32_t inst_viz_type;
    int32_t is_CAD_package;
    int32_t notify;
    int32_t dbms_opts;
    int32_t retr_mode;
    int32_t pdm_flags; /* the mode option */
    int32_t depth;
    int32_t package_zip_type; /* the package option, stored with the path */
    int32_t too_new;          /* 0, 1 may retrieve, 2 message suppressed, 3 too new */
    int32_t appdata_count;    /* -1 when nothing is pending */
    int32_t path_known_generic;
    int32_t spin_number;
    int32_t retrieve_status;
    int32_t locked;
    int32_t graphics_only;
    const wchar16 *dbms_oth_name; /* not owned */
    pfa_file *pfa;                /* owned copy */
    pfa_file *inst_pfa;           /* owned copy */
    wchar16 *CAD_package_path;    /* owned copy */
    void **appdata_values;        /* owned xar */
    int32_t *appdata_kinds;       /* owned xar */
    const wchar16 *inst_name;     /* not owned */
    void *inst_model;             /* not owned */
    /* Secondary content found beside the model by the retrieve search. */
    int32_t secondary;
    int32_t secondary_type;
    wchar16 *secondary_name; /* owned copy */
};

struct DbmsOp_Copy {
    int32_t copying_drawing;
    int32_t copy_update_pobj_type;
    int32_t dbms_opts;
    int32_t from_to;
    int32_t recursive_copy_notify;
    int32_t check_conflicts;
    int32_t overwriting;
    const wchar16 *saveas_dir; /* not owned */
    void *comp_copy_data;      /* not owned */
    wchar16 *new_common_name;  /* owned copy */
};

struct DbmsOp_Save {
    int32_t force_VIZ_this_version;
    int32_t save_status;
    pfa_file *save_CAD_package_pfa; /* owned copy */
    pfa_file *save_VIZ_pfa;         /* owned copy */
};

struct DbmsOp_Info {
    wchar16 name[DBMSOP_NAME_SIZE];
    DbmsOp_Info *parent;
    const wchar16 *content_hint_text; /* not owned */
    int32_t db_action;
    int32_t db_type;
    int32_t valid;
    int32_t content_hint_flags;
    union {
        DbmsOp_Retrieve retrieve;
        DbmsOp_Copy copy;
        DbmsOp_Save save;
    } u;
};

VYR_BEGIN_C
/* The action's default record, reported under the reader's name: the path
** of a reader given anything but a valid record of its action. */
[[gnu::cold]] const DbmsOp_Info *dbmsop_info_reader_fallback(const DbmsOp_Info *info, int action, const char *reader);
VYR_END_C

/* The readers are inline: on a valid record of the action they cost the tag
** check and a load, and only the fallback is a call. */
namespace dbmsop_read {

/* info itself when it is a valid record of the action, else the default. */
inline const DbmsOp_Info *record(const DbmsOp_Info *info, int action, const char *reader)
{
    if (info && info->valid == DBMSOP_VALID && info->db_action == action) [[likely]]
        return info;
    return dbmsop_info_reader_fallback(info, action, reader);
}
inline const DbmsOp_Retrieve &retr(const DbmsOp_Info *info, const char *reader)
{
    return record(info, DBMSOP_RETRIEVE, reader)->u.retrieve;
}
inline const DbmsOp_Copy &copyOf(const DbmsOp_Info *info, const char *reader)
{
    return record(info, DBMSOP_COPY, reader)->u.copy;
}
inline const DbmsOp_Save &saveOf(const DbmsOp_Info *info, const char *reader)
{
    return record(info, DBMSOP_SAVE, reader)->u.save;
}

} // namespace dbmsop_read

VYR_BEGIN_C

/* ---- life cycle ---- */
const DbmsOp_Info *dbmsop_info_get_default(int action);
DbmsOp_Info *dbmsop_info_init(DbmsOp_Info *info, int action, int type, const wchar16 *path, DbmsOp_Info *parent);
int dbmsop_retr_init(DbmsOp_Info *info, int type, const wchar16 *path, DbmsOp_Info *parent, int markup,
                     int inst_viz_type, int notify, int dbms_opts, const wchar16 *other_name, pfa_file *file_record,
                     int mode_option, int mode);
int dbmsop_info_clear(DbmsOp_Info *info);
int dbmsop_info_is_valid(const DbmsOp_Info *info);
int dbmsop_info_get_action(const DbmsOp_Info *info);
int dbmsop_info_find_action(DbmsOp_Info *info, int action, DbmsOp_Info **found);
/* out holds DBMSOP_NAME_SIZE units. */
int dbmsop_info_get_file_name(const DbmsOp_Info *info, wchar16 *out);
int dbmsop_info_set_content_hints(DbmsOp_Info *info, int flags, const wchar16 *text);
int dbmsop_info_get_content_hints(const DbmsOp_Info *info, int *flags, const wchar16 **text);
/* The module buffer, valid until the next description. */
const char *dbmsop_info_describe(const DbmsOp_Info *info);
int set_change_check_level(int level);
int get_change_check_level(void);
int exchange_dbms_op_flag(int value);
int get_dbms_op_flag(void);

/* ---- retrieve ---- */
inline int dbmsop_retr_get_markup(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_get_markup").markup;
}
inline int dbmsop_retr_get_inst_viz_type(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_get_inst_viz_type").inst_viz_type;
}
inline int dbmsop_retr_get_is_CAD_package(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_get_is_CAD_package").is_CAD_package;
}
int dbmsop_retr_set_is_CAD_package(DbmsOp_Info *info, int value);
int dbmsop_retr_is_in_CAD_package(const DbmsOp_Info *info);
inline int dbmsop_retr_get_notify(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_get_notify").notify;
}
inline int dbmsop_retr_get_dbms_opts(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_get_dbms_opts").dbms_opts;
}
inline int dbmsop_retr_get_retrmode(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_get_retrmode").retr_mode;
}
inline int dbmsop_retr_is_preview(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_is_preview").retr_mode == DBMSOP_MODE_PREVIEW ? 1 : 0;
}
inline int dbmsop_retr_get_retrieving_rep(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_get_retrieving_rep").retr_mode == DBMSOP_MODE_REP ? 1 : 0;
}
inline int dbmsop_retr_get_mode_option(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_get_retrmode").pdm_flags;
}
inline int dbmsop_retr_get_depth(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_get_depth").depth;
}
inline int dbmsop_retr_can_retr_too_new(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_can_retr_too_new").too_new == 1 ? 1 : 0;
}
inline int dbmsop_retr_suppressing_too_new_msg(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_suppressing_too_new_msg").too_new == 2 ? 1 : 0;
}
inline int dbmsop_retr_file_is_too_new(const DbmsOp_Info *info)
{
    int s = dbmsop_read::retr(info, "dbmsop_retr_file_is_too_new").too_new;
    return (s == 2 || s == 3) ? 1 : 0;
}
int dbmsop_retr_allow_too_new(DbmsOp_Info *info);
int dbmsop_retr_suppress_too_new_msg(DbmsOp_Info *info);
inline int dbmsop_retr_spin_number(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_spin_number").spin_number;
}
int dbmsop_retr_set_spin_number(DbmsOp_Info *info, int spin);
inline int dbmsop_retr_get_status(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_get_status").retrieve_status;
}
int dbmsop_retr_set_status(DbmsOp_Info *info, int status);
inline int dbmsop_retr_get_locked_flag(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_get_locked_flag").locked;
}
int dbmsop_retr_set_locked_flag(DbmsOp_Info *info, int value);
inline int dbmsop_retr_get_graphics_only(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_get_graphics_only").graphics_only;
}
int dbmsop_retr_set_graphics_only(DbmsOp_Info *info);
inline int dbmsop_retr_get_path_known_generic(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_set_path_known_generic").path_known_generic;
}
int dbmsop_retr_set_path_known_generic(DbmsOp_Info *info);
inline const wchar16 *dbmsop_retr_get_dbms_oth_name(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_get_dbms_oth_name").dbms_oth_name;
}
inline pfa_file *dbmsop_retr_get_pfa(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_get_pfa").pfa;
}
int dbmsop_retr_set_pfa(DbmsOp_Info *info, pfa_file *record);
inline pfa_file *dbmsop_retr_get_inst_pfa(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_get_inst_pfa").inst_pfa;
}
int dbmsop_retr_set_inst_pfa(DbmsOp_Info *info, pfa_file *record);
const wchar16 *dbmsop_retr_get_package_wpath(const DbmsOp_Info *info);
int dbmsop_retr_set_package_wpath(DbmsOp_Info *info, const wchar16 *path, int option);
int dbmsop_retr_add_appdata(DbmsOp_Info *info, int kind, void *value);
/* Hands over both arrays (xar) and the count; -1 when nothing is pending. */
int dbmsop_retr_take_appdata(DbmsOp_Info *info, int32_t **kinds, void ***values, int *count);
inline const wchar16 *dbmsop_retr_get_inst_wname(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_get_inst_wname").inst_name;
}
int dbmsop_retr_set_inst_wname(DbmsOp_Info *info, const wchar16 *name);
inline void *dbmsop_retr_get_inst_model(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_get_inst_model").inst_model;
}
int dbmsop_retr_set_inst_model(DbmsOp_Info *info, void *model);
int dbmsop_retr_is_obj_retrieving(const DbmsOp_Info *info, int type, const wchar16 *name);
/* The secondary content of the retrieved model (a copy of the name is kept). */
int dbmsop_retr_set_secondary(DbmsOp_Info *info);
int dbmsop_retr_set_secondary_wname(DbmsOp_Info *info, const wchar16 *name);
int dbmsop_retr_set_secondary_type(DbmsOp_Info *info, int type);
inline int dbmsop_retr_get_secondary(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_get_secondary").secondary;
}
inline const wchar16 *dbmsop_retr_get_secondary_wname(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_get_secondary_wname").secondary_name;
}
inline int dbmsop_retr_get_secondary_type(const DbmsOp_Info *info)
{
    return dbmsop_read::retr(info, "dbmsop_retr_get_secondary_type").secondary_type;
}

/* ---- copy ---- */
inline int dbmsop_copy_get_copy_draw(const DbmsOp_Info *info)
{
    return dbmsop_read::copyOf(info, "dbmsop_copy_get_copy_draw").copying_drawing;
}
inline int dbmsop_copy_get_copy_update_pobj_type(const DbmsOp_Info *info)
{
    return dbmsop_read::copyOf(info, "dbmsop_copy_get_copy_update_pobj_type").copy_update_pobj_type;
}
int dbmsop_save_get_copy_draw_for_obj(const DbmsOp_Info *info);
inline int dbmsop_copy_get_dbms_opts(const DbmsOp_Info *info)
{
    return dbmsop_read::copyOf(info, "dbmsop_copy_get_dbms_opts").dbms_opts;
}
int dbmsop_copy_get_opts_from_parent(const DbmsOp_Info *info);
inline int dbmsop_copy_is_from_template(const DbmsOp_Info *info)
{
    return dbmsop_read::copyOf(info, "dbmsop_copy_is_from_template").from_to;
}
int dbmsop_copy_is_recursive(const DbmsOp_Info *info);
inline int dbmsop_copy_get_check_conflicts(const DbmsOp_Info *info)
{
    return dbmsop_read::copyOf(info, "dbmsop_copy_get_check_conflicts").check_conflicts;
}
inline int dbmsop_copy_overwriting(const DbmsOp_Info *info)
{
    return dbmsop_read::copyOf(info, "dbmsop_copy_overwriting").overwriting;
}
inline const wchar16 *dbmsop_copy_get_saveas_dir(const DbmsOp_Info *info)
{
    return dbmsop_read::copyOf(info, "dbmsop_copy_get_saveas_dir").saveas_dir;
}
inline void *dbmsop_copy_get_comp_copy_data(const DbmsOp_Info *info)
{
    return dbmsop_read::copyOf(info, "dbmsop_copy_get_comp_copy_data").comp_copy_data;
}
inline const wchar16 *dbmsop_copy_get_new_common_name(const DbmsOp_Info *info)
{
    return dbmsop_read::copyOf(info, "dbmsop_copy_get_new_common_name").new_common_name;
}
int dbmsop_copy_set_new_common_name(DbmsOp_Info *info, const wchar16 *name);

/* ---- save ---- */
inline int dbmsop_save_get_force_VIZ_vers(const DbmsOp_Info *info)
{
    return dbmsop_read::saveOf(info, "dbmsop_save_get_force_VIZ_vers").force_VIZ_this_version;
}
int dbmsop_save_set_force_VIZ_vers(DbmsOp_Info *info, int version);
inline int dbmsop_save_get_status(const DbmsOp_Info *info)
{
    return dbmsop_read::saveOf(info, "dbmsop_save_get_status").save_status;
}
int dbmsop_save_set_status(DbmsOp_Info *info, int status);
inline pfa_file *dbmsop_save_get_CAD_package_pfa(const DbmsOp_Info *info)
{
    return dbmsop_read::saveOf(info, "dbmsop_save_get_CAD_package_pfa").save_CAD_package_pfa;
}
int dbmsop_save_set_CAD_package_pfa(DbmsOp_Info *info, pfa_file *record);
/* With take set the record gives the stored file record up. */
pfa_file *dbmsop_save_get_VIZ_pfa(DbmsOp_Info *info, int take);
int dbmsop_save_set_VIZ_pfa(DbmsOp_Info *info, pfa_file *record);

VYR_END_C
