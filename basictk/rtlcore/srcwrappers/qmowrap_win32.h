/*
** Types and default implementations of the Win32 slots.
**
** The default of every Win32 slot is an adapter that calls the platform's
** Win32 function of the same name (win32CloseFileHandle: CloseHandle) with
** the caller's arguments and returns its result, leaving the last error as
** the function set it. The adapter has exactly the function's type, so a
** slot whose list entry disagrees with the function does not compile.
** Slots are called only from the exported entries, whose barrier
** (qmowrap.cpp) turns an exception of the platform function into the Win32
** failure, so the adapter adds none of its own.
*/
#pragma once

#include "platform/platenv.h"
#include "platform/platfile.h"
#include "platform/platfindw32.h"
#include "platform/plathandle.h"
#include "platform/platproc.h"
#include "platform/platreg.h"
#include "platform/plattime.h"
#include "platform/platvol.h"

template <auto F> struct qmoWin32Adapter;
template <typename R, typename... A, R (*F)(A...)> struct qmoWin32Adapter<F> {
    static R call(A... args) { return F(args...); }
};
