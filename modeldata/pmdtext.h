/*
** The PDM metadata record of a model (object name, old name, origin, PDM
** revision record, dependencies, parameters, features and the same record
** per family-table instance), its labelled text file written and read by
** one walk, and the diagnostic dumps of a dependency database and of a
** P_object.
**
** Text form: a header line is two blanks per indent level and the label; a
** value line is the same padded to 30 characters, two blanks per instance
** depth, " : " and the value. A null string is "<NULL>". A record read
** from a file owns everything it points to: release it with
** pmd_free_metadata.
*/
#pragma once

#include <cstdint>

#include "modeldata/pmdrecord.h"
#include "modeldata/pmetainfo.h"
#include "platform/vyrexport.h"

struct pfa_file;

enum {
    PMD_WRITE = 0,
    PMD_READ = 1,
    PMD_LABEL_WIDTH = 30,
    PMD_NARROW_MAX = 327, /* characters of a narrow value read back */
    PMD_INT_MARKER = -101010101,
};

struct pmd_metadata {
    vyrobj object_name;
    vyrobj old_name;
    pmeta_origin origin;
    pdm_rev_info rev_info;
    int32_t dep_count;
    pmd_dependency *deps; /* xar of records */
    int32_t param_count;
    pmd_parameter *params; /* xar of records */
    int32_t feature_count;
    pmd_feature *features; /* xar of records */
    void *image;
    int32_t instance_count;
    pmd_metadata *instances; /* xar of records */
};

struct pmd_io_context {
    pfa_file *file;
    int32_t mode;
    int32_t indent;
    int32_t instance_depth;
    int32_t at_end; /* a read met the end of the file: arrays stop */
};

/* The name of a dumped model pointer, and the source of a dependency
** record: non-zero with *source and *dep_id (null for none). */
typedef const wchar16 *(*pmeta_dump_name_fn)(void *model_ptr);
typedef int (*pmeta_dump_source_fn)(void *model, const void *pair, int dep_type, void **source, int **dep_id);

VYR_BEGIN_C

int pmd_write_metadata_file(pmd_metadata *record, const wchar16 *path);
int pmd_read_metadata_file(pmd_metadata *record, const wchar16 *path);
void pmd_dbg_io_metadata(pmd_io_context *io, pmd_metadata *record);
/* Reader-writers of one field each. */
void pmd_dbg_io_int(pmd_io_context *io, const char *label, int32_t *value);
void pmd_dbg_io_double(pmd_io_context *io, const char *label, double *value);
void pmd_dbg_io_string_ptr(pmd_io_context *io, const char *label, const char **value);
/* A wide string held in the record in size units. */
void pmd_dbg_io_wstring(pmd_io_context *io, const char *label, wchar16 *value, int size);
void pmd_dbg_io_wstring_ptr(pmd_io_context *io, const char *label, wchar16 **value);
void pmd_dbg_io_header(pmd_io_context *io, const char *label);
void pmd_dbg_io_vyrobj(pmd_io_context *io, const char *label, vyrobj *object);
void pmd_dbg_io_obj_name(pmd_io_context *io, const char *label, pmeta_origin *origin);
void pmd_dbg_io_rev_info(pmd_io_context *io, const char *label, pdm_rev_info *info);
void pmd_dbg_io_dependencies(pmd_io_context *io, const char *label, pmd_dependency **array, int count);
void pmd_dbg_io_parameters(pmd_io_context *io, const char *label, pmd_parameter **array, int count);
void pmd_dbg_io_features(pmd_io_context *io, const char *label, pmd_feature **array, int count);
void pmd_dbg_io_instances(pmd_io_context *io, const char *label, pmd_metadata **array, int count);
void pmd_dbg_io_image(pmd_io_context *io, const char *label, void **image);
/* The left part of a value line into out (at least 128 bytes). */
void pmd_dbg_io_label(const pmd_io_context *io, const char *label, char *out);
void pmd_free_metadata(pmd_metadata *record);

/* ---- dumps ---- */
int pmeta_dump_model_db(void *model, pmeta_dump_name_fn name, pmeta_dump_source_fn source);
/* The close's result; 100 when the file does not open, 99 for a null or
** freed argument. */
int pmeta_dump_p_obj(const char *path, P_object *p);
void pmeta_dump_counter_reset(void);
int pmeta_dump_counter(void);

VYR_END_C
