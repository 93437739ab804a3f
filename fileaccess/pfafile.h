/*
** The file-access record: every file or directory the core touches is named
** by one pfa_file. It says where the file lies (a location type and three
** location fields), what it is called (name, extension, version text), what
** it holds (an object type), its version number, its text encoding and,
** while open, the stream that serves it. Records come from a fixed-size pool
** (each a block of its own when memory debugging is configured); the first
** allocation of the process sets the layer up. Every operation answers a
** PFA_E_ status.
**
** The name fields lie back to back in `name`; spans[i] holds {start, end} of
** field i (loc1, loc2, loc3, name, ext, iter), each starting where the one
** before ends. Records are not locked: one thread uses a record at a time.
*/
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"

struct attached_pair;
class qmoUConverter;

enum {
    PFA_E_NO_ERROR = 0,
    PFA_E_ERROR = 1,
    PFA_E_NOT_FOUND = 2,
    PFA_E_CANT_OPEN = 3,
    PFA_E_INVALID_NAME = 4,
    PFA_E_QUIT = 5,
    PFA_E_NO_SPACE = 6,
    PFA_E_NO_ACCESS = 7,
    PFA_E_NOT_ALLOWED = 8,
    PFA_E_INVALID_INPUT = 9,
    PFA_E_INACTIVE = 10,
    PFA_E_NOT_VALID = 11,
    PFA_E_EXIST = 12,
    PFA_E_CANT_WRITE = 13,
    PFA_E_ROOT_DIR = 14,
    PFA_E_NET_TROUBLE = 15,
    PFA_E_OUT_OF_MEMORY = 16,
    PFA_E_ABORTED = 17,
    PFA_E_TOO_MANY_OPEN = 18,
    PFA_E_NOT_CACHABLE = 19,
    PFA_E_NO_STREAM = 21,
};

enum {
    PFA_MAGIC = 0x886A,
    PFA_NAME_SIZE = 260, /* 259 characters and the terminator */
    PFA_NAME_MAX = 259,
};

/* Field numbers. */
enum { PFA_FIELD_LOC1, PFA_FIELD_LOC2, PFA_FIELD_LOC3, PFA_FIELD_NAME, PFA_FIELD_EXT, PFA_FIELD_ITER, PFA_FIELDS };

/* Object-type codes below the table's type ids. */
enum { PFA_TYPE_UNDETERMINED = -4, PFA_TYPE_DIR = -5, PFA_TYPE_UNTYPED = -6 };

/* Encoding codes below the EncodingT values. */
enum { PFA_ENC_NATIVE = 0, PFA_ENC_EUC = -1, PFA_ENC_DEFAULT = -2, PFA_ENC_RAW = -3, ENC_T_UNKNOWN = -4 };

enum : uint32_t {
    PFA_FL_REMOTE = 0x2,            /* on a remote mount; valid with PFA_FL_REMOTE_CACHED */
    PFA_FL_OPEN = 0x100,            /* the stream is live */
    PFA_FL_DIR_BORROWED = 0x200,    /* a directory stream borrowed from the directory cache */
    PFA_FL_DIR_LENT = 0x400,        /* a cache-owned directory whose stream is lent out */
    PFA_FL_REMOTE_COUNTED = 0x800,  /* counted among the open remote files */
    PFA_FL_MARK = 0x1000,           /* the callers' own mark */
    PFA_FL_INSTANCE = 0x2000,       /* the name has the form instance<generic> */
    PFA_FL_VERSION_FOUND = 0x4000,  /* the version is the one found at the location */
    PFA_FL_REMOTE_CACHED = 0x8000,  /* PFA_FL_REMOTE holds the answer */
    PFA_FL_SUBSTITUTE = 0x10000,    /* the stream's handle is a donor record */
    PFA_FL_LISTED = 0x20000,        /* set by a directory reader on its entries */
    PFA_FL_DIRECT_ACCESS = 0x40000, /* the record reaches the stored bytes themselves */
};

/* The per-open stream record. Under PFA_FL_SUBSTITUTE `handle` is the donor
** record whose stream serves this one; otherwise it is the location's own. */
struct pfa_stream {
    void *handle;
    int32_t binary; /* the open mode held 'b' */
    /* Transcoding (pfastreamio.h). */
    qmoUConverter *file_conv;    /* the file's encoding; null when not transcoding */
    qmoUConverter *process_conv; /* the process encoding; null when not transcoding */
    int32_t ready;               /* the encoding of this open is decided */
    int32_t file_encoding;       /* the decided code; -3 raw */
    int32_t last_op;             /* 0, or the method last done: 15 positioned, 18 read, 21 written */
    int32_t text_start;          /* length of the byte-order mark at the start of the file */
    int64_t pivot_base;          /* file offset that the pivot's source offsets count from */
    int64_t pivot_fed;           /* bytes from pivot_base that the converter has taken */
    char16_t *pivot;             /* converted, undelivered units (PFA_PIVOT_UNITS) */
    char *held_start, *held_end; /* converted bytes not yet delivered; null when none */
    int32_t *offsets;            /* per pivot unit, its offset from pivot_base */
    char16_t *pivot_read, *pivot_fill, *pivot_end;
    int32_t read_method; /* the location method of the last raw read */
    char held_area[8];   /* storage of the held bytes */
    int64_t held_pos;    /* file offset of the character the held bytes belong to */
};

struct pfa_file {
    uint16_t magic;
    char name[PFA_NAME_SIZE];
    int16_t spans[PFA_FIELDS][2];
    int32_t type;
    int16_t version;
    uint32_t flags;
    int32_t encoding;
    int32_t location;
    pfa_stream *stream;
    attached_pair *attached;
};

VYR_BEGIN_C

/* ---- allocation, copies and release ---- */

/* 11 for a null out, 6 (out null) when no memory is left, else 0. */
VYR_EXPORT int pfa_alloc_vyr_file(pfa_file **out);
/* A fresh record in place; a null variable gets a new one. 11 for a null
** pointer. The caller closes an open record first. */
VYR_EXPORT int pfa_recycle_vyr_file(pfa_file **record);
/* Releases the record and nulls the variable: 11 null or invalid, 8 open,
** 9 the current-directory record, else 0. */
VYR_EXPORT int pfa_free_vyr_file(pfa_file **record);
/* Closes an open record, then frees it. 0 for null; a close error is
** returned and the record kept; 11 invalid. */
VYR_EXPORT int pfa_dispose(pfa_file **record);
/* target becomes a closed copy of source with copies of its attachments;
** 11 unless both are valid. */
VYR_EXPORT int pfa_copy_pfa(pfa_file *source, pfa_file *target);
/* A new copy; null for a null or invalid record or when memory is out. */
VYR_EXPORT pfa_file *pfa_duplicate(pfa_file *record);
/* A new directory record holding the location part alone; null on failure. */
VYR_EXPORT pfa_file *pfa_dup_dir(pfa_file *record);
/* The same into an existing closed record, recycled first; 9 unless both
** are valid. */
VYR_EXPORT int pfa_set_dir(pfa_file *source, pfa_file *target);

/* ---- accessors ---- */

VYR_EXPORT int pfa_is_valid(const pfa_file *record);
VYR_EXPORT int pfa_is_open(const pfa_file *record);
VYR_EXPORT int pfa_is_dir(const pfa_file *record);
/* -1 for an invalid record. */
VYR_EXPORT int pfa_get_version(const pfa_file *record);
/* The version text into out (260 bytes): 0, 2 when there is none, 9 for an
** invalid record or a null out. */
VYR_EXPORT int pfa_get_string_version(const pfa_file *record, char *out);
/* The bits of mask that are set; 0 for an invalid record. */
VYR_EXPORT uint32_t pfa_get_flags(const pfa_file *record, uint32_t mask);
/* Sets (on) or clears one flag bit; the previous bit (1 or 0), 0 for an
** invalid record. */
VYR_EXPORT int pfa_set_flag(pfa_file *record, uint32_t bit, int on);
VYR_EXPORT int pfa_is_instance_name(const pfa_file *record);
VYR_EXPORT int pfa_set_instance_name(pfa_file *record, int on);
VYR_EXPORT int pfa_get_mark(const pfa_file *record);
VYR_EXPORT int pfa_set_mark(pfa_file *record, int on);
/* The record's value word of one attached-data kind, added (0) with create;
** null for an invalid record or an absent kind without create. */
VYR_EXPORT void **pfa_attached_slot(pfa_file *record, int kind, int create);
/* 1: sets or clears the remote-mount bit and marks it cached; 0 invalid. */
VYR_EXPORT int pfa_set_remote_mounted(pfa_file *record, int on);
VYR_EXPORT int pfa_remote_mounted_bit(const pfa_file *record);

/* ---- single name fields by number (0 loc1 ... 5 iter) ---- */

/* 0 for an invalid record or a number outside 0 to 5. */
VYR_EXPORT int pfa_field_len(const pfa_file *record, int field);
VYR_EXPORT int pfa_field_present(const pfa_file *record, int field);
/* pfa_put_field_len with the text's length, dropping attached data. */
VYR_EXPORT int pfa_put_field(pfa_file *record, int field, const char *text);
/* Replaces a field by length bytes of text: 9 for a bad record, field or
** text, or when the name would pass 259 characters (nothing changed). With
** drop the attached data goes first (the location's PfaFree, then each
** kind's free). Clears PFA_FL_VERSION_FOUND. */
VYR_EXPORT int pfa_put_field_len(pfa_file *record, int field, const char *text, int length, int drop);
/* The field into buffer (size counts the terminator): 11 for a null buffer
** or an invalid record, 1 when it does not fit, else 0. */
VYR_EXPORT int pfa_get_field_text(const pfa_file *record, int field, char *buffer, int size);
/* The target's field becomes the source's, dropping the target's attached
** data; 11 for an invalid record. */
VYR_EXPORT int pfa_copy_field(const pfa_file *source, pfa_file *target, int field);

/* ---- debugging ---- */

/* Prints the record (and a donor behind it) through the trace output. */
VYR_EXPORT void pfa_debug_print(pfa_file *record, const pfa_file *cur_dir);
/* The live-record register, off from the start: see pfa_mem_debug_switch. */
VYR_EXPORT void pfa_mem_debug(pfa_file *record, int allocating);
/* Turns the register on (entries kept from then on) or off (forgotten). */
void pfa_mem_debug_switch(int on);
/* "PFA_E_..." or "PFA_UNKNOWN_ERROR". */
VYR_EXPORT const char *pfa_status_name(int code);

VYR_END_C

class thrMutex;
/* The directory cache's mutex, made by the first record allocation. */
thrMutex *pfa_dir_cache_mutex(void);
