/*
** The thread library's threads, thread-local objects and the set of statics
** declared safe for several threads.
**
** A thread object runs on an operating-system thread (pthreads) described by
** a start-up record. Joinable threads started with the default stack size
** reuse parked records: after its job a record waits for the next thread
** object (at most 15 wait; while more than 3 wait, one idle for 60 seconds
** ends). Threads need the switch on (thrEnableThreading).
**
** A C++ exception leaving Run prints "thrExceptionFilter continue from C++
** exception" and stops the process with "Unhandled exception in secondary
** thread"; should the abort hook cancel that stop, the job ends as a crash:
** state 3 and OnUnhandledException with a null message. Hardware faults are
** not intercepted. Stop of another thread has no effect: a thread is never
** killed from outside.
*/
#pragma once

#include <cstddef>
#include <cstdint>

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

class thrThread;
struct thrStartupInfo;

typedef void (*thrRunFn)(thrThread *thread);
typedef void (*thrUnhandledFn)(thrThread *thread, const char *message);
typedef void (*thrOnExitFn)(thrThread *thread);
typedef void (*thrOnExitDataFn)(void *data);
/* The process-wide receiver of a crashed secondary thread's message. */
typedef void (*thrUnhandledHandlerFn)(const char *message);

enum thrThreadState { THR_STARTING = 0, THR_RUNNING = 1, THR_FINISHED = 2, THR_ABNORMAL = 3 };
enum { THR_MODE_DETACHED = 1, THR_MODE_JOINABLE = 2, THR_MAX_PARKED = 15 };

class VYR_EXPORT thrThread : public thrBaseObject {
public:
    explicit thrThread(bool autoDelete = false);
    ~thrThread() override;

    virtual void Run();
    virtual void OnExit();
    virtual void OnUnhandledException(const char *message);

    /* Priority 0 to 5 (0 and 3 normal); the nice value of the thread. */
    bool Start(int mode, size_t stackSize, int priority);
    bool Start(int mode = THR_MODE_JOINABLE, int priority = 0) { return Start(mode, 0, priority); }
    void Wait();
    void Stop();

    int GetState() const;
    /* The name given at the last start ("0_1", "0_1_2" ...); "" before. */
    const char *GetName() const { return m_name; }

    thrRunFn runFn = nullptr;
    thrUnhandledFn unhandledFn;
    thrOnExitFn onExitFn;
    void *userData = nullptr;

private:
    friend struct thrThreadAccess;
    bool m_autoDelete;
    int32_t m_state = THR_STARTING;
    int32_t m_mode = THR_MODE_JOINABLE;
    thrStartupInfo *m_info = nullptr;
    HANDLE m_endEvent;
    struct OnExitReg {
        thrOnExitDataFn fn;
        void *data;
    };
    OnExitReg *m_onExit = nullptr;
    int m_onExitCount = 0;
    int m_onExitCap = 0;
    char m_name[64] = "";

    thrThread(const thrThread &) = delete;
    thrThread &operator=(const thrThread &) = delete;
};

typedef void (*thrCThreadFn)(thrThread *thread);

class VYR_EXPORT thrCThread : public thrThread {
public:
    explicit thrCThread(bool autoDelete = false);
    thrCThread *AsCThread() override { return this; }
    void Run() override;
    void OnExit() override;
    void OnUnhandledException(const char *message) override;

    thrCThreadFn func = nullptr;
    thrUnhandledFn unhandledHook;
    thrOnExitFn exitHook = nullptr;
};

/* Ends the calling library thread's job at once: its on-exit functions run,
** its state becomes finished, its held mutexes are released, and its
** operating-system thread ends. Nothing while the switch is off or off a
** library thread. */
VYR_EXPORT void thrExitThread();
/* Records parked now (for inspection). */
VYR_EXPORT int thrParkedThreadCount();

/* A per-thread pointer value; the registry flavour shares one slot among
** all objects through per-thread tables, indices reused after release. */
class VYR_EXPORT thrLocalObject : public thrBaseObject {
public:
    /* ownSlot: a TLS index of its own; else an index in the shared registry. */
    explicit thrLocalObject(bool ownSlot = false);
    ~thrLocalObject() override;
    thrLocalObject *AsLocalObject() override { return this; }
    void *Get() const;
    /* False when memory for the thread's table is exhausted. */
    bool Set(void *value);
    int Index() const { return m_index; }

private:
    DWORD m_slot;
    bool m_own;
    int m_index = -1;
};

VYR_BEGIN_C
VYR_EXPORT thrThread *thrThread_GetCurrent(void);
VYR_EXPORT int thrThread_AddOnExit(thrOnExitDataFn fn, void *data);
VYR_EXPORT void thrThread_Wait(thrThread *thread);
VYR_EXPORT void thrThread_Stop(thrThread *thread);
VYR_EXPORT thrCThread *thrCThread_New(int autoDelete);
VYR_EXPORT void thrCThread_Delete(thrCThread *thread);
VYR_EXPORT thrCThreadFn thrCThread_SetFunc(thrCThread *thread, thrCThreadFn fn);
VYR_EXPORT void *thrCThread_GetData(thrCThread *thread);
VYR_EXPORT void *thrCThread_SetData(thrCThread *thread, void *data);
VYR_EXPORT thrUnhandledFn thrCThread_SetUnhandledHook(thrCThread *thread, thrUnhandledFn hook);
VYR_EXPORT thrOnExitFn thrCThread_SetExitHook(thrCThread *thread, thrOnExitFn hook);
VYR_EXPORT int thrCThread_Start(thrCThread *thread, int mode);
VYR_EXPORT int thrCThread_StartWithStack(thrCThread *thread, int mode, size_t stackSize);
VYR_EXPORT void thrSetUnhandledExceptionHandler(thrUnhandledHandlerFn handler);
VYR_EXPORT thrUnhandledHandlerFn thrGetUnhandledExceptionHandler(void);
VYR_EXPORT thrLocalObject *thrLocalObject_New(void);
VYR_EXPORT void thrLocalObject_Delete(thrLocalObject *object);
VYR_EXPORT void *thrLocalObject_Get(thrLocalObject *object);
VYR_EXPORT void thrLocalObject_Set(thrLocalObject *object, void *value);
VYR_EXPORT void thrMTSafeStaticsSet_Add(const char *name);
VYR_EXPORT int thrMTSafeStaticsSet_Contains(const char *name);
VYR_EXPORT int thrMTSafeStaticsSet_Remove(const char *name);
VYR_EXPORT int thrMTSafeStaticsSet_AbortIfIn(const char *name);
/* Runs qmoAbortTest with the mode, on the calling thread (inThread 0) or on
** a library thread that is waited for. */
VYR_EXPORT int qmoAbortTestRun(int inThread, int mode);
VYR_END_C
