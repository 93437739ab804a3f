/*
 * Creates the shared prefix record on first use, under a mutex that jix_soap_init_load must have
 * made beforehand. jixXMLSharedNsRecord triggers that creation itself before handing out the
 * pointer.
 */
#include "jix/jixsoap/jixsoapsrc/jixsoapinit.h"

#include "basictk/baselib/threadlibsrc/thrmutex.h"
#include "jix/jixsoap/jixsoapsrc/jixsoapnsmap.h"

namespace {

thrMutex *g_initMutex = nullptr;
jixXMLNsBasicRecord *g_shared = nullptr;

} // namespace

void jix_soap_init()
{
    if (__atomic_load_n(&g_shared, __ATOMIC_ACQUIRE))
        return;
    thrMutexGuard hold(g_initMutex);
    // Another thread may have created the record while this one waited for the mutex.
    if (g_shared)
        return;
    jixXMLNsBasicRecord *record = new jixXMLNsBasicRecord("SOAP-ENV", "SOAP-ENC", "xsd", "xsi");
    // Pairs with the acquire load above, so a thread that sees the pointer also sees the finished
    // record.
    __atomic_store_n(&g_shared, record, __ATOMIC_RELEASE);
}

jixXMLNsBasicRecord *jixXMLSharedNsRecord()
{
    jix_soap_init();
    return g_shared;
}

void jix_soap_mutex_make(thrMutex *&mutex)
{
    if (!mutex)
        mutex = new thrMutex(1);
}

void jix_soap_mutex_free(thrMutex *&mutex)
{
    delete mutex;
    mutex = nullptr;
}

void jix_soap_init_load() { jix_soap_mutex_make(g_initMutex); }

void jix_soap_init_exit() { jix_soap_mutex_free(g_initMutex); }
