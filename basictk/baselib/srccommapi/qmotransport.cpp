/*
 * Keeps the process-wide registry of transports and creates connection points, acceptors and
 * connectors through it. A registration first runs the one-time set-up, then files one shared
 * entry under three indexes: its id, the first two characters of its scheme name, and each
 * combination of its locality bits. Selecting by locality returns the first entry that is secure
 * enough, so the sort order at insertion decides the winner. The registry owns the entries but not
 * the transports, which UnRegister hands back. Acceptors and connectors created here also leave an
 * event on the output trail, in the form the replay reads back.
 */
#include "basictk/baselib/srccommapi/qmotransport.h"
#include "basictk/rtlcore/qmocbarrier.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "basictk/baselib/baselibsrc/qmobasesetup.h"
#include "basictk/baselib/srccommapi/qmocommtrl.h"
#include "basictk/baselib/srccommapi/qmoconnection.h"
#include "basictk/baselib/srccommapi/qmopoller.h"
#include "basictk/baselib/srccommapi/qmotrltransport.h"
#include "basictk/baselib/srcnet/qmoauxwnd.h"
#include "basictk/baselib/srcstream/qmoiostream.h"
#include "basictk/rtlcore/qmoloadseq.h"
#include "basictk/sandbox/qmosandbox.h"

// Null until qmoCommSetup fills it in, so RegisterNew tests it before the call.
qmoTransport *(*qmoTransportReplayWrapper)(qmoTransport *) = nullptr;

namespace {

typedef std::vector<qmoTPEntry *> EntryList;

/* Process-wide, made by the set-up and never freed (plain pointers: no
** constructor runs at load). */
std::map<unsigned, qmoTPEntry *> *s_idMap = nullptr;
// One slot per pair of 7-bit characters, 16384 in all; a list is made when its slot is first used.
EntryList *s_keyTable[128 * 128];
// Indexed by a set of locality bits. Slot 0 stays null, because a locality of 0 is turned into 2
// before the table is used.
EntryList *s_localityLists[16];
volatile int32_t s_nextId = 0;
volatile int32_t s_setupStatus = E_NOT_INITIALIZED;
volatile int32_t s_setupDone = 0;

int bitCount(unsigned m) { return __builtin_popcount(m); }

// Puts the most specific transport first: fewest locality bits, then lowest security, then lowest
// order. Mask 1 sorts before mask 3 even if its security level is higher.
bool localityLess(const qmoTPEntry *a, const qmoTPEntry *b)
{
    if (bitCount(a->mask) != bitCount(b->mask))
        return bitCount(a->mask) < bitCount(b->mask);
    if (a->secure != b->secure)
        return a->secure < b->secure;
    return a->order < b->order;
}

// Skips two characters because entries of one slot already share them; this relies on names having
// at least two.
bool keyLess(const qmoTPEntry *a, const qmoTPEntry *b) { return strcmp(a->name.c_str() + 2, b->name.c_str() + 2) < 0; }

/* The key-table slot of a name of at least two 7-bit characters, else -1. */
int keySlot(const char *name)
{
    unsigned char c0 = (unsigned char)name[0], c1 = (unsigned char)name[1];
    if (c0 >= 128 || c1 >= 128)
        return -1;
    // "net" gives 110 * 128 + 101 = 14181; the highest result, 127 * 128 + 127 = 16383, is the
    // table's last slot.
    return c0 * 128 + c1;
}

// Takes the entry out of one list without freeing it. It reads the id through the pointer, so the
// entry must still be alive.
void removeFrom(EntryList *list, unsigned id)
{
    if (!list)
        return;
    auto it = std::find_if(list->begin(), list->end(), [id](qmoTPEntry *e) { return e->id == id; });
    if (it != list->end())
        list->erase(it);
}

} // namespace

QmoErrorT qmoCommSetupStatus(void)
try {
    return __atomic_load_n(&s_setupStatus, __ATOMIC_ACQUIRE);
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoCommSetup(void)
try {
    if (__atomic_load_n(&s_setupDone, __ATOMIC_ACQUIRE))
        return qmoCommSetupStatus();
    /* Load time and registration run on one thread; no lock needed. */
    qmoBaseSetupAtLoad(); /* its clean-up pairs with it at exit */
    s_idMap = new (std::nothrow) std::map<unsigned, qmoTPEntry *>();
    qmoCommTrailCreateState();
    qmoPollerCreateInstance();
    qmoTransportReplayWrapper = qmoTrlTransport::Wrap;
    // The status goes out before the done flag, so a thread that sees the flag set also reads the
    // final status.
    __atomic_store_n(&s_setupStatus, E_OK, __ATOMIC_RELEASE);
    __atomic_store_n(&s_setupDone, 1, __ATOMIC_RELEASE);
    return E_OK;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoTransport::RegisterNew(unsigned *id, qmoTransport *transport, const char *name, unsigned locality,
                                    SecureModeT secure, unsigned order)
{
    if (!name || strlen(name) < 2 || locality >= 16)
        return E_INVALID_ARG;
    if (locality == 0)
        locality = 2;
    if (secure < 0 || secure > 3)
        return E_INVALID_ARG;
    if (secure == 0)
        secure = 1;
    int slot = keySlot(name);
    if (slot < 0)
        return E_INVALID_ARG; /* no key-table slot for such a name */
    // Set-up has to come before the entry is made: it creates the id map and installs the replay
    // wrapper used below.
    QmoErrorT r = qmoCommSetup();
    if (r != E_OK)
        return r;
    // The set-up returns E_OK even when the map could not be allocated, so the pointer is tested
    // separately.
    if (!s_idMap)
        return E_NO_MEMORY;
    if (!s_keyTable[slot]) {
        s_keyTable[slot] = new (std::nothrow) EntryList();
        if (!s_keyTable[slot])
            return E_NO_MEMORY;
    }
    EntryList *keys = s_keyTable[slot];
    // Ids start at 1, and a replaced transport's id is not handed on to its successor.
    unsigned newId = (unsigned)__atomic_add_fetch(&s_nextId, 1, __ATOMIC_RELAXED);
    qmoTPEntry *entry = new (std::nothrow) qmoTPEntry{newId, qmoString(name), locality, secure, order, transport};
    if (!entry)
        return E_NO_MEMORY;
    if ((qmoCommGetTrailMode() & QMO_TRAIL_INPUT) && qmoTransportReplayWrapper)
        entry->transport = qmoTransportReplayWrapper(transport);
    // A scheme name has one entry at a time, so the later registration replaces the earlier.
    // UnRegister erases from the very list being walked, which is why the loop must stop right
    // after it.
    for (qmoTPEntry *e : *keys) {
        if (strcmp(e->name.c_str(), name) == 0) {
            UnRegister(e->id);
            break;
        }
    }
    try {
        (*s_idMap)[newId] = entry;
        // With upper_bound, entries that compare equal keep their order of registration.
        keys->insert(std::upper_bound(keys->begin(), keys->end(), entry, keyLess), entry);
        // Files the entry under each non-empty subset of its bits: locality 5 goes to lists 1, 4
        // and 5. Select can then use the requested bits directly as an index.
        for (unsigned i = 1; i < 16; i++) {
            if ((i & locality) != i)
                continue;
            if (!s_localityLists[i])
                s_localityLists[i] = new EntryList();
            EntryList *l = s_localityLists[i];
            l->insert(std::upper_bound(l->begin(), l->end(), entry, localityLess), entry);
        }
    } catch (const std::bad_alloc &) {
        return E_NO_MEMORY;
    }
    if (id)
        *id = newId;
    return E_OK;
}

// Removes the entry from all three indexes and returns its transport undeleted, or null for an
// unknown id. After a replay wrap, the pointer returned is the wrapper.
qmoTransport *qmoTransport::UnRegister(unsigned id)
{
    if (!s_idMap)
        return nullptr;
    auto it = s_idMap->find(id);
    if (it == s_idMap->end())
        return nullptr;
    qmoTPEntry *entry = it->second;
    s_idMap->erase(it);
    for (unsigned i = 1; i < 16; i++)
        if ((i & entry->mask) == i)
            removeFrom(s_localityLists[i], id);
    // The slot is computed from the entry's own name, so this must run before the delete.
    removeFrom(s_keyTable[keySlot(entry->name.c_str())], id);
    qmoTransport *t = entry->transport;
    delete entry;
    return t;
}

// Finds the best transport for a locality alone. Here -1 means any security level but is refused
// as a locality, unlike in SelectByScheme.
qmoTransport *qmoTransport::Select(int locality, SecureModeT secure)
{
    if (!s_idMap || locality < 0 || locality > 15 || secure < -1 || secure > 3)
        return nullptr;
    if (locality == 0)
        locality = 2;
    if (secure == 0)
        secure = 1;
    EntryList *list = s_localityLists[locality];
    if (!list)
        return nullptr;
    // The list is already sorted, so the first entry secure enough wins: for locality 1 and
    // security 2, a mask 1 entry of level 3 beats a mask 3 entry of level 2.
    for (qmoTPEntry *e : *list)
        if (secure == -1 || e->secure >= secure)
            return e->transport;
    return nullptr;
}

qmoTransport *qmoTransport::SelectByScheme(const char *name, int locality, SecureModeT secure)
{
    if (!name || strlen(name) < 2)
        return nullptr;
    if (locality != -1 && (locality < 0 || locality >= 16))
        return nullptr;
    if (locality == 0)
        locality = 2;
    if (secure < -1 || secure > 3)
        return nullptr;
    if (secure == 0)
        secure = 1;
    if (!s_idMap)
        return nullptr;
    int slot = keySlot(name);
    if (slot < 0 || !s_keyTable[slot])
        return nullptr;
    for (qmoTPEntry *e : *s_keyTable[slot]) {
        if (strcmp(e->name.c_str(), name) != 0)
            continue;
        // Every requested bit must be covered: locality 3 fails against mask 1 but passes against
        // mask 7. As names are unique, a mismatch here ends the search with null.
        bool placeOk = locality == -1 || ((unsigned)locality & e->mask) == (unsigned)locality;
        bool secureOk = secure == -1 || e->secure >= secure;
        return placeOk && secureOk ? e->transport : nullptr;
    }
    return nullptr;
}

qmoTransport *qmoTransport::SelectByURI(const qmoURI &uri, int locality, SecureModeT secure, qmoString *address)
{
    qmoString scheme, host, path;
    int port = 0;
    if (!qmo_url_parse(uri, scheme, host, port, path))
        return nullptr;
    qmoTransport *t = SelectByScheme(scheme.c_str(), locality, secure);
    // The address is written only when a transport was found; otherwise the caller's string is
    // left as it was.
    if (t && address)
        *address = t->AddressFromURI(uri);
    return t;
}

void qmoTransportWrapAll(qmoTransport *(*wrap)(qmoTransport *))
{
    if (!s_idMap)
        return;
    // The other indexes point to these same entries, so changing them through the id map changes
    // what each lookup returns.
    for (auto &kv : *s_idMap)
        kv.second->transport = wrap(kv.second->transport);
}

// Records a creation while the output trail is on. A failure is stored with trail id -1 and its
// error code, a success with value 0, the new object's trail id and its end point URI, from which
// the replay rebuilds the object.
static void writeCreateEvent(const char *name, QmoErrorT r, qmoConnectionInstantiator *made)
{
    if (!(qmoCommGetTrailMode() & QMO_TRAIL_OUTPUT))
        return;
    if (r != E_OK || !made) {
        qmoCommWriteEventToTrail(-1, name, r, "", false);
        return;
    }
    qmoConnectionPoint *point = nullptr;
    made->GetEndPoint(&point);
    qmoString uri = point ? qmoString(point->GetURI()) : qmoString();
    if (point)
        point->Release();
    qmoCommWriteEventToTrail(made->GetTrailID(), name, 0, uri.c_str(), false);
}

QmoErrorT qmoTransport::CreateAcceptor(qmoAcceptor **result, const char *address, NtfModeT mode, bool flag)
{
    // Unlike CreateConnector, a null address is let through to the transport.
    if (!result)
        return E_INVALID_ARG;
    qmoCommClearSlot(result);
    QmoErrorT r = DoCreateAcceptor(result, address, mode, flag);
    writeCreateEvent("CREATE_ACCEPTOR", r, *result);
    return r;
}

QmoErrorT qmoTransport::CreateConnector(qmoConnector **result, const char *address, NtfModeT mode, bool flag)
{
    if (!result || !address)
        return E_INVALID_ARG;
    qmoCommClearSlot(result);
    QmoErrorT r = DoCreateConnector(result, address, mode, flag);
    writeCreateEvent("CREATE_CONNECTOR", r, *result);
    return r;
}

/* ---- qmoConnectionPoint ---- */

QmoErrorT qmoConnectionPoint::SerializeTo(qmoOStream *stream) const
{
    // Only the URI is written. The capability bits are not, since the reader makes a new point
    // through the transport its URI names.
    if (!stream)
        return E_INVALID_ARG;
    if (!*stream)
        return E_IO_FAILURE;
    *stream << qmoString(m_uri);
    return !*stream ? E_IO_FAILURE : E_OK;
}

QmoErrorT qmoConnectionPoint::CreateFromURI(qmoConnectionPoint **result, const qmoURI &uri)
{
    if (!result || uri.IsEmpty())
        return E_INVALID_ARG;
    qmoCommClearSlot(result);
    qmoString address;
    // Both -1 values lift the locality and security conditions, so the scheme alone picks the
    // transport.
    qmoTransport *t = qmoTransport::SelectByURI(uri, -1, -1, &address);
    if (!t)
        return E_TRANSPORT_NOT_FOUND;
    return t->DoCreateConnectionPoint(result, address.c_str());
}

QmoErrorT qmoConnectionPoint::CreateFromStream(qmoConnectionPoint **result, qmoIStream *stream)
{
    if (!stream || !result)
        return E_INVALID_ARG;
    if (!*stream)
        return E_IO_FAILURE;
    qmoCommClearSlot(result);
    qmoString text;
    *stream >> text;
    if (!*stream)
        return E_IO_FAILURE;
    return CreateFromURI(result, qmoURI(text));
}

static void commSetupAtLoad()
{
    qmoCommSetup();
    qmoAuxWndSetTimerAction(qmoCommAuxWndTick);
    /* A replay runs the asynchronous poll where its recording has one. */
    qmoSbSetAsyncPollEntry(qmoCommAsyncPoll);
}

QMO_LOAD_ROW(qmoLoadRowCommSetup, QMO_LOAD_COMM_SETUP, commSetupAtLoad, nullptr);
