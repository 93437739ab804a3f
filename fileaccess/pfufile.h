/*
** The portable file unit's handles: one buffered handle type (PF_File) over
** a disk file, an anonymous pipe or a stream socket, read and written
** through a private buffer, with Windows line ends in text mode. Every
** operation answers a pfu status (1 success; table in pfu_status_to_msg).
**
** State machine of a handle (state field):
**
**     idle (3) --buffered read--> reading (1)
**     idle (3) --buffered write--> writing (2)
**     reading/writing --pfu_fflush, pfu_fseek--> idle
**     reading --write--> refused (4);  writing --read--> refused (4)
**
** Transfers larger than half the buffer go straight to the system and leave
** the state alone. A failed flush keeps the unwritten bytes. Disk files and
** pipe ends are platform file handles (close-on-exec); sockets are plain
** descriptors. Caller errors are reported through err_fatal under the
** operation's name and answered with 4. A handle belongs to one thread.
*/
#pragma once

#include <cstdarg>
#include <cstdint>

#include "platform/vyrexport.h"
#include "platform/wintypes.h"

/* Handle kinds and modes. */
enum { PFU_Disk_File = 1, PFU_Pipe = 2, PFU_INET_Socket = 3 };
enum { PFU_Text = 1, PFU_Binary = 2 };
enum { PFU_READING = 1, PFU_WRITING = 2, PFU_IDLE = 3 };

/* Access codes of pfu_fopen; bit 0x1 read-open, 0x2 write-open. */
enum {
    PFU_ACC_READ = 1,
    PFU_ACC_WRITE = 2,
    PFU_ACC_READ_WRITE = 3,
    PFU_ACC_WRITE_TRUNC = 6,
    PFU_ACC_READ_WRITE_TRUNC = 7,
    PFU_ACC_APPEND = 10,
    PFU_ACC_READ_APPEND = 11,
    PFU_ACC_MAKE_NEW = 16,
    PFU_ACC_NOT_OWNED = 32, /* closing leaves the system handle open */
};

/* Status codes (pfu_status). */
enum {
    PFU_S_INTERNAL = 0,
    PFU_S_SUCCESS = 1,
    PFU_S_NO_CHANGE = 2,
    PFU_S_EOF = 3,
    PFU_S_TRAP = 4,
    PFU_S_NOT_EXIST = 5,
    PFU_S_IO = 6,
    PFU_S_EXISTS = 7,
    PFU_S_ACCESS = 8,
    PFU_S_NAME_TOO_LONG = 11,
    PFU_S_NOT_DIR = 14,
    PFU_S_INVALID_ARG = 16,
    PFU_S_NO_MEMORY = 20,
    PFU_S_ROOT_NO_PARENT = 29,
    PFU_S_LAST = 35,
};

/* Names and paths of the unit live in buffers of this many bytes. */
enum { PFU_PATH_SIZE = 256, PFU_IO_CHUNK = 512 };

typedef int pfu_status;

struct PF_File {
    int32_t kind;
    int32_t mode;
    char *path; /* absolute portable path of a disk file, else null */
    int32_t access;
    unsigned char *buffer;
    int32_t count;  /* reading: unread bytes; writing: bytes placed */
    int32_t offset; /* reading: next unread byte; writing: bytes handed on */
    int32_t size;
    int32_t state;
    HANDLE os_handle;
    int socket;
};
typedef PF_File *PF_File_Ptr;

#define PF_NULL_Handle ((HANDLE)0)
#define PF_NULL_Descriptor (-1)

VYR_BEGIN_C

VYR_EXPORT pfu_status pfu_fopen(const char *name, int access, int mode, int buffer_size, PF_File_Ptr *out);
VYR_EXPORT void pfu_fdopen(HANDLE os_handle, int socket, const char *path, int access, int kind, int mode,
                           int buffer_size, PF_File_Ptr *out);
VYR_EXPORT pfu_status pfu_fclose(PF_File_Ptr *file);
VYR_EXPORT pfu_status pfu_fread(PF_File_Ptr file, int count, int *delivered, void *destination);
VYR_EXPORT pfu_status pfu_fwrite(PF_File_Ptr file, int count, const void *source);
VYR_EXPORT pfu_status pfu_fflush(PF_File_Ptr file);
VYR_EXPORT pfu_status pfu_fseek(PF_File_Ptr file, int64_t offset, int origin);
/* The logical position, -1 on failure. */
VYR_EXPORT int64_t pfu_ftell(PF_File_Ptr file);
VYR_EXPORT pfu_status pfu_ftruncate(PF_File_Ptr file, int64_t length);
/* destination holds PFU_PATH_SIZE bytes; empty and 4 for a handle without a
** path. */
VYR_EXPORT pfu_status pfu_get_path(PF_File_Ptr file, char *destination);
VYR_EXPORT pfu_status pfu_fgetc(PF_File_Ptr file, unsigned char *byte);
VYR_EXPORT pfu_status pfu_fputc(PF_File_Ptr file, int byte);
VYR_EXPORT pfu_status pfu_fputs(PF_File_Ptr file, const char *text);
/* Keeps the line feed. 11 when size - 1 bytes came without one: the text
** is then terminated at size - 1. */
VYR_EXPORT pfu_status pfu_fgets(PF_File_Ptr file, char *destination, int size);
VYR_EXPORT pfu_status pfu_fprintf(PF_File_Ptr file, const char *format, ...);
VYR_EXPORT pfu_status pfu_vfprintf(PF_File_Ptr file, const char *format, va_list args);
VYR_EXPORT pfu_status pfu_fsend(PF_File_Ptr source, PF_File_Ptr destination);
VYR_EXPORT pfu_status pfu_freceive(PF_File_Ptr source, PF_File_Ptr destination);
VYR_EXPORT pfu_status pfu_fsend_file(const char *name, PF_File_Ptr destination);
VYR_EXPORT pfu_status pfu_freceive_file(PF_File_Ptr source, const char *name);
/* count -1 copies everything. */
VYR_EXPORT pfu_status pfu_fcopy(PF_File_Ptr source, PF_File_Ptr destination, int64_t count, int64_t *copied);
VYR_EXPORT pfu_status pfu_checksum(PF_File_Ptr file, uint32_t *value);
VYR_EXPORT pfu_status pfu_file_checksum(const char *name, uint32_t *value);
VYR_EXPORT const char *pfu_status_to_msg(int status);
VYR_EXPORT pfu_status pfu_errno_status(void);
VYR_EXPORT pfu_status pfu_not_supported(void);
VYR_EXPORT void pfu_dbg_list_enable(int on);
/* A new xar of getmem copies of the open handles' paths (free it with
** xar_free_ptrs); null while the list is off. */
VYR_EXPORT char **pfu_dbg_list_paths(void);

/* Raw transfers of the handle's channel: 1 when all (write) or some (read)
** bytes moved, 3 for a read of nothing, else the failure's status. */
VYR_EXPORT pfu_status pfu_read_internal(PF_File_Ptr file, void *buffer, int count, int *got);
VYR_EXPORT pfu_status pfu_write_internal(PF_File_Ptr file, const void *buffer, int count, int *written);

VYR_END_C

/* The status of a failed platform call: its last error where that tells
** more than errno (a missing program, a sharing refusal), else errno's. */
pfu_status pfu_last_error_status();
