/*
 * Finds path names that nothing occupies at the moment of asking. make_temp_name does the work in
 * narrow text: it settles the directory, joins prefix, drawn symbols and extension, and tries
 * again until lstat finds no entry. The wide functions narrow their arguments, call it and widen
 * the answer. Nothing is created or reserved here.
 */
#include "fileaccess/pfatempname.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string>
#include <sys/random.h>
#include <sys/stat.h>

#include "basictk/rtlcore/qmocbarrier.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfafile.h"
#include "platform/platcrt_files.h"

namespace {

/* The drawn part: 38 symbols, 8 of them give about 2^42 names, so
** concurrent drawers meet by chance alone, and then the exclusive create
** sends one of them on. */
enum { DRAWN = 8 };
constexpr char ALPHABET[] = "abcdefghijklmnopqrstuvwxyz0123456789_-";

void draw(char *out)
{
    unsigned char bytes[DRAWN];
    size_t got = 0;
    // getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop
    // collects the rest and gives up only on other errors.
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0)
            got += (size_t)n;
        else if (errno != EINTR)
            break;
    }
    /* Without the kernel's source the clock and the counter still differ
    ** between attempts; the existence test and the exclusive create stay
    ** the guard. */
    static thread_local unsigned long counter = 0;
    unsigned long mix =
        (unsigned long)std::chrono::steady_clock::now().time_since_epoch().count() ^ (++counter * 0x9E3779B97F4A7C15ul);
    // Fills only the bytes still missing, moving five bits along the mixed value for each one.
    for (size_t i = got; i < sizeof bytes; i++, mix >>= 5)
        bytes[i] = (unsigned char)mix;
    // The alphabet's size includes its terminator, hence the 1 taken off. A byte of 200 gives 200
    // % 38 = 10, the letter k.
    for (int i = 0; i < DRAWN; i++)
        out[i] = ALPHABET[bytes[i] % (sizeof ALPHABET - 1)];
    out[DRAWN] = '\0';
}

bool isDirectory(const char *path)
{
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool narrow(const wchar16 *text, char *out) { return vyr_wstr_to_str_buf(text, out, PFA_NAME_SIZE) == VYR_CONV_OK; }

} // namespace

extern "C" {

int make_temp_name(const char *dir, const char *prefix, const char *ext, char *dest)
try {
    if (!dest)
        return 0;
    dest[0] = '\0';
    std::string base = isDirectory(dir) ? std::string(dir) : platTempDir();
    // Closing slashes are removed so that exactly one is added back: "/tmp//" becomes "/tmp/", and
    // the root stays "/".
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    if (base != "/")
        base += '/';
    base += prefix ? prefix : "";
    const std::string tail = ext ? ext : "";
    if (base.size() + DRAWN + tail.size() >= PFA_NAME_SIZE)
        return 0;
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; attempt++) {
        char drawn[DRAWN + 1];
        draw(drawn);
        std::string name = base + drawn + tail;
        struct stat st;
        // lstat does not follow links, so a dangling link counts as taken. Only ENOENT means free;
        // other errors, such as a directory that may not be searched, use up the attempt.
        if (lstat(name.c_str(), &st) != 0 && errno == ENOENT) {
            memcpy(dest, name.c_str(), name.size() + 1);
            return 1;
        }
    }
    return 0;
}
QMO_C_CATCH(qmoNullConv)

int make_temp_wname(const wchar16 *dir, const wchar16 *prefix, const wchar16 *ext, wchar16 *dest)
try {
    if (!dest)
        return 0;
    dest[0] = 0;
    char d[PFA_NAME_SIZE], p[PFA_NAME_SIZE], e[PFA_NAME_SIZE], name[PFA_NAME_SIZE];
    if ((dir && !narrow(dir, d)) || (prefix && !narrow(prefix, p)) || (ext && !narrow(ext, e)))
        return 0;
    if (!make_temp_name(dir ? d : nullptr, prefix ? p : nullptr, ext ? e : ".tmp", name))
        return 0;
    // make_temp_name falls back to the temporary directory when the given one does not exist.
    // Comparing the start of the name catches that, and dest stays empty.
    if (dir && strncmp(name, d, strlen(d)) != 0)
        return 0;
    return vyr_str_to_wstr(dest, name) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int make_temp_wname_plain(wchar16 *dest, const wchar16 *dir, const wchar16 *ext)
try {
    return make_temp_wname(dir, nullptr, ext, dest);
}
QMO_C_CATCH(qmoNullConv)

int vyr_temp_path(char *dest)
try {
    if (!dest) {
        dbg_order_debug("vyr_temp_path", "NULL string pointer");
        return 0;
    }
    std::string dir = platTempDir();
    if (dir.empty() || dir.back() != '/')
        dir += '/';
    // The closing slash and the terminator must fit too, so at most 259 bytes with the slash are
    // accepted.
    if (dir.size() >= PFA_NAME_SIZE) {
        dest[0] = '\0';
        return 0;
    }
    memcpy(dest, dir.c_str(), dir.size() + 1);
    return 1;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
