/*
** Directory operations on directory records (type -5): changing the
** process's current directory (for good, or for a while, three deep),
** making directories with their parents and temporary ones, reading
** entries, and deleting, moving and copying whole trees. The working
** directory and the root are never deleted. A tree walk never goes through
** a symbolic link: a link in a tree is removed or copied as a link and its
** target's mode is never changed.
*/
#pragma once

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

/* Depth of the temporary changes. */
enum { PFA_CHDIR_DEPTH = 3 };
/* Modes: fully writable, and a new temporary directory's. */
enum { PFA_MODE_ALL = 0777, PFA_MODE_TEMP_DIR = 0700 };

VYR_BEGIN_C

/* "ctpfa" listeners of event 2 may replace the directory. 11 unless a
** directory on the local file system, 7 on another machine, 4 without a
** name, 1 when the change fails. */
VYR_EXPORT int pfa_chdir(pfa_file *dir);
/* A change undone by pfa_chdir_undo: 9 not a directory, 8 three deep, 1
** when the current directory is not one or the change fails. */
VYR_EXPORT int pfa_chdir_temp(pfa_file *dir);
/* 9 not a directory or nothing to undo; 1 when the change back fails. */
VYR_EXPORT int pfa_chdir_undo(pfa_file *dir);
/* The directory before the first temporary change, else the current one. */
VYR_EXPORT pfa_file *pfa_get_user_cur_dir(void);
/* Parents first: 11 invalid, 9 not a directory, 12 it exists, 7 a parent
** that may not be written, else the location's answer. */
VYR_EXPORT int pfa_make_dir(pfa_file *dir);
/* The record becomes a new directory under a free temporary name, open to
** its owner alone (0700) from its creation. */
VYR_EXPORT int pfa_make_temp_dir(pfa_file *record);
/* The next entry of an open directory: 11 invalid, 10 not open, 5 at the
** end. */
VYR_EXPORT int pfa_dir_read_next(pfa_file *dir, pfa_file *entry);
/* 8 open, the working directory or the root; 7 something that may not be
** written (make_writable: a read-only file is made writable first). */
VYR_EXPORT int pfa_delete_dir(pfa_file *dir, int recursive, int make_writable);
VYR_EXPORT int pfa_delete_dir_low(pfa_file *dir, int recursive, int remove_itself, int make_writable);
/* The contents alone. */
VYR_EXPORT int pfa_delete_dir_tree(pfa_file *dir, int make_writable);
/* Into an existing target (below it, under the source's last name) or to
** a missing one; the target record takes the new place. A failed copy is
** removed. */
VYR_EXPORT int pfa_move_dir(pfa_file *source, pfa_file *target);
VYR_EXPORT int pfa_copy_dir(pfa_file *source, pfa_file *target);
/* mode 0 move, 1 copy. */
VYR_EXPORT int pfa_move_or_copy_dir(pfa_file *source, pfa_file *target, int mode);

VYR_END_C
