/*
** The ghost list: model records loaded for reference (a model read only to
** be looked at or rewritten, not opened in the session), remembered by file
** name and object type so that lookups by name find them while they exist.
** A name is kept once per type, letters compared without regard to case.
**
** The list holds one reference to each record it keeps: entering takes it,
** removing releases it. Callers therefore hand over no reference of their
** own. Process-wide and unlocked, like the rest of the metadata store.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

struct pmeta_model;

enum { GHOST_NAME_SIZE = 260 };

struct ghost_entry {
    wchar16 file_name[GHOST_NAME_SIZE];
    int32_t type;
    pmeta_model *meta;
};

VYR_BEGIN_C

/* 1 when entered. 0 for a null or over-long name, a handle that resolves
** to no record, or a name already kept for the type (reported "ghost %ws
** already exist"); nothing is referenced then. */
int add_to_ghost_list(const wchar16 *file_name, int type, void *meta);
/* The entry of that type and name (any case), or null; valid until it is
** removed. */
ghost_entry *find_in_ghost_list(const wchar16 *file_name, int type);
/* The newest entry of that type and name loses its record's reference and
** leaves the list; nothing happens when none matches. */
void remove_from_ghost_list(const wchar16 *file_name, int type);

VYR_END_C
