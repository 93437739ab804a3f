/*
** Attached data: values that any module hangs on a record owned by another
** module, without the record knowing their types. A module registers a kind
** once (kind numbers count from 0 in order of registration and are never
** removed) and keeps at most one value of that kind in each record's list.
** The record's owner copies the list when it duplicates the record and frees
** it when it destroys the record.
**
** A list is an xar of {kind, value} pairs in order of attachment, held in a
** pointer-sized member of the record (null while empty). No lock: kinds are
** registered and lists changed on the thread that owns the record.
*/
#pragma once

#include "platform/vyrexport.h"

/* The result is ignored, so the core's block release (rlsmem) serves as is. */
typedef int (*attached_free_fn)(void *value);
/* Fills the copy's value word from the source value. */
typedef void (*attached_copy_fn)(void *value, void **copy_word);
/* A second pass, run once every copied value exists. */
typedef void (*attached_post_copy_fn)(void *value, void **copy_word, void *context);

struct attached_pair {
    int kind;
    void *value;
};

VYR_BEGIN_C

/* The new kind number; -1 when the kind table cannot grow. */
VYR_EXPORT int attached_data_register_kind(attached_free_fn free_fn, attached_copy_fn copy_fn,
                                           attached_post_copy_fn post_copy_fn);
/* Registers only while *kind holds -1, then stores the kind there. 1; 0 for
** a null kind variable or a failed registration (the variable stays -1). */
VYR_EXPORT int attached_data_register_once(attached_free_fn free_fn, attached_copy_fn copy_fn,
                                           attached_post_copy_fn post_copy_fn, int *kind);
/* Address of the kind's value word; with create an absent kind is appended
** with a null value (the list made on first use). Null when absent without
** create, for an unregistered kind or a null list variable. The address is
** good until the list next changes. */
VYR_EXPORT void **attached_data_slot(attached_pair **list, int kind, int create);
/* Index of the kind's pair, or -1. */
VYR_EXPORT int attached_data_find(const attached_pair *list, int kind);
/* Builds *dst from *src: the destination starts null (whatever it held is
** not the copy's to free), kinds with a copy function are copied in list
** order, then kinds with a post-copy function get their second pass. Kinds
** with neither are not carried over. */
VYR_EXPORT void attached_data_copy(attached_pair **src, attached_pair **dst, void *context);
/* Frees one kind's value (its free function, when set) and drops the pair. */
VYR_EXPORT void attached_data_remove(attached_pair **list, int kind);
/* Frees every value in list order, then the list; *list becomes null. */
VYR_EXPORT void attached_data_free_all(attached_pair **list);

VYR_END_C
