/*
** The exception barrier of the exported C functions.
**
** No C++ exception crosses an exported C function. The places that generate
** the C entry points run the body through qmoCBarrier, which turns
** std::bad_alloc into the out-of-memory failure of the function's
** convention and any other exception into its general failure. A convention
** is a policy type: how the failure is reported (errno, the last error, the
** returned status) and which value says so. With g++ the try block costs
** nothing on the path that does not throw.
**
** Conventions, by return type where the type alone decides:
**   qmoCrtConv         errno ENOMEM (EIO otherwise); NULL for pointers, -1
**                      for integers (EOF, WEOF, (size_t)-1)
**   qmoCrtZeroConv     errno ENOMEM (EIO); 0 (fread, fwrite, strftime)
**   qmoWin32Conv       last error ERROR_NOT_ENOUGH_MEMORY (ERROR_FUNCTION_FAILED);
**                      FALSE, 0, NULL
**   qmoWin32InvalidConv  the same last error; INVALID_HANDLE_VALUE,
**                      INVALID_FILE_ATTRIBUTES
**   qmoWinsockConv     the same last error; SOCKET_ERROR, INVALID_SOCKET, NULL
**   qmoWin32StatusConv returns ERROR_NOT_ENOUGH_MEMORY (ERROR_FUNCTION_FAILED)
**   qmoStatusConv      returns E_NO_MEMORY (E_INTERNAL_ERROR)
**   qmoNullConv        NULL, nothing else
** A function returning void only reports.
*/
#pragma once

#include <cerrno>
#include <cstdint>
#include <new>
#include <type_traits>

#include "basictk/rtlcore/qmoerr.h"
#include "platform/platerror.h"
#include "platform/wintypes.h"

enum class qmoFailValue { MinusOneOrNull, Zero, AllOnes };

template <class R, qmoFailValue V> inline R qmoFailValueOf() noexcept
{
    if constexpr (std::is_void_v<R>) {
        return;
    } else if constexpr (V == qmoFailValue::Zero) {
        return R{};
    } else if constexpr (std::is_pointer_v<R>) {
        if constexpr (V == qmoFailValue::AllOnes)
            return reinterpret_cast<R>(intptr_t(-1));
        else
            return nullptr;
    } else {
        return static_cast<R>(-1);
    }
}

struct qmoErrnoReport {
    static void report(bool noMemory) noexcept { errno = noMemory ? ENOMEM : EIO; }
};
struct qmoLastErrorReport {
    static void report(bool noMemory) noexcept
    {
        SetLastError(noMemory ? ERROR_NOT_ENOUGH_MEMORY : ERROR_FUNCTION_FAILED);
    }
};

/* A failure reported on the side (errno, the last error) with a fixed value. */
template <class Report, qmoFailValue V> struct qmoSideConv {
    template <class R> static R value() noexcept { return qmoFailValueOf<R, V>(); }
    template <class R> static R fail(bool noMemory) noexcept
    {
        Report::report(noMemory);
        return value<R>();
    }
};

using qmoCrtConv = qmoSideConv<qmoErrnoReport, qmoFailValue::MinusOneOrNull>;
using qmoCrtZeroConv = qmoSideConv<qmoErrnoReport, qmoFailValue::Zero>;
using qmoWin32Conv = qmoSideConv<qmoLastErrorReport, qmoFailValue::Zero>;
using qmoWin32InvalidConv = qmoSideConv<qmoLastErrorReport, qmoFailValue::AllOnes>;
using qmoWinsockConv = qmoSideConv<qmoLastErrorReport, qmoFailValue::MinusOneOrNull>;

struct qmoWin32StatusConv {
    template <class R> static R fail(bool noMemory) noexcept
    {
        return static_cast<R>(noMemory ? ERROR_NOT_ENOUGH_MEMORY : ERROR_FUNCTION_FAILED);
    }
};
struct qmoStatusConv {
    template <class R> static R fail(bool noMemory) noexcept
    {
        return static_cast<R>(noMemory ? E_NO_MEMORY : E_INTERNAL_ERROR);
    }
};
struct qmoNullConv {
    template <class R> static R fail(bool) noexcept { return R{}; }
};

/* Runs body; an exception out of it becomes the failure of Conv. */
template <class Conv, class Body> inline auto qmoCBarrier(Body &&body) noexcept -> decltype(body())
{
    using R = decltype(body());
    try {
        return body();
    } catch (const std::bad_alloc &) {
        return Conv::template fail<R>(true);
    } catch (...) {
        return Conv::template fail<R>(false);
    }
}
