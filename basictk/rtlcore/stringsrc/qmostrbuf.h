/*
** Versioned text buffer: a reference-counted block holding a text in one
** form (narrow multibyte or wide UTF-16) and, on demand, a derived copy in
** the other form. It is the storage behind the object model's string and is
** reached only through its virtual operations; the version tag lets a holder
** check that a buffer from elsewhere has this layout.
**
** Invariants: the data area follows the header in the same block (from
** qmoAlloc) and holds a NUL-terminated text in the buffer's own form; the
** other-form copy is derived data, dropped by every resize; a holder writes
** into the data area only while the count is 1. Text that cannot be
** converted between the forms is substituted (U+FFFD, or '?' where the
** narrow code set cannot express it) and reported through the last error
** ERROR_NO_UNICODE_TRANSLATION; it never ends the process.
**
** Sharing and letting go are lock-free; only the making of the other-form
** copy is serialised, so that two readers make it once.
*/
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/vyrexport.h"

class VYR_EXPORT qmoStrBuf {
public:
    /* Placed by the caller: sets the header of a buffer of this capacity. */
    qmoStrBuf(int capacity, bool wide);

    /* Slot order is part of the layout other copies of the toolkit rely on. */
    virtual void GetData(char **narrow, char16_t **wide);
    virtual qmoStrBuf *ResizeNarrow(int capacity, char **data, bool keep);
    virtual qmoStrBuf *ResizeWide(int capacity, char16_t **data, bool keep);
    virtual void DataChanged();
    virtual void AddRefGetData(char **narrow, char16_t **wide);
    virtual void Release();
    virtual const char *GetVersion();
    virtual qmoStrBuf *GetDataChecked(const char *version, char **narrow, char16_t **wide);
    virtual ~qmoStrBuf();

    /* Debugging: address, the narrow text and the count on standard error. */
    void Dump();

    /* The area right after the header. */
    void *Data() { return this + 1; }
    int32_t RefCount() const { return m_refCount.load(std::memory_order_acquire); }
    int32_t Capacity() const { return m_capacity; }
    bool IsWide() const { return m_wide != 0; }

protected:
    /* The forms as they are, the other one not made. */
    void StoreData(char **narrow, char16_t **wide);

private:
    qmoStrBuf(const qmoStrBuf &) = delete;
    qmoStrBuf &operator=(const qmoStrBuf &) = delete;

    qmoStrBuf *Resize(int capacity, bool wide, void **data, bool keep);
    void MakeOtherCopy();
    void Destroy();

    /* The count and the copy pointer are atomic so sharing and reading take
    ** no lock; the copy's size is written before the pointer is published. */
    std::atomic<int32_t> m_refCount;
    int32_t m_capacity;
    int32_t m_wide;
    int32_t m_otherSize;
    std::atomic<void *> m_other;
};

/* The version tag "J-03". */
VYR_EXPORT extern const char qmoStrBufVersion[];

/* A new buffer holding one reference; capacity in bytes of the data area.
** A capacity of 0 (or below) goes to qmoAbort. */
VYR_EXPORT qmoStrBuf *qmoStrBuf_New(int capacity, bool wide, char **data);
VYR_EXPORT qmoStrBuf *qmoStrBuf_NewNarrow(int capacity, char **data);
VYR_EXPORT qmoStrBuf *qmoStrBuf_NewWide(int capacity, char16_t **data);

/* A buffer for the life of the process, for one text a great many strings
** share (the empty text, a type's name): holders take and drop references
** without counting, and nothing frees it. Its count stays at 2, so no holder
** ever writes into it in place; a change gives the holder a buffer of its
** own. The text is written through data before the buffer is shared. */
VYR_EXPORT qmoStrBuf *qmoStrBuf_NewLasting(int capacity, bool wide, char **data);
