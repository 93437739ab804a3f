/*
 * Tags a file record with an integer subclass kept in an attached slot, and holds one process-wide
 * switch. Setting writes the record and also the instance record when the lookup yields one.
 * Reading prefers the record's own slot, then asks the instance's location, then the record's.
 */
#include "fileaccess/pfasubclass.h"

#include <atomic>
#include <cstdint>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrattach.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfainstance.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"

namespace {

constinit int subclassKind = -1;
constinit std::atomic<int> interchangeSwitch{0};

/* The value lives in the word itself. */
void copyWord(void *value, void **copy) { *copy = value; }

void **subclassSlot(pfa_file *record, int create)
{
    // The kind is registered by the first attach; until then a lookup returns null without
    // registering anything.
    if (subclassKind < 0 && (!create || !attached_data_register_once(nullptr, copyWord, nullptr, &subclassKind)))
        return nullptr;
    return pfa_attached_slot(record, subclassKind, create);
}

bool attach(pfa_file *record, int value)
{
    void **slot = subclassSlot(record, 1);
    // The slot holds the integer itself: -1 widens to a pointer-sized -1 and narrows back
    // unchanged.
    if (!slot)
        return false;
    *slot = (void *)(intptr_t)value;
    return true;
}

} // namespace

extern "C" {

int pfa_set_file_subclass(pfa_file *record, int value)
try {
    if (!pfaValid(record))
        return PFA_E_NOT_VALID;
    if (!attach(record, value))
        return PFA_E_NOT_FOUND;
    pfa_file *inst = nullptr;
    // A failure here leaves the record's own value already set.
    if (pfa_get_inst_pfa(record, &inst, 0) == 0 && !attach(inst, value))
        return PFA_E_NOT_FOUND;
    return 0;
}
QMO_C_CATCH(pfaConv)

int pfa_has_file_subclass(pfa_file *record)
try {
    // Tests for the slot, not its content, so a stored 0 counts.
    return pfaValid(record) && subclassSlot(record, 0) != nullptr;
}
QMO_C_CATCH(qmoNullConv)

int pfa_get_file_subclass_quickly(pfa_file *record, int *out)
try {
    if (!pfaValid(record) || !out)
        return PFA_E_NOT_VALID;
    if (void **slot = subclassSlot(record, 0)) {
        *out = (int)(intptr_t)*slot;
        return 0;
    }
    pfa_file *inst = nullptr;
    int r = pfa_get_inst_pfa(record, &inst, 0);
    // Not found just means no instance; other failures are fatal.
    if (r != 0 && r != PFA_E_NOT_FOUND)
        dbg_err_crash("pfa_get_file_subclass_quickly", "problem with inst_pfa");
    if (r == 0 && pfaloc_call_FP(inst, PFAM_PfaQuickSubclassCheck, out) == 0)
        return 0;
    return pfaloc_call_FP(record, PFAM_PfaQuickSubclassCheck, out) == 0 ? 0 : PFA_E_NOT_FOUND;
}
QMO_C_CATCH(pfaConv)

int pfa_interchange_switch(void)
try {
    return interchangeSwitch.load(std::memory_order_relaxed);
}
QMO_C_CATCH(qmoNullConv)

int pfa_set_interchange_switch(int value)
try {
    // Returns the previous value, so a caller can restore it.
    return interchangeSwitch.exchange(value, std::memory_order_relaxed);
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
