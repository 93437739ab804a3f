/*
** The property map: storage hooks over a name-sorted map, copies without
** Transient fields, and the tagged text form.
*/
#include "basictk/baselib/logging/qmopropmap.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

// Stores each field as a heap object in a sorted map under the field's own name, and serves the
// find, add and remove hooks that the base class's typed operations call. Writing goes from
// ToString into WriteTo, which descends into nested maps with one shared sink, and the pieces are
// joined only when the whole set was written. Reading runs the other way: FromString takes
// elements one by one from ScanElement and hands a group's value to that group's own FromString. A
// field holds one counted reference to its nested group, and its group member is a second,
// uncounted view of the same object.
constexpr char groupOpen = 0x05;
constexpr char groupClose = 0x06;
/* Pending open tags inside one top-level element. */
constexpr int maxOpenTags = 64;

// The map passes the address of its value slot, not the field, hence the extra level of
// indirection in the cast.
void ReleaseEntry(void *, void *value) { delete *static_cast<qmoPropertyMap::MapPropField **>(value); }

/* One element of a level's text. */
struct Element {
    // Both pointers lead into the scanned text and end by length, not by a terminator, so an
    // Element is usable only while that text lives.
    const char *name;
    size_t nameLength;
    char letter;
    const char *value;
    size_t valueLength;
};

enum ScanResult { SCAN_NONE, SCAN_ELEMENT, SCAN_SYNTAX };

const char *FindChar(const char *from, char c)
{
    // strchr also finds the terminator when asked for '\0'; the test on the next line makes such a
    // search come up empty instead of matching the end of the text.
    const char *p = std::strchr(from, c);
    return p != nullptr && *p != '\0' ? p : nullptr;
}

/* Takes the next top-level element from *pos, pairing nested tags of the
** same level on a stack, and moves *pos after it. */
ScanResult ScanElement(const char **pos, char open, char close, Element *element)
{
    // A group inside a group uses the same 0x05 and 0x06 as its parent, so an element's value can
    // hold further tags of its own level. The stack finds the close tag that belongs to the
    // outermost one.
    struct Tag {
        const char *text;
        size_t length;
        const char *after;
    } stack[maxOpenTags];
    int depth = 0;
    const char *p = FindChar(*pos, open);
    if (p == nullptr)
        return SCAN_NONE;
    for (;;) {
        const char *tag = p + 1;
        const char *end = FindChar(tag, close);
        if (end == nullptr)
            return SCAN_SYNTAX;
        size_t length = (size_t)(end - tag);
        // A leading '/' marks a close tag, and it must name the innermost open tag. With '<' and
        // '>', "<a:i>5</a>" pushes "a:i" of length 3; the name length is 3 - 2 = 1, and "/a"
        // without its slash is also 1 long and equal.
        if (length > 0 && tag[0] == '/') {
            if (depth == 0)
                return SCAN_SYNTAX;
            const Tag &top = stack[depth - 1];
            size_t nameLength = top.length - 2;
            if (length - 1 != nameLength || std::memcmp(tag + 1, top.text, nameLength) != 0)
                return SCAN_SYNTAX;
            // Only the outermost pair is handed out. Its value runs from just after the open tag
            // to the '<' of the close tag, here "5", with spaces and inner tags kept as they are.
            if (depth == 1) {
                *element = {top.text, nameLength, top.text[top.length - 1], top.after, (size_t)(p - top.after)};
                *pos = end + 1;
                return SCAN_ELEMENT;
            }
            depth--;
        } else {
            /* The tag ends in ":" and the letter; shorter has no name. */
            if (length < 2 || depth == maxOpenTags)
                return SCAN_SYNTAX;
            stack[depth++] = {tag, length, end + 1};
        }
        const char *next = end + 1;
        while (*next == ' ' || *next == '\t' || *next == '\r' || *next == '\n')
            next++;
        // Text between tags is passed over, but running out of tags while an element is still open
        // is a syntax error.
        p = FindChar(next, open);
        if (p == nullptr)
            return SCAN_SYNTAX;
    }
}

} // namespace

/* The text under construction: a first buffer on the stack, then buffers
** each twice the size of the one before, joined once at the end. */
class qmoPropTextSink {
public:
    qmoPropTextSink() = default;
    ~qmoPropTextSink()
    {
        // The first buffer is a member and is not freed; only the grown ones came from malloc.
        for (int i = 0; i < m_heapCount; i++)
            std::free(m_heap[i].data);
    }
    // A copy would free the same heap buffers a second time, and its m_first would still point
    // into the other object's m_buffer.
    qmoPropTextSink(const qmoPropTextSink &) = delete;
    qmoPropTextSink &operator=(const qmoPropTextSink &) = delete;

    bool Put(char c) { return Append(&c, 1); }
    bool Put(const char *text) { return Append(text, std::strlen(text)); }

    bool Append(const char *text, size_t length)
    {
        // Fills the current buffer and grows only while text is left. 5000 bytes put into an empty
        // sink leave 4096 in the first buffer and 904 in a new one of 8192. A buffer filled
        // exactly stays current; the next call copies 0 bytes there and then grows.
        while (length > 0) {
            Chunk &cur = Current();
            size_t n = length < cur.size - cur.used ? length : cur.size - cur.used;
            std::memcpy(cur.data + cur.used, text, n);
            cur.used += n;
            text += n;
            length -= n;
            if (length > 0 && !Grow())
                return false;
        }
        return true;
    }

    // Puts the buffers together in the order they were filled. A total too large for the int that
    // SetLength takes is refused before *out is changed.
    bool Join(qmoString *out)
    {
        size_t total = m_first.used;
        for (int i = 0; i < m_heapCount; i++)
            total += m_heap[i].used;
        if (total > (size_t)INT32_MAX)
            return false;
        out->MakeEmpty();
        if (total == 0)
            return true;
        out->SetLength((int)total);
        char *at = out->GetBuffer();
        std::memcpy(at, m_first.data, m_first.used);
        at += m_first.used;
        for (int i = 0; i < m_heapCount; i++) {
            std::memcpy(at, m_heap[i].data, m_heap[i].used);
            at += m_heap[i].used;
        }
        return true;
    }

private:
    struct Chunk {
        char *data;
        size_t size;
        size_t used;
    };

    Chunk &Current() { return m_heapCount == 0 ? m_first : m_heap[m_heapCount - 1]; }

    // Called when the current buffer is full. The old buffer stays where it is, so nothing already
    // written is moved; the new one becomes current by raising m_heapCount.
    bool Grow()
    {
        if (m_heapCount == maxChunks)
            return false;
        size_t size = Current().size * 2;
        char *data = static_cast<char *>(std::malloc(size));
        if (data == nullptr)
            return false;
        m_heap[m_heapCount++] = {data, size, 0};
        return true;
    }

    /* Doubling from 4096 bytes, 40 chunks pass any size a string can hold. */
    static constexpr int maxChunks = 40;
    char m_buffer[4096];
    Chunk m_first{m_buffer, sizeof m_buffer, 0};
    // Only the first m_heapCount entries are set; the rest must not be read.
    Chunk m_heap[maxChunks];
    int m_heapCount = 0;
};

/* ---- the field ---- */

qmoPropertyMap::MapPropField::MapPropField(const char *name) : PropField(name), group(nullptr) {}

qmoPropertyMap::MapPropField::MapPropField(const char *name, QmoTypeT type) : PropField(name, type), group(nullptr) {}

// The base is built with an empty value, not by its copy constructor, because a group needs its
// clone checked for being a map before the field takes it.
qmoPropertyMap::MapPropField::MapPropField(const MapPropField &other)
    : PropField(other.name.c_str(), other.type, other.flags), group(nullptr)
{
    if (type != QMO_TYPE_GROUP) {
        CopyValue(other);
        return;
    }
    qmoProperties *copy = other.value.g != nullptr ? other.value.g->Clone() : nullptr;
    group = dynamic_cast<qmoPropertyMap *>(copy);
    if (group == nullptr) {
        // A clone that is no map is disposed of through its reference count, raised once and given
        // back.
        if (copy != nullptr) {
            copy->AddRef();
            copy->Release();
        }
        // With the type changed, ReleaseValue will not treat the empty value as a group.
        type = QMO_TYPE_POINTER;
        value.p = nullptr;
        return;
    }
    // One reference covers both value.g and group; ReleaseValue gives it back through value.g
    // alone.
    group->AddRef();
    value.g = group;
}

qmoPropertyMap::MapPropField &qmoPropertyMap::MapPropField::operator=(const MapPropField &other)
{
    if (this != &other) {
        // The copy is made before the old value is released, so the source may even be a field
        // inside the nested group that this field is about to let go.
        MapPropField copy(other);
        ReleaseValue();
        name = copy.name;
        type = copy.type;
        flags = copy.flags;
        value = copy.value;
        group = copy.group;
        copy.type = QMO_TYPE_UNDEFINED; /* the value moved here */
    }
    return *this;
}

/* ---- the map ---- */

qmoPropertyMap::qmoPropertyMap() : m_fields(qmoMapCompareString, ReleaseEntry) {}

// Nested maps are cloned by the field's copy constructor and come back through here, so Transient
// fields drop out at every level of maps. A field that can't be allocated or inserted is left out
// without any report, and the result may hold fewer fields than expected.
qmoPropertyMap::qmoPropertyMap(const qmoPropertyMap &other)
    : qmoObject(), qmoProperties(), m_fields(qmoMapCompareString, ReleaseEntry)
{
    for (uint32_t i = 0; i < other.m_fields.GetSize(); i++) {
        const MapPropField *field = other.m_fields.GetByIndex(i);
        if (field->IsTransient())
            continue;
        MapPropField *copy = new (std::nothrow) MapPropField(*field);
        if (copy != nullptr && !m_fields.Insert(copy->name.c_str(), copy))
            delete copy;
    }
}

qmoPropertyMap::~qmoPropertyMap() { m_fields.Clear(); }

qmoPropertyMap &qmoPropertyMap::operator=(const qmoPropertyMap &) { return *this; }

qmoProperties *qmoPropertyMap::DoClone() const { return new (std::nothrow) qmoPropertyMap(*this); }

unsigned qmoPropertyMap::Count() { return m_fields.GetSize(); }

void qmoPropertyMap::Clear() { m_fields.Clear(); }

qmoPropIter *qmoPropertyMap::CreateIter() { return new (std::nothrow) Iter(*this); }

qmoPropertyMap::MapPropField *qmoPropertyMap::FindField(const char *name, QmoTypeT type, QmoErrorT *status)
{
    // The cast holds because this class puts only MapPropField objects into m_fields, in
    // OnAddField and in the copy constructor.
    return static_cast<MapPropField *>(qmoProperties::FindField(name, type, status));
}

qmoProperties::PropField *qmoPropertyMap::OnFindField(const char *name, QmoErrorT *status)
{
    MapPropField *field = nullptr;
    if (!m_fields.Lookup(name, field))
        SetStatus(status, E_NOT_FOUND);
    return field;
}

// The new field is allocated before the old one is removed, so running out of memory at that step
// leaves the old field in place.
qmoProperties::PropField *qmoPropertyMap::OnAddField(const char *name, QmoTypeT type, QmoErrorT *status)
{
    MapPropField *field = new (std::nothrow) MapPropField(name, type);
    if (field == nullptr) {
        SetStatus(status, E_NO_MEMORY);
        return nullptr;
    }
    /* A field of the same name is replaced, never leaked. */
    m_fields.Remove(name);
    // The key is the new field's own text. The caller's name could have belonged to the field just
    // removed.
    if (!m_fields.Insert(field->name.c_str(), field)) {
        delete field;
        SetStatus(status, E_NO_MEMORY);
        return nullptr;
    }
    return field;
}

QmoErrorT qmoPropertyMap::OnRemoveField(const char *name) { return m_fields.Remove(name) ? E_OK : E_NOT_FOUND; }

// The group comes back without a reference taken for the caller; CreateNestedGroup and FromString
// each call AddRef before storing it.
qmoProperties *qmoPropertyMap::OnCreateNestedGroup(const char *, QmoErrorT *status)
{
    qmoPropertyMap *group = new (std::nothrow) qmoPropertyMap();
    if (group == nullptr)
        SetStatus(status, E_NO_MEMORY);
    return group;
}

// The pointer is borrowed: the field keeps the reference, and a caller that outlives the field
// needs its own.
qmoProperties *qmoPropertyMap::GetNestedGroup(const char *name, QmoErrorT *status)
{
    MapPropField *field = FindField(name, QMO_TYPE_GROUP, status);
    return field != nullptr ? field->value.g : nullptr;
}

// An existing group is returned together with E_ALREADY_EXISTS, so a non-null result doesn't imply
// E_OK. A field of another type under that name gives null and E_TYPE_MISMATCH and is left alone.
qmoProperties *qmoPropertyMap::CreateNestedGroup(const char *name, QmoErrorT *status)
{
    if (ChainFailed(status))
        return nullptr;
    // The code below has to tell "not found" from other failures, so a local status stands in when
    // the caller passes none.
    QmoErrorT local = E_OK;
    QmoErrorT *st = status != nullptr ? status : &local;
    MapPropField *field = FindField(name, QMO_TYPE_GROUP, st);
    if (field != nullptr) {
        *st = E_ALREADY_EXISTS;
        return field->value.g;
    }
    if (*st != E_NOT_FOUND)
        return nullptr;
    *st = E_OK;
    field = static_cast<MapPropField *>(OnAddField(name, QMO_TYPE_GROUP, st));
    if (field == nullptr)
        return nullptr;
    qmoProperties *group = OnCreateNestedGroup(name, st);
    if (group == nullptr) {
        // The field is already in the map at this point; without the removal a group field holding
        // no group would remain.
        OnRemoveField(name);
        return nullptr;
    }
    group->AddRef();
    field->value.g = group;
    field->group = dynamic_cast<qmoPropertyMap *>(group);
    return group;
}

// An Int field "a" holding 5, written with '<' and '>', becomes "<a:i>5</a>". A failure can leave
// a half-written element in the sink, which is why ToString joins it only after E_OK.
QmoErrorT qmoPropertyMap::WriteTo(qmoPropTextSink &sink, char open, char close)
{
    qmoString text;
    for (uint32_t i = 0; i < m_fields.GetSize(); i++) {
        MapPropField *field = m_fields.GetByIndex(i);
        char letter = LetterOf(field->type);
        if (field->IsTransient() || letter == '\0')
            continue;
        const char head[] = {':', letter, close, '\0'};
        bool ok = sink.Put(open) && sink.Put(field->name.c_str()) && sink.Put(head);
        if (field->type == QMO_TYPE_STRING) {
            if (ok && field->value.s != nullptr && !field->value.s->IsNull())
                ok = sink.Put(field->value.s->c_str());
        } else if (field->type == QMO_TYPE_GROUP) {
            QmoErrorT st = E_OK;
            if (field->group != nullptr) {
                // A nested map appends to the same sink, with no text of its own in between; a
                // group that is another kind of set has to go through its ToString and be copied.
                st = field->group->WriteTo(sink, groupOpen, groupClose);
            } else if (field->value.g != nullptr) {
                st = field->value.g->ToString(&text, groupOpen, groupClose);
                if (st == E_OK && ok && !text.IsNull())
                    ok = sink.Put(text.c_str());
            }
            if (st != E_OK)
                return st;
        } else {
            if (!FormatFrom(field, &text))
                return E_IO_FAILURE;
            ok = ok && sink.Put(text.c_str());
        }
        const char tail[] = {open, '/', '\0'};
        // Put fails only when the sink can't grow, so each failure gathered in ok is reported as
        // lack of memory.
        if (!(ok && sink.Put(tail) && sink.Put(field->name.c_str()) && sink.Put(close)))
            return E_NO_MEMORY;
    }
    return E_OK;
}

QmoErrorT qmoPropertyMap::ToString(qmoString *text, char open, char close)
{
    if (text == nullptr)
        return E_INVALID_ARG;
    qmoPropTextSink sink;
    QmoErrorT st = WriteTo(sink, open, close);
    if (st != E_OK)
        return st;
    return sink.Join(text) ? E_OK : E_NO_MEMORY;
}

// The old fields are dropped before reading starts, so a failed read doesn't bring them back. Text
// without any element is valid and gives an empty set, and of two elements with the same name the
// later one replaces the earlier.
QmoErrorT qmoPropertyMap::FromString(const char *text, char open, char close)
{
    if (text == nullptr)
        return E_INVALID_ARG;
    Clear();
    const char *pos = text;
    Element element;
    for (;;) {
        ScanResult scanned = ScanElement(&pos, open, close, &element);
        if (scanned == SCAN_NONE)
            return E_OK;
        if (scanned == SCAN_SYNTAX) {
            Clear();
            return E_PARSE_ERROR;
        }
        std::string name(element.name, element.nameLength);
        QmoErrorT st = E_OK;
        // The field starts as Undefined and gets its real type in the branch that fills it. A
        // letter that stands for no type leaves it so, its value is dropped and reading goes on.
        auto *field = static_cast<MapPropField *>(OnAddField(name.c_str(), QMO_TYPE_UNDEFINED, &st));
        if (field == nullptr)
            return st;
        std::string value(element.value, element.valueLength);
        QmoTypeT type = TypeOfLetter(element.letter);
        if (type == QMO_TYPE_STRING) {
            field->value.s = new (std::nothrow) qmoString(value.c_str());
            field->type = QMO_TYPE_STRING;
            st = field->value.s != nullptr ? E_OK : E_NO_MEMORY;
        } else if (type == QMO_TYPE_GROUP) {
            qmoProperties *group = OnCreateNestedGroup(name.c_str(), &st);
            if (group != nullptr) {
                group->AddRef();
                field->type = QMO_TYPE_GROUP;
                field->value.g = group;
                field->group = dynamic_cast<qmoPropertyMap *>(group);
                st = group->FromString(value.c_str(), groupOpen, groupClose);
            }
        } else if (type != QMO_TYPE_UNDEFINED) {
            // The type has to be set first, because ParseInto chooses the parser by it.
            field->type = type;
            st = ParseInto(field, value.c_str());
        }
        if (st != E_OK) {
            Clear();
            return st;
        }
    }
}

/* ---- the iterator ---- */

qmoPropertyMap::Iter::Iter(qmoPropertyMap &map) : qmoPropIter(map), PropMap::Iter(map.m_fields) {}

qmoPropertyMap::Iter::~Iter() = default;

// _Current gives the address of the map's value slot, which holds the field pointer. Null at the
// end is what the qmoPropIter getters and setters turn into E_INVALID_ARG.
qmoProperties::PropField *qmoPropertyMap::Iter::GetCurField()
{
    if (_IsDone())
        return nullptr;
    return *static_cast<MapPropField **>(_Current());
}

void qmoPropertyMap::Iter::_RemoveCurrent()
{
    if (_IsDone())
        return;
    // The pointer is read out first, since the slot it sits in goes away with the entry.
    MapPropField *field = *static_cast<MapPropField **>(_Current());
    PropMap::Iter::_RemoveCurrent();
    delete field;
}
