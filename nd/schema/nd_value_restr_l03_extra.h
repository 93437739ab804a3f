/*
** Further members of the L03 structural relations: their evaluation against
** a resolver of the model's parameters, and the helpers it is made of.
**
** Evaluation reports nothing and throws nothing: a mismatch or a missing
** input gives a null handle. A computed result is a new value; a literal
** root gives the node's own value and a reference the resolver's, shared.
*/
#pragma once

class RelationResolver;

#define ND_StructRelation_L03_EXTRA xrchandle<ND_Value_L03> evaluate(RelationResolver &resolver);
#define ND_StructRelation_L03_i_EXTRA
#define ND_SR_UnOperation_L03_EXTRA xrchandle<ND_Value_L03> evaluate(RelationResolver &resolver);
#define ND_SR_UnOperation_L03_i_EXTRA
#define ND_SR_BinOperation_L03_EXTRA xrchandle<ND_Value_L03> evaluate(RelationResolver &resolver);
#define ND_SR_BinOperation_L03_i_EXTRA
#define ND_SR_Switch_L03_EXTRA xrchandle<ND_Value_L03> evaluate(RelationResolver &resolver);
#define ND_SR_Switch_L03_i_EXTRA

/* Operation codes of the unary and binary nodes; any other gives no result. */
enum : int32_t {
    ND_REL_DEFINED = 0,
    ND_REL_NOT = 1,
};
enum : int32_t {
    ND_REL_ADD = 1,
    ND_REL_EQUAL = 2,
    ND_REL_LESS = 3,
    ND_REL_GREATER = 4,
    ND_REL_OR = 5,
    ND_REL_AND = 6,
};

/* True, with the list in list, when relation is a reference to a parameter
** whose definition restricts it to an enumeration; false leaves list as it
** was. */
bool findOperandEnumeration(xrchandle<ND_StructRelation_L03> relation, RelationResolver &resolver,
                            xrchandle<ND_EnumRestriction_L03> &list);
/* The position of the first entry matching value, or -1; Real and Link
** entries, null entries and a null list match nothing. */
int32_t enumerationPosition(xrchandle<ND_EnumRestriction_L03> list, xrchandle<ND_SimpleValue_L03> value);

/* One binary operation on two values of one kind: a new value, or null. */
xrchandle<ND_Value_L03> applyIntegerOperation(int32_t code, int32_t a, int32_t b);
xrchandle<ND_Value_L03> applyBoolOperation(int32_t code, unsigned char a, unsigned char b);
xrchandle<ND_Value_L03> applyRealOperation(int32_t code, double a, double b);
xrchandle<ND_Value_L03> applyStringOperation(int32_t code, xstring a, xstring b);
xrchandle<ND_Value_L03> applyIconOperation(int32_t code, xrchandle<ND_Icon_L03> a, xrchandle<ND_Icon_L03> b);
xrchandle<ND_Value_L03> applyLinkOperation(int32_t code, xrchandle<ND_Link_L03> a, xrchandle<ND_Link_L03> b);
xrchandle<ND_Value_L03> applyUserOperation(int32_t code, xrchandle<ND_User_L03> a, xrchandle<ND_User_L03> b);

/* The union's case setter on value (the string's narrow form for String).
** No operation makes a TimeString. */
void setCaseBool(xrchandle<ND_SimpleValue_L03> value, unsigned char v);
void setCaseInteger(xrchandle<ND_SimpleValue_L03> value, int32_t v);
void setCaseReal(xrchandle<ND_SimpleValue_L03> value, double v);
void setCaseString(xrchandle<ND_SimpleValue_L03> value, xstring v);
void setCaseIcon(xrchandle<ND_SimpleValue_L03> value, xrchandle<ND_Icon_L03> v);
void setCaseLink(xrchandle<ND_SimpleValue_L03> value, xrchandle<ND_Link_L03> v);
void setCaseUser(xrchandle<ND_SimpleValue_L03> value, xrchandle<ND_User_L03> v);
