/*
 * Decides whether a host text means this machine, and registers and calls the "ctpfa" listeners. A
 * listener's two data words travel as one heap pair: ctpfa_notification_add allocates it,
 * ctpfaRaise unpacks it for each call, and releasePair frees it. The machine's names are gathered
 * on the first comparison and shared by later ones.
 */
#include "fileaccess/pfahost.h"

#include <cstring>
#include <netdb.h>

#include "basictk/baselib/baselibsrc/qmonetaddr.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/vyrnotify.h"
#include "fileaccess/pfainternal.h"
#include "fileaccess/pfaloc.h"
#include "fileaccess/pfaname.h"

namespace {

/* This machine's names, read once: the computer name (the host name's first
** label cut to 15 characters), the whole first label and the canonical name
** the resolver gives for it. */
struct HostNames {
    char computer[64] = "";
    char label[256] = "";
    char canonical[256] = "";
    HostNames()
    {
        DWORD size = sizeof computer;
        if (!win32GetComputerNameA(computer, &size))
            computer[0] = '\0';
        // A truncated host name may come back without a terminator, so the last byte is forced to
        // zero before strcspn scans for the first dot.
        if (qmo_gethostname(label, sizeof label) != 0)
            label[0] = '\0';
        label[sizeof label - 1] = '\0';
        label[strcspn(label, ".")] = '\0';
        addrinfo hints;
        memset(&hints, 0, sizeof hints);
        hints.ai_flags = AI_CANONNAME;
        addrinfo *info = nullptr;
        if (*computer && qmoNetGetAddrInfo(computer, nullptr, &hints, &info) == 0 && info && info->ai_canonname) {
            // The array starts zero-filled and the copy leaves its last byte alone, so a long name
            // is cut but still terminated.
            strncpy(canonical, info->ai_canonname, sizeof canonical - 1);
        }
        qmoNetFreeAddrInfo(info);
    }
};

/* The pair of data words a listener gets, kept as the one word a
** notification stores. */
void releasePair(void **data)
{
    rlsmem(*data);
    *data = nullptr;
}

} // namespace

bool pfaHostIsThisMachine(const char *host, int n)
{
    // Built on the first call, which may wait on the resolver; later calls only compare.
    static const HostNames names;
    for (const char *name : {names.computer, names.label, names.canonical, "localhost"})
        if (*name && strlen(name) == (size_t)n && qmo_strncasecmp(name, host, (size_t)n) == 0)
            return true;
    return false;
}

int ctpfaRaise(int event, void *arg1, void *arg2, void *arg3)
{
    int app = ctpfa_app_id();
    Vyr_notify_pos pos;
    vyr_notifications_init_loop(app, event, &pos);
    vyr_notify_fn fn;
    void *data;
    while (vyr_notifications_get_next(app, event, &pos, &fn, nullptr, &data))
        if (fn) {
            void **pair = (void **)data;
            // The callback was stored under the general listener type and must be cast back to its
            // real signature before the call.
            if (int r = ((ctpfa_callback)fn)(pair ? pair[0] : nullptr, pair ? pair[1] : nullptr, arg1, arg2, arg3))
                return r;
        }
    return 0;
}

extern "C" {

int pfa_host_is_local(pfa_file *record)
try {
    if (!pfaValid(record))
        return -1;
    if (record->location != NoLocation && record->location != PfaStdFilesystem)
        return 1;
    char host[PFA_HOST_SIZE];
    if (pfa_get_host(record, host) != 0)
        return 1;
    int n = (int)strlen(host);
    return n <= 1 || pfaHostIsThisMachine(host, n) ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int ctpfa_app_id(void)
try {
    static const int id = vyr_notification_add_application("ctpfa");
    return id;
}
QMO_C_CATCH(pfaCallConv)

int ctpfa_notification_add(int event, ctpfa_callback callback, void *data, void *data2)
try {
    if (!callback)
        return -1;
    void **pair = (void **)getmem_null(2 * sizeof(void *));
    if (!pair)
        return -1;
    pair[0] = data;
    pair[1] = data2;
    int id = vyr_notification_add(ctpfa_app_id(), event, (vyr_notify_fn)callback, pair, releasePair);
    // A failed registration leaves the pair with this function. Only the pair is ever freed, not
    // what its two words point to.
    if (id < 0)
        rlsmem(pair);
    return id;
}
QMO_C_CATCH(pfaCallConv)

void ctpfa_notification_remove(int event, ctpfa_callback callback)
try {
    vyr_notification_remove(ctpfa_app_id(), event, (vyr_notify_fn)callback);
}
QMO_C_CATCH_VOID(qmoNullConv)

void ctpfa_notification_remove_id(int event, int id)
try {
    vyr_notification_remove_id(ctpfa_app_id(), event, id);
}
QMO_C_CATCH_VOID(qmoNullConv)

} // extern "C"
