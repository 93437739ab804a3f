/*
** The header of a model file: the first line ("#VIZ:<form> ..."), the "#-"
** lines of form 2, the table of model types named in it, the long-term
** compatibility numbers, and the tail line "#END_OF_VIZ".
**
** Values that belong to the model's metadata pass through host hooks bound
** by name ("unload_pmeta", "alloc_and_load_pmeta", "pmeta_get_sub_class",
** "viz_set_uobjid", "load_user_data"); unbound hooks give 0 and empty texts.
*/
#pragma once

#include "modelfile/vizfile.h"
#include "modelfile/vizformat.h"
#include "platform/vyrexport.h"
#include <cstdint>

enum : int32_t {
    VIZ_MODEL_TYPE_ROWS = 68,
    VIZ_HEADER_LIMIT = 1024,     /* the largest header text */
    VIZ_HEADER_FIRST_LINE = 255, /* the first line, pre-read text included */
    VIZ_HEADER_LINE = 256,       /* each further line */
    VIZ_HEADER_ROW_WIDTH = 69,   /* text of a "#-" line before " \\" */
    VIZ_HEADER_MAX_LINES = 48,
    VIZ_CMNM_CHUNK = 57,
    VIZ_TAIL_WIDTH = 136,     /* the "@" tail of form 1 */
    VIZ_TYPE_ANY_HEADER = 29, /* any type; only the header is read */
    VIZ_TYPE_ANY_EDIT = 35,   /* any type, for editing */
    VIZ_TYPE_NO_HEADER = 48,  /* output without a header */
    VIZ_TYPE_GRAPHICS = -17,  /* secondary graphics file */
};

/* One row of the model-type table. */
struct viz_model_type_row {
    const char *name;
    int32_t viz_type;
    int32_t data_type; /* the file-access object type; -2 none */
};

/* The three extra numbers of a form-2 first line. */
struct viz_header_triple {
    int32_t value[3];
};

/* What the metadata hooks exchange; texts are wide, fixed-size. */
enum : int32_t { VIZ_META_TEXT = 260, VIZ_META_NAME = 1024 };
struct viz_header_meta {
    int32_t revision;
    int32_t version;
    char16_t scope[VIZ_META_TEXT];
    char16_t rev_text[VIZ_META_TEXT];
    char16_t release[VIZ_META_TEXT];
    int32_t subclass;
    int32_t uobj[3];
    char16_t machine[VIZ_META_TEXT];
    char16_t common_name[VIZ_META_NAME];
};

/* "unload_pmeta"(model, meta): fills meta; nonzero when it did. */
typedef int (*viz_unload_pmeta_fn)(void *model, viz_header_meta *meta);
/* "alloc_and_load_pmeta"(model, meta): takes the values read. */
typedef int (*viz_load_pmeta_fn)(void *model, const viz_header_meta *meta);
/* "pmeta_get_sub_class"(model): the model's subtype code. */
typedef int (*viz_get_sub_class_fn)(void *model);
/* "viz_set_uobjid"(file, model): the unique-id number. */
typedef int (*viz_set_uobjid_fn)(VIZ_FILE *file, void *model);
/* "load_user_data"(file): writes the user-data part. */
typedef int (*viz_load_user_data_fn)(VIZ_FILE *file);
/* Writes the model-header section of a new file. */
typedef int (*viz_header_writer_fn)(VIZ_FILE *file, void *object);
/* Runs after the header of an input file was applied. */
typedef int (*viz_post_fn)(VIZ_FILE *file, int32_t revver, int32_t version, void *model);

/* The fields of a parsed header; -1 for missing numbers. */
struct viz_header_fields {
    int32_t form;
    char type_name[VIZ_HEADER_FIRST_LINE + 1];
    int32_t version;
    int32_t ltc;
    int32_t language;
    int32_t exact;
    int32_t body;
    int64_t offset;
    viz_header_triple extra;
    int32_t uobj[3];
    int32_t subtype; /* of the "/" part of the type name; -1 none */
    viz_header_meta meta;
};

VYR_BEGIN_C

/* ---- the model-type table ---- */
const viz_model_type_row *viz_model_type_table(void);
/* First row with that model type, else null. */
const char *model_type_name(int viz_type);
/* Exact name, else the first row whose name is a prefix of it, else 0. */
int model_type_from_name(const char *name);
/* -2 gives null. */
const char *data_type_name(int data_type);
/* Exact, then prefix; -3 when none. */
int data_type_from_name(const char *name);
/* -1 when none. */
int model_type_data_type(int viz_type);
/* 0 when none. */
int data_type_model_type(int data_type);
int max_model_type(void);
/* "#VIZ", "#=BINARY", "#*BINARY", "#*PROJECT". */
int is_viz_magic(const char *word);
/* Types whose body follows the header without a table of contents. */
int viz_type_has_toc(int viz_type);
/* Types whose end of data comes from the table of contents. */
int viz_type_has_sections(int viz_type);
/* The old part and assembly types whose model name follows the header. */
int viz_type_has_name_line(int viz_type);

/* ---- long-term compatibility numbers ---- */
int get_long_term_comp_num_out(int viz_type, int version);
int get_long_term_comp_num_in(int viz_type);

/* ---- the extra numbers ---- */
viz_header_triple viz_header_triple_default(void);
void viz_set_header_triple_default(viz_header_triple value);

/* ---- building ---- */
/* The header text of a new file (form 2 or 1), null-terminated, from the
** thread's allocator (free with viz_free_header_text); length in *length_out. */
char *make_file_header_lines(const char *magic, int form, const char *type_name, int version, int ltc, int language,
                             int exact, int body, int64_t offset, void *model_handle, const viz_header_triple *extra,
                             int *length_out);
void viz_free_header_text(char *text);
/* The 136-character "@" tail of form 1 into out (137 bytes). */
int make_header_tail(const viz_header_meta *meta, char *out);
/* Buffered; a line end added when missing; -1 for no text. */
int write_header_text(VIZ_FILE *file, const char *text);
/* Straight to the record, flushed; -1 on failure. */
int write_header_line(pfa_file *pfa, const char *text);
int viz_put_header_through_toc(VIZ_FILE *file, int viz_type, int version, void *object, void *model_handle,
                               viz_header_writer_fn writer);
/* Whether a new file is written as UTF-8. */
int viz_write_unicode(VIZ_FILE *file);

/* ---- reading ---- */
/* Reads the header text from the record's position. Length, -1 for an
** instance file (generic in generic_out, 260 characters), 0 on failure with
** a message in error_out (256 bytes). */
int header_file(const char16_t *wname, pfa_file *pfa, int limit, char *line_buf, char *header_out, char *magic_out,
                int *form_out, char16_t *generic_out, int *version_out, char *error_out, const char *pre_read,
                int *cr_out);
/* Number of fields read; fields->... -1 or 0 when missing. */
int parse_header_fields(const char *header, viz_header_fields *fields, void *model_handle, VIZ_FILE *file);
int viz_get_header(VIZ_FILE *file, int viz_type, int *language_out, void *model_handle, viz_post_fn post_func,
                   char16_t *generic_out, int *subtype_out, int check_old_compression, int pre_read,
                   viz_header_triple *extra_out);
/* A generic named by an instance header: a bare model name only. */
int viz_generic_name_ok(const char16_t *name);
int viz_check_version_dbtype(VIZ_FILE *file, int viz_type, const char *type_name, int *type_out);

/* ---- compression tests ---- */
int viz_is_old_compressed(VIZ_FILE *file, int64_t *length_out, int mode);
int viz_is_file_compressed(VIZ_FILE *file, int64_t *length_out, int mode);

/* ---- the tail ---- */
int viz_write_tail(VIZ_FILE *file);

/* The older PDM product's name. */
int is_linquor_name(const char16_t *text);
const char16_t *linquor_name(void);

VYR_END_C
