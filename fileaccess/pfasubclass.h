/*
** File subclasses: an integer a record carries as attached data, copied
** with it. A family-table instance's record passes its subclass on to its
** instance record; a quick subclass answer comes from the attachment, else
** from the location, asked about the instance record first.
*/
#pragma once

#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 11 for an invalid record, 2 when the attachment cannot be made, else 0. */
VYR_EXPORT int pfa_set_file_subclass(pfa_file *record, int value);
VYR_EXPORT int pfa_has_file_subclass(pfa_file *record);
/* 11 invalid record or null out, 2 when neither the attachment nor the
** location answers, else 0 and *out. */
VYR_EXPORT int pfa_get_file_subclass_quickly(pfa_file *record, int *out);

/* Lists the interchange subtypes 3 and 4 for assemblies in place of 2; off
** by default. The setter gives the old value. */
VYR_EXPORT int pfa_interchange_switch(void);
VYR_EXPORT int pfa_set_interchange_switch(int value);

VYR_END_C
