/*
** Closing a record: the one closer of every opener. A stream record is a
** core block (getmem); closing releases it.
*/
#pragma once

#include <utility>

#include "fileaccess/pfafile.h"
#include "platform/platown.h"
#include "platform/vyrexport.h"

VYR_BEGIN_C

/* 11 invalid, 10 not open, 7 for a cache-owned directory whose stream is
** lent out; else the location's answer. A substituted record closes and
** frees its donor. */
VYR_EXPORT int pfa_close(pfa_file *record);

VYR_END_C

/* What an owner does with its record: closes it when open (the close's
** status dropped: the open ends all the same), then frees it. */
inline void pfaCloseAndFree(pfa_file *record)
{
    if (pfa_is_open(record))
        pfa_close(record);
    pfa_free_vyr_file(&record);
}

/* Owns one record (platOwner): at scope end, on reset or on a move over it
** the record is closed when open and freed; release hands it back unfreed.
** It stands for the record in the record's calls. */
class pfaOwner : public platOwner<pfa_file *, pfaCloseAndFree> {
public:
    using platOwner::platOwner;
    operator pfa_file *() const noexcept { return get(); }
    pfa_file *operator->() const noexcept { return get(); }

    /* The same for a record kept in a plain variable, which ends null. */
    static void drop(pfa_file *&record) { pfaOwner gone(std::exchange(record, nullptr)); }
};
