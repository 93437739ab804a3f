/*
** The load sequence. See qmoloadseq.h.
*/
#include "basictk/rtlcore/qmoloadseq.h"

#include <cstdio>
#include <cstdlib>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmortlcore.h"

/* The run-time core set-up on first use, kept for the process's life. */
static void rtlcoreLoad() { qmoRtlCoreSetup(); }
static void rtlcoreExit() { qmoRtlCoreCleanup(); }
QMO_LOAD_ROW(qmoLoadRowRtlCore, QMO_LOAD_RTLCORE, rtlcoreLoad, rtlcoreExit);

extern "C" const qmoLoadRow __start_vyr_load_rows[];
extern "C" const qmoLoadRow __stop_vyr_load_rows[];

void qmoRunLoadSequence(void)
try {
    static bool ran = false; /* the loading thread only */
    if (ran)
        return;
    ran = true;
    size_t n = (size_t)(__stop_vyr_load_rows - __start_vyr_load_rows);
    const qmoLoadRow *order[256];
    if (n > sizeof order / sizeof order[0])
        abort();                     /* a build with more rows than this table: a build error, not input */
    for (size_t i = 0; i < n; i++) { /* insertion sort by place; equal places keep link order */
        const qmoLoadRow *r = &__start_vyr_load_rows[i];
        size_t j = i;
        for (; j > 0 && order[j - 1]->place > r->place; j--)
            order[j] = order[j - 1];
        order[j] = r;
    }
    for (size_t i = 0; i < n; i++) {
        if (order[i]->load) {
            try {
                order[i]->load();
            } catch (...) {
                fprintf(stderr, "vyrend: the load step at place %d failed with an exception\n", order[i]->place);
            }
        }
        if (order[i]->exit)
            atexit(order[i]->exit);
    }
}
QMO_C_CATCH_VOID(qmoCrtConv)
