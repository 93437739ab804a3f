/*
** File-name composing helpers over wide names of at most 259 characters:
** the family-instance form instance<generic>, model file names built from
** their parts, and the test whether a name needs the full parser at all.
** Results are plain integers: 0 success, 1 a length limit, 92 a missing
** argument. Where they add a separator of their own they write '/'.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

enum { FNAME_OK = 0, FNAME_TOO_LONG = 1, FNAME_NO_ARG = 92 };

VYR_BEGIN_C

/* 1 when the name holds one of . @ ; / [ ] \ $ < > ~ ! ( ) : */
VYR_EXPORT int name_needs_parsing(const wchar16 *name);
/* instance<generic>; one name when both are equal or the generic is empty. */
VYR_EXPORT int build_inst_name(const wchar16 *instance, const wchar16 *generic, wchar16 *out);
/* The same with '.' and the type's lower-cased extension (type -1: none). */
VYR_EXPORT int build_inst_file_name(const wchar16 *instance, const wchar16 *generic, int type, wchar16 *out);
/* directory/ instance<generic> .extension .version; out empty and 1 when the
** whole reaches 260 characters. */
VYR_EXPORT int compose_model_file_name(const wchar16 *dir, const wchar16 *instance, const wchar16 *generic,
                                       const wchar16 *ext, const wchar16 *version, wchar16 *out);
/* 1 when the base name (after the last separator) holds '<' with '>' after it. */
VYR_EXPORT int has_family_name(const wchar16 *name);
/* Head and tail around the last '.'; no dot: the whole text and an empty tail. */
VYR_EXPORT int split_at_last_dot(const wchar16 *text, wchar16 *head, wchar16 *tail);

VYR_END_C
