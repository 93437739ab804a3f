/*
** Putting a full name into a record: "$" variables and a leading "~"
** expanded, the location claimed by the registered locations, the leaf split
** into name, extension and version (or version text after a bar), the
** object type decided by the type's naming rules, a relative name resolved
** against a directory, and the location asked whether the name is a folder.
**
** Names read from files are data: the literal forms expand nothing, so the
** host's environment never redirects a stored name.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

/* Directory check: ask the location, never, or the name is a directory. */
enum { PFA_DIR_ASK = -1, PFA_DIR_NEVER = 0, PFA_DIR_ALWAYS = 1 };

VYR_BEGIN_C

VYR_EXPORT int pfa_put_full_name(pfa_file *record, const char *text);
VYR_EXPORT int pfa_put_full_name_in_dir(pfa_file *record, pfa_file *dir, const char *text);
/* 11 invalid record; 9 null text, 260 characters or more, the current
** directory's record, or an expansion that does not fit (record unchanged). */
VYR_EXPORT int pfa_put_full_name_low(pfa_file *record, pfa_file *dir, const char *text, int dir_check);
/* The same without "$" and "~" expansion, for names read from files. */
VYR_EXPORT int pfa_put_full_name_literal(pfa_file *record, pfa_file *dir, const char *text, int dir_check);
/* The parser: location choice -1 any location, 0 none, else that type. */
VYR_EXPORT int pfa_parse_PRIVATE_in_ctpfa(pfa_file *record, int location, char *text, int copy, int strict,
                                          int whole_name);
VYR_EXPORT int pfa_parse_leaf(pfa_file *record, int location, const char *text);
VYR_EXPORT int pfa_parse_dir_entry(pfa_file *record, int location, const char *text, int whole_name, int strict);
/* *position: where the leaf begins. */
VYR_EXPORT int pfa_claim_location(pfa_file *record, const char *text, int *position, int location);
VYR_EXPORT int pfa_finish_type(pfa_file *record, int dir_check, int earlier_type);
VYR_EXPORT int pfa_determine_type(pfa_file *record);
/* 1, or 0 (out cut before the "$") when the result would reach size. */
VYR_EXPORT int pfa_expand_env(const char *text, char *out, int size);
VYR_EXPORT int pfa_expand_home(const char *text, char *out, int size);
VYR_EXPORT int pfa_expand_wname(const wchar16 *text, wchar16 *out, int size);
VYR_EXPORT int pfa_set_bar_version(int on);
VYR_EXPORT int pfa_bar_version(void);
VYR_EXPORT int pfa_set_dot_names(int on);
VYR_EXPORT int pfa_dot_names(void);
/* A decimal number without a leading 0 (or '-' and digits) that fits in 16
** signed bits; 0 otherwise. */
VYR_EXPORT int pfu_atoi_short(const char *text);

VYR_END_C
