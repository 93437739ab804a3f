/*
** The handle table. See plathandle.h.
**
** Freed slots are reused in the order they were freed, so a stale handle
** is not handed straight back to the next object. Objects are released
** outside the table lock: a destructor may take locks of its own module.
*/
#include "platform/plathandle.h"

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/platerror.h"
#include "platform/platsync.h"

namespace {

/* Handle values stay below 2^31, as 32-bit code expects of them. */
constexpr size_t kMaxSlots = (size_t)1 << 28;

struct HandleTable {
    std::mutex lock;
    std::vector<platRef<platKernelObject>> slots;
    std::vector<size_t> freeSlots; /* a queue: taken from freeHead on */
    size_t freeHead = 0;
};

HandleTable &table()
{
    /* Reachable for the life of the process; usable from static
    ** initialisers of other modules. */
    static HandleTable *t = new HandleTable;
    return *t;
}

bool slotOf(HANDLE handle, size_t *slot)
{
    uintptr_t v = (uintptr_t)handle;
    if (v == 0 || (v & 3) != 0 || v / 4 > kMaxSlots)
        return false;
    *slot = v / 4 - 1;
    return true;
}

} // namespace

platKernelObject::~platKernelObject() = default;

DWORD platKernelObject::wait(DWORD)
{
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

HANDLE platHandleOpen(const platRef<platKernelObject> &object)
{
    if (!object) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    HandleTable &t = table();
    std::lock_guard<std::mutex> g(t.lock);
    size_t slot;
    if (t.freeHead < t.freeSlots.size()) {
        slot = t.freeSlots[t.freeHead++];
        if (t.freeHead == t.freeSlots.size()) {
            t.freeSlots.clear();
            t.freeHead = 0;
        }
        t.slots[slot] = object;
    } else {
        if (t.slots.size() >= kMaxSlots) {
            SetLastError(ERROR_TOO_MANY_OPEN_FILES);
            return nullptr;
        }
        slot = t.slots.size();
        t.slots.push_back(object);
    }
    return (HANDLE)(uintptr_t)((slot + 1) * 4);
}

platRef<platKernelObject> platHandleRef(HANDLE handle, platHandleKind kind)
{
    size_t slot;
    if (slotOf(handle, &slot)) {
        HandleTable &t = table();
        std::lock_guard<std::mutex> g(t.lock);
        if (slot < t.slots.size() && t.slots[slot] && (kind == PLAT_HANDLE_ANY || t.slots[slot]->kind == kind))
            return t.slots[slot];
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

BOOL CloseHandle(HANDLE handle)
{
    if (handle == GetCurrentProcess() || handle == GetCurrentThread())
        return TRUE;
    platRef<platKernelObject> dropped;
    size_t slot;
    if (slotOf(handle, &slot)) {
        HandleTable &t = table();
        std::lock_guard<std::mutex> g(t.lock);
        if (slot < t.slots.size() && t.slots[slot]) {
            dropped = std::move(t.slots[slot]);
            t.slots[slot].reset();
            if (t.freeHead > 0 && t.freeHead * 2 >= t.freeSlots.size()) {
                t.freeSlots.erase(t.freeSlots.begin(), t.freeSlots.begin() + (ptrdiff_t)t.freeHead);
                t.freeHead = 0;
            }
            t.freeSlots.push_back(slot);
        }
    }
    if (!dropped) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    dropped.reset(); /* the destructor runs here unless an operation holds it */
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    platRef<platKernelObject> object = platHandleRef(handle, PLAT_HANDLE_ANY);
    if (!object)
        return WAIT_FAILED;
    return object->wait(milliseconds);
}
