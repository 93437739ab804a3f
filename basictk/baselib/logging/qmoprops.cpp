/*
** The typed operations of every property set, the field, the text form of
** single values and the field iterator.
*/
#include "basictk/baselib/logging/qmoprops.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "basictk/rtlcore/srcwrappers/qmoscanf.h"

namespace {

// Implements the typed operations once for any kind of set and leaves storage to the hooks
// OnFindField, OnAddField, OnRemoveField and OnCreateNestedGroup. A call by name normally passes
// CheckName, reaches a field through one of the find or add helpers, and then reads or writes the
// field's Value. The table typeRows links a type to its letter, parser and formatter, so text
// conversion never has to switch over the plain types. A field owns its string and holds one
// reference to its group, which ReleaseValue and CopyValue keep in balance. The iterator keeps its
// set alive and works on the current field directly, except for GetValue and SetValue, which go
// back to the set by name.
typedef qmoProperties::PropField::Value Value;

/* The toolkit's printf and scanf reached without the compiler's format
** checks, which read "%I64d" as glibc would. */
qmoString (*const formatText)(const char *, ...) = &qmoString::Format;
int (*const scanText)(const char *, const char *, ...) = &qmo_sscanf;

// These adapters give the parsers one signature, so that a table row can hold any of them; each
// one writes just its own member of the union.
bool ParseCharRow(Value *v, const char *t) { return qmoProperties::ParseChar(&v->c, t); }
bool ParseIntRow(Value *v, const char *t) { return qmoProperties::ParseInt(&v->i, t); }
bool ParseLongRow(Value *v, const char *t) { return qmoProperties::ParseLong(&v->l, t); }
bool ParseDoubleRow(Value *v, const char *t) { return qmoProperties::ParseDouble(&v->d, t); }
bool ParseBoolRow(Value *v, const char *t) { return qmoProperties::ParseBool(&v->b, t); }
bool ParsePointerRow(Value *v, const char *t) { return qmoProperties::ParsePointer(&v->p, t); }
// The same for the formatters: each reads only the member that belongs to its row's type.
bool FormatCharRow(qmoString *o, const Value &v) { return qmoProperties::FormatChar(o, v.c); }
bool FormatIntRow(qmoString *o, const Value &v) { return qmoProperties::FormatInt(o, v.i); }
bool FormatLongRow(qmoString *o, const Value &v) { return qmoProperties::FormatLong(o, v.l); }
bool FormatDoubleRow(qmoString *o, const Value &v) { return qmoProperties::FormatDouble(o, v.d); }
bool FormatBoolRow(qmoString *o, const Value &v) { return qmoProperties::FormatBool(o, v.b); }
bool FormatPointerRow(qmoString *o, const Value &v) { return qmoProperties::FormatPointer(o, v.p); }

/* The one table of the types: letter of the text form, parser, formatter
** and parse-failure status. String and nested group have neither parser
** nor formatter; Undefined has no row. */
struct TypeRow {
    QmoTypeT type;
    char letter;
    bool (*parse)(Value *, const char *);
    bool (*format)(qmoString *, const Value &);
    // Returned when parse gives false. The two rows without a parser carry E_OK, which ParseInto
    // never gets to use because it tests parse first.
    QmoErrorT parseError;
};

// The letters must stay distinct, because TypeOfLetter takes the first row that matches. They are
// also part of the written text, so changing one makes older texts read differently.
const TypeRow typeRows[] = {
    {QMO_TYPE_BOOL, 'b', ParseBoolRow, FormatBoolRow, E_PARSE_BOOL},
    {QMO_TYPE_CHAR, 'c', ParseCharRow, FormatCharRow, E_PARSE_CHAR},
    {QMO_TYPE_DOUBLE, 'f', ParseDoubleRow, FormatDoubleRow, E_PARSE_DOUBLE},
    {QMO_TYPE_INT, 'i', ParseIntRow, FormatIntRow, E_PARSE_INT},
    {QMO_TYPE_LONG, 'l', ParseLongRow, FormatLongRow, E_PARSE_LONG},
    {QMO_TYPE_POINTER, 'p', ParsePointerRow, FormatPointerRow, E_PARSE_POINTER},
    {QMO_TYPE_STRING, 's', nullptr, nullptr, E_OK},
    {QMO_TYPE_GROUP, 'g', nullptr, nullptr, E_OK},
};

// Gives null for a type without a row, such as Undefined, so callers taking the type from a field
// have to test the result.
const TypeRow *RowOf(QmoTypeT type)
{
    for (const TypeRow &row : typeRows)
        if (row.type == type)
            return &row;
    return nullptr;
}

Value Zero()
{
    Value v;
    v.bits = 0;
    return v;
}

/* The scanner clamps an integer out of range to the limit: a limit is only
** taken when the text spells it. */
bool SpellsLimit(const char *text, const char *positive, const char *negative)
{
    // Steps over what may precede the digits: white space, one sign and leading zeros.
    // "-009223372036854775808" is thus compared as its last 19 digits against the negative limit.
    const char *p = text;
    while (std::isspace((unsigned char)*p))
        p++;
    bool negated = false;
    // Either sign is stepped over, but only '-' selects the negative limit.
    if (*p == '+' || *p == '-')
        negated = *p++ == '-';
    while (*p == '0')
        p++;
    size_t n = 0;
    while (std::isdigit((unsigned char)p[n]))
        n++;
    const char *limit = negated ? negative : positive;
    // The digit count is compared first, so memcmp stays within both texts and a longer number
    // with the same beginning doesn't pass.
    return n == std::strlen(limit) && std::memcmp(p, limit, n) == 0;
}

} // namespace

/* ---- the field ---- */

qmoProperties::PropField::PropField(const char *name) : PropField(name, QMO_TYPE_UNDEFINED, 0) {}

qmoProperties::PropField::PropField(const char *name, QmoTypeT type) : PropField(name, type, 0) {}

qmoProperties::PropField::PropField(const char *name, QmoTypeT type, unsigned flags)
    : name(name), type(type), flags(flags), value(Zero())
{
}

// The value starts out empty and is then filled by CopyValue, which reads the type set here and
// may change it.
qmoProperties::PropField::PropField(const PropField &other)
    : name(other.name), type(other.type), flags(other.flags), value(Zero())
{
    CopyValue(other);
}

qmoProperties::PropField &qmoProperties::PropField::operator=(const PropField &other)
{
    // Self-assignment has to be caught, as releasing the value would destroy the source as well.
    if (this != &other) {
        // Must come before the type is overwritten, because ReleaseValue decides by the current
        // type what there is to free.
        ReleaseValue();
        name = other.name;
        type = other.type;
        flags = other.flags;
        CopyValue(other);
    }
    return *this;
}

qmoProperties::PropField::~PropField() { ReleaseValue(); }

// Deletes the string or gives back the group reference. The value is cleared afterwards, so a
// second call finds nothing to release; the type stays as it was.
void qmoProperties::PropField::ReleaseValue()
{
    if (type == QMO_TYPE_STRING)
        delete value.s;
    else if (type == QMO_TYPE_GROUP && value.g != nullptr)
        value.g->Release();
    value = Zero();
}

// Expects type to be equal to other's already and this field to own nothing, since the old value
// is overwritten without being released. Strings are duplicated and groups cloned; the remaining
// types share the plain value.
void qmoProperties::PropField::CopyValue(const PropField &other)
{
    value = other.value;
    if (type == QMO_TYPE_STRING && other.value.s != nullptr) {
        value.s = new (std::nothrow) qmoString(*other.value.s);
    } else if (type == QMO_TYPE_GROUP && other.value.g != nullptr) {
        value.g = other.value.g->Clone();
        // The clone is taken over with one reference, which ReleaseValue later gives back.
        if (value.g != nullptr)
            value.g->AddRef();
    } else {
        return;
    }
    // Reached only when a string or group was there to copy but the copy failed. The field then
    // becomes a Pointer holding null, so a failed copy differs from a string that was null in the
    // source, which keeps its type.
    if (value.p == nullptr)
        type = QMO_TYPE_POINTER;
}

/* ---- the set ---- */

qmoProperties::~qmoProperties() = default;

// The default accepts any name. A set that overrides this to refuse a name makes CheckName answer
// E_UNSUPPORTED for it.
bool qmoProperties::IsAwareOf(const char *) { return true; }

// Asked by SetValueOf when the name isn't in the set yet; by default such a field becomes a string
// holding the text unchanged.
QmoTypeT qmoProperties::DoGetNewFieldType(const char *) { return QMO_TYPE_STRING; }

qmoProperties *qmoProperties::Clone() const { return DoClone(); }

qmoObject *qmoProperties::CloneObject() const
{
    qmoProperties *copy = DoClone();
    return copy != nullptr ? static_cast<qmoObject *>(copy) : nullptr;
}

// The gate in front of the hooks: null and empty names stop here, and IsAwareOf is asked only
// about names with at least one character.
QmoErrorT qmoProperties::CheckName(const char *name)
{
    if (name == nullptr || *name == '\0')
        return E_INVALID_ARG;
    return IsAwareOf(name) ? E_OK : E_UNSUPPORTED;
}

// Finds a field only if it has exactly the given type; another type gives null and
// E_TYPE_MISMATCH. When ChainFailed reports the incoming status as failed, nothing is looked up
// and that status stays as it is.
qmoProperties::PropField *qmoProperties::FindField(const char *name, QmoTypeT type, QmoErrorT *status)
{
    if (ChainFailed(status))
        return nullptr;
    // A null status is allowed, but the steps below still need somewhere to keep their result.
    QmoErrorT local = E_OK;
    QmoErrorT *st = status != nullptr ? status : &local;
    if ((*st = CheckName(name)) != E_OK)
        return nullptr;
    PropField *field = OnFindField(name, st);
    if (field != nullptr && field->type != type) {
        *st = E_TYPE_MISMATCH;
        return nullptr;
    }
    return field;
}

// Can return a field and a failure together: the existing field comes back with E_ALREADY_EXISTS
// if its type fits and with E_TYPE_MISMATCH if not. Callers must look at the status before writing
// to the field.
qmoProperties::PropField *qmoProperties::AddField(const char *name, QmoTypeT type, QmoErrorT *status)
{
    if (ChainFailed(status))
        return nullptr;
    QmoErrorT local = E_OK;
    QmoErrorT *st = status != nullptr ? status : &local;
    if ((*st = CheckName(name)) != E_OK)
        return nullptr;
    PropField *field = OnFindField(name, st);
    if (field != nullptr) {
        *st = field->type == type ? E_ALREADY_EXISTS : E_TYPE_MISMATCH;
        return field;
    }
    // Only a plain "not found" may lead to a new field; any other failure of the lookup is passed
    // on.
    if (*st != E_NOT_FOUND)
        return nullptr;
    *st = E_OK;
    return OnAddField(name, type, st);
}

// Finds a field of whatever type. Unlike FindField it needs a non-null status and overwrites what
// was in it.
qmoProperties::PropField *qmoProperties::FindAnyField(const char *name, QmoErrorT *status)
{
    *status = CheckName(name);
    PropField *field = *status == E_OK ? OnFindField(name, status) : nullptr;
    // Makes sure that a null result comes with a failure, so callers can simply return the status.
    if (field == nullptr && *status == E_OK)
        *status = E_NOT_FOUND;
    return field;
}

QmoErrorT qmoProperties::GetTypeOf(const char *name, QmoTypeT *type)
{
    if (type == nullptr)
        return E_INVALID_ARG;
    QmoErrorT st = E_OK;
    PropField *field = FindAnyField(name, &st);
    if (field == nullptr)
        return st;
    *type = field->type;
    return E_OK;
}

bool qmoProperties::Contains(const char *name)
{
    QmoTypeT type;
    // A name that IsAwareOf refuses counts as not contained, because GetTypeOf fails in CheckName.
    return name != nullptr && *name != '\0' && GetTypeOf(name, &type) == E_OK;
}

bool qmoProperties::IsProperty(const char *name)
{
    QmoTypeT type;
    // type has a value only after E_OK, so the order of the two tests matters.
    return GetTypeOf(name, &type) == E_OK && type != QMO_TYPE_GROUP;
}

bool qmoProperties::IsNestedGroup(const char *name)
{
    QmoTypeT type;
    return GetTypeOf(name, &type) == E_OK && type == QMO_TYPE_GROUP;
}

// Overwrites an existing field of the same type and still reports that it was there: AddInt of 1
// and then of 2 under one name leaves 2, and the second call returns E_ALREADY_EXISTS. A field of
// another type isn't touched. The old value is not released, so this is for plain types only;
// strings go through AddString.
QmoErrorT qmoProperties::AddValue(const char *name, QmoTypeT type, Value value)
{
    QmoErrorT st = E_OK;
    PropField *field = AddField(name, type, &st);
    if (field == nullptr)
        return st != E_OK ? st : E_NO_MEMORY;
    if (st == E_OK || st == E_ALREADY_EXISTS)
        field->value = value;
    return st;
}

QmoErrorT qmoProperties::CreateFromText(const char *name, QmoTypeT type, const char *text)
{
    if (text == nullptr)
        return E_INVALID_ARG;
    // The row and its parser are used untested, so type must be one of the plain types; the
    // callers made by QMO_TYPED_OPS pass no others.
    const TypeRow *row = RowOf(type);
    Value value = Zero();
    // Parsing comes before the add, so text that can't be read leaves the set unchanged.
    if (!row->parse(&value, text))
        return row->parseError;
    return AddValue(name, type, value);
}

// Changes an existing field and never adds one: a missing name gives E_NOT_FOUND, another type
// E_TYPE_MISMATCH. The flags keep their state.
QmoErrorT qmoProperties::SetTypedValue(const char *name, QmoTypeT type, Value value)
{
    QmoErrorT st = E_OK;
    PropField *field = FindField(name, type, &st);
    if (field != nullptr)
        field->value = value;
    return field != nullptr ? E_OK : st;
}

QmoErrorT qmoProperties::GetTypedValue(const char *name, QmoTypeT type, Value *value)
{
    if (value == nullptr)
        return E_INVALID_ARG;
    QmoErrorT st = E_OK;
    PropField *field = FindField(name, type, &st);
    if (field != nullptr)
        *value = field->value;
    return field != nullptr ? E_OK : st;
}

// Makes four operations per plain type; the Int line yields AddInt, CreateAsInt, SetIntValueOf and
// GetIntValueOf. The getter passes a null v on as a null value pointer, so GetTypedValue refuses
// it with E_INVALID_ARG, and *v is written only on E_OK. Strings are handled by hand below because
// their memory is owned.
#define QMO_TYPED_OPS(Suffix, CType, member, code)                                                                     \
    QmoErrorT qmoProperties::Add##Suffix(const char *name, CType v)                                                    \
    {                                                                                                                  \
        Value value = Zero();                                                                                          \
        value.member = v;                                                                                              \
        return AddValue(name, code, value);                                                                            \
    }                                                                                                                  \
    QmoErrorT qmoProperties::CreateAs##Suffix(const char *name, const char *text)                                      \
    {                                                                                                                  \
        return CreateFromText(name, code, text);                                                                       \
    }                                                                                                                  \
    QmoErrorT qmoProperties::Set##Suffix##ValueOf(const char *name, CType v)                                           \
    {                                                                                                                  \
        Value value = Zero();                                                                                          \
        value.member = v;                                                                                              \
        return SetTypedValue(name, code, value);                                                                       \
    }                                                                                                                  \
    QmoErrorT qmoProperties::Get##Suffix##ValueOf(const char *name, CType *v)                                          \
    {                                                                                                                  \
        Value value = Zero();                                                                                          \
        QmoErrorT st = GetTypedValue(name, code, v != nullptr ? &value : nullptr);                                     \
        if (st == E_OK)                                                                                                \
            *v = value.member;                                                                                         \
        return st;                                                                                                     \
    }

QMO_TYPED_OPS(Char, char, c, QMO_TYPE_CHAR)
QMO_TYPED_OPS(Int, int32_t, i, QMO_TYPE_INT)
QMO_TYPED_OPS(Long, int64_t, l, QMO_TYPE_LONG)
QMO_TYPED_OPS(Double, double, d, QMO_TYPE_DOUBLE)
QMO_TYPED_OPS(Bool, bool, b, QMO_TYPE_BOOL)
QMO_TYPED_OPS(Pointer, void *, p, QMO_TYPE_POINTER)
#undef QMO_TYPED_OPS

QmoErrorT qmoProperties::AddString(const char *name, const char *text)
{
    // Null text is stored as an empty string. As in AddValue, an existing string is replaced and
    // E_ALREADY_EXISTS returned, while a type mismatch runs past both branches and changes
    // nothing.
    QmoErrorT st = E_OK;
    PropField *field = AddField(name, QMO_TYPE_STRING, &st);
    if (field == nullptr)
        return st != E_OK ? st : E_NO_MEMORY;
    if (st == E_ALREADY_EXISTS && field->value.s != nullptr) {
        *field->value.s = text != nullptr ? text : "";
    } else if (st == E_OK || st == E_ALREADY_EXISTS) {
        field->value.s = new (std::nothrow) qmoString(text != nullptr ? text : "");
        if (field->value.s == nullptr) {
            // Only a field that this call added is taken out again; one that was there before
            // stays, with its null string.
            if (st == E_OK)
                OnRemoveField(name);
            return E_NO_MEMORY;
        }
    }
    return st;
}

QmoErrorT qmoProperties::SetStringValueOf(const char *name, const char *text)
{
    QmoErrorT st = E_OK;
    PropField *field = FindField(name, QMO_TYPE_STRING, &st);
    if (field == nullptr)
        return st;
    // A String field may hold no qmoString, for example after a failed allocation, so the setter
    // creates one on demand.
    if (field->value.s == nullptr) {
        field->value.s = new (std::nothrow) qmoString(text != nullptr ? text : "");
        return field->value.s != nullptr ? E_OK : E_NO_MEMORY;
    }
    *field->value.s = text != nullptr ? text : "";
    return E_OK;
}

QmoErrorT qmoProperties::GetStringValueOf(const char *name, qmoString *text)
{
    if (text == nullptr)
        return E_INVALID_ARG;
    QmoErrorT st = E_OK;
    PropField *field = FindField(name, QMO_TYPE_STRING, &st);
    if (field == nullptr)
        return st;
    *text = field->value.s != nullptr ? field->value.s->c_str() : "";
    return E_OK;
}

// Gives any single value as text, for example "t" for a true Bool or "5" for an Int. A nested
// group is refused, and an Undefined field returns E_OK without touching *text.
QmoErrorT qmoProperties::GetValueOf(const char *name, qmoString *text)
{
    if (text == nullptr)
        return E_INVALID_ARG;
    QmoErrorT st = E_OK;
    PropField *field = FindAnyField(name, &st);
    if (field == nullptr)
        return st;
    switch (field->type) {
    case QMO_TYPE_GROUP: return E_WRONG_TYPE;
    case QMO_TYPE_UNDEFINED: return E_OK;
    case QMO_TYPE_STRING:
        *text = field->value.s != nullptr && !field->value.s->IsNull() ? field->value.s->c_str() : "";
        return E_OK;
    default: return FormatFrom(field, text) ? E_OK : E_IO_FAILURE;
    }
}

// Reads the text as the type the field already has. An unknown name gets a new field of the type
// DoGetNewFieldType chooses, so the same call can create or change.
QmoErrorT qmoProperties::SetValueOf(const char *name, const char *text)
{
    if (text == nullptr)
        return E_INVALID_ARG;
    QmoErrorT st = CheckName(name);
    if (st != E_OK)
        return st;
    PropField *field = OnFindField(name, &st);
    // Remembers whether the field is new, since only then may a failure remove it.
    bool created = false;
    if (field == nullptr) {
        if (st != E_NOT_FOUND)
            return st != E_OK ? st : E_NOT_FOUND;
        QmoTypeT type = DoGetNewFieldType(name);
        // Checked before the field is added, because a group can't be filled from a single text.
        if (type == QMO_TYPE_GROUP)
            return E_WRONG_TYPE;
        st = E_OK;
        field = OnAddField(name, type, &st);
        if (field == nullptr)
            return st != E_OK ? st : E_NO_MEMORY;
        created = true;
    }
    switch (field->type) {
    case QMO_TYPE_GROUP: return E_WRONG_TYPE;
    // An Undefined field has no form to store the text in; it is dropped and the call still counts
    // as done.
    case QMO_TYPE_UNDEFINED: return E_OK;
    case QMO_TYPE_STRING:
        if (!created && field->value.s != nullptr) {
            *field->value.s = text;
            return E_OK;
        }
        field->value.s = new (std::nothrow) qmoString(text);
        if (field->value.s != nullptr)
            return E_OK;
        st = E_NO_MEMORY;
        break;
    default: st = ParseInto(field, text); break;
    }
    // A new field whose text didn't parse is taken out again. One that existed before keeps its
    // old value, as ParseInto writes only after a successful parse.
    if (st != E_OK && created)
        OnRemoveField(name);
    return st;
}

// Parses into a local value first, so a failure leaves the field as it was. A type without a
// parser is skipped with E_OK, and callers must handle strings and groups themselves.
QmoErrorT qmoProperties::ParseInto(PropField *field, const char *text)
{
    const TypeRow *row = RowOf(field->type);
    if (row == nullptr || row->parse == nullptr)
        return E_OK;
    Value value = Zero();
    if (!row->parse(&value, text))
        return row->parseError;
    field->value = value;
    return E_OK;
}

// False means either that the type has no formatter or that formatting failed; the callers report
// both as E_IO_FAILURE.
bool qmoProperties::FormatFrom(const PropField *field, qmoString *out)
{
    const TypeRow *row = RowOf(field->type);
    return row != nullptr && row->format != nullptr && row->format(out, field->value);
}

// Answers '\0' for a type without a row, which the map's writer takes as the sign to leave the
// field out.
char qmoProperties::LetterOf(QmoTypeT type)
{
    const TypeRow *row = RowOf(type);
    return row != nullptr ? row->letter : '\0';
}

// The inverse of LetterOf. Case counts, and a letter not in the table gives Undefined, not an
// error.
QmoTypeT qmoProperties::TypeOfLetter(char letter)
{
    for (const TypeRow &row : typeRows)
        if (row.letter == letter)
            return row.type;
    return QMO_TYPE_UNDEFINED;
}

QmoErrorT qmoProperties::SetNameValue(const char *text, const char *delimiters)
{
    if (text == nullptr || *text == '\0')
        return E_INVALID_ARG;
    // Without delimiters there is nothing to split at, so the entire text becomes the name.
    const char *delims = delimiters != nullptr ? delimiters : "";
    // With the delimiters " =", the text "  name = some value " gives "name" and "some value":
    // delimiters at the front, between the two and at the end go, while those inside the value
    // stay. "a=b=c" split at "=" gives "a" and "b=c".
    const char *name = text + std::strspn(text, delims);
    size_t nameLength = std::strcspn(name, delims);
    const char *value = name + nameLength;
    value += std::strspn(value, delims);
    const char *end = value + std::strlen(value);
    // The test end > value comes first: it stops a value made up only of delimiters, and it keeps
    // end[-1] off the terminator, which strchr would match in any delimiter list.
    while (end > value && std::strchr(delims, end[-1]) != nullptr)
        end--;
    // Neither part is terminated where it ends in the text, so both are copied by length.
    qmoString nameText(qmoString::Format("%.*s", (int)nameLength, name));
    qmoString valueText(qmoString::Format("%.*s", (int)(end - value), value));
    return SetValueOf(nameText.c_str(), valueText.c_str());
}

QmoErrorT qmoProperties::AddToNestedGroup(const char *group, const char *text, const char *delimiters)
{
    QmoErrorT st = E_OK;
    qmoProperties *set = GetNestedGroup(group, &st);
    // The group is created only if the name is free. A field of another type under that name ends
    // the call with its mismatch status and isn't replaced.
    if (set == nullptr && st == E_NOT_FOUND) {
        st = E_OK;
        set = CreateNestedGroup(group, &st);
    }
    // E_ALREADY_EXISTS is let through because CreateNestedGroup returns a usable group along with
    // it.
    if (st != E_OK && st != E_ALREADY_EXISTS)
        return st;
    if (set == nullptr)
        return E_NO_MEMORY;
    // A group made above stays in the set even if this assignment fails.
    return set->SetNameValue(text, delimiters);
}

// Goes through CheckName first, so a bad or refused name never reaches the storage hook.
QmoErrorT qmoProperties::Remove(const char *name)
{
    QmoErrorT st = CheckName(name);
    return st != E_OK ? st : OnRemoveField(name);
}

// Turns the given bits on and leaves the others alone; the two Mark operations use it.
QmoErrorT qmoProperties::UnmaskFlags(const char *name, unsigned bits)
{
    QmoErrorT st = E_OK;
    PropField *field = FindAnyField(name, &st);
    if (field == nullptr)
        return st;
    field->flags |= bits;
    return E_OK;
}

// The counterpart: turns the given bits off, for the two Clear operations.
QmoErrorT qmoProperties::MaskFlags(const char *name, unsigned bits)
{
    QmoErrorT st = E_OK;
    PropField *field = FindAnyField(name, &st);
    if (field == nullptr)
        return st;
    field->flags &= ~bits;
    return E_OK;
}

QmoErrorT qmoProperties::MarkProtected(const char *name) { return UnmaskFlags(name, FLAG_PROTECTED); }
QmoErrorT qmoProperties::ClearProtected(const char *name) { return MaskFlags(name, FLAG_PROTECTED); }
// In a property map, a field marked this way is skipped when the set is copied and when it is
// written as text, but still answers lookups by name.
QmoErrorT qmoProperties::MarkTransient(const char *name) { return UnmaskFlags(name, FLAG_TRANSIENT); }
QmoErrorT qmoProperties::ClearTransient(const char *name) { return MaskFlags(name, FLAG_TRANSIENT); }

/* ---- single values ---- */

bool qmoProperties::ParseChar(char *out, const char *text)
{
    char c;
    // c has a value only if the scan reports one conversion, so *out stays unchanged on failure.
    if (text == nullptr || scanText(text, "%c", &c) != 1)
        return false;
    *out = c;
    return true;
}

bool qmoProperties::ParseInt(int32_t *out, const char *text)
{
    /* Read wide, so a number outside 32 bits is refused, not clamped. */
    int64_t v;
    // 2147483647 passes and 2147483648 is refused. A number too large even for 64 bits arrives
    // clamped to the 64-bit limit, which is still outside this range and so refused as well.
    if (text == nullptr || scanText(text, "%I64d", &v) != 1 || v < INT32_MIN || v > INT32_MAX)
        return false;
    *out = (int32_t)v;
    return true;
}

bool qmoProperties::ParseLong(int64_t *out, const char *text)
{
    int64_t v;
    if (text == nullptr || scanText(text, "%I64d", &v) != 1)
        return false;
    // "9223372036854775808" is scanned as INT64_MAX, but its digits end in 8 and not 7, so it is
    // refused; "9223372036854775807" gives the same number and is accepted.
    if ((v == INT64_MAX || v == INT64_MIN) && !SpellsLimit(text, "9223372036854775807", "9223372036854775808"))
        return false;
    *out = v;
    return true;
}

bool qmoProperties::ParseDouble(double *out, const char *text)
{
    if (text == nullptr)
        return false;
    /* The scanner reads "nan" as infinity and no "inf" at all: the texts the
    ** formatter writes for them are read here. */
    const char *p = text;
    while (std::isspace((unsigned char)*p))
        p++;
    bool negated = *p == '-';
    if (*p == '+' || *p == '-')
        p++;
    // Only three letters are compared, in either case, so "Infinity" is read too. The sign was
    // taken off above and is put back on the result: "-inf" gives negative infinity.
    if (strncasecmp(p, "inf", 3) == 0 || strncasecmp(p, "nan", 3) == 0) {
        double v = std::tolower((unsigned char)*p) == 'i' ? std::numeric_limits<double>::infinity()
                                                          : std::numeric_limits<double>::quiet_NaN();
        *out = negated ? -v : v;
        return true;
    }
    double v;
    // Scans the original text and not p, since the sign stepped over above still has to be read.
    if (scanText(text, "%lf", &v) != 1)
        return false;
    *out = v;
    return true;
}

bool qmoProperties::ParseBool(bool *out, const char *text)
{
    if (text == nullptr)
        return false;
    static const char *const yes[] = {"Y", "YES", "T", "TRUE"};
    static const char *const no[] = {"N", "NO", "F", "FALSE"};
    // Upper-casing makes the comparison ignore case, but the whole text must match: "yes" is true,
    // while "1" or " yes" is no boolean and leaves *out unchanged.
    qmoString upper = qmoString(text).ToUpper();
    // strcmp needs a real string, and c_str may be null here.
    const char *u = upper.c_str() != nullptr ? upper.c_str() : "";
    for (const char *word : yes)
        if (std::strcmp(u, word) == 0)
            return *out = true, true;
    for (const char *word : no)
        if (std::strcmp(u, word) == 0)
            return *out = false, true;
    return false;
}

bool qmoProperties::ParsePointer(void **out, const char *text)
{
    // Only the address is read; the field neither follows nor owns what it points to.
    void *v;
    if (text == nullptr || scanText(text, "%p", &v) != 1)
        return false;
    *out = v;
    return true;
}

bool qmoProperties::FormatChar(qmoString *out, char value)
{
    // The character '\0' comes out as an empty text.
    const char text[2] = {value, '\0'};
    *out = text;
    return true;
}

bool qmoProperties::FormatInt(qmoString *out, int32_t value)
{
    *out = formatText("%d", value);
    // A null string is how a failed format shows itself.
    return !out->IsNull();
}

bool qmoProperties::FormatLong(qmoString *out, int64_t value)
{
    *out = formatText("%I64d", value);
    return !out->IsNull();
}

bool qmoProperties::FormatDouble(qmoString *out, double value)
{
    /* The toolkit's printf writes magnitudes below 1e-30 and -0.0 as +0; a
    ** value must read back exactly, so those take the exact digits of the
    ** same shortest-path printer it uses for the others. */
    if (std::fabs(value) < 1e-30 && (value != 0.0 || std::signbit(value))) {
        // The longest result has 25 characters: a sign, one digit, the point, 17 digits, 'e', the
        // exponent's sign and three exponent digits.
        char text[40];
        // to_chars writes no terminator, so one byte is held back for it. -0.0 becomes
        // "-0.00000000000000000e+00" and keeps its sign.
        std::to_chars_result r = std::to_chars(text, text + sizeof text - 1, value, std::chars_format::scientific, 17);
        if (r.ec != std::errc())
            return false;
        *r.ptr = '\0';
        *out = text;
        return true;
    }
    *out = formatText("%.17e", value);
    return !out->IsNull();
}

// Both letters are among the words ParseBool accepts, so the value reads back.
bool qmoProperties::FormatBool(qmoString *out, bool value)
{
    *out = value ? "t" : "f";
    return true;
}

bool qmoProperties::FormatPointer(qmoString *out, void *value)
{
    *out = formatText("%p", value);
    return !out->IsNull();
}

/* ---- the iterator ---- */

qmoPropIter::qmoPropIter(qmoProperties &set) : m_set(&set) { m_set->AddRef(); }

// Gives back the reference taken in the constructor, which kept the set alive while it was being
// visited.
qmoPropIter::~qmoPropIter() { m_set->Release(); }

// The text belongs to the current field and lasts no longer than it does; null means that the
// iterator is at its end.
const char *qmoPropIter::GetName()
{
    qmoProperties::PropField *field = GetCurField();
    return field != nullptr ? field->name.c_str() : nullptr;
}

// Undefined is the answer at the end as well as for a field of that type, so it can't serve as an
// end test.
QmoTypeT qmoPropIter::GetTypeOf()
{
    qmoProperties::PropField *field = GetCurField();
    return field != nullptr ? field->type : QMO_TYPE_UNDEFINED;
}

bool qmoPropIter::IsNestedGroup() { return GetCurField() != nullptr && GetTypeOf() == QMO_TYPE_GROUP; }

// Without the first test the end of the iteration would count as a property, because GetTypeOf
// answers Undefined there.
bool qmoPropIter::IsProperty() { return GetCurField() != nullptr && GetTypeOf() != QMO_TYPE_GROUP; }

// Makes a getter and a setter per plain type that work on the current field itself, with no lookup
// by name. The type has to match exactly and nothing is converted: GetLong on an Int field gives
// E_TYPE_MISMATCH. Being at the end gives E_INVALID_ARG.
#define QMO_ITER_OPS(Suffix, CType, member, code)                                                                      \
    QmoErrorT qmoPropIter::Get##Suffix(CType *v)                                                                       \
    {                                                                                                                  \
        qmoProperties::PropField *field = GetCurField();                                                               \
        if (v == nullptr || field == nullptr)                                                                          \
            return E_INVALID_ARG;                                                                                      \
        if (field->type != code)                                                                                       \
            return E_TYPE_MISMATCH;                                                                                    \
        *v = field->value.member;                                                                                      \
        return E_OK;                                                                                                   \
    }                                                                                                                  \
    QmoErrorT qmoPropIter::Set##Suffix(CType v)                                                                        \
    {                                                                                                                  \
        qmoProperties::PropField *field = GetCurField();                                                               \
        if (field == nullptr)                                                                                          \
            return E_INVALID_ARG;                                                                                      \
        if (field->type != code)                                                                                       \
            return E_TYPE_MISMATCH;                                                                                    \
        field->value.member = v;                                                                                       \
        return E_OK;                                                                                                   \
    }

QMO_ITER_OPS(Char, char, c, QMO_TYPE_CHAR)
QMO_ITER_OPS(Int, int32_t, i, QMO_TYPE_INT)
QMO_ITER_OPS(Long, int64_t, l, QMO_TYPE_LONG)
QMO_ITER_OPS(Double, double, d, QMO_TYPE_DOUBLE)
QMO_ITER_OPS(Bool, bool, b, QMO_TYPE_BOOL)
QMO_ITER_OPS(Pointer, void *, p, QMO_TYPE_POINTER)
#undef QMO_ITER_OPS

QmoErrorT qmoPropIter::GetString(qmoString *v)
{
    qmoProperties::PropField *field = GetCurField();
    if (v == nullptr || field == nullptr)
        return E_INVALID_ARG;
    // Other types aren't turned into text here; GetValue does that.
    if (field->type != QMO_TYPE_STRING)
        return E_TYPE_MISMATCH;
    *v = field->value.s != nullptr ? field->value.s->c_str() : "";
    return E_OK;
}

QmoErrorT qmoPropIter::SetString(const char *v)
{
    qmoProperties::PropField *field = GetCurField();
    if (field == nullptr)
        return E_INVALID_ARG;
    if (field->type != QMO_TYPE_STRING)
        return E_TYPE_MISMATCH;
    // A String field without a qmoString gets one now; otherwise the existing object is reused and
    // keeps its address.
    if (field->value.s == nullptr) {
        field->value.s = new (std::nothrow) qmoString(v != nullptr ? v : "");
        return field->value.s != nullptr ? E_OK : E_NO_MEMORY;
    }
    *field->value.s = v != nullptr ? v : "";
    return E_OK;
}

// Goes through the set by name, and so gets the conversion to text for any plain type, along with
// the set's own name check.
QmoErrorT qmoPropIter::GetValue(qmoString *text)
{
    const char *name = GetName();
    return name != nullptr ? m_set->GetValueOf(name, text) : E_INVALID_ARG;
}

// The field already exists, so SetValueOf parses the text as that field's type; text that doesn't
// parse leaves the value as it was.
QmoErrorT qmoPropIter::SetValue(const char *text)
{
    const char *name = GetName();
    return name != nullptr ? m_set->SetValueOf(name, text) : E_INVALID_ARG;
}
