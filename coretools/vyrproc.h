/*
** Process, thread, pipe and raw-handle helpers of the core, over the
** platform's Win32 layer: process records the core can wait on, end or
** test; anonymous pipes; stdio-like reads, writes and seeks on raw handles;
** and a few small utilities.
**
** Invariants:
** - A process record owns its handle; vyr_proc_close releases both.
** - Pipes are made close-on-exec: a child receives a pipe end only as one
**   of its standard channels, so no other child inherits the caller's ends.
** - INVALID_HANDLE_VALUE (-1) is "no handle" for every handle operation.
** - Nothing here ends the process on a failed wait or an unsupported kind:
**   the failure is reported and answered.
*/
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"
#include "platform/wintypes.h"

enum { VYR_PROC_PROCESS = 1, VYR_PROC_THREAD = 2, VYR_WAIT_MAX_RECORDS = 1000, VYR_PIPE_BUFFER = 2048 };

struct vyr_proc_rec {
    int32_t kind; /* VYR_PROC_PROCESS or VYR_PROC_THREAD */
    int32_t id;
    HANDLE handle;
};

struct vyr_pipe_pair {
    HANDLE read;
    HANDLE write;
};

typedef DWORD (*vyr_thread_fn)(void *parameter);

VYR_BEGIN_C

/* ---- processes and threads ---- */

VYR_EXPORT vyr_proc_rec *vyr_proc_record_new(int kind, int id, HANDLE handle);
/* A record of kind 1 for a running process, or null. */
VYR_EXPORT vyr_proc_rec *vyr_proc_open(int pid);
VYR_EXPORT int vyr_proc_exists(int pid);
/* Closes the handle, frees the record and nulls the variable; 1 when a
** record was released, 0 for none. */
VYR_EXPORT int vyr_proc_close(vyr_proc_rec **rec);
/* The record's id; the calling process's for null. */
VYR_EXPORT int vyr_proc_id(const vyr_proc_rec *rec);
/* A record of kind 2, or null. Kind 1 (a process) is reported and refused. */
VYR_EXPORT vyr_proc_rec *vyr_thread_start(int kind, vyr_thread_fn routine, void *parameter);
/* Non-zero when a process was ended (exit code -1). Linux cannot end one
** thread of a process from outside it: a thread record answers 0. */
VYR_EXPORT int vyr_proc_terminate(vyr_proc_rec *rec);
/* 1 while the process or thread runs; 0 once it has ended or when the wait
** fails (reported). */
VYR_EXPORT int vyr_proc_is_running(vyr_proc_rec *rec);
/* Waits without limit for the first of count records to end: its index
** (its exit code into *exit_code), or -1. */
VYR_EXPORT int vyr_wait_for_subproc(int count, vyr_proc_rec **records, int *exit_code);
VYR_EXPORT int vyr_getpid(void);

/* ---- pipes and raw handles ---- */

/* 0, or -1 when the pipe cannot be made. */
VYR_EXPORT int vyr_pipe_create(vyr_pipe_pair *pair);
/* Items read (bytes / size); 0 when size or count is 0; -1 for no handle, a
** null buffer or a failed read. */
VYR_EXPORT int vyr_handle_read(void *buffer, int size, int count, HANDLE handle);
/* Bytes read; *bytes set to 0 first. */
VYR_EXPORT int nt_pipe_read_1(void *buffer, int size, int count, HANDLE handle, int *bytes);
/* Items written; -1 also for a size or count of 0. */
VYR_EXPORT int vyr_handle_write(const void *buffer, int size, int count, HANDLE handle);
/* Bytes written (also into *bytes when given); 0 when size or count is 0. */
VYR_EXPORT int vyr_handle_write_n(const void *buffer, int size, int count, HANDLE handle, int *bytes);
/* Origins 0, 1, 2 as SEEK_SET, SEEK_CUR, SEEK_END; any other does nothing.
** 0, or -1 for no handle or a failed seek. */
VYR_EXPORT int vyr_handle_seek(HANDLE handle, int64_t offset, int origin);
VYR_EXPORT int64_t vyr_handle_tell(HANDLE handle);
VYR_EXPORT int vyr_handle_flush(HANDLE handle);
/* 1 when the handle is signalled within the time (a pipe's read end: data
** or the writer gone). */
VYR_EXPORT int vyr_handle_wait(HANDLE handle, int milliseconds);
VYR_EXPORT int vyr_pipe_has_data(HANDLE handle);

/* ---- small utilities ---- */

/* 0 when text and terminator fit in size bytes (copied); else 1 with the
** buffer emptied (left alone when size is below 1). */
VYR_EXPORT int str_copy_checked(const char *text, int size, char *buffer);
/* 1 with this computer's name, else 0. */
VYR_EXPORT int vyr_host_name(char *buffer, int size);
VYR_EXPORT double vyr_round(double x);
VYR_EXPORT int lowest_bit_number(uint32_t word);
VYR_EXPORT void *vyr_getmem_fn(size_t size);
VYR_EXPORT int vyr_rlsmem_fn(void *block);
VYR_EXPORT int vyr_spare_value_set(int value);
VYR_EXPORT int vyr_spare_value_get(void);

VYR_END_C

/* Ends the calling thread with the exit code, unwinding its frames. Only a
** thread that vyr_thread_start made can be ended; elsewhere the call is
** reported and returns. C++ linkage: it leaves by an exception that the
** thread's start frame catches. */
VYR_EXPORT void vyr_thread_exit(int exit_code);
