#include "fileaccess/pfaloc.h"

#include <cstring>

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfainternal.h"

namespace {

enum { MAX_DONOR_HOPS = 256 };

struct MethodRow {
    const char *name;
    int code;
    int needs_stream;
};

constexpr MethodRow kMethods[PFA_METHODS] = {
#define PFA_METHOD(number, name, seq, stream) {#name, PLM_CALL_##seq, stream},
#include "fileaccess/pfaloc_methods.def"
};

constexpr const char *kCallNames[PLM_CALL_CODES] = {
#define PLM_SEQ(code, letters, form, params, args) "PLM_CALL_" #letters,
#include "fileaccess/pfaloc_calls.def"
};

constexpr const char *kTypeNames[PFA_LOC_TYPES] = {
    "NoLocation",   "PfaStdFilesystem", "UniFilesystem", "PfaWorkspace", "PfaUNC",
    "PfaInSession", "PfaLedgerway",     "PfaList",       "PfaStdio",     "PfaCommonspace",
    "PfaFavorites", "PfaZip",           "PfaIdeas",      "PfaSandbox",   ""};

struct LocationRow {
    int registered; /* the row's own index once registered */
    pfaloc_method_fn slots[PFA_METHODS];
};

/* Made by the first registration and kept for the process. */
constinit LocationRow rows[PFA_LOC_TYPES] = {};
constinit bool registryMade = false;
constinit int currentType = 0;
constinit thrMutex *registrationLock = nullptr;

bool typeInRange(int type) { return type >= 0 && type < PFA_LOC_TYPES; }
bool methodInRange(int method) { return method >= 0 && method < PFA_METHODS; }

void lockRegistration()
{
    if (thrMutex *m = dbg_lazy_recursive_mutex(&registrationLock))
        thrMutex_Lock(m);
}

void unlockRegistration()
{
    if (thrMutex *m = __atomic_load_n(&registrationLock, __ATOMIC_ACQUIRE))
        thrMutex_Unlock(m);
}

/* What a withdrawn location answers to PfaAccess. */
int accessNever(pfa_file *, int, int) { return 0; }

/* The checks every slot change makes: a type and method in range and the
** type open for registration. */
bool slotChangeAllowed(const char *name, int type, int method)
{
    if (!typeInRange(type) || !methodInRange(method)) {
        dbg_err_crash(name, "invalid input");
        return false;
    }
    /* With nothing open, row 0 (never a location) must not take methods. */
    if (type != currentType || currentType == 0) {
        dbg_err_crash(name, "registry open for type %s, not type %s", kTypeNames[currentType], kTypeNames[type]);
        return false;
    }
    return true;
}

__attribute__((noinline, cold)) int lookupRefused(int type, int method, int code)
{
    if (!methodInRange(method))
        dbg_err_crash("pfaloc_get_func_low", "no such method %d", method);
    else if (code != kMethods[method].code)
        dbg_err_crash("pfaloc_get_func_low", "tried to call %s with attrs %d", kMethods[method].name, code);
    else if (!typeInRange(type))
        dbg_err_crash("pfaloc_get_func_low", "unknown location type %d (out of range)", type);
    else if (type != 0 && vyr_run_mode_current == PFA_TRACE_MODE)
        dbg_info("pfaloc_get_func_low", "calling undefined %s method for %s", kMethods[method].name, kTypeNames[type]);
    return 0;
}

inline int lookupLow(int type, int method, int code, pfaloc_method_fn *fn)
{
    if (__builtin_expect(methodInRange(method) && code == kMethods[method].code && typeInRange(type), 1)) {
        if (pfaloc_method_fn found = rows[type].slots[method]) {
            *fn = found;
            return 1;
        }
        /* A location without the method is common (every release asks for
        ** its free method); only trace mode reports it. */
        if (type == 0 || vyr_run_mode_current != PFA_TRACE_MODE)
            return 0;
    }
    return lookupRefused(type, method, code);
}

inline int lookupRecord(pfa_file **record, int method, int code, pfaloc_method_fn *fn)
{
    pfa_file *f = *record;
    for (int hops = 0; pfaValid(f); hops++) {
        if (!(f->flags & PFA_FL_SUBSTITUTE) || !methodInRange(method) || !kMethods[method].needs_stream)
            return lookupLow(f->location, method, code, fn);
        if (!f->stream) {
            dbg_err_crash("pfaloc_get_func", "pfa_stream missing");
            return PFA_E_NO_STREAM;
        }
        if (hops == MAX_DONOR_HOPS) /* a donor chain that loops */
            return 0;
        f = *record = (pfa_file *)f->stream->handle;
    }
    return 0;
}

/* The stream a stream method receives for a second record: its donor's
** when it is substituted; null when there is none. */
pfa_stream *secondStream(pfa_file *&g)
{
    for (int hops = 0; pfaValid(g) && g->stream; hops++) {
        if (!(g->flags & PFA_FL_SUBSTITUTE))
            return g->stream;
        if (hops == MAX_DONOR_HOPS)
            return nullptr;
        g = (pfa_file *)g->stream->handle;
    }
    return nullptr;
}

int streamMissing(const char *dispatcher)
{
    dbg_err_crash(dispatcher, "pfa_stream missing");
    return PFA_E_NO_STREAM;
}

} // namespace

const char *pfaloc_method_name(int method) { return methodInRange(method) ? kMethods[method].name : "?"; }
const char *pfaloc_type_name(int type) { return typeInRange(type) ? kTypeNames[type] : "?"; }
const char *pfaloc_call_name(int code) { return code >= 0 && code < PLM_CALL_CODES ? kCallNames[code] : "?"; }

extern "C" {

int pfa_loc_register_setup(int type)
try {
    if (type == 0) {
        if (currentType == 0) {
            dbg_err_crash("pfa_loc_register_setup", "closing unopened registry");
            return 0;
        }
        currentType = 0;
        unlockRegistration();
        return 1;
    }
    if (type < 1 || type >= PFA_LOC_TYPES) {
        dbg_err_crash("pfa_loc_register_setup", "invalid type index %d", type);
        return 0;
    }
    lockRegistration();
    registryMade = true;
    if (rows[type].registered) {
        dbg_err_crash("pfa_loc_register_setup", "type %s (%d) already registered", kTypeNames[type], type);
        unlockRegistration();
        return 0;
    }
    rows[type].registered = type;
    currentType = type;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int pfa_loc_register_append(int type)
try {
    if (type < 1 || type >= PFA_LOC_TYPES) {
        dbg_err_crash("pfa_loc_register_append", "invalid type index %d", type);
        return 0;
    }
    if (!registryMade) {
        dbg_err_crash("pfa_loc_register_append", "no known locations");
        return 0;
    }
    if (!rows[type].registered) {
        dbg_err_crash("pfa_loc_register_append", "type index %d not registered", type);
        return 0;
    }
    lockRegistration();
    currentType = type;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

void pfa_loc_method_register(int type, int method, int code, pfaloc_method_fn fn)
try {
    if (!slotChangeAllowed("pfa_loc_method_register", type, method))
        return;
    if (code < 0 || code >= PLM_CALL_CODES) {
        /* Stored all the same: the lookup's code check keeps it uncalled. */
        dbg_err_crash("pfa_loc_method_register", "unknown calling sequence code %d", code);
    } else if (code != kMethods[method].code) {
        dbg_err_crash("pfa_loc_method_register", "%s should be %s, not %s", kMethods[method].name,
                      kCallNames[kMethods[method].code], kCallNames[code]);
        return;
    }
    rows[type].slots[method] = fn;
}
QMO_C_CATCH_VOID(qmoNullConv)

void pfa_loc_method_unregister(int type, int method)
try {
    if (slotChangeAllowed("pfa_loc_method_unregister", type, method))
        rows[type].slots[method] = nullptr;
}
QMO_C_CATCH_VOID(qmoNullConv)

int pfa_loc_type_inherit_methods(int type, int from)
try {
    if (!typeInRange(type) || !typeInRange(from)) {
        dbg_err_crash("pfa_loc_type_inherit_methods", "args out of range");
        return 0;
    }
    if (type != currentType || currentType == 0) {
        dbg_err_crash("pfa_loc_type_inherit_methods", "not currently registering %s", kTypeNames[type]);
        return 0;
    }
    if (!rows[from].registered) {
        dbg_err_crash("pfa_loc_type_inherit_methods", "can't inherit methods from as-yet-unregistered %s",
                      kTypeNames[from]);
        return 0;
    }
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int pfa_loc_inherit_all_methods(int type, int from)
try {
    if (!pfa_loc_type_inherit_methods(type, from))
        return 0;
    memcpy(rows[type].slots, rows[from].slots, sizeof rows[type].slots);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int pfa_loc_inherit_method(int type, int from, int method)
try {
    if (!pfa_loc_type_inherit_methods(type, from))
        return 0;
    if (!methodInRange(method)) {
        dbg_err_crash("pfa_loc_inherit_method", "invalid input");
        return 0;
    }
    rows[type].slots[method] = rows[from].slots[method];
    return rows[type].slots[method] ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfa_location_unregister(int type)
try {
    if (!registryMade)
        return 0;
    if (type < 1 || type >= PFA_LOC_TYPES) {
        dbg_err_crash("pfa_location_unregister", "invalid type index %d", type);
        return 0;
    }
    if (!rows[type].registered)
        return 0;
    lockRegistration();
    pfaloc_method_fn claim = rows[type].slots[PFAM_PfaClaimLocation];
    for (pfaloc_method_fn &slot : rows[type].slots)
        __atomic_store_n(&slot, nullptr, __ATOMIC_RELAXED);
    rows[type].slots[PFAM_PfaClaimLocation] = claim;
    rows[type].slots[PFAM_PfaAccess] = (pfaloc_method_fn)accessNever;
    unlockRegistration();
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int pfa_loc_is_registered(int type)
try {
    return typeInRange(type) && rows[type].registered ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pfaloc_get_func_low(int type, int method, int code, pfaloc_method_fn *fn)
try {
    if (!fn)
        return 0;
    return lookupLow(type, method, code, fn);
}
QMO_C_CATCH(qmoNullConv)

int pfaloc_get_func(pfa_file **record, int method, int code, pfaloc_method_fn *fn)
try {
    if (!record || !fn)
        return 0;
    return lookupRecord(record, method, code, fn);
}
QMO_C_CATCH(qmoNullConv)

int pfaloc_supports_method(pfa_file *record, int method)
try {
    if (!pfaValid(record))
        return 0;
    if (!typeInRange(record->location)) {
        dbg_err_crash("pfaloc_supports_method", "unknown location type %d (out of range)", record->location);
        return 0;
    }
    if (!methodInRange(method) || !rows[record->location].slots[method])
        return 0;
    /* -1 when the location has no method 81: every filled slot counts. */
    return pfaloc_call_FI(record, PFAM_PfaLocSupportsMethod, method);
}
QMO_C_CATCH(qmoNullConv)

/* The dispatchers, one per calling sequence. */
#define PLM_BODY_REC(letters, args)                                                                                    \
    pfaloc_method_fn fn = nullptr;                                                                                     \
    if (int r = lookupRecord(&f, method, PLM_CALL_##letters, &fn); r != 1)                                             \
        return r == PFA_E_NO_STREAM ? r : -1;                                                                          \
    return ((pfaloc_##letters##_fn)fn)(f PLM_UNPAREN args);
#define PLM_BODY_STREAM(letters, args)                                                                                 \
    pfaloc_method_fn fn = nullptr;                                                                                     \
    if (int r = lookupRecord(&f, method, PLM_CALL_##letters, &fn); r != 1)                                             \
        return r == PFA_E_NO_STREAM ? r : -1;                                                                          \
    if (!f->stream)                                                                                                    \
        return streamMissing("pfaloc_call_" #letters);                                                                 \
    return ((pfaloc_##letters##_fn)fn)(f, f->stream PLM_UNPAREN args);
#define PLM_BODY_TWO(letters, args)                                                                                    \
    pfaloc_method_fn fn = nullptr;                                                                                     \
    if (int r = lookupRecord(&f, method, PLM_CALL_##letters, &fn); r != 1)                                             \
        return r == PFA_E_NO_STREAM ? r : -1;                                                                          \
    pfa_stream *gs = secondStream(g);                                                                                  \
    if (!f->stream || !gs)                                                                                             \
        return streamMissing("pfaloc_call_" #letters);                                                                 \
    return ((pfaloc_##letters##_fn)fn)(f, f->stream, g, gs PLM_UNPAREN args);
/* A record without a stream passes a stand-by slot the method must leave
** alone. */
#define PLM_BODY_STANDBY(letters, args)                                                                                \
    pfaloc_method_fn fn = nullptr;                                                                                     \
    if (int r = lookupRecord(&f, method, PLM_CALL_##letters, &fn); r != 1)                                             \
        return r == PFA_E_NO_STREAM ? r : -1;                                                                          \
    if (f->stream)                                                                                                     \
        return ((pfaloc_##letters##_fn)fn)(f, f->stream, g PLM_UNPAREN args);                                          \
    pfa_stream standby, untouched;                                                                                     \
    memset(&standby, 0, sizeof standby);                                                                               \
    memset(&untouched, 0, sizeof untouched);                                                                           \
    int result = ((pfaloc_##letters##_fn)fn)(f, &standby, g PLM_UNPAREN args);                                         \
    if (memcmp(&standby, &untouched, sizeof standby) != 0)                                                             \
        dbg_err_crash("pfaloc_call_" #letters, "stream not provided by caller but modified by function");              \
    return result;
#define PLM_BODY_LOC(letters, args)                                                                                    \
    pfaloc_method_fn fn = nullptr;                                                                                     \
    if (!lookupLow(type, method, PLM_CALL_##letters, &fn))                                                             \
        return -1;                                                                                                     \
    return ((pfaloc_##letters##_fn)fn)(PLM_AFTER_COMMA args);
#define PLM_SEQ(code, letters, form, params, args)                                                                     \
    PLM_DISPATCH_##form(letters, params)                                                                               \
    try {                                                                                                              \
        PLM_BODY_##form(letters, args)                                                                                 \
    }                                                                                                                  \
    QMO_C_CATCH(pfaCallConv)
#include "fileaccess/pfaloc_calls.def"

} // extern "C"
