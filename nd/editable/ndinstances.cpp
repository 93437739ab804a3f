/*
** The container and handle instances the editable layer and its users hold:
** the object library's templates instantiated once here over ND types, with
** the template's own element semantics (nothing is redefined).
*/
#include "nd/editable/ndnamedmodel.h"
#include "nd/gen/editable/editable_j03.h"
#include "nd/gen/editable/editable_l01.h"
#include "nd/gen/nd_parameter_k01.h"

/* Handle dictionaries of the model editor and of the retargeting tables. */
template class xtcdictionary<xrchandle<ND_Parameter_J03>>;
// Explicit instantiation compiles the template's members for this element even if nothing calls
// them, so ND_Parameter_K01 must be a complete type here.
template class xtcdictionary<xrchandle<ND_Parameter_K01>>;
// ndretargeteach reads a table with such values. For a target named A in library LA it tries key
// A, then key LA when A is missing or its model's Type differs; a hit on LA keeps the name A and
// replaces only the library.
template class xtcdictionary<xrchandle<ND_ModelDescriptor_J03>>;

/* The editable collections over element wrappers of this family. */
template class xtcsequence<xrchandle<ND_Parameter_J03_m>>;
template class xtcsequence<xrchandle<ND_Item_J03_m>>;
template class xtcdictionary<xrchandle<ND_Value_J03_m>>;
template class xtcseq_m<ND_ParamArray, ND_Parameter_J03_m>;
// removeItemFrom walks its items from the last index down, since remove(i, i + 1) shifts the
// elements behind i.
template class xtcseq_m<ND_ItemSeq_J03, ND_Item_J03_m>;
template class xtcdict_m<ND_ValueDict_J03, ND_Value_J03, ND_Value_J03_m>;
template class xtcsequence<xrchandle<ND_Dependency_J03_m>>;
template class xtcsequence<xrchandle<ND_Instance_J03_m>>;
template class xtcsequence<xrchandle<ND_Dependency_L01_m>>;
template class xtcsequence<xrchandle<ND_DsgntItem_K01_m>>;
template class xtcseq_m<ND_DependencySet_J03, ND_Dependency_J03_m>;
template class xtcseq_m<ND_InstanceSeq_J03, ND_Instance_J03_m>;
template class xtcseq_m<ND_DependencySet_L01, ND_Dependency_L01_m>;
template class xtcseq_m<ND_DsgntItemArray, ND_DsgntItem_K01_m>;

/* Handles over the wrappers and copies. */
template class xrchandle<ND_ModelDescriptor_J03_m>;
// ndwrapper keeps its copy in a handle to the _mi type and modifiable returns one, so a wrapper
// family needs both handles, _m and _mi.
template class xrchandle<ND_ModelDescriptor_J03_mi>;
template class xrchandle<ND_Value_J03_m>;
template class xrchandle<ND_Value_J03_mi>;
template class xrchandle<ND_ParameterDef_J03_m>;
template class xrchandle<ND_ParameterDef_J03_mi>;
template class xrchandle<ND_Parameter_J03_m>;
template class xrchandle<ND_Parameter_J03_mi>;
template class xrchandle<ND_ReferenceControl_J03_m>;
template class xrchandle<ND_ReferenceControl_J03_mi>;
template class xrchandle<ND_CompMatrix_m>;
template class xrchandle<ND_CompMatrix_mi>;
template class xrchandle<ND_Component_J03_m>;
template class xrchandle<ND_Component_J03_mi>;
template class xrchandle<ND_ModelProperties_J03_m>;
template class xrchandle<ND_ModelProperties_J03_mi>;
template class xrchandle<ND_Item_J03_m>;
template class xrchandle<ND_Item_J03_mi>;
template class xrchandle<ND_ParamSet_J03_m>;
// The set wrapper's addParameter uses modifiable() without a null test, so it depends on
// ndnullcopy being true for this family.
template class xrchandle<ND_ParamSet_J03_mi>;
template class xrchandle<ND_Dependency_J03_m>;
template class xrchandle<ND_Dependency_J03_mi>;
template class xrchandle<ND_ModelDependencies_J03_m>;
// Adding to an absent list relies on ndnullcopy in the same way, while removing and retargeting go
// through ndonpresent and make no copy there.
template class xrchandle<ND_ModelDependencies_J03_mi>;
template class xrchandle<ND_Instance_J03_m>;
template class xrchandle<ND_Instance_J03_mi>;
template class xrchandle<ND_FamilyTable_J03_m>;
template class xrchandle<ND_FamilyTable_J03_mi>;
template class xrchandle<ND_Model_J03_m>;
// assignValues on a model copies level by level: the model, then its parameter set, then each
// parameter whose name is a key.
template class xrchandle<ND_Model_J03_mi>;
template class xrchandle<ND_Model_L01_m>;
template class xrchandle<ND_Model_L01_mi>;
template class xrchandle<ND_ModelDependencies_L01_m>;
template class xrchandle<ND_ModelDependencies_L01_mi>;
template class xrchandle<ND_Dependency_L01_m>;
template class xrchandle<ND_Dependency_L01_mi>;
template class xrchandle<ND_DesignateData_K01_m>;
template class xrchandle<ND_DesignateData_K01_mi>;
template class xrchandle<ND_DsgntItem_K01_m>;
template class xrchandle<ND_DsgntItem_K01_mi>;
template class xrchandle<ND_BoundingBoxMatrix_m>;
template class xrchandle<ND_BoundingBoxMatrix_mi>;

/* The model editor's lists of named models. */
template class xtcsequence<named_model_xrchandle<ND_Model_J03>>;
// The element is named_model_xrchandle itself, with no xrchandle around it.
template class xtcsequence<named_model_xrchandle<ND_Model_L01>>;
template class xtcsequence<named_model_xrchandle<ND_Model_L03>>;
