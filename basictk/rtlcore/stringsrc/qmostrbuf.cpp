/*
** Versioned text buffer. See qmostrbuf.h.
**
** Counts are atomic: a holder adds and drops references without a lock, and
** the last release (an acquire load of a count of 1, or an acquire-release
** decrement to 0) sees every earlier holder's reads done before it frees the
** block. The other-form copy is made
** under one process-wide recursive lock, made at first use and never
** destroyed, so that two readers make it once; its size is set before its
** pointer is published (release), and readers load the pointer (acquire)
** without the lock. A resize in place happens only at a count of 1, when no
** other holder can be reading.
*/
#include "basictk/rtlcore/stringsrc/qmostrbuf.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>

#include "basictk/rtlcore/qmohooks.h"
#include "basictk/rtlcore/qmomem.h"
#include "basictk/rtlcore/qmosmallblk.h"
#include "basictk/rtlcore/qmothrmutex.h"
#include "basictk/rtlcore/srcwrappers/qmowrap.h"
#include "platform/platerror.h"

#define QMO_STRBUF_SOURCE "basictk/rtlcore/stringsrc/qmostrbuf"
#define QMO_STRBUF_COUNT_LIMIT 16777216u

const char qmoStrBufVersion[] = "J-03";

namespace {

qmoThrMutex &qmoStrBufLock()
{
    static qmoThrMutex *lock = new qmoThrMutex();
    return *lock;
}

/* Character-by-character conversions used when the whole text does not
** convert: a character that does not convert becomes U+FFFD (narrow to
** wide, one byte at a time) or U+FFFD / '?' (wide to narrow). */
std::u16string NarrowToWideSubstituting(const char *s)
{
    std::u16string out;
    while (*s) {
        size_t len = qmo_mbclen(s);
        if (len < 1 || len > 4)
            len = 1;
        char one[8] = {0};
        size_t i = 0;
        for (; i < len && s[i]; i++)
            one[i] = s[i];
        char16_t units[4];
        size_t n = i == len ? qmo_mbstowcs(units, one, 3) : (size_t)-1;
        if (n == (size_t)-1 || n == 0) {
            out += u'\uFFFD';
            s++;
        } else {
            out.append(units, n);
            s += len;
        }
    }
    return out;
}

std::string WideToNarrowSubstituting(const char16_t *s)
{
    std::string out;
    while (*s) {
        size_t units = (s[0] >= 0xD800 && s[0] <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF) ? 2 : 1;
        char16_t one[3] = {s[0], units == 2 ? s[1] : u'\0', 0};
        char bytes[16];
        size_t n = qmo_wcstombs(bytes, one, sizeof bytes);
        if (n == (size_t)-1) {
            const char16_t repl[2] = {0xFFFD, 0};
            n = qmo_wcstombs(bytes, repl, sizeof bytes);
            if (n == (size_t)-1) {
                bytes[0] = '?';
                n = 1;
            }
        }
        out.append(bytes, n);
        s += units;
    }
    return out;
}

void ReportUntranslatable() { SetLastError(ERROR_NO_UNICODE_TRANSLATION); }

/* Three UTF-8 bytes per UTF-16 unit at most (a pair gives four for two);
** a legacy code set may need more, and then takes the counting pass. */
const size_t kUtf8BytesPerUnit = 3;

/* A converted copy cut down to what it holds when most of its block is
** unused; kept as it is when the block cannot be had. */
void *ShrinkCopy(void *copy, size_t size, size_t used)
{
    if (size - used < 128)
        return copy;
    void *cut = qmoReAlloc(copy, used);
    return cut ? cut : copy;
}

} // namespace

qmoStrBuf::qmoStrBuf(int capacity, bool wide)
    : m_refCount(1), m_capacity(capacity), m_wide(wide ? 1 : 0), m_otherSize(0), m_other(nullptr)
{
}

qmoStrBuf::~qmoStrBuf() {}

namespace {

/* Shared for the life of the process: a reference costs no locked count. */
class qmoStrBufLasting final : public qmoStrBuf {
public:
    qmoStrBufLasting(int capacity, bool wide) : qmoStrBuf(capacity, wide) {}
    void AddRefGetData(char **narrow, char16_t **wide) override { StoreData(narrow, wide); }
    void Release() override {}
};

/* A buffer in a block of the small-block pool, which is told apart by its
** type alone: its block goes back to the pool, sized by its capacity. Texts
** are made and dropped in bulk, mostly short. */
class qmoStrBufPooled final : public qmoStrBuf {
public:
    qmoStrBufPooled(int capacity, bool wide) : qmoStrBuf(capacity, wide) {}
};

bool IsPooled(qmoStrBuf *buf) { return typeid(*buf) == typeid(qmoStrBufPooled); }

/* The pool serves a block only while the standard family holds the
** runtime's functions: a caller that has put its own there sees every
** buffer block. */
bool PoolServes(size_t bytes) { return QMO_SMALLBLK_FOR_CALLERS && bytes <= QMO_SMALLBLK_MAX && qmoStdMemIsRuntime(); }

/* A common buffer of this capacity in a fresh block; null without memory. */
qmoStrBuf *NewBuffer(int capacity, bool wide)
{
    const size_t bytes = (size_t)capacity + sizeof(qmoStrBuf);
    if (PoolServes(bytes)) {
        void *block = qmoSmallAlloc(bytes);
        return block ? new (block) qmoStrBufPooled(capacity, wide) : nullptr;
    }
    void *block = qmoAlloc(bytes);
    return block ? new (block) qmoStrBuf(capacity, wide) : nullptr;
}

template <class Buffer> qmoStrBuf *PlaceBuffer(int capacity, bool wide, char **data)
{
    static_assert(sizeof(Buffer) == sizeof(qmoStrBuf), "the data area follows the common header");
    if (capacity <= 0) {
        qmoAbort("Buffer capacity cannot be zero", QMO_STRBUF_SOURCE, 238);
        return nullptr;
    }
    qmoStrBuf *buf;
    if constexpr (std::is_same_v<Buffer, qmoStrBuf>) {
        buf = NewBuffer(capacity, wide);
    } else {
        void *block = qmoAlloc((size_t)capacity + sizeof(qmoStrBuf));
        buf = block ? new (block) Buffer(capacity, wide) : nullptr;
    }
    if (buf && data)
        *data = static_cast<char *>(buf->Data());
    return buf;
}

} // namespace

qmoStrBuf *qmoStrBuf_New(int capacity, bool wide, char **data) { return PlaceBuffer<qmoStrBuf>(capacity, wide, data); }

qmoStrBuf *qmoStrBuf_NewLasting(int capacity, bool wide, char **data)
{
    qmoStrBuf *buf = PlaceBuffer<qmoStrBufLasting>(capacity, wide, data);
    // Held above 1 for good: every resize copies.
    if (buf)
        buf->qmoStrBuf::AddRefGetData(nullptr, nullptr);
    return buf;
}

qmoStrBuf *qmoStrBuf_NewNarrow(int capacity, char **data) { return qmoStrBuf_New(capacity, false, data); }

qmoStrBuf *qmoStrBuf_NewWide(int capacity, char16_t **data)
{
    return qmoStrBuf_New(capacity, true, reinterpret_cast<char **>(data));
}

void qmoStrBuf::StoreData(char **narrow, char16_t **wide)
{
    void *other = m_other.load(std::memory_order_acquire);
    if (m_wide) {
        if (wide)
            *wide = static_cast<char16_t *>(Data());
        if (narrow)
            *narrow = static_cast<char *>(other);
    } else {
        if (narrow)
            *narrow = static_cast<char *>(Data());
        if (wide)
            *wide = static_cast<char16_t *>(other);
    }
}

/* The copy is converted in one pass into a block of the largest size the
** text can take (three bytes a UTF-16 unit, one unit a byte), which is cut
** down afterwards when much of it stayed unused: a counting pass first would
** read the text twice on the reader's and writer's hot path. */
void qmoStrBuf::MakeOtherCopy()
{
    qmoThrMutex::ScopeGuard guard(qmoStrBufLock());
    if (m_other.load(std::memory_order_acquire))
        return; /* another reader made it meanwhile */
    if (m_wide) {
        const char16_t *text = static_cast<const char16_t *>(Data());
        /* The capacity bounds the text: no pass to measure it. */
        size_t units = (size_t)m_capacity / 2;
        size_t room = units > QMO_STRBUF_COUNT_LIMIT ? 0 : kUtf8BytesPerUnit * units + 1;
        char *copy = room ? static_cast<char *>(qmoAlloc(room + 1)) : nullptr;
        size_t count = copy ? qmo_wcstombs(copy, text, room) : (size_t)-1;
        if (count != (size_t)-1 && count >= room) {
            /* Did not fit: count, then convert into the exact size. */
            count = qmo_wcstombs(nullptr, text, QMO_STRBUF_COUNT_LIMIT);
            if (count != (size_t)-1) {
                room = count + 1;
                char *grown = static_cast<char *>(qmoReAlloc(copy, room + 1));
                if (grown)
                    copy = grown;
                if (!grown || qmo_wcstombs(copy, text, room) != count)
                    count = (size_t)-1;
            }
        }
        if (count == (size_t)-1) {
            if (copy)
                qmoFree(copy);
            std::string sub = WideToNarrowSubstituting(text);
            copy = static_cast<char *>(qmoAlloc(sub.size() + 2));
            memcpy(copy, sub.c_str(), sub.size() + 1);
            m_otherSize = (int32_t)sub.size() + 1;
            m_other.store(copy, std::memory_order_release);
            ReportUntranslatable();
            return;
        }
        copy[count] = 0;
        m_otherSize = (int32_t)count + 1;
        m_other.store(ShrinkCopy(copy, room + 1, count + 2), std::memory_order_release);
    } else {
        const char *text = static_cast<const char *>(Data());
        size_t bytes = (size_t)m_capacity;
        size_t room = bytes > QMO_STRBUF_COUNT_LIMIT ? 0 : bytes + 1;
        char16_t *copy = room ? static_cast<char16_t *>(qmoAlloc(2 * room)) : nullptr;
        size_t count = copy ? qmo_mbstowcs(copy, text, room) : (size_t)-1;
        if (count == (size_t)-1 || count >= room) {
            /* A byte never gives more than one unit: this text does not convert. */
            if (copy)
                qmoFree(copy);
            std::u16string sub = NarrowToWideSubstituting(text);
            copy = static_cast<char16_t *>(qmoAlloc(2 * sub.size() + 2));
            memcpy(copy, sub.c_str(), 2 * sub.size() + 2);
            m_otherSize = 2 * (int32_t)sub.size() + 2;
            m_other.store(copy, std::memory_order_release);
            ReportUntranslatable();
            return;
        }
        copy[count] = 0;
        m_otherSize = 2 * (int32_t)count + 2;
        m_other.store(ShrinkCopy(copy, 2 * room, 2 * count + 2), std::memory_order_release);
    }
}

void qmoStrBuf::GetData(char **narrow, char16_t **wide)
{
    if ((m_wide ? narrow != nullptr : wide != nullptr) && !m_other.load(std::memory_order_acquire))
        MakeOtherCopy();
    StoreData(narrow, wide);
}

qmoStrBuf *qmoStrBuf::ResizeNarrow(int capacity, char **data, bool keep)
{
    return Resize(capacity, false, reinterpret_cast<void **>(data), keep);
}

qmoStrBuf *qmoStrBuf::ResizeWide(int capacity, char16_t **data, bool keep)
{
    return Resize(capacity, true, reinterpret_cast<void **>(data), keep);
}

void qmoStrBuf::DataChanged() {}

/* The caller holds a reference, so the count cannot reach 0 meanwhile: the
** increment needs no ordering of its own. */
void qmoStrBuf::AddRefGetData(char **narrow, char16_t **wide)
{
    m_refCount.fetch_add(1, std::memory_order_relaxed);
    StoreData(narrow, wide);
}

/* Only the last holder gets here, and nobody can publish a copy any more:
** the pointer is read, not exchanged. */
void qmoStrBuf::Destroy()
{
    if (void *other = m_other.load(std::memory_order_acquire))
        qmoFree(other);
    const bool pooled = IsPooled(this);
    const size_t bytes = (size_t)m_capacity + sizeof(qmoStrBuf);
    this->~qmoStrBuf();
    if (pooled)
        qmoSmallFree(this, bytes);
    else
        qmoFree(this);
}

/* A count of 1 seen by this holder means it is the only one left, and only
** a holder can add a reference: nobody else can count any more, so the block
** goes without the locked decrement. The acquire load orders the earlier
** holders' releasing decrements (and their reads) before the free. */
void qmoStrBuf::Release()
{
    if (m_refCount.load(std::memory_order_acquire) == 1 || m_refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
        Destroy();
}

const char *qmoStrBuf::GetVersion() { return qmoStrBufVersion; }

qmoStrBuf *qmoStrBuf::GetDataChecked(const char *version, char **narrow, char16_t **wide)
{
    if (!version)
        return nullptr;
    if (version != qmoStrBufVersion && strcmp(version, qmoStrBufVersion) != 0)
        return nullptr;
    StoreData(narrow, wide);
    return this;
}

qmoStrBuf *qmoStrBuf::Resize(int c, bool w, void **data, bool keep)
{
    if (c <= 0) {
        qmoAbort("Buffer capacity cannot be zero", QMO_STRBUF_SOURCE, 260);
        return nullptr;
    }
    int32_t flag = w ? 1 : 0;
    void *other = m_other.load(std::memory_order_acquire);
    /* At a count of 1 this holder is the only one: the block is its own. */
    if (m_refCount.load(std::memory_order_acquire) <= 1 && (!keep || flag == m_wide || other)) {
        if (m_capacity >= c) {
            if (flag != m_wide) {
                if (keep) {
                    int n = c < m_otherSize ? c : m_otherSize;
                    memcpy(Data(), other, (size_t)n);
                }
                if (data)
                    *data = Data();
                m_wide = flag;
            }
            if (other)
                qmoFree(other);
            m_other.store(nullptr, std::memory_order_relaxed);
            m_otherSize = 0;
            return this;
        }
        int32_t otherSize = m_otherSize;
        int32_t oldFlag = m_wide;
        qmoStrBuf *buf;
        if (IsPooled(this)) {
            /* A pool block does not grow: the text moves to a new block. */
            const size_t bytes = (size_t)m_capacity + sizeof(qmoStrBuf);
            buf = NewBuffer(c, w);
            if (buf)
                memcpy(buf->Data(), Data(), (size_t)m_capacity);
            this->~qmoStrBuf();
            qmoSmallFree(this, bytes);
            if (!buf) {
                /* As when a shared buffer cannot be copied: the old one is let go. */
                if (other)
                    qmoFree(other);
                if (data)
                    *data = nullptr;
                return nullptr;
            }
        } else {
            this->~qmoStrBuf();
            void *block = qmoReAlloc(this, (size_t)c + sizeof(qmoStrBuf));
            buf = new (block) qmoStrBuf(c, w);
        }
        if (keep && flag != oldFlag) {
            int n = c < otherSize ? c : otherSize;
            memcpy(buf->Data(), other, (size_t)n);
        }
        if (other)
            qmoFree(other);
        if (data)
            *data = buf->Data();
        return buf;
    }

    /* Shared, or a change of form that needs converting: a new buffer. */
    void *newData = nullptr;
    qmoStrBuf *buf = qmoStrBuf_New(c, w, reinterpret_cast<char **>(&newData));
    if (buf && keep) {
        if (flag == m_wide) {
            memcpy(newData, Data(), (size_t)(c < m_capacity ? c : m_capacity));
        } else if (other) {
            memcpy(newData, other, (size_t)(c < m_otherSize ? c : m_otherSize));
        } else if (w) {
            const char *text = static_cast<const char *>(Data());
            if (qmo_mbstowcs(static_cast<char16_t *>(newData), text, (size_t)c / 2) == (size_t)-1) {
                std::u16string sub = NarrowToWideSubstituting(text);
                size_t n = sub.size() + 1 < (size_t)c / 2 ? sub.size() + 1 : (size_t)c / 2;
                memcpy(newData, sub.c_str(), 2 * n);
                ReportUntranslatable();
            }
        } else {
            const char16_t *text = static_cast<const char16_t *>(Data());
            if (qmo_wcstombs(static_cast<char *>(newData), text, (size_t)c) == (size_t)-1) {
                std::string sub = WideToNarrowSubstituting(text);
                size_t n = sub.size() + 1 < (size_t)c ? sub.size() + 1 : (size_t)c;
                memcpy(newData, sub.c_str(), n);
                ReportUntranslatable();
            }
        }
    }
    if (data)
        *data = newData;
    Release();
    return buf;
}

void qmoStrBuf::Dump()
{
    char *narrow = nullptr;
    GetData(&narrow, nullptr);
    fprintf(stderr, "%p: \"%s\" (mRefCount=%d)\n", static_cast<void *>(this), narrow ? narrow : "", (int)RefCount());
}
