/*
** Path lists: the directories behind a search-path variable. Entries are
** unique by exact text; each has a file-access record while it names an
** existing directory, none while it was stored unchecked. A list starts
** uninitialised (count -1) and makes its arrays on the first addition.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

/* The array layer's largest array over the 520-byte entry. */
enum { PATH_LIST_MAX = 3938 };

struct path_list_entry {
    wchar16 text[PFA_NAME_SIZE];
};

struct path_list {
    path_list_entry *entries; /* xar */
    pfa_file **records;       /* xar parallel to entries; null entries allowed */
    int32_t count;            /* -1 while uninitialised */
};

VYR_BEGIN_C

/* 0; 92 for a null list; 78 once full; with store_invalid, 100 when some
** token was a well-formed name and none an existing directory. With split
** the text is cut at ';', ' ' and ','. */
VYR_EXPORT int add_path_to_array_low(const wchar16 *text, path_list *list, int split, int store_invalid);
VYR_EXPORT int add_path_to_array(const wchar16 *text, path_list *list, int split);
/* Frees the arrays and records; the count becomes -1. */
VYR_EXPORT void path_list_clear(path_list *list);

VYR_END_C

/* add_path_to_array_low; with literal the tokens are parsed without "$" or
** "~" expansion (text read from files). */
int path_list_add(const wchar16 *text, path_list *list, int split, int store_invalid, int literal);
