/*
** Scope strings and tagged words. A model's scope names where it lives in
** a product-data-management system: nothing, a plain name, a location and a
** name joined by a colon, or the older system's own word. The first line of
** a model file carries words of the form word:number.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

enum { SCOPE_NONE = 1, SCOPE_PLAIN = 2, SCOPE_LOCATED = 3, SCOPE_OLDER_PDM = 4 };

/* A scope entry of a model's header record. */
struct p_obj_scope {
    int32_t type;
    int32_t proj_index;
    int32_t revnum;
    wchar16 name[32];
};

VYR_BEGIN_C

/* The kind; the outs (either may be null) receive the name and location
** parts and must hold the scope's length. */
VYR_EXPORT int parse_scope_location(const wchar16 *scope, wchar16 *name, wchar16 *location);
VYR_EXPORT int get_scope_kind(const wchar16 *scope);
/* 1 for a null record. */
VYR_EXPORT int get_record_scope_kind(const p_obj_scope *record);
/* 1 when a first blank-delimited word was read into word (which holds the
** text's length); the word is cut at a colon and the decimal number after
** it goes to *number (0 without a colon or word). */
VYR_EXPORT int scan_tagged_word(const char *text, char *word, int *number);
VYR_EXPORT int scan_tagged_word_only(const char *text, char *word);
/* The number after the first colon (as atoi reads it), the word cut there;
** 0 and the word unchanged without a colon. */
VYR_EXPORT int split_tagged_word(char *word);

VYR_END_C
