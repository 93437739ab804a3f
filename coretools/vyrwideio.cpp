/*
** Wide characters and lines through byte sources (see vyrwideio.h).
**
** The narrow line buffer of pfa_fgetws is process-wide and unlocked, grown
** to the largest size asked for; it stays reachable for the process.
*/
#include "coretools/vyrwideio.h"

#include <termios.h>
#include <unistd.h>

#include <cstring>
#include <vector>

#include "basictk/i18n/qmoi18nsetup.h"
#include "basictk/i18n/qmoutf.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/ctwcfun/vyrlegacy.h"
#include "coretools/ctwcfun/vyrwstr.h"
#include "coretools/vyrdebug.h"
#include "coretools/vyrjis.h"
#include "coretools/vyrlang.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfastreamio.h"
#include "platform/platwin32x.h"

namespace {

// A piece of 80 units needs at most 3 bytes per unit in UTF-8, so 240 bytes and a terminator, well
// within PIECE_BYTES.
enum { JAPANESE = 1, PIECE = 80, PIECE_BYTES = 648 };
constexpr int END = -1;

// These adapters give each source the signature that vyr_getbyte_fn and the put function need. The
// cast is unchecked, so each must be passed together with a pointer of its own kind.
int pfaGet(void *source) { return pfa_fgetc((pfa_file *)source); }
int pfaPut(int byte, void *target) { return pfa_fputc(byte, (pfa_file *)target); }
int streamGet(void *source) { return qmo_fgetc((FILE *)source); }

/* The languages whose bytes are their own characters in legacy mode. */
bool latinByteLanguage(int language)
{
    switch (language) {
    case 0: /* English */
    case 2: /* French */
    case 3: /* German */
    case 5: /* Italian */
    case 7: /* Spanish */
    case 19: /* Portuguese */ return true;
    default: return false;
    }
}

/* One character of the source; all: every language converts, else only the
** multibyte ones. */
int getWide(vyr_getbyte_fn get, void *source, bool all)
{
    if (qmoUnicodeIsEnabled()) {
        int first = get(source);
        if (first < 0)
            return END;
        char bytes[8] = {(char)first};
        // The length comes from the first byte; leads from 0xF0 up are set to 4 here. The whole
        // character is taken from the source before it is converted, so the next call starts at
        // the following character.
        int n = (first & 0xFF) >= 0xF0 ? 4 : vyr_mb_char_len(first);
        for (int i = 1; i < n; i++) {
            int b = get(source);
            // Input that ends inside a character counts as the end; the bytes already taken are
            // dropped.
            if (b < 0)
                return END;
            bytes[i] = (char)b;
        }
        wchar16 out[2] = {};
        /* The bytes it took, 0 for a NUL; a character beyond 16 bits does
        ** not fit one unit. */
        int got = qmo_u8tou16(out, bytes, (size_t)n);
        // A NUL character is returned as 0 and so stays distinct from END. The bytes E2 82 AC, for
        // example, give 0x20AC.
        return got > 0 ? out[0] : got == 0 ? 0 : END;
    }
    int language = lang_get_language();
    if (language == JAPANESE) {
        // fget_unicode_wc marks the end with 0xFFFF, which is mapped to -1 so that callers test
        // for a single end value in every mode.
        wchar16 c = fget_unicode_wc(get, source);
        return c == 0xFFFF ? END : c;
    }
    bool multibyte = lang_is_multibyte(language);
    // Bytes pass through unconverted here: for a stream in every single-byte language, for a file
    // record only in the Latin ones. Other single-byte languages read from a file record go on to
    // the table conversion below.
    if (!multibyte && (!all || latinByteLanguage(language)))
        return get(source);
    int first = get(source);
    if (first < 0)
        return END;
    char bytes[3] = {(char)first, 0, 0};
    int length = 1;
    // A second byte is read only after a lead byte of a multibyte language; otherwise the single
    // byte is converted alone.
    if (multibyte && vyr_lang_lead_byte(language, first)) {
        int b = get(source);
        if (b < 0)
            return END;
        bytes[1] = (char)b;
        length = 2;
    }
    wchar16 unit = 0;
    return vyr_lang_bytes_to_unit(language, bytes, length, &unit) ? unit : END;
}

std::vector<char> &lineBuffer()
{
    static std::vector<char> buffer;
    return buffer;
}

} // namespace

extern "C" {

int vyr_pfa_fgetwc(pfa_file *pfa) { return pfa ? getWide(pfaGet, pfa, true) : END; }

int vyr_fgetwc(FILE *stream) { return stream ? getWide(streamGet, stream, false) : END; }

wchar16 fget_unicode_wc_pfa(pfa_file *pfa) { return pfa ? fget_unicode_wc(pfaGet, pfa) : 0xFFFF; }

wchar16 put_unicode_wc_pfa(wchar16 c, pfa_file *pfa) { return pfa ? put_unicode_wc(c, pfaPut, pfa) : c; }

wchar16 *pfa_fgetws(wchar16 *dst, int size, pfa_file *pfa)
{
    if (!dst || !pfa || size <= 0)
        return nullptr;
    std::vector<char> &line = lineBuffer();
    // The buffer only grows, and room below never exceeds size, so pfa_fgets always has the space
    // it is told of.
    if ((int)line.size() < size)
        line.resize((size_t)size);
    int written = 0;
    dst[0] = 0;
    // Each turn needs room for one character and the terminator. Bytes can shrink when converted,
    // so one read may not fill dst: with size 10, 9 bytes of three-byte characters give 3 units
    // and leave room for 7.
    while (size - written >= 2) {
        /* At most room - 1 bytes, which never convert to more characters. */
        int room = size - written, got = 0;
        int status = pfa_fgets(pfa, room, &got, line.data());
        // The end of the file is not an error: bytes delivered along with it are still converted,
        // and the loop stops afterwards.
        bool end = status == PFA_E_QUIT;
        if (!end && status != PFA_E_NO_ERROR) {
            char name[PFA_NAME_MAX + 1] = "";
            pfa_get_full_name(pfa, name);
            dbg_err_crash("pfa_fgetws", "error %d reading %s", status, name);
            return nullptr;
        }
        // Nothing more to read: text gathered in earlier turns is still returned, and null means
        // there was none.
        if (got <= 0) {
            if (written == 0)
                return nullptr;
            break;
        }
        line[(size_t)got < line.size() ? (size_t)got : line.size() - 1] = 0;
        if (!vyr_str_to_wstr(dst + written, line.data()))
            return nullptr;
        int n = vyr_wstrlen(dst + written);
        // Bytes came but no text resulted, for example when they begin with a NUL. Returning here
        // also keeps dst[written - 1] below from indexing before the buffer.
        if (n == 0)
            return nullptr;
        written += n;
        if (end || dst[written - 1] == u'\n')
            break;
    }
    return dst;
}

int pfa_fputws(const wchar16 *s, pfa_file *pfa)
{
    if (!s || !pfa)
        return 0;
    if (!qmoUnicodeIsEnabled()) {
        for (; *s; s++)
            put_unicode_wc_pfa(*s, pfa);
        return 0;
    }
    int length = vyr_wstrlen(s);
    for (int at = 0; at < length;) {
        int n = length - at < PIECE ? length - at : PIECE;
        /* A surrogate pair stays in one piece. */
        if (n == PIECE && s[at + n - 1] >= 0xD800 && s[at + n - 1] <= 0xDBFF)
            n--;
        wchar16 piece[PIECE + 1];
        memcpy(piece, s + at, (size_t)n * sizeof(wchar16));
        piece[n] = 0;
        // Advanced before the conversion, so the continue below skips a failed piece instead of
        // trying it forever.
        at += n;
        char bytes[PIECE_BYTES];
        // The piece is never empty, so an empty result counts as a failed conversion too.
        if (vyr_wstr_to_str_buf(piece, bytes, PIECE_BYTES) != VYR_CONV_OK || !bytes[0] ||
            pfa_write_file(pfa, (int)strlen(bytes), bytes) != 0) {
            dbg_err_crash("pfa_fputws", "conversion failed");
            continue;
        }
    }
    return 0;
}

wchar16 *vyr_read_console_line_noecho(wchar16 *buf)
{
    if (!buf)
        return nullptr;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    int fd = input == INVALID_HANDLE_VALUE ? -1 : platHandleDescriptor(input);
    struct termios mode;
    // tcgetattr fails for a descriptor that is no terminal, which is how redirected input is
    // turned away before anything is read.
    if (fd < 0 || tcgetattr(fd, &mode) != 0)
        return nullptr;
    struct termios quiet = mode;
    // Only ECHO is cleared; the other settings, line editing among them, stay as they were.
    quiet.c_lflag &= ~(tcflag_t)ECHO;
    if (tcsetattr(fd, TCSANOW, &quiet) != 0)
        return nullptr;
    wchar16 *got = qmo_fgetws(buf, VYR_CONSOLE_LINE, stdin);
    // The saved mode is put back before the result of the read is looked at, so echo returns even
    // when nothing was read. If it cannot be restored the answer is null, although buf may hold
    // the line.
    if (tcsetattr(fd, TCSANOW, &mode) != 0)
        return nullptr;
    return got ? buf : nullptr;
}

} // extern "C"
