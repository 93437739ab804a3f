/*
** The shapes of the sandbox's own events: the items each one carries, in
** order, as one list that the writers, the readers and the tests expand.
**
** Item codes: 's' a text compared on replay; 'i' an int compared on
** replay; 'o' an int handed back on replay; 'b' an optional buffer (flag
** 't' or 'f', int length, the bytes) checked against the caller's buffer
** and filled from the record; 'r' the call's result; 'e' errno; 'l' the
** platform's last error.
*/
#pragma once

#include <cstdint>

#define QMO_SB_SHAPE_LIST(X)                                                                                           \
    X(QMO_SB_SHAPE_PLAIN, "")   /* a region's lock and "unlock", "soft_sync" */                                        \
    X(QMO_SB_SHAPE_ASYNC, "el") /* an asynchronous callback's begin and "end_of_async_cb" */                           \
    X(QMO_SB_SHAPE_VALUE, "o")                                                                                         \
    X(QMO_SB_SHAPE_MUTEX, "oi") /* "mutex_lock": lock serial, mutex id */                                              \
    X(QMO_SB_SHAPE_ISI, "sirel")                                                                                       \
    X(QMO_SB_SHAPE_IID, "ibrel")                                                                                       \
    X(QMO_SB_SHAPE_IV, "oel")

enum qmoSbShape {
#define QMO_SB_SHAPE_ENUM(id, items) id,
    QMO_SB_SHAPE_LIST(QMO_SB_SHAPE_ENUM)
#undef QMO_SB_SHAPE_ENUM
        QMO_SB_SHAPE_COUNT
};

/* The item codes of a shape. */
const char *qmoSbShapeItems(qmoSbShape shape);

/* The values of one event. Writing takes them all; reading compares the
** 's', 'i' and 'b' items with them and fills the 'o', 'r', 'e' and 'l'
** items (and the buffer's bytes). */
struct qmoSbEventArgs {
    const char *text = nullptr;
    int32_t ints[2] = {0, 0}; /* the 'i' and 'o' items, in order */
    void *buffer = nullptr;   /* 'b': null means no buffer */
    int32_t length = 0;       /* 'b': the buffer's length; -1 on reading accepts any */
    int32_t result = 0;
    int32_t err = 0;
    uint32_t lastError = 0;
};
