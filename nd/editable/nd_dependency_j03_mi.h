/*
** The modified copy of a J03 dependency (see nddependencycopy.h).
*/
#pragma once

#include "nd/editable/nddependencycopy.h"

class ND_Dependency_J03_mi : public nddependencycopy<ND_Dependency_J03> {
public:
    using nddependencycopy<ND_Dependency_J03>::nddependencycopy;
    ~ND_Dependency_J03_mi() override;
};
