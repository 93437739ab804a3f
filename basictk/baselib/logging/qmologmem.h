/*
** The memory-usage report: the largest block the process heap can still
** hand out, as one DEBUG record "max_block=<whole MiB>M" in the log area
** "MemoryUsage". It costs one flag read unless that area admits DEBUG.
**
** On Linux a heap block of any size is backed by an anonymous mapping that
** overcommit does not charge until it is touched, so the probe asks what
** the kernel would map right now (its commit limit, RLIMIT_AS); it never
** touches what it maps.
*/
#pragma once

#include <cstddef>

#include "basictk/baselib/logging/qmolog.h"
#include "platform/vyrexport.h"

enum {
    QMO_LOG_PROBE_OK = 0,
    QMO_LOG_PROBE_NO_HEAP = 1, /* not even 1024 bytes */
    QMO_LOG_PROBE_FREE_FAILED = 2,
};

/* The area, made on first use; null while logging is inactive. */
VYR_EXPORT qmoLogArea *qmoLogGetMemoryUsageArea();

VYR_BEGIN_C

/* Writes the report when the area admits DEBUG. */
VYR_EXPORT void qmoLogReportMemoryUsage(void);
/* The largest allocatable block, within about 1 MiB; 0 on failure. */
VYR_EXPORT size_t qmoLogProbeMaxBlock(void);
/* The status of the last probe (QMO_LOG_PROBE_...). */
VYR_EXPORT int qmoLogProbeStatus(void);
/* 1 a block of bytes could be had and given back, 0 it could not be had,
** -1 no heap or it could not be given back. */
VYR_EXPORT int qmoLogTryAlloc(size_t bytes);

VYR_END_C
