/*
** The J01 modified copies: constructors forwarding to their implementation's.
*/
#include "nd/schema/ndpobject_j01_mi.h"

// The modified copies keep no fields of their own: each constructor passes its arguments to the
// implementation class, which sets the stored values and, for a parameter value, the case.
ND_ModelDescriptor_J01_mi::ND_ModelDescriptor_J01_mi(xstring Name, xstring Type, xstring SubType, xstring LibraryName)
    : ND_ModelDescriptor_J01_i(Name, Type, SubType, LibraryName)
{
}

ND_ModelDescriptor_J01_mi::~ND_ModelDescriptor_J01_mi() = default;

ND_ParamValue_J01_mi::ND_ParamValue_J01_mi(const char *text) : ND_ParamValue_J01_i(text) {}
ND_ParamValue_J01_mi::ND_ParamValue_J01_mi(int32_t value) : ND_ParamValue_J01_i(value) {}
ND_ParamValue_J01_mi::ND_ParamValue_J01_mi(unsigned char value) : ND_ParamValue_J01_i(value) {}
// A separate bool form keeps true out of the int32_t one: it ends as discr 2 with BoolValue 1, not
// as discr 1.
ND_ParamValue_J01_mi::ND_ParamValue_J01_mi(bool value) : ND_ParamValue_J01_i(value) {}
ND_ParamValue_J01_mi::ND_ParamValue_J01_mi(double value) : ND_ParamValue_J01_i(value) {}
ND_ParamValue_J01_mi::~ND_ParamValue_J01_mi() = default;
