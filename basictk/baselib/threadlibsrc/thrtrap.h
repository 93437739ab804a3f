/*
** Trap stacks: non-local exits for procedural code, with clean-up handlers.
**
**     jmp_buf jb;
**     if (setjmp(jb) == 0) {
**         thrTrapPush(jb, mask);
**         ... work that may call thrTrapRaise(code) ...
**         thrTrapPop();
**     } else {
**         thrTrapPop(); // the raise landed here
**     }
**
** A raise jumps with longjmp: it must never cross a C++ frame with a
** non-trivial destructor (nor a try block); only plain C-style frames may lie
** between the raise and the frame that pushed the trap.
**
** One process-wide stack serves until thrTrapInitThreads; after it each
** thread has its own, created on first use and, on a library thread,
** destroyed when that thread ends.
*/
#pragma once

#include <csetjmp>
#include <cstdint>

#include "basictk/baselib/threadlibsrc/dsdatcol.h"
#include "platform/vyrexport.h"

enum { THR_TRAP_MAX_ARGS = 16 };

/* Every clean-up function has this one type: it receives all 16 argument
** words, the unused ones 0. */
typedef void (*thrTrapCleanupFn)(intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t,
                                 intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t, intptr_t);

struct thrTrapCleanup {
    thrTrapCleanupFn fn;
    intptr_t args[THR_TRAP_MAX_ARGS];
    thrTrapCleanup *next;
};

struct trap {
    uint32_t mask;
    jmp_buf jumpBuffer;
    thrTrapCleanup *cleanups;
};

struct thrTrapStack {
    dsXArray<trap> traps{false, 3};
    int32_t enabled = 1;
    int32_t pending = 0;
    int32_t pendingCode = 0;
    int32_t busy = 0;
};

VYR_BEGIN_C
VYR_EXPORT int thrTrapPush(jmp_buf jumpBuffer, uint32_t mask);
VYR_EXPORT int thrTrapPop(void);
/* n words follow (at most 16), each passed as an intptr_t. */
VYR_EXPORT int thrTrapPushCleanup(thrTrapCleanupFn fn, int n, ...);
VYR_EXPORT int thrTrapPopCleanup(void);
VYR_EXPORT void thrTrapRaise(uint32_t code);
VYR_EXPORT void thrTrapsDisable(void);
VYR_EXPORT void thrTrapsEnable(void);
VYR_EXPORT int thrTrapsEnabled(void);
VYR_EXPORT void thrTrapInitThreads(void);
VYR_EXPORT void thrTrapSetStack(thrTrapStack *stack);
/* The calling thread's stack (created when it has none); null without memory. */
VYR_EXPORT thrTrapStack *thrTrapGetStack(void);
VYR_EXPORT thrTrapStack *thrTrapStack_New(void);
VYR_EXPORT void thrTrapStack_Delete(thrTrapStack *stack);
VYR_END_C
