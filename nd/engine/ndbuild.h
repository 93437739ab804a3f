/*
** The model ND builders: the J03 and L01 model ND of a family-table
** instance, made from the generic model's cached ND and the model header;
** the L03 model ND of a generic model, up-converted from its L01 (or J03)
** ND with the family table turned into an L03 instance tree whose instances
** carry their own increment models; an L03 model with a freshly rebuilt
** instance tree; and the two small callbacks registered beside the model
** chain (system parameters out, simplified-representation arrays in).
**
** model is the loaded model record of the generic model. Instance, generic
** and extension names are wide texts; a null instance name means the
** generic itself. The carry flag is passed on to the dependency-set build;
** the increments flag decides whether instances get increment models.
**
** Every builder takes handles by value and returns a new object holding one
** reference for the caller, or null when there is nothing of that kind;
** attributes taken over from a source are shared, and no input is changed.
** Missing inputs are not errors and are not reported.
*/
#pragma once

#include <cstdint>

#include "nd/gen/nd_famtable_j03.h"
#include "nd/gen/nd_parameter_j03.h"
#include "nd/gen/nd_parameter_k01.h"
#include "nd/gen/nd_simprep_l01.h"
#include "nd/gen/nd_sysparam_j03.h"
#include "nd/gen/ndmoddeps_j03.h"
#include "nd/gen/ndmoddeps_l01.h"
#include "nd/gen/ndmoddeps_l03.h"
#include "nd/gen/ndmodel_j03.h"
#include "nd/gen/ndmodel_l01.h"
#include "nd/gen/ndmodel_l03.h"
#include "nd/gen/ndpobject_j01.h"

/* The J03 model ND of the named instance, from the generic's own cached J03
** (null when the generic has none). Without a generic name the instance's
** dependencies are the generic's and the descriptor has no library. */
xrchandle<ND_Model_J03> ndmod_instance_model_j03(void *model, const char16_t *instance, const char16_t *generic,
                                                 const char16_t *extension, int carry);

/* The instance's dependencies: its own header's list while its dependencies
** are merged, else the source's list with the cached increment's member
** replacements applied, else the generic header's list. source may be null;
** a null or unknown instance gives the generic header's list. */
xrchandle<ND_ModelDependencies_J03> ndmod_instance_dependencies_j03(xrchandle<ND_Model_J03> source,
                                                                    const char16_t *instance, void *model, int carry);

/* The L01 twins: from the generic's own cached L01, with the instance's
** bounding box. */
xrchandle<ND_Model_L01> ndmod_instance_model_l01(void *model, const char16_t *instance, const char16_t *generic,
                                                 const char16_t *extension, int carry);
xrchandle<ND_ModelDependencies_L01> ndmod_instance_dependencies_l01(xrchandle<ND_Model_L01> source,
                                                                    const char16_t *instance, void *model, int carry);

/* The L03 model ND of the generic model: dependencies and parameters sorted,
** the header's bounding box and version key, the family table converted to
** an instance tree (instances with increment models when increments is
** set). Null for a null source. */
xrchandle<ND_Model_L03> ndmod_model_l01_to_l03(void *model, xrchandle<ND_Model_L01> source, int increments);
xrchandle<ND_Model_L03> ndmod_model_j03_to_l03(void *model, xrchandle<ND_Model_J03> source, int increments);

/* The L03 family table of a J03 one; null for a null table. descriptor,
** dependencies and parameters are the generic's, for the increments. */
xrchandle<ND_FamilyTable_L03> ndmod_family_table_j03_to_l03(void *model, xrchandle<ND_FamilyTable_J03> table,
                                                            xrchandle<ND_ModelDescriptor_J03> descriptor,
                                                            xrchandle<ND_DependencySet_L03> dependencies,
                                                            xrchandle<ND_ParamSet_K01> parameters, int increments);

/* The L03 form of an instance and, recursively, of its children, each child
** carrying its increment model; children in the instance order. */
xrchandle<ND_Instance_L03> ndmod_instance_tree_j03_to_l03(xrchandle<ND_Instance_J03> instance,
                                                          xrchandle<ND_ModelDescriptor_J03> descriptor, void *model,
                                                          xrchandle<ND_DependencySet_L03> dependencies,
                                                          xrchandle<ND_ParamSet_K01> parameters, int increments);

/* The increment model of one instance named name: null when increments is 0
** or when it would carry nothing (no cached model, no box, no changed
** parameter). Its Dependencies object is made even when no member
** dependency changed. */
xrchandle<ND_Model_L03> ndmod_instance_increment_j03(xrchandle<ND_Instance_J03> instance, const xstring &name,
                                                     xrchandle<ND_ModelDescriptor_J03> descriptor, void *model,
                                                     xrchandle<ND_DependencySet_L03> dependencies,
                                                     xrchandle<ND_ParamSet_K01> parameters, int increments);

/* The L03 part of an L03_P or L03_D model with its instance tree rebuilt:
** every instance below the top gets a fresh increment model, none gets
** system-parameter increments. A model without a family table comes back
** as itself; a null source gives null. */
xrchandle<ND_Model_L03> ndmod_rebuild_family_table_l03(void *model, xrchandle<ND_Model_L03> source);
/* instance's own attributes with its children rebuilt as above; the
** instance itself gets no increments. Null for a null instance. */
xrchandle<ND_Instance_L03> ndmod_rebuild_instance_tree_l03(void *model, xrchandle<ND_Model_L03> source,
                                                           xrchandle<ND_Instance_L03> instance);

/* The J01 model's dependency set after the invalid-dependency filter, which
** works on the set in place; null when the model or its dependencies are
** absent. */
xrchandle<ND_DependencySet> ndmod_filtered_dependencies_j01(xrchandle<ND_Model_J01> model);

/* The system parameters of the model or instance the object name names, from
** the model's cache; null when there are none. */
xrchandle<ND_SystemParameters_J03> nd_instantiate_system_parameters_j03(const char *name);

/* Keeps an incoming array in the cache of the core's current ND target when
** that target is named name; false (nothing kept) otherwise. */
bool nd_propagate_simprep_array_l01(ND_SimpRepArray_L01 *object, const char *name);
