/*
** Evaluation of L03 structural relations. It reads the tree through the
** interface getters only and changes nothing; a null anywhere in the tree
** (an operand, its relation, an enumeration list or entry, a case's handle)
** gives no result or no match, never a dereference.
**
** It recurses once per tree level; trees read from a file are bounded by the
** XML reader's nesting limit.
*/
#include "nd/gen/nd_value_restr_l03.h"

#include <cstdint>
#include <cstring>

#include "nd/engine/relresolver.h"

namespace {

// Computes the value of a relation tree by mutual recursion: a relation node yields its literal,
// the resolver's value or the result of an operation node, which evaluates its operands through
// evaluateOperand and so returns to relation nodes. A binary node then picks an apply function by
// the kind of its two simple values; new results are built by fresh, a case setter and resultOf.
// Order comparisons first look for an enumeration behind an operand and, if there is one, compare
// list positions instead of values. An operand without a value makes the result null, except in
// the defined test, which answers false.
constexpr int32_t UNSET = (int32_t)0x80000000;

// The labels run from 1 to 8 in this order and are matched against a simple value's getDiscr, so
// inserting one in the middle would shift those after it.
enum : int32_t {
    CASE_BOOL = 1,
    CASE_INTEGER,
    CASE_REAL,
    CASE_STRING,
    CASE_TIMESTRING,
    CASE_ICON,
    CASE_LINK,
    CASE_USER
};

/* The result of an operation: null unless a case was set on its fresh
** simple value. */
xrchandle<ND_Value_L03> resultOf(xrchandle<ND_SimpleValue_L03> simple)
{
    if (simple->getDiscr() == UNSET)
        return xrchandle<ND_Value_L03>();
    xrchandle<ND_Value_L03> value(new ND_Value_L03_i());
    value->setValue(simple);
    return value;
}

xrchandle<ND_SimpleValue_L03> fresh() { return xrchandle<ND_SimpleValue_L03>(new ND_SimpleValue_L03_i()); }

// The Bool holds exactly 1 or 0, so a comparison's result can itself be negated or serve as the
// discriminator of a switch.
xrchandle<ND_Value_L03> boolResult(bool holds)
{
    xrchandle<ND_SimpleValue_L03> s = fresh();
    setCaseBool(s, holds ? 1 : 0);
    return resultOf(s);
}

// The handle returned may be a literal's own value or the resolver's, so callers only read it.
xrchandle<ND_Value_L03> evaluateOperand(xrchandle<ND_RelOperand_L03> operand, RelationResolver &resolver)
{
    if (!operand)
        return xrchandle<ND_Value_L03>();
    xrchandle<ND_StructRelation_L03> relation = operand->getRelation();
    if (!relation)
        return xrchandle<ND_Value_L03>();
    return relation->evaluate(resolver);
}

xrchandle<ND_StructRelation_L03> relationOf(xrchandle<ND_RelOperand_L03> operand)
{
    return operand ? operand->getRelation() : xrchandle<ND_StructRelation_L03>();
}

/* The order of two strings: the narrow forms as unsigned bytes, a proper
** prefix first. The null string has no narrow form; it comes before every
** set one, the empty string included, as equality tells it from empty. */
int compareStrings(const xstring &a, const xstring &b)
{
    // Counts null as 0 and set as 1 and subtracts: null against the empty string gives 0 - 1 = -1,
    // two nulls give 0. The strcmp below is reached only with two set strings.
    if (a.IsNull() || b.IsNull())
        return (int)!a.IsNull() - (int)!b.IsNull();
    // strcmp compares as unsigned char.
    int c = std::strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
    // strcmp promises only the sign of its result; this reduces it to -1, 0 or 1.
    return (c > 0) - (c < 0);
}

/* The operations on the handle kinds; key is the attribute equality compares. */
template <class T>
xrchandle<ND_Value_L03> applyHandleOperation(int32_t code, const xrchandle<T> &a, const xrchandle<T> &b,
                                             xstring (T::*key)(),
                                             void (*setCase)(xrchandle<ND_SimpleValue_L03>, xrchandle<T>))
{
    switch (code) {
    // The operands play no part in the sum: the case setter gets a null handle, and resultOf
    // returns the value if that setter labelled it.
    case ND_REL_ADD: {
        xrchandle<ND_SimpleValue_L03> s = fresh();
        setCase(s, xrchandle<T>());
        return resultOf(s);
    }
    case ND_REL_EQUAL:
        // Equality needs a key from both sides, so a null handle gives no result even when both
        // are null. The or and and cases accept null handles and count them as false.
        if (!a || !b)
            return xrchandle<ND_Value_L03>();
        return boolResult(((*a).*key)() == ((*b).*key)());
    case ND_REL_LESS:
    case ND_REL_GREATER: return boolResult(false);
    case ND_REL_OR: return boolResult(a || b);
    case ND_REL_AND: return boolResult(a && b);
    default: return xrchandle<ND_Value_L03>();
    }
}

/* The comparisons and logic every scalar kind shares: or/and test against
** zero, and the order as given. */
template <class T> xrchandle<ND_Value_L03> applyScalarTest(int32_t code, T a, T b)
{
    // Bool bytes arrive as they are: 1 and 2 both count as true in or and and, yet they are
    // unequal, and 0x80 is greater than 1. A real NaN is unequal to itself, neither less nor
    // greater, and counts as true because NaN != 0 holds.
    switch (code) {
    case ND_REL_EQUAL: return boolResult(a == b);
    case ND_REL_LESS: return boolResult(a < b);
    case ND_REL_GREATER: return boolResult(a > b);
    case ND_REL_OR: return boolResult(a != 0 || b != 0);
    case ND_REL_AND: return boolResult(a != 0 && b != 0);
    default: return xrchandle<ND_Value_L03>();
    }
}

} // namespace

void setCaseBool(xrchandle<ND_SimpleValue_L03> value, unsigned char v) { value->setBool(v); }

void setCaseInteger(xrchandle<ND_SimpleValue_L03> value, int32_t v) { value->setInteger(v); }

void setCaseReal(xrchandle<ND_SimpleValue_L03> value, double v) { value->setReal(v); }

void setCaseString(xrchandle<ND_SimpleValue_L03> value, xstring v)
{
    // The stored string is rebuilt from the narrow form of v, not copied from v itself.
    value->setString(xstring(static_cast<const char *>(v)));
}

void setCaseIcon(xrchandle<ND_SimpleValue_L03> value, xrchandle<ND_Icon_L03> v) { value->setIcon(v); }

void setCaseLink(xrchandle<ND_SimpleValue_L03> value, xrchandle<ND_Link_L03> v) { value->setLink(v); }

void setCaseUser(xrchandle<ND_SimpleValue_L03> value, xrchandle<ND_User_L03> v) { value->setUser(v); }

xrchandle<ND_Value_L03> applyIntegerOperation(int32_t code, int32_t a, int32_t b)
{
    if (code != ND_REL_ADD)
        return applyScalarTest(code, a, b);
    // Wraps in 32 bits. INT_MAX + 1 gives 0x80000000, the unset integer, in
    // a set case: the value stands, and the writer's null element for that
    // number reads back as the same number under the same case.
    xrchandle<ND_SimpleValue_L03> s = fresh();
    // Added as unsigned because signed overflow is undefined behaviour in C++.
    setCaseInteger(s, (int32_t)((uint32_t)a + (uint32_t)b));
    return resultOf(s);
}

xrchandle<ND_Value_L03> applyBoolOperation(int32_t code, unsigned char a, unsigned char b)
{
    if (code != ND_REL_ADD)
        return applyScalarTest(code, a, b);
    xrchandle<ND_SimpleValue_L03> s = fresh();
    // The sum of two Bools is an Integer: 1 and 1 give 2, two unset bytes give 128 + 128 = 256.
    // Adding a third Bool to that sum gives null, since the binary node refuses mixed kinds.
    setCaseInteger(s, (int32_t)a + (int32_t)b);
    return resultOf(s);
}

xrchandle<ND_Value_L03> applyRealOperation(int32_t code, double a, double b)
{
    if (code != ND_REL_ADD)
        return applyScalarTest(code, a, b);
    xrchandle<ND_SimpleValue_L03> s = fresh();
    setCaseReal(s, a + b);
    return resultOf(s);
}

xrchandle<ND_Value_L03> applyStringOperation(int32_t code, xstring a, xstring b)
{
    switch (code) {
    case ND_REL_ADD: {
        // The result has the String case even for TimeString operands, which the binary node also
        // sends here.
        xrchandle<ND_SimpleValue_L03> s = fresh();
        setCaseString(s, xstring(a, static_cast<const char *>(b)));
        return resultOf(s);
    }
    case ND_REL_EQUAL: return boolResult(a == b);
    case ND_REL_LESS: return boolResult(compareStrings(a, b) < 0);
    case ND_REL_GREATER: return boolResult(compareStrings(a, b) > 0);
    // A string is true when it is not null, so the empty string counts as true here and in the and
    // case.
    case ND_REL_OR: return boolResult(!a.IsNull() || !b.IsNull());
    case ND_REL_AND: return boolResult(!a.IsNull() && !b.IsNull());
    default: return xrchandle<ND_Value_L03>();
    }
}

xrchandle<ND_Value_L03> applyIconOperation(int32_t code, xrchandle<ND_Icon_L03> a, xrchandle<ND_Icon_L03> b)
{
    return applyHandleOperation(code, a, b, &ND_Icon_L03::getName, &setCaseIcon);
}

xrchandle<ND_Value_L03> applyLinkOperation(int32_t code, xrchandle<ND_Link_L03> a, xrchandle<ND_Link_L03> b)
{
    return applyHandleOperation(code, a, b, &ND_Link_L03::getURL, &setCaseLink);
}

xrchandle<ND_Value_L03> applyUserOperation(int32_t code, xrchandle<ND_User_L03> a, xrchandle<ND_User_L03> b)
{
    return applyHandleOperation(code, a, b, &ND_User_L03::getEmail, &setCaseUser);
}

bool findOperandEnumeration(xrchandle<ND_StructRelation_L03> relation, RelationResolver &resolver,
                            xrchandle<ND_EnumRestriction_L03> &list)
{
    // Label 2 is the reference case, the one evaluate answers through the resolver. A literal or
    // computed operand stops here, as it names no parameter.
    if (!relation || relation->getDiscr() != 2)
        return false;
    xrchandle<ND_ParameterDef_L03> definition = resolver.findDefinition(relation->getReference());
    if (!definition)
        return false;
    xrchandle<ND_ValueRestriction_L03> restriction = definition->getRestriction();
    // This 2 is a label of the restriction's own union: its enumeration case.
    if (!restriction || restriction->getDiscr() != 2)
        return false;
    // The list may be null and the answer is still true. Each position is then -1, and the
    // comparison gives null instead of falling back to the plain order.
    list = restriction->getEnum();
    return true;
}

int32_t enumerationPosition(xrchandle<ND_EnumRestriction_L03> list, xrchandle<ND_SimpleValue_L03> value)
{
    if (!list || !value)
        return -1;
    const int32_t kind = value->getDiscr();
    const int32_t n = list->length();
    // Skipped entries still count: in the list Integer 10, null, String "a", Integer 20, the value
    // Integer 20 has position 3. A value listed twice takes its first position.
    for (int32_t i = 0; i < n; i++) {
        xrchandle<ND_Value_L03> entry = list->get(i);
        if (!entry)
            continue;
        xrchandle<ND_SimpleValue_L03> t = entry->getValue();
        // Kinds must agree before any content is read, so Integer 1 does not match Bool 1.
        if (!t || t->getDiscr() != kind)
            continue;
        bool match = false;
        switch (kind) {
        case CASE_BOOL: match = t->getBool() == value->getBool(); break;
        case CASE_INTEGER: match = t->getInteger() == value->getInteger(); break;
        case CASE_STRING: match = t->getString() == value->getString(); break;
        case CASE_TIMESTRING: match = t->getTimeString() == value->getTimeString(); break;
        case CASE_ICON: {
            xrchandle<ND_Icon_L03> x = t->getIcon(), y = value->getIcon();
            // Two null icons do not match; the handle tests also keep getName from being called
            // through null.
            match = x && y && x->getName() == y->getName();
            break;
        }
        case CASE_USER: {
            xrchandle<ND_User_L03> x = t->getUser(), y = value->getUser();
            match = x && y && x->getEmail() == y->getEmail();
            break;
        }
        default: break; // Real and Link entries never match
        }
        if (match)
            return i;
    }
    return -1;
}

xrchandle<ND_Value_L03> ND_StructRelation_L03::evaluate(RelationResolver &resolver)
{
    switch (getDiscr()) {
    case 1: return getLiteral();
    case 2: return resolver.valueOf(getReference());
    case 3: {
        // The label can be set while the node's handle is null, so each operation case tests the
        // handle before calling it.
        xrchandle<ND_SR_UnOperation_L03> op = getUnOper();
        return op ? op->evaluate(resolver) : xrchandle<ND_Value_L03>();
    }
    case 4: {
        xrchandle<ND_SR_BinOperation_L03> op = getBinOper();
        return op ? op->evaluate(resolver) : xrchandle<ND_Value_L03>();
    }
    case 5: {
        xrchandle<ND_SR_Switch_L03> op = getSwitch();
        return op ? op->evaluate(resolver) : xrchandle<ND_Value_L03>();
    }
    default: return xrchandle<ND_Value_L03>();
    }
}

xrchandle<ND_Value_L03> ND_SR_UnOperation_L03::evaluate(RelationResolver &resolver)
{
    xrchandle<ND_Value_L03> x = evaluateOperand(getOperand(), resolver);
    xrchandle<ND_SimpleValue_L03> s = x ? x->getValue() : xrchandle<ND_SimpleValue_L03>();
    // Only the label decides, not the content: an Integer case holding the unset integer is set,
    // and so is a String case holding the null string.
    const bool set = s && s->getDiscr() != UNSET;
    switch (getOperation()) {
    // The one operation that accepts a missing operand, answering false for it instead of null.
    case ND_REL_DEFINED: return boolResult(set);
    case ND_REL_NOT:
        if (!set)
            return xrchandle<ND_Value_L03>();
        switch (s->getDiscr()) {
        // An unset byte (0x80) counts as true.
        case CASE_BOOL: return boolResult(s->getBool() == 0);
        case CASE_INTEGER: return boolResult(s->getInteger() == 0);
        // Follows the truth rule of string or and and: the negation of the empty string is false.
        case CASE_STRING: return boolResult(s->getString().IsNull());
        default: return xrchandle<ND_Value_L03>();
        }
    default: return xrchandle<ND_Value_L03>();
    }
}

xrchandle<ND_Value_L03> ND_SR_BinOperation_L03::evaluate(RelationResolver &resolver)
{
    xrchandle<ND_RelOperand_L03> operand1 = getOperand1(), operand2 = getOperand2();
    // Both operands are evaluated before the operation is looked at, so nothing short-circuits:
    // true or a missing value gives null, not true.
    xrchandle<ND_Value_L03> x = evaluateOperand(operand1, resolver);
    xrchandle<ND_Value_L03> y = evaluateOperand(operand2, resolver);
    if (!x || !y)
        return xrchandle<ND_Value_L03>();
    xrchandle<ND_SimpleValue_L03> s1 = x->getValue(), s2 = y->getValue();
    // Kinds are not converted: Integer 1 against Real 1.0 gives null, even for equality. The
    // switch below relies on this when it reads both sides by the label of s1.
    if (!s1 || !s2 || s1->getDiscr() != s2->getDiscr())
        return xrchandle<ND_Value_L03>();
    const int32_t code = getOperation();
    if (code == ND_REL_LESS || code == ND_REL_GREATER) {
        // An enumerated parameter's values are ordered by their positions.
        xrchandle<ND_EnumRestriction_L03> list;
        // The first operand's list wins; the second is asked only if the first has none. With the
        // list "S", "M", "L", the test "M" less than "L" compares 1 with 2 and is true, while as
        // plain strings it would be false.
        if (findOperandEnumeration(relationOf(operand1), resolver, list) ||
            findOperandEnumeration(relationOf(operand2), resolver, list)) {
            int32_t p1 = enumerationPosition(list, s1), p2 = enumerationPosition(list, s2);
            // Without this test an unlisted value, at -1, would sort before every entry.
            if (p1 < 0 || p2 < 0)
                return xrchandle<ND_Value_L03>();
            return applyIntegerOperation(code, p1, p2);
        }
    }
    // Two unset labels pass the equality test above and end in the default case.
    switch (s1->getDiscr()) {
    case CASE_BOOL: return applyBoolOperation(code, s1->getBool(), s2->getBool());
    case CASE_INTEGER: return applyIntegerOperation(code, s1->getInteger(), s2->getInteger());
    case CASE_REAL: return applyRealOperation(code, s1->getReal(), s2->getReal());
    case CASE_STRING: return applyStringOperation(code, s1->getString(), s2->getString());
    case CASE_TIMESTRING: return applyStringOperation(code, s1->getTimeString(), s2->getTimeString());
    case CASE_ICON: return applyIconOperation(code, s1->getIcon(), s2->getIcon());
    case CASE_LINK: return applyLinkOperation(code, s1->getLink(), s2->getLink());
    case CASE_USER: return applyUserOperation(code, s1->getUser(), s2->getUser());
    default: return xrchandle<ND_Value_L03>();
    }
}

xrchandle<ND_Value_L03> ND_SR_Switch_L03::evaluate(RelationResolver &resolver)
{
    xrchandle<ND_Value_L03> x = evaluateOperand(getDiscriminator(), resolver);
    xrchandle<ND_SimpleValue_L03> s = x ? x->getValue() : xrchandle<ND_SimpleValue_L03>();
    // Nothing is converted to Bool: an Integer 1 or a missing value chooses neither variant.
    if (!s || s->getDiscr() != CASE_BOOL)
        return xrchandle<ND_Value_L03>();
    // Only the chosen variant is evaluated; an unset byte (0x80) chooses the first.
    return evaluateOperand(s->getBool() != 0 ? getVariant1() : getVariant2(), resolver);
}
