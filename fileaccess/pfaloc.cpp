/*
 * Keeps a table of method pointers, one row for each location type, and calls a record's methods
 * through it. A type is opened by pfa_loc_register_setup, or reopened by pfa_loc_register_append,
 * then filled by registering or inheriting methods, and closed by pfa_loc_register_setup(0); the
 * registration lock is held from opening to closing. Look-ups take no lock, so slot changes go
 * through storeSlot, whose order of writes they rely on. The dispatchers at the end are generated
 * from the list of calling sequences: each tries a short look-up first and leaves substituted
 * records and reports to a general twin.
 */
#include "fileaccess/pfaloc.h"

#include <cstring>

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrrunmode.h"
#include "fileaccess/pfainternal.h"

namespace {

// The number of donors a walk follows before it gives up: the 256th step is still taken, a 257th
// is not. Both lookupRecord and secondStream use it.
enum { MAX_DONOR_HOPS = 256 };

// What is fixed for a method whatever the location: the one calling sequence it may be registered
// and called with, and whether it works on the stream, which decides if a substituted record is
// followed to its donor.
struct MethodRow {
    const char *name;
    int code;
    int needs_stream;
};

// The macro drops the method's number, so a row's place in the list is its index. The list must
// run in number order without gaps, or names, codes and slots would belong to different methods.
constexpr MethodRow kMethods[PFA_METHODS] = {
#define PFA_METHOD(number, name, seq, stream) {#name, PLM_CALL_##seq, stream},
#include "fileaccess/pfaloc_methods.def"
};

/* The calling-sequence column alone, for the dispatchers' check. */
constexpr uint8_t kCodes[PFA_METHODS] = {
#define PFA_METHOD(number, name, seq, stream) PLM_CALL_##seq,
#include "fileaccess/pfaloc_methods.def"
};

// Indexed by calling-sequence code, again by position in the list alone; the code column is not
// used here.
constexpr const char *kCallNames[PLM_CALL_CODES] = {
#define PLM_SEQ(code, letters, form, params, args) "PLM_CALL_" #letters,
#include "fileaccess/pfaloc_calls.def"
};

// Indexed by location type, so the order must follow the type numbers. Entry 0 stands for no
// location, and entry 14 is an empty text that messages print as nothing.
constexpr const char *kTypeNames[PFA_LOC_TYPES] = {
    "NoLocation",   "PfaStdFilesystem", "UniFilesystem", "PfaWorkspace", "PfaUNC",
    "PfaInSession", "PfaLedgerway",     "PfaList",       "PfaStdio",     "PfaCommonspace",
    "PfaFavorites", "PfaZip",           "PfaIdeas",      "PfaSandbox",   ""};

// The methods of one location type, indexed by method number; a null slot means the location lacks
// the method. Rows start out empty and are changed through storeSlot, which keeps both arrays in
// step.
struct LocationRow {
    int registered; /* the row's own index once registered */
    pfaloc_method_fn slots[PFA_METHODS];
    /* The slot's method again where it was registered as unable to throw:
    ** the dispatchers call it without the barrier's frame. Cleared before
    ** its slot changes, so whatever a lookup finds here cannot throw. */
    pfaloc_method_fn nothrow[PFA_METHODS];
};

/* Made by the first registration and kept for the process. */
constinit LocationRow rows[PFA_LOC_TYPES] = {};
// Set by the first pfa_loc_register_setup with a valid type and not reset, so reopening or
// withdrawing a type before that is turned away.
constinit bool registryMade = false;
// The type now open for slot changes, 0 when none is. It is set after the lock is taken and
// cleared before the lock is released.
constinit int currentType = 0;
// Created on first use by lockRegistration. It is recursive, so a thread that has a type open can
// still withdraw a location, which locks again.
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
    // Loads the pointer without creating a mutex: there is nothing to unlock unless
    // lockRegistration has made one.
    if (thrMutex *m = __atomic_load_n(&registrationLock, __ATOMIC_ACQUIRE))
        thrMutex_Unlock(m);
}

/* What a withdrawn location answers to PfaAccess. */
int accessNever(pfa_file *, int, int) noexcept { return 0; }

/* The checks every slot change makes: a type and method in range and the
** type open for registration. */
bool slotChangeAllowed(const char *name, int type, int method)
{
    // The range test comes first because the message further down indexes kTypeNames with type.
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

// Names the reason a look-up failed and answers 0 in each case. The order of the tests matters:
// the method must be in range before kMethods is indexed, and the type before kTypeNames is. A
// missing method is reported only in trace mode, and not for type 0.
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
    // *fn is written only on success; otherwise the caller's value stays. The slot is read once,
    // so the pointer tested is the pointer handed out.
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

// Finds the method and also the record it must be called on: *record moves along the donors, so
// callers must use it afterwards in place of the one they passed. If A is substituted and its
// donor B has location 2, a stream method comes from row 2 and *record is B; a method that needs
// no stream still comes from A's own row. Answers 1 when found, 0 when not, PFA_E_NO_STREAM when a
// substituted record has no stream.
inline int lookupRecord(pfa_file **record, int method, int code, pfaloc_method_fn *fn)
{
    pfa_file *f = *record;
    for (int hops = 0; pfaValid(f); hops++) {
        // A method out of range also goes this way, so that lookupLow reports it before kMethods
        // is indexed.
        if (!(f->flags & PFA_FL_SUBSTITUTE) || !methodInRange(method) || !kMethods[method].needs_stream)
            return lookupLow(f->location, method, code, fn);
        if (!f->stream) {
            dbg_err_crash("pfaloc_get_func", "pfa_stream missing");
            return PFA_E_NO_STREAM;
        }
        if (hops == MAX_DONOR_HOPS) /* a donor chain that loops */
            return 0;
        // In a substituted record the stream's handle holds the donor record. A donor that fails
        // the validity test ends the loop with 0.
        f = *record = (pfa_file *)f->stream->handle;
    }
    return 0;
}

// Told apart from the plain 1 so that the dispatcher knows which call type to use. lookupRecord
// does not give it, so methods reached through a general twin are called the ordinary way.
enum { FOUND_NOTHROW = 2 };

/* The common case in one pass: a valid record without a substitute stream,
** and method, calling sequence and location type in range. 1 with the
** method in *fn, FOUND_NOTHROW when it cannot throw; 0 when the location
** lacks it and nothing is to be reported; -1 for whatever the general
** look-up must see. */
inline int plainLookup(const pfa_file *f, int method, int code, pfaloc_method_fn *fn)
{
    if (!f || f->magic != PFA_MAGIC || (f->flags & PFA_FL_SUBSTITUTE))
        return -1;
    // The casts fold two range checks into one: a negative number becomes a very large unsigned
    // one, so -1 turns into 4294967295 and fails the upper bound.
    unsigned m = (unsigned)method, type = (unsigned)f->location;
    if (m >= PFA_METHODS || kCodes[m] != code || type >= PFA_LOC_TYPES)
        return -1;
    const LocationRow &row = rows[type];
    if ((*fn = row.nothrow[m]))
        return FOUND_NOTHROW;
    if ((*fn = row.slots[m]))
        return 1;
    // An empty slot is quiet for type 0 and outside trace mode. In trace mode the answer is -1,
    // which sends the call to the general twin, where lookupRefused writes the report.
    return type == 0 || vyr_run_mode_current != PFA_TRACE_MODE ? 0 : -1;
}

// Adds noexcept to a method's pointer type and leaves result and arguments alone, so both calls in
// invokeMethod pass the same things.
template <class Fn> struct NothrowOf;
template <class R, class... A> struct NothrowOf<R (*)(A...)> {
    using type = R (*)(A...) noexcept;
};

/* A method that cannot throw is called through a noexcept type: nothing
** is left to do after it, so the call is a jump. */
template <class Fn, class... A> inline int invokeMethod(pfaloc_method_fn fn, bool nothrow, A... args)
{
    // The cast repeats the promise given at registration and checks nothing; a method that can
    // throw must not be registered through the nothrow entry.
    if (nothrow)
        return ((typename NothrowOf<Fn>::type)fn)(args...);
    return ((Fn)fn)(args...);
}

/* Every slot change: the nothrow copy goes first, then the slot. */
void storeSlot(LocationRow &row, int method, pfaloc_method_fn fn, bool nothrow)
{
    __atomic_store_n(&row.nothrow[method], nullptr, __ATOMIC_RELEASE);
    // The nothrow copy is filled last, after its slot. A look-up in between finds it null and
    // takes the slot instead, which merely costs the ordinary call.
    __atomic_store_n(&row.slots[method], fn, __ATOMIC_RELEASE);
    if (nothrow && fn)
        __atomic_store_n(&row.nothrow[method], fn, __ATOMIC_RELEASE);
    if (method == PFAM_PfaFree) {
        // The row's index is its location type, so type 3 sets bit 8. The mask has 32 bits, which
        // limits how many types there can be. Changing a PfaFree slot by any other way would leave
        // the mask stale and mislead a release.
        uint32_t bit = 1u << (&row - rows);
        if (fn)
            __atomic_fetch_or(&pfaFreeMethodTypes, bit, __ATOMIC_RELEASE);
        else
            __atomic_fetch_and(&pfaFreeMethodTypes, ~bit, __ATOMIC_RELEASE);
    }
}

// Shared by both registration entries. The type must be open, and a null fn empties the slot.
void registerMethod(int type, int method, int code, pfaloc_method_fn fn, bool nothrow)
{
    if (!slotChangeAllowed("pfa_loc_method_register", type, method))
        return;
    if (code < 0 || code >= PLM_CALL_CODES) {
        /* Stored all the same: the lookup's code check keeps it uncalled. */
        dbg_err_crash("pfa_loc_method_register", "unknown calling sequence code %d", code);
    } else if (code != kMethods[method].code) {
        // A known but different sequence is refused, because the dispatcher casts the stored
        // pointer to the type its own sequence stands for and would call it with the wrong
        // arguments.
        dbg_err_crash("pfa_loc_method_register", "%s should be %s, not %s", kMethods[method].name,
                      kCallNames[kMethods[method].code], kCallNames[code]);
        return;
    }
    storeSlot(rows[type], method, fn, nothrow);
}

/* The stream a stream method receives for a second record: its donor's
** when it is substituted; null when there is none. */
pfa_stream *secondStream(pfa_file *&g)
{
    // g is a reference and moves to the donor together with the stream, so the method receives a
    // record and a stream that belong together.
    for (int hops = 0; pfaValid(g) && g->stream; hops++) {
        if (!(g->flags & PFA_FL_SUBSTITUTE))
            return g->stream;
        if (hops == MAX_DONOR_HOPS)
            return nullptr;
        g = (pfa_file *)g->stream->handle;
    }
    return nullptr;
}

// Gives dispatchers one answer for a missing stream, separate from the -1 that stands for a
// missing method.
int streamMissing(const char *dispatcher)
{
    dbg_err_crash(dispatcher, "pfa_stream missing");
    return PFA_E_NO_STREAM;
}

} // namespace

// Defined outside the unnamed namespace because a release elsewhere tests it through
// pfainternal.h. It starts at 0, as no type has a free method before registration.
constinit uint32_t pfaFreeMethodTypes = 0;

// These three answer "?" for a number out of range, so the result can go straight into a message.
const char *pfaloc_method_name(int method) { return methodInRange(method) ? kMethods[method].name : "?"; }
const char *pfaloc_type_name(int type) { return typeInRange(type) ? kTypeNames[type] : "?"; }
const char *pfaloc_call_name(int code) { return code >= 0 && code < PLM_CALL_CODES ? kCallNames[code] : "?"; }

void pfa_loc_method_register_nothrow(int type, int method, int code, pfaloc_method_fn fn)
{
    // The caller vouches that fn cannot throw; this is the one registration entry that fills the
    // nothrow copy.
    registerMethod(type, method, code, fn, true);
}

extern "C" {

// Opens a type for its first registration, or closes the open one when type is 0. Answering 1 to
// an opening means the lock is held, so each successful opening, here or by append, needs its own
// closing call. Close one type before opening the next: there is a single currentType, and a
// closing call that finds it 0 is refused without unlocking.
int pfa_loc_register_setup(int type)
try {
    if (type == 0) {
        if (currentType == 0) {
            dbg_err_crash("pfa_loc_register_setup", "closing unopened registry");
            return 0;
        }
        // Cleared while the lock is still held, so that the next thread to open a type cannot have
        // its currentType wiped.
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
    // Tested under the lock, so two threads setting up the same type cannot both pass. The mark
    // outlives pfa_location_unregister: a withdrawn type is refused here and must be reopened
    // through append.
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
    // Reopens a type that was set up before, to add or change methods. All refusals come before
    // the lock is taken, so a 0 leaves nothing to close.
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
    // Testing registered before locking is enough, since the mark is not taken back once set.
    lockRegistration();
    currentType = type;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

void pfa_loc_method_register(int type, int method, int code, pfaloc_method_fn fn)
try {
    registerMethod(type, method, code, fn, false);
}
QMO_C_CATCH_VOID(qmoNullConv)

void pfa_loc_method_unregister(int type, int method)
try {
    // Needs the type to be open, like a registration; the emptied slot then counts as a method the
    // location lacks.
    if (slotChangeAllowed("pfa_loc_method_unregister", type, method))
        storeSlot(rows[type], method, nullptr, false);
}
QMO_C_CATCH_VOID(qmoNullConv)

int pfa_loc_type_inherit_methods(int type, int from)
try {
    // Copies nothing: it is the check both inheriting functions make first. The heir must be the
    // open type, and the parent must have been set up, though it may be incomplete.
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
    // Empty slots are copied too, so this replaces whatever the heir had registered. Inherit first
    // and register the heir's own methods afterwards. It is a copy of the moment: later changes to
    // the parent do not reach the heir.
    for (int m = 0; m < PFA_METHODS; m++)
        storeSlot(rows[type], m, rows[from].slots[m], rows[from].nothrow[m] != nullptr);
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
    // When the parent lacks the method, the heir's slot is emptied and the answer is 0, so a 0
    // from here can still have changed the row.
    storeSlot(rows[type], method, rows[from].slots[method], rows[from].nothrow[method] != nullptr);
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
    // Taken here because withdrawing needs no opened type, unlike the other slot changes.
    lockRegistration();
    LocationRow &row = rows[type];
    // PfaClaimLocation keeps its method. Emptying PfaFree also clears the type's bit in
    // pfaFreeMethodTypes through storeSlot.
    for (int m = 0; m < PFA_METHODS; m++)
        if (m != PFAM_PfaClaimLocation)
            storeSlot(row, m, nullptr, false);
    // Must follow the loop, which empties this slot as well. From here on access checks get 0,
    // whereas calls to the emptied methods get -1.
    storeSlot(row, PFAM_PfaAccess, (pfaloc_method_fn)accessNever, true);
    unlockRegistration();
    return 1;
}
QMO_C_CATCH(qmoNullConv)

int pfa_loc_is_registered(int type)
try {
    // Still 1 for a withdrawn location, whose mark stays set.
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
    // On return *record may be the donor; the method found must be called with that one.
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
    // An empty slot is a plain no. For a filled one the location decides, so callers should test
    // for nonzero, not for 1.
    if (!methodInRange(method) || !rows[record->location].slots[method])
        return 0;
    /* -1 when the location has no method 81: every filled slot counts. */
    return pfaloc_call_FI(record, PFAM_PfaLocSupportsMethod, method);
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"

/* ---- the dispatchers, one per calling sequence ----
** Each exported dispatcher handles the common case itself: a plain record
** whose location has the method, or lacks it quietly. Anything else (an
** invalid record, a substitute stream, a report to make) goes to its general
** twin, which walks donors as pfaloc_get_func does. Only the method call may
** throw: a method registered as unable to throw is reached by a jump. */

/* How a body starts: `found` and `fn` from the look-up, or an early answer. */
#define PLM_FIND_FAST(letters, general)                                                                                \
    pfaloc_method_fn fn = nullptr;                                                                                     \
    int found = plainLookup(f, method, PLM_CALL_##letters, &fn);                                                       \
    if (found <= 0)                                                                                                    \
        return found == 0 ? -1 : general;
// Passes &f, so after a donor walk the rest of the body uses the donor and its stream. The second
// parameter is unused; it is there so that both look-ups fit the same body macros.
#define PLM_FIND_GENERAL(letters, general)                                                                             \
    pfaloc_method_fn fn = nullptr;                                                                                     \
    int found = lookupRecord(&f, method, PLM_CALL_##letters, &fn);                                                     \
    if (found != 1)                                                                                                    \
        return found == PFA_E_NO_STREAM ? found : -1;
// The letters select the pointer type to cast to, which is why the look-up must have matched the
// same sequence's code.
#define PLM_INVOKE(letters, ...) invokeMethod<pfaloc_##letters##_fn>(fn, found == FOUND_NOTHROW, __VA_ARGS__)

// args is a parenthesised list that brings its own leading comma, so a sequence without extra
// arguments leaves just f: (, a) gives f, a and () gives f.
#define PLM_BODY_REC(letters, args, FIND, general)                                                                     \
    FIND(letters, general)                                                                                             \
    return PLM_INVOKE(letters, f PLM_UNPAREN args);
// The stream is tested after the look-up, so a missing method answers -1 even when the stream is
// missing too. The method itself can count on a stream.
#define PLM_BODY_STREAM(letters, args, FIND, general)                                                                  \
    FIND(letters, general)                                                                                             \
    if (!f->stream)                                                                                                    \
        return streamMissing("pfaloc_call_" #letters);                                                                 \
    return PLM_INVOKE(letters, f, f->stream PLM_UNPAREN args);
// The method is chosen by f's location alone; g contributes its record and stream, both taken from
// its donor when it is substituted.
#define PLM_BODY_TWO(letters, args, FIND, general)                                                                     \
    FIND(letters, general)                                                                                             \
    pfa_stream *gs = secondStream(g);                                                                                  \
    if (!f->stream || !gs)                                                                                             \
        return streamMissing("pfaloc_call_" #letters);                                                                 \
    return PLM_INVOKE(letters, f, f->stream, g, gs PLM_UNPAREN args);
/* A record without a stream passes a stand-by slot the method must leave
** alone. */
#define PLM_BODY_STANDBY(letters, args, FIND, general)                                                                 \
    FIND(letters, general)                                                                                             \
    if (f->stream)                                                                                                     \
        return PLM_INVOKE(letters, f, f->stream, g PLM_UNPAREN args);                                                  \
    pfa_stream standby, untouched;                                                                                     \
    memset(&standby, 0, sizeof standby);                                                                               \
    memset(&untouched, 0, sizeof untouched);                                                                           \
    int result = PLM_INVOKE(letters, f, &standby, g PLM_UNPAREN args);                                                 \
    if (memcmp(&standby, &untouched, sizeof standby) != 0)                                                             \
        dbg_err_crash("pfaloc_call_" #letters, "stream not provided by caller but modified by function");              \
    return result;
// Has no record, so there is no donor, no stream test and no general twin; FIND and general go
// unused. The method is called the ordinary way even if registered as nothrow.
#define PLM_BODY_LOC(letters, args, FIND, general)                                                                     \
    pfaloc_method_fn fn = nullptr;                                                                                     \
    if (!lookupLow(type, method, PLM_CALL_##letters, &fn))                                                             \
        return -1;                                                                                                     \
    return ((pfaloc_##letters##_fn)fn)(PLM_AFTER_COMMA args);

/* The general twins (none for LOC, whose dispatcher has no record). */
#define PLM_GENERAL_REC(letters, params, args)                                                                         \
    __attribute__((noinline)) int general_##letters(pfa_file *f, int method PLM_UNPAREN params)                        \
    {                                                                                                                  \
        PLM_BODY_REC(letters, args, PLM_FIND_GENERAL, )                                                                \
    }
// The last argument is empty because a twin has nothing further to fall back on. The twins have no
// barrier of their own: they run inside the dispatcher's try, which catches what the method
// throws.
#define PLM_GENERAL_STREAM(letters, params, args)                                                                      \
    __attribute__((noinline)) int general_##letters(pfa_file *f, int method PLM_UNPAREN params)                        \
    {                                                                                                                  \
        PLM_BODY_STREAM(letters, args, PLM_FIND_GENERAL, )                                                             \
    }
#define PLM_GENERAL_TWO(letters, params, args)                                                                         \
    __attribute__((noinline)) int general_##letters(pfa_file *f, int method, pfa_file *g PLM_UNPAREN params)           \
    {                                                                                                                  \
        PLM_BODY_TWO(letters, args, PLM_FIND_GENERAL, )                                                                \
    }
#define PLM_GENERAL_STANDBY(letters, params, args)                                                                     \
    __attribute__((noinline)) int general_##letters(pfa_file *f, int method, pfa_file *g PLM_UNPAREN params)           \
    {                                                                                                                  \
        PLM_BODY_STANDBY(letters, args, PLM_FIND_GENERAL, )                                                            \
    }
// Empty on purpose: the list is expanded for all forms, so each form needs this macro even when it
// makes no twin.
#define PLM_GENERAL_LOC(letters, params, args)
// Hands over the dispatcher's f untouched, since plainLookup does not move it, and the twin starts
// its walk from the caller's record.
#define PLM_GENERAL_CALL_REC(letters, args) general_##letters(f, method PLM_UNPAREN args)
#define PLM_GENERAL_CALL_STREAM PLM_GENERAL_CALL_REC
#define PLM_GENERAL_CALL_TWO(letters, args) general_##letters(f, method, g PLM_UNPAREN args)
#define PLM_GENERAL_CALL_STANDBY PLM_GENERAL_CALL_TWO
// A filler that PLM_BODY_LOC does not use; it just has to expand to something valid.
#define PLM_GENERAL_CALL_LOC(letters, args) 0

namespace {
// First pass over the list, making the twins before the dispatchers that name them. PLM_SEQ is
// defined anew for each pass with no #undef here, so the list itself has to undefine it at its
// end.
#define PLM_SEQ(code, letters, form, params, args) PLM_GENERAL_##form(letters, params, args)
#include "fileaccess/pfaloc_calls.def"
} // namespace

extern "C" {

// Second pass: one exported dispatcher for each row. A new row thus brings its name, twin and
// dispatcher along, provided its form has the DISPATCH, BODY, GENERAL and GENERAL_CALL macros.
#define PLM_SEQ(code, letters, form, params, args)                                                                     \
    PLM_DISPATCH_##form(letters, params)                                                                               \
    try {                                                                                                              \
        PLM_BODY_##form(letters, args, PLM_FIND_FAST, PLM_GENERAL_CALL_##form(letters, args))                          \
    }                                                                                                                  \
    QMO_C_CATCH(pfaCallConv)
#include "fileaccess/pfaloc_calls.def"

} // extern "C"
