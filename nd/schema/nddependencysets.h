/*
** The dependency sets that convert an older set up one schema version.
**
** The whole conversion runs in the constructor; afterwards the object is an
** ordinary dependency sequence of the newer version (it answers that type's
** descriptor and is written as it), holds no reference to its source, and its
** elements are new dependencies sharing their sub-objects with the source's.
** A null source converts to an empty set; a null element converts to a null
** element, so lengths and positions are the source's. A failure part way
** destroys the elements already built and leaves the source as it was.
*/
#pragma once

#include "nd/gen/ndmoddeps_j03.h"
#include "nd/gen/ndmoddeps_l01.h"
#include "nd/gen/ndmoddeps_l03.h"

class ND_DependencySet_J03ToL01 : public ND_DependencySet_L01 {
public:
    // Each element up-converted with a null component instruction.
    explicit ND_DependencySet_J03ToL01(xrchandle<ND_DependencySet_J03> source);
    ~ND_DependencySet_J03ToL01() override;
};

class ND_DependencySet_L01ToL03 : public ND_DependencySet_L03 {
public:
    // Each element's J03 parameters become a new K01 set of the L03 element.
    explicit ND_DependencySet_L01ToL03(xrchandle<ND_DependencySet_L01> source);
    ~ND_DependencySet_L01ToL03() override;
};
