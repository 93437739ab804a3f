#include "fileaccess/pfareencode.h"

#include <string>

#include "basictk/i18n/qmolang.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "fileaccess/pfaattr.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfacopy.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaname.h"
#include "fileaccess/pfaopen.h"
#include "fileaccess/pfastreamio.h"
#include "fileaccess/pfatempname.h"

namespace {

enum { LINE = 1024 };

bool isUnicode(int code) { return code >= ENCODING_UNICODE_FIRST && code <= ENCODING_UNICODE_LAST; }

/* UTF-16 and UTF-32 streams: a text-mode read leaves their line ends alone. */
bool wideUnits(int code) { return code >= ENCODING_UTF16LE && code <= ENCODING_UTF32BE; }

/* The line as a text-mode write puts it: every line feed after a carriage
** return. Done on the text rather than on the bytes, so a UTF-16 or UTF-32
** target gets whole units. A text-mode read of a file in 8-bit units took
** the carriage return of each CR LF away; one read from wide units still
** has it, and only a bare line feed gets one (previous: the last byte of
** the line before, which a long line's CR LF may straddle). */
std::string windowsLineEnds(const char *line, int length, bool readKeptCr, char *previous)
{
    std::string out;
    out.reserve((size_t)length + 8);
    for (int i = 0; i < length; i++) {
        if (line[i] == '\n' && !(readKeptCr && *previous == '\r'))
            out += '\r';
        out += line[i];
        *previous = line[i];
    }
    return out;
}

/* A new record beside the file under a free name, created exclusively and
** open for writing in the code; null on failure. Binary: the writer puts
** the line ends in itself (windowsLineEnds). */
pfa_file *createBeside(pfa_file *record, int code, bool lowerFallback)
{
    for (int attempt = 0; attempt < TEMP_NAME_ATTEMPTS; attempt++) {
        pfa_file *tmp = pfa_dup_dir(record);
        if (!tmp)
            return nullptr;
        int r = pfa_make_temp_name(tmp, PFA_TYPE_UNTYPED);
        if (r == 0)
            r = pfa_put_encode(tmp, code);
        if (r == 0 && (r = pfa_fopen(tmp, 0, "wbx")) != 0 && lowerFallback) {
            pfa_lower_name_ext(tmp);
            r = pfa_fopen(tmp, 0, "wbx");
        }
        if (r == 0)
            return tmp;
        bool taken = pfa_access(tmp, 0) == 1;
        pfa_free_vyr_file(&tmp);
        if (!taken)
            return nullptr;
    }
    return nullptr;
}

/* The open record's rest rewritten in code and moved over it. */
int reencode(pfa_file *record, int code, bool leaveUnicode, bool lowerFallback)
{
    char line[LINE];
    int got = 0;
    int r = pfa_fgets(record, LINE, &got, line);
    if (r != 0) {
        pfa_close(record);
        return r == PFA_E_QUIT ? PFA_E_NO_ERROR : PFA_E_ERROR;
    }
    int decided = pfa_get_encode(record);
    if (decided == pfa_normalize_encoding(code) || (leaveUnicode && isUnicode(decided))) {
        pfa_close(record);
        return PFA_E_NO_ERROR;
    }
    pfa_file *tmp = createBeside(record, code, lowerFallback);
    if (!tmp) {
        pfa_close(record);
        return PFA_E_ERROR;
    }
    const bool readKeptCr = wideUnits(decided);
    char previous = 0;
    do {
        const std::string text = windowsLineEnds(line, got, readKeptCr, &previous);
        if (!text.empty() && pfa_write_file(tmp, (int)text.size(), text.data()) != 0) {
            r = PFA_E_ERROR;
            break;
        }
    } while ((r = pfa_fgets(record, LINE, &got, line)) == 0);
    if (r == PFA_E_QUIT)
        r = PFA_E_NO_ERROR;
    else
        r = PFA_E_ERROR;
    pfa_close(record);
    if (pfa_close(tmp) != 0)
        r = PFA_E_ERROR;
    if (r == 0)
        r = pfa_move_file(tmp, record);
    if (r != 0)
        pfa_delete_file(tmp, 0);
    pfa_free_vyr_file(&tmp);
    return r;
}

} // namespace

extern "C" {

int pfa_convert_file_encoding(pfa_file *record, int code, int choice)
try {
    if (!pfaValid(record) || record->type == PFA_TYPE_DIR)
        return PFA_E_NOT_VALID;
    if (pfa_fopen(record, choice, "r") != 0)
        return PFA_E_NOT_VALID;
    return reencode(record, code, false, false);
}
QMO_C_CATCH(pfaConv)

int pfa_convert_file_euc_sjis(const wchar16 *path, int version, int direction)
try {
    pfa_file *record = pfa_from_wname(path);
    if (!record)
        return PFA_E_NOT_VALID;
    int choice = 1;
    if (version > 0) {
        pfa_put_version(record, version);
        choice = 0;
    }
    const int euc = PFA_ENC_EUC, sjis = ENCODING_SJIS;
    const int from = direction ? euc : sjis, to = direction ? sjis : euc;
    pfa_put_encode(record, from);
    int r = pfa_fopen(record, choice, "r");
    if (r != 0) {
        pfa_lower_name_ext(record);
        r = pfa_fopen(record, choice, "r");
    }
    if (r == 0)
        r = reencode(record, to, true, true);
    else
        r = PFA_E_NOT_VALID;
    pfa_free_vyr_file(&record);
    return r;
}
QMO_C_CATCH(pfaConv)

} // extern "C"
