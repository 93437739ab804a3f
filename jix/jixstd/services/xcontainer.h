/*
** The containers of the object model: two untyped cores, a growable byte
** buffer of equal-sized elements (xbasesequence) and an open-addressing hash
** table keyed by copied strings (xbasedictionary), and the typed templates
** over them.
**
** Sequence invariant: with class elements every slot of the storage, used or
** not, holds a constructed element, and the slots past the used size hold
** default ones; with plain elements the slots a set or insert past the end
** adds read as zero. Dictionary buckets are a key pointer (0 empty, 1 deleted,
** else the table's own copy) and a value that is always constructed; plain
** values of fresh buckets are zero.
**
** A failed allocation throws std::bad_alloc before the container changes.
** Index errors raise the library's exceptions before any change.
*/
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "jix/jixbase/inc/jixxobj_i.h"
#include "jix/jixstd/services/xobject.h"
#include "platform/vyrexport.h"

/* The raising functions the containers use (the exception module). */
[[noreturn]] VYR_EXPORT void jix_raise_negative_index(int32_t index);
[[noreturn]] VYR_EXPORT void jix_raise_seq_index(xobject *seq, int32_t index);
[[noreturn]] VYR_EXPORT void jix_raise_dict_index(xobject *dict, int32_t index);
[[noreturn]] VYR_EXPORT void jix_raise_dict_key(xobject *dict, const char *key);
[[noreturn]] VYR_EXPORT void jix_raise_array_index(xobject *array, int32_t dimension, int32_t index);
[[noreturn]] VYR_EXPORT void jix_raise_refcountable(xobject *o);
[[noreturn]] VYR_EXPORT void jix_raise_null();
/* jixXTypeMismatch with the expected type's name and the object. */
[[noreturn]] VYR_EXPORT void jix_raise_type_mismatch(const char *typeName, xobject *o);
/* A caught sequence (dictionary) index error raised again with container;
** any other exception is thrown again unchanged. */
[[noreturn]] VYR_EXPORT void jix_reraise_seq_index(xthrowable *caught, xobject *container);
[[noreturn]] VYR_EXPORT void jix_reraise_dict_index(xthrowable *caught, xobject *container);

class VYR_EXPORT xbasesequence {
public:
    xbasesequence(bool shrink, size_t initialCapacity);
    xbasesequence(const xbasesequence &) = delete;
    xbasesequence &operator=(const xbasesequence &) = delete;

    /* New storage of bytes carrying over the content that fits; the old
    ** storage is given back. Throws std::bad_alloc, changing nothing. */
    virtual void *allocate(size_t bytes) = 0;
    virtual void constructElements(void *p, size_t bytes) = 0;
    virtual void destroyElements(void *p, size_t bytes) = 0;
    /* Overlap-safe. */
    virtual void assignElements(void *dst, const void *src, size_t bytes) = 0;

    void ensureRoom(size_t n);
    void replaceAt(size_t offset, const void *src, size_t n);
    void openGap(size_t offset, size_t n);
    void insertAt(size_t offset, const void *src, size_t n);
    void removeBetween(size_t a, size_t b);
    void setCapacity(size_t bytes);

    unsigned char *data;
    size_t used;
    size_t capacity;
    bool shrink;
    size_t initialCapacity;

protected:
    ~xbasesequence() = default;
    /* Plain elements: gap bytes are zeroed when they become content. */
    bool zeroGaps = false;
};

class VYR_EXPORT xbasedictionary {
public:
    xbasedictionary(size_t bucketSize, size_t valueOffset, int32_t shrinkPercent = 70, int32_t growPercent = 90);
    xbasedictionary(const xbasedictionary &) = delete;
    xbasedictionary &operator=(const xbasedictionary &) = delete;

    /* n buckets, keys 0, values default. Throws std::bad_alloc. */
    virtual void *allocateBuckets(uint32_t n) = 0;
    virtual void freeBuckets(void *buckets, uint32_t n) = 0;
    virtual void assignValue(void *dst, const void *src) = 0;
    /* Leaves the value empty (still constructed). */
    virtual void destroyValue(void *p) = 0;

    static uint32_t hash(const char *key, size_t length);
    static uint32_t probeStep(const char *key, size_t length);

    /* The key's bucket in *slot (-1 when none); true when found. */
    bool find(const char *key, int32_t *slot) const;
    void setEntry(const char *key, const void *value);
    bool removeAtBucket(uint32_t index);
    bool removeKey(const char *key);
    void clearAll();
    void reserve(uint32_t n);
    void copyFrom(const xbasedictionary &other);
    void rehash(uint32_t newCount);

    char *&keyAt(uint32_t index) const { return *reinterpret_cast<char **>(buckets + index * bucketSize); }
    void *valueAt(uint32_t index) const { return buckets + index * bucketSize + valueOffset; }
    static bool occupied(const char *key) { return reinterpret_cast<uintptr_t>(key) > 1; }

    unsigned char *buckets;
    uint32_t bucketCount;
    uint32_t count;
    int32_t shrinkPercent;
    int32_t growPercent;
    size_t bucketSize;
    size_t valueOffset;

protected:
    ~xbasedictionary() = default;
};

/* The element sizes of 32-bit builds, which fix the initial room in
** elements: 256 bytes rounded up to whole elements. */
template <class T> struct xlegacysize {
    static constexpr size_t value = sizeof(T);
};
template <class T> struct xlegacysize<T *> {
    static constexpr size_t value = 4;
};
template <class T> struct xlegacysize<xrchandle<T>> {
    static constexpr size_t value = 4;
};
template <> struct xlegacysize<xstring> {
    static constexpr size_t value = 12;
};
template <> struct xlegacysize<xany> {
    static constexpr size_t value = 24;
};
template <class T> constexpr size_t xseqinitialcount()
{
    return (256 + xlegacysize<T>::value - 1) / xlegacysize<T>::value;
}

template <class T> class xtbsequence : public virtual xobject, public xbasesequence {
public:
    xtbsequence() : xbasesequence(false, xseqinitialcount<T>() * sizeof(T)) {}
    ~xtbsequence() override = default;

    virtual int32_t length() { return (int32_t)(used / sizeof(T)); }
    virtual T get(int32_t i) { return elementAt(i); }
    virtual void set(int32_t i, T value)
    {
        if (i < 0)
            jix_raise_negative_index(i);
        replaceAt((size_t)i * sizeof(T), &value, sizeof(T));
    }
    // The by-value element goes into its slot by a move: no second reference.
    virtual void append(T value) { putAt(used, value); }
    virtual void add(T value)
    {
        T copy(value);
        append(copy);
    }
    virtual void insert(int32_t i, T value)
    {
        if (i < 0)
            jix_raise_negative_index(i);
        putAt((size_t)i * sizeof(T), value);
    }
    virtual void insertAll(int32_t i, xtbsequence<T> *other)
    {
        if (i < 0)
            jix_raise_negative_index(i);
        if (!other || other->used == 0)
            return;
        if (other == this) {
            std::vector<T> copy(reinterpret_cast<T *>(data), reinterpret_cast<T *>(data + used));
            insertAt((size_t)i * sizeof(T), copy.data(), copy.size() * sizeof(T));
            return;
        }
        insertAt((size_t)i * sizeof(T), other->data, other->used);
    }
    virtual void remove(int32_t from, int32_t to)
    {
        if (from < 0)
            jix_raise_negative_index(from);
        if (to < 0)
            jix_raise_negative_index(to);
        removeBetween((size_t)from * sizeof(T), (size_t)to * sizeof(T));
    }
    virtual void clear() { removeBetween(0, used); }

    T &elementAt(int32_t i)
    {
        if (i < 0)
            jix_raise_negative_index(i);
        if ((size_t)i * sizeof(T) >= used)
            jix_raise_seq_index(this, i);
        return reinterpret_cast<T *>(data)[i];
    }
    /* Room in elements. */
    int32_t room() const { return (int32_t)(capacity / sizeof(T)); }

private:
    void putAt(size_t offset, T &value)
    {
        openGap(offset, sizeof(T));
        *reinterpret_cast<T *>(data + offset) = std::move(value);
    }
};

template <class T> struct xisrchandle {
    static constexpr bool value = false;
};
template <class U> struct xisrchandle<xrchandle<U>> {
    static constexpr bool value = true;
};

/* Elements with construction, copy and destruction (xstring, xany, handles). */
template <class T> class xtcsequence : public xtbsequence<T> {
public:
    xtcsequence() {}
    explicit xtcsequence(int32_t capacity)
    {
        if (capacity > 0)
            this->setCapacity((size_t)capacity * sizeof(T));
    }
    ~xtcsequence() override
    {
        if (this->data) {
            destroyElements(this->data, this->capacity);
            std::free(this->data);
            this->data = nullptr;
        }
    }

    void *allocate(size_t bytes) override
    {
        T *fresh = static_cast<T *>(std::malloc(bytes ? bytes : sizeof(T)));
        if (!fresh)
            throw std::bad_alloc();
        size_t n = bytes / sizeof(T);
        for (size_t i = 0; i < n; i++)
            new (fresh + i) T();
        if (this->data) {
            T *old = reinterpret_cast<T *>(this->data);
            size_t keep = (this->used < bytes ? this->used : bytes) / sizeof(T);
            for (size_t i = 0; i < keep; i++)
                fresh[i] = std::move(old[i]);
            destroyElements(this->data, this->capacity);
            std::free(this->data);
        }
        return fresh;
    }
    void constructElements(void *p, size_t bytes) override
    {
        for (size_t i = 0; i < bytes / sizeof(T); i++)
            new (static_cast<T *>(p) + i) T();
    }
    void destroyElements(void *p, size_t bytes) override
    {
        T *element = static_cast<T *>(p);
        const size_t n = bytes / sizeof(T);
        for (size_t i = 0; i < n; i++) {
            // A handle's release reads its object, which a sorted or large
            // sequence holds in no memory order: fetch ahead in two steps,
            // the object's start (its virtual-base link), then the count.
            if constexpr (xisrchandle<T>::value) {
                if (i + 16 < n)
                    __builtin_prefetch(element[i + 16].get());
                if (i + 8 < n)
                    __builtin_prefetch(xobjectof(element[i + 8].get()), 1);
            }
            element[i].~T();
        }
    }
    void assignElements(void *dst, const void *src, size_t bytes) override
    {
        T *d = static_cast<T *>(dst);
        const T *s = static_cast<const T *>(src);
        size_t n = bytes / sizeof(T);
        if (d == s)
            return;
        if (d > s)
            for (size_t i = n; i-- > 0;)
                d[i] = s[i];
        else
            for (size_t i = 0; i < n; i++)
                d[i] = s[i];
    }
};

/* Plain elements copied as bytes (integers, bytes, doubles, pointers). */
template <class T> class xtssequence : public xtbsequence<T> {
public:
    xtssequence() { this->zeroGaps = true; }
    explicit xtssequence(int32_t capacity)
    {
        this->zeroGaps = true;
        if (capacity > 0)
            this->setCapacity((size_t)capacity * sizeof(T));
    }
    ~xtssequence() override
    {
        std::free(this->data);
        this->data = nullptr;
    }

    void *allocate(size_t bytes) override
    {
        void *fresh = std::realloc(this->data, bytes ? bytes : sizeof(T));
        if (!fresh)
            throw std::bad_alloc();
        return fresh;
    }
    void constructElements(void *, size_t) override {}
    void destroyElements(void *, size_t) override {}
    void assignElements(void *dst, const void *src, size_t bytes) override { std::memmove(dst, src, bytes); }
};

/* The sequence operations as an interface of their own. */
template <class T> class xtaisequence : public virtual xobject {
public:
    virtual int32_t length() = 0;
    virtual T get(int32_t i) = 0;
    virtual void set(int32_t i, T value) = 0;
    virtual void append(T value) = 0;
    virtual void add(T value) = 0;
    virtual void insert(int32_t i, T value) = 0;
    virtual void insertAll(int32_t i, xtaisequence<T> *other) = 0;
    virtual void remove(int32_t from, int32_t to) = 0;
    virtual void clear() = 0;
};

template <class T> class xtbdictionary : public virtual xobject, public xbasedictionary {
public:
    struct bucket {
        char *key;
        T value;
    };

    xtbdictionary() : xbasedictionary(sizeof(bucket), offsetof(bucket, value)) {}
    ~xtbdictionary() override = default;

    virtual int32_t slotCount() { return (int32_t)bucketCount; }
    virtual bool lookup(const char *key, T *out)
    {
        checkKey(key);
        int32_t slot;
        if (!find(key, &slot))
            return false;
        if (out)
            *out = *static_cast<T *>(valueAt((uint32_t)slot));
        return true;
    }
    virtual void set(const char *key, T value)
    {
        checkKey(key);
        setEntry(key, &value);
    }
    virtual bool getKeyAt(int32_t i, xstring *out)
    {
        if (!holdsEntry(i))
            return false;
        if (out)
            *out = keyAt((uint32_t)i);
        return true;
    }
    virtual bool getValueAt(int32_t i, T *out)
    {
        if (!holdsEntry(i))
            return false;
        if (out)
            *out = *static_cast<T *>(valueAt((uint32_t)i));
        return true;
    }
    virtual bool setValueAt(int32_t i, T value)
    {
        if (i < 0)
            jix_raise_negative_index(i);
        if ((uint32_t)i >= bucketCount)
            jix_raise_dict_index(this, i);
        if (!occupied(keyAt((uint32_t)i)))
            return false;
        assignValue(valueAt((uint32_t)i), &value);
        return true;
    }
    virtual bool remove(const char *key) { return key && removeKey(key); }
    virtual bool removeAt(int32_t i)
    {
        if (i < 0)
            jix_raise_negative_index(i);
        if ((uint32_t)i >= bucketCount)
            jix_raise_dict_index(this, i);
        return removeAtBucket((uint32_t)i);
    }
    virtual void clear() { clearAll(); }

protected:
    /* Whether bucket i holds an entry; a negative index raises. */
    bool holdsEntry(int32_t i)
    {
        if (i < 0)
            jix_raise_negative_index(i);
        return (uint32_t)i < bucketCount && occupied(keyAt((uint32_t)i));
    }
    static void checkKey(const char *key)
    {
        if (!occupied(key))
            jix_raise_null();
    }
};

/* Values with construction, copy and destruction. */
template <class T> class xtcdictionary : public xtbdictionary<T> {
public:
    typedef typename xtbdictionary<T>::bucket bucket;
    xtcdictionary() {}
    explicit xtcdictionary(int32_t capacity)
    {
        if (capacity > 0)
            this->reserve((uint32_t)capacity);
    }
    ~xtcdictionary() override { this->clearAll(); }

    void *allocateBuckets(uint32_t n) override
    {
        bucket *b = static_cast<bucket *>(std::malloc((size_t)n * sizeof(bucket)));
        if (!b)
            throw std::bad_alloc();
        for (uint32_t i = 0; i < n; i++) {
            b[i].key = nullptr;
            new (&b[i].value) T();
        }
        return b;
    }
    void freeBuckets(void *buckets, uint32_t n) override
    {
        bucket *b = static_cast<bucket *>(buckets);
        for (uint32_t i = 0; i < n; i++)
            b[i].value.~T();
        std::free(buckets);
    }
    void assignValue(void *dst, const void *src) override { *static_cast<T *>(dst) = *static_cast<const T *>(src); }
    void destroyValue(void *p) override { *static_cast<T *>(p) = T(); }
};

/* Plain values copied as bytes. */
template <class T> class xtsdictionary : public xtbdictionary<T> {
public:
    typedef typename xtbdictionary<T>::bucket bucket;
    xtsdictionary() {}
    explicit xtsdictionary(int32_t capacity)
    {
        if (capacity > 0)
            this->reserve((uint32_t)capacity);
    }
    ~xtsdictionary() override { this->clearAll(); }

    void *allocateBuckets(uint32_t n) override
    {
        void *b = std::calloc(n ? n : 1, sizeof(bucket));
        if (!b)
            throw std::bad_alloc();
        return b;
    }
    void freeBuckets(void *buckets, uint32_t) override { std::free(buckets); }
    void assignValue(void *dst, const void *src) override { std::memcpy(dst, src, sizeof(T)); }
    void destroyValue(void *p) override { std::memset(p, 0, sizeof(T)); }
};

/* The dictionary operations as an interface of their own. */
template <class T> class xtaidictionary : public virtual xobject {
public:
    virtual int32_t slotCount() = 0;
    virtual bool lookup(const char *key, T *out) = 0;
    virtual void set(const char *key, T value) = 0;
    virtual bool getKeyAt(int32_t i, xstring *out) = 0;
    virtual bool getValueAt(int32_t i, T *out) = 0;
    virtual bool setValueAt(int32_t i, T value) = 0;
    virtual bool remove(const char *key) = 0;
    virtual bool removeAt(int32_t i) = 0;
    virtual void clear() = 0;
};

/* A class-value dictionary that also implements an interface I (which
** reaches xobject as a virtual base, so the object keeps one count). */
template <class T, class I> class xtciidictionary : public xtcdictionary<T>, public I {
public:
    xtciidictionary() {}
    explicit xtciidictionary(int32_t capacity) : xtcdictionary<T>(capacity) {}
};
