/*
** The communication trail: records the transport's decisions into a folder
** ("events.txt" and one "%04d.dat" per connection) and replays them.
**
** Event line: "%c %d %s %I64d %s" and "\n": kind ('S' sticky, '-'),
** trail id, name, value, data (one word, may be empty). Replay matches each
** peek against the pending events read so far, then reads on; a sticky
** event is never passed over, so the poll cycles fix the interleaving.
** The state is process-wide and unlocked: it belongs to the thread that
** drives the transport.
*/
#pragma once

#include <cstdint>

#include "basictk/rtlcore/qmoerr.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

enum {
    QMO_TRAIL_INPUT = 1,
    QMO_TRAIL_OUTPUT = 2,
};

typedef void (*qmoCommTrailOutputCb)(const char *line);
typedef int (*qmoCommTrailOOSHook)(void);

VYR_BEGIN_C
VYR_EXPORT QmoErrorT qmoCommTurnOnOutputTrail(const char *folder, qmoCommTrailOutputCb callback);
VYR_EXPORT QmoErrorT qmoCommTurnOnTrailInputMode(const char *folder, bool charge);
VYR_EXPORT int qmoCommGetTrailMode(void);
VYR_EXPORT const char *qmoCommGetOutputDataDir(void);
VYR_EXPORT const char *qmoCommGetInputDataDir(void);
VYR_EXPORT qmoCommTrailOOSHook qmoCommSetTrailOOSAbortHook(qmoCommTrailOOSHook hook);
VYR_EXPORT qmoCommTrailOOSHook qmoCommGetTrailOOSAbortHook(void);
VYR_EXPORT int qmoCommAbortOnTrailOOS(void);
VYR_EXPORT bool qmoCommChargeTrailInputEvent(const char *text);
VYR_END_C

VYR_EXPORT void qmoCommWriteEventToTrail(int trailId, const char *name, int64_t value, const char *data, bool sticky);
VYR_EXPORT void qmoCommPushTentativeEvent(int trailId, const char *name, int64_t value, const char *data, bool sticky);
VYR_EXPORT bool qmoCommPopTentativeEvent();
VYR_EXPORT bool qmoCommHasTentativeEvents();
/* *trailId in: the wanted source (-1 any); out: the event's. */
VYR_EXPORT bool qmoCommPeekEventFromTrail(int *trailId, const char *name, int64_t *value, qmoString *data,
                                          bool maySkip);
/* Replay: a destroyed source's events are no longer waited for. */
VYR_EXPORT void qmoCommTrailSourceFinished(int trailId);
/* The trail state of the set-up, in its empty form. */
void qmoCommTrailCreateState();
/* Test support: both modes off, files closed, state emptied. */
VYR_EXPORT void qmoCommTrailResetForTest();

class qmoConnection;
class qmoOStream;
class qmoFileStream;
/* Record mode: the connection's "%04d.dat" opened for writing, or null. */
qmoFileStream *qmoCommTrailOpenDump(int trailId);
