/*
 * Formats and prints three kinds of report, and for the most serious kind decides whether the
 * process goes on or ends. The variadic and list entry points meet in one body per kind, which
 * holds that kind's recursive mutex while it copies the message out and prints it. The enable
 * word, the callbacks and the decisions cached by the first serious report are process-wide. Run
 * mode and interaction mode must therefore be in place before that first report, which reads them
 * once for the cached decisions.
 */
#include "coretools/vyrdebug.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "coretools/vyrrunmode.h"
#include "coretools/vyrtrace.h"

namespace {

// Both sizes count the terminator, so 259 bytes of text fit.
enum { MESSAGE_LOCAL = 260, HOOK_TEXT = 260 };

const char kContinuing[] = "dbg_err_crash() -- continuing from serious error (%s).\n";
const char kCrashing[] = "dbg_err_crash() -- crashing out in ORDER_DEBUG ONLY.";

int enableWord = 0;
// 1 while a serious report runs. The mutex is recursive and would let the same thread in again, so
// this flag is what stops a hook or callback that fails from nesting reports.
int reentered = 0;
// -1 is undecided, 0 goes on after every serious report, and other values end the process unless
// the veto callback objects.
int crashDecision = -1;
// -1 is undecided; 1 lets the veto callback be asked, 0 leaves it out.
int vetoDecision = -1;
dbg_veto_fn vetoCallback = nullptr;
dbg_message_hook_fn messageHook = nullptr;
dbg_text_hook_fn textHook = nullptr;
dbg_spare_hook_fn spareHook = nullptr;
int raiseSignal = 0;
int autoTraceback = 0;
thrMutex *errCrashMutex = nullptr;
thrMutex *orderDebugMutex = nullptr;
thrMutex *infoMutex = nullptr;

// When no mutex can be made the report goes ahead unlocked, and unlockReporter, finding the slot
// empty, does nothing.
void lockReporter(thrMutex **slot)
{
    if (thrMutex *m = dbg_lazy_recursive_mutex(slot))
        thrMutex_Lock(m);
}

void unlockReporter(thrMutex *&slot)
{
    if (thrMutex *m = __atomic_load_n(&slot, __ATOMIC_ACQUIRE))
        thrMutex_Unlock(m);
}

/* The formatted message copied out of the ring, which the printing reuses:
** a local buffer below 260 characters, else a block of its own. */
class MessageCopy {
public:
    explicit MessageCopy(const char *format, va_list args)
    {
        const char *text = format ? vyr_vsprintf(nullptr, format, args) : nullptr;
        if (!text)
            return;
        size_t n = strlen(text);
        // 259 characters and the terminator just fill the local buffer; at 260 a block of 261
        // bytes is taken. Without memory text() stays null, which callers print as an empty
        // message.
        char *to = n < MESSAGE_LOCAL ? m_local : (char *)getmem_null(n + 1);
        if (!to)
            return;
        memcpy(to, text, n + 1);
        m_text = to;
    }
    ~MessageCopy()
    {
        if (m_text && m_text != m_local)
            rlsmem(m_text);
    }
    // A copied object would point into the other's local buffer or release its block twice.
    MessageCopy(const MessageCopy &) = delete;
    MessageCopy &operator=(const MessageCopy &) = delete;
    const char *text() const { return m_text; }

private:
    char m_local[MESSAGE_LOCAL];
    char *m_text = nullptr;
};

// Gives 0 in interaction mode 1 when the run mode is one of the two below or DBG_ERR_SHOW_DIALOG
// is not set; otherwise 1.
int decideVeto()
{
    if (vyr_interaction_mode_get() != 1)
        return 1;
    int mode = get_run_mode();
    if (mode == 9029 || mode == -151)
        return 0;
    return getenv("DBG_ERR_SHOW_DIALOG") ? 1 : 0;
}

/* Appends src to the hook text within its 259 characters, never splitting a
** UTF-8 character. */
void appendBounded(char *dst, const char *src)
{
    // dst must hold at most 259 characters already, or room would wrap round to a huge value.
    size_t have = strlen(dst), room = HOOK_TEXT - 1 - have, n = strlen(src);
    if (n > room) {
        n = room;
        // src[n] is the first byte left out; while it continues a character, the cut moves back to
        // that character's lead byte. With 250 held, room is 9; a two-byte character at 8 and 9
        // makes n 8.
        while (n > 0 && ((unsigned char)src[n] & 0xC0) == 0x80)
            n--;
    }
    memcpy(dst + have, src, n);
    dst[have + n] = 0;
}

void showText(const char *text)
{
    wchar16 wide[HOOK_TEXT];
    if (vyr_str_to_wstr(wide, text))
        dbg_call_text_hook(wide, DBG_TEXT_HOOK_KIND);
}

/* The bodies stay out of line so that a silent report costs one test. */
__attribute__((noinline)) int errCrash(const char *name, const char *format, va_list args)
{
    // The enable word is tested here too because the list form arrives without a test of its own.
    if (!enableWord || reentered)
        return 0;
    lockReporter(&errCrashMutex);
    reentered = 1;
    // Decided once: a run mode changed after the first report no longer alters the outcome, though
    // dbg_set_crash_on_error does.
    if (crashDecision == -1)
        crashDecision = get_run_mode() != 0 ? 1 : 0;
    if (vetoDecision == -1)
        vetoDecision = decideVeto();

    char header[HOOK_TEXT] = "";
    const char *message = nullptr;
    {
        bool report = get_run_mode() != 0 && name;
        // The copy lives to the end of this block because message points into it and the veto
        // callback still receives it. With run mode 0 or no name nothing is formatted, and the
        // callback gets a null message.
        MessageCopy copy(report ? format : nullptr, args);
        if (report) {
            appendBounded(header, name);
            appendBounded(header, "  :");
            if (format) {
                message = copy.text();
                vyr_printf("%s:  %s\n", name, message ? message : "");
                if (message)
                    appendBounded(header, message);
            } else {
                vyr_printf("%s:  \n", name);
            }
        }
        // The callback is asked only when a crash is otherwise due, and its 0 means go on. With
        // crashDecision 1 and vetoDecision 1, a callback returning 0 continues and one returning 1
        // ends the process.
        bool goOn = crashDecision == 0 || (vetoDecision == 1 && vetoCallback && vetoCallback(name, message) == 0);
        if (!goOn) {
            if (name)
                showText(header);
            showText(kCrashing);
            trace_printf("%s\n", kCrashing);
            // Does not return, so the mutex stays held and the continuing message below is not
            // printed.
            dbg_raise_error();
        }
        vyr_printf(kContinuing, "ORDER_DEBUG");
        dbg_call_message_hook("dummy message", "dbg_err_crash() - continuing from serious error (ORDER_DEBUG).");
    }
    reentered = 0;
    unlockReporter(errCrashMutex);
    return 1;
}

__attribute__((noinline)) int orderDebug(const char *name, const char *format, va_list args)
{
    if (!enableWord)
        return 0;
    lockReporter(&orderDebugMutex);
    if (get_run_mode() != 0 && name) {
        MessageCopy copy(format, args);
        if (format)
            vyr_printf("%s:  %s (ORDER_DEBUG)\n", name, copy.text() ? copy.text() : "");
        else
            vyr_printf("%s:   (ORDER_DEBUG)\n", name);
    }
    unlockReporter(orderDebugMutex);
    return 1;
}

// Depends on the run mode alone, so notes appear even while the enable word is 0.
__attribute__((noinline)) int info(const char *name, const char *format, va_list args)
{
    if (get_run_mode() == 0)
        return 0;
    lockReporter(&infoMutex);
    MessageCopy copy(format, args);
    if (name)
        vyr_printf("%s:  ", name);
    // Printed through "%s" because the text is already formatted; a percent sign in it must not be
    // read as a token again.
    if (format)
        vyr_printf("%s", copy.text() ? copy.text() : "");
    vyr_printf(name ? " (INFO MESSAGE)\n" : "\n");
    unlockReporter(infoMutex);
    return 1;
}

typedef int (*ReporterBody)(const char *name, const char *format, va_list args);

/* The argument list's first element is the format. */
int fromList(ReporterBody body, const char *name, va_list args)
{
    va_list rest;
    // Taking the format off a copy leaves the caller's list where it was. The list must hold at
    // least that one pointer, which may be null.
    va_copy(rest, args);
    const char *format = va_arg(rest, const char *);
    int r = body(name, format, rest);
    va_end(rest);
    return r;
}

/* The run-time core's broken preconditions are serious errors that go on. */
void reportAssertion(const char *operation, const char *format, va_list args)
{
    if (enableWord)
        errCrash(operation, format, args);
}

void installAssertReporter() { qmoSetAssertHook(reportAssertion); }

void removeAssertReporter() { qmoSetAssertHook(nullptr); }

} // namespace

QMO_LOAD_ROW(vyrLoadRowAssertReporter, QMO_LOAD_ASSERT_REPORTER, installAssertReporter, removeAssertReporter);

// The acquire load pairs with the releasing exchange, so a thread that sees the pointer also sees
// the finished mutex. A failed creation leaves the slot null, and the next call tries again.
thrMutex *dbg_lazy_recursive_mutex(thrMutex **slot)
{
    thrMutex *m = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (m)
        return m;
    thrLibraryGuard_Lock();
    thrMutex *made = thrMutex_NewRecursive();
    thrMutex *expected = nullptr;
    // A thread that waited at the guard may find the slot filled; its exchange fails and it
    // deletes its own mutex.
    if (made && !__atomic_compare_exchange_n(slot, &expected, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        thrMutex_Delete(made);
    thrLibraryGuard_Unlock();
    // Read afresh because made may be the mutex just deleted.
    return __atomic_load_n(slot, __ATOMIC_ACQUIRE);
}

thrLocalObject *lazy_local_object(thrLocalObject **slot)
{
    thrLocalObject *c = __atomic_load_n(slot, __ATOMIC_ACQUIRE);
    if (c)
        return c;
    thrLibraryGuard_Lock();
    // The non-throwing form matters: an exception for lack of memory would skip the unlock below.
    thrLocalObject *made = new (std::nothrow) thrLocalObject();
    thrLocalObject *expected = nullptr;
    if (made && !__atomic_compare_exchange_n(slot, &expected, made, false, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
        delete made;
    thrLibraryGuard_Unlock();
    return __atomic_load_n(slot, __ATOMIC_ACQUIRE);
}

extern "C" {

int dbg_err_crash_valist(const char *name, va_list args)
try {
    return fromList(errCrash, name, args);
}
QMO_C_CATCH(qmoCrtConv)
int dbg_order_debug_valist(const char *name, va_list args)
try {
    return fromList(orderDebug, name, args);
}
QMO_C_CATCH(qmoCrtConv)
int dbg_info_valist(const char *name, va_list args)
try {
    return fromList(info, name, args);
}
QMO_C_CATCH(qmoCrtConv)

int dbg_err_crash(const char *name, const char *format, ...)
try {
    if (__builtin_expect(!enableWord, 1))
        return 0;
    va_list ap;
    va_start(ap, format);
    int r = errCrash(name, format, ap);
    va_end(ap);
    return r;
}
QMO_C_CATCH(qmoCrtConv)

int dbg_order_debug(const char *name, const char *format, ...)
try {
    if (!enableWord)
        return 0;
    va_list ap;
    va_start(ap, format);
    int r = orderDebug(name, format, ap);
    va_end(ap);
    return r;
}
QMO_C_CATCH(qmoCrtConv)

int dbg_info(const char *name, const char *format, ...)
try {
    // The variable is read directly so that a silent note costs no call.
    if (__builtin_expect(vyr_run_mode_current == 0, 1))
        return 0;
    va_list ap;
    va_start(ap, format);
    int r = info(name, format, ap);
    va_end(ap);
    return r;
}
QMO_C_CATCH(qmoCrtConv)

int dbg_report_by_level(int level, const char *name, va_list args)
try {
    // Levels 0 and 1 also need the enable word: with a run mode set and the word 0, only level 2
    // prints.
    if (get_run_mode() == 0)
        return 0;
    switch (level) {
    case 0: dbg_err_crash_valist(name, args); break;
    case 1: dbg_order_debug_valist(name, args); break;
    case 2: dbg_info_valist(name, args); break;
    default: break;
    }
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int dbg_raise_error(void)
try {
    qmoRaiseSeriousError();
}
QMO_C_CATCH_NORETURN

int dbg_enable_reporters(int enable)
try {
    enableWord = enable;
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

int dbg_reporters_enabled(void)
try {
    return enableWord;
}
QMO_C_CATCH(qmoCrtConv)

int dbg_set_crash_on_error(int crash)
try {
    // Passing -1 makes the next serious report decide again from the run mode.
    crashDecision = crash;
    return 0;
}
QMO_C_CATCH(qmoCrtConv)

dbg_veto_fn dbg_set_err_crash_veto(dbg_veto_fn fn)
try {
    // The lock keeps the callback from being swapped during another thread's report; being
    // recursive, it also lets the callback replace itself. The old one is returned so that a
    // caller can restore it.
    lockReporter(&errCrashMutex);
    dbg_veto_fn old = vetoCallback;
    vetoCallback = fn;
    unlockReporter(errCrashMutex);
    return old;
}
QMO_C_CATCH(qmoCrtConv)

void dbg_set_raise_signal(int flag)
try {
    raiseSignal = flag;
}
QMO_C_CATCH_VOID(qmoCrtConv)

int set_auto_traceback_flag(int flag)
try {
    int old = autoTraceback;
    autoTraceback = flag;
    return old;
}
QMO_C_CATCH(qmoCrtConv)

int get_auto_traceback_flag(void)
try {
    // The environment is looked up on each call while the flag is 0, so with ALLOW_CRASH defined,
    // clearing the flag lasts only until the next call here.
    if (autoTraceback == 0 && getenv("ALLOW_CRASH")) {
        autoTraceback = 1;
        trace_printf("Allowing Crash: get_auto_traceback_flag()\n");
    }
    return autoTraceback;
}
QMO_C_CATCH(qmoCrtConv)

void dbg_set_message_hook(dbg_message_hook_fn hook)
try {
    messageHook = hook;
}
QMO_C_CATCH_VOID(qmoCrtConv)
void dbg_set_text_hook(dbg_text_hook_fn hook)
try {
    textHook = hook;
}
QMO_C_CATCH_VOID(qmoCrtConv)
void dbg_set_spare_hook(dbg_spare_hook_fn hook)
try {
    spareHook = hook;
}
QMO_C_CATCH_VOID(qmoCrtConv)

void dbg_call_message_hook(const char *key, const char *text)
try {
    if (messageHook)
        messageHook(key, text);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void dbg_call_text_hook(const wchar16 *text, int kind)
try {
    if (textHook)
        textHook(text, kind);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void dbg_call_spare_hook(void)
try {
    if (spareHook)
        spareHook();
}
QMO_C_CATCH_VOID(qmoCrtConv)

int dbg_unimplemented_case(const char *name)
try {
    // The result comes back when the reporters are silent too, but not when the report ends the
    // process.
    dbg_err_crash(name, "unimplemented case");
    return DBG_UNIMPLEMENTED_CASE;
}
QMO_C_CATCH(qmoCrtConv)

void dbg_lock_err_crash(void)
try {
    lockReporter(&errCrashMutex);
}
QMO_C_CATCH_VOID(qmoCrtConv)
void dbg_unlock_err_crash(void)
try {
    unlockReporter(errCrashMutex);
}
QMO_C_CATCH_VOID(qmoCrtConv)
void dbg_lock_order_debug(void)
try {
    lockReporter(&orderDebugMutex);
}
QMO_C_CATCH_VOID(qmoCrtConv)
void dbg_unlock_order_debug(void)
try {
    unlockReporter(orderDebugMutex);
}
QMO_C_CATCH_VOID(qmoCrtConv)
void dbg_lock_info(void)
try {
    lockReporter(&infoMutex);
}
QMO_C_CATCH_VOID(qmoCrtConv)
void dbg_unlock_info(void)
try {
    unlockReporter(infoMutex);
}
QMO_C_CATCH_VOID(qmoCrtConv)

} // extern "C"
