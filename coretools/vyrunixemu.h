/*
** Services the core expects from a Unix-like system: the 64-bit time, the
** computer name, and the alarm signal, which is delivered to the handler
** registered for signal 14 (vyr_signal, vyrsignal.h) from a timer thread of
** its own after a number of seconds. Only one alarm is current: a second
** vyr_alarm makes the first one uncancellable but leaves it running.
*/
#pragma once

#include <cstdint>

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* The runtime's 64-bit time, also stored through t when it is not null. */
VYR_EXPORT int64_t vyr_time64(int64_t *t);
/* Non-zero and the name in buffer (size bytes with the terminator) when the
** system gave it, else 0. */
VYR_EXPORT int vyr_computer_name(char *buffer, int size);
/* After seconds, calls the alarm handler with 10 on the timer thread unless
** cancelled first; nothing when no handler is registered. Always 0. */
VYR_EXPORT int vyr_alarm(int seconds);
/* Ends the current alarm without calling the handler. */
VYR_EXPORT void vyr_alarm_cancel(void);
VYR_EXPORT void vyr_noop(void);

VYR_END_C
