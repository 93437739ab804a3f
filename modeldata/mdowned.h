/*
** Release of the blocks and file records the metadata store owns: each
** takes the owner's variable and leaves it null (records through
** pfaOwner::drop).
*/
#pragma once

#include "basictk/rtlcore/memmgr.h"
#include "fileaccess/pfaclose.h"

template <class T> inline void md_release(T *&block)
{
    if (block)
        rlsmem(block);
    block = nullptr;
}
