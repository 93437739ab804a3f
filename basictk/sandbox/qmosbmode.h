/*
** The OS-call sandbox's mode word, which every synchronisation object and
** once-initialisation asks before it acts.
**
** The sandbox's set-up is its one writer. Bit 1: recording, bit 2:
** playback; 0 (off) in every ordinary run.
*/
#pragma once

#include "platform/vyrexport.h"

enum : unsigned { QMO_SB_MODE_RECORD = 1u, QMO_SB_MODE_PLAYBACK = 2u };

/* The word itself; read through qmoSbGetMode or qmoSbModeNow. */
extern unsigned qmoSbModeWord;

/* For hot paths inside the toolkit: one relaxed load. */
inline unsigned qmoSbModeNow() { return __atomic_load_n(&qmoSbModeWord, __ATOMIC_RELAXED); }

VYR_BEGIN_C
VYR_EXPORT unsigned qmoSbGetMode(void);
VYR_END_C
