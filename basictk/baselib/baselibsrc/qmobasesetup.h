/*
** The toolkit's base set-up and clean-up, and the set-up reference record
** of modules that take their base reference on first use.
**
** Set-up pairs count references: the first set-up runs the body (status
** E_IN_PROGRESS meanwhile) and stores its result, later ones return the
** stored status; the last clean-up tears down and stores E_NOT_INITIALIZED.
** A clean-up without a set-up leaves the count negative: nothing is torn
** down, and the set-up that brings the count back to 0 does not run the body.
*/
#pragma once

#include <cstdint>

#include "basictk/rtlcore/qmoerr.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* The body builds the node pools and the calling thread's caches (entered as
** job worker 0) and sets up the sandbox, whose result becomes the status. */
VYR_EXPORT QmoErrorT qmoBaseSetup(void);
/* The references left; the last one cleans up the sandbox, the main thread's
** caches and the run-time core, and returns the core's count. */
VYR_EXPORT int qmoBaseCleanup(void);
/* qmoBaseSetup, and qmoBaseCleanup registered with atexit in every case. */
VYR_EXPORT QmoErrorT qmoBaseSetupAtLoad(void);
/* The stored status. */
VYR_EXPORT QmoErrorT qmoBaseSetupStatus(void);
/* The number of job worker slots: the processors counted by the last body
** (1 before it). */
VYR_EXPORT unsigned qmoGetMaxJobConcurrency(void);

VYR_END_C

/* Stores the number of job worker slots (the job scheduler's setting). */
void qmoStoreMaxJobConcurrency(unsigned n);

/* One counted set-up pair: the count, the stored status, and the bodies
** run by the first set-up and the last clean-up. Constant-initialised. */
struct qmoCountedSetup {
    volatile int32_t count;
    volatile int32_t status;

    QmoErrorT Setup(QmoErrorT (*body)());
    int Cleanup(int (*body)());
};

/* A module's lazily taken base reference. Constant-initialised: the record
** needs no code to be built. */
struct qmoSetupRef {
    QmoErrorT (*setup)(void);
    int (*cleanup)(void);
    QmoErrorT status;
};
#define QMO_SETUP_REF_INIT                                                                                             \
    {                                                                                                                  \
        qmoBaseSetup, qmoBaseCleanup, E_NOT_INITIALIZED                                                                \
    }

/* First use: takes the reference at most once and answers the status. */
VYR_EXPORT QmoErrorT qmoSetupRefAcquire(qmoSetupRef *ref);
/* Unload: gives the reference back when one was taken; status 33 after. */
VYR_EXPORT void qmoSetupRefRelease(qmoSetupRef *ref);
