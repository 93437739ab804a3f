/*
** Dependency sets of model ND: the set built from the dependency records of
** a model header, the removal of dependencies that name no model type, the
** down-conversions of dependency sets and whole models from L03 to L01, the
** member dependencies an instance changes, the scaling of a model to SI
** lengths, and sorted copies of dependency and parameter sets.
**
** Handles are taken by value; results are new objects holding one reference
** for the caller (or the input itself where said) and share what they take
** over. An input is never changed, except by the filters, which work in place.
*/
#pragma once

#include <cstdint>

#include "nd/gen/nd_parameter_j03.h"
#include "nd/gen/nd_parameter_k01.h"
#include "nd/gen/ndmoddeps_j03.h"
#include "nd/gen/ndmoddeps_l01.h"
#include "nd/gen/ndmoddeps_l03.h"
#include "nd/gen/ndmodel_j03.h"
#include "nd/gen/ndmodel_l01.h"
#include "nd/gen/ndmodel_l03.h"
#include "nd/gen/ndpobject_j01.h"

struct P_object;

/* The dependency-type masks, read wherever dependency records are split
** into ND dependencies. */
struct nd_dep_type_masks {
    int32_t neverExtracted;  // a positive type with one of these is never extracted
    int32_t componentLike;   // a positive type with one of these has a component
    int32_t neverSplitAlone; // single bits not made a dependency of their own
};
const nd_dep_type_masks &nd_dep_masks();

/* The tests over a dependency type, negative codes included. */
bool nd_dep_never_extracted(int32_t depType);
bool nd_dep_from_cache_only(int32_t depType);
bool nd_dep_component_like(int32_t depType);
bool nd_dep_bit_not_split(int32_t bit);

/* The dependency set of a model or instance header; the cached J03 model
** (or null) gives components, their parameters and flags, and with carry
** the dependencies of types -3 and -4. Never null. */
xrchandle<ND_DependencySet_J03> ndmod_dependency_set_from_pobj(P_object *p, xrchandle<ND_Model_J03> cached, bool carry);

/* One dependency on the model of the object type named current name and
** library (as stored: stored name and library). */
xrchandle<ND_Dependency_J03> ndmod_make_dependency_j03(int32_t modelType, const char16_t *name,
                                                       const char16_t *storedName, const char16_t *library,
                                                       const char16_t *storedLibrary, int32_t depType,
                                                       int32_t componentId, int32_t count, const char16_t *reason,
                                                       xrchandle<ND_Model_J03> cached);

/* Removes, in place, every dependency whose target has no Type (null or
** empty), each with a developer note. A null set does nothing. */
void ndmod_filter_bad_dependencies(xrchandle<ND_DependencySet_J03> set);
void ndmod_filter_bad_dependencies(xrchandle<ND_DependencySet_L01> set);
void ndmod_filter_bad_dependencies(xrchandle<ND_DependencySet_L03> set);
/* The J01 set, read alike. */
void ndmod_filter_bad_dependencies(xrchandle<ND_DependencySet> set);

/* The model's dependency set, filtered; null without model or dependencies. */
xrchandle<ND_DependencySet_J03> ndmod_filtered_dependencies_j03(xrchandle<ND_Model_J03> model);
xrchandle<ND_DependencySet_L01> ndmod_filtered_dependencies_l01(xrchandle<ND_Model_L01> model);

/* L03 dependencies as L01 ones (K01 parameters as J03, the length factor
** left out); null for a null input or set, or an empty set. */
xrchandle<ND_ModelDependencies_L01> ndmod_dependencies_to_l01(xrchandle<ND_ModelDependencies_L03> dependencies);
/* A whole L03 model as L01; the version key has no place there. Null for null. */
xrchandle<ND_Model_L01> ndmod_model_l03_to_l01(xrchandle<ND_Model_L03> model);

/* The member dependencies of M that differ from the set's dependency of the
** same component, appended to out (made on the first); out is left as it is
** when none differs. name is for tracing only. */
void ndmod_changed_member_dependencies(xrchandle<ND_DependencySet_L03> &out, const char16_t *name,
                                       xrchandle<ND_DependencySet_L03> set, xrchandle<ND_Model_L03> model);

/* The model with lengths in SI units when the length factor of model_ref's
** header applies; otherwise the model itself. */
xrchandle<ND_Model_L03> ndmod_scale_model_to_si(xrchandle<ND_Model_L03> model, void *model_ref);

/* New containers holding the input's elements in their order; null for a
** null input or one without elements. */
xrchandle<ND_ModelDependencies_L03> nd_sorted_dependencies_l03(xrchandle<ND_ModelDependencies_L03> dependencies);
xrchandle<ND_ParamSet_K01> nd_sorted_params_k01(xrchandle<ND_ParamSet_K01> parameters);
xrchandle<ND_ParamSet_J03> nd_sorted_params_j03(xrchandle<ND_ParamSet_J03> parameters);
