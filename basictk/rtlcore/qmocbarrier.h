/*
** The exception barrier of the exported C functions.
**
** No C++ exception crosses an exported C function. Every definition with C
** linkage and default visibility takes one of two forms, which the build's
** boundary check enforces:
**   - a function-try-block closed by QMO_C_CATCH(Conv), or QMO_C_CATCH_VOID
**     for a function returning void (QMO_C_CATCH_NORETURN for one that
**     ends the process: an exception ends it with abort()):
**         VYR_EXPORT BOOL f(...)
**         try {
**             ...
**         }
**         QMO_C_CATCH(qmoWin32Conv)
**   - a body that is one `return qmoCBarrier<Conv>(lambda);` (the form the
**     generated entry points use).
** Either way std::bad_alloc becomes the out-of-memory failure of the
** function's convention and any other exception its general failure. A
** convention is a policy type: how the failure is reported on the side
** (errno, the last error; at once, in the handler) and which value the
** function returns. With g++ the try block costs nothing on the path that
** does not throw, and a body that cannot throw loses the handler entirely.
**
** Conventions, by return type where the type alone decides:
**   qmoCrtConv         errno ENOMEM (EIO otherwise); NULL for pointers, -1
**                      for integers (EOF, WEOF, (size_t)-1)
**   qmoCrtZeroConv     errno ENOMEM (EIO); 0, false (fread, fwrite,
**                      strftime, predicates, "1 done, 0 failed" calls)
**   qmoWin32Conv       last error ERROR_NOT_ENOUGH_MEMORY (ERROR_FUNCTION_FAILED);
**                      FALSE, 0, NULL
**   qmoWin32InvalidConv  the same last error; INVALID_HANDLE_VALUE,
**                      INVALID_FILE_ATTRIBUTES, WAIT_FAILED
**   qmoWinsockConv     the same last error; SOCKET_ERROR, INVALID_SOCKET, NULL
**   qmoWin32StatusConv returns ERROR_NOT_ENOUGH_MEMORY (ERROR_FUNCTION_FAILED)
**   qmoStatusConv      returns E_NO_MEMORY (E_INTERNAL_ERROR)
**   qmoNullConv        NULL, 0, nothing else
** A function returning void only reports.
*/
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstdlib>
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
struct qmoNoReport {
    static void report(bool) noexcept {}
};
struct qmoLastErrorReport {
    static void report(bool noMemory) noexcept
    {
        SetLastError(noMemory ? ERROR_NOT_ENOUGH_MEMORY : ERROR_FUNCTION_FAILED);
    }
};

/* A failure reported on the side (errno, the last error) with a fixed value. */
template <class Report, qmoFailValue V> struct qmoSideConv {
    static void report(bool noMemory) noexcept { Report::report(noMemory); }
    template <class R> static R value(bool) noexcept { return qmoFailValueOf<R, V>(); }
};

using qmoCrtConv = qmoSideConv<qmoErrnoReport, qmoFailValue::MinusOneOrNull>;
using qmoCrtZeroConv = qmoSideConv<qmoErrnoReport, qmoFailValue::Zero>;
using qmoWin32Conv = qmoSideConv<qmoLastErrorReport, qmoFailValue::Zero>;
using qmoWin32InvalidConv = qmoSideConv<qmoLastErrorReport, qmoFailValue::AllOnes>;
using qmoWinsockConv = qmoSideConv<qmoLastErrorReport, qmoFailValue::MinusOneOrNull>;

/* A failure that is the returned status alone. */
template <long NoMemory, long General> struct qmoReturnedConv {
    static void report(bool) noexcept {}
    template <class R> static R value(bool noMemory) noexcept { return static_cast<R>(noMemory ? NoMemory : General); }
};

using qmoWin32StatusConv = qmoReturnedConv<ERROR_NOT_ENOUGH_MEMORY, ERROR_FUNCTION_FAILED>;
using qmoStatusConv = qmoReturnedConv<E_NO_MEMORY, E_INTERNAL_ERROR>;
using qmoNullConv = qmoSideConv<qmoNoReport, qmoFailValue::Zero>;

/* Inside a handler: whether the exception in flight is std::bad_alloc. */
inline bool qmoCaughtNoMemory() noexcept
{
    try {
        throw;
    } catch (const std::bad_alloc &) {
        return true;
    } catch (...) {
        return false;
    }
}

/* The failure value of Conv, converting to the function's return type. */
template <class Conv> struct qmoCaughtValue {
    bool noMemory;
    template <class R> operator R() const noexcept { return Conv::template value<R>(noMemory); }
};

/* Inside a handler: makes Conv's side report for the exception in flight and
** gives its failure value. */
template <class Conv> inline qmoCaughtValue<Conv> qmoCaught() noexcept
{
    bool noMemory = qmoCaughtNoMemory();
    Conv::report(noMemory);
    return {noMemory};
}

#define QMO_C_CATCH(Conv)                                                                                              \
    catch (...) { return qmoCaught<Conv>(); }
/* For a function that does not return (it ends the process by design). */
#define QMO_C_CATCH_NORETURN                                                                                           \
    catch (...) { abort(); }
#define QMO_C_CATCH_VOID(Conv)                                                                                         \
    catch (...) { qmoCaught<Conv>(); }

/* Runs body; an exception out of it becomes the failure of Conv. */
template <class Conv, class Body> inline auto qmoCBarrier(Body &&body) noexcept -> decltype(body())
{
    try {
        return body();
    } catch (...) {
        if constexpr (std::is_void_v<decltype(body())>)
            qmoCaught<Conv>();
        else
            return qmoCaught<Conv>();
    }
}
