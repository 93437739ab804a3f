/*
** Trail variables: ${name} references in the lines of a recorded session
** trail are replaced by the values of variables defined by lines of the
** form name, white space, value. A value's $NAME references to environment
** variables are expanded when the variable is defined.
**
** The table is process-wide and unlocked, sorted by name (case-sensitive);
** a name holds up to 30 characters, a value up to 250. Trail lines live in
** buffers of TRL_LINE_SIZE units.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

enum {
    TRL_NAME_MAX = 30,
    TRL_VALUE_MAX = 250,
    TRL_LINE_SIZE = 260,
    TRL_DONE = 0,
    TRL_NOT_FOUND = 4,
    TRL_EMPTY_LINE = 11,
    TRL_INVALID = 92,
    TRL_FOUND = 125
};

VYR_BEGIN_C

/* TRL_DONE for a new variable, TRL_FOUND when an existing one took the
** value, TRL_INVALID for a null, too long or (once expanded) too long
** argument. */
VYR_EXPORT int trl_set_variable(const wchar16 *name, const wchar16 *value);
/* TRL_FOUND with the stored value and its index; TRL_NOT_FOUND with the
** index the name would take. Either out-pointer may be null. */
VYR_EXPORT int trl_find_variable(const wchar16 *name, const wchar16 **value, int *index);
/* One "name value" text per variable in name order, kept until the next
** listing. */
VYR_EXPORT wchar16 **trl_list_variables(void);
/* A line "name value": TRL_DONE or TRL_FOUND is answered as TRL_DONE;
** TRL_EMPTY_LINE; TRL_INVALID for a name holding '}' or a bad name or
** value. */
VYR_EXPORT int trl_parse_variable_line(void *unused, const wchar16 *line);
/* Replaces the references to defined variables in the line (a buffer of
** TRL_LINE_SIZE units); a result that would not fit is reported with the
** line number and the line stays. */
VYR_EXPORT void trl_substitute_variables(wchar16 *line, int line_number);
/* Expands $NAME references (letters, digits and '_') of the text in a
** buffer of size units; unset variables give nothing. TRL_INVALID, the text
** unchanged, when the result does not fit; else 0. */
VYR_EXPORT int trl_expand_env(wchar16 *text, int size);
/* The next ${name} from s: its '$', with the name's start and length; null
** when there is none. */
VYR_EXPORT const wchar16 *trl_next_variable_ref(const wchar16 *s, const wchar16 **name, int *length);

VYR_END_C
