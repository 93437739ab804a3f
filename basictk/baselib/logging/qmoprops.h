/*
** Typed property sets: named fields of a fixed set of types (a nested group
** holding another set, so sets form trees), the typed operations every set
** offers on top of a few storage hooks, the text form of single values, and
** the iterator over a set's fields.
**
** Status chaining: the protected field helpers do nothing while the status
** they are given is already non-zero, so a chain of calls stops at its first
** failure. A Pointer field is only a number to this library: nothing here
** dereferences it, and its text ("%p") reads back only within this build.
*/
#pragma once

#include <cstdint>

#include "basictk/baselib/baselibsrc/qmoobject.h"
#include "basictk/rtlcore/qmoerr.h"
#include "basictk/rtlcore/qmoiterator.h"
#include "basictk/rtlcore/stringsrc/qmostring.h"
#include "platform/vyrexport.h"

/* The field type codes; the numbers are part of the interface. */
enum QmoTypeT : int32_t {
    QMO_TYPE_UNDEFINED = -3,
    QMO_TYPE_GROUP = -2,
    QMO_TYPE_INT = 14,
    QMO_TYPE_LONG = 16,
    QMO_TYPE_DOUBLE = 19,
    QMO_TYPE_BOOL = 21,
    QMO_TYPE_POINTER = 22,
    QMO_TYPE_CHAR = 25,
    QMO_TYPE_STRING = 30,
};

class qmoPropIter;

class VYR_EXPORT qmoProperties : public virtual qmoObject {
public:
    enum : unsigned { FLAG_PROTECTED = 1, FLAG_TRANSIENT = 2 };

    /* One named, typed field. The value is one 8-byte storage whatever the
    ** type: a String owns a heap qmoString, a nested group holds one
    ** reference to its set. */
    class VYR_EXPORT PropField {
    public:
        explicit PropField(const char *name);
        PropField(const char *name, QmoTypeT type);
        PropField(const char *name, QmoTypeT type, unsigned flags);
        /* Deep: the String copied, a nested group cloned; when either
        ** cannot be made the copy is a Pointer field holding null. */
        PropField(const PropField &other);
        /* Deep as the copy constructor (sharing the owned value would free
        ** it twice). */
        PropField &operator=(const PropField &other);
        virtual ~PropField();

        bool IsProtected() const { return (flags & FLAG_PROTECTED) != 0; }
        bool IsTransient() const { return (flags & FLAG_TRANSIENT) != 0; }

        union Value {
            char c;
            int32_t i;
            int64_t l;
            double d;
            bool b;
            void *p;
            qmoString *s;
            qmoProperties *g;
            uint64_t bits;
        };
        static_assert(sizeof(Value) == 8, "one 8-byte storage");

        qmoString name;
        QmoTypeT type;
        unsigned flags;
        Value value;

    protected:
        /* Drops the owned String or the group reference. */
        void ReleaseValue();
        /* Deep copy of other's value; a null Pointer when it cannot be made. */
        void CopyValue(const PropField &other);
    };

    /* Slots 0 to 10. */
    virtual qmoProperties *CreateNestedGroup(const char *name, QmoErrorT *status) = 0;
    virtual qmoProperties *GetNestedGroup(const char *name, QmoErrorT *status) = 0;
    virtual qmoPropIter *CreateIter() = 0;
    virtual bool IsAwareOf(const char *name);
    virtual QmoErrorT GetTypeOf(const char *name, QmoTypeT *type);
    virtual unsigned Count() = 0;
    virtual QmoErrorT GetValueOf(const char *name, qmoString *text);
    virtual QmoErrorT SetValueOf(const char *name, const char *text);
    virtual QmoErrorT ToString(qmoString *text, char open, char close) = 0;
    virtual QmoErrorT FromString(const char *text, char open, char close) = 0;
    virtual void Clear() = 0;

protected:
    /* Slots 11 to 16. */
    virtual PropField *AddField(const char *name, QmoTypeT type, QmoErrorT *status);
    virtual PropField *FindField(const char *name, QmoTypeT type, QmoErrorT *status);
    virtual qmoProperties *OnCreateNestedGroup(const char *name, QmoErrorT *status) = 0;
    virtual PropField *OnAddField(const char *name, QmoTypeT type, QmoErrorT *status) = 0;
    virtual PropField *OnFindField(const char *name, QmoErrorT *status) = 0;
    virtual QmoErrorT OnRemoveField(const char *name) = 0;

private:
    /* Slots 17 and 18. */
    virtual qmoProperties *DoClone() const = 0;
    virtual QmoTypeT DoGetNewFieldType(const char *name);

public:
    qmoProperties() = default;
    ~qmoProperties() override;

    /* DoClone's copy (null when it cannot be made). */
    qmoProperties *Clone() const override;
    qmoObject *CloneObject() const;

    bool Contains(const char *name);
    bool IsProperty(const char *name);
    bool IsNestedGroup(const char *name);

    /* 0 new, 261 an existing field of the type (value replaced), 40 another
    ** type (nothing changed). */
    QmoErrorT AddChar(const char *name, char value);
    QmoErrorT AddInt(const char *name, int32_t value);
    QmoErrorT AddLong(const char *name, int64_t value);
    QmoErrorT AddDouble(const char *name, double value);
    QmoErrorT AddBool(const char *name, bool value);
    QmoErrorT AddPointer(const char *name, void *value);
    QmoErrorT AddString(const char *name, const char *value);

    /* The text parsed first (its parse status, nothing touched), then added. */
    QmoErrorT CreateAsChar(const char *name, const char *text);
    QmoErrorT CreateAsInt(const char *name, const char *text);
    QmoErrorT CreateAsLong(const char *name, const char *text);
    QmoErrorT CreateAsDouble(const char *name, const char *text);
    QmoErrorT CreateAsBool(const char *name, const char *text);
    QmoErrorT CreateAsPointer(const char *name, const char *text);

    QmoErrorT SetCharValueOf(const char *name, char value);
    QmoErrorT SetIntValueOf(const char *name, int32_t value);
    QmoErrorT SetLongValueOf(const char *name, int64_t value);
    QmoErrorT SetDoubleValueOf(const char *name, double value);
    QmoErrorT SetBoolValueOf(const char *name, bool value);
    QmoErrorT SetPointerValueOf(const char *name, void *value);
    QmoErrorT SetStringValueOf(const char *name, const char *value);
    QmoErrorT GetCharValueOf(const char *name, char *value);
    QmoErrorT GetIntValueOf(const char *name, int32_t *value);
    QmoErrorT GetLongValueOf(const char *name, int64_t *value);
    QmoErrorT GetDoubleValueOf(const char *name, double *value);
    QmoErrorT GetBoolValueOf(const char *name, bool *value);
    QmoErrorT GetPointerValueOf(const char *name, void **value);
    QmoErrorT GetStringValueOf(const char *name, qmoString *value);

    /* "name value..." split at runs of delimiters, then SetValueOf. */
    QmoErrorT SetNameValue(const char *text, const char *delimiters);
    QmoErrorT AddToNestedGroup(const char *group, const char *text, const char *delimiters);

    QmoErrorT Remove(const char *name);
    QmoErrorT MarkProtected(const char *name);
    QmoErrorT ClearProtected(const char *name);
    QmoErrorT MarkTransient(const char *name);
    QmoErrorT ClearTransient(const char *name);

    /* The text form of single values; a parser writes its output only on
    ** success. Numbers skip leading blanks and ignore what follows them. */
    static bool ParseChar(char *out, const char *text);
    static bool ParseInt(int32_t *out, const char *text);
    static bool ParseLong(int64_t *out, const char *text);
    static bool ParseDouble(double *out, const char *text);
    static bool ParseBool(bool *out, const char *text);
    static bool ParsePointer(void **out, const char *text);
    static bool FormatChar(qmoString *out, char value);
    static bool FormatInt(qmoString *out, int32_t value);
    static bool FormatLong(qmoString *out, int64_t value);
    static bool FormatDouble(qmoString *out, double value);
    static bool FormatBool(qmoString *out, bool value);
    static bool FormatPointer(qmoString *out, void *value);

    /* The type's letter in the tagged text form, 0 for none. */
    static char LetterOf(QmoTypeT type);

protected:
    QmoErrorT UnmaskFlags(const char *name, unsigned bits);
    QmoErrorT MaskFlags(const char *name, unsigned bits);

    /* Parses text into a field of a scalar type (its value unchanged on
    ** failure); the type's parse status, 0 for String, Group and Undefined. */
    static QmoErrorT ParseInto(PropField *field, const char *text);
    /* Formats a scalar field's value into out; false on failure. */
    static bool FormatFrom(const PropField *field, qmoString *out);
    /* The type of a letter of the tagged text form; Undefined for an
    ** unknown letter. */
    static QmoTypeT TypeOfLetter(char letter);
    /* The status chain: true when an earlier call of the chain failed. */
    static bool ChainFailed(const QmoErrorT *status) { return status != nullptr && *status != E_OK; }
    static void SetStatus(QmoErrorT *status, QmoErrorT code)
    {
        if (status != nullptr)
            *status = code;
    }
    /* 35 for a null or empty name, 34 for one the set is not aware of. */
    QmoErrorT CheckName(const char *name);
    /* The field of any type, or null with the name's or the hook's status. */
    PropField *FindAnyField(const char *name, QmoErrorT *status);

    friend class qmoPropIter;

private:
    qmoProperties(const qmoProperties &) = delete;
    qmoProperties &operator=(const qmoProperties &) = delete;

    QmoErrorT AddValue(const char *name, QmoTypeT type, PropField::Value value);
    QmoErrorT CreateFromText(const char *name, QmoTypeT type, const char *text);
    QmoErrorT SetTypedValue(const char *name, QmoTypeT type, PropField::Value value);
    QmoErrorT GetTypedValue(const char *name, QmoTypeT type, PropField::Value *value);
};

/* An iterator over one set's fields; the walk itself is the qmoIterator
** interface of the concrete set's iterator. Holds a reference to the set. */
class VYR_EXPORT qmoPropIter : public virtual qmoObject, public virtual qmoIterator {
public:
    virtual qmoProperties::PropField *GetCurField() = 0;

    const char *GetName();
    QmoTypeT GetTypeOf();
    bool IsNestedGroup();
    bool IsProperty();

    QmoErrorT GetChar(char *value);
    QmoErrorT GetInt(int32_t *value);
    QmoErrorT GetLong(int64_t *value);
    QmoErrorT GetDouble(double *value);
    QmoErrorT GetBool(bool *value);
    QmoErrorT GetString(qmoString *value);
    QmoErrorT GetPointer(void **value);
    QmoErrorT SetChar(char value);
    QmoErrorT SetInt(int32_t value);
    QmoErrorT SetLong(int64_t value);
    QmoErrorT SetDouble(double value);
    QmoErrorT SetBool(bool value);
    QmoErrorT SetString(const char *value);
    QmoErrorT SetPointer(void *value);

    QmoErrorT GetValue(qmoString *text);
    QmoErrorT SetValue(const char *text);

protected:
    explicit qmoPropIter(qmoProperties &set);
    ~qmoPropIter() override;

    qmoProperties *m_set;
};
