/*
** Small operations on the dependency lists of model ND: finding a dependency
** by component id, component stubs, the dependencies that are kept only from
** cached ND, sameness of two dependencies, replacing matching dependencies
** in an L01 list, carrying dependency names from ND back into a model
** header, a holder of a dependency of any schema version, and integer-list
** conversions.
**
** Handles are taken by value; results share the inputs except where a new
** object is named. Nothing is reported: absent inputs give false, null or no
** change.
*/
#pragma once

#include <cstdint>

#include "nd/gen/ndmoddeps_j03.h"
#include "nd/gen/ndmoddeps_l01.h"
#include "nd/gen/ndmoddeps_l03.h"
#include "nd/gen/ndmodel_j03.h"
#include "nd/gen/ndmodel_l03.h"
#include "nd/gen/ndpobject_j01.h"

struct P_object;

/* The first dependency of the model whose component has the id: its
** component, parameters and flags into the outputs and true. No match: false,
** outputs untouched. */
bool nd_find_component_dependency_j03(xrchandle<ND_Model_J03> model, int32_t componentId, int32_t *flags,
                                      xrchandle<ND_Component_J03> &component, xrchandle<ND_ParamSet_J03> &parameters);

/* A new component carrying only the id (Number, RevNum, LayerIdx -1, Changed
** false, the rest unset), stored into out and returned. */
xrchandle<ND_Component_J03> nd_make_component_stub(xrchandle<ND_Component_J03> &out, int32_t componentId);

/* Appends (shared) each dependency of the model of type -3 or -4, in order;
** true when one was appended. A null out appends nothing. */
bool nd_collect_special_dependencies_j03(xrchandle<ND_Model_J03> model, ND_DependencySet_J03 *out);

/* Same type, same suppression, target names equal ignoring case, and
** libraries either both absent (null or empty) or equal ignoring case. False
** when either is null. */
bool nd_same_dependency(xrchandle<ND_Dependency_L03> first, xrchandle<ND_Dependency_L03> second);

/* An editable wrapper of dependencies in which the first old dependency that
** each incoming one matches (target, type, component id) is removed and the
** incoming ones are appended in order; stored into out and returned. Without
** old dependencies the wrapper holds the incoming ones alone. */
xrchandle<ND_ModelDependencies_L01> nd_merge_dependencies_l01(xrchandle<ND_ModelDependencies_L01> &out,
                                                              xrchandle<ND_ModelDependencies_L01> dependencies,
                                                              xrchandle<ND_DependencySet_L01> incoming);

/* While the target waits for its dependencies (merge-state bit 1): the
** target's dependency list becomes a copy of the source's, the stored names
** are brought up to date from the model's dependencies, the bit is cleared
** and 1 returned. Otherwise 0 and nothing changes. A dependency whose names
** do not parse is skipped. */
int nd_merge_dependency_names(P_object *source, P_object *target, xrchandle<ND_Model_L03> model);

/* Whether a dependency with the component id and model type was stored under
** name (ignoring case) and now names another model. */
bool nd_find_dependency_by_component(xrchandle<ND_ModelDependencies_L03> dependencies, int32_t componentId,
                                     int32_t modelType, const char16_t *name);
bool nd_find_dependency_by_component(xrchandle<ND_ModelDependencies_L01> dependencies, int32_t componentId,
                                     int32_t modelType, const char16_t *name);
bool nd_find_dependency_by_component(xrchandle<ND_ModelDependencies_J03> dependencies, int32_t componentId,
                                     int32_t modelType, const char16_t *name);
bool nd_find_dependency_by_component(xrchandle<ND_DependencySet> dependencies, int32_t componentId, int32_t modelType,
                                     const char16_t *name);

/* A dependency of any schema version behind one interface: the newest
** version set (L03, L01, J03, then J01) is the one read. */
class nd_any_dependency {
public:
    /* The longest name, library and type a referenced file name is built from. */
    static constexpr int kNameMax = 31;
    static constexpr int kLibraryMax = 31;
    static constexpr int kTypeMax = 3;
    /* The dependency type whose target is looked for along the search path. */
    static constexpr int32_t kSearchedType = 0x20000000;

    nd_any_dependency() = default;
    explicit nd_any_dependency(xrchandle<ND_Dependency_J01> dependency);
    explicit nd_any_dependency(xrchandle<ND_Dependency_J03> dependency);
    explicit nd_any_dependency(xrchandle<ND_Dependency_L01> dependency);
    explicit nd_any_dependency(xrchandle<ND_Dependency_L03> dependency);
    nd_any_dependency(const nd_any_dependency &) = default;
    nd_any_dependency &operator=(const nd_any_dependency &) = default;
    ~nd_any_dependency() = default;

    /* -1 when nothing is held. */
    int32_t depType() const;
    /* The component's Id (J01: ComponentId); -1 when nothing is held or the
    ** dependency has no component. */
    int32_t componentId() const;
    /* The referenced model's file name, narrow, into out (size bytes): false
    ** when nothing is held, the name is null, a part is longer than its limit
    ** or the result does not fit; out is then empty. */
    bool fileName(char *out, int size) const;
    /* For a dependency of kSearchedType: the search-path look-up's result for
    ** its file name (1 found); 0 for every other type or a name not built. */
    int exists() const;
    /* The same, the file found (PFA_NAME_SIZE units) into found, emptied
    ** first. */
    int exists(char16_t *found) const;

    xrchandle<ND_Dependency_J01> j01() const { return j01_; }
    xrchandle<ND_Dependency_J03> j03() const { return j03_; }
    xrchandle<ND_Dependency_L01> l01() const { return l01_; }
    xrchandle<ND_Dependency_L03> l03() const { return l03_; }

private:
    /* The newest J03-or-later handle, through the J03 interface. */
    ND_Dependency_J03 *newest() const;
    /* The wide file name; false as fileName. */
    bool wideFileName(char16_t *out, int units) const;

    xrchandle<ND_Dependency_J01> j01_;
    xrchandle<ND_Dependency_J03> j03_;
    xrchandle<ND_Dependency_L01> l01_;
    xrchandle<ND_Dependency_L03> l03_;
};

/* A new int xar of the sequence's values in order; null for a null sequence. */
int32_t *nd_int_seq_to_array(xrchandle<xintsequence> sequence);
/* A new sequence of count values of the xar (count -1: all of them), stored
** into out and returned; null for a null array. */
xrchandle<xintsequence> nd_int_array_to_seq(xrchandle<xintsequence> &out, const int32_t *array, int32_t count);

/* The record of an integer list: an int xar and its flags. */
struct nd_int_list_entry {
    int32_t *array;
    int32_t flags;
};
/* Flags 16 when a is not 1, else 32 for type 1, 64 for type 5, 0 otherwise;
** when the sequence gives an array, {array, flags} is inserted at the front
** of *list (an xar of nd_int_list_entry, made when null). 1 inserted, 0 not. */
int nd_prepend_int_list(nd_int_list_entry **list, int32_t a, int32_t type, xrchandle<xintsequence> sequence);
