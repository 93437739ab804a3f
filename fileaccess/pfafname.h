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

/* ---- parsers: every output (260 characters) is cleared first; a null
** output is not produced. Names read from files: nothing is expanded. ---- */

enum { FNAME_UNPARSABLE = 11, FNAME_BROKEN = 100 };

VYR_BEGIN_C

/* 0, or 100 when the name cannot be parsed or its base name passes 65. */
VYR_EXPORT int parse_filename_buffer(const wchar16 *name, wchar16 *location, wchar16 *base, wchar16 *ext,
                                     wchar16 *version);
/* The same with the base name split into instance and generic. */
VYR_EXPORT int generic_parse_filename_buffer(const wchar16 *name, wchar16 *location, wchar16 *instance,
                                             wchar16 *generic, wchar16 *ext, wchar16 *version);
/* 0; 1 a name limit (generic 31, extension 3 when asked for); 11 unparsable;
** 92 null name; 100 a family name on a type without family tables. */
VYR_EXPORT int parse_model_name(const wchar16 *name, wchar16 *location, wchar16 *instance, wchar16 *generic,
                                wchar16 *ext, int *version);
/* Pointers into buffers of the operation, valid until the next call, set
** only for non-empty fields; one thread. 11 above 260 characters. */
VYR_EXPORT int parse_filename(const wchar16 *name, const wchar16 **location, const wchar16 **base, const wchar16 **ext,
                              const wchar16 **version);
/* A plain system path split without the record parser. */
VYR_EXPORT int parse_os_filename(const wchar16 *name, const wchar16 **dir, const wchar16 **base, const wchar16 **ext,
                                 const wchar16 **version);
/* The instance name when there is one, else the generic name. */
VYR_EXPORT int model_name_of_path(const wchar16 *name, wchar16 *out);
/* parse_filename_buffer with its result dropped: always 1. */
VYR_EXPORT int parse_filename_quiet(const wchar16 *name, wchar16 *location, wchar16 *base, wchar16 *ext,
                                    wchar16 *version);
/* The record's host asked whether it is this machine; 0 null or unparsable. */
VYR_EXPORT int name_is_on_local_host(const wchar16 *name);
/* The <...> part after the last separator taken out: rest and bracket text;
** 11 without the '>' or with another '>' left in the rest. */
VYR_EXPORT int split_angle_part(const wchar16 *name, wchar16 *rest, wchar16 *bracket);
VYR_EXPORT int parse_instance_variant(const wchar16 *name, const wchar16 **location, const wchar16 **instance,
                                      const wchar16 **base, const wchar16 **ext, const wchar16 **version);
/* instance<generic>.ext.version; 11 unless '>' closes the generic name
** directly before the extension or the end. */
VYR_EXPORT int parse_instance_variant2(const wchar16 *name, const wchar16 **location, const wchar16 **instance,
                                       const wchar16 **generic, const wchar16 **ext, const wchar16 **version);
/* A name ending in <generic>: generic and the text before '<'; otherwise
** the whole name is the generic and the instance is empty. 92 null. */
VYR_EXPORT int split_inst_name(const char *name, char *generic, char *instance);

/* ---- delimiters and plain splits (both separators accepted) ---- */

/* 1 when the delimiter was appended; capacity -1: unlimited. */
VYR_EXPORT int add_dir_delim(char *path, int capacity, int delim, int allow_empty);
VYR_EXPORT int add_dir_wdelim(wchar16 *path, int capacity, int delim, int allow_empty);
/* 1 when a trailing separator was removed; keep_root keeps a lone root and
** the second of a leading pair. */
VYR_EXPORT int remove_dir_delim(char *path, int keep_root);
VYR_EXPORT int remove_dir_wdelim(wchar16 *path, int keep_root);
/* 1 and *out at (or past) the last separator; 0 and *out at the start. */
VYR_EXPORT int find_file_part(const char *path, const char **out, int colon_counts, int past_delim);
VYR_EXPORT int find_wfile_part(const wchar16 *path, const wchar16 **out, int colon_counts, int past_delim);
/* 1 when the name holds one of \ / : * ? " < > | */
VYR_EXPORT int has_invalid_file_chars(const char *name);
/* Directory with its separator, name, extension with its dot (the last dot;
** a leading dot of the name does not count). 92 null path. */
VYR_EXPORT int split_dir_name_ext(const wchar16 *path, wchar16 *dir, wchar16 *name, wchar16 *ext);
/* name.ext kept, cut at the dot after the extension's. */
VYR_EXPORT int strip_version(const wchar16 *name, wchar16 *out);
/* Cut at the first dot of the last component. */
VYR_EXPORT int strip_extension(const char *name, char *out);
VYR_EXPORT int strip_wextension(const wchar16 *name, wchar16 *out);
/* A trailing .digits cut off and its value returned; else 0. */
VYR_EXPORT int split_numeric_suffix(const char *name, char *out);
/* 1 when path lies under root; the remainder after the separators. */
VYR_EXPORT int path_under_root(const char *root, const char *path, char *remainder);
/* first/second from the first blank-delimited words; 1, or 0 null out or too long. */
VYR_EXPORT int join_paths(const char *first, const char *second, char *out);
/* directory/name; 1, or 0 null argument or too long. */
VYR_EXPORT int join_path_name(const char *dir, const char *name, char *out);

/* ---- full names: 1 composed, 0 (output empty) null out or 260 reached,
** a version that does not fit included. ---- */

VYR_EXPORT int vyr_cat_full_path_name(const wchar16 *host, const wchar16 *device, const wchar16 *dir,
                                      const wchar16 *file, int version, wchar16 *out);
VYR_EXPORT int cat_full_path_name_ext(const wchar16 *host, const wchar16 *device, const wchar16 *dir,
                                      const wchar16 *name, const wchar16 *ext, int version, wchar16 *out);
/* location -1: the directory's own. */
VYR_EXPORT int cat_path_name(const wchar16 *dir, int location, const wchar16 *name, const wchar16 *ext, int version,
                             wchar16 *out);
/* Directory, generic name, extension and version rebuilt; always 0 (an
** unparsable name gives an empty output). */
VYR_EXPORT int canonical_file_name(const wchar16 *name, wchar16 *out);

VYR_END_C
