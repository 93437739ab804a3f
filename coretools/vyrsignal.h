/*
** Signal handler sets and stacks: a portable layer over the process's signal
** handling. A module that must survive a fault inside a risky stretch of work
** describes the signals once as a handler set, installs the set before the
** stretch and restores the earlier handlers after it.
**
** Handlers go in with sigaction, so a handler may leave its signal with
** siglongjmp; the action found is kept whole in the saved entry and put back
** exactly. Signal 14 (the alarm) is the core's own: its handler is kept here
** and never given to the system. Signal -1 marks a signal the platform does
** not support: its entries install nothing and are skipped on restore.
** Signal masks are not supported: their operations answer status 4, which
** counts as done. Nothing here installs a handler of its own accord; only
** what a caller asks for goes in.
**
** Status codes: 0 done, 1 bad arguments, 2 system error, 3 application
** error, 4 operation not supported. Every text goes to standard error through
** trace_fprintf.
*/
#pragma once

#include <csignal>
#include <cstdint>

#include "platform/vyrexport.h"

struct vyr_proc_rec;

typedef void (*vyr_sig_handler)(int signal);
/* Signal n is bit n mod 32. */
typedef uint32_t vyr_sigset32;

enum {
    SIG_STATUS_DONE = 0,
    SIG_STATUS_BAD_ARGS = 1,
    SIG_STATUS_SYSTEM_ERROR = 2,
    SIG_STATUS_APPLICATION_ERROR = 3,
    SIG_STATUS_NOT_SUPPORTED = 4,
    SIG_UNSUPPORTED = -1,
    SIG_NAME_SIZE = 40, /* 39 characters and the terminator */
    MAX_SIGSTACK_SIZE = 20,
    SIG_STACK_SIGNALS = 40, /* stacks for signals 0 to 39 */
    VYR_SIGALRM = 14,
};

struct sig_handler_entry {
    int signal;
    vyr_sig_handler handler;
    vyr_sigset32 mask;
    vyr_sigset32 second_mask; /* applied on installation */
    int flags;                /* sigaction flags the caller adds */
    char name[SIG_NAME_SIZE];
    /* The system's action this entry received as a replaced handler; an
    ** entry holding one is installed as exactly that action. */
    int has_action;
    struct sigaction action;
};

struct ctsu_handler_set {
    sig_handler_entry *entries;
    sig_handler_entry *saved;      /* the handlers found at installation */
    sig_handler_entry **installed; /* into saved; null: nothing to restore */
    int count;
    int in_use;
};

VYR_BEGIN_C

/* Signal 14 keeps the handler and returns it; any other signal gets it
** through sigaction (restarting interrupted calls) and returns the replaced
** handler, or SIG_ERR. */
VYR_EXPORT vyr_sig_handler vyr_signal(int signal, vyr_sig_handler handler);

/* One entry per signal, all with the handler and name (empty or null:
** "ctsu_set_signal_handlers"); 1, or 0 for bad arguments, a set that is
** installed, or no memory. An earlier initialisation's arrays are released
** first, so the set must start zeroed. */
VYR_EXPORT int ctsu_init_signal_handlers(ctsu_handler_set *set, const int *signals, int count, vyr_sig_handler handler,
                                         const char *name);
/* Installs every entry, keeping the handlers found; 0 when refused. */
VYR_EXPORT int ctsu_set_signal_handlers(ctsu_handler_set *set);
/* Puts the handlers found back; 0 when refused. */
VYR_EXPORT int ctsu_restore_signal_handlers(ctsu_handler_set *set);
/* Releases the arrays; 0 (nothing done) while the set is installed. */
VYR_EXPORT int ctsu_release_signal_handlers(ctsu_handler_set *set);

/* Clears the entry, then stores what is given; 1, 0 for a null entry. Names
** keep 39 bytes; an unsupported signal's name ends in "UNSUPPORTED". */
VYR_EXPORT int sig_entry_fill(sig_handler_entry *entry, int signal, vyr_sig_handler handler, const vyr_sigset32 *mask,
                              const vyr_sigset32 *second_mask, int flags, const char *name);
/* Installs the entry; the replaced handler goes to *previous when given. */
VYR_EXPORT int sig_install(const sig_handler_entry *entry, sig_handler_entry *previous);
/* The current handler of a signal, read without changing it. */
VYR_EXPORT int sig_query(int signal, sig_handler_entry *out);
/* 1 done, 0 failed. */
VYR_EXPORT int sig_set_handler(const sig_handler_entry *entry, sig_handler_entry *previous);
VYR_EXPORT int sig_restore_handler(const sig_handler_entry *saved);

/* Each answers 0 for a null set; the others 1. */
VYR_EXPORT int sigset_clear(vyr_sigset32 *set);
VYR_EXPORT int sigset_fill(vyr_sigset32 *set);
VYR_EXPORT int sigset_add(int signal, vyr_sigset32 *set);
VYR_EXPORT int sigset_del(int signal, vyr_sigset32 *set);
VYR_EXPORT int sigset_has(int signal, const vyr_sigset32 *set);
VYR_EXPORT int sigset_is_empty(const vyr_sigset32 *set);
/* "0x%x" on standard error. */
VYR_EXPORT int sigset_print(const vyr_sigset32 *set);
/* 1 when done (masks answer "not supported", which counts as done; the old
** mask reads as empty); 0 when both are null. */
VYR_EXPORT int sig_set_mask(const vyr_sigset32 *new_mask, vyr_sigset32 *old_mask);
/* The pending signals, always none here; 0, or 1 for a null set. */
VYR_EXPORT int signals_pending(vyr_sigset32 *set);

/* 1 when sent or not supported, 0 otherwise; the outcome goes to standard
** error. Signal -1 answers 1 at once; 15 ends the record's process (exit code
** -1), any other signal is not supported. The calling process's own record
** is refused as a system error, and so is a thread's: neither can be ended
** from here. */
VYR_EXPORT int sig_send(struct vyr_proc_rec *rec, int signal);
/* Ends the process through vyr_exit (0); returns only when a host's exit
** hook takes the exit over. */
VYR_EXPORT void sig_default_action(void);

/* 1 raised, 0 otherwise (signal -1 at once, a refused raise). */
VYR_EXPORT int sig_raise(int signal);
/* Installs one handler, keeping nothing; 0. */
VYR_EXPORT int sig_set_simple(int signal, vyr_sig_handler handler);
/* The handler for SIGINT and SIGTERM. */
VYR_EXPORT void vyr_set_interrupt_handler(vyr_sig_handler handler);
/* The first call holds the handler in an unsupported-signal entry (nothing is
** installed); every call returns the handler held. */
VYR_EXPORT vyr_sig_handler sig_hold_unsupported_once(vyr_sig_handler handler);

/* Debug stacks of MAX_SIGSTACK_SIZE entries per signal 0 to 39. */
/* 0, 3 when the signal's stack is full, 1 for bad arguments. */
VYR_EXPORT int sig_stack_push(const sig_handler_entry *entry);
/* Drops the top; 0 and the new top, 3 when at most one entry is left, 1 for
** bad arguments. */
VYR_EXPORT int sig_stack_pop(int signal, sig_handler_entry **top);
/* Index of the top entry: 0 when empty or holding one; -1 for a signal
** without a stack. */
VYR_EXPORT int sig_stack_top(int signal);
VYR_EXPORT int sig_stack_init(void);

VYR_END_C
