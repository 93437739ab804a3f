/*
** Small operating-system helpers: the traceback log and its hook, waits on
** handles, raw threads, event handles, sockets and pipes, standard
** handles, file times, directory scans, environment variables, command-line
** splitting, the parent process, system messages, a fault generator for
** exercising the crash paths, and the name server's record.
*/
#pragma once

#include <cstdint>

#include "basictk/baselib/baselibsrc/qmotimeval.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/platfindw32.h"
#include "platform/platsock.h"
#include "platform/plattime.h"
#include "platform/vyrexport.h"
#include "platform/wintypes.h"

class qmoIStream;

/* ---- Traceback log ----------------------------------------------------- */

/* "traceback.log", "traceback_<name>.log", or with option 1 (set here or by
** QVL_TRACELOG_OPT) "<base>_yy_mm_dd_HH_MM.log"; built once, relative to
** the current directory. */
VYR_EXPORT const char *qmoTracebackLogName();
/* A name makes the base "traceback_<name>"; option 1 sets the dated form.
** Returns the base. The name is rebuilt on next use. */
VYR_EXPORT const char *qmoSetTracebackLogName(const char *name, int option);
/* The traceback hook: writes the stacks of all threads into the log
** (replaced; never through a link; mode 0600). 1 when written. Like the
** traceback it takes, not for a signal handler. */
VYR_EXPORT int qmoTracebackHook(void);
/* Installs qmoTracebackHook as the run-time core's traceback hook. */
VYR_EXPORT void qmoInstallTracebackHook(void);

/* ---- Waits, threads, events ------------------------------------------- */

/* Negative seconds wait without limit. True when the handle was signalled. */
VYR_EXPORT bool qmoWaitHandle(HANDLE handle, double seconds);
VYR_EXPORT bool qmoHandleSignalled(HANDLE handle);
/* Waits for the thread's end, then reads its exit code. */
VYR_EXPORT bool qmoWaitThread(HANDLE thread, DWORD *exitCode);
/* The thread counterpart of the process wait hook (no close). */
VYR_EXPORT bool qmoThreadWait(HANDLE thread, DWORD *exitCode, bool waitForever);
/* False while the thread runs. */
VYR_EXPORT bool qmoThreadPoll(HANDLE thread);
/* Releases a thread or process that has ended through the process wait
** hook; one still running is reported on standard output and kept. */
VYR_EXPORT void FreeStrictThread(HANDLE handle);
VYR_EXPORT bool qmoIsProcessRunning(HANDLE process);
typedef int (*qmoThreadFn)(void *arg);
/* A raw thread running fn(arg); its exit code is fn's result.
** INVALID_HANDLE_VALUE on failure. */
VYR_EXPORT HANDLE qmoCreateThread(qmoThreadFn fn, void *arg);
VYR_EXPORT bool qmoSetEventHandle(HANDLE event);
VYR_EXPORT bool qmoResetEventHandle(HANDLE event);
VYR_EXPORT bool qmoCloseEventHandle(HANDLE event);
VYR_EXPORT HANDLE qmoEventHandleId(HANDLE event);

/* ---- Sockets and pipes ------------------------------------------------- */

/* True when select reports the socket (ready, or an error). */
VYR_EXPORT bool qmoSocketWaitReadable(SOCKET s, const qmoTimeval &time);
VYR_EXPORT bool qmoSocketReadable(SOCKET s);
VYR_EXPORT bool qmoSocketWritable(SOCKET s);
VYR_EXPORT bool qmoSocketSend(SOCKET s, const void *data, int size, int *count, bool outOfBand);
VYR_EXPORT bool qmoSocketRecv(SOCKET s, void *data, int size, int *count, bool outOfBand);
/* True when bytes are waiting within the time. */
VYR_EXPORT bool qmoPipeWaitReadable(HANDLE pipe, const qmoTimeval &time);
VYR_EXPORT bool qmoPipeReadable(HANDLE pipe);
/* Bytes moved, or -1. */
VYR_EXPORT int qmoReadFile(HANDLE file, void *buffer, int count);
VYR_EXPORT int qmoWriteFile(HANDLE file, const void *buffer, int count);
VYR_EXPORT bool qmoCloseFileHandle(HANDLE file);
VYR_EXPORT bool qmoTruncateFile(int fd, int64_t size);
/* 1, or the Win32 error code. */
VYR_EXPORT DWORD qmoDeleteFileEx(const char *path);

/* ---- Standard handles and the console ---------------------------------- */

VYR_EXPORT HANDLE qmoGetStdInput();
VYR_EXPORT HANDLE qmoGetStdOutput();
VYR_EXPORT HANDLE qmoGetStdError();
/* Not supported: both stop the process through qmoAbort. */
VYR_EXPORT void StdStream_CheckOutput();
VYR_EXPORT void PipeCheckOutput();
/* True when the handle is a terminal with input pending. */
VYR_EXPORT bool qmoConsoleKeyPending(HANDLE input);

/* ---- File times and directory scans ------------------------------------ */

/* Seconds since 1970 of a FILETIME (UTC), or with local of the local time
** it holds; -1 and false when it does not convert. */
VYR_EXPORT bool qmoFileTimeToTime(int64_t *out, const FILETIME *time, bool local);
/* The last-write time of the path (UTC on every Linux file system). */
VYR_EXPORT bool qmoFileModTime(int64_t *out, const char *path);
/* The runtime's stat with the modification time from qmoFileModTime. */
VYR_EXPORT int qmoStat(const char *path, qmo_stat64_t *st);

struct qmoDirScan {
    HANDLE handle = INVALID_HANDLE_VALUE;
    bool pending = false;
    WIN32_FIND_DATAA data;
};
/* True when the directory could be listed (an empty one included). */
VYR_EXPORT bool qmoDirOpen(qmoDirScan *scan, const char *directory);
/* 0 entry available, 1 error, 2 no more. */
VYR_EXPORT int qmoDirNext(qmoDirScan *scan);
VYR_EXPORT const char *qmoDirEntryName(const qmoDirScan *scan);
VYR_EXPORT bool qmoDirClose(qmoDirScan *scan);

/* ---- Environment, command line, processes, messages -------------------- */

VYR_EXPORT bool qmoGetEnvValue(const char *name, qmoString &value);
/* Both must be non-null; the environment keeps the joined block. */
VYR_EXPORT bool qmoPutEnv(const char *name, const char *value);
/* Splits text in place into words (blanks separate; a word opened by a
** single or double quote runs to the matching quote); returns a
** null-terminated array of the words (free with qmoFree) or null. */
VYR_EXPORT char **qmoSplitCommandLine(char *text, int *count);
VYR_EXPORT DWORD qmoGetParentProcessID();
/* A copy (free with free()) of the system's text for a Win32 error, or
** null. */
VYR_EXPORT char *qmoFormatSystemMessage(DWORD code);
/* 0 access violation, 1 C string exception, 2 qmoAbort, 3 memory
** exhaustion, 4 abort(), 5 endless recursion; other modes return the mode. */
VYR_EXPORT int qmoAbortTest(int mode);

/* ---- Name-server records ---------------------------------------------- */

/* A block of the name server's replies, fields in wire order; what they
** mean is the name-server client's (qmoQNSServiceInfo is this record).
** Copies and assignments take every field. */
struct VYR_EXPORT qmoNMSRecord {
    qmoString text1, text2;
    int32_t number1 = 0;
    qmoString text3;
    double value = 0;
    int32_t number2 = 0, number3 = 0, number4 = 0;

    /* Every field in order, with the stream's text, 32-bit and double
    ** readers; true while the stream stays good. */
    bool Read(qmoIStream &in);
    /* The short form: text 2, the value, number 1 and text 3. */
    bool ReadShort(qmoIStream &in);
};
