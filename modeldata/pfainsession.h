/*
** The in-session location (location type 5): the session's name lists seen
** as one folder. A record whose location text is "insession:" names a model
** of the session by its name and object type; the folder's listing is the
** models in memory, part lists first; a record's version is its item's.
**
** The location's methods go into the file-access layer's registry once,
** from name_list_init; until then the type has no methods. A listing's
** cursor lives in the directory record's stream from directory-open to
** directory-close and is the only state besides the registration flag.
*/
#pragma once

#include <cstdint>

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

/* Where a listing stands: all -1 before its first entry. */
struct pfainsession_cursor {
    int32_t list;
    int32_t index;
    int32_t position; /* in the listing's type order */
};

enum { PFAINSESSION_TYPES = 14 };

VYR_BEGIN_C

/* Registers the location's twelve methods once; 1 when they are (now or
** before) registered, 0 when the registry refused the type. */
int pfainsession_register(void);

/* 1 with *list and *id of the record's item: its base name in the list of its
** object type, at the record's version when it asks for one above 0. *list
** is set whenever the type has a list, *id to -1 when nothing matched. */
int pfainsession_resolve(pfa_file *record, int *list, int *id);
/* The model of the record's item when forced or when the record is in-session
** and resolves; else null. */
void *pfainsession_get_model_ptr(pfa_file *record, int force);
/* The object type of the cursor's next model, -2 (cursor reset) at the end. */
int pfainsession_next_entry(pfainsession_cursor *cursor);
/* The location's PfaGetFileVersion: mode 1 the item's version, 2 the next
** one, 0 leaves *version alone; 0 done, 2 the record resolves to no item, 9
** a null record or output or another mode. */
int pfainmem_get_file_vers(pfa_file *record, int mode, void *version, void *text);

VYR_END_C
