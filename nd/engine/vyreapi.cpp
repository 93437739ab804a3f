/*
** The exported interface: each call applies its debug flag, writes its line
** to the debug log, turns the wide path into the narrow one the engine
** uses, takes the process-wide lock around its worker and copies the
** results into the caller's variables.
**
** Every body runs inside the C boundary's exception barrier. A file call
** that catches an exception writes "Exception in <call>" and returns 1, not
** the code reached so far: an exception before the worker returned must
** never read as success. Out-parameters are written only after the worker
** returned, so a failure leaves the caller's variables as they were.
*/
#include "nd/engine/vyreapi.h"

#include "basictk/rtlcore/qmocbarrier.h"
#include "jix/jixstd/strlibsrc/xstring.h"
#include "nd/engine/nddebuglog.h"
#include "nd/engine/vyrecheck.h"
#include "nd/engine/vyrend.h"

std::recursive_mutex *vyre_api_lock() noexcept
{
    try {
        // A function-local static is made once even when first calls meet;
        // a failed making is retried by the next call.
        static std::recursive_mutex *lock = new std::recursive_mutex;
        return lock;
    } catch (...) {
        return nullptr;
    }
}

namespace {

/* ---- the debug log, as the calls use it ---- */

template <class... A> void call_opening(bool debug, const char *format, A... args)
{
    apply_debug_flag(debug);
    log_line(format, args...);
}

void log_exception(const char *line) noexcept
{
    try {
        log_line(line);
    } catch (...) {
    }
}

/* A file call's failure: its exception line, then code. */
template <const char *Line, int Code> struct vyreFileConv {
    static void report(bool) noexcept { log_exception(Line); }
    template <class R> static R value(bool) noexcept { return static_cast<R>(Code); }
};

/* A call whose answer is fixed, exception or not. */
template <int Code> struct vyreFixedConv {
    static void report(bool) noexcept {}
    template <class R> static R value(bool) noexcept { return static_cast<R>(Code); }
};

constexpr char kCheckTypeException[] = "Exception in VyreFileCheckType";
constexpr char kCheckTypeNDException[] = "Exception in VyreFileCheckTypeND";

constexpr int kToolkitVersion = 29;

/* The check with the header read: its code, the type and the subtype. */
int check_type_locked(const char16_t *path, int *type, int *subtype)
{
    xstring wide(path);
    vyre_api_guard guard;
    return vyre_file_check_type(wide, type, subtype);
}

} // namespace

int VyreFileCheckType(const char16_t *path, int *type, int *subtype, bool debug)
{
    return qmoCBarrier<vyreFileConv<kCheckTypeException, 1>>([&] {
        call_opening(debug, " VyreFileCheckType %S", path);
        int t = 0, s = -2;
        const int code = check_type_locked(path, &t, &s);
        if (type)
            *type = t;
        if (subtype)
            *subtype = s;
        return code;
    });
}

int VyreFileCheckTypeND(const char16_t *path, int *type, bool *hasND, bool debug)
{
    return qmoCBarrier<vyreFileConv<kCheckTypeNDException, 1>>([&] {
        call_opening(debug, " VyreFileCheckTypeND %S", path);
        int t = 0, s = -2;
        const int code = check_type_locked(path, &t, &s);
        if (type)
            *type = t;
        if (hasND)
            *hasND = code == 0 && t != 0;
        return code;
    });
}

int VyreTKVersion(const char16_t *application, int version, bool debug)
{
    return qmoCBarrier<vyreFixedConv<kToolkitVersion>>([&] {
        call_opening(debug, " Application %S Version %d", application, version);
        return kToolkitVersion;
    });
}

int SetDebug(bool debug)
{
    return qmoCBarrier<vyreFixedConv<1>>([&] {
        apply_debug_flag(debug);
        return 1;
    });
}
