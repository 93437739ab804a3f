/*
** The hidden auxiliary window. See qmoauxwnd.h.
*/
#include "basictk/baselib/srcnet/qmoauxwnd.h"

#include "basictk/baselib/srcnet/qmobrowserstream.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "platform/platkobj.h"

namespace {

// These four are read and written with atomic operations, as setters and readers may sit in
// different threads. The window handle and the timer action use release and acquire pairs; the two
// flags are relaxed because no other data is published through them.
constinit bool pumping = false;
constinit bool enabled = false;
constinit HWND window = nullptr;
constinit qmoAuxWndTimerFn timerAction = nullptr;

enum : UINT { AUX_WM_DESTROY = 0x0002, AUX_WM_TIMER = 0x0113 };
enum : DWORD { AUX_WS_POPUP = 0x80000000u };
enum : int { AUX_CW_USEDEFAULT = (int)0x80000000 };

} // namespace

void qmoAuxWndCreate(HINSTANCE instance)
try {
    if (!instance || __atomic_load_n(&window, __ATOMIC_ACQUIRE))
        return;
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = qmoAuxWndProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = "QmoAuxWndClass";
    qmoWin32RegisterClass(&windowClass);
    // A null result is stored like any other, so the test at the top lets a later create try
    // again.
    HWND made = qmoWin32CreateWindowEx(0, "QmoAuxWndClass", "", AUX_WS_POPUP, AUX_CW_USEDEFAULT, AUX_CW_USEDEFAULT,
                                       AUX_CW_USEDEFAULT, AUX_CW_USEDEFAULT, nullptr, nullptr, instance, nullptr);
    /* The platform makes no window; a window layer that did would hide it,
    ** start timer 0 at 1 ms and note it in the thread's record here. */
    __atomic_store_n(&window, made, __ATOMIC_RELEASE);
}
QMO_C_CATCH_VOID(qmoNullConv)

void qmoAuxWndDestroy(void)
try {
    /* Without a window there is no timer to kill and nothing to destroy. */
    __atomic_store_n(&window, nullptr, __ATOMIC_RELEASE);
}
QMO_C_CATCH_VOID(qmoNullConv)

void qmoAuxWndEnable(bool on)
try {
    __atomic_store_n(&enabled, on, __ATOMIC_RELAXED);
}
QMO_C_CATCH_VOID(qmoNullConv)

HWND qmoAuxWndGet(void)
try {
    // Disabling hides the handle without clearing it; enabling again brings the same window back.
    return __atomic_load_n(&enabled, __ATOMIC_RELAXED) ? __atomic_load_n(&window, __ATOMIC_ACQUIRE) : nullptr;
}
QMO_C_CATCH(qmoNullConv)

LRESULT qmoAuxWndProc(HWND target, UINT message, WPARAM wParam, LPARAM lParam)
try {
    HWND own = __atomic_load_n(&window, __ATOMIC_ACQUIRE);
    // The null test comes first because a null target would otherwise equal a missing window and
    // be handled as the window's own.
    if (!own || target != own)
        return qmoWin32DefWindowProc(target, message, wParam, lParam);
    switch (message) {
    case AUX_WM_TIMER: qmoAuxWndOnTimer(); return 0;
    case QMO_AUXWND_CALL_MESSAGE: qmoAuxWndOnCall((const qmoAuxWndCall *)lParam); return 0;
    case AUX_WM_DESTROY: return 0;
    default: return qmoWin32DefWindowProc(target, message, wParam, lParam);
    }
}
QMO_C_CATCH(qmoNullConv)

void *qmoAuxWndIsActive(void)
try {
    return (void *)qmoAuxWndGet();
}
QMO_C_CATCH(qmoNullConv)

void qmoAuxWndSetPumping(bool on)
try {
    __atomic_store_n(&pumping, on, __ATOMIC_RELAXED);
}
QMO_C_CATCH_VOID(qmoNullConv)

bool qmoAuxWndGetPumping(void)
try {
    return __atomic_load_n(&pumping, __ATOMIC_RELAXED);
}
QMO_C_CATCH(qmoNullConv)

void qmoAuxWndSetTimerAction(qmoAuxWndTimerFn action) { __atomic_store_n(&timerAction, action, __ATOMIC_RELEASE); }

bool qmoAuxWndOnTimer(void)
{
    qmoAuxWndTimerFn action = __atomic_load_n(&timerAction, __ATOMIC_ACQUIRE);
    // Without an action the result is false, which tells the caller not to arm the timer again.
    return action && action();
}

void qmoAuxWndOnCall(const qmoAuxWndCall *call)
{
    if (!call)
        return;
    // The hook runs before the event is set, since the waiting thread may release the record as
    // soon as it wakes. The event is set even with no hook installed, so that thread is not left
    // waiting.
    if (qmoBrowserMarshalledCallFn hook = qmoHTTPBrowserGetMarshalledCall())
        hook(call->first, call->second);
    if (call->done)
        SetEvent(call->done);
}
