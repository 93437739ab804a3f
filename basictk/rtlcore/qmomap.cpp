/*
** Key comparisons of the sorted maps and the flat interface to the map of
** void-pointer pairs. See qmomap.h.
*/
#include "basictk/rtlcore/qmomap.h"

#include <cstring>
#include <new>

#include "basictk/rtlcore/qmocbarrier.h"
#include "basictk/rtlcore/qmomem.h"

typedef qmoMap<void *, void *> qmoVoidMap;

// Both arguments are addresses: of the searched key, and of a stored pair, whose key comes first
// and so can be read at the pair's own address. Comparing as integers gives unrelated pointers a
// defined order; 8 against 16 yields 0 - 1 = -1.
int qmoMapComparePointer(const void *key, const void *pair)
try {
    uintptr_t a = (uintptr_t) * static_cast<void *const *>(key);
    uintptr_t b = (uintptr_t) * static_cast<void *const *>(pair);
    return (a > b) - (a < b);
}
QMO_C_CATCH(qmoCrtConv)

int qmoMapCompareString(const void *key, const void *pair)
try {
    // Only the sign of the inline comparison is kept, so callers see -1, 0 or 1.
    int c = qmoMapCompareStringInline(key, pair);
    return (c > 0) - (c < 0);
}
QMO_C_CATCH(qmoCrtConv)

int qmoMapCompareWString(const void *key, const void *pair)
try {
    const char16_t *a = *static_cast<const char16_t *const *>(key);
    const char16_t *b = *static_cast<const char16_t *const *>(pair);
    // A null string sorts before every non-null one, and two nulls are equal: null against a
    // string gives 0 - 1 = -1.
    if (!a || !b)
        return (a != nullptr) - (b != nullptr);
    // Testing only a for the end is enough, since a unit equal to a non-zero one is itself
    // non-zero. For "ab" against "abc" the loop stops at the terminator and 'c', so the result is
    // -1.
    while (*a && *a == *b)
        a++, b++;
    // The order is by unsigned 16-bit code unit, with no locale or case folding.
    return (*a > *b) - (*a < *b);
}
QMO_C_CATCH(qmoCrtConv)

int qmoMapCompareInt(const void *key, const void *pair)
try {
    /* Not a - b: keys 2^31 apart would overflow and sort backwards. */
    int32_t a = *static_cast<const int32_t *>(key);
    int32_t b = *static_cast<const int32_t *>(pair);
    return (a > b) - (a < b);
}
QMO_C_CATCH(qmoCrtConv)

QmoErrorT qmoMap_New(qmoKeyCompareFn compare, qmoMapReleaseFn release, void **map)
try {
    if (!map)
        return E_INVALID_POINTER;
    *map = nullptr;
    // The output has been cleared by now, so the failures from here on leave the caller with a
    // null handle.
    if (!compare)
        return E_INVALID_ARG;
    void *mem = qmoAlloc(sizeof(qmoVoidMap));
    if (!mem)
        return E_NO_MEMORY;
    qmoVoidMap *m = ::new (mem) qmoVoidMap(compare, release);
    // A constructor cannot return a status, so missing storage is how its failure shows. The
    // object was built in place, so it is destroyed by hand before its block is freed.
    if (!m->storage) {
        m->~qmoVoidMap();
        qmoFree(mem);
        return E_NO_MEMORY;
    }
    *map = m;
    return E_OK;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoMap_Delete(void **map)
try {
    if (!map || !*map)
        return E_INVALID_HANDLE;
    qmoVoidMap *m = static_cast<qmoVoidMap *>(*map);
    m->Clear();
    m->~qmoVoidMap();
    // The block came from qmoAlloc and must go back through qmoFree, after the explicit destructor
    // call. The handle is then nulled, so a second delete through the same variable returns
    // E_INVALID_HANDLE.
    qmoFree(m);
    *map = nullptr;
    return E_OK;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoMap_Add(void *map, void *key, void *value)
try {
    if (!map)
        return E_INVALID_HANDLE;
    return static_cast<qmoVoidMap *>(map)->Insert(key, value) ? E_OK : E_NO_MEMORY;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoMap_Remove(void *map, void *key)
try {
    if (!map)
        return E_INVALID_HANDLE;
    return static_cast<qmoVoidMap *>(map)->Remove(key) ? E_OK : E_NOT_FOUND;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoMap_Contains(void *map, void *key)
try {
    if (!map)
        return E_INVALID_HANDLE;
    return static_cast<qmoVoidMap *>(map)->ContainsKey(key) ? E_OK : E_NOT_FOUND;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoMap_Lookup(void *map, void *key, void **value)
try {
    if (!map)
        return E_INVALID_HANDLE;
    if (!value)
        return E_INVALID_POINTER;
    return static_cast<qmoVoidMap *>(map)->Lookup(key, *value) ? E_OK : E_NOT_FOUND;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoMap_IndexOf(void *map, void *key, int *index)
try {
    if (!map)
        return E_INVALID_HANDLE;
    if (!index)
        return E_INVALID_POINTER;
    *index = (int)static_cast<qmoVoidMap *>(map)->GetIndexByKey(key);
    // The status is E_OK whatever the search finds; unlike in qmoMap_Lookup, the outcome is only
    // in the index.
    return E_OK;
}
QMO_C_CATCH(qmoStatusConv)

int qmoMap_Count(void *map)
try {
    // A null map gives -1, which keeps it distinct from an empty map's 0.
    return map ? (int)static_cast<qmoVoidMap *>(map)->GetSize() : -1;
}
QMO_C_CATCH(qmoCrtConv)

/* Shared checks of KeyAt and ValueAt. */
static QmoErrorT checkIndex(void *map, int index, void **out)
{
    if (!map)
        return E_INVALID_HANDLE;
    if (!out)
        return E_INVALID_POINTER;
    // With 3 pairs the indexes 0 to 2 pass, while 3 and -1 are refused. The sign is tested before
    // the cast to unsigned.
    if (index < 0 || (uint32_t)index >= static_cast<qmoVoidMap *>(map)->GetSize())
        return E_INVALID_ARG;
    return E_OK;
}

QmoErrorT qmoMap_KeyAt(void *map, int index, void **key)
try {
    // On failure the output is left untouched. An index is a position in key order, so adding or
    // removing a smaller key shifts it.
    QmoErrorT rc = checkIndex(map, index, key);
    if (rc == E_OK)
        *key = static_cast<qmoVoidMap *>(map)->GetKeyByIndex((uint32_t)index);
    return rc;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoMap_ValueAt(void *map, int index, void **value)
try {
    QmoErrorT rc = checkIndex(map, index, value);
    if (rc == E_OK)
        *value = static_cast<qmoVoidMap *>(map)->GetByIndex((uint32_t)index);
    return rc;
}
QMO_C_CATCH(qmoStatusConv)

QmoErrorT qmoMap_RemoveAll(void *map)
try {
    if (!map)
        return E_INVALID_HANDLE;
    // The map itself survives, so the handle stays usable, unlike after qmoMap_Delete.
    static_cast<qmoVoidMap *>(map)->Clear();
    return E_OK;
}
QMO_C_CATCH(qmoStatusConv)
