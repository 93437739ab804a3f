/*
** The portable file unit's path form and file-system operations. A portable
** path separates with '|' alone; an absolute one starts with '|' or with a
** drive letter, ':' and '|'. Names become the system's form ('/') only at
** the system call. Names handed in are copied into PFU_PATH_SIZE buffers
** first; a longer one is reported ("WSTRCOPY_X", "OVERFLOW.") and goes on as
** the empty name.
**
** Tree operations never follow a symbolic link into another directory: a
** link is removed, copied over or walked as the entry it is. Every change of
** a directory entry is announced to the directory cache. Status codes are
** those of pfufile.h (1 success).
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfufile.h"
#include "platform/vyrexport.h"

/* Separator styles: 3 '/', 4 '\\'. The system calls of this platform take
** style 3. */
enum { PFU_STYLE_SLASH = 3, PFU_STYLE_BACKSLASH = 4, PFU_STYLE_SYSTEM = PFU_STYLE_SLASH };

struct pfu_stat_info {
    int32_t is_dir;
    int32_t readable;   /* always 1 */
    int32_t writable;   /* always 1 */
    int32_t executable; /* always 1 */
    int32_t is_link;
    int32_t mtime; /* seconds since 1970 */
    int64_t size;
    int32_t owner_class; /* 6 owner, 3 group, 0 other */
};

struct pfu_dir;

/* The walk's callback: the entry's path, its status and its permission
** bits as they were found. */
typedef void (*pfu_walk_fn)(void *user, const char *path, const pfu_stat_info *info, int saved_mode);

VYR_BEGIN_C

/* ---- path form ---- */

/* In place; 0 at a blank or tab (the rest unconverted), else 1. */
VYR_EXPORT int pfu_to_portable(char *path);
VYR_EXPORT int pfu_convert_separators(char *path, int style);
VYR_EXPORT int pfu_bars_to_style(char *path, int style);
/* Into path; null for an empty or null path. */
VYR_EXPORT const char *pfu_base_name(const char *path);
/* Outputs hold PFU_PATH_SIZE bytes; either may be null. */
VYR_EXPORT pfu_status pfu_split_path(const char *name, char *directory, char *leaf);
VYR_EXPORT pfu_status pfu_split_path_cwd(const char *name, char *directory, char *leaf);
VYR_EXPORT pfu_status pfu_getcwd(char *path);
VYR_EXPORT pfu_status pfu_chdir(const char *name);
/* path converted in place; 1 when absolute. */
VYR_EXPORT int pfu_abs_path(char *path);
/* name converted in place; 11 when the joined path does not fit. */
VYR_EXPORT pfu_status pfu_make_abs_path(char *name, char *out);
/* 1, or 0 with out empty when the two do not fit in 255 bytes. */
VYR_EXPORT int pfu_cat_path(const char *directory, const char *leaf, char *out);
/* Both converted in place; rest (may be null) holds PFU_PATH_SIZE bytes. */
VYR_EXPORT int pfu_is_parent_path(char *child, char *parent, char *rest);

/* ---- status and directories ---- */

VYR_EXPORT pfu_status pfu_stat(const char *name, pfu_stat_info *info);
VYR_EXPORT int pfu_is_dir(const char *name);
VYR_EXPORT int pfu_is_link(const char *name);
VYR_EXPORT int pfu_is_readable(const char *name);
VYR_EXPORT int pfu_is_writable(const char *name);
VYR_EXPORT int pfu_is_executable(const char *name);
VYR_EXPORT pfu_status pfu_file_size(const char *name, int64_t *size);
VYR_EXPORT pfu_status pfu_opendir(const char *name, pfu_dir **stream);
/* leaf holds PFU_PATH_SIZE bytes; 3 after the last entry. */
VYR_EXPORT pfu_status pfu_readdir(pfu_dir *stream, char *leaf);
VYR_EXPORT pfu_status pfu_readdir_match(pfu_dir *stream, const char *pattern, char *leaf);
VYR_EXPORT pfu_status pfu_closedir(pfu_dir **stream);
/* *list: a new xar of getmem copies (free with xar_free_ptrs). */
VYR_EXPORT pfu_status pfu_list_dir(const char *name, const char *pattern, char ***list);

/* ---- directory and file operations ---- */

VYR_EXPORT pfu_status pfu_mkdir(const char *name);
VYR_EXPORT pfu_status pfu_rmdir(const char *name);
VYR_EXPORT pfu_status pfu_unlink(const char *name);
VYR_EXPORT pfu_status pfu_make_dirs(const char *name, int make_parents, int permission);
VYR_EXPORT pfu_status pfu_remove_tree(const char *name, int recursive, int permission);
VYR_EXPORT pfu_status pfu_delete_file(const char *name, int permission);
VYR_EXPORT pfu_status pfu_copy_contents(const char *source, const char *target);
VYR_EXPORT pfu_status pfu_copy(const char *source, const char *target, int checked);
VYR_EXPORT pfu_status pfu_rename(const char *source, const char *target);
VYR_EXPORT pfu_status pfu_move(const char *source, const char *target, int permission);
VYR_EXPORT pfu_status pfu_replace_string(const char *old_text, const char *new_text, const char *source,
                                         const char *target);
VYR_EXPORT pfu_status pfu_walk(const char *name, pfu_walk_fn callback, void *user);
VYR_EXPORT pfu_status pfu_utime(const char *name, int32_t time);
VYR_EXPORT int pfu_get_computer_name(char *destination, int size);
VYR_EXPORT int pfu_get_user_name(char *destination, int size);
VYR_EXPORT void pfu_set_default_modes(int directory_mode, int file_mode);
VYR_EXPORT int pfu_get_dir_mode(void);
VYR_EXPORT int pfu_get_file_mode(void);

/* ---- small name helpers ---- */

VYR_EXPORT int pfu_is_name_char(int c);
VYR_EXPORT int pfu_is_name_wchar(wchar16 c);
VYR_EXPORT int pfu_is_wnumber(const wchar16 *text);

VYR_END_C

/* name into out (PFU_PATH_SIZE bytes) as it is; a null name or one that
** does not fit is reported and becomes empty. */
void pfu_copy_name(const char *name, char *out);
