/*
** The browser hooks: eight functions a hosting application installs once
** for its file browser. Each is reached through a forwarder that answers 13
** (the last one null) while no table is installed; the first installation
** fixes the table for the life of the process.
*/
#pragma once

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

/* What a forwarder answers without a hook. */
enum { DIR_UI_NO_HOOK = 13 };

/* Makes the archive record of a model; 0 on success. */
typedef int (*dir_ui_archive_fn)(pfa_file *model, pfa_file *archive);
/* Refreshes what a browser shows of a directory. */
typedef int (*dir_ui_refresh_fn)(pfa_file *dir);
typedef int (*dir_ui_fn2)(void *a, void *b);
typedef int (*dir_ui_fn3)(void *a, void *b, void *c);
typedef int (*dir_ui_fn4)(void *a, void *b, void *c, void *d);
typedef int (*dir_ui_int_fn)(int a, int b);
typedef void *(*dir_ui_ptr_fn)(void *a);

VYR_BEGIN_C

/* 1 when the table was installed now; 0 when one was installed before
** (nothing changes). */
VYR_EXPORT int set_dir_ui_hooks(dir_ui_archive_fn archive, dir_ui_fn3 second, dir_ui_refresh_fn refresh,
                                dir_ui_fn4 fourth, dir_ui_fn3 fifth, dir_ui_fn2 sixth, dir_ui_int_fn seventh,
                                dir_ui_ptr_fn eighth);
VYR_EXPORT int dir_ui_hooks_set(void);

/* The forwarders, in table order. */
VYR_EXPORT int dir_ui_make_archive(pfa_file *model, pfa_file *archive);
VYR_EXPORT int dir_ui_hook2(void *a, void *b, void *c);
VYR_EXPORT int dir_ui_refresh_dir(pfa_file *dir);
VYR_EXPORT int dir_ui_hook4(void *a, void *b, void *c, void *d);
VYR_EXPORT int dir_ui_hook5(void *a, void *b, void *c);
VYR_EXPORT int dir_ui_hook6(void *a, void *b);
VYR_EXPORT int dir_ui_hook7(int a, int b);
VYR_EXPORT void *dir_ui_hook8(void *a);

VYR_END_C
