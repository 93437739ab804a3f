/*
** The open model file: one VIZ_FILE per open file, tying a file-access
** record to the header values, the open mode, the byte buffer, the
** compression state and everything else the model-file layer keeps.
**
** A handle is alive while its tag is VIZ_TAG; every entry checks it. The
** record and its blocks come from the creating thread's memory manager.
*/
#pragma once

#include "basictk/rtlcore/memmgr.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"
#include <cstdint>

struct lzw_cstate;
struct lzw_ustate;
struct qmoUConverter;
struct viz22_type_row;
struct DbmsOp_Info;
class thrSemaphore;

enum : int32_t {
    VIZ_TAG = 7381,
    VIZ_WNAME_SIZE = 260,
    VIZ_MODEL_NAME_SIZE = 258,
    VIZ_LINE_SIZE = 1024,
    VIZ_READ_SIZE = 0x20000,       /* default refill size */
    VIZ_BUFFER_CAPACITY = 0x20400, /* 128 KB plus 1 KB spare room */
    VIZ_FIELD_CHUNKS = 100,
    VIZ_FIELD_CHUNK_SIZE = 4096,
    VIZ_INVALID = 92, /* status of a bad handle */
    VIZ_VARIANT_PREFIX_SIZE = 32,
    VIZ_PUT_VALUE_SIZE = 2049,
};

/* Flag word of the handle. */
enum : uint32_t {
    VIZ_FL_BANNER_CHECKED = 0x1,
    VIZ_FL_DECOMPRESSED_COPY = 0x2,
    VIZ_FL_DIRTY = 0x4, /* the buffer holds bytes not yet written */
    VIZ_FL_WRITE_TAIL = 0x8,
    VIZ_FL_HEADER_WRITTEN = 0x10,
    VIZ_FL_CR_TESTED = 0x20,
    VIZ_FL_TAG_EXTERNAL = 0x40,
    VIZ_FL_CR_LINE_ENDS = 0x80,
    VIZ_FL_TOC_CHANGED = 0x100,
    VIZ_FL_BINARY = 0x200, /* compact binary section: the cursor is the index */
    VIZ_FL_EXTERNAL_FILE = 0x400,
    VIZ_FL_EXTERNAL_GRAPHICS = 0x800,
    VIZ_FL_FOREIGN_POSITIONS = 0x1000,
    VIZ_FL_RAW_SECTION = 0x2000,
    VIZ_FL_WRITING_TAG = 0x4000,
    VIZ_FL_ZLIB_SECTION = 0x10000,
};

/* Open-mode codes. */
enum : int32_t {
    VIZ_MODE_INPUT = 1,
    VIZ_MODE_OUTPUT_APART = 2,
    VIZ_MODE_OUTPUT = 3,
    VIZ_MODE_APPEND = 7,
    VIZ_MODE_REMOTE_INPUT = 17,
    VIZ_MODE_EDIT = 35,
};

/* Body formats. */
enum : int32_t { VIZ_BODY_CLASSIC = 0, VIZ_BODY_COMPACT = 1, VIZ_BODY_MEMORY_MAP = 2, VIZ_BODY_XML = 4 };

/* Compression state of a handle: the codec's work areas and switches. */
struct viz_compression {
    uint8_t *work;       /* 262400 bytes: raw input of reads, output of writes */
    uint8_t *output;     /* 0x40004 bytes, on request */
    void **code_table;   /* the decoder's code pointers */
    void *store;         /* the decoder's string store */
    lzw_cstate *cstate;  /* encoder of the section being written */
    lzw_ustate *ustate;  /* decoder of the section being read */
    int32_t enabled;     /* compression is on for the section */
    int32_t probe;       /* the next block written is the first */
    int32_t fresh;       /* no stream started yet */
    int32_t chunk_limit; /* raw bytes per read: 131072 */
    int32_t max_ratio;
    int32_t pending_length; /* output bytes carried to the next block */
    int32_t work_size;
};

struct VIZ_FILE {
    pfa_file *pfa;
    uint32_t flags;
    int32_t level; /* level of the held body line; -1 none */
    int32_t version;
    int32_t hdr_value;
    int32_t body_format;
    int32_t exact_numbers;
    char mode_str[4];
    int32_t open_mode;
    int32_t data_type;
    int32_t viz_type;
    int32_t write_failed;
    char16_t *wname; /* VIZ_WNAME_SIZE characters */
    char *remote_copy_name;
    char *temp_name;
    pfa_file *orig_pfa;
    int32_t compressing;
    int32_t uobj_number;
    int32_t ltc;
    viz_compression *compression;
    void *featref;
    char *header_line;
    void *toc;
    int64_t banner_offset;
    /* section counters */
    int64_t bytes_left;      /* -1: no section limit */
    int64_t expected_length; /* -1: not given */
    int32_t struct_written;
    int32_t line_number;
    char line[VIZ_LINE_SIZE];
    /* the byte buffer */
    int64_t buf_pos; /* file offset of the buffer's first byte */
    int32_t buf_valid;
    int32_t buf_index;
    char *buffer; /* buf_capacity + 1 bytes */
    int32_t read_size;
    int32_t buf_capacity;
    char *cursor;      /* compact binary form */
    char *refill_mark; /* compact binary form */
    int64_t byte_count;
    uint16_t sum1, sum2;
    int32_t saved_read_size; /* temporary read size: the size to restore; 0 none */
    int32_t no_seek;
    /* field names of the compact text form */
    void *field_chunks[VIZ_FIELD_CHUNKS];
    int32_t field_max;
    void *field_table;
    void *read_stack; /* table names being read, in the read-trace run mode */
    void *notify_fn;
    int32_t user_value;
    int32_t last_level;
    int32_t inst_seen;
    int32_t tag_version; /* -1 none */
    void *portion;
    DbmsOp_Info *dbmsop; /* not owned */
    void *attached;
    int32_t tag;
    int32_t line_too_long;
    char16_t model_name[VIZ_MODEL_NAME_SIZE];
    int32_t status;
    int32_t paused;
    memmgr_rec *memmgr;
    const viz22_type_row *value_types[2]; /* compact binary rows: by value, by pointer (constant data) */
    /* transcoding */
    int32_t tc_setup_done;
    int32_t tc_needed;
    int32_t file_encoding;
    qmoUConverter *file_conv;
    qmoUConverter *process_conv;
    qmoUConverter *wide_conv;
    /* read-ahead */
    void *thread;
    thrSemaphore *sem_ready;
    thrSemaphore *sem_go;
    char *ahead_buffer;
    int32_t ahead_capacity;
    int32_t ahead_read_size;
    int64_t ahead_pos;
    int32_t ahead_count;
    int32_t thread_state; /* 0 none, 1 may start, 2 running */
    /* secondary graphics file */
    pfa_file *main_pfa;
    VIZ_FILE *graphics_file;
    int32_t is_graphics;
    int32_t global_field_check;
    /* structure codec */
    const void *dd_cursor_table; /* sub-table last searched by field name */
    int32_t dd_cursor_index;     /* where the next search starts */
    int32_t in_struct_write;     /* inside the outermost viz_writestruct */
    int32_t text_truncated;      /* a value read was cut to its field */
    int32_t xar_len_pending;     /* "viz_xar_len" count for the next dynamic array; 0 none */
    int32_t repeat_pending;      /* copies left of an "n*v" array item */
    void *copy_plans;            /* steps of the record copy in progress (vizcopy.cpp); not owned */
    char variant_prefix[VIZ_VARIANT_PREFIX_SIZE];
    /* text field writer: the previous and the current value of a row */
    char put_values[2][VIZ_PUT_VALUE_SIZE];
    int32_t put_toggle;
    int32_t put_repeat;
    int32_t put_prev_kind;
    int32_t put_prev_int;
    double put_prev_real;
    int32_t put_first;
    int32_t field_counter; /* the last field number given */
    void *prefix_list;     /* field numbers under variant prefixes */
    int32_t value_edited;  /* the value-edit hook changed a written value */
    /* compact binary form */
    int32_t pops_placed;                         /* end codes stand behind the valid bytes */
    void *v22_fields;                            /* xar of the stream's field records, by field number */
    int32_t v22_field_count;                     /* field numbers given in this structure */
    int32_t v22_field;                           /* the current field number */
    int32_t v22_predict;                         /* field whose record holds the prediction */
    int32_t v22_depth;                           /* depth counter */
    int32_t v22_header_read;                     /* a header was read and not yet consumed */
    int32_t v22_header_pop;                      /* the pop count of that header */
    char *v22_limit;                             /* write limit: flush when the cursor passes it */
    int32_t field_chunk_slots[VIZ_FIELD_CHUNKS]; /* slots allocated in each field-name chunk */
    /* XML form (vizxmldoc.h) */
    int32_t xml_depth;       /* the depth at which the host's cursor looks for the next element */
    int32_t xml_held;        /* a list's look-ahead moved the cursor and left the element unread */
    int32_t xml_held_depth;  /* the depth it moved at */
    int32_t xml_held_status; /* what that move gave */
};

VYR_BEGIN_C

/* True for a live handle. */
int viz_is_valid(const VIZ_FILE *file);

/* A fresh handle with no file record, or null (*code 26). */
VIZ_FILE *viz_alloc_file(int *code);
/* A fresh handle with a new file record, or null (*code 26). */
VIZ_FILE *viz_new_file(int *code);
/* Releases what the handle owns but not the record: 1, 0 when the TOC
** release failed, 92 for a bad handle. */
int viz_free(VIZ_FILE *file);
/* viz_free, the file records when free_pfa, then the record; clears *file.
** 0, 100 on failure, 92 for a bad handle. */
int viz_dispose(VIZ_FILE **file, int free_pfa);
/* Sets the open mode once; 1 on success, 0 when refused. */
int viz_set_open_mode(VIZ_FILE *file, int mode);

/* The handle's compression record, made on first use. */
viz_compression *viz_init_compression_record(VIZ_FILE *file, int with_output);
/* Releases the compression record and the codec states it holds. */
void viz_free_compression_record(VIZ_FILE *file);

/* Accessors: the stated default for a bad handle. */
int viz_get_version(const VIZ_FILE *file);
int viz_get_uobj_number(const VIZ_FILE *file);
int viz_get_viz_type(const VIZ_FILE *file);
int viz_get_data_type(const VIZ_FILE *file);
int viz_get_hdr_value(const VIZ_FILE *file);
const char16_t *viz_get_wname(const VIZ_FILE *file);
const char *viz_get_mode_str(const VIZ_FILE *file);
DbmsOp_Info *viz_get_dbmsop(const VIZ_FILE *file);
int viz_get_user_value(const VIZ_FILE *file);
int viz_set_user_value(VIZ_FILE *file, int value);
int viz_get_line_too_long(const VIZ_FILE *file);
int viz_get_status(const VIZ_FILE *file);
int viz_set_status(VIZ_FILE *file, int status);
int viz_set_tag_version(VIZ_FILE *file, int version);
int viz_is_memory_map(const VIZ_FILE *file);
int viz_is_tag_external(const VIZ_FILE *file);
int viz_is_writing_tag(const VIZ_FILE *file);
int viz_is_plain_memory(const VIZ_FILE *file);
pfa_file *viz_get_pfa(const VIZ_FILE *file);
/* Whether the file's location stores neutral data itself. */
int viz_can_put_neutral_data(const VIZ_FILE *file);
int viz_location_supports_tag_hint(const VIZ_FILE *file);
/* Forwards section names to the location; 100 for a bad handle. */
int viz_location_tag_call(VIZ_FILE *file, int count, const char16_t **names);

/* The process-wide instance-redirect switch; the setter gives the old value. */
int viz_opening_instances(void);
int viz_set_opening_instances(int value);

VYR_END_C
