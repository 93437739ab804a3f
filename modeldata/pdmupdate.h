/*
** A model file's metadata updated without touching its body: the header is
** read into a model record, a caller changes the record, and the file is
** rewritten with the new header (and, when asked, a new P_OBJECT section)
** in front of the unchanged rest. In place, a header of unchanged length is
** written over the old one; every other in-place rewrite goes through a
** temporary file beside the input, moved over it only once complete, so the
** input is never left half written.
**
** Permissions are never widened on the caller's behalf: an input file
** without write permission is refused. The mode operations below are the
** explicit way to change them.
**
** One thread: the engine's, under its lock (the revision globals and the
** write-globals switch are process-wide).
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

/* (model record, data): -1 refuses, 0 no change, any other value a change. */
typedef int (*pdmu_meta_callback_fn)(void *model, void *data);

/* Results of the update. */
enum {
    PDMU_OK = 0,
    PDMU_BAD_HEADER = 4,
    PDMU_BAD_ARGS = 9, /* also an input or output that does not open */
    PDMU_REFUSED = 26,
    PDMU_WRITE_FAILED = 32, /* temporary name, copy, move, line read or write */
};

/* The write permission of a mode. */
enum { PDMU_MODE_WRITE = 0x80 };

VYR_BEGIN_C

/* out null, nameless or naming the input: in place. update_meta 0 (or a
** header whose scope is located but carries no revision texts) reads the
** input's P_object into the record first and writes it back as a new
** P_OBJECT section; keep_input leaves the input's rest out of the output. */
int pdmu_update_pfa_meta_no_body(pfa_file *in, pfa_file *out, int update_meta, int keep_input,
                                 pdmu_meta_callback_fn callback, void *data);
int pdmu_update_pfa_meta(pfa_file *in, pfa_file *out, int update_meta, pdmu_meta_callback_fn callback, void *data);
/* The same over records made for the paths; a null output path: in place. */
int pdmu_update_file_meta(const wchar16 *in, const wchar16 *out, int update_meta, pdmu_meta_callback_fn callback,
                          void *data);
/* Takes the source record's stamp and revision texts into the file's
** header; report notes that dependencies are not updated. */
int upd_ugcfile_pmeta(pfa_file *in, pfa_file *out, void *source_model, int report);
/* The number of the source's non-empty values taken over (version numbers,
** scope location, revision text, release level); 1 when it has none and the
** record's were cleared. */
int upd_ugcfile_pmeta_cb(void *model, void *source_model);

/* The new mode: old | bits (set) or old & ~bits (clear) with apply, else
** bits itself. 1 done, with the old mode in *old_mode (may be null); 0 when
** the mode cannot be read or written. */
int pdmu_change_file_mode(pfa_file *file, int bits, int set, int apply, int *old_mode);
/* The same on the file's directory; 0 when it does not exist. */
int pdmu_change_dir_mode(pfa_file *file, int bits, int set, int apply, int *old_mode);

VYR_END_C
