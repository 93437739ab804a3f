/*
** The dispatch table behind every wrapped runtime-library, socket and Win32
** call.
**
** A wrapped name does nothing but continue at its slot. A slot pair keeps
** the base implementation in its bypass slot (used by the `_nsb` twin) and
** what callers get in its normal slot; the Unicode layer replaces bases, the
** OS-call sandbox installs interceptors in normal slots, and the two can be
** installed and removed in either order. Until the run-time core is set up
** every slot holds a first-use entry of its own that sets the core up and
** then continues at whatever the slot holds by then.
**
** Slots are plain words written without locks: filling, installing and
** undoing happen only while no other thread makes wrapped calls (set-up and
** clean-up).
*/
#pragma once

#include <cstdint>
#include <cstdio>

#include "basictk/rtlcore/srcwrappers/qmowrap.h"

/* Stream operation record: the runtime's stream functions, each taking the
** record it was found in as one more argument, and a context word for an
** implementation that replaces the record. */
struct qmoStreamOps {
    size_t (*fread)(void *buffer, size_t size, size_t count, FILE *stream, qmoStreamOps *self);
    size_t (*fwrite)(const void *buffer, size_t size, size_t count, FILE *stream, qmoStreamOps *self);
    int (*fflush)(FILE *stream, qmoStreamOps *self);
    int (*fseek)(FILE *stream, int32_t offset, int origin, qmoStreamOps *self);
    int32_t (*ftell)(FILE *stream, qmoStreamOps *self);
    int (*fgetpos)(FILE *stream, fpos_t *pos, qmoStreamOps *self);
    int (*fsetpos)(FILE *stream, const fpos_t *pos, qmoStreamOps *self);
    void (*rewind)(FILE *stream, qmoStreamOps *self);
    char *(*fgets)(char *buffer, int count, FILE *stream, qmoStreamOps *self);
    char16_t *(*fgetws)(char16_t *buffer, int count, FILE *stream, qmoStreamOps *self);
    int (*fputs)(const char *text, FILE *stream, qmoStreamOps *self);
    int (*fputws)(const char16_t *text, FILE *stream, qmoStreamOps *self);
    int (*fgetc)(FILE *stream, qmoStreamOps *self);
    qmo_wint_t (*fgetwc)(FILE *stream, qmoStreamOps *self);
    int (*fputc)(int c, FILE *stream, qmoStreamOps *self);
    qmo_wint_t (*fputwc)(char16_t c, FILE *stream, qmoStreamOps *self);
    int (*ungetc)(int c, FILE *stream, qmoStreamOps *self);
    qmo_wint_t (*ungetwc)(qmo_wint_t c, FILE *stream, qmoStreamOps *self);
    uintptr_t context;
};

/* Descriptors -2 .. 2047 have a record of their own; -2 and -1 are what the
** runtime gives for streams without a descriptor. */
enum { QMO_STREAM_FD_MIN = -2, QMO_STREAM_FD_MAX = 2047 };

/* The record every new table entry starts as. */
qmoStreamOps *qmoStreamDefaultOps();
/* The record for a descriptor: the per-descriptor entry inside the range,
** the default record outside it (never an index out of bounds). */
qmoStreamOps *qmoStreamOpsFor(int fd);

/* The replacement record: one field per replaceable operation, typed like the
** wrapped name it serves. A caller starts from an all-null record and sets
** the fields it replaces. */
struct qmoDispatchOps {
#define QMO_PAIR(name, fill, pos, reader, dflt, ret, params, args) ret(*name) params = nullptr;
#define QMO_PAIR_CUSTOM(name, fill, pos, reader, dflt, ret, params) ret(*name) params = nullptr;
#define QMO_SINGLE(name, kind, pos, reader, dflt, ret, params, args) ret(*name) params = nullptr;
#include "basictk/rtlcore/srcwrappers/qmodispatch_slots.def"
};

/* The record posted with the "rtlcore" set-up notification. */
struct qmoRtlCoreInfo {
    uintptr_t version; /* 1 */
    uintptr_t reserved;
    FILE *stdinStream;
    FILE *stdoutStream;
    FILE *stderrStream;
    qmoStreamOps *streamTable; /* indexed by descriptor from -2 */
    qmoStreamOps *defaultStreamOps;
    void (*installBase)(const qmoDispatchOps *ops);
    void (*restoreLegacy)();
    void (*installInterceptors)(const qmoDispatchOps *ops);
    void (*removeInterceptors)();
};

/* The table: for each pair its normal slot and its bypass slot, for each
** single its one slot. */
struct qmoDispatchTable {
#define QMO_PAIR(name, fill, pos, reader, dflt, ret, params, args)                                                     \
    ret(*name) params;                                                                                                 \
    ret(*name##_nsb) params;
#define QMO_PAIR_CUSTOM(name, fill, pos, reader, dflt, ret, params)                                                    \
    ret(*name) params;                                                                                                 \
    ret(*name##_nsb) params;
#define QMO_SINGLE(name, kind, pos, reader, dflt, ret, params, args) ret(*name) params;
#include "basictk/rtlcore/srcwrappers/qmodispatch_slots.def"
};

extern qmoDispatchTable qmoDispatch;

/* Fills every slot with its default, the stream records and the standard
** streams; called by the run-time core set-up. */
void qmoDispatchFill();
/* The parts of the fill the undo operations run again. */
void qmoDispatchWideFill();
void qmoDispatchSingleFill();
/* Writes the converter slots; the set-up calls it right before the fill. */
void qmoInstallCrtConverters();

void qmoDispatchInstallBase(const qmoDispatchOps *ops);
void qmoDispatchInstallInterceptors(const qmoDispatchOps *ops);
void qmoDispatchRestoreLegacy();
void qmoDispatchRemoveInterceptors();

/* The record the set-up posts; valid after the first fill. */
const qmoRtlCoreInfo *qmoDispatchCoreInfo();

/* Replacement-record layout: which install operation reads a field, and the
** position it has in the record. */
enum qmoOpsReader { OPS_NONE = 0, OPS_BASE = 1, OPS_ICPT = 2, OPS_BOTH = 3 };
struct qmoDispatchOpsField {
    const char *name;
    int position;
    qmoOpsReader reader;
    bool pair;
};
extern const qmoDispatchOpsField qmoDispatchOpsFields[];
extern const int qmoDispatchOpsFieldCount;
/* Slot counts, for the table's own checks. */
extern const int qmoDispatchPairCount;
extern const int qmoDispatchSingleCount;
