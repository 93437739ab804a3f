/*
** Raw printer output. This system has no print spooler: no printer is ever
** configured, opening one fails with the spooler's "not supported" error,
** and writing without an open printer is refused.
*/
#pragma once

#include "platform/vyrexport.h"

enum { VYR_PRINTER_NAME_SIZE = 255 };

/* The caller owns the record; handle is null while no printer is open. */
struct vyr_printer {
    void *handle;
};

/* First field: the default printer's name. */
struct vyr_printer_name {
    char name[VYR_PRINTER_NAME_SIZE];
};

VYR_BEGIN_C

/* 1 and the name; 0 and "" when no printer is configured. */
VYR_EXPORT int default_printer_name(vyr_printer_name *out);
/* 1 when the printer is open with a document and a page started, else 0
** (the last error tells why). */
VYR_EXPORT int WIN32_open_printer(const char *printer, const char *document, vyr_printer *record);
/* The number of bytes written, or -1. */
VYR_EXPORT int WIN32_write_printer(vyr_printer *record, const void *bytes, int count);
/* 1 when page and document ended normally or no printer was open, else 0. */
VYR_EXPORT int WIN32_close_printer(vyr_printer *record);

VYR_END_C
