/*
** Run-time core set-up and clean-up.
**
** The count and the status are changed atomically; the set-up itself runs
** once, on the call that takes the count from 0 to 1. Calls that arrive
** while it runs see E_IN_PROGRESS.
*/
#include "basictk/rtlcore/qmortlcore.h"

#include <cstdlib>

#include "basictk/rtlcore/qmoatomic.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"

static volatile int32_t setupCount = 0;
static volatile int32_t setupStatus = E_NOT_INITIALIZED;

static QmoErrorT runSetup()
{
    if (!qmoErrBuildNameIndex())
        return E_NO_MEMORY;
    qmoInstallCrtConverters();
    qmoDispatchFill();
    return E_OK;
}

QmoErrorT qmoRtlCoreSetup(void)
{
    if (qmoAoInc32(&setupCount) == 1) {
        qmoAoSwap32(&setupStatus, E_IN_PROGRESS);
        QmoErrorT st = runSetup();
        qmoAoSwap32(&setupStatus, st);
        return st;
    }
    return qmoAoAdd32(&setupStatus, 0);
}

int qmoRtlCoreCleanup(void)
{
    int32_t left = qmoAoDec32(&setupCount);
    if (left > 0)
        return left;
    if (left < 0) { /* more clean-ups than set-ups: keep the count at 0 */
        qmoAoInc32(&setupCount);
        return 0;
    }
    qmoAoSwap32(&setupStatus, E_NOT_INITIALIZED);
    return 0;
}

static void cleanupAtExit()
{
    qmoRtlCoreCleanup();
}

QmoErrorT qmoRtlCoreAutoSetup(void)
{
    QmoErrorT st = qmoRtlCoreSetup();
    atexit(cleanupAtExit);
    return st;
}
