/*
** A standard stream buffer over a file-access record: the toolkit's file
** buffer whose low-level open, read, write, seek, tell and close act on a
** record, so that every location type of the file layer serves a
** std::istream or std::ostream.
**
** It keeps no buffer of its own (the record's location buffers). Every open
** is binary whatever the mode's binary bit says: bytes pass untranslated and
** positions are byte offsets in the file. The raw seek knows two requests
** only, an absolute position and the end; the standard positioning slots
** turn relative moves into absolute ones before they reach it.
*/
#pragma once

#include <cstdint>

#include "basictk/baselib/srcstream/qmofilestream.h"
#include "platform/vyrexport.h"

struct pfa_file;

class VYR_EXPORT ctPfaFileBuf : public qmoFileBuf {
public:
    ctPfaFileBuf();
    /* Closes the record: its location's buffered bytes reach the file. */
    ~ctPfaFileBuf() override;

    /* QMO_OPEN_ bits: in "rb", out "wb", in|out "rb+", out|app "ab",
    ** in|out|app "ab+", in|out|trunc "wb+" (at-end and binary aside); any
    ** other combination fails. The name is opened as it stands (version
    ** choice 0). */
    bool OpenFile(const char *path, int mode) override;
    /* The bytes read, 0 at the end of the file; -1 on failure. */
    int64_t RawRead(void *data, int64_t count) override;
    /* count, or -1. */
    int64_t RawWrite(const void *data, int64_t count) override;
    /* SEEK_SET to offset, or SEEK_END with offset 0: the new position.
    ** Anything else fails (-1) and leaves the position alone. */
    int64_t RawSeek(int64_t offset, int whence) override;
    int64_t RawTell() override;
    /* Closes and frees the record; true, also when nothing is open. */
    bool RawClose() override;

    pfa_file *GetRecord() const { return record; }

protected:
    /* Also flushes the record, so a flushed std::ostream is in the file and
    ** a failed flush sets its badbit. */
    int sync() override;

private:
    pfa_file *record;
};
