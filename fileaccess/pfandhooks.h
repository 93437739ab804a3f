/*
** Neutral data (ND) of records. The layer carries ND for the models its
** records name without knowing the ND engine's types: the engine fills a
** table of fourteen hooks at its set-up, and everything here reaches the
** engine through them. An empty hook makes its caller answer 0 or do
** nothing. On top of the hooks the layer keeps the engine's current
** registry, two name-to-model pairs and a mode word the engine's callbacks
** read during a propagation, the ND a location returns for a record (an ND
** info attached to the record), the ND to store back through the location
** when a record goes, the one-shot records of the family-table instance
** being made and being saved, and a name substitution for ND reading.
**
** Registries, ND objects and pairing buffers are opaque. All values are
** process-wide and unlocked: extraction and merge run on one thread under
** the exported interface's lock.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

/* The hooks, slot by slot. Buffer and partner arrays a hook answers stay
** the engine's. */
typedef const wchar16 *(*pfa_nd_dirvar_hook)(const wchar16 *name);                                    /* 1 */
typedef void *(*pfa_nd_extra_hook)(int type, const char *model_name);                                 /* 2 */
typedef int (*pfa_nd_query_hook)(void *registry, int n1, void *p1, int n2, void *p2);                 /* 3 */
typedef int (*pfa_nd_partners_hook)(void *registry, int type, int mask, void ***out);                 /* 4 */
typedef int (*pfa_nd_buffers_hook)(void *registry, int count, void **objects, int mask, void ***out); /* 5 */
typedef int (*pfa_nd_instantiate_hook)(void *buffer);                                                 /* 6 */
typedef int (*pfa_nd_buffer_propagate_hook)(void *buffer, const char *model_name);                    /* 7 */
typedef void (*pfa_nd_release_buffer_hook)(void **buffer);                                            /* 8 */
typedef void (*pfa_nd_release_object_hook)(void **object);                                            /* 9 */
typedef int (*pfa_nd_accepts_hook)(void *registry, void *object, int mask);                           /* 10 */
typedef int (*pfa_nd_trace_hook)(void *model, void *pointer, int number);                             /* 11 */
typedef int (*pfa_nd_pobj_loaded_hook)(void *model, const char *name, int number);                    /* 12 */
typedef int (*pfa_nd_model_query_hook)(void *model, void *other, const wchar16 *text);                /* 13 */
typedef int (*pfa_nd_merge_pdm_hook)(void *model);                                                    /* 14 */

/* The ND a location returned for a record. The array and its objects are
** owned: releasing the info releases each object through hook 9. */
struct pfa_nd_info {
    int32_t type;                  /* the record's object type when fetched */
    char file_name[PFA_NAME_SIZE]; /* the record's name and extension */
    wchar16 instance[PFA_NAME_SIZE];
    wchar16 generic[PFA_NAME_SIZE];
    void **nd; /* null when the location failed */
    int32_t count;
};

enum { PFA_ND_MASK_ALL = 0xffff, PFA_ND_MASK_INFO = 0xfffd, PFA_ND_MASK_RECORD = 0xfff5 };

VYR_BEGIN_C

/* ---- the hook table and its callers ---- */

VYR_EXPORT void pfa_nd_set_hooks(pfa_nd_dirvar_hook h1, pfa_nd_extra_hook h2, pfa_nd_query_hook h3,
                                 pfa_nd_partners_hook h4, pfa_nd_buffers_hook h5, pfa_nd_instantiate_hook h6,
                                 pfa_nd_buffer_propagate_hook h7, pfa_nd_release_buffer_hook h8,
                                 pfa_nd_release_object_hook h9, pfa_nd_accepts_hook h10, pfa_nd_trace_hook h11,
                                 pfa_nd_pobj_loaded_hook h12, pfa_nd_model_query_hook h13, pfa_nd_merge_pdm_hook h14);
/* A directory variable's value from hook 1; null without the hook. */
VYR_EXPORT const wchar16 *pfa_nd_dir_variable(const wchar16 *name);
VYR_EXPORT int pfa_nd_call_query(void *registry, int n1, void *p1, int n2, void *p2);
VYR_EXPORT int pfa_nd_call_partners(void *registry, int type, int mask, void ***out);
VYR_EXPORT int pfa_nd_call_buffers(void *registry, int count, void **objects, int mask, void ***out);
VYR_EXPORT int pfa_nd_call_instantiate(void *buffer);
VYR_EXPORT int pfa_nd_call_propagate(void *buffer, const char *model_name);
VYR_EXPORT void pfa_nd_release_buffer(void **buffer);
VYR_EXPORT void pfa_nd_release_object(void **object);
VYR_EXPORT int pfa_nd_call_accepts(void *registry, void *object, int mask);
VYR_EXPORT int pfa_nd_call_trace_hook(void *model, void *pointer, int number);
VYR_EXPORT int pfa_nd_pobj_loaded(void *model, const char *name, int number);
VYR_EXPORT int pfa_nd_hook_13(void *model, void *other, const wchar16 *text);
VYR_EXPORT int update_pnd_with_pdm_nd(void *model);

/* ---- the current registry ---- */

/* The previous registry. */
VYR_EXPORT void *vyre_set_ndreg(void *registry);
/* Reports "NOT REGISTERED" (ORDER_DEBUG) when there is none. */
VYR_EXPORT void *vyre_get_ndreg(void);
VYR_EXPORT int pfa_nd_reg_query(int n1, void *p1, int n2, void *p2);
/* Count of the partners for the type and mask; *out (when given) the array. */
VYR_EXPORT int pfa_nd_reg_partners(int type, int mask, void ***out);
VYR_EXPORT int pfa_nd_reg_has_partners(int type, int mask);
/* The ND sources of a model (object type, name with extension, kinds) that
** the engine makes through hook 3 with the current registry: the count and
** in *out its array of wrappers, each the head of an instantiator chain
** ({vtable, next}) bound to the model, which the caller deletes; an element
** may be null. 0 and a null list when the hook is empty or answers none;
** 0 without asking when out is null. */
VYR_EXPORT int pfa_nd_get_sources(int type, const char *model_name, int kinds, void ***out);

/* ---- the pairs the engine's callbacks read ---- */

/* A null name clears the pair. */
VYR_EXPORT void pfa_nd_set_propagated_model(const char *name, void *model);
/* The model when the pair's name equals name byte for byte, else null. */
VYR_EXPORT void *pfa_nd_propagated_model(const char *name);
VYR_EXPORT void pfa_nd_set_model_alias(const char *name, void *model);
VYR_EXPORT void *pfa_nd_model_alias(const char *name);
/* -1 at start. */
VYR_EXPORT void pfa_nd_set_mode(int value);
VYR_EXPORT int pfa_nd_mode(void);

/* ---- propagation ---- */

/* Number of pairing buffers that propagated; failures are reported once. */
VYR_EXPORT int ndinst_propagate(void *registry, int count, void **objects, int type, const char *model_name, int mask,
                                void *model, void *extra);
/* The same with the current registry and hook 2's extra object. */
VYR_EXPORT int pfa_nd_propagate(int count, void **objects, int type, const char *model_name, int mask, void *model);

/* ---- ND info of a record ---- */

/* Fetches the record's ND from its location and attaches it: the location's
** status, 0 when there are no partners or the location does not serve ND
** (nothing attached then). 11 for an invalid record. */
VYR_EXPORT int pfa_nd_fetch(pfa_file *record, int mask);
VYR_EXPORT int pfa_nd_fetch_all(pfa_file *record);
/* 0 and the parts of the attached info (pointing into it), or 2 when none:
** count 0, null array and texts, type -1. Any out may be null. */
VYR_EXPORT int pfa_get_instance_info(pfa_file *record, int *count, void ***array, const wchar16 **instance,
                                     const wchar16 **generic, int *type, const char **file_name);
/* 1 when the record had an info, which now belongs to the caller. */
VYR_EXPORT int pfa_nd_take_info(pfa_file *record, pfa_nd_info **out);
/* Releases the info's objects through hook 9, then the info. */
VYR_EXPORT void pfa_nd_free_info(pfa_nd_info *info);
/* Moves the info, releasing the target's earlier one; 11 for an invalid
** record, 2 when the source has none. */
VYR_EXPORT int pfa_nd_move_info(pfa_file *from, pfa_file *to);
/* A new info of a copy of the array (none for count 0), the record's type
** and file name; 11 invalid, 16 when the slot cannot be made. */
VYR_EXPORT int pfa_nd_attach_array(pfa_file *record, int count, void **objects);
/* Propagates the info's ND (mask 0xfffd) and releases the info. */
VYR_EXPORT int pfa_nd_propagate_info(pfa_nd_info *info);
/* Propagates the record's ND (mask 0xfff5), keeping it. */
VYR_EXPORT int pfa_nd_propagate_record(pfa_file *record);
/* Releases the objects the current registry accepts for the mask; the
** number released. */
VYR_EXPORT int pfa_nd_drop_accepted(pfa_file *record, int mask);

/* ---- neutral data to store ---- */

/* 0. Attaches the objects (not owned) when the location stores ND and
** count is above 0; earlier neutral data is discarded without storing. */
VYR_EXPORT int pfa_attach_neutral_data(pfa_file *record, int count, void **objects);
/* 0. Stores the record's neutral data through its location now. */
VYR_EXPORT int pfa_detach_neutral_data(pfa_file *record);

/* ---- the instance being made and being saved ---- */

VYR_EXPORT void set_making_instance_pfa(pfa_file *record, const wchar16 *name);
/* The "set" flag, cleared. *record (when given) receives the kept record,
** which then belongs to the caller; *name (260 units, when given) its name. */
VYR_EXPORT int pfa_take_making_instance(pfa_file **record, wchar16 *name);
VYR_EXPORT int pfa_has_making_instance(void);
VYR_EXPORT void set_saving_instance_pfa(pfa_file *record);
VYR_EXPORT int pfa_take_saving_instance(pfa_file **record);
VYR_EXPORT int pfa_has_saving_instance(void);

/* ---- the name substitution of ND reading ---- */

VYR_EXPORT void pfa_nd_set_name_alias(const char *name, const wchar16 *value);
/* 0 and *value (the alias's, not a copy) when name equals the alias name
** ignoring case; else 4 and null. */
VYR_EXPORT int pfa_nd_name_alias(const char *name, const wchar16 **value);
VYR_EXPORT void pfa_nd_clear_name_alias(void);
VYR_EXPORT int pfa_nd_has_name_alias(void);

VYR_END_C
