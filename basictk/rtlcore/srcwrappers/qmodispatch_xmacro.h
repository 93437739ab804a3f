/*
** Default (empty) expansions for the slot list macros, which
** qmodispatch_slots.def opens with; qmodispatch_xmacro_end.h closes it.
*/
#ifndef QMO_PAIR
#define QMO_PAIR(name, fill, pos, reader, dflt, ret, params, args)
#endif
#ifndef QMO_PAIR_PRESET
#define QMO_PAIR_PRESET(name, fill, pos, reader, dflt, ret, params, args)                                              \
    QMO_PAIR(name, fill, pos, reader, dflt, ret, params, args)
#endif
#ifndef QMO_PAIR_CUSTOM
#define QMO_PAIR_CUSTOM(name, fill, pos, reader, dflt, ret, params)
#endif
#ifndef QMO_SINGLE
#define QMO_SINGLE(name, kind, pos, reader, dflt, ret, params, args)
#endif
