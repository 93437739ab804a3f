/*
** Trap stacks. See thrtrap.h.
*/
#include "basictk/baselib/threadlibsrc/thrtrap.h"

#include <cstdarg>
#include <cstring>
#include <new>

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmoprintf.h"

namespace {

// Keeps a stack of setjmp targets, each with its own list of clean-up handlers, and unwinds it
// when a code is raised. Push, pop, raise and the enable switch work on the stack that
// currentStack picks: the process stack, or the calling thread's own once trapLocal is set.
// Handlers belong to the trap on top when they were added; a raise runs them newest first, while a
// pop frees them without running them. While busy is set, a handler can neither raise, pop nor add
// handlers.
thrTrapStack *processStack;
thrLocalObject *trapLocal;

void freeCleanups(trap *t)
{
    while (thrTrapCleanup *node = t->cleanups) {
        t->cleanups = node->next;
        qmoFree(node);
    }
}

void destroyStack(void *data) { thrTrapStack_Delete(static_cast<thrTrapStack *>(data)); }

thrTrapStack *currentStack()
{
    // Pairs with the release store in thrTrapInitThreads, so a non-null pointer is seen together
    // with its finished object.
    thrLocalObject *local = __atomic_load_n(&trapLocal, __ATOMIC_ACQUIRE);
    if (!local) {
        if (!processStack)
            processStack = thrTrapStack_New();
        return processStack;
    }
    thrTrapStack *stack = static_cast<thrTrapStack *>(local->Get());
    if (stack)
        return stack;
    stack = thrTrapStack_New();
    if (!stack)
        return nullptr;
    // A stack that cannot be stored would be out of reach at the next call, so it is deleted and
    // the caller gets null.
    if (!local->Set(stack)) {
        thrTrapStack_Delete(stack);
        return nullptr;
    }
    // The exit function receives this very pointer, not whatever the slot holds when the thread
    // ends.
    thrThread_AddOnExit(destroyStack, stack);
    return stack;
}

trap *topTrap(thrTrapStack *stack)
{
    uint32_t n = stack->traps.GetCount();
    return n ? stack->traps.At(n - 1) : nullptr;
}

// Needs at least one trap on the stack: topTrap would otherwise give null and the index would wrap
// below 0.
void dropTop(thrTrapStack *stack)
{
    freeCleanups(topTrap(stack));
    stack->traps.Remove(stack->traps.GetCount() - 1, 1);
}

/* Nothing here throws; the jump leaves only frames without destructors. */
void raiseTrap(uint32_t code)
{
    // Comes before the checks, so a raise that finds no trap or is postponed makes this call too.
    thrReleaseCurrentThreadMutexes();
    thrTrapStack *stack = currentStack();
    if (!stack || stack->busy)
        return;
    stack->busy = 1;
    if (!topTrap(stack)) {
        stack->busy = 0;
        return;
    }
    // Postponed until thrTrapsEnable. One code is kept: raising 1 and then 2 while disabled leaves
    // 2.
    if (!stack->enabled) {
        stack->pending = 1;
        stack->pendingCode = static_cast<int32_t>(code);
        stack->busy = 0;
        return;
    }
    // With mask 4 below mask 1, raising 4 runs the upper trap's handlers and drops it (1 & 4 is
    // 0), then runs the lower one's and jumps. The trap jumped to stays on the stack for the
    // landing code to pop.
    while (trap *top = topTrap(stack)) {
        while (thrTrapCleanup *node = top->cleanups) {
            // Unlinked before the call, so a handler is not run twice; freed after it, as the
            // arguments are read from the node.
            top->cleanups = node->next;
            const intptr_t *a = node->args;
            if (node->fn)
                node->fn(a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], a[9], a[10], a[11], a[12], a[13], a[14],
                         a[15]);
            qmoFree(node);
            top = topTrap(stack); /* the handler cannot change the stack while busy */
        }
        if (top->mask & code) {
            // Cleared first because longjmp does not come back; left set, it would make the
            // landing code's thrTrapPop return 0.
            stack->busy = 0;
            longjmp(top->jumpBuffer, 1);
        }
        dropTop(stack);
    }
    qmo_printf(" ALL TRAPS EXAUSTED\n");
    stack->busy = 0;
}

} // namespace

VYR_BEGIN_C

VYR_EXPORT thrTrapStack *thrTrapStack_New(void)
try {
    return new (std::nothrow) thrTrapStack;
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT void thrTrapStack_Delete(thrTrapStack *stack)
try {
    if (!stack)
        return;
    while (stack->traps.GetCount())
        dropTop(stack);
    delete stack;
}
QMO_C_CATCH_VOID(qmoNullConv)

VYR_EXPORT thrTrapStack *thrTrapGetStack(void)
try {
    return currentStack();
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT int thrTrapPush(jmp_buf jumpBuffer, uint32_t mask)
try {
    thrTrapStack *stack = currentStack();
    if (!stack)
        return 0;
    trap t;
    t.mask = mask;
    memcpy(t.jumpBuffer, jumpBuffer, sizeof(jmp_buf));
    t.cleanups = nullptr;
    stack->traps.Append(t);
    return 0;
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT int thrTrapPop(void)
try {
    thrTrapStack *stack = currentStack();
    if (!stack || stack->busy || !topTrap(stack))
        return 0;
    dropTop(stack);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT int thrTrapPushCleanup(thrTrapCleanupFn fn, int n, ...)
try {
    thrTrapStack *stack = currentStack();
    trap *top = stack && !stack->busy ? topTrap(stack) : nullptr;
    if (!top)
        return 0;
    auto *node = static_cast<thrTrapCleanup *>(qmoAlloc(sizeof(thrTrapCleanup)));
    if (!node)
        return 0;
    memset(node, 0, sizeof *node);
    node->fn = fn;
    // With n 20, the first 16 words are stored and the rest ignored.
    if (n > THR_TRAP_MAX_ARGS)
        n = THR_TRAP_MAX_ARGS;
    va_list ap;
    va_start(ap, n);
    for (int i = 0; i < n; ++i)
        node->args[i] = va_arg(ap, intptr_t);
    va_end(ap);
    node->next = top->cleanups;
    top->cleanups = node;
    return 1;
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT int thrTrapPopCleanup(void)
try {
    thrTrapStack *stack = currentStack();
    trap *top = stack && !stack->busy ? topTrap(stack) : nullptr;
    if (!top || !top->cleanups)
        return 0;
    thrTrapCleanup *node = top->cleanups;
    top->cleanups = node->next;
    qmoFree(node);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT void thrTrapRaise(uint32_t code)
try {
    raiseTrap(code);
}
QMO_C_CATCH_VOID(qmoNullConv)

VYR_EXPORT void thrTrapsDisable(void)
try {
    if (thrTrapStack *stack = currentStack())
        stack->enabled = 0;
}
QMO_C_CATCH_VOID(qmoNullConv)

VYR_EXPORT void thrTrapsEnable(void)
try {
    thrTrapStack *stack = currentStack();
    if (!stack)
        return;
    stack->enabled = 1;
    if (stack->pending) {
        // Cleared before the raise, which may jump away and not return here.
        stack->pending = 0;
        raiseTrap(static_cast<uint32_t>(stack->pendingCode));
    }
}
QMO_C_CATCH_VOID(qmoNullConv)

VYR_EXPORT int thrTrapsEnabled(void)
try {
    thrTrapStack *stack = currentStack();
    return stack ? stack->enabled : 0;
}
QMO_C_CATCH(qmoNullConv)

VYR_EXPORT void thrTrapInitThreads(void)
try {
    // A second call changes nothing. Traps already on the process stack are not carried over, so
    // this belongs before the first push.
    if (__atomic_load_n(&trapLocal, __ATOMIC_ACQUIRE))
        return;
    thrLocalObject *local = new thrLocalObject(false);
    local->Set(nullptr);
    __atomic_store_n(&trapLocal, local, __ATOMIC_RELEASE);
}
QMO_C_CATCH_VOID(qmoNullConv)

VYR_EXPORT void thrTrapSetStack(thrTrapStack *stack)
try {
    // The stack replaced here is not freed, and the new one is not registered for deletion at
    // thread end. After a null, the next currentStack creates a fresh stack.
    if (thrLocalObject *local = __atomic_load_n(&trapLocal, __ATOMIC_ACQUIRE))
        local->Set(stack);
    else
        processStack = stack;
}
QMO_C_CATCH_VOID(qmoNullConv)

VYR_END_C
