/*
** Raw printer output without a print spooler (see vyrprinter.h).
*/
#include "coretools/vyrprinter.h"

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/vyrdebug.h"
#include "platform/platerror.h"

// The name is emptied even though the result is 0, so a caller that ignores the result reads an
// empty string.
int default_printer_name(vyr_printer_name *out)
try {
    if (out)
        out->name[0] = '\0';
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int WIN32_open_printer(const char *, const char *, vyr_printer *record)
try {
    // The handle is nulled before the error is set, leaving the record in the state that means no
    // printer is open.
    if (record)
        record->handle = nullptr;
    SetLastError(ERROR_NOT_SUPPORTED);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int WIN32_write_printer(vyr_printer *record, const void *, int)
try {
    (void)record;
    dbg_err_crash("WIN32_write_printer", "Attempt to print w/o opening ptr");
    return -1;
}
QMO_C_CATCH(qmoCrtConv)

int WIN32_close_printer(vyr_printer *record)
try {
    if (record)
        record->handle = nullptr;
    // Closing succeeds also for a null or never opened record, so clean-up code may call it
    // unconditionally.
    return 1;
}
QMO_C_CATCH(qmoCrtConv)
