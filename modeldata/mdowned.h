/*
** Release of the blocks and file records the metadata store owns: each
** takes the owner's variable and leaves it null.
*/
#pragma once

#include "basictk/rtlcore/memmgr.h"
#include "fileaccess/pfafile.h"

template <class T> inline void md_release(T *&block)
{
    if (block)
        rlsmem(block);
    block = nullptr;
}

inline void md_release_record(pfa_file *&record)
{
    if (record)
        pfa_free_vyr_file(&record);
    record = nullptr;
}
