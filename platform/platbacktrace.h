/*
** Stack capture and frame naming, and the Win32 exception record that a
** fatal signal maps to.
**
** Capture walks the calling thread only (backtrace): nothing is suspended,
** no signal handler is installed, and capture allocates nothing once
** platBacktraceCapture ran one time (the unwinder is loaded then), so it
** may run in a crashing thread's handler. Other threads cannot be walked
** safely from outside on Linux; they are listed, not walked. Naming uses
** the dynamic symbol table (dladdr), then the object file's full symbol
** table, which also holds the static and hidden functions (read once per
** object, kept for the process); it may allocate.
*/
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/wintypes.h"

enum : DWORD {
    EXCEPTION_GUARD_PAGE = 0x80000001u,
    EXCEPTION_DATATYPE_MISALIGNMENT = 0x80000002u,
    EXCEPTION_BREAKPOINT = 0x80000003u,
    EXCEPTION_SINGLE_STEP = 0x80000004u,
    EXCEPTION_ACCESS_VIOLATION = 0xC0000005u,
    EXCEPTION_IN_PAGE_ERROR = 0xC0000006u,
    EXCEPTION_INVALID_HANDLE = 0xC0000008u,
    EXCEPTION_ILLEGAL_INSTRUCTION = 0xC000001Du,
    EXCEPTION_NONCONTINUABLE_EXCEPTION = 0xC0000025u,
    EXCEPTION_INVALID_DISPOSITION = 0xC0000026u,
    EXCEPTION_ARRAY_BOUNDS_EXCEEDED = 0xC000008Cu,
    EXCEPTION_FLT_DENORMAL_OPERAND = 0xC000008Du,
    EXCEPTION_FLT_DIVIDE_BY_ZERO = 0xC000008Eu,
    EXCEPTION_FLT_INEXACT_RESULT = 0xC000008Fu,
    EXCEPTION_FLT_INVALID_OPERATION = 0xC0000090u,
    EXCEPTION_FLT_OVERFLOW = 0xC0000091u,
    EXCEPTION_FLT_STACK_CHECK = 0xC0000092u,
    EXCEPTION_FLT_UNDERFLOW = 0xC0000093u,
    EXCEPTION_INT_DIVIDE_BY_ZERO = 0xC0000094u,
    EXCEPTION_INT_OVERFLOW = 0xC0000095u,
    EXCEPTION_PRIV_INSTRUCTION = 0xC0000096u,
    EXCEPTION_STACK_OVERFLOW = 0xC00000FDu,
};

struct EXCEPTION_RECORD {
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    EXCEPTION_RECORD *ExceptionRecord;
    void *ExceptionAddress;
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[15];
};

/* The registers a walk starts from. */
struct CONTEXT {
    uintptr_t Pc;
    uintptr_t Sp;
    uintptr_t Fp;
};

struct EXCEPTION_POINTERS {
    EXCEPTION_RECORD *ExceptionRecord;
    CONTEXT *ContextRecord;
};

/* The Win32 exception code of a fatal signal (SIGSEGV: access violation,
** SIGFPE by its code, ...); 0 for signals without one. ucontext may be
** null; with it the context holds the interrupted registers. */
void platExceptionFromSignal(int sig, const siginfo_t *info, const void *ucontext, EXCEPTION_RECORD *record,
                             CONTEXT *context);

/* The process's unhandled-exception filter is only stored: nothing here
** installs a signal handler or ever calls it. Returns the previous one. */
typedef LONG (*LPTOP_LEVEL_EXCEPTION_FILTER)(EXCEPTION_POINTERS *info);
enum { EXCEPTION_EXECUTE_HANDLER = 1, EXCEPTION_CONTINUE_SEARCH = 0 };
LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter);

/* The calling thread's return addresses, innermost first, at most max.
** With a context, the frames inside the walk (the handler's own) are
** dropped up to the context's program counter when it is found. */
int platBacktraceCapture(void **frames, int max, const CONTEXT *context);

/* What the symbol tables know of an address. */
struct platFrameInfo {
    bool hasModule;    /* the address lies in a loaded object */
    bool hasSymbol;    /* ... and a function symbol covers it */
    char symbol[1024]; /* demangled where it is a C++ name */
    char module[256];  /* the object's file name without its directory */
    char image[1024];  /* the object's path */
    uintptr_t moduleBase;
    uintptr_t symbolAddress; /* where the symbol starts, when there is one */
};
void platFrameName(const void *pc, platFrameInfo *info);

/* "%p" as Windows prints it: 16 upper-case hex digits. */
void platFormatPointer(char out[17], const void *p);

/* The thread ids of this process (/proc/self/task, in its order); false
** when the list cannot be read. */
bool platListThreads(std::vector<DWORD> &tids);
