/*
 * Keeps one process-wide model reference and a separate flag that decides whether readers see it,
 * so set_model_ref_recorded can hide and show the stored values without losing them.
 */
#include "fileaccess/pfamodelref.h"

#include <string>

#include "basictk/rtlcore/qmocbarrier.h"

namespace {

model_ref reference;
int recorded;

} // namespace

extern "C" {

int record_model_ref(int first, int second, const wchar16 *name)
try {
    reference.first = first;
    reference.second = second;
    size_t n = name ? std::char_traits<char16_t>::length(name) : 0;
    // A name of 40 characters gives n = 31, which leaves element 31 for the terminator.
    if (n >= MODEL_REF_NAME_SIZE)
        n = MODEL_REF_NAME_SIZE - 1;
    if (n)
        std::char_traits<char16_t>::copy(reference.name, name, n);
    reference.name[n] = 0;
    recorded = name ? 1 : 0;
    return recorded;
}
QMO_C_CATCH(qmoNullConv)

const model_ref *recorded_model_ref(void)
try {
    return recorded ? &reference : nullptr;
}
QMO_C_CATCH(qmoNullConv)

const wchar16 *recorded_model_ref_name(void)
try {
    return recorded ? reference.name : nullptr;
}
QMO_C_CATCH(qmoNullConv)

int set_model_ref_recorded(int value)
try {
    int previous = recorded;
    recorded = value;
    return previous;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
