/*
** Writing a model file for a loaded model: the output open that writes the
** model's metadata (P_OBJECT and/or "DEPDB_DATA" and the model's ND
** sections) right after the header, and the merge rewrite, which reads a
** model file, lets its caller change the loaded model and writes a new
** version: the metadata anew, then every other section of the input byte
** for byte (or, for an input without a table of contents, the input's text
** after its record banner).
**
** A rewrite never reports success for an output it failed to write: any
** failed write of the metadata, of the copy or of the close gives 100 and
** the partial output is deleted. The input is never written; the output is
** a new version, created exclusively.
**
** The rewrite hook and the instance-maker lookup are process-wide and
** unguarded: the engine calls in on one thread under its lock.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "modelfile/vizfile.h"
#include "platform/vyrexport.h"

struct P_object;
struct pmeta_dep_data;
struct DbmsOp_Info;
struct pfa_file;

enum {
    PMETA_REWRITE_NO_INPUT = 9,     /* the input did not open */
    PMETA_REWRITE_FAILED = 100,     /* the hook refused, or a write failed */
    PMETA_REWRITE_NO_OUTPUT = 127,  /* the output did not open */
    PMETA_REWRITE_NO_CATEGORY = 24, /* instance pair of mismatched types */
    PMETA_OUTPUT_NAME_SIZE = 260,   /* the output-name buffer, narrow */
};

/* The caller's edit of the loaded model: 0 goes on, anything else becomes
** the rewrite's result. */
typedef int (*pmeta_rewrite_fn)(void *model, void *user_data);
/* hook(model, input path, output path): 0 refuses the rewrite. */
typedef int (*pmeta_rewrite_hook_fn)(void *model, const wchar16 *input, const wchar16 *output);

VYR_BEGIN_C

/* ---- the output open ---- */
/* Opens path for output with the header, TOC and (by the store-P_OBJECT
** switch, or always while an instance is being made) P_OBJECT, then writes
** "DEPDB_DATA" and the model's ND. A failed metadata write marks the
** handle failed, so its close gives -1. Null when the open fails. */
VIZ_FILE *viz_open_output_with_meta(wchar16 *path, int data_type, int file_version, P_object *p_obj, void *model,
                                    DbmsOp_Info *dbmsop, int instance_flag);
/* viz_open_output_with_meta for the model behind handle (null P_object for
** a null handle), with the descriptor's force-version value; traced. */
VIZ_FILE *pmeta_viz_open_output(wchar16 *path, int data_type, int file_version, void *handle, DbmsOp_Info *dbmsop);
/* The dependency database as the section "DEPDB_DATA": the insert's status,
** 100 for a null database. */
int viz_write_depdb(VIZ_FILE *file, pmeta_dep_data *db);
/* The P_OBJECT writer of ordinary outputs: writes only while the switch is
** on. 0; a failed write marks the handle failed. */
int viz_write_p_obj_if_stored(VIZ_FILE *file, P_object *p_obj);

/* ---- copying from the input ---- */
/* Every section of the input's TOC into the output byte for byte, except
** ND sections of the kinds; 0 or the first error. */
int viz_copy_sections(VIZ_FILE *input, VIZ_FILE *output, int kinds);
/* The rest of the input from its position into the output; the last read
** count: 0 at the end, negative on a read error. */
int viz_copy_after_banner(VIZ_FILE *input, VIZ_FILE *output);

/* ---- the merge rewrite ---- */
/* 0, 9 no input, 100 the hook refused or a write failed, 127 no output,
** the callback's own code, or the section copy's first error. output_name
** (PMETA_OUTPUT_NAME_SIZE bytes, may be null) receives the output file's
** name, extension and version. */
int viz_rewrite_model_file(const wchar16 *input, int data_type, const wchar16 *output, pmeta_rewrite_fn callback,
                           void *user_data, char *output_name);
int viz_rewrite_model_file_simple(const wchar16 *input, int data_type, const wchar16 *output, pmeta_rewrite_fn callback,
                                  void *user_data);
/* The rewrite between two files of one family-table instance type; 24 for
** mismatched types or a type without a category. */
int viz_rewrite_inst_pair(pfa_file *one, pfa_file *two, pmeta_rewrite_fn callback, void *user_data);

/* ---- the rewrite hook ---- */
void pmeta_set_rewrite_hook(pmeta_rewrite_hook_fn hook);
void pmeta_clear_rewrite_hook(void);

VYR_END_C
