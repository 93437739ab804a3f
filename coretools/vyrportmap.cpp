/*
 * Keeps a table of RPC ports as registry values and uses named mutexes to tell whether a program's
 * owner still lives. A registration takes the serial mutex, looks for an existing entry and then
 * writes the map entry, the list entry and the owner mark together. The handles of the program
 * mutexes sit in one process-wide table, because closing the last handle is what makes an owner
 * read as gone. Lookups and deletions work on the registry without taking the serial mutex.
 */
#include "coretools/vyrportmap.h"

#include <cstdio>
#include <map>
#include <mutex>

#include "basictk/baselib/baselibsrc/qmowin32.h"
#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "coretools/vyrvendorreg.h"
#include "platform/plathandle.h"
#include "platform/platkobj.h"

namespace {

const char kPortmapKey[] = VYR_VENDOR_KEY "\\volatile_portmap";
const char kMutexListKey[] = VYR_VENDOR_KEY "\\pmap_mutex_list";
const char kPortmapMutex[] = "QVL_PORTMAP_MUTEX";

// Returned by value, so no caller shares a buffer; a temporary's text stays valid until the end of
// the full expression that uses it. The longest text, "rpc:" with two 11-character numbers, a
// colon and the terminator, takes 28 of the 48 bytes.
struct Name {
    char text[48];
};

Name rpcName(int program, int version)
{
    Name n;
    snprintf(n.text, sizeof n.text, "rpc:%d:%d", program, version);
    return n;
}

Name programName(int program)
{
    Name n;
    snprintf(n.text, sizeof n.text, "%d", program);
    return n;
}

/* The program mutexes this process created, held open while it runs. */
struct OwnedMutexes {
    std::mutex lock;
    std::map<int, HANDLE> handles;
};

OwnedMutexes &owned()
{
    static OwnedMutexes o;
    return o;
}

// Takes ownership of the handle. The table holds one handle per program number, so an earlier one
// is closed before it is replaced and does not leak.
void keepProgramMutex(int program, HANDLE h)
{
    OwnedMutexes &o = owned();
    std::lock_guard<std::mutex> guard(o.lock);
    auto it = o.handles.find(program);
    if (it != o.handles.end())
        CloseHandle(it->second);
    o.handles[program] = h;
}

// Removes the handle from the table and passes its ownership to the caller, who must close it;
// null when this process keeps none for the program.
HANDLE takeProgramMutex(int program)
{
    OwnedMutexes &o = owned();
    std::lock_guard<std::mutex> guard(o.lock);
    auto it = o.handles.find(program);
    if (it == o.handles.end())
        return nullptr;
    HANDLE h = it->second;
    o.handles.erase(it);
    return h;
}

/* Creates or opens a volatile map key. */
LSTATUS openMapKey(REGSAM mask, const char *path, HKEY *key)
{
    HKEY root = vendor_registry_root(mask);
    if (!root)
        return ERROR_ACCESS_DENIED;
    return win32RegCreateKeyExA(root, path, 0, nullptr, REG_OPTION_VOLATILE, mask, nullptr, key, nullptr);
}

// A value of another type or size counts as absent. Such a query may still have written into
// *port, so callers must not use it after a false result.
bool queryPort(HKEY key, const char *name, DWORD *port)
{
    DWORD type = REG_NONE, size = sizeof *port;
    return win32RegQueryValueExA(key, name, nullptr, &type, (LPBYTE)port, &size) == ERROR_SUCCESS &&
           type == REG_DWORD && size == sizeof *port;
}

bool writePort(HKEY key, const char *name, DWORD port)
{
    return win32RegSetValueExA(key, name, 0, REG_DWORD, (const BYTE *)&port, sizeof port) == ERROR_SUCCESS;
}

/* Marks the program as owned by this caller and writes both entries; the
** first is taken back when the second fails. */
bool writeRegistration(HKEY map, HKEY list, int program, const Name &rpc, DWORD port)
{
    Name prog = programName(program);
    // The owner mark comes before the entries. When the mutex cannot be created the entries are
    // still written, only without a mark.
    HANDLE mine = qmoWin32CreateMutex(nullptr, FALSE, prog.text);
    if (mine)
        keepProgramMutex(program, mine);
    if (writePort(list, prog.text, port)) {
        if (writePort(map, rpc.text, port))
            return true;
        win32RegDeleteValueA(list, prog.text);
    }
    /* No registration, so no owner mark either. */
    if (HANDLE h = takeProgramMutex(program))
        CloseHandle(h);
    return false;
}

int registerLocked(HKEY map, int program, const Name &rpc, DWORD port, REGSAM mask)
{
    HKEY list;
    if (openMapKey(mask, kMutexListKey, &list) != ERROR_SUCCESS)
        return 0;
    int result = 0;
    DWORD old;
    // Three cases, shown with program 300, version 1: with no "rpc:300:1" entry both values are
    // written and the result is 1. With both entries present and mutex "300" alive nothing
    // changes. With the mutex gone the new port replaces the old one, but the result stays 0,
    // since the registration is not new.
    if (!queryPort(map, rpc.text, &old)) {
        result = writeRegistration(map, list, program, rpc, port) ? 1 : 0;
    } else if (queryPort(list, programName(program).text, &old)) {
        // The open only tests for existence. Its handle is closed at once, because holding it
        // would itself keep the mutex alive.
        HANDLE alive = qmoWin32OpenMutex(MUTEX_ALL_ACCESS, FALSE, programName(program).text);
        if (alive)
            CloseHandle(alive);
        else
            writeRegistration(map, list, program, rpc, port); /* the owner has gone: take it over */
    }
    win32RegCloseKey(list);
    return result;
}

} // namespace

extern "C" {

int pmap_register_mask(int program, int version, int, int port, REGSAM mask)
try {
    HKEY map;
    if (openMapKey(mask, kPortmapKey, &map) != ERROR_SUCCESS)
        return 0;
    Name rpc = rpcName(program, version);
    HANDLE serial = qmoWin32CreateMutex(nullptr, FALSE, kPortmapMutex);
    if (serial)
        WaitForSingleObject(serial, INFINITE);
    int result = 0;
    // An exception must not skip the clean-up below: the serial mutex would stay held and block
    // other registrations.
    try {
        result = registerLocked(map, program, rpc, (DWORD)port, mask);
    } catch (...) {
        result = 0;
    }
    if (serial) {
        ReleaseMutex(serial);
        CloseHandle(serial);
    }
    win32RegCloseKey(map);
    return result;
}
QMO_C_CATCH(qmoNullConv)

int pmap_register(int program, int version, int protocol, int port)
try {
    return pmap_register_mask(program, version, protocol, port, KEY_ALL_ACCESS);
}
QMO_C_CATCH(qmoNullConv)

int pmap_lookup_mask(int program, int version, int, REGSAM mask)
try {
    HKEY map;
    if (openMapKey(mask, kPortmapKey, &map) != ERROR_SUCCESS)
        return 0;
    DWORD port = 0;
    // The port is reset because a value of the wrong type may have left bytes in it.
    if (!queryPort(map, rpcName(program, version).text, &port))
        port = 0;
    win32RegCloseKey(map);
    return (int)port;
}
QMO_C_CATCH(qmoNullConv)

int pmap_lookup(int program, int version, int protocol)
try {
    return pmap_lookup_mask(program, version, protocol, KEY_ALL_ACCESS);
}
QMO_C_CATCH(qmoNullConv)

int pmap_release_program_mask(int program, int, REGSAM mask)
try {
    // The version plays no part here: the list entry and the mutex belong to the program number,
    // which its versions share.
    HKEY list;
    LSTATUS r = openMapKey(mask, kMutexListKey, &list);
    if (r != ERROR_SUCCESS)
        return (int)r;
    Name prog = programName(program);
    win32RegDeleteValueA(list, prog.text);
    win32RegCloseKey(list);
    HANDLE opened = qmoWin32OpenMutex(MUTEX_ALL_ACCESS, FALSE, prog.text);
    // By now the list entry is already deleted, so 0 speaks of the mutex only.
    if (!opened)
        return 0;
    ReleaseMutex(opened);
    BOOL closed = CloseHandle(opened);
    /* The handle kept since the registration goes too, so the program
    ** reads as having no living owner. */
    if (HANDLE mine = takeProgramMutex(program))
        closed = CloseHandle(mine);
    return closed ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

int pmap_release_program(int program, int version)
try {
    return pmap_release_program_mask(program, version, KEY_ALL_ACCESS);
}
QMO_C_CATCH(qmoNullConv)

int pmap_unset_mask(int program, int version, REGSAM mask)
try {
    // The result is ignored: the map entry is deleted whether or not the program had a mutex to
    // release.
    pmap_release_program_mask(program, version, mask);
    HKEY map;
    if (openMapKey(mask, kPortmapKey, &map) != ERROR_SUCCESS)
        return 0;
    LSTATUS r = win32RegDeleteValueA(map, rpcName(program, version).text);
    win32RegCloseKey(map);
    return r == ERROR_SUCCESS ? 1 : 0;
}
QMO_C_CATCH(qmoNullConv)

} // extern "C"

int pmap_unset(int program, int version)
try {
    return pmap_unset_mask(program, version, KEY_ALL_ACCESS);
}
QMO_C_CATCH(qmoNullConv)
