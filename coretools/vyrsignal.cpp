/*
 * Installs, saves and restores signal handlers through sigaction, and raises signals or sends them
 * to process records. An entry is filled by sig_entry_fill and goes through sig_set_handler to
 * sig_install, which gives back the former action for sig_restore_handler. The ctsu_ calls do the
 * same for a whole set, in the order init, set, restore, release, with in_use guarding that order.
 * Installs and queries of VYR_SIGALRM touch only a variable here, and SIG_UNSUPPORTED is accepted
 * without installing anything. The handler stacks are separate tables that install nothing.
 */
#include "coretools/vyrsignal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrexit.h"
#include "coretools/vyrproc.h"
#include "coretools/vyrtrace.h"

namespace {

const char kDefaultSetName[] = "ctsu_set_signal_handlers";
const char kUnsupported[] = "UNSUPPORTED";
// The 27 kept bytes, the 11 of the mark and the terminator make 39, which the entry's name field
// must be able to hold.
enum { UNSUPPORTED_NAME_KEEP = 27 }; /* a longer name takes the mark from its 28th character */

// Only remembered: installing for VYR_SIGALRM stores the handler here and does not reach the
// system.
vyr_sig_handler alarmHandler = nullptr;

// Indexed by signal number and then by depth; sigStackCount tells how many slots of each row are
// in use.
sig_handler_entry sigStacks[SIG_STACK_SIGNALS][MAX_SIGSTACK_SIZE];
int sigStackCount[SIG_STACK_SIGNALS];

void copyName(char *to, const char *from, size_t keep)
{
    // The target needs keep + 1 bytes, and a null source gives an empty name. If the cut falls
    // inside a character, n moves back to its first byte: with keep 4, "abc" and a two-byte
    // letter, n goes from 4 to 3 and "abc" is left.
    size_t n = from ? strnlen(from, keep) : 0;
    /* Never end on half a UTF-8 character. */
    if (from && n == keep && from[n])
        while (n > 0 && ((unsigned char)from[n] & 0xC0) == 0x80)
            n--;
    memcpy(to, from ? from : "", n);
    to[n] = 0;
}

/* What a send or a raise ends with, by status. */
void printOutcome(int status)
{
    // Indexed directly by status, so the order of the texts has to match the numbers of the
    // SIG_STATUS_ constants.
    static const char *const texts[] = {"SENT SIGNAL\n", "BAD ARGS\n", "SYSTEM ERROR\n", "APPLICATION ERROR\n",
                                        "OPERATION NOT SUPPORTED\n"};
    trace_fprintf(stderr, "%s", texts[status]);
}

/* A record of the calling process is refused: the host's process ends only
** through the calls whose job that is (vyr_exit, sig_default_action). */
int sendTerm(vyr_proc_rec *rec)
{
    if (rec->kind == VYR_PROC_PROCESS && rec->id == vyr_getpid())
        return SIG_STATUS_SYSTEM_ERROR;
    return vyr_proc_terminate(rec) ? SIG_STATUS_DONE : SIG_STATUS_SYSTEM_ERROR;
}

/* The text the C runtime's perror would write, through the trace output. */
void reportErrno(const char *what) { trace_fprintf(stderr, "%s: %s\n", what, strerror(errno)); }

// Keeps the whole former action, so its flags and mask come back on restore; has_action tells
// sig_install to use it. The handler field is taken from whichever of the two function members
// SA_SIGINFO says is in use.
void takeAction(sig_handler_entry *to, int signal, const struct sigaction &action)
{
    to->signal = signal;
    to->handler =
        (action.sa_flags & SA_SIGINFO) ? (vyr_sig_handler)(void (*)(void))action.sa_sigaction : action.sa_handler;
    to->has_action = 1;
    to->action = action;
}

bool stackSignal(int signal) { return signal >= 0 && signal < SIG_STACK_SIGNALS; }

// Brings any number into 0 to 31, which keeps the shifts defined: 33 gives 1 and -1 gives 31.
// Signals 32 apart therefore share a bit.
unsigned bitOf(int signal) { return (unsigned)(((signal % 32) + 32) % 32); }

// The pointers must be null or own their memory, so a set has to be zeroed before its first init.
// Clearing them and the count allows a repeated call and makes ctsu_set_signal_handlers refuse the
// set.
void releaseArrays(ctsu_handler_set *set)
{
    rlsmem(set->entries);
    rlsmem(set->saved);
    rlsmem(set->installed);
    set->entries = set->saved = nullptr;
    set->installed = nullptr;
    set->count = 0;
}

} // namespace

extern "C" {

vyr_sig_handler vyr_signal(int signal, vyr_sig_handler handler)
try {
    if (signal == VYR_SIGALRM) {
        alarmHandler = handler;
        return handler;
    }
    struct sigaction act = {}, old = {};
    act.sa_handler = handler;
    sigemptyset(&act.sa_mask);
    // System calls interrupted by the signal are resumed where the system allows it, instead of
    // failing with EINTR.
    act.sa_flags = SA_RESTART;
    if (sigaction(signal, &act, &old) != 0)
        return SIG_ERR;
    return old.sa_handler;
}
QMO_C_CATCH(qmoCrtConv)

int sig_entry_fill(sig_handler_entry *entry, int signal, vyr_sig_handler handler, const vyr_sigset32 *mask,
                   const vyr_sigset32 *second_mask, int flags, const char *name)
try {
    if (!entry)
        return 0;
    // Zeroing also clears has_action, so sig_install will build the action from the handler and
    // flags given here.
    memset(entry, 0, sizeof *entry);
    entry->signal = signal;
    entry->handler = handler;
    if (mask)
        entry->mask = *mask;
    if (second_mask)
        entry->second_mask = *second_mask;
    entry->flags = flags;
    if (signal == SIG_UNSUPPORTED) {
        // The shorter limit leaves room for the mark: a plain 40-letter name keeps its first 27
        // letters and then reads UNSUPPORTED.
        copyName(entry->name, name, UNSUPPORTED_NAME_KEEP);
        strcat(entry->name, kUnsupported);
    } else {
        copyName(entry->name, name, SIG_NAME_SIZE - 1);
    }
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int sig_install(const sig_handler_entry *entry, sig_handler_entry *previous)
try {
    if (!entry)
        return SIG_STATUS_BAD_ARGS;
    if (entry->signal == SIG_UNSUPPORTED) {
        // Marking the saved entry too makes a later restore of it succeed without doing anything.
        if (previous)
            previous->signal = SIG_UNSUPPORTED;
        return SIG_STATUS_NOT_SUPPORTED;
    }
    if (entry->signal == VYR_SIGALRM) {
        // Read before the change, because vyr_signal answers with the new handler for this number,
        // not the old one.
        vyr_sig_handler old = alarmHandler;
        vyr_signal(VYR_SIGALRM, entry->has_action ? entry->action.sa_handler : entry->handler);
        if (previous) {
            struct sigaction was = {};
            was.sa_handler = old;
            takeAction(previous, VYR_SIGALRM, was);
        }
        return SIG_STATUS_DONE;
    }
    struct sigaction act = {}, old = {};
    // An entry that came from the system is put back whole; one from sig_entry_fill gets a fresh
    // action with an empty mask.
    if (entry->has_action) {
        act = entry->action;
    } else {
        act.sa_handler = entry->handler;
        sigemptyset(&act.sa_mask);
        // The handler is stored as the one-argument member, so the flag that announces the
        // three-argument form must not be set with it.
        act.sa_flags = entry->flags & ~SA_SIGINFO;
    }
    if (sigaction(entry->signal, &act, &old) != 0)
        return SIG_STATUS_SYSTEM_ERROR;
    // The former action is handed over only after the change has worked.
    if (previous)
        takeAction(previous, entry->signal, old);
    return SIG_STATUS_DONE;
}
QMO_C_CATCH(qmoCrtConv)

int sig_query(int signal, sig_handler_entry *out)
try {
    if (!out)
        return SIG_STATUS_BAD_ARGS;
    memset(out, 0, sizeof *out);
    out->signal = signal;
    if (signal == SIG_UNSUPPORTED)
        return SIG_STATUS_NOT_SUPPORTED;
    // The alarm is answered from alarmHandler. For other signals, sigaction with a null new action
    // reports the current one and changes nothing.
    struct sigaction current = {};
    if (signal == VYR_SIGALRM)
        current.sa_handler = alarmHandler;
    else if (sigaction(signal, nullptr, &current) != 0)
        return SIG_STATUS_SYSTEM_ERROR;
    takeAction(out, signal, current);
    return SIG_STATUS_DONE;
}
QMO_C_CATCH(qmoCrtConv)

int sig_set_handler(const sig_handler_entry *entry, sig_handler_entry *previous)
try {
    if (entry && entry->signal == SIG_UNSUPPORTED) {
        if (previous)
            previous->signal = SIG_UNSUPPORTED;
        return 1;
    }
    // Clears old contents, so after a failure the caller does not see an earlier saved action.
    if (previous)
        memset(previous, 0, sizeof *previous);
    int status = sig_install(entry, previous);
    if (status != SIG_STATUS_DONE && status != SIG_STATUS_NOT_SUPPORTED) {
        // A null entry never reached a system call, so errno is set here to give reportErrno a
        // matching reason.
        if (status == SIG_STATUS_BAD_ARGS)
            errno = EINVAL;
        reportErrno("INSTALL_SIGNAL_HANDLER : Failed in Install");
        return 0;
    }
    // The entry cannot be null at this point: sig_install would have answered SIG_STATUS_BAD_ARGS.
    if (sigset_is_empty(&entry->second_mask))
        return 1;
    if (!sig_set_mask(&entry->second_mask, previous ? &previous->second_mask : nullptr)) {
        trace_fprintf(stderr, "UNABLE TO SET MASK ON INSTALL\n");
        return 0;
    }
    return 1;
}
QMO_C_CATCH(qmoCrtZeroConv)

int sig_restore_handler(const sig_handler_entry *saved)
try {
    if (!saved)
        return 0;
    if (saved->signal == SIG_UNSUPPORTED)
        return 1;
    if (sig_install(saved, nullptr) != SIG_STATUS_DONE) {
        reportErrno("INSTALL_SIGNAL_HANDLER : Failed in Restore");
        return 0;
    }
    // An empty mask means none was saved with the entry, so there is none to put back.
    if (!sigset_is_empty(&saved->second_mask) && !sig_set_mask(&saved->second_mask, nullptr)) {
        trace_fprintf(stderr, "UNABLE TO SET MASK ON INSTALL\n");
        return 0;
    }
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int ctsu_init_signal_handlers(ctsu_handler_set *set, const int *signals, int count, vyr_sig_handler handler,
                              const char *name)
try {
    // A set in use is refused because its saved array holds the only record of the handlers to
    // bring back.
    if (!set || !signals || count < 1 || set->in_use)
        return 0;
    // A set may be initialised again after a restore; its earlier arrays go first.
    releaseArrays(set);
    size_t n = (size_t)count;
    set->entries = (sig_handler_entry *)getmem_null(n * sizeof(sig_handler_entry));
    set->saved = (sig_handler_entry *)getmem_null(n * sizeof(sig_handler_entry));
    set->installed = (sig_handler_entry **)getmem_null(n * sizeof(sig_handler_entry *));
    if (!set->entries || !set->saved || !set->installed) {
        releaseArrays(set);
        return 0;
    }
    // Only these two need clearing, as sig_entry_fill zeroes each entry itself. A null in
    // installed means "nothing to restore".
    memset(set->saved, 0, n * sizeof(sig_handler_entry));
    memset(set->installed, 0, n * sizeof(sig_handler_entry *));
    const char *setName = name && *name ? name : kDefaultSetName;
    for (int i = 0; i < count; i++)
        sig_entry_fill(&set->entries[i], signals[i], handler, nullptr, nullptr, 0, setName);
    set->count = count;
    set->in_use = 0;
    return 1;
}
QMO_C_CATCH(qmoCrtZeroConv)

int ctsu_set_signal_handlers(ctsu_handler_set *set)
try {
    if (!set || set->count <= 0 || !set->entries)
        return 0;
    if (set->in_use) {
        dbg_err_crash("ctsu_set_signal_handlers", "Handlers already in use.");
        return 0;
    }
    set->in_use = 1;
    // Goes from last to first while the restore goes from first to last. With one signal listed
    // twice, slot 1 saves the original handler and slot 0 the set's own; the restore puts back
    // slot 0 and then slot 1, ending with the original.
    for (int i = set->count - 1; i >= 0; i--) {
        if (set->installed[i])
            dbg_err_crash("ctsu_set_signal_handlers", "Set handlers twice without intervening restore");
        // A failed installation leaves null, so the restore passes over that slot; the others are
        // still installed and the call returns 1.
        set->installed[i] = sig_set_handler(&set->entries[i], &set->saved[i]) ? &set->saved[i] : nullptr;
    }
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int ctsu_restore_signal_handlers(ctsu_handler_set *set)
try {
    if (!set || !set->installed || set->count <= 0)
        return 0;
    if (!set->in_use) {
        dbg_err_crash("ctsu_restore_signal_handlers", "Can't restore handlers twice.");
        return 0;
    }
    set->in_use = 0;
    /* The reverse of the installation order, so that a signal listed twice
    ** ends with the handler found before the first installation. */
    for (int i = 0; i < set->count; i++)
        if (set->installed[i]) {
            sig_restore_handler(set->installed[i]);
            // Cleared whether or not the restore worked, so that the next set call does not report
            // a double installation.
            set->installed[i] = nullptr;
        }
    return 1;
}
QMO_C_CATCH(qmoCrtZeroConv)

int ctsu_release_signal_handlers(ctsu_handler_set *set)
try {
    // Freeing the arrays while handlers are installed would lose the saved actions, so the set
    // must be restored first.
    if (!set || set->in_use)
        return 0;
    releaseArrays(set);
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int sigset_clear(vyr_sigset32 *set)
try {
    if (!set)
        return 0;
    *set = 0;
    return 1;
}
QMO_C_CATCH(qmoCrtZeroConv)

int sigset_fill(vyr_sigset32 *set)
try {
    if (!set)
        return 0;
    *set = 0xFFFFFFFFu;
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int sigset_add(int signal, vyr_sigset32 *set)
try {
    if (!set)
        return 0;
    *set |= 1u << bitOf(signal);
    return 1;
}
QMO_C_CATCH(qmoCrtZeroConv)

int sigset_del(int signal, vyr_sigset32 *set)
try {
    if (!set)
        return 0;
    *set &= ~(1u << bitOf(signal));
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int sigset_has(int signal, const vyr_sigset32 *set)
try {
    // The shift binds tighter than the &, so this tests the signal's single bit. A null set has no
    // signals.
    return set && (*set >> bitOf(signal) & 1u) ? 1 : 0;
}
QMO_C_CATCH(qmoCrtZeroConv)

int sigset_is_empty(const vyr_sigset32 *set)
try {
    // Null is not reported as empty: it gives 0, as a set with members does.
    return set && *set == 0 ? 1 : 0;
}
QMO_C_CATCH(qmoCrtConv)

int sigset_print(const vyr_sigset32 *set)
try {
    if (!set)
        return 0;
    trace_fprintf(stderr, "0x%x", *set);
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int sig_set_mask(const vyr_sigset32 *new_mask, vyr_sigset32 *old_mask)
try {
    if (!new_mask && !old_mask)
        return 0;
    /* Reading and applying both answer "not supported", which is done. */
    if (old_mask)
        *old_mask = 0;
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int signals_pending(vyr_sigset32 *set)
try {
    if (!set)
        return SIG_STATUS_BAD_ARGS;
    *set = 0;
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int sig_raise(int signal)
try {
    if (signal == SIG_UNSUPPORTED)
        return 0;
    trace_fprintf(stderr, "RAISING SIGNAL : Signal number : %d\n", signal);
    // raise returns after the handler has run, so the closing message appears only if the process
    // survives the signal.
    if (raise(signal) != 0) {
        printOutcome(SIG_STATUS_APPLICATION_ERROR);
        return 0;
    }
    trace_fprintf(stderr, "Raised Signal number : %d\n", signal);
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

int sig_send(vyr_proc_rec *rec, int signal)
try {
    trace_fprintf(stderr, "SENDING SIGNAL : Signal number : %d\n", signal);
    if (signal == SIG_UNSUPPORTED)
        return 1;
    // Only SIGTERM is carried out, as a termination of the process. Other signals print that they
    // are not supported, yet the call still returns 1 for them.
    int status = !rec ? SIG_STATUS_BAD_ARGS : signal != SIGTERM ? SIG_STATUS_NOT_SUPPORTED : sendTerm(rec);
    printOutcome(status);
    return status == SIG_STATUS_DONE || status == SIG_STATUS_NOT_SUPPORTED ? 1 : 0;
}
QMO_C_CATCH(qmoCrtConv)

void sig_default_action(void)
try {
    trace_fprintf(stderr, "signal handler code should be executed here \n");
    vyr_exit(0);
}
QMO_C_CATCH_VOID(qmoCrtConv)

int sig_set_simple(int signal, vyr_sig_handler handler)
try {
    vyr_signal(signal, handler);
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

void vyr_set_interrupt_handler(vyr_sig_handler handler)
try {
    sig_set_simple(SIGINT, handler);
    sig_set_simple(SIGTERM, handler);
}
QMO_C_CATCH_VOID(qmoCrtConv)

vyr_sig_handler sig_hold_unsupported_once(vyr_sig_handler handler)
try {
    static sig_handler_entry held, saved;
    static int done = 0;
    // The first caller's handler is kept for good; later calls ignore their argument and get that
    // first one back.
    if (!done) {
        sig_entry_fill(&held, SIG_UNSUPPORTED, handler, nullptr, nullptr, 0, "sig_hold_unsupported_once");
        sig_set_handler(&held, &saved);
        done = 1;
    }
    return held.handler;
}
QMO_C_CATCH(qmoCrtConv)

int sig_stack_push(const sig_handler_entry *entry)
try {
    if (!entry || !stackSignal(entry->signal))
        return SIG_STATUS_BAD_ARGS;
    int &count = sigStackCount[entry->signal];
    if (count >= MAX_SIGSTACK_SIZE) {
        trace_fprintf(stderr, "EXCEEDED DEBUG SIGNAL HANDLER STACK\n");
        trace_fprintf(stderr, "INCREASE THE VALUE OF MAX_SIGSTACK_SIZE \n");
        return SIG_STATUS_APPLICATION_ERROR;
    }
    // The entry is copied, so the caller's may go away after the push.
    sigStacks[entry->signal][count++] = *entry;
    return SIG_STATUS_DONE;
}
QMO_C_CATCH(qmoCrtConv)

int sig_stack_pop(int signal, sig_handler_entry **top)
try {
    if (!top || !stackSignal(signal))
        return SIG_STATUS_BAD_ARGS;
    int &count = sigStackCount[signal];
    // The bottom entry cannot be popped: a count of 2 drops to 1 and hands out slot 0, while a
    // count of 1 is reported as exhausted.
    if (count <= 1) {
        trace_fprintf(stderr, "EXHAUSTED DEBUG SIGNAL HANDLER STACK\n");
        return SIG_STATUS_APPLICATION_ERROR;
    }
    // Only the count changes. The pointer given back leads into the table itself, and its slot can
    // be overwritten once further pops and a push reach it.
    count--;
    *top = &sigStacks[signal][count - 1];
    return SIG_STATUS_DONE;
}
QMO_C_CATCH(qmoCrtConv)

int sig_stack_top(int signal)
try {
    if (!stackSignal(signal))
        return -1;
    int count = sigStackCount[signal];
    // The index of the top slot: 3 entries give 2. An empty stack and one with a single entry both
    // give 0.
    return count > 1 ? count - 1 : 0;
}
QMO_C_CATCH(qmoCrtConv)

int sig_stack_init(void)
try {
    static sig_handler_entry defaultEntry;
    static int done = 0;
    if (!done) {
        sig_entry_fill(&defaultEntry, 0, nullptr, nullptr, nullptr, 0, "DEFAULT");
        done = 1;
    }
    return 1;
}
QMO_C_CATCH(qmoCrtConv)

} // extern "C"
