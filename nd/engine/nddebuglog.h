/*
** The exported interface's debug log: one plain-text file per process in
** the temporary directory, "kfs_dbg_mrg_log.<hex seconds>.txt", opened by
** the first call whose debug flag is set and muted or unmuted by every later
** call. It is the interface's only diagnostic output; nothing in it can fail
** a call.
**
**   closed, off --debug--> open, on --no debug--> open, off --debug--> on ...
**        ^                                                     |
**        +-------------------- close_log (unload) -------------+
**
** A failed open stays in the first state, so the next debug call tries
** again under a new time. The file is never reopened once open.
**
** Lines: a message starts a new line unless its format begins with a tab or
** the byte 0x02 (skipped); a format beginning with a blank is preceded by
** the local time "hh:mm:ss,m" (milliseconds without leading zeros). Formats
** are the toolkit's printf ("%S" takes UTF-16 text). Every message is cut to
** 2047 bytes at a character boundary and reaches the file in one write, so
** messages from several threads never mix inside a line. The file is
** written in Windows text mode ("\n" stored as "\r\n").
**
** Safety: the file is created exclusively with mode 0600 and never through
** a symbolic link; when the name is taken the next free ".<n>" before
** ".txt" is used. The directory is the library's temporary directory (TMP,
** else TMPDIR, else /tmp), never the root.
**
** Invariant: state and descriptor change only under the log's own mutex;
** `enabled` is also readable without it, so a muted log costs one load.
*/
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

class xobject;

class nd_debug_log {
public:
    nd_debug_log() = default;
    /* Closes the file without the closing line. */
    ~nd_debug_log();

    /* Opens on the first debug call, else sets whether lines are written. */
    void apply_debug_flag(bool debug);
    /* Opens the file named by the current open time; true when open. */
    bool open_log();
    void log_line(const char *format, ...);
    void vlog_line(const char *format, va_list args);
    /* A line end, the name, a line end, the object's print (step 2), a line
    ** end; only while enabled. */
    void dump_object(const char *name, xobject *object);
    /* Writes " Debug has been finished\n" while enabled, then closes. */
    void close_log();

    bool enabled() const { return m_enabled.load(std::memory_order_relaxed); }
    bool opened() const;
    /* Seconds since the epoch, taken by the first debug call. */
    int64_t open_time() const;
    /* The open file's path; empty while closed. */
    std::string path() const;

private:
    bool open_locked();
    /* Without arguments the format (after its prefix byte) is plain text. */
    void line_locked(const char *format, va_list *args);
    void write_locked(const char *data, size_t size);

    mutable std::mutex m_lock;
    std::atomic<bool> m_enabled{false};
    bool m_opened = false;
    int64_t m_openTime = 0;
    int m_fd = -1;
    std::string m_path;

    nd_debug_log(const nd_debug_log &) = delete;
    nd_debug_log &operator=(const nd_debug_log &) = delete;
};

/* The process's log: made on first use (the load row makes it) and never
** destroyed; close_log closes its file at unload. */
nd_debug_log &nd_api_log();

/* The process's log. */
void apply_debug_flag(bool debug);
bool open_log();
void log_line(const char *format, ...);
void dump_object(const char *name, xobject *object);
void close_log();

/* The text with every "\n" as "\r\n" (Windows text mode). */
std::string nd_text_mode(const std::string &text);
/* Writes everything, through interruptions and partial writes; false on an
** error. */
bool nd_write_all(int fd, const char *data, size_t size);
