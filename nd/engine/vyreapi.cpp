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
** returned, so a failure leaves the caller's variables as they were; the
** trail and type calls are the exception: their worker writes the check's
** answers and the trail summary as it finds them, but their arrays reach
** the caller only once every one of them is made.
*/
#include "basictk/rtlcore/qmocbarrier.h"
#include "jix/jixstd/strlibsrc/xstring.h"
#include "nd/engine/nddebuglog.h"
#include "nd/engine/vyreadapt.h"
#include "nd/engine/vyrecheck.h"
#include "nd/engine/vyrelock.h"
#include "nd/engine/vyrend.h"
#include "nd/engine/vyretrail.h"
#include "platform/platoleaut.h"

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
constexpr char kTrailException[] = "Exception in VyreFileExtractTrailND";
constexpr char kTrailTypeException[] = "Exception in VyreFileExtractTrailNDType";
constexpr char kNdTypeException[] = "Exception in VyreFileExtractNDType";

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

/* The type calls' shared work: the trail and type worker into held arrays,
** then, when lists are asked for, the dependency and instance lists of the
** model ND. Arrays reach the caller only once everything is made. */
struct type_lists {
    int *depCount;
    SAFEARRAY **depNames;
    int *instCount;
    SAFEARRAY **instNames;
};
int type_call(const char16_t *path, NdTrailInfo *info, int *count, SAFEARRAY **names, SAFEARRAY **values, bool *hasND,
              int *type, int *subtype, const type_lists *lists)
{
    BstrArray held_names, held_values, deps, insts;
    int dep_count = 0, inst_count = 0;
    if (lists) {
        if (lists->depCount)
            *lists->depCount = 0;
        if (lists->instCount)
            *lists->instCount = 0;
    }
    xrchandle<ND_Model_J01> model;
    const int code = FileExtractNDTrailCommon(path, info, count, held_names.receive(), held_values.receive(), hasND,
                                              type, subtype, lists ? &model : nullptr);
    if (code == 0 && lists && !model.isNull())
        vyre_type_lists(model.get(), &dep_count, deps.receive(), &inst_count, insts.receive());
    held_names.hand_to(names);
    held_values.hand_to(values);
    if (lists) {
        if (lists->depCount)
            *lists->depCount = dep_count;
        if (lists->instCount)
            *lists->instCount = inst_count;
        deps.hand_to(lists->depNames);
        insts.hand_to(lists->instNames);
    }
    return code;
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

int VyreFileExtractTrailND(const char16_t *path, NdTrailInfo *info, bool debug)
{
    return qmoCBarrier<vyreFileConv<kTrailException, 1>>([&] {
        call_opening(debug, " VyreFileExtractTrailND %S", path);
        return vyre_extract_trail(path, info);
    });
}

int VyreFileExtractTrailNDType(const char16_t *path, NdTrailInfo *info, int *count, SAFEARRAY **names,
                               SAFEARRAY **values, bool *hasND, int *type, int *subtype, bool debug)
{
    return qmoCBarrier<vyreFileConv<kTrailTypeException, 1>>([&] {
        call_opening(debug, " VyreFileExtractTrailNDType %S", path);
        return type_call(path, info, count, names, values, hasND, type, subtype, nullptr);
    });
}

int VyreFileExtractNDType(const char16_t *path, NdTrailInfo *info, int *count, SAFEARRAY **names, SAFEARRAY **values,
                          bool *hasND, int *type, int *subtype, int *depCount, SAFEARRAY **depNames, int *instCount,
                          SAFEARRAY **instNames, bool debug)
{
    return qmoCBarrier<vyreFileConv<kNdTypeException, 1>>([&] {
        call_opening(debug, " VyreFileExtractNDType %S", path);
        const type_lists lists{depCount, depNames, instCount, instNames};
        return type_call(path, info, count, names, values, hasND, type, subtype, &lists);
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
