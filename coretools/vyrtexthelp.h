/*
** Small text, file and URL helpers of the core: whole files to and from
** strings, copying and ordering files named by wide paths, narrow and wide
** string tests and edits, a one-value formatter, percent-encoding and
** decoding, file URLs, time stamps as text, the web browser version check,
** and bit-flag helpers.
**
** Returned blocks come from getmem and are released by the caller (rlsmem).
** Every helper that writes into a caller's buffer takes that buffer's size
** and never writes beyond it; every text it leaves there is terminated.
*/
#pragma once

#include <cstdint>

#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

struct pfa_file;
struct ptime;

/* Character classes of the percent-encoder: a character whose class shares
** a bit with the caller's mask is left as it is. */
enum {
    CT_URL_WORD = 0x01,     /* letters, digits, "*-.@_" */
    CT_URL_PLUS = 0x02,     /* the same and "+" */
    CT_URL_PATH = 0x04,     /* the same as 0x02 and "/" */
    CT_URL_NO_DOT = 0x08,   /* letters, digits, "*-@_" */
    CT_URL_ALNUM = 0x10,    /* letters and digits */
    CT_FORMAT_BUFFER = 260, /* the one-value formatter's shared buffer */
    CT_BROWSER_VERSION_SIZE = 81,
};

VYR_BEGIN_C

/* ---- files ---- */

/* The file's bytes with a terminator (getmem), or null. */
VYR_EXPORT char *string_read_from_file(const wchar16 *path);
/* The same converted to a wide text, or null. */
VYR_EXPORT wchar16 *ct_read_file_wide(const wchar16 *path);
/* 1 after writing the text into the file in the running default encoding;
** 0 for a null or empty path, a null text, or a failed open or write. */
VYR_EXPORT int ct_write_file_wide(const wchar16 *text, const wchar16 *path);
/* Copies the source (as named) to the next free version of target_name in
** dir (the current directory when null); the copy's status, 1 when a record
** cannot be made. On success target_full (null, or PFA_NAME_SIZE units)
** receives the copy's full name. */
VYR_EXPORT int ct_copy_file_to_dir(const wchar16 *source, const wchar16 *target_name, pfa_file *dir,
                                   wchar16 *target_full);
/* Orders two files: base names, then location types (their difference),
** location strings and extensions. Paths that make no record compare as
** texts. */
VYR_EXPORT int ct_compare_file_names(const wchar16 *a, const wchar16 *b);

/* ---- strings (1 or 0; null never matches) ---- */

VYR_EXPORT int ct_str_starts_with(const char *text, const char *prefix);
VYR_EXPORT int ct_str_ends_with(const char *text, const char *suffix);
VYR_EXPORT int ct_wstr_starts_with(const wchar16 *text, const wchar16 *prefix);
VYR_EXPORT int ct_wstr_ends_with(const wchar16 *text, const wchar16 *suffix);
VYR_EXPORT int ct_wstr_starts_with_nocase(const wchar16 *text, const wchar16 *prefix);
/* The first occurrence, null when absent or for an empty pattern. */
VYR_EXPORT wchar16 *ct_wstr_find(const wchar16 *text, const wchar16 *pattern);
/* In place; the text. */
VYR_EXPORT char *ct_str_replace_char(char *text, char from, char to);
VYR_EXPORT wchar16 *ct_wstr_replace_char(wchar16 *text, wchar16 from, wchar16 to);
/* 1 for null, empty, all white space / all ASCII. */
VYR_EXPORT int ct_wstr_is_blank(const wchar16 *text);
VYR_EXPORT int ct_wstr_is_ascii(const wchar16 *text);
/* text's buffer holds limit characters and a terminator: appends at most
** limit minus its length characters of source and terminates. */
VYR_EXPORT char *ct_str_append_bounded(char *text, const char *source, int limit);
/* Conversions into buffers of size bytes / units, cut (on a character
** boundary for the narrow form) and terminated at size - 1. */
VYR_EXPORT char *ct_wstr_to_str_fixed(char *buffer, const wchar16 *text, int size);
VYR_EXPORT wchar16 *ct_str_to_wstr_fixed(wchar16 *buffer, const char *text, int size);
/* Appends a copy to the pointer xar *list (made with that capacity when
** null); the list, null for a null list variable or text. */
VYR_EXPORT char **ct_str_list_add(char ***list, int capacity, const char *text);
VYR_EXPORT wchar16 **ct_wstr_list_add(wchar16 ***list, int capacity, const wchar16 *text);
/* "0"-"9", "A"-"F" for 0 to 15, NUL otherwise. */
VYR_EXPORT char ct_hex_digit(int value);
/* 0-9 and 10-15 for capitals; otherwise the code minus 87 (so a-f too). */
VYR_EXPORT int ct_hex_value(int c);

/* ---- one value ---- */

/* The format with its one conversion (integer, real or text) applied to
** value, in a process-wide buffer overwritten by every call; empty for a
** format with no, two, or another kind of conversion. One thread. */
VYR_EXPORT const char *ct_format_one_value(const char *format, const char *value);

/* ---- URLs ---- */

/* New texts: characters outside the mask's classes become "%XX"; wide units
** above 0xFF "%uXXXX". */
VYR_EXPORT char *ct_url_encode(const char *text, int mask);
VYR_EXPORT char *ct_url_encode_wide(const wchar16 *units, int count, int mask);
/* In place; a "%" not followed by two hexadecimal digits stays as it is. */
VYR_EXPORT char *ct_url_decode(char *text);
VYR_EXPORT wchar16 *ct_url_decode_wide(wchar16 *text);
/* "file:///" and the path with "/" for "\\" (one leading separator of the
** path is dropped, so "/tmp/a" gives "file:///tmp/a"), and an encoded
** drive colon made a colon. Into size units; null (an empty buffer) when
** it does not fit. */
VYR_EXPORT char *ct_file_url(const char *path, char *buffer, int size);
VYR_EXPORT wchar16 *ct_file_url_wide(const wchar16 *path, wchar16 *buffer, int size);

/* ---- time stamps ---- */

VYR_EXPORT const char *ct_default_time_format(void);
/* 1 after formatting the record in local time into buffer (size units). */
VYR_EXPORT int ct_format_time(const ptime *t, const char *format, wchar16 *buffer, int size);
VYR_EXPORT int ct_time_text_length(const char *format);

/* ---- browser ---- */

/* 1 when the browser component is recent enough, else 0. */
VYR_EXPORT int vyrtk_check_browser_is_available(void);

/* ---- bits and releases ---- */

/* The old word; sets the bits when set is non-zero, else clears them. */
VYR_EXPORT uint32_t ct_flags_change(uint32_t *word, uint32_t bits, int set);
VYR_EXPORT int ct_flags_any(uint32_t a, uint32_t b);
/* *block is {release function, data}: 1 when the function released the
** data, after which the block is freed and *block nulled; else 0. */
VYR_EXPORT int ct_release_and_free(void **block);

VYR_END_C

/* The browser's registry version into version; its major number, -1 when
** it cannot be read or does not start with a digit. */
VYR_EXPORT int ct_browser_major_version(qmoString &version);
/* parse_filename_buffer's status; on success out holds name[.ext][.ver]. */
VYR_EXPORT int ct_file_name_ext_ver(const wchar16 *path, qmoString &out);

/* A block of ct_release_and_free. */
struct ct_release_block {
    int (*release)(void *data);
    void *data;
};
