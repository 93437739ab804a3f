/*
** Full names and name fields. A record keeps its name as six bare fields;
** these operations compose the texts callers print, compare and open (full
** names, names without the location, location-neutral names, the path in
** operating-system form) and set the fields one at a time while keeping the
** object type, extension and version consistent: an extension derives the
** type, a type sets the extension, a name the type cannot carry makes the
** record untyped (-6).
**
** Composed names hold at most 259 characters. Names fold to lower case by
** the object type's row, except on the file system and UNC locations, which
** are case-sensitive here, and except for records a listing delivered
** (PFA_FL_VERSION_FOUND).
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

/* Field selection of the composing operations. 0x1, 0x2 and 0x4 select the
** host, device and path fields (the full-name composer takes all three or
** none); the version text takes the place of the number when present. */
enum {
    PFA_SEL_HOST = 0x1,
    PFA_SEL_DEVICE = 0x2,
    PFA_SEL_PATH = 0x4,
    PFA_SEL_LOCATION = 0x7,
    PFA_SEL_NAME = 0x8,
    PFA_SEL_EXT = 0x10,
    PFA_SEL_VERSION = 0x20,
    PFA_SEL_ITER = 0x40,
    PFA_SEL_ALL = 127,
};

enum { PFA_HOST_SIZE = 32 }; /* host and device fields hold fewer than 32 characters */

/* The form in which names cross to the metadata store. */
struct pfa_wide_name_rec {
    wchar16 name[80];
    wchar16 ext[10];
    wchar16 path[260];
    wchar16 device[20];
    wchar16 host[80];
    int32_t version;
};

VYR_BEGIN_C

/* 1 when composed names of the record are lower-cased. */
VYR_EXPORT int pfa_name_folds_case(pfa_file *record);

/* ---- composing (buffers of 260 bytes) ---- */

/* 11 invalid record or null buffer, 9 a partial location selection, 1 when
** the text would pass 259 characters (what fitted stays), else 0. */
VYR_EXPORT int pfa_get_full_name_low(pfa_file *record, char *buffer, int fold, int mask);
VYR_EXPORT int pfa_get_full_name(pfa_file *record, char *buffer);
/* Any selection of location fields; 9 for a partial one off the file system. */
VYR_EXPORT int pfa_get_file_name_mixed_case(pfa_file *record, int mask, char *buffer, int fold);
VYR_EXPORT int pfa_get_file_name(pfa_file *record, int mask, char *buffer);
/* 11 also for type -4. */
VYR_EXPORT int pfa_get_neutral_name(pfa_file *record, char *buffer);
/* The name; for a directory its last location component. */
VYR_EXPORT int pfa_get_base_name(pfa_file *record, char *buffer);
VYR_EXPORT int pfa_get_ext(pfa_file *record, char *buffer);
/* Buffers of PFA_HOST_SIZE bytes: 11 invalid, 1 too long, empty without a field. */
VYR_EXPORT int pfa_get_host(pfa_file *record, char *buffer);
VYR_EXPORT int pfa_get_device(pfa_file *record, char *buffer);
/* The directory part of the path field, ".." steps folded, runs of '/' one. */
VYR_EXPORT int pfa_get_os_path(pfa_file *record, char *buffer);
/* -1 for an invalid record. */
VYR_EXPORT int pfa_get_obj_type(pfa_file *record);

/* ---- setting (11 for an invalid record) ---- */

VYR_EXPORT int pfa_put_name(pfa_file *record, const char *name);
VYR_EXPORT int pfa_put_ext(pfa_file *record, const char *ext);
/* The type from the extension field (see the module's source). */
VYR_EXPORT int pfa_derive_type(pfa_file *record, int name_length, int check_chars);
VYR_EXPORT int pfa_put_obj_type(pfa_file *record, int type);
VYR_EXPORT int pfa_put_obj_type_low(pfa_file *record, int type, int lower_ext);
/* 1 ("extension mismatch") when both types have differing extensions. */
VYR_EXPORT int pfa_put_obj_type_keep_ext(pfa_file *record, int type);
/* A directory with a path and no name gives its last path component up as
** its name. */
VYR_EXPORT int pfa_dir_to_file_name(pfa_file *record, int type);
VYR_EXPORT int pfa_put_version(pfa_file *record, int version);
VYR_EXPORT int pfa_put_string_version(pfa_file *record, const char *text);
/* 9 for 32 characters or more; 11 when the location has no such field. */
VYR_EXPORT int pfa_put_host(pfa_file *record, const char *text);
VYR_EXPORT int pfa_put_device(pfa_file *record, const char *text);
/* '\\' made '/', "./" steps dropped, a final '/'; 9 null or 260 and more. */
VYR_EXPORT int pfa_put_path(pfa_file *record, const char *path);
/* A location claims the text (type -1: any, from 14 down); 2 when none does. */
VYR_EXPORT int pfa_put_location_string(pfa_file *record, const char *text, int type);
VYR_EXPORT int pfa_put_location_type(pfa_file *record, int type);
/* 1 when the target is open. */
VYR_EXPORT int pfa_copy_location(pfa_file *source, pfa_file *target);
VYR_EXPORT int pfa_copy_name_and_type(pfa_file *source, pfa_file *target, int version_choice);
VYR_EXPORT int pfa_to_wide_name_rec(pfa_file *record, pfa_wide_name_rec *wide);
VYR_EXPORT int pfa_from_wide_name_rec(const pfa_wide_name_rec *wide, pfa_file *record);
/* Host and device buffers of PFA_HOST_SIZE, the others of 260 bytes. */
VYR_EXPORT int pfa_get_name_parts(pfa_file *record, char *host, char *device, char *path, char *name, char *ext);
VYR_EXPORT int pfa_put_name_parts(pfa_file *record, const char *host, const char *device, const char *path,
                                  const char *name, const char *ext);
VYR_EXPORT int pfa_get_field_last_component(pfa_file *record, int field, int separator, char *buffer);

/* ---- single fields ---- */

/* 11 invalid, 2 empty field, else 0 and the character. */
VYR_EXPORT int pfa_get_field_first_char(pfa_file *record, int field, char *out);
VYR_EXPORT int pfa_get_field_last_char(pfa_file *record, int field, char *out);
/* 1 when the name would pass 259 characters. */
VYR_EXPORT int pfa_append_to_field(pfa_file *record, int field, const char *text);
VYR_EXPORT int pfa_append_char_to_field(pfa_file *record, int field, int c);
/* Length difference first, then the bytes; length < 0 takes the text's. */
VYR_EXPORT int pfa_compare_field(pfa_file *record, int field, const char *text, int length);
VYR_EXPORT int pfa_compare_fields(pfa_file *a, pfa_file *b, int field);
VYR_EXPORT int pfa_casecmp_field(pfa_file *record, int field, const char *text, int length);
VYR_EXPORT int pfa_casecmp_fields(pfa_file *a, pfa_file *b, int field);
/* Appends at *length, which moves on: 11 invalid or null, 1 does not fit. */
VYR_EXPORT int pfa_append_field_to_buf(pfa_file *record, int field, char *buffer, int *length, int size);
VYR_EXPORT int pfa_append_field_to_buf_folded(pfa_file *record, int field, char *buffer, int *length, int size,
                                              int fold);
VYR_EXPORT int pfa_get_location_field_numbers(pfa_file *record, int *host, int *device, int *path);

VYR_END_C

/* The claim behind pfa_put_location_string, with the length the location
** consumed. */
int pfaClaimLocationText(pfa_file *record, const char *text, int type, int *consumed);
