/*
** The exported interface of libvyrend.so: plain C functions, usable from C
** and C++, by which a product-data-management client checks model files and
** moves their neutral data.
**
** Conventions: paths, names and folders are NUL-terminated UTF-16 text
** (char16_t); every call returns an int and takes a trailing `debug` flag
** (C bool) that switches the debug log; out-parameters are pointers to the
** caller's variables and are written only on the paths a call documents,
** never after an internal failure. No exception leaves a call: a file call
** that fails inside reports 1.
**
** Strings and lists come back as BSTRs and one-dimensional SAFEARRAYs of
** BSTR, lower bound 0, which the caller owns and frees with the functions
** at the end of this header (the library's own allocator). From C++ those
** six are reached as vyreclient::SysFreeString etc. (a using-declaration
** brings them in); their C names are the exported symbols.
**
** Layouts on x86-64 (System V): MergePair is two pointers (16 bytes);
** NdTrailInfo is two int32_t, then five BSTRs at 8, 16, 24, 32 and 40
** (48 bytes).
**
** Installed as <vyrend/vyrend.h>, with the one header it includes beside it
** (vyrend/platform/vyrexport.h), so it compiles from the installed tree
** alone, as C11 or C++20.
*/
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/vyrexport.h"

#ifdef __cplusplus
#define VYRE_STATIC_ASSERT static_assert
#else
#include <stdbool.h>
#include <uchar.h>
#define VYRE_STATIC_ASSERT _Static_assert
#endif

/* UTF-16 text after a 32-bit byte length; the pointer is to the text. */
typedef char16_t *BSTR;
typedef struct SAFEARRAY SAFEARRAY;

/* One model's edited neutral data: the model name, then the path of the ND
** XML file that holds it. */
typedef struct MergePair {
    const char16_t *modelName;
    const char16_t *ndFile;
} MergePair;

/* The trail summary the caller allocates (BSTR fields null) and a trail
** extraction fills; a BSTR field is written only when its value is found. */
typedef struct NdTrailInfo {
    int32_t CadTime;
    int32_t PdmTime;
    BSTR RevString;
    BSTR MasterGlobalId;
    BSTR IterationGlobalId;
    BSTR OwnerServerId;
    BSTR ExportingServerId;
} NdTrailInfo;

VYRE_STATIC_ASSERT(sizeof(MergePair) == 16, "MergePair is two pointers");
VYRE_STATIC_ASSERT(offsetof(MergePair, ndFile) == 8, "MergePair: the ND file follows the model name");
VYRE_STATIC_ASSERT(offsetof(NdTrailInfo, PdmTime) == 4, "NdTrailInfo: PdmTime at 4");
VYRE_STATIC_ASSERT(offsetof(NdTrailInfo, RevString) == 8, "NdTrailInfo: RevString at 8");
VYRE_STATIC_ASSERT(offsetof(NdTrailInfo, MasterGlobalId) == 16, "NdTrailInfo: MasterGlobalId at 16");
VYRE_STATIC_ASSERT(offsetof(NdTrailInfo, IterationGlobalId) == 24, "NdTrailInfo: IterationGlobalId at 24");
VYRE_STATIC_ASSERT(offsetof(NdTrailInfo, OwnerServerId) == 32, "NdTrailInfo: OwnerServerId at 32");
VYRE_STATIC_ASSERT(offsetof(NdTrailInfo, ExportingServerId) == 40, "NdTrailInfo: ExportingServerId at 40");
VYRE_STATIC_ASSERT(sizeof(NdTrailInfo) == 48, "NdTrailInfo is 48 bytes");

VYR_BEGIN_C

/* The file's type (the category of its object type) and the header's
** subtype (-2 when the header was not read). 0 a supported model file whose
** header reads, 1 not reachable or not a supported model type, 2 the header
** does not open. */
VYR_EXPORT int VyreFileCheckType(const char16_t *path, int *type, int *subtype, bool debug);
/* The same check; has-ND is true exactly when the code is 0 and the type
** not 0. */
VYR_EXPORT int VyreFileCheckTypeND(const char16_t *path, int *type, bool *hasND, bool debug);
/* The model's neutral data into one ND XML file per model (the model and
** each family-table instance) in folder: names[i] receives the lower-case
** model name, paths[i] the file written for it. 0 success; 1 not a
** supported model file, a model that does not open, no model ND, nothing
** written, or the last file failed (a file not written whole is removed);
** 2 no extraction could be set up for the model. */
VYR_EXPORT int VyreFileExtractND(const char16_t *path, const char16_t *folder, SAFEARRAY **names, SAFEARRAY **paths,
                                 bool debug);
/* 0 when model ND can be extracted from the file (nothing is written); the
** codes of VyreFileExtractND otherwise. type is only logged. */
VYR_EXPORT int IsVyreFileSupported(const char16_t *path, int type, bool debug);
/* The model's trail summary into info: both times (0 when no record of
** that kind exists), then the BSTR fields found. 0 also when the model has
** no trail (times 0, BSTR fields untouched); 1 when the file is not a
** supported model file or no J01 model ND came out. The trail is the one
** of the model named by the path's last component without its version
** (a directory ends at '/' or '\\'). */
VYR_EXPORT int VyreFileExtractTrailND(const char16_t *path, NdTrailInfo *info, bool debug);
/* The trail summary, the file's type and subtype and has-ND (as
** VyreFileCheckTypeND: written whatever the check answered), and a list of
** at most 100 named values: names[i] and values[i] for i below *count,
** the model's "Description" parameter first when it has one, then the PDM
** client's values other than its four identifiers (arrays of 100
** elements, the rest null). count is set to 0 first. 0 success, also for a file of type 0
** (nothing extracted, no arrays); 1 or 2 as VyreFileCheckType; 1 when no
** J01 model ND came out. Arrays come back only on 0. */
VYR_EXPORT int VyreFileExtractTrailNDType(const char16_t *path, NdTrailInfo *info, int *count, SAFEARRAY **names,
                                          SAFEARRAY **values, bool *hasND, int *type, int *subtype, bool debug);
/* VyreFileExtractTrailNDType, and the models the model depends on as
** name<library>.type (name.type without a library) and its family-table
** instance names. Both counts are set to 0 first; a list comes back only
** when it has entries, with its count. */
VYR_EXPORT int VyreFileExtractNDType(const char16_t *path, NdTrailInfo *info, int *count, SAFEARRAY **names,
                                     SAFEARRAY **values, bool *hasND, int *type, int *subtype, int *depCount,
                                     SAFEARRAY **depNames, int *instCount, SAFEARRAY **instNames, bool debug);
/* Merges the edited ND of the pairs' files into a new version of the model
** file; merged receives its name with version (a BSTR the caller frees).
** 0 success; 1 not a supported model file; 2 no pairs, a pair's file
** unreadable or without model ND, J03 and J01-only input mixed, nothing
** supplied matching the model or its instances, or the merge failed. On
** 2 no new version is left. */
VYR_EXPORT int VyreFileMergeND(const char16_t *path, BSTR *merged, const MergePair *pairs, int count, bool debug);
/* 29, whatever it is passed. */
VYR_EXPORT int VyreTKVersion(const char16_t *application, int version, bool debug);
/* Switches the debug log; 1. */
VYR_EXPORT int SetDebug(bool debug);

VYR_END_C

/* The caller's half of the strings and arrays the calls hand out. */
#ifdef __cplusplus
namespace vyreclient {
extern "C" {
#endif
VYR_EXPORT void SysFreeString(BSTR s);
/* UTF-16 units; 0 for null. */
VYR_EXPORT uint32_t SysStringLen(BSTR s);
/* The results are HRESULTs: 0 success, negative failure. */
VYR_EXPORT int32_t SafeArrayGetLBound(SAFEARRAY *array, uint32_t dim, int32_t *bound);
VYR_EXPORT int32_t SafeArrayGetUBound(SAFEARRAY *array, uint32_t dim, int32_t *bound);
/* For an array of BSTR, *value receives a copy the caller frees. */
VYR_EXPORT int32_t SafeArrayGetElement(SAFEARRAY *array, int32_t *indices, void *value);
/* Frees the array and the BSTRs it holds. */
VYR_EXPORT int32_t SafeArrayDestroy(SAFEARRAY *array);
#ifdef __cplusplus
} /* extern "C" */
} /* namespace vyreclient */
#endif
