/*
** The component switches of the model search: which directory variables a
** search walks. Element 0 is the changed flag, set whenever a switch takes a
** new value; elements 1 to 15 switch components 0 to 14. One process-wide
** array, unlocked like the directory variables it names.
*/
#pragma once

#include "platform/vyrexport.h"

enum { SEARCH_SWITCHES = 16, SEARCH_COMPONENTS = 15 };

VYR_BEGIN_C

/* The previous value; 0 and nothing changed for a component outside 0 to 14. */
VYR_EXPORT int search_switch_set(int component, int value);
VYR_EXPORT int search_switch_get(int component);
/* The process-wide array itself. */
VYR_EXPORT int *search_switches(void);

/* search_switch_set on a record's own switch copy. */
VYR_EXPORT int search_switch_copy_set(int *switches, int component, int value);

VYR_END_C
