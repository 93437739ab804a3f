/*
** Release of the dependency, parameter and feature records of a model's
** metadata.
*/
#include "modeldata/pmdrecord.h"

#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/xar.h"

// Frees the blocks that metadata records own and then zeroes the records, so a repeated release
// finds no old pointers; the memory of the record itself stays with the caller.
void pmd_free_dependency(pmd_dependency *dep)
{
    if (!dep)
        return;
    rlsmem(const_cast<char *>(dep->object_name.name));
    rlsmem(const_cast<char *>(dep->object_name.inst_name));
    rlsmem(dep->reason);
    memset(dep, 0, sizeof *dep);
}

void pmd_free_parameter(pmd_parameter *param)
{
    if (param)
        memset(param, 0, sizeof *param);
}

void pmd_free_feature(pmd_feature *feature)
{
    if (!feature)
        return;
    if (feature->type == PMD_FEATURE_OWNING) {
        // The parameters live inside the array, so they are cleared before it is freed.
        for (int i = 0, n = xar_count(&feature->params); i < n; i++)
            pmd_free_parameter(&feature->params[i]);
        xar_free(&feature->params);
        xar_free(&feature->constraints);
    }
    memset(feature, 0, sizeof *feature);
}
