/*
** Message formatting, classes and display. A message text is a template of
** numbered argument specifications ("%0d", "%1(5.2)f", "%2w"); every
** argument is passed as one pointer-sized value (numbers by address,
** strings as pointers). Display hands a finished message to the host's
** output and trail hooks on the main thread.
*/
#pragma once

#include <cstdarg>
#include <cstdio>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

enum { MSG_FORMAT_SIZE = 1040, MSG_DISPLAY_SIZE = 260, MSG_TEMPLATE_SIZE = 520, MSG_FPUTS_SIZE = 780 };
enum { MSG_MARKER = 0x0003, MSG_FORMAT_ERRORS_KEPT = 50 };

typedef void (*msg_putwstr_fn)(const wchar16 *text, int zero, int cls, int repeat);
typedef int (*msg_hook2_fn)(int arg);

VYR_BEGIN_C
/* 0, or -1 for a malformed template. */
VYR_EXPORT int msg_fmt(wchar16 *out, int size, const wchar16 *tmpl, ...);
VYR_EXPORT int msg_fmt_va(wchar16 *out, int size, const wchar16 *tmpl, va_list args);
/* out, or null when the message is missing (by id) or malformed. By id,
** key_or_id carries the id as an integer; size -1 means 1040. */
VYR_EXPORT wchar16 *msg_format(int no_split, int by_id, wchar16 *out, int size, const void *key_or_id, ...);
VYR_EXPORT wchar16 *msg_format_va(int no_split, int by_id, wchar16 *out, int size, const void *key_or_id, va_list args);
VYR_EXPORT wchar16 *msg_format_key(wchar16 *out, int size, const wchar16 *key, ...);
VYR_EXPORT wchar16 *msg_format_key_va(wchar16 *out, int size, const wchar16 *key, va_list args);
VYR_EXPORT wchar16 *msg_format_key_def(wchar16 *out, const wchar16 *key, ...);
VYR_EXPORT wchar16 *msg_format_id(wchar16 *out, int size, int id, ...);
VYR_EXPORT wchar16 *msg_format_id_va(wchar16 *out, int size, int id, va_list args);
VYR_EXPORT wchar16 *msg_format_id_def(wchar16 *out, int id, ...);
/* -1 when nothing was formatted, else 0. */
VYR_EXPORT int msg_fputs_key(FILE *file, const wchar16 *key, ...);
VYR_EXPORT int msg_fputs_id(FILE *file, int id, ...);
VYR_EXPORT wchar16 *msg_split_trail(wchar16 *text);

/* Number of format errors; each kept (up to 50) with its code and column. */
VYR_EXPORT int msg_check_format(const char *text, int strict);
VYR_EXPORT int msg_format_error_get(int i, int *code, int *column);
VYR_EXPORT const char *msg_format_error_text(int code);
/* Writes the last check's errors to the error list under file and line. */
VYR_EXPORT void msg_report_format_errors(const char *file, int line, const char *text);

VYR_EXPORT void msg_strip_markers(const wchar16 *text, wchar16 *out);
VYR_EXPORT int msg_read_marker(const wchar16 *at, int *digit, const wchar16 **next);
VYR_EXPORT wchar16 *msg_write_marker(wchar16 *out, int digit);
VYR_EXPORT int msg_has_marker(const wchar16 *text);
VYR_EXPORT void msg_tabs_to_blanks(wchar16 *text);

VYR_EXPORT int msg_class_label(int cls, wchar16 *out);
VYR_EXPORT int msg_class_row(int cls);
VYR_EXPORT const char *msg_class_name(int cls);
VYR_EXPORT int msg_class_from_name(const char *name);
VYR_EXPORT int msg_class_row_of_name(const char *name);

VYR_EXPORT int msg_display_by_id(int id, ...);
VYR_EXPORT int msg_display_by_key(const char *key, ...);
VYR_EXPORT int msg_display_by_id_va(int id, va_list args);
VYR_EXPORT int msg_display_by_key_va(const char *key, va_list args);
VYR_EXPORT int msg_enable(void);
VYR_EXPORT int msg_disable(void);
VYR_EXPORT int msg_set_trail(int flag);
VYR_EXPORT int msg_get_trail(void);
VYR_EXPORT void msg_set_putwstr(msg_putwstr_fn fn);
VYR_EXPORT void msg_putwstr(const wchar16 *text, int zero, int cls, int repeat);
VYR_EXPORT void msg_set_host_hook2(msg_hook2_fn fn);
VYR_EXPORT int msg_host_hook2(int arg);
VYR_EXPORT int msg_display_ws_low(const wchar16 *text, int cls, const wchar16 *tmpl, const wchar16 *key, int id,
                                  int repeat, int trail, int ignored);
VYR_EXPORT void msg_bell(void);
VYR_EXPORT const wchar16 *msg_last_text(void);
VYR_EXPORT const wchar16 *msg_last_trail_part(void);
VYR_EXPORT void msg_copy_last_text(wchar16 *out, int size);
VYR_EXPORT void msg_clear_last_text(void);
VYR_EXPORT void msg_forget_last_template(void);
VYR_EXPORT void msg_clear_last_template(void);
VYR_EXPORT int msg_misclassified_check_init(void);

/* 0 for the yes/no answers, else 1 (bracketed with its tail when room). */
VYR_EXPORT int msg_test_transform(wchar16 *out, const wchar16 *text, int size);
VYR_END_C
