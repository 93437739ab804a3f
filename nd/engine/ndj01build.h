/*
** The J01 model ND of a loaded model or of one of its family-table
** instances, read from the model's header through the PDM layer: the
** descriptor from the object's name, the parameters from its attributes,
** the dependencies, the family table and the revision number.
**
** Each builder class below is an implementation class of the J01 module
** with nothing added but the constructor that fills it from a PDM item; no
** other code can tell its objects from the base class's.
**
** Failures: a parameter without a name cannot enter a dictionary, so the
** object model's null-value exception leaves the builders; a PDMException
** of the PDM layer (a full name that does not parse, an abstract source)
** leaves them too. Missing texts give null or empty strings as each builder
** says, nothing is reported. Items of the PDM iterations are copied before
** the iteration advances. One thread, under the engine's lock.
*/
#pragma once

#include <cstdint>

#include "coretools/ctwcfun/vyrwconv.h"
#include "nd/gen/ndmoddeps_j03.h"
#include "nd/gen/ndpobject_j01.h"

class Attribute;
class Dependency;
class NeutralSymval;
class PDMObject;

/* ---- builder classes ---- */

/* Family table, parameters, descriptor, dependencies and revision number,
** read in that order. */
class ndj01_model : public ND_Model_J01_i {
public:
    explicit ndj01_model(PDMObject *source);
    ~ndj01_model() override;
};

/* Name and type from the object's full name; the generic's name for an
** instance, the empty text otherwise; the sub-type text. */
class ndj01_descriptor : public ND_ModelDescriptor_J01_i {
public:
    explicit ndj01_descriptor(PDMObject *source);
    ~ndj01_descriptor() override;
};

/* A parameter from a PDM attribute: system for a restricted one and for
** the common name, read-only where the client edits when restricted,
** never read-only in the PDM system. */
class ndj01_parameter : public ND_Parameter_J01_i {
public:
    explicit ndj01_parameter(Attribute *source);
    ~ndj01_parameter() override;
};

/* The case of a neutral value's kind: 50 real, 51 text, 52 int, 53 bool;
** any other kind is noted and becomes the empty text. */
class ndj01_value : public ND_ParamValue_J01_i {
public:
    explicit ndj01_value(const NeutralSymval *source);
    ~ndj01_value() override;
};

/* The descriptor of the child, the dependency's own parameters, the names
** as stored, the component, count, reason and type. */
class ndj01_dependency : public ND_Dependency_J01_i {
public:
    explicit ndj01_dependency(Dependency *source);
    ~ndj01_dependency() override;
};

/* By name: the instance's name and its name as stored, no model. Full:
** the instance's whole model as well, named by its descriptor. */
class ndj01_instance : public ND_GenericInstanceRelationship_J01_i {
public:
    ndj01_instance(PDMObject *instance, bool full);
    ~ndj01_instance() override;
};

/* ---- process-wide settings ---- */

/* Finds a component of a model: (model name, object type, component id,
** out: the component) -> found. */
typedef bool (*nd_j01_component_lookup_fn)(const wchar16 *model_name, int object_type, int component_id,
                                           xrchandle<ND_Component_J03> *component);

/* Null at load; nothing in this library installs one. With one installed,
** a dependency on a component also carries the component's number,
** revision and placement as parameters. */
nd_j01_component_lookup_fn nd_j01_component_lookup();
void nd_set_j01_component_lookup(nd_j01_component_lookup_fn lookup);

/* The other setting, nd_j01_instances_by_name (1 at load: instances by name
** only; 0: each instance's whole model too), lives with the neutral values. */

/* ---- builders ---- */

/* The J01 model ND of the model record (or of its instance the full name
** names: NAME<GENERIC>.TYPE); null for a null record or name, or when
** memory runs out. */
xrchandle<ND_Model_J01> nd_build_model_j01(void *model, const wchar16 *full_name);

xrchandle<ND_Model_J01> nd_j01_model_from_pdm(PDMObject *source);
xrchandle<ND_ModelDescriptor_J01> nd_j01_descriptor_from_pdm(PDMObject *source);
/* Every attribute under its name, a later one replacing an earlier one of
** the same name; an object without attributes gives an empty dictionary. */
xrchandle<ND_ModelParameters_J01> nd_j01_parameters_from_pdm(PDMObject *source);
xrchandle<ND_Parameter_J01> nd_j01_parameter_from_attribute(Attribute *attribute);
xrchandle<ND_ParamValue_J01> nd_j01_value_from_neutral(const NeutralSymval *value);
/* Without dependencies: the holder without a set. */
xrchandle<ND_ModelDependencies_J01> nd_j01_dependencies_from_pdm(PDMObject *source);
xrchandle<ND_Dependency_J01> nd_j01_dependency_from_pdm(Dependency *dependency);
/* The dependency's attributes, then, with a component lookup installed and
** a component id, the component's parameters; empty, never null. */
xrchandle<ND_ParameterDict> nd_j01_dependency_parameters(Dependency *dependency);
/* "QVL_COMP_NUMBER" and "QVL_COMP_REVNUM", then, with a placement, its
** twelve values as "QVL_COMP_MATRIX_E00" to "QVL_COMP_MATRIX_E32"; each
** read-only. Nothing for a null component or dictionary. */
void nd_j01_component_parameters(xrchandle<ND_Component_J03> component, xrchandle<ND_ParameterDict> parameters);
/* A system parameter, read-only in the PDM system, read-only where the
** client edits when read_only is non-zero, put under its name. */
void nd_j01_add_int_parameter(xrchandle<ND_ParameterDict> parameters, const char *name, const int32_t *value,
                              int read_only);
void nd_j01_add_real_parameter(xrchandle<ND_ParameterDict> parameters, const char *name, const double *value,
                               int read_only);
/* A system parameter, read-only where the client edits, not in the PDM
** system. */
xrchandle<ND_Parameter_J01> nd_j01_system_parameter(const char *name, xrchandle<ND_ParamValue_J01> value);
/* One relationship per instance, by name or full as the process-wide
** setting says; null for an object without instances. */
xrchandle<ND_ModelFamilyTable_J01> nd_j01_family_table_from_pdm(PDMObject *source);
xrchandle<ND_GenericInstanceRelationship_J01> nd_j01_instance_from_pdm(PDMObject *instance, bool full);
/* Exactly "QVL_COMMON_NAME", case-sensitive. */
bool nd_is_common_name_parameter(const char *name);
