/*
** The store-P_OBJECT switch of the metadata writer. While it is 0 a new
** model file carries its metadata as ND sections and "DEPDB_DATA" with no
** P_OBJECT section; while it is non-zero the P_OBJECT section is written too
** and the model's ND goes out in its L01 form. Process-wide, unguarded: the
** writer sets it around one output open on the caller's thread.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

int pmeta_get_store_p_obj(void);
/* The previous value. */
int pmeta_set_store_p_obj(int value);

VYR_END_C
