/*
** xany, the variant value of the object model, with its inline reads and
** tests, and the small inline helpers of the library's value types.
**
** Kinds: 0 undefined, 1 null, 2 int, 3 bool, 4 real, 5 string, 6 enumeration
** value, 7 object. Undefined and null never carry anything and read as the
** sentinels below; the reads of a kind that does not hold the asked value go
** to qmoAbort and, when the hook cancels it, answer as undefined. A string
** holds one reference of its buffer, an object one reference unless it is
** null or the undefined-object marker.
*/
#pragma once

#include <cstdint>
#include <cstring>
#include <new>

#include "jix/jixstd/services/xobject.h"
#include "jix/jixstd/strlibsrc/xstring.h"
#include "platform/vyrexport.h"

class xrtti;
class xrttienum;

#define XINT_NULL ((int32_t)0x80000000)
#define XINT_UNDEFINED ((int32_t)0x80000001)
#define XBOOL_NULL ((unsigned char)0x80)
#define XBOOL_UNDEFINED ((unsigned char)0x81)
#define XREAL_NULL 1e126
#define XREAL_UNDEFINED 9e125
/* The plain-text markers of a null and an undefined text. */
#define XTEXT_NULL (reinterpret_cast<const char *>(static_cast<uintptr_t>(1)))
#define XTEXT_UNDEFINED (reinterpret_cast<const char *>(static_cast<uintptr_t>(2)))

class VYR_EXPORT xany {
public:
    enum Kind { Undefined = 0, Null = 1, Int = 2, Bool = 3, Real = 4, String = 5, Enum = 6, Object = 7 };

    xany() : m_kind(Undefined) {}
    xany(const xany &other);
    xany(xobject *o);
    xany(const xstring &s);
    xany(const char *text);
    /* 0x80000001 undefined; 0x80000000 or the label count null. */
    xany(int32_t value, xrttienum *type);
    ~xany();

    xany &operator=(const xany &other);
    xany &operator=(xobject *o);
    xany &operator=(const xstring &s);
    xany &operator=(const char *text) { return assignText(text); }
    /* 0x80000000 gives null; every other value, 0x80000001 too, an int. */
    xany &operator=(int32_t value);
    /* 0x81 undefined, 0x80 null. */
    xany &operator=(unsigned char value);
    /* 9e125 undefined, 1e126 null; NaN a real. */
    xany &operator=(double value);
    /* 1 null, 2 undefined, else a string copied from the text. */
    xany &assignText(const char *text);
    /* Copies kind and value into a fresh xany, taking the content's reference. */
    void copyTo(xany &fresh) const;

    int32_t kind() const { return m_kind; }
    bool isUndefined() const { return m_kind == Undefined; }
    bool isNull() const { return m_kind == Null; }
    bool isIntLike() const { return m_kind <= Null || m_kind == Int; }
    bool isBoolLike() const { return m_kind <= Null || m_kind == Bool; }
    bool isRealLike() const { return m_kind <= Null || m_kind == Real; }
    bool isStringLike() const { return m_kind <= Null || m_kind == String; }
    bool isEnumLike() const { return m_kind <= Null || m_kind == Enum; }
    bool isObjectLike() const { return m_kind <= Null || m_kind == Object; }

    int32_t toInt() const;
    unsigned char toBool() const;
    double toReal() const;
    xstring toString() const;
    xobject *toObject() const;
    /* The enumeration's descriptor of a kind-6 value, else null. */
    xrttienum *enumType() const { return m_kind == Enum ? m_u.en.type : nullptr; }

    xrtti *gettype() const;
    xstring &gettypename(xstring &name) const;
    bool isa(xrtti *type, bool nullAllowed) const;
    void check(xrtti *type, bool nullAllowed) const;

    /* The three fields of a held string, for the string helpers. */
    const xstring &heldString() const { return *reinterpret_cast<const xstring *>(m_str); }

private:
    void releaseContent();
    void attachContent() const;
    void setString(const xstring &s);

    int32_t m_kind;
    union {
        int32_t i;
        unsigned char b;
        double r;
        struct {
            int32_t value;
            xrttienum *type;
        } en;
        xobject *o;
    } m_u;
    alignas(xstring) unsigned char m_str[sizeof(xstring)];
};

VYR_EXPORT bool operator==(const xany &a, const xany &b);
/* 2 matches undefined, 1 null, any other text a string of that narrow form. */
VYR_EXPORT bool operator==(const xany &a, const char *text);
/* 0x80000001 undefined, 0x80000000 null, else an int of that value. */
VYR_EXPORT bool operator==(const xany &a, int32_t value);
/* The marker matches undefined, null matches null, else the held object. */
VYR_EXPORT bool operator==(const xany &a, const xobject *o);
inline bool operator!=(const xany &a, const xany &b) { return !(a == b); }
inline bool operator!=(const xany &a, const char *text) { return !(a == text); }
inline bool operator!=(const xany &a, int32_t value) { return !(a == value); }
inline bool operator!=(const xany &a, const xobject *o) { return !(a == o); }

/* The raw narrow text: 1 for null, 2 for undefined, the narrow form of a
** string; any other kind goes to qmoAbort. */
VYR_EXPORT const char *xanyrawtext(const xany &a);

/* ---- String helpers ---- */

VYR_EXPORT xstring operator+(const xstring &a, const char *b);
VYR_EXPORT xstring operator+(const char *a, const xstring &b);
VYR_EXPORT xstring operator+(const xstring &a, const xstring &b);
/* The narrow and wide forms, "" for a null or empty string. */
VYR_EXPORT const char *xstrview(const xstring &s);
VYR_EXPORT const char16_t *xstrwview(const xstring &s);
/* -1, 0 or 1; equal pointers are equal, null sorts first, bytes unsigned. */
VYR_EXPORT int xstrcmp3(const char *a, const char *b);
