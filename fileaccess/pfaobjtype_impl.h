/*
** What the object-type table's modules share: the sorted row array (built
** on first use, owned by pfaobjtype.cpp) and the extension index (owned by
** pfaobjtype_ext.cpp).
*/
#pragma once

#include "fileaccess/pfaobjtype.h"

/* A new zeroed last slot of the row xar *rows, *count raised; null on
** exhausted memory. */
obj_type **obj_type_rows_extend(obj_type ***rows, int *count);
/* Makes or resizes the xar in the variable var to count elements of size
** bytes, for an array kept beside a row order; false, the variable null,
** when memory runs out. */
bool obj_type_parallel_xar(void *var, int count, int size);
/* The rows of pfaobjtype.def. */
int obj_type_static_count(void);
/* The sorted row array, built when missing; null only when it could not be
** made. *count (may be null) gets its length. */
obj_type **obj_type_sorted_rows(int *count);
/* A new last slot (null on exhausted memory), for a row that the caller
** stores before sorting again; the slot is taken back with drop_last. */
obj_type **obj_type_sorted_extend(void);
void obj_type_sorted_drop_last(void);
void obj_type_sorted_resort(void);

/* The extension index, built when missing; null when it could not be made. */
obj_type **obj_type_ext_index(int *count);
/* As for the sorted array; extend builds the index first when missing. */
obj_type **obj_type_ext_index_extend(void);
void obj_type_ext_index_resort(void);
