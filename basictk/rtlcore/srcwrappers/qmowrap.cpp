/*
** The wrapped names of slot pairs and single slots: each continues at its
** slot with the caller's arguments and returns the slot's result untouched.
** Hand-written wrappers (variable arguments, own code) live in the group
** sources.
**
** Every wrapper is the exported entry of its call, so it is where no C++
** exception may pass (a slot may hold a default or a layer written in C++
** that allocates). Each runs the slot through qmoCBarrier with the
** convention of its group (QMO_GROUP_CONV, set by the group's list), or the
** one its row below names where the return type alone does not decide
** (a handle or attribute word with an all-ones failure, a returned status,
** a count whose failure is 0). The bypass twin keeps its name's convention.
*/
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmodispatch.h"

namespace {

template <auto Fn, class Group> struct wrapConv {
    using type = Group;
};
#define QMO_CONV(fn, conv)                                                                                             \
    template <class G> struct wrapConv<fn, G> {                                                                        \
        using type = conv;                                                                                             \
    };

/* Runtime calls whose failure is 0, not -1. */
QMO_CONV(qmo_strftime, qmoCrtZeroConv)
/* The converters return their status. */
QMO_CONV(qmoStrWideToMultibyte, qmoStatusConv)
QMO_CONV(qmoStrWideToMultibyteAlloc, qmoStatusConv)
QMO_CONV(qmoStrMultibyteToWide, qmoStatusConv)
QMO_CONV(qmoStrMultibyteToWideAlloc, qmoStatusConv)
QMO_CONV(qmoStrWideToNative, qmoStatusConv)
QMO_CONV(qmoStrWideToNativeAlloc, qmoStatusConv)
QMO_CONV(qmoStrNativeToWide, qmoStatusConv)
QMO_CONV(qmoStrNativeToWideAlloc, qmoStatusConv)
/* The resolver returns its status; a set test answers "not in the set". */
QMO_CONV(qmo_getaddrinfo, qmoWin32StatusConv)
QMO_CONV(qmo_getnameinfo, qmoWin32StatusConv)
QMO_CONV(qmo_fds_isset, qmoNullConv)
/* Win32 calls that fail with INVALID_HANDLE_VALUE or INVALID_FILE_ATTRIBUTES. */
QMO_CONV(win32CreateFileA, qmoWin32InvalidConv)
QMO_CONV(win32CreateFileW, qmoWin32InvalidConv)
QMO_CONV(win32FindFirstFileA, qmoWin32InvalidConv)
QMO_CONV(win32FindFirstFileW, qmoWin32InvalidConv)
QMO_CONV(win32GetFileAttributesA, qmoWin32InvalidConv)
QMO_CONV(win32GetFileAttributesW, qmoWin32InvalidConv)
/* Win32 calls that return their error number. */
QMO_CONV(win32RegConnectRegistryA, qmoWin32StatusConv)
QMO_CONV(win32RegConnectRegistryW, qmoWin32StatusConv)
QMO_CONV(win32RegCreateKeyExA, qmoWin32StatusConv)
QMO_CONV(win32RegCreateKeyExW, qmoWin32StatusConv)
QMO_CONV(win32RegDeleteKeyA, qmoWin32StatusConv)
QMO_CONV(win32RegDeleteKeyW, qmoWin32StatusConv)
QMO_CONV(win32RegDeleteValueA, qmoWin32StatusConv)
QMO_CONV(win32RegDeleteValueW, qmoWin32StatusConv)
QMO_CONV(win32RegEnumKeyExA, qmoWin32StatusConv)
QMO_CONV(win32RegEnumKeyExW, qmoWin32StatusConv)
QMO_CONV(win32RegEnumValueA, qmoWin32StatusConv)
QMO_CONV(win32RegEnumValueW, qmoWin32StatusConv)
QMO_CONV(win32RegOpenKeyA, qmoWin32StatusConv)
QMO_CONV(win32RegOpenKeyW, qmoWin32StatusConv)
QMO_CONV(win32RegOpenKeyExA, qmoWin32StatusConv)
QMO_CONV(win32RegOpenKeyExW, qmoWin32StatusConv)
QMO_CONV(win32RegQueryInfoKeyA, qmoWin32StatusConv)
QMO_CONV(win32RegQueryInfoKeyW, qmoWin32StatusConv)
QMO_CONV(win32RegQueryValueExA, qmoWin32StatusConv)
QMO_CONV(win32RegQueryValueExW, qmoWin32StatusConv)
QMO_CONV(win32RegSetValueExA, qmoWin32StatusConv)
QMO_CONV(win32RegSetValueExW, qmoWin32StatusConv)
QMO_CONV(win32RegCloseKey, qmoWin32StatusConv)
QMO_CONV(win32NetRemoteTOD, qmoWin32StatusConv)
QMO_CONV(win32NetApiBufferFree, qmoWin32StatusConv)
#undef QMO_CONV

} // namespace

VYR_BEGIN_C
#define QMO_WRAP(name, slot, ret, params, args)                                                                        \
    ret slot params                                                                                                    \
    {                                                                                                                  \
        return qmoCBarrier<wrapConv<name, QMO_GROUP_CONV>::type>([&] { return qmoDispatch.slot args; });               \
    }
#define QMO_PAIR(name, fill, pos, reader, dflt, ret, params, args)                                                     \
    QMO_WRAP(name, name, ret, params, args)                                                                            \
    QMO_WRAP(name, name##_nsb, ret, params, args)
#define QMO_SINGLE(name, kind, pos, reader, dflt, ret, params, args) QMO_WRAP(name, name, ret, params, args)
#include "basictk/rtlcore/srcwrappers/qmodispatch_slots.def"
#undef QMO_WRAP
VYR_END_C
