/*
** A model's small header values between its header and its ND: the model
** descriptor and revision number, the unique object id (the version key),
** the bounding box, and the scaling of lengths by the length factor in the
** bounding box and the translation row of every component placement.
**
** Nothing is reported: missing inputs give null handles or leave the target
** header as it was; the merge-side setters answer 0 in every case. A scaled
** model is new and shares every attribute it does not scale; the input is
** never changed.
*/
#pragma once

#include <cstdint>

#include "nd/editable/editable_l03_extra.h"
#include "nd/gen/ndmoddeps_j03.h"
#include "nd/gen/ndmodel_l03.h"
#include "nd/gen/ndpobject_j01.h"

struct P_object;

/* A descriptor with the name and type lower-cased, the library lower-cased
** when given (else unset) and the subtype's name (empty outside the table).
** With a model, its revision number and subclass replace revnum and subtype. */
xrchandle<ND_ModelDescriptor_J03> nd_make_model_descriptor(const char16_t *name, const char16_t *library,
                                                           const char16_t *type, void *model, int32_t revnum,
                                                           int32_t subtype);
/* As nd_make_model_descriptor with the type already lower-cased by
** nd_lower_name (or null), made straight into out (a member of the object
** that holds it), dropping what out held: a caller with many records of one
** type lowers it once. */
void nd_put_model_descriptor_typed(xrchandle<ND_ModelDescriptor_J03> &out, const char16_t *name,
                                   const char16_t *library, const xstring &lowType, void *model, int32_t revnum,
                                   int32_t subtype);
/* With a model, its revision number and subclass into revnum and subtype;
** without one both are left as they are. */
void nd_model_revision(void *model, int32_t *revnum, int32_t *subtype);
/* The lower-case form of a name as descriptors hold it; null for null. */
xstring nd_lower_name(const char16_t *text);
/* The same made into out (a member of the object that holds it), dropping
** what out held. */
void nd_lower_name_into(xstring &out, const char16_t *text);
/* The text as it is into copy (as xstring(text) makes it) and lowered into
** lowered, as nd_lower_name_into. */
void nd_copy_and_lower_name_into(xstring &copy, xstring &lowered, const char16_t *text);
/* The descriptor's RevNum into the target's revision number, when both are there. */
void nd_import_revnum(xrchandle<ND_ModelDescriptor_J03> descriptor, P_object *target);

/* The model's unique object id, or null when it has none. */
xrchandle<ND_UobjId_L03> nd_make_ver_key(void *model);
/* The id's three values, or zeros for none, into the target's id. */
int nd_import_ver_key(P_object *target, xrchandle<ND_UobjId_L03> id);

/* The model's box, or that of its instance named so (ignoring case); null
** when there is no such header or it has no box. */
xrchandle<ND_BoundingBoxMatrix> nd_make_bounding_box(void *model, const char16_t *instance_name);
/* The box's six values into the target's box; nothing for no box. */
int nd_import_bounding_box(P_object *target, xrchandle<ND_BoundingBoxMatrix> box);

/* Whether a placement is scaled by factor: above 1e-9 and not counting as 1.
** A merge scales by 1 / f, an extraction by f, f the header's length factor. */
bool nd_rescale_applies(double factor);
/* A new model whose box and placement translations are scaled by factor;
** null for a null model. */
xrchandle<ND_Model_L03> nd_rescale_model(xrchandle<ND_Model_L03> model, double factor);

/* Replaces a dependency whose component has a placement by a new one whose
** translation row is scaled; every other dependency is kept as it is. */
class nd_rescale_visitor : public DependencyVisitor {
public:
    explicit nd_rescale_visitor(double factor) : factor_(factor) {}
    xrchandle<ND_Dependency_L03> visit(xrchandle<ND_Dependency_L03> dependency) override;

private:
    double factor_;
};

/* The twelve placement values row by row; false for no matrix. */
bool nd_comp_matrix_values(xrchandle<ND_CompMatrix> matrix, double out[12]);
/* The twelve values of a placement carried as J01 real parameters; true only
** when all twelve were found as reals, the ones found written either way. */
bool nd_j01_comp_matrix_values(xrchandle<ND_ParameterDict> parameters, double out[12]);
/* The named J01 parameter's value when it is a real; false, out unchanged,
** otherwise. */
bool nd_j01_get_real_parameter(xrchandle<ND_ParameterDict> parameters, const char *name, double *out);
