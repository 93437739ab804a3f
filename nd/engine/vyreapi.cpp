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
#include "nd/engine/vyreadapt.h"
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
constexpr char kExtractException[] = "Exception in FileExtractNDCommon";
constexpr char kMergeException[] = "Exception in VyreFileMergeND";

constexpr int kToolkitVersion = 29;

/* A check call's work after the barrier: the opening, then the check with
** the header read under the lock. Its result, the type and the subtype are
** the caller's to copy out. */
struct check_result {
    int code;
    int type = 0;
    int subtype = -2;
};
check_result check_call(bool debug, const char *line, const char16_t *path)
{
    call_opening(debug, line, path);
    xstring wide(path);
    check_result r{0};
    auto guard = vyre_api_guard();
    r.code = vyre_file_check_type(wide, &r.type, &r.subtype);
    return r;
}

} // namespace

int VyreFileCheckType(const char16_t *path, int *type, int *subtype, bool debug)
{
    return qmoCBarrier<vyreFileConv<kCheckTypeException, 1>>([&] {
        const check_result r = check_call(debug, " VyreFileCheckType %S", path);
        if (type)
            *type = r.type;
        if (subtype)
            *subtype = r.subtype;
        return r.code;
    });
}

int VyreFileCheckTypeND(const char16_t *path, int *type, bool *hasND, bool debug)
{
    return qmoCBarrier<vyreFileConv<kCheckTypeNDException, 1>>([&] {
        const check_result r = check_call(debug, " VyreFileCheckTypeND %S", path);
        if (type)
            *type = r.type;
        if (hasND)
            *hasND = r.code == 0 && r.type != 0;
        return r.code;
    });
}

int VyreFileExtractND(const char16_t *path, const char16_t *folder, SAFEARRAY **names, SAFEARRAY **paths, bool debug)
{
    return qmoCBarrier<vyreFileConv<kExtractException, 1>>([&] {
        call_opening(debug, " VyreFileExtractND %S into %S", path, folder);
        return FileExtractNDCommon(path, folder, names, paths, 0);
    });
}

int IsVyreFileSupported(const char16_t *path, int type, bool debug)
{
    return qmoCBarrier<vyreFileConv<kExtractException, 1>>([&] {
        call_opening(debug, " IsVyreFileSupported %S Type %d", path, type);
        return FileExtractNDCommon(path, nullptr, nullptr, nullptr, 0);
    });
}

int VyreFileMergeND(const char16_t *path, BSTR *merged, const MergePair *pairs, int count, bool debug)
{
    // A merge cut short by an exception has merged nothing: 2.
    return qmoCBarrier<vyreFileConv<kMergeException, 2>>([&] {
        call_opening(debug, " VyreFileMergeND %S", path);
        return FileMergeNDCommon(path, merged, pairs, count);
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
