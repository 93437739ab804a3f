/*
** The least of the toolkit's hidden auxiliary window that the message
** transport and the browser transfer worker ask about: whether the window
** is active, and the message-pumping setting. Linux has no such window, so
** it is never active; pumping is off until a host switches it on.
*/
#pragma once

#include "platform/vyrexport.h"

VYR_BEGIN_C

/* The window's handle when it exists and its mode is on; always null here. */
VYR_EXPORT void *qmoAuxWndIsActive(void);
VYR_EXPORT void qmoAuxWndSetPumping(bool on);
VYR_EXPORT bool qmoAuxWndGetPumping(void);

VYR_END_C
