/*
** Integration-project and model-status records. An integration project
** lists the objects of two model sets being integrated, per object its
** differences and how each is resolved, plus a mapping table between
** models; one project is current process-wide. A model's status record is
** kept through the host's operations table (pmetatables.h); while no table
** is set every model reads as having none.
**
** Records own what they point to and are released with their container.
** Process-wide, single-threaded.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "modeldata/pmetatables.h"
#include "platform/vyrexport.h"

enum {
    INTEGR_PROJ_TYPE = 303,
    INTEGR_KEEP = 0x8, /* flag word: kept when another project becomes current */
    INTEGR_NAME_SIZE = 32,
    INTEGR_OBJ_NAME_SIZE = 260,
    INTEGR_FOUND = 125,
    INTEGR_NONE = 4,
    INTEGR_NO_PROJECT = 26,
    MDL_STATUS_PRESENT = 105,
};

struct integr_diff_item {
    pmeta_ids_types_names *ids_types_names; /* xar */
    int32_t modify_type;
    int32_t diff_state;
    wchar16 *diff_detail;
    int32_t resolve;
    integr_diff_item **parent_items_to;   /* xar of item references */
    integr_diff_item **parent_items_from; /* xar */
    integr_diff_item **merge_together;    /* xar */
    int32_t attributes;
};

struct integr_diff_data {
    integr_diff_item **diff_items; /* xar */
    int32_t cur_item;
};

struct integr_object {
    int32_t db_type;
    wchar16 name1[INTEGR_OBJ_NAME_SIZE];
    wchar16 name2[INTEGR_OBJ_NAME_SIZE];
};

struct integr_diff_info {
    integr_object object;
    integr_diff_data *diff_data_ptr;
    int32_t attributes;
};

struct integr_item_date {
    int32_t id;
    int32_t db_type;
    wchar16 name[INTEGR_NAME_SIZE];
};

struct integr_map_item {
    integr_item_date *from_item; /* xar of records */
    integr_item_date *to_item;   /* xar of records */
    int32_t attributes;
};

struct integr_mapping_entry {
    wchar16 model_name[INTEGR_NAME_SIZE];
    int32_t db_type;
    integr_map_item **map_items; /* xar */
};

struct Integr_proj {
    int32_t id;
    int32_t type;
    wchar16 name[INTEGR_NAME_SIZE];
    integr_diff_info *diff_info; /* xar of records */
    int32_t cur_object;
    integr_mapping_entry *mapping_table; /* xar of records */
    int32_t attributes;
    int32_t flags;
    wchar16 **strings; /* xar of owned strings */
};

/* (project, item, running index, data): non-zero stops the visit. */
typedef int (*integr_item_visit_fn)(Integr_proj *project, integr_diff_item *item, int index, void *data);

VYR_BEGIN_C

/* ---- integration projects ---- */
Integr_proj *alloc_integr_proj(Integr_proj **out);
int set_cur_integr_proj(Integr_proj *project);
Integr_proj *get_cur_integr_proj(void);
void free_integr_proj(Integr_proj **project);
int alloc_integr_proj_diff_info(Integr_proj *project, integr_diff_info ***out);
int integr_proj_diff_info_slot(Integr_proj *project, integr_diff_info ***out);
int integr_proj_get_diff_info(Integr_proj *project, integr_diff_info **out);
void integr_proj_set_diff_info(Integr_proj *project, integr_diff_info *array);
int integr_proj_add_object(Integr_proj *project, const wchar16 *name1, const wchar16 *name2, int db_type, int report);
int integr_proj_find_object(integr_diff_info *array, int db_type, const wchar16 *name, integr_diff_info **out);
int integr_proj_object_index(Integr_proj *project, int db_type, const wchar16 *name, integr_diff_info **out);
int diff_info_get_diff_data(integr_diff_info *info, integr_diff_data **out);
int set_diff_data_to_diff_info(integr_diff_info *info, integr_diff_data *data);
integr_diff_data *alloc_diff_data(integr_diff_data **out);
void free_diff_data(integr_diff_data **data);
void free_diff_item(integr_diff_item **item);
int integr_proj_visit_items(Integr_proj *project, integr_item_visit_fn fn, void *data);
int integr_proj_item_index(Integr_proj *project, const integr_diff_item *item, int *index);
int integr_proj_item_at(Integr_proj *project, int index, integr_diff_item **item);
int integr_proj_add_string(const wchar16 *text);
int integr_proj_get_strings(wchar16 ***out);
int integr_proj_string_count(void);
int xar_append_wstr_copy(wchar16 ***list, const wchar16 *text);
integr_mapping_entry *integr_proj_new_mapping_table(integr_mapping_entry **out);
void free_mapping_table(integr_mapping_entry **table);
void free_mapping_entry(integr_mapping_entry *entry);
void free_map_item(integr_map_item **item);

/* ---- model status ---- */
mdl_status *mdl_status_get(void *model);
void mdl_status_set(void *model, mdl_status *record);
int mdl_status_create(void *model);
int mdl_status_free(void *model, int full);
int mdl_status_add_rev_arr_sizes(void *model);
int mdl_status_add_rev_modif_types(void *model);

VYR_END_C
