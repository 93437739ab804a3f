/*
** Component records and the dependency walks over a model's cached model
** ND: a visit of every dependency through a callback, a count printed to
** standard output, the master model of an external simplified
** representation, and the member tree (one record per component) collected
** down through the referenced model files, with each member's status in
** the representation taken from the model's "DEFINITION REP" rules.
**
** A member array is a core array of member records held by value; a
** record's children are an array of their own. An id path is a core array
** of component ids from the top model down; a rule list is a core array of
** nd_int_list_entry records. Nothing here is reported: a name that does not
** parse, a model that cannot be read or a file not found only shortens the
** result. A model file met again below itself is not descended into again,
** nor is any below 64 levels.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfafile.h"
#include "nd/engine/nddepconv.h"

enum : int32_t {
    ND_MEMBER_FILE_FOUND = 0x1,
    ND_MEMBER_CHILDREN_FOUND = 0x2,
    ND_MEMBER_TRANSFORM_FOUND = 0x4,
    ND_MEMBER_LENGTH_UNIT_FOUND = 0x8,
    ND_MEMBER_EXCLUDED = 0x10,
    ND_MEMBER_IN_MASTER_REP = 0x20,
    ND_MEMBER_ASSEMBLY_ONLY = 0x40,
    /* The dependency type of the model an external simplified
    ** representation stands for. */
    ND_MEMBER_MASTER_TYPE = 0x20000000,
    /* The component-like dependency types members are made of. */
    ND_MEMBER_COMPONENT_TYPES = 0x124a8002,
    /* The first id of the path of an external simplified representation. */
    ND_MEMBER_ESR_MARK = -2001,
};

struct nd_member_record {
    char16_t full_name[PFA_NAME_SIZE];
    int32_t id;
    int32_t type;
    double placement[12]; /* the component matrix, row by row */
    int32_t flags;
    double scale;
    nd_member_record *children; /* core array, or null */
};

/* A dependency walk's callback: 0 stops the walk. */
typedef int (*nd_dependency_visitor)(nd_any_dependency *dependency, void *user_data);

/* ---- component records ---- */

/* The component matrix of the newest version the holder carries; twelve
** zeros and false when there is none. */
bool nd_dependency_placement(const nd_any_dependency &dependency, double out[12]);
/* Callback: appends a record for a component (or the master) to the array
** whose variable members_var (nd_member_record **) points to; 1. */
int nd_add_member_record(nd_any_dependency *dependency, void *members_var);
/* Callback: prints the component to standard output; 1. */
int nd_print_component(nd_any_dependency *dependency, void *unused);
void nd_print_member_record(const nd_member_record *record, int depth);
/* Each record, then its children one level deeper. */
void nd_print_member_tree(const nd_member_record *array, int depth);
/* Frees the array, its records' children all the way down, and nulls the
** variable. */
void nd_free_member_tree(nd_member_record **array);
/* Puts the rules of the model's cached simplified representation (its
** "DEFINITION REP" one, of an array) in front of *list, each with its id
** path. */
void nd_definition_rep_rules(void *model, nd_int_list_entry **list);
/* Frees the list's paths and the list, and nulls the variable. */
void nd_free_int_list(nd_int_list_entry **list);
/* Marks record by the first rule whose path equals the id path, else by
** that of the nearest ancestor that has one; an empty path excludes it. */
void nd_member_apply_rules(nd_member_record *record, int32_t *const *path, const nd_int_list_entry *rules);

/* ---- the walks ---- */

/* Calls visitor for each dependency of the model's cached model ND (or of
** the J01 ND made from its header when nothing is cached) until it gives
** 0; the number of calls. */
int ndmod_visit_dependencies(void *model, const wchar16 *full_name, nd_dependency_visitor visitor, void *user_data);
/* Prints every dependency, then "Dependencies visited: <n>". */
void ndmod_print_dependencies(void *model);
/* The file of the first master dependency found along the search path into
** buffer (PFA_NAME_SIZE units); 1 when found. */
int ndmod_find_master_file(void *model, wchar16 *buffer);
/* Collects the members of the model file full_name into *members, down
** through the members' files when recurse is set; with rules each member
** gets its status by its id path (path then holds the ids above it). The
** number of members collected at every level. */
int ndmod_collect_member_tree(const wchar16 *full_name, int recurse, int32_t *flags, double *scale, int32_t **path,
                              const nd_int_list_entry *rules, nd_member_record **members);
/* The member tree of the model file; for an external simplified
** representation the members of its master model become the children of
** its master member. The parser's status, 4 for a model that cannot be
** read, else the count of the last collection (0 for other models). */
int ndmod_member_tree(const wchar16 *full_name, int recurse, int32_t *flags, double *scale, nd_member_record **members);
