/*
** The ND of one family-table instance, made from its generic model's ND:
** the chain of instances from the table down to a named instance, the
** generic parameters as an instance overrides them, the parameters an
** instance changes, its increment model, and the instance order of
** children.
**
** Nothing is kept and nothing is reported: missing inputs give null, false
** or the generic values. Results are new objects holding one reference for
** the caller; the inputs are never changed, except the Children sequence
** that a child sort puts in order.
*/
#pragma once

#include "nd/gen/nd_famtable_j03.h"
#include "nd/gen/nd_parameter_j03.h"
#include "nd/gen/nd_parameter_k01.h"
#include "nd/gen/ndmodel_l03.h"

/* Whether an instance named name (compared exactly) lies below root. On a
** hit, the instance and then each of its ancestors up to the child of root
** are appended to *path, which is created when null; root itself is never
** in a path. The first hit in depth-first order wins. */
bool nd_find_instance_path_j03(xrchandle<ND_Instance_J03> root, xrchandle<ND_InstanceSeq_J03> *path,
                               const xstring &name);
bool nd_find_instance_path_l03(xrchandle<ND_Instance_L03> root, xrchandle<ND_InstanceSeq_L03> *path,
                               const xstring &name);

/* The parameters of one instance: the generic parameters in order, each
** with the value of the nearest cell on the instance's path that holds it
** (the instance looked up by its upper-cased name), else the generic
** value. Never null: an empty set for no generic parameters. */
xrchandle<ND_ParamSet_J03> nd_instance_params_j03(xrchandle<ND_ParamSet_J03> parameters,
                                                  xrchandle<ND_FamilyTable_J03> table, const char16_t *name);

/* The generic parameters that the instance's cells change, as new K01
** parameters over the generic's definitions: each value takes the cell's
** simple value and tolerance and keeps the generic value's unit. Null when
** none is changed; the common-name parameter never is. The name is the
** instance's, for the caller's traces. */
xrchandle<ND_ParamSet_K01> nd_instance_param_increments(const char16_t *name, xrchandle<ND_ParamSet_K01> parameters,
                                                        xrchandle<ND_Instance_J03> instance);

/* The increment model of instance (named name) of the generic model: the
** member dependencies that the instance's cached model changes, a
** descriptor named after it within the generic's library, its box from
** model's header, the parameters it overrides, and the generic's Verified.
** The dependencies object is there even when nothing changes. Null for no
** generic model. */
xrchandle<ND_Model_L03> nd_instance_model_l03(void *model, const char16_t *name, xrchandle<ND_Model_L03> generic,
                                              xrchandle<ND_Instance_L03> instance, xrchandle<ND_Model_L03> cached);

/* Puts the instance's Children in the instance order, in the same sequence
** object, keeping the first of children that compare equal; true when
** sorted, false for fewer than two children. */
bool nd_sort_instance_children_j03(xrchandle<ND_Instance_J03> instance);
bool nd_sort_instance_children_l03(xrchandle<ND_Instance_L03> instance);

/* A new sequence of the instances in the instance order, keeping the first
** of instances that compare equal; null for a null or empty sequence. */
xrchandle<ND_InstanceSeq_J03> nd_sorted_instances_j03(xrchandle<ND_InstanceSeq_J03> instances);
xrchandle<ND_InstanceSeq_L03> nd_sorted_instances_l03(xrchandle<ND_InstanceSeq_L03> instances);
