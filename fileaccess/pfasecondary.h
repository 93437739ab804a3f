/*
** Secondary contents of server models: a model in a workspace or published
** area ("cvws:", "cvpub:") may travel with a zip or jar archive named after
** it, which the model's location lists among its content names.
*/
#pragma once

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "platform/vyrexport.h"

enum { SECONDARY_ZIP = 9000, SECONDARY_JAR = 10020 };

/* What a location may store through the content-name query's last
** argument: the release of the two arrays it handed out. */
typedef void (*pfa_content_names_release)(char **names, int *types, int count);

VYR_BEGIN_C

/* 1 when the check passed (*type set to SECONDARY_ZIP or SECONDARY_JAR
** when an archive travels with the model, else untouched); 0 when the
** model was not found. A plain file-system name is 1 at once. record (may
** be null) is the model's record; it is not changed. */
VYR_EXPORT int check_secondary_contents(const wchar16 *name, int *type, pfa_file *record);
/* The archive's type, or 0 when there is none or the check failed. */
VYR_EXPORT int secondary_type_of(const wchar16 *name, pfa_file *record);

VYR_END_C
