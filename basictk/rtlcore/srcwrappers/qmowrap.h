/*
** The wrapped names: every runtime-library, socket and Win32 call of the
** system goes through these. Each slot-pair name has an `_nsb` twin that
** bypasses the OS-call sandbox; single-slot names have none. The group
** headers declare the types and default implementations their slots use.
*/
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"

/* The 16-bit wide character of the system's wide text, and its end-of-file. */
typedef uint16_t qmo_wint_t;
#define QMO_WEOF ((qmo_wint_t)0xFFFF)

#include "basictk/rtlcore/srcwrappers/qmowrap_chars.h"
#include "basictk/rtlcore/srcwrappers/qmowrap_files.h"
#include "basictk/rtlcore/srcwrappers/qmowrap_sock.h"
#include "basictk/rtlcore/srcwrappers/qmowrap_streams.h"
#include "basictk/rtlcore/srcwrappers/qmowrap_win32.h"

VYR_BEGIN_C
#define QMO_PAIR(name, fill, pos, reader, dflt, ret, params, args)                                                     \
    VYR_EXPORT ret name params;                                                                                        \
    VYR_EXPORT ret name##_nsb params;
#define QMO_PAIR_CUSTOM(name, fill, pos, reader, dflt, ret, params)                                                    \
    VYR_EXPORT ret name params;                                                                                        \
    VYR_EXPORT ret name##_nsb params;
#define QMO_SINGLE(name, kind, pos, reader, dflt, ret, params, args) VYR_EXPORT ret name params;
#include "basictk/rtlcore/srcwrappers/qmodispatch_slots.def"
VYR_END_C
