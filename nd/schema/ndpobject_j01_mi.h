/*
** The modified copies of a J01 model descriptor and parameter value, which the
** model's editing creates: each is its implementation class with a type of
** its own, reporting the implementation's descriptor.
*/
#pragma once

#include "nd/gen/ndpobject_j01.h"

class ND_ModelDescriptor_J01_mi : public ND_ModelDescriptor_J01_i {
public:
    /* The first three go on in narrow form, as the building order wants. */
    ND_ModelDescriptor_J01_mi(xstring Name, xstring Type, xstring SubType, xstring LibraryName);
    ~ND_ModelDescriptor_J01_mi() override;
};

class ND_ParamValue_J01_mi : public ND_ParamValue_J01_i {
public:
    explicit ND_ParamValue_J01_mi(const char *text);
    explicit ND_ParamValue_J01_mi(int32_t value);
    explicit ND_ParamValue_J01_mi(unsigned char value);
    explicit ND_ParamValue_J01_mi(bool value);
    explicit ND_ParamValue_J01_mi(double value);
    ~ND_ParamValue_J01_mi() override;
};
