/*
** The toolkit's hidden auxiliary window: a pop-up window of the class
** "QmoAuxWndClass" whose 1 ms timer runs the message transport's
** asynchronous poll, and to which other threads hand calls (message 13369
** with a record of the call's two arguments and an event to set when done).
** The message transport asks for the window only while a host has enabled
** it; the browser transfer worker reads the message-pumping setting.
**
** The platform's window layer creates no windows (registration fails with
** ERROR_CALL_NOT_IMPLEMENTED), so on Linux the window never exists: create
** leaves the handle null, destroy returns at once and the window procedure
** passes everything to the default one. The timer's action and the call
** hand-over are kept apart from the procedure, so the work a window would do
** stays reachable.
*/
#pragma once

#include "basictk/baselib/baselibsrc/qmowin32.h"
#include "platform/vyrexport.h"

/* The private message of a handed-over call, and the record its parameter
** points to. */
enum { QMO_AUXWND_CALL_MESSAGE = 13369 };
struct qmoAuxWndCall {
    void *first;
    intptr_t second;
    HANDLE done;
};

VYR_BEGIN_C

/* Nothing for a null instance or when the window exists. */
VYR_EXPORT void qmoAuxWndCreate(HINSTANCE instance);
VYR_EXPORT void qmoAuxWndDestroy(void);
VYR_EXPORT void qmoAuxWndEnable(bool on);
/* The window while enabled, else null. */
VYR_EXPORT HWND qmoAuxWndGet(void);
VYR_EXPORT LRESULT qmoAuxWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

/* The window handle when it exists and is enabled; the message transport's
** name for qmoAuxWndGet. */
VYR_EXPORT void *qmoAuxWndIsActive(void);
VYR_EXPORT void qmoAuxWndSetPumping(bool on);
VYR_EXPORT bool qmoAuxWndGetPumping(void);

VYR_END_C

/* The timer's work, which the message transport installs from its load
** row: its asynchronous poll unless a recorded trail replays; true when the
** poll ran (the timer is then armed again). */
typedef bool (*qmoAuxWndTimerFn)(void);
void qmoAuxWndSetTimerAction(qmoAuxWndTimerFn action);
/* One tick; false without an action. */
bool qmoAuxWndOnTimer(void);
/* A handed-over call: the marshalled-call hook with the record's two
** arguments, then the record's event. */
void qmoAuxWndOnCall(const qmoAuxWndCall *call);
