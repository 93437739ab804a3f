/*
** Message files and message lookup. A message is reached by its key (the
** English text, in one process-wide open-addressed table) or by its id
** (file id in bits 20-31, class in bits 12-19, number in bits 0-11, read on
** demand from an ID-based file). An index file lists the message files:
** plain text files compiled at load, precompiled hash files and ID-based
** files. Every count, size and offset read from a file is checked against
** the file's length before it sizes anything; a file that fails is refused
** like one of another version. Nothing here ends the host process.
*/
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "coretools/ctwcfun/vyrwconv.h"
#include "platform/vyrexport.h"

enum {
    MSG_HEADER_SIZE = 92,
    MSG_TRANSLATE_SIZE = 4096,
    MSG_LINE_SIZE = 260,
    MSG_ADD_ALREADY = 105,
    MSG_ADD_NOT_FOUND = 4,
    MSG_ADD_CANNOT_OPEN = 9,
    /* Failure codes of VyrIDMsgInit. */
    MSG_INIT_NO_INDEX = 1,
    MSG_INIT_UNREADABLE = 2,
    MSG_INIT_LOAD_ERRORS = 3,
};

#define MSG_ID_FILE(id) ((int)(((uint32_t)(id) >> 20) & 0xFFF))
#define MSG_ID_CLASS(id) ((int)(((uint32_t)(id) >> 12) & 0xFF))
#define MSG_ID_NUMBER(id) ((int)((uint32_t)(id)&0xFFF))

VYR_BEGIN_C
/* 0 when loaded; a failure code after printing why. */
VYR_EXPORT int VyrIDMsgInit(const wchar16 *index_name, int reinit);
VYR_EXPORT int msg_system_init(const wchar16 *index_name);
VYR_EXPORT int msg_addfile(const wchar16 *line, int count_only);
/* 1 when the file's index and text are loaded. */
VYR_EXPORT int msg_read_ID_file(int file_id);
/* 1 when found; *text always points into a process-wide buffer. */
VYR_EXPORT int msg_translate(int id, const wchar16 **text);
VYR_EXPORT const wchar16 *msg_key_lookup(const wchar16 *key, int *cls, int report);
VYR_EXPORT const char *msg_key_lookup_narrow(const char *key, int *cls);
/* By id, key_or_id carries the id as an integer. */
VYR_EXPORT int msg_get_text(int by_id, const void *key_or_id, int *cls, const wchar16 **text, int *id);
VYR_EXPORT int report_missing_trans_entry(const wchar16 *item, const wchar16 *context);
VYR_EXPORT int msg_append_error(const wchar16 *text);
VYR_EXPORT void msg_error_file_close(void);
VYR_EXPORT void msg_error_flag_clear(void);
VYR_EXPORT int msg_error_flag_get(void);
VYR_EXPORT int msg_table_dump(void);
VYR_EXPORT void msg_dup_fatal_set(int flag);
VYR_EXPORT int msg_dup_fatal_get(void);

/* The key rules: equality skips non-alphanumerics and argument numbers. */
VYR_EXPORT int msg_key_equal(const wchar16 *a, const wchar16 *b);
VYR_EXPORT uint32_t msg_key_slot(const wchar16 *key, uint32_t size);
VYR_EXPORT int msg_key_insert(const wchar16 *key, const wchar16 *file, int line);
/* Current key-table size; 0 before loading. */
VYR_EXPORT int msg_table_size(void);
/* The name opened for reading as it is (or a case variant), else found in
** registered directory list number (1 to 7); null when neither, after a
** report into the error list when asked. */
VYR_EXPORT FILE *open_with_registered_dirs(const wchar16 *name, int number, int report);

/* Drops everything loaded (tests and re-initialisation from scratch). */
VYR_EXPORT void msg_system_reset(void);

/* The recursive message mutex; no locking before the set-up creates it. */
void msg_lock(void);
void msg_unlock(void);
VYR_END_C

/* The narrow (UTF-8) form of a wide text; empty for null. */
std::string msg_narrow(const wchar16 *w);
