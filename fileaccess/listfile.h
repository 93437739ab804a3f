/*
** The library list file of a directory: "<dir>-<language>.lst" (the
** current language's name in lower case), then "<dir>.lst", then
** "index.lst", each looked up in the directory itself. Its first line is the
** page title.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

enum { LIST_TITLE_SIZE = 32 };

VYR_BEGIN_C

/* 1 when a list file can be opened for reading; title (LIST_TITLE_SIZE,
** when given) its first line without trailing blanks and line ends. */
VYR_EXPORT int dir_list_title(const wchar16 *dir, wchar16 *title);
VYR_EXPORT int dir_has_list_file(const wchar16 *dir);

VYR_END_C
