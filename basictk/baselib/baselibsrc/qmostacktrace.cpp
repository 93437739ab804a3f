/*
** Stack walkers and the crash tracebacks. See qmostacktrace.h.
**
** The traceback writes with stdio into the caller's file; it runs in a
** crashing thread, so capture happens first, into a buffer on the stack,
** and only then is anything named or printed.
*/
#include "basictk/baselib/baselibsrc/qmostacktrace.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "basictk/rtlcore/qmocbarrier.h"
#include "platform/platerror.h"
#include "platform/platsync.h"
#include "platform/platwin32x.h"

namespace {

struct ExceptionName {
    DWORD code;
    const char *name;
};

const ExceptionName kExceptionNames[] = {
    {EXCEPTION_GUARD_PAGE, "EXCEPTION_GUARD_PAGE"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {EXCEPTION_BREAKPOINT, "EXCEPTION_BREAKPOINT"},
    {EXCEPTION_SINGLE_STEP, "EXCEPTION_SINGLE_STEP"},
    {EXCEPTION_ACCESS_VIOLATION, "EXCEPTION_ACCESS_VIOLATION"},
    {EXCEPTION_IN_PAGE_ERROR, "EXCEPTION_IN_PAGE_ERROR"},
    {EXCEPTION_INVALID_HANDLE, "EXCEPTION_INVALID_HANDLE"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {EXCEPTION_NONCONTINUABLE_EXCEPTION, "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {EXCEPTION_INVALID_DISPOSITION, "EXCEPTION_INVALID_DISPOSITION"},
    {EXCEPTION_ARRAY_BOUNDS_EXCEEDED, "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {EXCEPTION_FLT_DENORMAL_OPERAND, "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {EXCEPTION_FLT_INEXACT_RESULT, "EXCEPTION_FLT_INEXACT_RESULT"},
    {EXCEPTION_FLT_INVALID_OPERATION, "EXCEPTION_FLT_INVALID_OPERATION"},
    {EXCEPTION_FLT_OVERFLOW, "EXCEPTION_FLT_OVERFLOW"},
    {EXCEPTION_FLT_STACK_CHECK, "EXCEPTION_FLT_STACK_CHECK"},
    {EXCEPTION_FLT_UNDERFLOW, "EXCEPTION_FLT_UNDERFLOW"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {EXCEPTION_INT_OVERFLOW, "EXCEPTION_INT_OVERFLOW"},
    {EXCEPTION_PRIV_INSTRUCTION, "EXCEPTION_PRIV_INSTRUCTION"},
    {EXCEPTION_STACK_OVERFLOW, "EXCEPTION_STACK_OVERFLOW"},
};

/* Threads printed by the tracebacks so far: the first gets the main
** header. A plain global, as a crash may come from any thread. */
int g_threadsPrinted = 0;

/* A field width or precision: digits, or '*' taking an int argument. */
const char *skipCount(const char *p, va_list &args)
{
    // A star takes its value from the argument list, so one int must be read here or every later
    // argument would be read from the wrong place. Since args is a reference, the caller's
    // position moves along with it. For "12.3f" nothing is read and the result points at the dot.
    if (*p == '*') {
        (void)va_arg(args, int);
        return p + 1;
    }
    while (*p >= '0' && *p <= '9')
        p++;
    return p;
}

/* Consumes one printf conversion's arguments from args; prints the string
** ones. Returns the position after the conversion, or null when the
** conversion is not one we know the argument type of (nothing more is
** read then). */
const char *consumeConversion(const char *p, va_list &args, FILE *file)
{
    /* p points after '%'. */
    if (*p == '%')
        return p + 1;
    // The test of *p is needed because strchr also finds the terminating zero of its set; without
    // it a format ending in a lone percent sign would be read past its end.
    while (*p && strchr("-+ #0'", *p))
        p++;
    p = skipCount(p, args);
    // For "%-5.*ld" the minus is skipped as a flag, 5 is the width, the star reads an int, and ld
    // then reads a long long.
    if (*p == '.')
        p = skipCount(p + 1, args);
    enum { NONE, HH, H, L, LL, BIGL, J, Z, T } len = NONE;
    // The two-letter lengths are tried before the one-letter ones; otherwise the second h of "hh"
    // would reach the switch and count as an unknown conversion.
    if (p[0] == 'h' && p[1] == 'h') {
        len = HH;
        p += 2;
    } else if (p[0] == 'l' && p[1] == 'l') {
        len = LL;
        p += 2;
    } else if (*p == 'h') {
        len = H;
        p++;
    } else if (*p == 'l') {
        len = L;
        p++;
    } else if (*p == 'L' || *p == 'q') {
        len = *p == 'L' ? BIGL : LL;
        p++;
    } else if (*p == 'j' || *p == 'z' || *p == 't') {
        len = *p == 'j' ? J : *p == 'z' ? Z : T;
        p++;
    }
    switch (*p) {
    case 'd':
    case 'i':
    case 'o':
    case 'u':
    case 'x':
    case 'X':
        // Types shorter than int arrive promoted to int, so h and hh share the int branch.
        if (len == L || len == LL || len == J || len == Z || len == T)
            (void)va_arg(args, long long);
        else
            (void)va_arg(args, int);
        break;
    case 'c': (void)va_arg(args, int); break;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        // A float passed through an ellipsis arrives as a double, so there is no separate case for
        // it.
        if (len == BIGL)
            (void)va_arg(args, long double);
        else
            (void)va_arg(args, double);
        break;
    case 'p':
    case 'n': /* consumed, never written through */ (void)va_arg(args, void *); break;
    case 'S': (void)va_arg(args, void *); break;
    case 's': {
        const void *arg = va_arg(args, const void *);
        // With an l length the argument is wide text, which a plain %s would misread, so it is
        // consumed but not printed. A null file also consumes without printing.
        if (len == NONE && file)
            fprintf(file, "%s\n", arg ? (const char *)arg : "(null)");
        break;
    }
    // Reached for an unknown letter and for a format that ends inside a conversion. The argument's
    // size is unknown then, so reading on would misplace whatever follows.
    default: return nullptr;
    }
    return p + 1;
}

/* The header of one thread and, for the thread the exception belongs to,
** its stack. */
void printThreads(QVLStackWalker &walker, FILE *file, const std::vector<DWORD> &tids, DWORD threadId,
                  const CONTEXT *context, bool haveContext, int maxFrames)
{
    for (DWORD tid : tids) {
        if (g_threadsPrinted++ == 0)
            fputs("Main Thread.... \n", file);
        else
            fprintf(file, "\nThread %d\n", (int)tid);
        fputs("=====================\n", file);
        if (!haveContext) {
            fputs("qmoNTtraceback:No ContextRecord found ... \n", file);
        } else {
            void *frames[QVLStackWalker::MaxFrames];
            int count = 0;
            // CaptureStack accepts only the calling thread, so the id is compared first and the
            // context is used for that one thread. When threadId names some other thread, its
            // capture fails too and it gets the message below.
            if (tid == threadId && walker.CaptureStack(frames, maxFrames, &count, tid, context))
                walker.PrintFrames(file, frames, count);
            else
                fputs("qmoNTtraceback:Couldn't capture the context of the thread ... \n", file);
        }
        fflush(file);
        // The pause is taken once per thread: a process with 20 threads spends at least two
        // seconds in this loop.
        Sleep(100);
    }
}

bool listThreads(FILE *file, std::vector<DWORD> &tids)
{
    // Either failure leaves its reason in the file, so the tracebacks just return false. On true,
    // tids holds at least one thread.
    if (!platListThreads(tids)) {
        fputs("qmoNTtraceback:Couldn't get the snapshot of the current process... \n", file);
        return false;
    }
    if (tids.empty()) {
        fputs("qmoNTtraceback:Couldn't retrieve information about the first thread... \n", file);
        return false;
    }
    return true;
}

} // namespace

const char *qmoExceptionName(DWORD code)
{
    for (const ExceptionName &e : kExceptionNames)
        if (e.code == code)
            return e.name;
    // Null makes qmoNTtraceback print the code in hexadecimal instead of a name.
    return nullptr;
}

QVLStackWalker::QVLStackWalker(DWORD processId, HANDLE process)
    : m_process(process), m_processId(processId), m_options(DefaultOptions)
{
    /* Load the unwinder now, so that capture later allocates nothing. */
    void *warm[2];
    platBacktraceCapture(warm, 2, nullptr);
    m_initialised = true;
}

QVLStackWalker::QVLStackWalker(int options, const char *symbolPath, DWORD processId, HANDLE process)
    : QVLStackWalker(processId, process)
{
    // The delegated constructor has already loaded the unwinder and set the defaults; the given
    // options replace those defaults entirely. A path then adds its own bit: options 1 with a path
    // become 0x11.
    m_options = options;
    if (symbolPath) {
        /* Kept for the caller who asks; symbols come only from the loaded
        ** objects themselves. */
        m_symbolPath = strdup(symbolPath);
        m_options |= OptionSymbolPath;
    }
}

QVLStackWalker::~QVLStackWalker() { free(m_symbolPath); }

bool QVLStackWalker::CaptureStack(void **frames, int maxFrames, int *count, DWORD threadId, const CONTEXT *context)
{
    *count = 0;
    // Zero stands for the calling thread. The count is already 0 here, so a caller that ignores
    // the result prints no frames.
    if (threadId != 0 && threadId != GetCurrentThreadId())
        return false;
    // The caller's array must hold maxFrames entries or 65, whichever is less. The limit is also
    // the size of the array in printThreads.
    if (maxFrames > MaxFrames)
        maxFrames = MaxFrames;
    *count = platBacktraceCapture(frames, maxFrames, context);
    return true;
}

void QVLStackWalker::PrintFrames(FILE *file, void *const *frames, int count)
{
    // The first file given stays the output: a later call with another file still writes to this
    // one, as OnOutput looks only at m_outFile.
    if (!m_outFile)
        m_outFile = file;
    QVLCallstackEntry entry;
    for (int i = 0; i < count && frames[i]; i++) {
        // Cleared for each frame because OnCallstackEntry picks the name by testing for empty
        // fields; a name left from the frame before would be printed for this one.
        memset(&entry, 0, sizeof entry);
        entry.offset = (uintptr_t)frames[i];
        platFrameInfo info;
        platFrameName(frames[i], &info);
        // Such a frame is reported as an error line and the walk goes on. If it is frame 0, the
        // next one still arrives as nextEntry, so an override cannot count on seeing firstEntry.
        if (!info.hasModule) {
            OnDbgHelpErr("Module information could not be found", ERROR_MOD_NOT_FOUND, entry.offset);
            continue;
        }
        /* A named frame stands where a frame with full symbols stood; the
        ** others are "-exported-" (module known, no symbol). */
        strcpy(entry.symTypeString, info.hasSymbol ? "PDB" : "-exported-");
        snprintf(entry.moduleName, sizeof entry.moduleName, "%s", info.module);
        snprintf(entry.loadedImageName, sizeof entry.loadedImageName, "%s", info.image);
        entry.baseOfImage = info.moduleBase;
        if (info.hasSymbol) {
            snprintf(entry.name, sizeof entry.name, "%s", info.symbol);
            snprintf(entry.undFullName, sizeof entry.undFullName, "%s", info.symbol);
        }
        OnCallstackEntry(i == 0 ? firstEntry : nextEntry, entry);
    }
    // The zeroed entry marks the end for overrides that need it; the base OnCallstackEntry prints
    // nothing for it.
    memset(&entry, 0, sizeof entry);
    OnCallstackEntry(lastEntry, entry);
    SetLastError(0);
}

void QVLStackWalker::OnCallstackEntry(int kind, QVLCallstackEntry &entry)
{
    if (kind == lastEntry || entry.offset == 0)
        return;
    const char *name = "NULL", *fileName = "NULL";
    DWORD line = 0;
    const char *module = entry.moduleName;
    // Later assignments win: undFullName over undName over name. Any other symbol type skips the
    // block and keeps "NULL" as its name.
    if (strcmp(entry.symTypeString, "PDB") == 0) {
        if (entry.name[0])
            name = entry.name;
        if (entry.undName[0])
            name = entry.undName;
        if (entry.undFullName[0])
            name = entry.undFullName;
        if (entry.lineFileName[0]) {
            const char *slash = strrchr(entry.lineFileName, '\\');
            fileName = slash ? slash + 1 : entry.lineFileName;
            line = entry.lineNumber;
        } else if (!module[0]) {
            module = "NULL";
        }
    }
    // Room for the 16 hexadecimal digits of a 64-bit address and the terminating zero.
    char pc[17], base[17];
    platFormatPointer(pc, (const void *)entry.offset);
    platFormatPointer(base, (const void *)entry.baseOfImage);
    // Name and file take up to 1023 characters each and the module 255; the numbers and fixed text
    // need at most 108, which the last 128 covers, so a full entry is not cut.
    char text[1024 + 1024 + 256 + 128];
    snprintf(text, sizeof text, "0x%s\t%s (%s:%d) (%s:0x%s) ( 0x%x, 0x%x, 0x%x, 0x%x ) ", pc, name, fileName, (int)line,
             module, base, entry.params[0], entry.params[1], entry.params[2], entry.params[3]);
    OnOutput(text);
}

void QVLStackWalker::OnDbgHelpErr(const char *text, DWORD lastError, uintptr_t address)
{
    char addr[17];
    platFormatPointer(addr, (const void *)address);
    char out[512];
    snprintf(out, sizeof out, "ERROR: %s, GetLastError: %d (Address: %s)\n", text, (int)lastError, addr);
    OnOutput(out);
}

void QVLStackWalker::OnOutput(const char *text)
{
    // Flushed line by line, so that what was printed so far is in the file if the process dies
    // during the traceback.
    if (m_outFile) {
        fprintf(m_outFile, "%s\n", text);
        fflush(m_outFile);
    } else {
        OutputDebugStringA(text);
    }
}

MyStackWalker::~MyStackWalker() = default;

void MyStackWalker::OnOutput(const char *text) { QVLStackWalker::OnOutput(text); }

bool qmoNTtraceback(EXCEPTION_POINTERS *exception, FILE *file, DWORD threadId)
try {
    if (!file)
        return false;
    // A missing exception or record gives code 0, which has no name and prints as 00000000
    // (unknown).
    DWORD code = exception && exception->ExceptionRecord ? exception->ExceptionRecord->ExceptionCode : 0;
    if (const char *name = qmoExceptionName(code))
        fprintf(file, "Exception %s has occured.\n", name);
    else
        fprintf(file, "Exception %08x (unknown) has occured.\n", code);
    // The threads are listed after the exception line is written, so the file names the exception
    // even when listing fails.
    std::vector<DWORD> tids;
    if (!listThreads(file, tids))
        return false;
    MyStackWalker walker(GetCurrentProcessId(), GetCurrentProcess());
    walker.SetOutFile(file);
    // Without a context each thread still gets its header, followed by the "No ContextRecord"
    // line.
    const CONTEXT *context = exception ? exception->ContextRecord : nullptr;
    printThreads(walker, file, tids, threadId, context, context != nullptr, QVLStackWalker::MaxFrames);
    return true;
}
QMO_C_CATCH(qmoCrtZeroConv)

bool qmoDbgErrNTtraceback(const char *routine, const char *format, va_list args, FILE *file, DWORD threadId)
try {
    if (!file)
        return false;
    fputs("Exception  EXCEPTION_CONTINUABLE_EXCEPTION has occured.\n", file);
    std::vector<DWORD> tids;
    if (!listThreads(file, tids))
        return false;
    fputs("printing the arguments of dbg_err_crash \n", file);
    fprintf(file, "routine_name : %s\n", routine ? routine : "(null)");
    // The arguments are walked in a copy, which leaves the caller's args where it was. The copy is
    // also a true va_list object that the helpers can take by reference; where va_list is an array
    // type, the parameter itself is only a pointer.
    if (format) {
        va_list ap;
        va_copy(ap, args);
        // Literal text is skipped. The format "open %s failed: %d" with "a.txt" and 5 prints just
        // a.txt, and the 5 is consumed silently. A null from consumeConversion ends the loop.
        for (const char *p = format; p && *p;) {
            if (*p != '%') {
                p++;
                continue;
            }
            p = consumeConversion(p + 1, ap, file);
        }
        va_end(ap);
    }
    MyStackWalker walker(GetCurrentProcessId(), GetCurrentProcess());
    walker.SetOutFile(file);
    // No exception stopped this thread, so a zeroed context stands in. Passing true with it sends
    // the matching thread to CaptureStack instead of the "No ContextRecord" line.
    CONTEXT here = {};
    printThreads(walker, file, tids, threadId, &here, true, 10);
    return true;
}
QMO_C_CATCH(qmoCrtZeroConv)
