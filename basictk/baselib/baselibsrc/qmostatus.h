/*
** qmoStatus: the small status enumeration of the toolkit's older parts, its
** texts, and the mapping of the thread's last Win32 error onto it; and
** qmoPathList, a blank-separated list of directories to find files in.
*/
#pragma once

#include "platform/vyrexport.h"

typedef int qmoStatus;

/* The status's text; "UNDEFINED STATUS" for codes without one. */
VYR_EXPORT const char *qmoStatusText(int code);
/* The calling thread's last Win32 error as a status; 4 when unlisted. */
VYR_EXPORT qmoStatus qmoStatusFromLastError();
/* The same, with the file errors 11, 10038 and 10040 first. */
VYR_EXPORT qmoStatus qmoFileStatusFromLastError();
/* The same, with the socket errors first. */
VYR_EXPORT qmoStatus qmoSocketStatusFromLastError();

class VYR_EXPORT qmoPathList {
public:
    qmoPathList() = default;
    ~qmoPathList() { Clear(); }
    qmoPathList(const qmoPathList &) = delete;
    qmoPathList &operator=(const qmoPathList &) = delete;

    void Set(const char *list);
    /* Null when empty. */
    const char *Get() const { return m_list; }
    void Clear();
    /* An empty or null directory changes nothing. */
    const char *Append(const char *directory);
    /* Leaves out every word equal to directory. */
    const char *Remove(const char *directory);
    /* A new copy (free with qmoFree) of the first directory in which
    ** "directory/name" opens for reading; null when none or name is empty. */
    char *FindDir(const char *name) const;
    /* A new "directory/name" (free with qmoFree), or null. */
    char *FindFile(const char *name) const;

private:
    char *m_list = nullptr;
};
