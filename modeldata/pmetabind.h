/*
** The metadata store behind the model-file core's host hooks. The core
** looks the store's functions up by name and takes its "absent" branch
** while a name is unbound; pmeta_bind_host_hooks fills the process-wide
** table once, each name only when nothing is bound under it yet, so a host
** that bound a name earlier keeps its own function.
**
** The header hooks exchange the model's header values as one viz_header_meta
** record, the form the model-file layer passes: on reading the handle given
** to "alloc_and_load_pmeta" is a model slot (the address of a model-handle
** pointer), on writing the handles given to "unload_pmeta", "viz_set_uobjid"
** and "pmeta_get_sub_class" are models.
*/
#pragma once

#include "coretools/vyrbind.h"
#include "modelfile/vizheader.h"
#include "platform/vyrexport.h"

enum : int { PMETA_HOST_HOOK_COUNT = 22 };

struct pmeta_host_hook {
    const char *name;
    vyr_func_ptr func;
};

VYR_BEGIN_C

/* 1; binding cannot fail. */
int pmeta_bind_host_hooks(void);
/* The table in binding order (PMETA_HOST_HOOK_COUNT rows). */
const pmeta_host_hook *pmeta_host_hook_table(void);

/* Takes the header's values into the record the slot holds, making one
** (with an empty P_object) for an empty slot. Texts too long for their
** fields are reported and leave the field empty; empty revision texts and
** an empty common name leave the fields as they were; an empty machine
** text gives the current platform tag. 0. */
int alloc_and_load_pmeta(void *model_slot, const viz_header_meta *meta);
/* Gives the model's header values, or the neutral ones when the handle
** resolves to no record (version key zero, a fresh platform tag). A key
** with a -1 part leaves meta->uobj as the caller set it. 1. */
int unload_pmeta(void *model, viz_header_meta *meta);
/* Stores the random number of the model's version key (0 when it has
** none) into the output's uobj_number, and returns it. */
int viz_set_uobjid(VIZ_FILE *file, void *model);
/* The subclass of the model held by the name-list item, -1 when none. */
int get_name_list_sub_class_type(int list, int id);

VYR_END_C
