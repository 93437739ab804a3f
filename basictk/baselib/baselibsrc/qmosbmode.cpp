/*
** The sandbox mode word. See qmosbmode.h.
*/
#include "basictk/baselib/baselibsrc/qmosbmode.h"
#include "basictk/rtlcore/qmocbarrier.h"

unsigned qmoSbModeWord = 0;

unsigned qmoSbGetMode(void)
try {
    return qmoSbModeNow();
}
QMO_C_CATCH(qmoCrtConv)
