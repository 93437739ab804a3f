/*
** What every text scan of the toolkit needs about units and steps: a unit's
** value (bytes read unsigned), the statuses a character step gives as
** negated errno values, and their QmoErrorT. Shared by the runtime
** converters' scans (qmocrtconvscan.h) and the UTF kernels (qmoutfkern.h).
*/
#pragma once

#include <cerrno>

#include "basictk/rtlcore/qmoerr.h"

namespace qmotext {

constexpr int kNoRoom = -E2BIG;
constexpr int kInvalid = -EILSEQ;
constexpr int kNoMemory = -ENOMEM;

inline unsigned unitOf(char c) { return (unsigned char)c; }
inline unsigned unitOf(char16_t c) { return c; }
inline unsigned unitOf(unsigned c) { return c; }

/* >= 0 E_OK, kNoRoom E_BUFFER_OVERFLOW, any other E_INVALID_CHAR_SEQUENCE. */
inline QmoErrorT statusResult(int status)
{
    if (status >= 0)
        return E_OK;
    return status == kNoRoom ? E_BUFFER_OVERFLOW : E_INVALID_CHAR_SEQUENCE;
}

} // namespace qmotext
