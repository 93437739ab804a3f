/*
 * Formats text into a fixed stack buffer and passes the finished string to the record's own
 * formatted write. The array printers build their line from repeated calls of that routine and
 * stop at the first non-zero result, which they return. The xar form checks the element size
 * before it hands the values on.
 */
#include "coretools/vyrpfaprint.h"

#include <cstdarg>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfastreamio.h"

namespace {
enum { PRINT_BUFFER = 1004 };
}

extern "C" {

int vyr_pfa_printf(pfa_file *pfa, const char *format, ...)
try {
    char text[PRINT_BUFFER];
    va_list ap;
    va_start(ap, format);
    char *done = vyr_vsprintf_stream(text, PRINT_BUFFER, format, ap);
    va_end(ap);
    if (!done)
        return 1;
    // The text goes out through "%s", so a percent sign in it is not read as a format again.
    return pfa_fprintf(pfa ? pfa : pfa_stderr(), "%s", text);
}
QMO_C_CATCH(qmoCrtConv)

int pfa_print_int_array(pfa_file *pfa, const char *prefix, const int *values, int count)
try {
    int r = vyr_pfa_printf(pfa, "%s[", prefix ? prefix : "");
    // A prefix of "n=" with the values 4 and 7 gives "n=[4, 7]"; a count of 0 gives "n=[]".
    for (int i = 0; r == 0 && i < count; i++)
        r = vyr_pfa_printf(pfa, "%s%d", i ? ", " : "", values[i]);
    return r ? r : vyr_pfa_printf(pfa, "]\n");
}
QMO_C_CATCH(qmoCrtConv)

int pfa_print_int_xar(pfa_file *pfa, const char *prefix, const int *values)
try {
    int r = vyr_pfa_printf(pfa, "%s", prefix ? prefix : "");
    if (r)
        return r;
    if (!values)
        return vyr_pfa_printf(pfa, "%ws\n", u"<NULL>");
    /* The memory debugger's array check is off, so every array passes it. */
    int size = 0;
    xar_params(&values, &size, nullptr, nullptr, nullptr);
    if (size != (int)sizeof(int))
        return vyr_pfa_printf(pfa, "%ws\n", u"<INVALID>");
    return pfa_print_int_array(pfa, "", values, xar_count(&values));
}
QMO_C_CATCH(qmoCrtConv)

} // extern "C"
