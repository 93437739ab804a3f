/*
** The wrapped names of slot pairs and single slots: each continues at its
** slot with the caller's arguments and returns the slot's result untouched.
** Hand-written wrappers (variable arguments, own code) live in the group
** sources.
*/
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"

VYR_BEGIN_C
#define QMO_PAIR(name, fill, pos, reader, dflt, ret, params, args)                                             \
    ret name params { return qmoDispatch.name args; }                                                         \
    ret name##_nsb params { return qmoDispatch.name##_nsb args; }
#define QMO_SINGLE(name, kind, pos, reader, dflt, ret, params, args)                                           \
    ret name params { return qmoDispatch.name args; }
#include "basictk/rtlcore/srcwrappers/qmodispatch_xmacro.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch_slots.def"
#include "basictk/rtlcore/srcwrappers/qmodispatch_xmacro_end.h"
VYR_END_C
