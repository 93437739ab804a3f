#include "coretools/vyrworkers.h"

#include "basictk/baselib/threadlibsrc/thrlib.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"

namespace {
using OneWorkerConv = qmoReturnedConv<1, 1>;
}

extern "C" {

int vyr_worker_count(void)
try {
    // Debug allocators track blocks per thread: keep to one worker.
    if (get_dbg_memory_config())
        return 1;
    return thrGetNumberOfProcessors();
}
QMO_C_CATCH(OneWorkerConv)

} // extern "C"
