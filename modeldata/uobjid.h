/*
** Unique object ids {time, random number, host number}: the P_object's
** uobj_id and the model record's version key share the form. An id is set
** when its three ints are neither all -1 nor all 0. Also the accessors by
** which a host reaches a session model's P_object, ids and subclass through
** its model pointer, and two predicates on model types and names.
**
** The host number is derived once per process from the hardware address of
** the first network adapter; a test may put its own address source in
** place, which makes the number be derived again.
**
** Results: 0 success, 4 nothing there, 99 bad argument, 100 not found.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "modeldata/pobject.h"
#include "platform/vyrexport.h"

enum { UOBJ_OK = 0, UOBJ_NONE = 4, UOBJ_BAD_ARG = 99, UOBJ_NOT_FOUND = 100 };

/* 1 and six address bytes, or 0. */
typedef int (*uobj_address_source_fn)(unsigned char *address);

VYR_BEGIN_C

/* ---- ids ---- */
/* *id is allocated when null. */
int pmeta_make_uobj_id(pobj_uobj_id **id);
int copy_uobj_id(const pobj_uobj_id *source, pobj_uobj_id **target);
int compare_uobj_id(const pobj_uobj_id *a, const pobj_uobj_id *b);
int init_uobj_id(pobj_uobj_id *id);
int uobj_id_is_set(const pobj_uobj_id *id);
int free_uobj_id(pobj_uobj_id *id);

/* ---- the host number ---- */
/* -1 when the address is six zero bytes; otherwise, from the first non-zero
** byte on, value * 256 + byte with each byte signed, in 32 bits. */
int32_t uobj_host_number(void);
/* Null restores the adapter; the previous source (null for the adapter). */
uobj_address_source_fn uobj_set_address_source(uobj_address_source_fn source);

/* ---- through a model pointer ---- */
P_object *pmeta_ptr_get_p_obj(const void *model_ptr);
int pmeta_ptr_new_uobj_id(const void *model_ptr);
int pmeta_ptr_drop_uobj_id(const void *model_ptr);
/* *out: a new copy (free_uobj_id), null with 4 when there is none. */
int pmeta_ptr_get_uobj_id(const void *model_ptr, pobj_uobj_id **out);
int pmeta_ptr_set_uobj_id(const void *model_ptr, const pobj_uobj_id *id);
/* The P_object takes id. */
int pmeta_ptr_take_uobj_id(const void *model_ptr, pobj_uobj_id *id);
int pmeta_ptr_copy_uobj_id(const void *from_ptr, const void *to_ptr);
int pmeta_ptr_same_uobj_id(const void *a, const void *b);
int pmeta_same_as_temp_model(const void *model_ptr);
int pmeta_ptr_new_ver_key(const void *model_ptr);
/* *out: a new record (free_uobj_id); -1 when the key is not set. */
int pmeta_ptr_get_ver_key(const void *model_ptr, pobj_uobj_id **out);
int pmeta_ptr_copy_ver_key(const void *from_ptr, const void *to_ptr);
int pmeta_ptr_set_sub_class(const void *model_ptr, int subclass);
int pmeta_ptr_get_sub_class(const void *model_ptr);
int model_ptr_get_id(const void *model_ptr, int *out);
int model_ptr_get_type(const void *model_ptr, int *out);

/* ---- predicates ---- */
int is_model_object_type(int type);
int model_name_in_session(int type, const wchar16 *name);

VYR_END_C
