/*
** The container and handle instances of the J01 model's editable layer and
** of its editing arguments, instantiated once here.
*/
#include "nd/gen/editable/editable_j01.h"

/* Arguments of the dependency and parameter edits. */
template class xtcsequence<xrchandle<ND_ModelDescriptor_J01>>;
template class xtcdictionary<xrchandle<ND_ModelDescriptor_J01>>;
template class xtcdictionary<xrchandle<ND_Parameter_J01>>;
template class xtcdictionary<xrchandle<ND_ParamValue_J01>>;

/* The editable collections of the copies. */
template class xtcsequence<xrchandle<ND_Dependency_J01_m>>;
template class xtcsequence<xrchandle<ND_GenericInstanceRelationship_J01_m>>;
template class xtcdictionary<xrchandle<ND_Parameter_J01_m>>;
template class xtcseq_m<ND_DependencySet, ND_Dependency_J01_m>;
template class xtcseq_m<ND_InstanceRelationshipSet, ND_GenericInstanceRelationship_J01_m>;
template class xtcdict_m<ND_ParameterDict, ND_Parameter_J01, ND_Parameter_J01_m>;
