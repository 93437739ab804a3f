/*
** The sandbox mode word. See qmosbmode.h.
*/
#include "basictk/baselib/baselibsrc/qmosbmode.h"

unsigned qmoSbModeWord = 0;

unsigned qmoSbGetMode(void) { return qmoSbModeNow(); }
