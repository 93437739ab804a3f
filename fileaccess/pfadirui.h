/*
** The directory browsing cache: each scan result a browser asks for (a
** menu list of one directory under scan options, a pattern and a mode) is
** kept in a numbered slot and handed out again, with one more reference,
** to every equivalent request while the directory cache still vouches for
** the directory. Callers release their references. Display names,
** location texts and icon names are filled on demand. Also the
** notification that a directory changed (the browser hooks are in
** pfadirhooks.h).
**
** Validity: every live slot's number sits in a sorted set attached to the
** directory-cache entry of its directory. When the directory cache drops
** the entry, the set goes with it: the slot is then invalid, leaves the
** index at its next look-up or release and is cleaned once unreferenced.
** A directory the cache does not keep (every file-system directory on this
** platform) never has a valid slot, so each request scans anew.
**
** Slots are never removed, only recycled through a free chain. Slot, index
** and chain changes happen under the cache mutex (while several threads
** run); a scan runs outside it behind the re-entry guard, which makes
** every entry point refuse calls made from inside a scan.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfamenulist.h"
#include "platform/vyrexport.h"

/* Mode of scans with versions. */
enum { DIR_UI_MODE_VERSIONS = 3 };
/* The run mode tracing the cache. */
enum { DIR_UI_TRACE_MODE = 58467 };
/* The notification event of a changed directory. */
enum { DIR_UI_EVENT_CHANGED = 4 };

typedef void (*dir_ui_icon_fn)(int type, char *icon);
/* A listener of "coreutils_fileutils" event 4: 0 stops the walk. */
typedef int (*dir_change_fn)(void *data, pfa_file *dir, void *argument);

VYR_BEGIN_C

/* The slot number (count and records of its list out), or -1 when called
** from inside a scan ("recursion not allowed"). */
VYR_EXPORT int vyr_dir_ui_entries(pfa_file *dir, int options, const wchar16 *pattern, int mode, void *top_argument,
                                  int *count, pfa_file ***records);
/* The same, then the derived arrays asked for (each an xar parallel to the
** records): -1 from inside a scan. */
VYR_EXPORT int vyr_dir_ui_contents(pfa_file *dir, int options, const wchar16 *pattern, int mode, int *count,
                                   pfa_file ***records, char ***locations, wchar16 ***names, char ***icons);
/* 1 while the slot's registration exists. */
VYR_EXPORT int vyr_dir_ui_contents_valid(int slot);
VYR_EXPORT void vyr_dir_ui_release_results(int slot);
VYR_EXPORT void set_dir_ui_icon_hook(dir_ui_icon_fn hook);
VYR_EXPORT int dir_ui_guard(void);
/* Tells the listeners of "coreutils_fileutils" event 4 about the record's
** directory: the last listener's answer (1 when none, or when the
** directory cannot be made). */
VYR_EXPORT int dir_change_notify(void *argument, pfa_file *record);
/* The notification key of "coreutils_fileutils", registered on first use. */
VYR_EXPORT int dir_change_key(void);
VYR_EXPORT int dir_ui_dump(void);
VYR_EXPORT void dir_ui_slot_print(int slot);
VYR_END_C

/* Slot count, references and whether a slot is in the index (tests). */
int dirUiSlots();
int dirUiReferences(int slot);
