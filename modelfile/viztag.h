/*
** Named sections of a model file: positioning a handle at a section's body,
** raw reads whole or in parts, writing a section (start, body, finish and
** its TOC entry), sections kept in external files of their own or in the
** secondary graphics file, and the bookkeeping of the section in progress.
**
** Results are the model-file status codes: 0 success, 4 not found, 9 the
** external file cannot be opened, 11 no record for it or the read was
** refused, 92 bad argument, 99 bad state, 100 read or write failure, 138
** refused by a listener.
*/
#pragma once

#include "modelfile/vizdd.h"
#include "modelfile/viztoc.h"
#include "platform/vyrexport.h"
#include <cstdint>

/* Tag flags a writer passes. */
enum : int32_t {
    VIZ_TAG_COMPRESS = 0x1,
    VIZ_TAG_NO_COMPRESS = 0x2,
    VIZ_TAG_BINARY = 0x4,
    VIZ_TAG_NO_BINARY_PLAIN = 0x8,
    VIZ_TAG_RESERVED = 0x10,
    VIZ_TAG_RAW = 0x20,
    VIZ_TAG_EXTERNAL = 0x40,
    VIZ_TAG_GRAPHICS = 0x80,
    VIZ_TAG_ASK_GRAPHICS = 0x100,
};

/* Entry flags of a stored section beyond the storage kind (low 3 bits). */
enum : uint32_t {
    VIZ_ENTRY_KIND_PLAIN = 1,
    VIZ_ENTRY_KIND_LZW = 2,
    VIZ_ENTRY_KIND_ZLIB = 5,
    VIZ_ENTRY_BINARY = 0x8,
    VIZ_ENTRY_RAW = 0x10,
    VIZ_ENTRY_EXTERNAL = 0x20,
    VIZ_ENTRY_GRAPHICS = 0x40,
};

/* Portion word of the section in progress. */
enum : int32_t {
    VIZ_PORTION_WHOLE = 0,
    VIZ_PORTION_BEGIN = 1,
    VIZ_PORTION_MIDDLE = 2,
    VIZ_PORTION_END = 3,
    VIZ_PORTION_READING = 0x4,
    VIZ_PORTION_WRITING = 0x8,
};

enum : int32_t { VIZ_TAG_NAME_MAX = 35 };

struct viz_tag_options {
    int32_t raw;
    int32_t graphics;
    int32_t external;
    int32_t compress;
    int32_t zlib;
    int32_t binary;
};

VYR_BEGIN_C

/* ---- options ---- */
viz_tag_options viz_tag_options_for(VIZ_FILE *file, int tag_flags);
uint32_t viz_entry_flags(const viz_tag_options *options);
/* 0, 64 or 128: where the location wants the section. */
int viz_get_tag_control(VIZ_FILE *file, const char16_t *name, int tag_flags);
/* 1 when a section name may become part of a file name. */
int viz_tag_name_is_safe(const char16_t *name);

/* ---- whole structures ---- */
/* Reads the section's structures through the codec into out (the record,
** or for a pointer table the address of the record pointer). 0, the
** positioning's status, or the codec's (26 a data error); 92 for a raw
** section, 100 for a paused handle. */
int viz_read_tagstruct(VIZ_FILE *file, VIZ_DD_ENTRY *table, const char16_t *name, void *out);
/* Writes data as a new section. The "viz_ops" listeners of
** VIZ_OPS_BEFORE_INSERT see the tag flags as the integer held in their
** value word and may replace it; a non-zero answer stops the insert (138). */
int viz_insert_tagstruct(VIZ_FILE *file, const char16_t *name, VIZ_DD_ENTRY *table, void *data, int tag_flags);
/* Reads one structure of a text body into out from its own line (level
** 0), which the handle holds unread; the codec's status, 99 without one. */
int viz_read_text_structures(VIZ_FILE *file, VIZ_DD_ENTRY *table, void *out);
/* Deletes the section of that name, if any, and inserts data anew with tag
** flags 0. */
int viz_replace_tagstruct(VIZ_FILE *file, const char16_t *name, VIZ_DD_ENTRY *table, void *data);

/* ---- reading ---- */
int viz_tagstruct_begin_read(VIZ_FILE *file, const char16_t *name, VIZ_TOC_ENTRY **entry_inout, int *compressed_out);
int viz_end_tag_read(VIZ_FILE *file, int compressed);
/* The bytes read, -1 on failure. */
int viz_read_binary_tagstruct_low(VIZ_FILE *file, const char16_t *name, void *buffer, int length, int portion);
int64_t viz_binary_tag_length(VIZ_FILE *file, const char16_t *name);
int64_t viz_binary_tag_file_length(VIZ_FILE *file, const char16_t *name);
/* 1 when the file is cut short of the section, else 0. */
int viz_check_toc_error(VIZ_FILE *file, const char16_t *name, int error, int64_t start, int64_t end);
/* Whether a whole-section read with sums that disagree fails (100) rather
** than being reported; off at start. The setter gives the old value. */
int viz_set_strict_tag_sums(int value);
int viz_strict_tag_sums(void);

/* The corrupt-file answer for the handle: 1 stop, 0 go on. */
int viz_corrupt_file_check(VIZ_FILE *file);

/* ---- writing ---- */
int viz_start_write_tagstruct(VIZ_FILE *file, const char16_t *name, int tag_flags);
int viz_finish_write_tagstruct(VIZ_FILE *file, const char16_t *name, int tag_flags);
int viz_write_binary_tag_low(VIZ_FILE *file, const char16_t *name, const void *data, int length, int portion,
                             int tag_flags);

/* ---- external files ---- */
int viz_create_external_tag_file(VIZ_FILE *file, const char16_t *name, int for_write, int graphics);
int viz_free_external_tag_file(VIZ_FILE *file);
/* A new record (a section file for a name, the graphics file without one),
** or null. */
pfa_file *viz_make_tag_file_record(pfa_file *model_record, const char16_t *name);
/* Renames the graphics file made for the model record under old_name to the
** model record's name (the record is named old_name meanwhile, new_name
** afterwards): 0, -1 when there is no such file, 11 when its record cannot
** be made, 92 for a missing argument, else the move's status. */
int viz_rename_graphics_file(pfa_file *model_record, const char *old_name, const char *new_name);
int viz_delete_tag_file(VIZ_FILE *file, const char16_t *name);
int viz_copy_tag_file(VIZ_FILE *from, VIZ_FILE *to, const char16_t *name_from, const char16_t *name_to);

/* ---- state ---- */
int viz_set_cur_portion(VIZ_FILE *file, int portion, const char16_t *name);

VYR_END_C
