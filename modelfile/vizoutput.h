/*
** Model files opened for writing, for editing in place, as a second input
** handle on a file already open, and handles paused and resumed.
**
** An output handle lives from viz_pfa_open_output to viz_close_output_low,
** an edit handle from viz_pfa_open_edit to viz_close_edit. Every failure
** inside an open closes the handle it made; the caller gets null. A close
** frees the handle whatever happens and gives -1 on any write failure,
** leaving the caller's process-wide write-error flag as it found it set.
*/
#pragma once

#include "modelfile/vizheader.h"
#include "platform/vyrexport.h"
#include <cstdint>

/* The descriptor argument that asks for the secondary graphics file. */
#define VIZ_DBMSOP_GRAPHICS ((DbmsOp_Info *)(intptr_t)-1)

/* "rem_fcopy"(copy record, 0, remote record, 0): copies a local copy back to
** its remote file; 0 on success. */
typedef int (*viz_rem_fcopy_fn)(pfa_file *from, int from_choice, pfa_file *to, int to_choice);
/* "list_available_instances"(generic record, names out): the wide names of
** the instances of a generic, valid until the next call; their count. */
typedef int (*viz_list_instances_fn)(pfa_file *generic, const char16_t *const **names_out);

VYR_BEGIN_C

/* ---- output ---- */
VIZ_FILE *viz_pfa_open_output(pfa_file *pfa, int viz_type, int version, void *object, void *model_handle,
                              viz_header_writer_fn writer, DbmsOp_Info *dbmsop, int body_format, int exact_numbers,
                              int keep_version);
/* Names and opens the handle's file record; 0, else the open's status. */
int viz_pfa_open_output_file(VIZ_FILE *file, int keep_version);
/* 1 when the record names a file of another host, written through a copy. */
int viz_pfa_is_remote_copy(pfa_file *pfa);
/* Attaches and releases again the neutral data the location keeps for the
** model and its instances; 0. */
int viz_prepare_output_location(VIZ_FILE *file);
/* 1 while the file layer holds a registered workspace context. */
int workspace_context_set(void);
/* Whole-file compression of a new file when the file layer asks for it. */
int viz_set_output_compression(VIZ_FILE *file);
VIZ_FILE *viz_open_output_by_name(char16_t *wname, int viz_type, int version, void *object, void *model_handle,
                                  viz_header_writer_fn writer, DbmsOp_Info *dbmsop, int body_format, int exact_numbers,
                                  int keep_version);
VIZ_FILE *viz_open_output_by_name_std(char16_t *wname, int viz_type, int version, void *object, void *model_handle,
                                      viz_header_writer_fn writer);
VIZ_FILE *viz_open_output_by_name_fmt(char16_t *wname, int viz_type, int version, void *object, void *model_handle,
                                      viz_header_writer_fn writer, int body_format, int exact_numbers,
                                      int keep_version);

/* Ends a compressed body (the feature-reference section first when
** write_sbox) and releases the compression record; 0, -1 on failure. */
int viz_finish_compression(VIZ_FILE *file, int write_sbox);
/* 0, -1 on any write failure; 0 and "invalid file" for a bad handle. */
int viz_close_output_low(VIZ_FILE *file, int with_tail);
int viz_close_output(VIZ_FILE *file);
int viz_close_output_no_tail(VIZ_FILE *file);
int viz_close_output_with_tail(VIZ_FILE *file);

/* ---- editing in place ---- */
VIZ_FILE *viz_pfa_open_edit(pfa_file *pfa, int viz_type, int read_featref);
VIZ_FILE *viz_open_edit(pfa_file *pfa, int viz_type);
/* Reopens the handle's record "rb+" (mode 35); 0, else the open's status. */
int viz_reopen_for_edit(VIZ_FILE *file);
/* 0, 99 for a bad handle, 100 when recompressing fails. */
int viz_close_edit(VIZ_FILE *file);

/* ---- a second input handle ---- */
int viz_can_duplicate(VIZ_FILE *file);
VIZ_FILE *viz_duplicate_input(VIZ_FILE *file);

/* ---- pausing: the file record is closed in between; 1 or 0 ---- */
int viz_pause_file(VIZ_FILE *file);
int viz_resume_file(VIZ_FILE *file);

VYR_END_C
