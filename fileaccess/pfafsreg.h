/*
** The built-in locations' registration, made by the first record
** allocation: the file system (type 1, whose registration ends with stdio's,
** type 8), then UNC (type 4), which takes over every method of the file
** system and overrides its own.
*/
#pragma once

void pfafs_register(void);
void pfastdio_register(void);
void pfaunc_register(void);
