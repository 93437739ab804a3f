/*
** Sorted maps: arrays of key/value pairs over an array core, kept in key
** order under a comparison function (descending when the core's order sign
** is -1), found by binary search. An entry release function, when given, is
** called with the key and value addresses of each entry that Remove(key) or
** Clear drops; entries dropped by SetMaxSize, replaced by Insert or left at
** destruction are not released.
**
** The flat qmoMap_* interface drives a map of void-pointer pairs through an
** opaque handle, reporting status codes.
*/
#pragma once

#include <cstddef>
#include <cstdint>

#include "basictk/rtlcore/qmocontainer.h"
#include "basictk/rtlcore/qmoerr.h"
#include "platform/vyrexport.h"

/* (address of the searched key, address of a stored pair) -> negative, 0 or
** positive when the key sorts before, with or after the pair's key. */
typedef int (*qmoKeyCompareFn)(const void *key, const void *pair);
/* (key address, value address) of an entry being dropped. */
typedef void (*qmoMapReleaseFn)(void *key, void *value);

VYR_BEGIN_C

/* The comparisons offered to the maps; each gives -1, 0 or 1. */
/* Pointer keys, compared unsigned. */
VYR_EXPORT int qmoMapComparePointer(const void *key, const void *pair);
/* Keys that point to NUL-terminated narrow strings, unsigned bytes; a null
** key sorts before every string. */
VYR_EXPORT int qmoMapCompareString(const void *key, const void *pair);
/* Its order without the call: any sign, for searches that run it in line. */
inline int qmoMapCompareStringInline(const void *key, const void *pair)
{
    const char *a = *static_cast<const char *const *>(key), *b = *static_cast<const char *const *>(pair);
    if (!a || !b)
        return (a != nullptr) - (b != nullptr);
    /* strcmp orders as unsigned bytes and compares a word at a time. */
    return __builtin_strcmp(a, b);
}
/* The same over 16-bit units. */
VYR_EXPORT int qmoMapCompareWString(const void *key, const void *pair);
/* 32-bit signed integer keys. */
VYR_EXPORT int qmoMapCompareInt(const void *key, const void *pair);

/* The map of void-pointer pairs. A null map gives E_INVALID_HANDLE, a null
** out-pointer E_INVALID_POINTER. */
VYR_EXPORT QmoErrorT qmoMap_New(qmoKeyCompareFn compare, qmoMapReleaseFn release, void **map);
VYR_EXPORT QmoErrorT qmoMap_Delete(void **map);
VYR_EXPORT QmoErrorT qmoMap_Add(void *map, void *key, void *value);
VYR_EXPORT QmoErrorT qmoMap_Remove(void *map, void *key);
VYR_EXPORT QmoErrorT qmoMap_Contains(void *map, void *key);
VYR_EXPORT QmoErrorT qmoMap_Lookup(void *map, void *key, void **value);
/* *index: the entry's index, or -1 when absent (the result is E_OK). */
VYR_EXPORT QmoErrorT qmoMap_IndexOf(void *map, void *key, int *index);
/* The count; -1 for a null map. */
VYR_EXPORT int qmoMap_Count(void *map);
/* E_INVALID_ARG for an index outside 0 .. count - 1. */
VYR_EXPORT QmoErrorT qmoMap_KeyAt(void *map, int index, void **key);
VYR_EXPORT QmoErrorT qmoMap_ValueAt(void *map, int index, void **value);
VYR_EXPORT QmoErrorT qmoMap_RemoveAll(void *map);

VYR_END_C

/* The pair element: key first. */
template <class K, class V> struct qmoPair {
    K key;
    V value;
};

/* Byte offset of the value inside a pair, from the layout the compiler chose. */
template <class K, class V> inline uint32_t qmoPairValueOffset()
{
    alignas(qmoPair<K, V>) static unsigned char probe[sizeof(qmoPair<K, V>)];
    auto *p = reinterpret_cast<qmoPair<K, V> *>(probe);
    return (uint32_t)(reinterpret_cast<unsigned char *>(&p->value) - probe);
}

template <class K, class V, class Impl, class MapIterImpl = qmoMapIterImpl> class qmoMapBase : public Impl {
    static_assert(qmoIsClassCore<Impl> || std::is_trivially_copyable_v<qmoPair<K, V>>, "plain cores copy bytes");

public:
    typedef qmoPair<K, V> Pair;

    qmoMapBase(qmoKeyCompareFn compare, qmoMapReleaseFn release)
        : Impl((uint32_t)sizeof(Pair)), compare(compare), release(release)
    {
    }
    qmoMapBase(uint32_t capacity, qmoKeyCompareFn compare, qmoMapReleaseFn release)
        : Impl(capacity, (uint32_t)sizeof(Pair)), compare(compare), release(release)
    {
    }
    qmoMapBase(const qmoMapBase &other) : Impl(other), compare(other.compare), release(other.release) {}
    qmoMapBase &operator=(const qmoMapBase &other)
    {
        Impl::operator=(other);
        compare = other.compare;
        release = other.release;
        return *this;
    }
    /* Destroys class pairs; releases nothing. */
    ~qmoMapBase() { this->DestroyElements(); }

    /* Replaces the value of an existing key, else inserts in order. False
    ** only when the map cannot grow. */
    bool Insert(const K &key, const V &value)
    {
        uint32_t at;
        Pair p{key, value};
        if (this->BSearch(&key, compare, &at))
            return Impl::SetAt(at, &p);
        return Impl::Insert(at, &p, 1);
    }
    bool Add(const K &key, const V &value) { return Insert(key, value); }

    /* Releases and removes the key's entry; false when absent. */
    bool Remove(const K &key)
    {
        uint32_t at;
        if (!this->BSearch(&key, compare, &at))
            return false;
        if (release) {
            Pair *p = PairAt(at);
            release(&p->key, &p->value);
        }
        Impl::Remove(at, 1);
        return true;
    }

    bool Lookup(const K &key, V &value) const
    {
        uint32_t at;
        if (!this->BSearch(&key, compare, &at))
            return false;
        value = PairAt(at)->value;
        return true;
    }
    bool Find(const K &key, V &value) const { return Lookup(key, value); }
    bool ContainsKey(const K &key) const
    {
        uint32_t at;
        return this->BSearch(&key, compare, &at);
    }
    /* The index, or -1 as unsigned. */
    uint32_t GetIndexByKey(const K &key) const
    {
        uint32_t at;
        return this->BSearch(&key, compare, &at) ? at : (uint32_t)-1;
    }
    K &GetKeyByIndex(uint32_t i) const { return PairAt(i)->key; }
    V &GetByIndex(uint32_t i) const { return PairAt(i)->value; }
    /* The key must be present. */
    V &operator[](const K &key) const { return PairAt(GetIndexByKey(key))->value; }

    uint32_t GetSize() const { return this->count; }
    bool IsEmpty() const { return this->count == 0; }

    /* Releases every entry, then empties the core (storage back to 64). */
    void Clear()
    {
        if (release)
            for (uint32_t i = 0; i < this->count; i++)
                release(&PairAt(i)->key, &PairAt(i)->value);
        Impl::Clear();
    }

    /* Grows to hold n entries, or drops the entries from n on without
    ** releasing them. */
    bool SetMaxSize(uint32_t n)
    {
        if (this->capacity < n)
            return this->Grow(n - this->count);
        if (n < this->count)
            return Impl::Remove(n, this->count - n);
        return true;
    }

    qmoKeyCompareFn compare;
    qmoMapReleaseFn release;

    class Iter : public MapIterImpl, public qmoMapIterBase<K, V> {
    public:
        explicit Iter(qmoMapBase &map)
            : MapIterImpl(&map, qmoPairValueOffset<K, V>()), qmoMapIterBase<K, V>(static_cast<qmoIterator *>(this))
        {
        }
    };

protected:
    Pair *PairAt(uint32_t i) const { return static_cast<Pair *>(this->ElementAt(i)); }
};

/* Plain pairs, copied as bytes. */
template <class K, class V> class qmoMap : public qmoMapBase<K, V, qmoXArrayImpl> {
public:
    using qmoMapBase<K, V, qmoXArrayImpl>::qmoMapBase;

    class Iter : public qmoMapBase<K, V, qmoXArrayImpl>::Iter {
    public:
        explicit Iter(qmoMap &map) : qmoMapBase<K, V, qmoXArrayImpl>::Iter(map) {}
    };
};

/* Pairs whose key or value has a copy constructor and destructor. */
template <class K, class V>
class qmoClassMap : public qmoMapBase<K, V, qmoClassElements<qmoPair<K, V>, qmoClassXArrayImpl>> {
public:
    using qmoMapBase<K, V, qmoClassElements<qmoPair<K, V>, qmoClassXArrayImpl>>::qmoMapBase;
};
