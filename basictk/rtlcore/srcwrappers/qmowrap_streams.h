/*
** Streams: the standard-stream and stream open/close slots, and the
** per-descriptor stream operation records behind the wrapped stream calls.
*/
#pragma once

#include <cstdio>

/* Step of the fill: the default record and every per-descriptor record. */
void qmoStreamTableFill();
/* Step of the fill: the runtime's standard streams become the current ones. */
void qmoStreamsRecordStd();
