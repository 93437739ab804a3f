/*
** Helpers of the model family (see the header).
*/
#include "nd/schema/ndmodelhelpers.h"

#include <atomic>
#include <cmath>

#include "nd/gen/ndmoddeps_j03.h"

bool nd_same_model_descriptor(xrchandle<ND_ModelDescriptor_J03> candidate, xrchandle<ND_ModelDescriptor_J03> wanted)
{
    if (candidate.isNull() || wanted.isNull())
        return false;
    /* xstring equality compares the candidate's wide form when it holds one,
    ** else the narrow forms, and a null string only equals a null string. */
    return candidate->getName() == wanted->getName() && candidate->getType() == wanted->getType() &&
           candidate->getSubType() == wanted->getSubType() && candidate->getLibraryName() == wanted->getLibraryName();
}

xstring nd_int_to_xstring(int32_t value) { return xstring::Printf("%d", value); }

/* The one caller, the editor's unit conversion, takes a near-zero factor as
** no factor: hence 1 for a tiny x whatever n, kept as the editor expects. */
double intPower(double x, int32_t n)
{
    if (n == 0 || (x > -1e-9 && x < 1e-9))
        return 1.0;
    double base = x;
    uint32_t count = (uint32_t)n;
    if (n < 0) {
        base = 1.0 / x;
        count = 0u - count; // defined for every n, INT32_MIN included
    }
    double result = 1.0;
    for (uint32_t i = 0; i < count; i++) {
        result *= base;
        /* From here on the product can only change its sign (or stay NaN):
        ** finish by the parity of the steps left, so the largest counts
        ** answer at once. */
        if (result == 0.0 || std::isinf(result) || std::isnan(result) || std::fabs(result) == 1.0) {
            if (std::fabs(result) == 1.0 && std::fabs(base) != 1.0)
                continue;
            if (std::signbit(base) && ((count - i - 1) & 1u))
                result = -result;
            break;
        }
    }
    return result;
}

bool nd_is_not_common_name(const xstring &name) { return !(name == "QVL_COMMON_NAME"); }

bool nd_indexed_lookup(xtbdictionary<int32_t> *table, int32_t index, int32_t *value)
{
    *value = 0;
    if (!table || index > 4)
        return false;
    int32_t found = 0;
    if (!table->lookup(nd_int_to_xstring(index), &found))
        return false;
    *value = found;
    return true;
}

namespace {
std::atomic<bool> processSwitch{false};
}

bool nd_set_process_switch(bool on) { return processSwitch.exchange(on); }

bool nd_process_switch() { return processSwitch.load(); }
