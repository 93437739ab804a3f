/*
** A model's revision and version as one value, with its text forms
** "name!number.version" (or "number.version" without a name) and its order.
**
** The name holds at most 31 wide characters; longer names are cut when set
** and refused when read from text, so a value never holds an unterminated
** name. Readers change the value only when they succeed.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

enum {
    VYR_REVVER_NAME_LEN = 31,
    /* Room for any narrow text of a value: a name of 31 characters in UTF-8,
    ** "!", two numbers, "." and the terminator. */
    VYR_REVVER_TEXT_SIZE = 128,
};

typedef struct VYR_REVVER {
    int32_t number; /* its sign is a marker of the PDM layer */
    wchar16 name[VYR_REVVER_NAME_LEN + 1];
    int32_t version;
} VYR_REVVER;

VYR_BEGIN_C

int revver_number(const VYR_REVVER *value);
int revver_version(const VYR_REVVER *value);
const wchar16 *revver_name(const VYR_REVVER *value);
void revver_set_number(VYR_REVVER *value, int number);
void revver_set_version(VYR_REVVER *value, int version);
/* Cut to 31 characters; null empties the name. */
void revver_set_name(VYR_REVVER *value, const wchar16 *name);
void revver_set_name_narrow(VYR_REVVER *value, const char *name);

/* The narrow forms into out (VYR_REVVER_TEXT_SIZE bytes); each gives out. */
char *rev_to_text(const VYR_REVVER *value, char *out);
char *ver_to_text(int version, char *out);
char *revver_to_text(char *out, const VYR_REVVER *value);
/* "name.version" (the number when there is no name) into out of
** VYR_REVVER_TEXT_SIZE characters; gives out. */
wchar16 *revver_to_wtext(wchar16 *out, const VYR_REVVER *value);
/* The two wide parts, each in a buffer of its own that the next call of the
** same function on this thread overwrites. */
const wchar16 *revver_version_wtext(const VYR_REVVER *value);
const wchar16 *revver_rev_wtext(const VYR_REVVER *value);

/* 1 when both parts were read, else 0 and the value unchanged. */
int revver_from_text(const char *text, VYR_REVVER *value);
/* 1 when the revision part was read, else 0 and the value unchanged. */
int rev_from_text(VYR_REVVER *value, const char *text);

void revver_zero(VYR_REVVER *value);
void revver_copy(VYR_REVVER *target, const VYR_REVVER *source);
/* 1 when a is later than b, -1 when earlier, 0 when equal. */
int revver_compare(const VYR_REVVER *a, const VYR_REVVER *b);
int revver_is_negative(const VYR_REVVER *value);
int revver_is_positive(const VYR_REVVER *value);
int revver_is_empty(const VYR_REVVER *value);
void revver_make_negative(VYR_REVVER *value);
void revver_make_positive(VYR_REVVER *value);

/* Visitor callback: adds one to the count and gives 0. */
int count_one(int32_t *counter);

VYR_END_C
