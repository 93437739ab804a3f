#include "fileaccess/pfascanbuf.h"

#include <cstdarg>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"
#include "coretools/ctwcfun/vyrprintf.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfastreamio.h"

struct pfa_scanbuf {
    char *buffer; /* size bytes */
    int size;
    int reserve;
    int pos;  /* read position; size while empty */
    int fill; /* bytes in the buffer */
    int end;  /* the file gave no more */
};

namespace {

/* One more line behind the unread text; false when the file gave none. */
bool appendLine(pfa_file *record, pfa_scanbuf *sb)
{
    int unread = sb->fill - sb->pos;
    memmove(sb->buffer, sb->buffer + sb->pos, (size_t)unread);
    sb->pos = 0;
    sb->fill = unread;
    sb->buffer[unread] = '\0';
    int got = 0;
    if (pfa_fgets(record, sb->size - unread, &got, sb->buffer + unread) != PFA_E_NO_ERROR || got == 0)
        return false;
    sb->fill = unread + got;
    return true;
}

} // namespace

extern "C" {

int pfa_scanbuf_create(pfa_scanbuf **out, int size, int reserve)
try {
    if (!out || reserve <= 0 || reserve >= size)
        return PFA_E_INVALID_INPUT;
    *out = nullptr;
    pfa_scanbuf *sb = (pfa_scanbuf *)getmem_null(sizeof(pfa_scanbuf));
    char *buffer = sb ? (char *)getmem_null((size_t)size + 1) : nullptr;
    if (!buffer) {
        rlsmem(sb);
        return PFA_E_NO_SPACE;
    }
    sb->buffer = buffer;
    sb->size = size;
    sb->reserve = reserve;
    sb->pos = size;
    sb->fill = 0;
    sb->end = 0;
    *out = sb;
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_scanbuf_free(pfa_scanbuf **scanner)
try {
    if (!scanner)
        return PFA_E_INVALID_INPUT;
    if (*scanner) {
        rlsmem((*scanner)->buffer);
        rlsmem(*scanner);
        *scanner = nullptr;
    }
    return PFA_E_NO_ERROR;
}
QMO_C_CATCH(pfaConv)

int pfa_scanbuf_scanf(pfa_file *record, pfa_scanbuf *sb, const char *format, ...)
try {
    if (!pfaValid(record) || record->type == PFA_TYPE_DIR || !(record->flags & PFA_FL_OPEN) || !sb || !sb->buffer ||
        !format)
        return -1;
    if (sb->pos >= sb->size) {
        sb->pos = sb->fill = 0;
        int got = 0;
        if (pfa_fgets(record, sb->size, &got, sb->buffer) != PFA_E_NO_ERROR || got == 0) {
            sb->buffer[0] = '\0';
            sb->end = 1;
            return -1;
        }
        sb->fill = got;
    }
    /* Line by line until the reserve is unread, so an item is never cut by
    ** the buffer's end and short lines do not end the scan. */
    while (!sb->end && sb->fill - sb->pos < sb->reserve && sb->fill - sb->pos < sb->size - 1)
        if (!appendLine(record, sb))
            sb->end = 1;
    va_list args;
    va_start(args, format);
    int consumed = 0;
    int items = vyr_vsscanf_count(sb->buffer + sb->pos, &consumed, format, args);
    va_end(args);
    if (items > 0)
        sb->pos += consumed;
    else
        sb->end = 1;
    return (items > 0 ? items : 0) - 1;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"
