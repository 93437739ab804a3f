/*
 * Keeps a debug log in a newly created file in the temporary directory and writes stamped message
 * lines and printed object dumps to it. A debug flag or an explicit open creates the file; later
 * flag changes only switch writing on and off until the log is closed. One mutex guards the
 * descriptor, path and opened state, and functions ending in _locked expect it to be held. The
 * enabled flag is atomic, so a disabled log costs callers one read without the lock. Free
 * functions at the end forward to a single process-wide log.
 */
#include "nd/engine/nddebuglog.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <sstream>
#include <unistd.h>

#include "basictk/rtlcore/srcwrappers/qmoprintf.h"
#include "jix/jixstd/services/jixtraverse.h"
#include "platform/platcrt_files.h"

namespace {

constexpr size_t kMessageRoom = 2048; /* with its NUL */
constexpr size_t kPathRoom = 1024;
/* Names tried after the plain one before the open counts as failed. */
constexpr unsigned kSuffixTries = 1000;

/* The length of text[0, size) less an incomplete UTF-8 sequence at its end. */
size_t utf8_cut(const char *text, size_t size)
{
    // Steps back over continuation bytes to the last lead byte and checks that its sequence is
    // complete. For the bytes 61 E2 82, size 3, the lead E2 is at index 1 and needs 3 bytes but
    // has 2, so the answer is 1 and only the 61 stays.
    size_t lead = size;
    for (int back = 0; back < 4 && lead > 0; back++) {
        unsigned char c = (unsigned char)text[lead - 1];
        lead--;
        if ((c & 0xC0) != 0x80) {
            size_t need = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
            return size - lead >= need ? size : lead;
        }
    }
    return size; /* no lead byte near the end: bytes as they are */
}

/* Appends text to out with every "\n" as "\r\n" (Windows text mode). */
char *put_text(char *out, const char *text, size_t size)
{
    // The output can be twice the input, when the text is nothing but line ends; the caller
    // provides that room.
    for (size_t i = 0; i < size; i++) {
        if (text[i] == '\n')
            *out++ = '\r';
        *out++ = text[i];
    }
    return out;
}

} // namespace

nd_debug_log::~nd_debug_log()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool nd_debug_log::opened() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_opened;
}

int64_t nd_debug_log::open_time() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_openTime;
}

std::string nd_debug_log::path() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_path;
}

void nd_debug_log::apply_debug_flag(bool debug)
{
    try {
        std::lock_guard<std::mutex> guard(m_lock);
        // With the file open the flag only pauses or resumes writing. The time is taken just
        // before a new file is opened because it becomes part of the file name.
        if (m_opened) {
            m_enabled.store(debug, std::memory_order_relaxed);
        } else if (debug) {
            m_openTime = (int64_t)time(nullptr);
            open_locked();
        }
    } catch (...) {
    }
}

bool nd_debug_log::open_log()
{
    try {
        std::lock_guard<std::mutex> guard(m_lock);
        return open_locked();
    } catch (...) {
        return false;
    }
}

bool nd_debug_log::open_locked()
{
    // Opening twice is harmless: the current file stays in use, though a paused log is not resumed
    // by it.
    if (m_opened)
        return true;
    std::string dir = platTempDir();
    while (!dir.empty() && dir.back() == '/')
        dir.pop_back();
    if (dir.empty())
        return false; /* never the root */
    const uint32_t stamp = (uint32_t)m_openTime;
    char path[kPathRoom];
    int fd = -1;
    // The plain name is tried first, then suffixes 1 to 1000. With stamp 0x65a0 the names run
    // kfs_dbg_mrg_log.65a0.txt, kfs_dbg_mrg_log.65a0.1.txt and so on.
    for (unsigned n = 0; n <= kSuffixTries && fd < 0; n++) {
        int length = n == 0 ? qmo_snprintf(path, sizeof path, "%s/kfs_dbg_mrg_log.%x.txt", dir.c_str(), stamp)
                            : qmo_snprintf(path, sizeof path, "%s/kfs_dbg_mrg_log.%x.%u.txt", dir.c_str(), stamp, n);
        if (length < 0 || (size_t)length >= sizeof path)
            return false; /* a cut name would be another file */
        // O_EXCL makes the call fail on an existing name, so an earlier log is not overwritten.
        // Only that failure leads to the next suffix; any other error would recur and ends the
        // search.
        fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;
    m_fd = fd;
    m_path = path;
    m_opened = true;
    m_enabled.store(true, std::memory_order_relaxed);
    char line[kPathRoom + 64];
    qmo_snprintf(line, sizeof line, " A file logging is started into [%s]\n", path);
    // The state is set before this call because write_locked needs m_fd. Null args make the
    // finished line plain text, so a percent sign in the path is not taken as a format.
    line_locked(line, nullptr);
    return true;
}

void nd_debug_log::log_line(const char *format, ...)
{
    va_list args;
    va_start(args, format);
    vlog_line(format, args);
    va_end(args);
}

void nd_debug_log::vlog_line(const char *format, va_list args)
{
    if (!m_enabled.load(std::memory_order_relaxed) || !format)
        return;
    try {
        std::lock_guard<std::mutex> guard(m_lock);
        // Asked again under the lock, since another thread may have closed or paused the log after
        // the first test.
        if (m_enabled.load(std::memory_order_relaxed)) {
            va_list copy;
            va_copy(copy, args);
            line_locked(format, &copy);
            va_end(copy);
        }
    } catch (...) {
    }
}

void nd_debug_log::line_locked(const char *format, va_list *args)
{
    /* Line end, time stamp and the message doubled by "\r\n" fit here. */
    char out[2 + 40 + 2 * kMessageRoom];
    char *at = out;
    // The first character steers the layout: \x02 is dropped and suppresses the leading line end,
    // a tab suppresses it but is printed, and anything else starts a new line. A space at the
    // start, also after \x02, adds the time.
    if (*format == '\x02')
        format++;
    else if (*format != '\t')
        at = put_text(at, "\n", 1);
    if (*format == ' ') {
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        struct tm local;
        time_t seconds = now.tv_sec;
        if (localtime_r(&seconds, &local)) {
            int n = qmo_snprintf(at, 40, "%02d:%02d:%02d,%d", local.tm_hour, local.tm_min, local.tm_sec,
                                 (int)(now.tv_nsec / 1000000));
            if (n > 0 && n < 40)
                at += n;
        }
    }
    char message[kMessageRoom];
    int length = 0;
    if (args)
        length = qmo_vsnprintf(message, sizeof message, format, *args);
    else
        length = qmo_snprintf(message, sizeof message, "%s", format);
    if (length > 0) {
        // The print functions return the full length even when the text was cut, so a result of
        // 3000 means 2047 bytes are present, and a character split by the cut is removed.
        size_t size = (size_t)length < sizeof message ? (size_t)length : utf8_cut(message, sizeof message - 1);
        at = put_text(at, message, size);
    }
    write_locked(out, (size_t)(at - out));
}

void nd_debug_log::write_locked(const char *data, size_t size)
{
    if (m_fd >= 0)
        nd_write_all(m_fd, data, size);
}

std::string nd_text_mode(const std::string &text)
{
    std::string out(2 * text.size(), '\0');
    out.resize((size_t)(put_text(out.data(), text.data(), text.size()) - out.data()));
    return out;
}

bool nd_write_all(int fd, const char *data, size_t size)
{
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        // An interrupted write is repeated; a short write advances data, and the loop sends the
        // rest.
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= (size_t)n;
    }
    return true;
}

void nd_debug_log::dump_object(const char *name, xobject *object)
{
    if (!m_enabled.load(std::memory_order_relaxed))
        return;
    try {
        // The object is printed and converted before the lock is taken, so a long dump does not
        // hold up other threads.
        std::stringbuf print;
        xprint(xany(object), &print, 2);
        std::string text = "\n";
        if (name)
            text += name;
        text += '\n';
        text += print.str();
        text += '\n';
        std::string out = nd_text_mode(text);
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_enabled.load(std::memory_order_relaxed))
            write_locked(out.data(), out.size());
    } catch (...) {
    }
}

void nd_debug_log::close_log()
{
    try {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!m_opened)
            return;
        // The closing line has to go out while m_fd is still valid. Afterwards the log can be
        // opened again; open_log then reuses the old time stamp, so if the earlier file still
        // exists the new one gets a suffix.
        if (m_enabled.load(std::memory_order_relaxed))
            line_locked(" Debug has been finished\n", nullptr);
        ::close(m_fd);
        m_fd = -1;
        m_opened = false;
        m_enabled.store(false, std::memory_order_relaxed);
        m_path.clear();
    } catch (...) {
    }
}

nd_debug_log &nd_api_log()
{
    // Created on first use and not deleted, so code that runs during process exit can still log.
    static nd_debug_log *log = new nd_debug_log;
    return *log;
}

void apply_debug_flag(bool debug) { nd_api_log().apply_debug_flag(debug); }

bool open_log() { return nd_api_log().open_log(); }

void log_line(const char *format, ...)
{
    nd_debug_log &log = nd_api_log();
    if (!log.enabled())
        return;
    va_list args;
    va_start(args, format);
    log.vlog_line(format, args);
    va_end(args);
}

void dump_object(const char *name, xobject *object) { nd_api_log().dump_object(name, object); }

void close_log() { nd_api_log().close_log(); }
