/*
** The numerics' work areas: a routine's scratch lives inside the object up to
** the size the routine states and comes from getmem beyond it, released when
** the object goes, so every return path gives it back. Both kinds start
** zero-filled, as getmem's blocks do, so the threshold never changes a
** result.
*/
#pragma once

#include <cstddef>
#include <cstring>

#include "basictk/rtlcore/memmgr.h"

template <class T, int Local> class NumScratch {
public:
    explicit NumScratch(long count)
    {
        if (count <= Local) {
            p_ = local_;
            if (count > 0)
                memset(local_, 0, (size_t)count * sizeof(T));
        } else {
            p_ = (T *)getmem((size_t)count * sizeof(T));
        }
    }
    ~NumScratch()
    {
        if (p_ && p_ != local_)
            rlsmem(p_);
    }
    NumScratch(const NumScratch &) = delete;
    NumScratch &operator=(const NumScratch &) = delete;

    /* Null only when memory is exhausted. */
    T *get() const { return p_; }

private:
    T local_[Local];
    T *p_;
};
