/*
** The thread library's threading switch. See thrlib.h.
*/
#include "basictk/baselib/threadlibsrc/thrlib.h"

#include <atomic>

static std::atomic<bool> multiThreaded{false};

bool thrIsMultiThreaded() { return multiThreaded.load(std::memory_order_acquire); }
