/*
** The key is made under the thread library's guard so that two threads
** starting at once make it only once; each thread then touches only its own
** value, so the zone itself needs no lock.
*/
#include "coretools/ctmemmgr/vyrwgetmem.h"

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "basictk/baselib/threadlibsrc/thrthread.h"
#include "basictk/rtlcore/memmgr.h"
#include "basictk/rtlcore/mempool.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmohooks.h"
#include "coretools/vyrdebug.h"

namespace {

thrLocalObject *w_zone_key;

zone_rec *threadZone()
{
    thrLocalObject *key = __atomic_load_n(&w_zone_key, __ATOMIC_ACQUIRE);
    return key ? (zone_rec *)key->Get() : nullptr;
}

} // namespace

void wgetmem_key_create(void)
try {
    if (thrLocalObject *key = lazy_local_object(&w_zone_key))
        key->Set(nullptr);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void wgetmem_key_delete(void)
try {
    thrLibraryGuard_Lock();
    thrLocalObject *key = w_zone_key;
    __atomic_store_n(&w_zone_key, nullptr, __ATOMIC_RELEASE);
    thrLibraryGuard_Unlock();
    if (!key) {
        qmoAbort("Attempt to delete w_zone_key twice or to delete uninitialized w_zone_key!", "wgetmem", 53);
        return;
    }
    delete key;
}
QMO_C_CATCH_VOID(qmoCrtConv)

void wgetmem_zone_create(void)
try {
    if (!__atomic_load_n(&w_zone_key, __ATOMIC_ACQUIRE))
        wgetmem_key_create();
    thrLocalObject *key = __atomic_load_n(&w_zone_key, __ATOMIC_ACQUIRE);
    if (!key)
        return;
    zone_rec *zone = alloc_zone(memmgr_for_current_thread(), WGETMEM_CHUNK, WGETMEM_ZONE_FLAGS);
    if (zone && !key->Set(zone))
        free_zone(zone);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void wgetmem_zone_free(void)
try {
    zone_rec *zone = threadZone();
    if (!zone)
        return;
    free_zone(zone);
    w_zone_key->Set(nullptr);
}
QMO_C_CATCH_VOID(qmoCrtConv)

void *wgetmem(int size)
try {
    zone_rec *zone = threadZone();
    if (size <= 0) {
        if (zone)
            empty_zone(zone);
        return nullptr;
    }
    if (!zone) { /* a thread that never made its zone gets one, not a crash */
        wgetmem_zone_create();
        zone = threadZone();
        if (!zone)
            return nullptr;
    }
    return zone_getmem(zone, (size_t)size);
}
QMO_C_CATCH(qmoCrtConv)
