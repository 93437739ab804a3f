/*
** Change notifications on directories, in Win32 form, over inotify.
**
** A notification handle is signalled once a change its filter names has
** happened in the directory (not its subtree) since it was made or last
** re-armed; FindNextChangeNotification re-arms it, and a change that came
** after the last wait saw it signalled keeps it signalled, as on Windows.
** A handle whose directory is deleted, moved or unmounted stays signalled.
** When the kernel's event queue overflows, every handle is signalled: the
** changes it dropped could have been anyone's.
**
** The process has one inotify descriptor (made at the first watch,
** close-on-exec and non-blocking) and one kernel watch per watched
** directory; handles on the same directory share it, and the last one to
** close removes it. Waits read the queue without blocking, under one lock.
**
** inotify sees only changes made through this machine's kernel, so a
** directory on a network file system is refused (ERROR_NOT_SUPPORTED)
** rather than watched by a handle that would never see another machine's
** changes. Watching a subtree is not supported either.
*/
#pragma once

#include "platform/plathandle.h"
#include "platform/wintypes.h"

enum : DWORD {
    FILE_NOTIFY_CHANGE_FILE_NAME = 0x001,
    FILE_NOTIFY_CHANGE_DIR_NAME = 0x002,
    FILE_NOTIFY_CHANGE_ATTRIBUTES = 0x004,
    FILE_NOTIFY_CHANGE_SIZE = 0x008,
    FILE_NOTIFY_CHANGE_LAST_WRITE = 0x010,
    FILE_NOTIFY_CHANGE_LAST_ACCESS = 0x020,
    FILE_NOTIFY_CHANGE_CREATION = 0x040,
    FILE_NOTIFY_CHANGE_SECURITY = 0x100,
};

/* INVALID_HANDLE_VALUE with the last error on failure: ERROR_INVALID_PARAMETER
** for an empty filter or unknown bits, ERROR_DIRECTORY for a name that is
** not a directory, ERROR_NOT_SUPPORTED for a subtree or a network file
** system. */
HANDLE FindFirstChangeNotificationW(LPCWSTR path, BOOL watchSubtree, DWORD filter);
BOOL FindNextChangeNotification(HANDLE handle);
/* ERROR_INVALID_HANDLE for a handle of another kind. */
BOOL FindCloseChangeNotification(HANDLE handle);

/* The process's inotify descriptor; -1 before the first watch. */
int platChangeNotifyDescriptor();
