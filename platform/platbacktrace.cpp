/*
** Stack capture and frame naming. See platbacktrace.h.
*/
#include "platform/platbacktrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dirent.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <ucontext.h>

void platExceptionFromSignal(int sig, const siginfo_t *info, const void *ucontext, EXCEPTION_RECORD *record,
                             CONTEXT *context)
{
    int code = info ? info->si_code : 0;
    DWORD ex = 0;
    switch (sig) {
    case SIGSEGV: ex = EXCEPTION_ACCESS_VIOLATION; break;
    case SIGBUS: ex = code == BUS_ADRALN ? EXCEPTION_DATATYPE_MISALIGNMENT : EXCEPTION_IN_PAGE_ERROR; break;
    case SIGILL:
        ex = code == ILL_PRVOPC || code == ILL_PRVREG ? EXCEPTION_PRIV_INSTRUCTION : EXCEPTION_ILLEGAL_INSTRUCTION;
        break;
    case SIGTRAP: ex = code == TRAP_TRACE ? EXCEPTION_SINGLE_STEP : EXCEPTION_BREAKPOINT; break;
    case SIGFPE:
        switch (code) {
        case FPE_INTDIV: ex = EXCEPTION_INT_DIVIDE_BY_ZERO; break;
        case FPE_INTOVF: ex = EXCEPTION_INT_OVERFLOW; break;
        case FPE_FLTDIV: ex = EXCEPTION_FLT_DIVIDE_BY_ZERO; break;
        case FPE_FLTOVF: ex = EXCEPTION_FLT_OVERFLOW; break;
        case FPE_FLTUND: ex = EXCEPTION_FLT_UNDERFLOW; break;
        case FPE_FLTRES: ex = EXCEPTION_FLT_INEXACT_RESULT; break;
        case FPE_FLTSUB: ex = EXCEPTION_ARRAY_BOUNDS_EXCEEDED; break;
        default: ex = EXCEPTION_FLT_INVALID_OPERATION; break;
        }
        break;
    default: break;
    }
    if (record) {
        memset(record, 0, sizeof *record);
        record->ExceptionCode = ex;
        record->ExceptionAddress = info ? info->si_addr : nullptr;
        if (ex == EXCEPTION_ACCESS_VIOLATION && info) {
            record->NumberParameters = 2;
            record->ExceptionInformation[1] = (ULONG_PTR)info->si_addr;
        }
    }
    if (context) {
        memset(context, 0, sizeof *context);
#if defined(__x86_64__)
        if (ucontext) {
            const mcontext_t &m = ((const ucontext_t *)ucontext)->uc_mcontext;
            context->Pc = (uintptr_t)m.gregs[REG_RIP];
            context->Sp = (uintptr_t)m.gregs[REG_RSP];
            context->Fp = (uintptr_t)m.gregs[REG_RBP];
        }
#elif defined(__aarch64__)
        if (ucontext) {
            const mcontext_t &m = ((const ucontext_t *)ucontext)->uc_mcontext;
            context->Pc = (uintptr_t)m.pc;
            context->Sp = (uintptr_t)m.sp;
            context->Fp = (uintptr_t)m.regs[29];
        }
#else
        (void)ucontext;
#endif
    }
}

LPTOP_LEVEL_EXCEPTION_FILTER SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER filter)
{
    static LPTOP_LEVEL_EXCEPTION_FILTER stored;
    return __atomic_exchange_n(&stored, filter, __ATOMIC_ACQ_REL);
}

int platBacktraceCapture(void **frames, int max, const CONTEXT *context)
{
    if (!frames || max <= 0)
        return 0;
    int n = backtrace(frames, max);
    if (!context || !context->Pc)
        return n;
    /* Start at the interrupted instruction: drop what lies above it. */
    for (int i = 0; i < n; i++)
        if ((uintptr_t)frames[i] == context->Pc) {
            memmove(frames, frames + i, (size_t)(n - i) * sizeof *frames);
            return n - i;
        }
    return n;
}

void platFrameName(const void *pc, platFrameInfo *info)
{
    memset(info, 0, sizeof *info);
    Dl_info dl;
    if (!pc || dladdr(pc, &dl) == 0)
        return;
    if (dl.dli_fname) {
        info->hasModule = true;
        const char *base = strrchr(dl.dli_fname, '/');
        snprintf(info->module, sizeof info->module, "%s", base ? base + 1 : dl.dli_fname);
        snprintf(info->image, sizeof info->image, "%s", dl.dli_fname);
        info->moduleBase = (uintptr_t)dl.dli_fbase;
    }
    if (dl.dli_sname && *dl.dli_sname) {
        info->hasSymbol = true;
        info->symbolAddress = (uintptr_t)dl.dli_saddr;
        int status = -1;
        char *plain = abi::__cxa_demangle(dl.dli_sname, nullptr, nullptr, &status);
        snprintf(info->symbol, sizeof info->symbol, "%s", status == 0 && plain ? plain : dl.dli_sname);
        free(plain);
    }
}

void platFormatPointer(char out[17], const void *p) { snprintf(out, 17, "%016llX", (unsigned long long)(uintptr_t)p); }

bool platListThreads(std::vector<DWORD> &tids)
{
    tids.clear();
    DIR *d = opendir("/proc/self/task");
    if (!d)
        return false;
    while (struct dirent *e = readdir(d)) {
        char *end;
        unsigned long v = strtoul(e->d_name, &end, 10);
        if (e->d_name[0] >= '0' && e->d_name[0] <= '9' && *end == '\0')
            tids.push_back((DWORD)v);
    }
    closedir(d);
    return true;
}
