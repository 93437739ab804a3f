/*
** Application-name stacks: code that wants the memory debugger to attribute
** its blocks pushes a name before the work and pops it afterwards; every
** block allocated meanwhile is tagged with a snapshot of the stack. One
** state per memory manager, kept in the manager's debug record as attached
** data; names are interned once per manager in 1 MiB arenas of the manager.
** Nothing happens while tracking is off, which is the library's state.
*/
#pragma once

#include "platform/vyrexport.h"

struct memmgr_rec;

enum { APPNAME_ARENA = 1048576 };

VYR_BEGIN_C

/* A null or empty name saves the current stack and starts an empty one. */
void appname_push(struct memmgr_rec *mgr, const char *name);
/* Pops one name, or restores the last saved stack when the current one is
** empty. */
void appname_pop(struct memmgr_rec *mgr);
/* The current stack (an xar of name pointers, bottom first), or null. */
const char **appname_stack(struct memmgr_rec *mgr);
/* "! %s\n" per name, top first, to the core's standard-output record; a
** null manager is the calling thread's. */
void appname_print_current(struct memmgr_rec *mgr);
int appname_tracking_on(void);
/* The previous value. */
int appname_tracking_set(int on);
/* Once: tracking on and the tracker given to the memory debugger. */
void appname_tracking_start(void);

VYR_END_C
