/*
** The up-converting dependency sets. Each is pre-sized to its source's
** length, so an assembly's tens of thousands of dependencies are appended
** without regrowing (each regrowth re-attaches every handle moved).
*/
#include "nd/schema/nddependencysets.h"

#include "nd/gen/nd_parameter_k01.h"

namespace {

// Converts dependency sets one version up, from J03 to L01 and from L01 to L03. Each constructor
// passes the source's length to its base as the capacity, then walks the source and appends one
// new element or null per position, so the order is kept.
template <class S> int32_t lengthOf(const xrchandle<S> &set) { return set.isNull() ? 0 : set->length(); }

} // namespace

ND_DependencySet_J03ToL01::ND_DependencySet_J03ToL01(xrchandle<ND_DependencySet_J03> source)
    : ND_DependencySet_L01(lengthOf(source))
{
    const xrchandle<ND_CompInstruction_L01> none;
    // Zero for a null source, so the loop never calls get through a null handle.
    int32_t n = lengthOf(source);
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Dependency_J03> from = source->get(i);
        xrchandle<ND_Dependency_L01> converted;
        if (!from.isNull())
            converted = new ND_Dependency_L01_i(from, none);
        append(converted);
    }
}

ND_DependencySet_J03ToL01::~ND_DependencySet_J03ToL01() = default;

ND_DependencySet_L01ToL03::ND_DependencySet_L01ToL03(xrchandle<ND_DependencySet_L01> source)
    : ND_DependencySet_L03(lengthOf(source))
{
    int32_t n = lengthOf(source);
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Dependency_L01> from = source->get(i);
        xrchandle<ND_Dependency_L03> converted;
        if (!from.isNull()) {
            xrchandle<ND_ParamSet_J03> parameters = from->getParameters();
            xrchandle<ND_ParamSet_K01> k01;
            // Absent parameters stay a null handle in the new element instead of becoming a
            // parameter set made from null.
            if (!parameters.isNull())
                k01 = new ND_ParamSet_K01_i(parameters);
            converted = new ND_Dependency_L03_i(from, k01);
        }
        append(converted);
    }
}

ND_DependencySet_L01ToL03::~ND_DependencySet_L01ToL03() = default;
