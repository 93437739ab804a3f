/*
** Text lines of any length (see pfatextline.h). A line needing more than
** one piece is gathered as bytes and converted once, so a multi-byte
** character split across pieces survives.
*/
#include "fileaccess/pfatextline.h"

#include <cstring>
#include <string>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/xar.h"
#include "coretools/vyrdebug.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfastreamio.h"

namespace {

/* Lines of LONG_LINE bytes or more are reported: they did not fit the
** 512-byte piece the line reader was first built around. Reading in larger
** pieces keeps the report and saves most of the calls. */
enum { LONG_LINE = 511, PIECE = 64 * 1024 };

/* bytes[0..n) (terminated) into *line as wide text with its terminator. */
int storeWide(wchar16 **line, const char *bytes, int n)
{
    if (!*line)
        *line = (wchar16 *)xar_alloc(n + 1, sizeof(wchar16), 64);
    else if (xar_resize_w_check(line, n + 1) != 0)
        return PFA_E_OUT_OF_MEMORY;
    if (!*line)
        return PFA_E_OUT_OF_MEMORY;
    /* Plain ASCII widens unit for unit; anything else goes through the
    ** language's conversion (never more wide units than bytes). */
    unsigned char high = 0;
    for (int i = 0; i < n; ++i)
        high |= (unsigned char)bytes[i];
    if (high < 0x80) {
        wchar16 *w = *line;
        for (int i = 0; i < n; ++i)
            w[i] = (unsigned char)bytes[i];
        w[n] = 0;
        return PFA_E_NO_ERROR;
    }
    if (!vyr_str_to_wstr(*line, bytes)) {
        xar_resize(line, 1);
        (*line)[0] = 0;
        return PFA_E_ERROR;
    }
    int len = 0;
    while ((*line)[len])
        ++len;
    if (len < n)
        xar_resize(line, len + 1);
    return PFA_E_NO_ERROR;
}

} // namespace

int get_pfa_text_file_line(pfa_file *f, wchar16 **line)
try {
    if (!f || !line) {
        dbg_err_crash("get_pfa_text_file_line", "confused");
        return 100;
    }
    if (*line)
        xar_resize(line, 0);
    char piece[PIECE];
    int got = 0;
    int r = pfa_fgets(f, PIECE, &got, piece);
    if (r != PFA_E_NO_ERROR && r != PFA_E_QUIT)
        return r;
    if (got <= 0)
        return PFA_E_QUIT;
    bool feed = piece[got - 1] == '\n';
    if (feed || got < PIECE - 1) {
        int length = got - (feed ? 1 : 0);
        if (length >= LONG_LINE)
            dbg_info("get_pfa_text_file_line", "long line encountered");
        piece[length] = '\0';
        return storeWide(line, piece, length);
    }
    dbg_info("get_pfa_text_file_line", "long line encountered");
    std::string bytes(piece, got);
    for (;;) {
        got = 0;
        r = pfa_fgets(f, PIECE, &got, piece);
        if (r != PFA_E_NO_ERROR && r != PFA_E_QUIT) {
            dbg_err_crash("get_pfa_text_file_line", "cxar is still allocated");
            return PFA_E_ERROR;
        }
        if (got <= 0)
            break;
        feed = piece[got - 1] == '\n';
        bytes.append(piece, got - (feed ? 1 : 0));
        if (feed || got < PIECE - 1)
            break;
    }
    return storeWide(line, bytes.c_str(), (int)bytes.size());
}
QMO_C_CATCH(pfaConv)
