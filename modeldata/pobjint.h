/*
** Helpers shared by the model header object's own sources.
*/
#pragma once

#include "modeldata/pobject.h"

/* True for a freed record (after the report under name with message). */
bool pobj_freed(const P_object *p, const char *name, const char *message);
/* old_name when set and not empty, else name (may be null). */
const char16_t *pobj_sort_name(const P_object *p);
/* Case-insensitive order of sort names; a missing or empty name sorts
** first. */
int pobj_compare_names(const char16_t *a, const char16_t *b);
/* A new copy of at most max - 1 characters of s (null for null). */
char16_t *pobj_wstrdup_cut(const char16_t *s, int max);
/* Replaces *field by a copy of s cut to max - 1 characters. */
void pobj_set_wfield(char16_t **field, const char16_t *s, int max);
/* Releases a parameter record and what its value owns. */
void pobj_free_param(pobj_param *param);
/* A parameter array is about to be freed with its records: the lookups
** that serve it forget it. */
void pobj_params_released(pobj_param *const *array);
/* Frees what a dependency record owns, not the record. */
void pobj_free_depend_contents(p_depend *dep);
/* Releases the instance at index and removes its slot. */
void pobj_remove_instance_at(P_object *generic, int index);
