/*
** Library-manager notifications.
**
** A part of the system posts a numbered notification (code 1 to 16382) and
** every callback registered for that code is called with phase
** QMO_DLM_SETUP, also when it registers after the post; revoking the post
** calls them again with QMO_DLM_CLEANUP, last registered first. A pulse is
** delivered once (phase 0) to the callbacks registered at that moment.
**
** A handle names one registration or one post: bits 0-13 the code, bit 14
** the local flag, bits 15-31 a serial. A local registration or post is
** delivered only within its own library context; a delivery between two
** contexts needs both sides to be cross-copy.
**
** Everything runs under the library mutex, callbacks included, so a callback
** may call these functions again: what it asks is queued and done, first in
** first out, before the outermost delivery returns. The registry lives in
** the root context; exceptions thrown by callbacks are caught and dropped.
*/
#pragma once

#include "basictk/rtlcore/qmoerr.h"
#include "platform/vyrexport.h"

class qmoLibCtx;
struct qmoRtlCopy;

enum {
    QMO_DLM_PULSE = 0,
    QMO_DLM_SETUP = 0x4000,
    QMO_DLM_CLEANUP = 0x8000,
    QMO_DLM_CODE_MIN = 1,
    QMO_DLM_CODE_MAX = 16382,
    QMO_DLM_LIBRARY = 1023, /* a library has been set up; the name says which */
};

typedef void (*qmoDlmNtfCallback)(int handle, int code, const char *name, void *data, void *extra, void *user,
                                  int phase);
typedef void (*qmoDlmReleaseFn)(void *p);
/* The function of a one-shot registration. */
typedef void (*qmoDlmLibFn)(const char *name, void *data, void *extra, void *user);

VYR_BEGIN_C

/* crossCopy 0 makes the registration local. Returns the handle, or -1 with
** E_INVALID_ARG (null callback, bad code), E_INTERNAL_ERROR (run-time core not
** set up) or E_NO_MEMORY. The fifth argument is not used. */
VYR_EXPORT int qmoDlmAddNtfCb(int code, const char *nameFilter, qmoDlmNtfCallback callback, void *user, void *unused,
                              int crossCopy, QmoErrorT *status);
/* E_NOT_FOUND for a handle that matches no registration or one already
** being removed. */
VYR_EXPORT QmoErrorT qmoDlmRmNtfCb(int handle);
VYR_EXPORT int qmoDlmPostNtf(int code, void *data, const char *name, void *extra, qmoDlmReleaseFn release,
                             int crossCopy, QmoErrorT *status);
/* The release function is called with extra once the pulse is delivered. */
VYR_EXPORT QmoErrorT qmoDlmPulseNtf(int code, void *data, const char *name, void *extra, qmoDlmReleaseFn release,
                                    int crossCopy);
/* Delivers the clean-up phase, then calls the post's release function. */
VYR_EXPORT QmoErrorT qmoDlmRevokeNtf(int handle);
VYR_EXPORT QmoErrorT qmoDlmNotifyOnCleanup(int handle);
/* A local post of code 1023 under a non-empty name, with non-null data. */
VYR_EXPORT int qmoDlmNotifyOnSetup(const char *name, void *data, void *extra, qmoDlmReleaseFn release,
                                   QmoErrorT *status);
/* One-shot local registrations on code 1023 for one name: the function runs
** once, at the set-up (or clean-up) of that library, whether it was posted
** before or after; then the release function gets the user argument. */
VYR_EXPORT int qmoDlmAddSetupNtfCb(const char *name, qmoDlmLibFn function, void *user, qmoDlmReleaseFn release,
                                   QmoErrorT *status);
VYR_EXPORT int qmoDlmAddCleanupNtfCb(const char *name, qmoDlmLibFn function, void *user, qmoDlmReleaseFn release,
                                     QmoErrorT *status);

VYR_END_C

/* The same on behalf of a given toolkit copy (the functions above act for
** the library's own copy). */
int qmoDlmAddNtfCbIn(qmoRtlCopy *copy, int code, const char *nameFilter, qmoDlmNtfCallback callback, void *user,
                     int crossCopy, QmoErrorT *status);
QmoErrorT qmoDlmRmNtfCbIn(qmoRtlCopy *copy, int handle);
int qmoDlmPostNtfIn(qmoRtlCopy *copy, int code, void *data, const char *name, void *extra, qmoDlmReleaseFn release,
                    int crossCopy, QmoErrorT *status);
QmoErrorT qmoDlmPulseNtfIn(qmoRtlCopy *copy, int code, void *data, const char *name, void *extra,
                           qmoDlmReleaseFn release, int crossCopy);
QmoErrorT qmoDlmRevokeNtfIn(qmoRtlCopy *copy, int handle);
int qmoDlmNotifyOnSetupIn(qmoRtlCopy *copy, const char *name, void *data, void *extra, qmoDlmReleaseFn release,
                          QmoErrorT *status);
int qmoDlmAddLibNtfCbIn(qmoRtlCopy *copy, int phase, const char *name, qmoDlmLibFn function, void *user,
                        qmoDlmReleaseFn release, QmoErrorT *status);

/* Frees the registry a root context holds (registrations, posts, queued
** commands, pages) without calling anything; run when the root is destroyed. */
void qmoDlmReleaseRegistry(qmoLibCtx *root);
