/*
** The built-in locations' registration, made by the first record
** allocation: the file system (type 1, whose registration ends with stdio's,
** type 8), then UNC (type 4), which takes over every method of the file
** system and overrides its own.
*/
#pragma once

#include "fileaccess/pfaloc.h"

void pfafs_register(void);
void pfastdio_register(void);
void pfaunc_register(void);

/* Registers a method of any calling form for a location type. */
template <class Fn> void pfa_fs_register_method(int type, int method, int code, Fn fn)
{
    pfa_loc_method_register(type, method, code, (pfaloc_method_fn)fn);
}
