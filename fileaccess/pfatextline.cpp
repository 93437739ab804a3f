/*
** Text lines of any length (see pfatextline.h). Lines are read in pieces
** of at most 511 bytes; a line needing more pieces is gathered as bytes and
** converted once, so a multi-byte character split across pieces survives.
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

enum { PIECE = 512 };

/* bytes[0..n) (terminated) into *line as wide text with its terminator. */
int storeWide(wchar16 **line, const char *bytes, int n)
{
    if (!*line)
        *line = (wchar16 *)xar_alloc(n + 1, sizeof(wchar16), 64);
    else if (xar_resize_w_check(line, n + 1) != 0)
        return PFA_E_OUT_OF_MEMORY;
    if (!*line)
        return PFA_E_OUT_OF_MEMORY;
    /* Never more wide units than bytes. */
    if (!vyr_str_to_wstr(*line, bytes)) {
        xar_resize(line, 1);
        (*line)[0] = 0;
        return PFA_E_ERROR;
    }
    int len = 0;
    while ((*line)[len])
        ++len;
    if (len + 1 < n + 1)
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
    if (got < PIECE - 1 || piece[got - 1] == '\n') {
        if (piece[got - 1] == '\n')
            --got;
        piece[got] = '\0';
        return storeWide(line, piece, got);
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
        int keep = got;
        bool ends = got < PIECE - 1 || piece[got - 1] == '\n';
        if (piece[got - 1] == '\n')
            --keep;
        bytes.append(piece, keep);
        if (ends || r == PFA_E_QUIT)
            break;
    }
    return storeWide(line, bytes.c_str(), (int)bytes.size());
}
QMO_C_CATCH(pfaConv)
