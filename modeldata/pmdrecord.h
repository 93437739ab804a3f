/*
** The dependency, parameter and feature records of a model's metadata as a
** PDM client describes it. A model record keeps features of this form until
** they are applied; a dependency visit hands out dependencies of this form.
**
** Strings of an object name are owned getmem blocks; a feature owns its two
** arrays only when its type is PMD_FEATURE_OWNING.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "modeldata/depdb.h"
#include "modeldata/pmetamodel.h"
#include "platform/vyrexport.h"

enum {
    PMD_FEATURE_OWNING = 1000,
    PMD_PARAM_NAME_SIZE = 32,
    PMD_PARAM_STRING_SIZE = 81,
    PMD_VALUE_NONE = 57,
};

struct pmd_parameter {
    wchar16 name[PMD_PARAM_NAME_SIZE];
    int32_t owner_id;
    int32_t owner_type;
    int32_t type; /* 50 double, 51 string, 52 int, 53 boolean, 57 none */
    union {
        double d_val;
        wchar16 s_val[PMD_PARAM_STRING_SIZE];
        int32_t i_val;
        int16_t b_val;
    } value;
};

struct pmd_feature {
    int32_t type;
    vyrobj_name model;
    int32_t param_count;
    pmd_parameter *params; /* xar of records */
    int32_t constraint_count;
    void *constraints; /* xar of opaque elements */
};

struct pmd_dependency {
    vyrobj_name object_name;
    pdm_rev_info rev_info;
    int32_t dep_type;
    int32_t component_count;
    wchar16 *reason; /* owned */
};

VYR_BEGIN_C

/* Each frees what the record owns and zeroes it; null does nothing. */
void pmd_free_dependency(pmd_dependency *dep);
void pmd_free_parameter(pmd_parameter *param);
void pmd_free_feature(pmd_feature *feature);

VYR_END_C
