/*
** Opening a model file for reading and closing it again. An input open makes
** the handle, tells the location what it reads, opens the file (a remote one
** through a local copy), expands an old whole-file compression into a
** temporary copy, reads and checks the header (an instance file opens its
** generic instead), and steps to where the body or the sections begin.
**
** Every failing open closes the handle itself and answers null; the reason
** goes to the descriptor's retrieve status: 4 missing, 9 unreadable, 387 a
** header that cannot be used. Temporary copies live as long as the handle.
*/
#pragma once

#include "modelfile/vizheader.h"
#include "platform/vyrexport.h"
#include <cstdint>

/* Runs before the file is opened; 0 refuses the open. */
typedef int (*viz_pre_fn)(VIZ_FILE *file);

enum : int32_t {
    VIZ_STATUS_MISSING = 4,
    VIZ_STATUS_UNREADABLE = 9,
    VIZ_STATUS_BAD_HEADER = 387,
};

/* The largest file the format's 32-bit offsets can describe. */
#define VIZ_LARGEST_FILE INT64_C(0xFFFFFFFF)

VYR_BEGIN_C

/* ---- opens (the new handle or null) ---- */
VIZ_FILE *viz_pfa_open_input_low(pfa_file *pfa, int viz_type, int *language_out, void *model_handle,
                                 viz_pre_fn pre_func, viz_post_fn post_func, int *subtype_out, int read_featref,
                                 int graphics, DbmsOp_Info *dbmsop, viz_header_triple *extra_out);
VIZ_FILE *viz_pfa_open_input(pfa_file *pfa, int viz_type, int *language_out, void *model_handle,
                             viz_post_fn post_func, int *subtype_out);
VIZ_FILE *viz_open_input_dbmsop(const char16_t *wname, int viz_type, int *language_out, void *model_handle,
                                viz_pre_fn pre_func, viz_post_fn post_func, int *subtype_out, DbmsOp_Info *dbmsop);
VIZ_FILE *viz_open_input_by_name(const char16_t *wname, int viz_type, int *language_out, void *model_handle,
                                 viz_post_fn post_func, int *subtype_out);
/* Under a short-lived retrieve descriptor of the record's type and name. */
VIZ_FILE *viz_open_input_retrieve(pfa_file *pfa, int viz_type, int *language_out, void *model_handle,
                                  viz_post_fn post_func, int *subtype_out);
/* The header's version and extra numbers of any model file; 1 on success. */
int viz_peek_header(pfa_file *pfa, viz_header_triple *extra_out, int *version_out);

/* ---- the steps of an open (1 on success, 0 on failure) ---- */
/* Opens the handle's local record for reading; on failure the descriptor's
** retrieve status becomes 4 or 9. */
int viz_open_pfa_for_read(VIZ_FILE *file, int mode);
/* Copies a file of another host to a local temporary file through the host
** hook "vyrrem_copy_update_file" and reads the copy. */
int viz_open_remote_copy(VIZ_FILE *file);
/* Expands a file whose data from offset length on are compressed into an
** exclusively created temporary copy and reads that. */
int viz_uncompress_to_temp(VIZ_FILE *file, int64_t length);
/* The same with a smaller largest size (the copy stops past it). */
int viz_uncompress_to_temp_limit(VIZ_FILE *file, int64_t length, int64_t limit);

/* ---- carriage-return line ends ---- */
/* 1 when the first line, or the line after the record banner, ends in
** carriage return and line feed; the answer is kept in the handle. */
int viz_has_nt_crs(VIZ_FILE *file);
/* 1 when the repair may go on (reports by run mode), 0 when refused. */
int handle_errors_stripping(void);
/* Reads a copy of the file without the carriage returns before line feeds;
** needs the host hook "correctfile_main" to allow it. 1 on success. */
int viz_strip_nt_crs(VIZ_FILE *file);

/* ---- closes ---- */
/* 0, 100 when the TOC release failed; 0 for null and (reported) a bad handle. */
int viz_close_input(VIZ_FILE *file);
int viz_close_input_cb(void *file);
/* Propagates and frees the neutral data of the instances a record lists. */
void viz_flush_pending_neutral_data(pfa_file *pfa);

/* ---- small routines ---- */
int viz_hdr_value_or_default(const VIZ_FILE *file);
/* Process-wide, initially 1; read as 0 unless a PDM workspace is configured. */
int viz_set_workspace_switch(int value);
int viz_workspace_switch(void);
int viz_toc_has_entries(const VIZ_FILE *file);
/* 1 when the file's long-term number is above the one read for its type. */
int viz_file_too_new(const VIZ_FILE *file);

VYR_END_C
