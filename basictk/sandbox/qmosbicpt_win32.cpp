/*
** The interceptors of the Win32 calls of the platform layer. See
** qmosbicpt.h.
*/
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/sandbox/qmosbicpt.h"

void sbiInstallWin32Ops(qmoDispatchOps *) {}
