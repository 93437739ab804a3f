/*
** The stream buffer over a file-access record. See vyrpfafilebuf.h.
**
** The file buffer moves to the position it keeps before every transfer
** (the record's location skips a move to where it already stands). With
** nothing open through a record, the raw slots are the base's own, so the
** inherited temporary open still works and closes its file.
*/
#include "coretools/vyrpfafilebuf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "coretools/ctwcfun/vyrwconv.h"
#include "fileaccess/pfabyname.h"
#include "fileaccess/pfaclose.h"
#include "fileaccess/pfafile.h"
#include "fileaccess/pfastreamio.h"

namespace {

/* The record operations count in int. */
constexpr int64_t kChunk = 1 << 30;

const char *pfaMode(int mode)
{
    switch (mode & (QMO_OPEN_IN | QMO_OPEN_OUT | QMO_OPEN_APP | QMO_OPEN_TRUNC)) {
    case QMO_OPEN_IN: return "rb";
    case QMO_OPEN_OUT: return "wb";
    case QMO_OPEN_IN | QMO_OPEN_OUT: return "rb+";
    case QMO_OPEN_OUT | QMO_OPEN_APP: return "ab";
    case QMO_OPEN_IN | QMO_OPEN_OUT | QMO_OPEN_APP: return "ab+";
    case QMO_OPEN_IN | QMO_OPEN_OUT | QMO_OPEN_TRUNC: return "wb+";
    default: return nullptr;
    }
}

} // namespace

ctPfaFileBuf::ctPfaFileBuf() : qmoFileBuf(0), record(nullptr) {}

/* The base's destructor would reach only its own close. */
ctPfaFileBuf::~ctPfaFileBuf() { Close(); }

bool ctPfaFileBuf::OpenFile(const char *path, int mode)
{
    const char *pmode = pfaMode(mode);
    if (!pmode || !path || strlen(path) >= PFA_NAME_SIZE)
        return false;
    if (IsOpen())
        Close();
    /* Wide and back: the core's narrow form of the name. */
    wchar16 wide[PFA_NAME_SIZE];
    if (!vyr_str_to_wstr(wide, path))
        return false;
    record = pfa_fopen_by_wname_ver(wide, pmode, 0);
    if (!record)
        return false;
    SetOpenMode(mode, true);
    return true;
}

int64_t ctPfaFileBuf::RawRead(void *data, int64_t count)
{
    if (!record)
        return qmoFileBuf::RawRead(data, count);
    int64_t done = 0;
    while (done < count) {
        int want = (int)std::min(count - done, kChunk), got = 0;
        int status = pfa_read_file(record, want, &got, (char *)data + done);
        if (status != PFA_E_NO_ERROR && status != PFA_E_QUIT)
            return -1;
        done += got;
        if (got < want)
            break;
    }
    return done;
}

int64_t ctPfaFileBuf::RawWrite(const void *data, int64_t count)
{
    if (!record)
        return qmoFileBuf::RawWrite(data, count);
    for (int64_t done = 0; done < count;) {
        int n = (int)std::min(count - done, kChunk);
        if (pfa_write_file(record, n, (const char *)data + done) != PFA_E_NO_ERROR)
            return -1;
        done += n;
    }
    return count;
}

int64_t ctPfaFileBuf::RawSeek(int64_t offset, int whence)
{
    if (!record)
        return qmoFileBuf::RawSeek(offset, whence);
    if (whence == SEEK_SET)
        return pfa_set_file_position(record, offset) == PFA_E_NO_ERROR ? offset : -1;
    if (whence == SEEK_END && offset == 0)
        return pfa_unwind_file(record) == PFA_E_NO_ERROR ? RawTell() : -1;
    return -1;
}

int64_t ctPfaFileBuf::RawTell()
{
    if (!record)
        return qmoFileBuf::RawTell();
    int64_t position = -1;
    return pfa_get_file_position(record, &position) == PFA_E_NO_ERROR ? position : -1;
}

bool ctPfaFileBuf::RawClose()
{
    if (!record)
        return qmoFileBuf::RawClose();
    pfa_close(record);
    pfa_dispose(&record);
    record = nullptr;
    return true;
}

int ctPfaFileBuf::sync()
{
    int r = qmoFileBuf::sync();
    if (record && pfa_flush_file(record) != PFA_E_NO_ERROR)
        r = -1;
    return r;
}
