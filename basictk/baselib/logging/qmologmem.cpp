/*
** The memory-usage report (see qmologmem.h).
*/
#include "basictk/baselib/logging/qmologmem.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "basictk/rtlcore/qmocbarrier.h"
#include "platform/platheap.h"

namespace {

constexpr size_t kMiB = 1048576;
/* The bisection settles in under 30 steps; a bound all the same. */
constexpr int kMaxSteps = 256;

int probeStatus;

} // namespace

qmoLogArea *qmoLogGetMemoryUsageArea()
{
    /* Null for good while logging is off: the mode never changes. */
    static qmoLogArea *const area = qmoLogGetArea("MemoryUsage", "Memory usage and availability");
    return area;
}

int qmoLogTryAlloc(size_t bytes)
try {
    if (!GetProcessHeap())
        return -1;
    int r = platHeapProbe(bytes);
    return r < 0 ? -1 : r;
}
QMO_C_CATCH(qmoNullConv)

int qmoLogProbeStatus(void)
try {
    return __atomic_load_n(&probeStatus, __ATOMIC_RELAXED);
}
QMO_C_CATCH(qmoNullConv)

size_t qmoLogProbeMaxBlock(void)
try {
    auto status = [](int s) { __atomic_store_n(&probeStatus, s, __ATOMIC_RELAXED); };
    status(QMO_LOG_PROBE_OK);
    if (qmoLogTryAlloc(1024) != 1) {
        status(QMO_LOG_PROBE_NO_HEAP);
        return 0;
    }
    size_t lo = 1024, hi = 2048;
    while (qmoLogTryAlloc(hi) == 1 && hi <= SIZE_MAX / 4) {
        lo = hi;
        hi *= 2;
    }
    // Steps up or down from the last size tried, halving towards the bound
    // on that side or towards the size tried before.
    size_t mid = lo + (hi - lo) / 2, prev = lo;
    for (int step = 0; hi - lo > kMiB && step < kMaxSteps; step++) {
        int r = qmoLogTryAlloc(mid);
        if (r < 0) {
            status(QMO_LOG_PROBE_FREE_FAILED);
            return 0;
        }
        size_t next;
        if (r == 1) {
            lo = std::max(lo, mid);
            next = mid > prev ? mid + (hi - mid) / 2 : mid + (prev - mid) / 2;
        } else {
            hi = std::min(hi, mid);
            next = mid > prev ? mid - (mid - prev) / 2 : mid - (mid - lo) / 2;
        }
        prev = mid;
        mid = next;
    }
    return mid;
}
QMO_C_CATCH(qmoNullConv)

void qmoLogReportMemoryUsage(void)
try {
    qmoLogArea *area = qmoLogGetMemoryUsageArea();
    if (!area || !qmoLogIsEnabled(area, DEBUG))
        return;
    // Held open over the probe and released empty, which writes nothing.
    qmoLogger::OStream *outer = qmoLogGetStream(area, DEBUG);
    size_t m = qmoLogProbeMaxBlock();
    if (!qmoLogInactive && qmoLogIsEnabled(area, DEBUG)) {
        qmoLogger::OStream *record = qmoLogGetStream(area, DEBUG);
        if (record) {
            char text[40];
            snprintf(text, sizeof text, "max_block=%lluM", (unsigned long long)(m / kMiB));
            *record << text;
            record->Release();
        }
    }
    if (outer)
        outer->Release();
}
QMO_C_CATCH_VOID(qmoNullConv)
