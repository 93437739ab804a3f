/*
** Stack walkers and the crash tracebacks of all threads.
**
** The walker captures the calling thread with the platform's backtrace and
** names frames through the dynamic symbol table; nothing is loaded from a
** configurable path. A frame with a symbol is printed with its demangled
** name (file "NULL", line 0: there is no line information); a frame without
** one prints "NULL". Other threads are listed but cannot be walked: they
** are reported as not captured. Nothing is suspended.
**
** None of this is async-signal-safe: naming frames allocates (demangling,
** the thread list) and printing goes through stdio, whose locks a signal
** may have interrupted. Never call the walkers or the tracebacks from a
** signal handler; a handler records what it needs, and the traceback is
** taken afterwards on an ordinary path (as the library's own callers do).
*/
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "platform/platbacktrace.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

/* One printed frame. */
struct QVLCallstackEntry {
    uintptr_t offset; /* program counter; 0 ends the list */
    char name[1024];
    char undName[1024];
    char undFullName[1024];
    DWORD lineNumber;
    char lineFileName[1024];
    char symTypeString[32];
    char moduleName[256];
    uintptr_t baseOfImage;
    char loadedImageName[1024];
    DWORD params[4];
};

enum QVLCallstackEntryType { firstEntry = 0, nextEntry = 1, lastEntry = 2 };

class VYR_EXPORT QVLStackWalker {
public:
    enum { MaxFrames = 65, DefaultOptions = 63, OptionSymbolPath = 0x10 };

    QVLStackWalker(DWORD processId, HANDLE process);
    QVLStackWalker(int options, const char *symbolPath, DWORD processId, HANDLE process);
    virtual ~QVLStackWalker();

    /* The calling thread's frames (context: where an exception stopped
    ** it; null: here). False for another thread, which cannot be walked. */
    bool CaptureStack(void **frames, int maxFrames, int *count, DWORD threadId, const CONTEXT *context);
    /* Prints the frames through OnCallstackEntry; the file becomes the
    ** output when the walker has none. */
    void PrintFrames(FILE *file, void *const *frames, int count);

    int GetOptions() const { return m_options; }

protected:
    virtual void OnCallstackEntry(int kind, QVLCallstackEntry &entry);
    virtual void OnDbgHelpErr(const char *text, DWORD lastError, uintptr_t address);
    virtual void OnOutput(const char *text);

    FILE *m_outFile = nullptr; /* null: the debugger output */
    HANDLE m_process;
    DWORD m_processId;
    bool m_initialised = false;
    int m_options;
    char *m_symbolPath = nullptr;
};

class VYR_EXPORT MyStackWalker : public QVLStackWalker {
public:
    MyStackWalker(DWORD processId, HANDLE process) : QVLStackWalker(processId, process) {}
    ~MyStackWalker() override;
    void SetOutFile(FILE *file) { m_outFile = file; }
    FILE *GetOutFile() const { return m_outFile; }

protected:
    void OnOutput(const char *text) override;
};

/* The Win32 name of an exception code, null for codes without one. */
VYR_EXPORT const char *qmoExceptionName(DWORD code);

VYR_BEGIN_C
/* Writes "Exception <name> has occured." and the stacks of all threads
** (the one of threadId from the exception's context) to file. False only
** when the threads cannot be listed. Not for a signal handler (above). */
VYR_EXPORT bool qmoNTtraceback(EXCEPTION_POINTERS *exception, FILE *file, DWORD threadId);
/* The crash reporter's form: the routine name and the string arguments of
** the format (every conversion consumes its argument by type; only
** strings are printed), then the stacks (10 frames each). */
VYR_EXPORT bool qmoDbgErrNTtraceback(const char *routine, const char *format, va_list args, FILE *file, DWORD threadId);
VYR_END_C
