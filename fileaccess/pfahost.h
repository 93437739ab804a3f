/*
** Whether a record's host is this machine, and the "ctpfa" notification
** application through which listeners answer for the layer (event 1: the
** current directory). A host taken from a record is never resolved: only
** this machine's own canonical name is, once.
*/
#pragma once

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

/* A "ctpfa" listener: its two data words, then the event's arguments (null
** past those the event has). */
typedef int (*ctpfa_callback)(void *data, void *data2, void *arg1, void *arg2, void *arg3);

enum {
    CTPFA_EVENT_CUR_DIR = 1,
    CTPFA_EVENT_AUTOCACHE = 3,
    CTPFA_EVENT_FOPEN = 4,
    CTPFA_EVENT_FOPENED = 5,
    CTPFA_EVENT_DIR_OPEN = 6,
    CTPFA_EVENT_DIR_OPENED = 7,
};

VYR_BEGIN_C

/* -1 invalid; 1 for locations other than 0 and 1, a host of at most one
** character or unreadable, this machine's names or "localhost"; else 0. */
VYR_EXPORT int pfa_host_is_local(pfa_file *record);
VYR_EXPORT int ctpfa_app_id(void);
/* The listener's id, or -1. */
VYR_EXPORT int ctpfa_notification_add(int event, ctpfa_callback callback, void *data, void *data2);
VYR_EXPORT void ctpfa_notification_remove(int event, ctpfa_callback callback);
VYR_EXPORT void ctpfa_notification_remove_id(int event, int id);

VYR_END_C

/* 1 when the host text (n characters) names this machine. */
bool pfaHostIsThisMachine(const char *host, int n);
/* Asks the event's listeners in turn; the first non-zero answer, else 0. */
int ctpfaRaise(int event, void *arg1, void *arg2, void *arg3 = nullptr);
